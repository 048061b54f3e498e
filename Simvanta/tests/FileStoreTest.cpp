// The store's file system through its keywords, its directory's repair, and the production
// image's bytes.
#include <cstring>
#include <numeric>
#include <string>

#include "FirmwareFixture.h"
#include "Simvanta/FileStore.h"
#include "Simvanta/PackedText.h"

namespace {

using namespace fixture;

// The helpers return the keyword's status, 0 for success, and assert nothing themselves, so that
// tests can use them for refusals too.
class FileStoreTest : public FirmwareTest {
protected:
    // Keyword 860: name length, name, key, mode, size, in 20 words.
    uint16_t Open(const std::string& name, uint32_t key, uint32_t mode, uint32_t size, int32_t* handle,
                  int lengthAdjust = 0) {
        std::vector<uint32_t> args(20, 0);
        // The length counts the closing 0, so "PROG.BIN" gives 9. The adjustment falsifies only
        // this count; the packed name and the words after it stay correct.
        args[0] = static_cast<uint32_t>(static_cast<int>(name.size()) + 1 + lengthAdjust);
        const int words = text_pack(name, &args[1], 0);
        // The name's packed size decides where the other arguments go. "PROG.BIN" with its closing
        // 0 takes 3 words, which puts the key in word 4, the mode in 5 and the size in 6; for "A"
        // the key is in word 2.
        args[static_cast<size_t>(1 + words)] = key;
        args[static_cast<size_t>(2 + words)] = mode;
        args[static_cast<size_t>(3 + words)] = size;
        std::vector<uint32_t> reply;
        const uint16_t status = Read(860, args, &reply);
        // On a refusal the caller's handle keeps its old value.
        if (status == 0 && handle) *handle = static_cast<int32_t>(reply.at(0));
        return status;
    }
    uint16_t WriteData(int32_t handle, const std::vector<uint8_t>& bytes) {
        std::vector<uint32_t> args{static_cast<uint32_t>(handle), static_cast<uint32_t>(bytes.size())};
        // The byte count is rounded up to whole words, so 5 bytes take 2. The new words must be 0
        // because the bytes are ORed in, lowest byte first: byte 5 lands in bits 8 to 15 of the
        // second data word.
        args.resize(2 + (bytes.size() + 3) / 4, 0);
        for (size_t i = 0; i < bytes.size(); ++i) args[2 + i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
        return Write(862, args);
    }
    uint16_t ReadData(int32_t handle, uint32_t count, std::vector<uint8_t>* bytes) {
        std::vector<uint32_t> reply;
        const uint16_t status = Read(862, {static_cast<uint32_t>(handle), count}, &reply);
        // Cleared before the status is checked, so a refused read never leaves the previous
        // chunk's bytes behind.
        bytes->clear();
        if (status != 0) return status;
        for (uint32_t i = 0; i < reply.at(0); ++i) bytes->push_back(static_cast<uint8_t>(reply[1 + i / 4] >> (8 * (i % 4))));
        return 0;
    }
    uint16_t Close(int32_t handle) { return Write(861, {static_cast<uint32_t>(handle)}); }
    // Writes a whole file of `size` bytes in request-sized chunks.
    uint16_t Store(const std::string& name, uint32_t key, size_t size) {
        int32_t h = -1;
        if (const uint16_t e = Open(name, key, 1, static_cast<uint32_t>(size), &h)) return e;
        std::vector<uint8_t> bytes(size);
        // Since 7 is odd, the pattern passes through all 256 byte values before it repeats, so
        // lost or shifted chunks show up when the file is compared.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        for (size_t at = 0; at < size; at += 1000) {
            const std::vector<uint8_t> chunk(bytes.begin() + static_cast<long>(at),
                                             bytes.begin() + static_cast<long>(std::min(size, at + 1000)));
            if (const uint16_t e = WriteData(h, chunk)) return e;
        }
        return Close(h);
    }
};

TEST_F(FileStoreTest, AFileOf10000BytesUsesTwoSectorsAndReadsBackInSeveralReads) {
    ASSERT_EQ(Store("PROG.BIN", 1, 10000), 0);
    std::vector<uint32_t> summary;
    ASSERT_EQ(Read(864, {}, &summary), 0);
    // The store holds 0x40000 bytes, 32 sectors of 8192. The file's 10000 bytes exceed one sector,
    // so two count as used.
    EXPECT_EQ(summary, (std::vector<uint32_t>{0, 1, 0x40000, 2 * 8192}));

    int32_t h = -1;
    ASSERT_EQ(Open("PROG.BIN", 1, 0, 0, &h), 0);
    EXPECT_EQ(Word(866, {static_cast<uint32_t>(h)}), 10000);
    std::vector<uint8_t> all, chunk;
    int reads = 0;
    do {
        // A reply holds at most 1008 bytes, so 10000 bytes need at least ten reads. The end of the
        // file is a read with status 0 and no bytes, which makes at least eleven. The limit of 100
        // stops the loop if that empty read never comes.
        ASSERT_EQ(ReadData(h, 8192, &chunk), 0);
        EXPECT_LE(chunk.size(), 4u * 252) << "capped at what a reply holds";
        all.insert(all.end(), chunk.begin(), chunk.end());
        ++reads;
    } while (!chunk.empty() && reads < 100);
    ASSERT_EQ(all.size(), 10000u);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<uint8_t>(i * 7 + 3)) << i;
    EXPECT_GT(reads, 10);
    EXPECT_EQ(Close(h), 0);

    std::vector<uint32_t> entry;
    ASSERT_EQ(Read(865, {0}, &entry), 0);
    EXPECT_EQ(text_unpack(entry.data(), 64), "PROG.BIN");
    // Three words of name come first, which makes word 4, the last one, the size.
    EXPECT_EQ(entry.size(), 3u + 2u);
    EXPECT_EQ(entry[4], 10000u);
    EXPECT_EQ(Read(865, {1}, &entry), 180);
}

TEST_F(FileStoreTest, RefusalsOfOpenCloseReadWriteAndDelete) {
    ASSERT_EQ(Store("A", 7, 100), 0);
    int32_t reader = -1;
    ASSERT_EQ(Open("A", 7, 0, 0, &reader), 0);
    int32_t h = -1;
    struct Case {
        const char* what;
        uint16_t status;
        uint16_t expected;
    };
    // The calls run in order while this array is filled, all with "A" open for reading; the loop
    // only compares the results. Some cases fix the order of the checks: a wrong key answers 183
    // even though the open file would give 181, and an excessive count answers 3 even on a read
    // handle, which would otherwise give 179.
    const Case cases[] = {
        {"write while open for reading", Open("A", 7, 1, 10, &h), 181},
        {"name length one too small", Open("A", 7, 0, 0, &h, -1), 1},
        {"name length one too large", Open("A", 7, 0, 0, &h, +1), 1},
        {"missing file", Open("B", 7, 0, 0, &h), 180},
        {"wrong key for reading", Open("A", 8, 0, 0, &h), 183},
        {"wrong key for writing", Open("A", 8, 1, 0, &h), 183},
        {"unknown mode", Open("C", 7, 2, 0, &h), 3},
        {"more than the store holds", Open("C", 7, 1, 0x40001, &h), 54},
        {"delete an open file", Write(863, {2, 'A'}), 181},
        {"delete a missing file", Write(863, {2, 'Z'}), 180},
        {"close a free handle", Close(5), 179},
        {"close handle 8", Close(8), 179},
        {"read of no bytes", Read(862, {static_cast<uint32_t>(reader), 0}, nullptr), 3},
        {"write to a read handle", WriteData(reader, {1, 2, 3}), 179},
        {"size of a free handle", Read(866, {6}, nullptr), 179},
        {"write count beyond the data", Write(862, {static_cast<uint32_t>(reader), 100, 0}), 3},
    };
    for (const Case& k : cases) EXPECT_EQ(k.status, k.expected) << k.what;
    EXPECT_EQ(Close(reader), 0);
    // The same delete was refused with 181 above; closing the reader is what makes it possible.
    EXPECT_EQ(Write(863, {2, 'A'}), 0);
    EXPECT_EQ(filestore::FileCount(), 0);
}

TEST_F(FileStoreTest, HandlesDirectoryEntriesAndSectorsRunOut) {
    std::vector<int32_t> handles;
    for (int i = 0; i < kFileHandles; ++i) {
        int32_t h = -1;
        // The files stay open, so the next open fails for want of a handle. Closed without any
        // data, they still keep their directory entries, which is why the loop below adds only the
        // rest up to kFiles.
        ASSERT_EQ(Open("F" + std::to_string(i), 1, 1, 0, &h), 0);
        handles.push_back(h);
    }
    int32_t h = -1;
    EXPECT_EQ(Open("F9", 1, 1, 0, &h), 184);
    for (int32_t open : handles) ASSERT_EQ(Close(open), 0);

    for (int i = kFileHandles; i < kFiles; ++i) ASSERT_EQ(Store("F" + std::to_string(i), 1, 1), 0) << i;
    EXPECT_EQ(Store("ONE MORE", 1, 1), 182);
    EXPECT_EQ(filestore::FileCount(), kFiles);

    // Every sector in use: a file that needs one more is too big, at open and while written.
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "F" + std::to_string(i);
        // One word is enough for the name, since "F" with up to two digits and the closing 0 is at
        // most 4 bytes.
        std::vector<uint32_t> args{static_cast<uint32_t>(name.size() + 1), 0};
        text_pack(name, &args[1], 0);
        ASSERT_EQ(Write(863, args), 0) << name;
    }
    EXPECT_EQ(filestore::FileCount(), 0);
    ASSERT_EQ(Store("BIG", 1, 31 * 8192), 0);
    // BIG leaves one free sector of 32, and 8193 bytes need two. Opening with a declared size of 0
    // gets past this check, so the limit must be enforced again during the writes.
    EXPECT_EQ(Open("MORE", 1, 1, 8193, &h), 54);
    ASSERT_EQ(Open("MORE", 1, 1, 0, &h), 0);
    EXPECT_EQ(WriteData(h, std::vector<uint8_t>(1000, 1)), 0);
    std::vector<uint8_t> rest(1000, 2);
    uint16_t status = 0;
    // The first write and seven of these make 8000 bytes, which fit the last sector's 8192. The
    // eighth would reach 9000 and is refused.
    for (int i = 0; i < 8 && status == 0; ++i) status = WriteData(h, rest);
    EXPECT_EQ(status, 54) << "the 33rd sector does not exist";
    EXPECT_EQ(Close(h), 0);
    // Replacing a file may reuse its own sectors.
    EXPECT_EQ(Store("BIG", 1, 31 * 8192), 0);
}

TEST_F(FileStoreTest, TheDirectoryIsRepairedFromTheGoodCopy) {
    ASSERT_EQ(Store("KEEP", 3, 10), 0);
    std::span<uint8_t> store = filestore::StoreBytes();
    store[kDirectoryBBytesAt + 10] ^= 0xFF;  // copy B damaged
    // Starting the directory again on the damaged bytes is what triggers the repair. The steps
    // build on each other: copy B must be good again here before copy A is damaged below.
    ASSERT_EQ(filestore::StartDirectory(), 0);
    EXPECT_EQ(filestore::FileCount(), 1);
    EXPECT_EQ(std::memcmp(&store[kDirectoryBBytesAt], &store[kDirectoryABytesAt], kDirectoryBytes), 0) << "B := A";

    // The offset skips 4 leading bytes and 31 entries of 144 bytes. A single flipped bit this far
    // back must be noticed, so the check has to cover the directory to its last entry.
    store[kDirectoryABytesAt + 4 + 144 * 31] ^= 0x01;  // copy A damaged in its last entry
    ASSERT_EQ(filestore::StartDirectory(), 0);
    EXPECT_EQ(filestore::FileCount(), 1);
    EXPECT_EQ(std::memcmp(&store[kDirectoryBBytesAt], &store[kDirectoryABytesAt], kDirectoryBytes), 0) << "A := B";

    // Both copies get the same change and so remain equal to each other. Comparing them would find
    // nothing; each must be checked on its own.
    store[kDirectoryABytesAt + 20] ^= 0xFF;
    store[kDirectoryBBytesAt + 20] ^= 0xFF;
    ASSERT_EQ(filestore::StartDirectory(), 0);
    EXPECT_EQ(filestore::FileCount(), 0) << "both bad: the directory starts empty";
}

TEST(FileDirectory, EncodesEachEntryFieldByField) {
    FileDirectory d;
    d.entries[1].inUse = 1;
    d.entries[1].name = "AB";
    // The values are chosen to reveal byte order and width: 256 is stored as 0x00, 0x01 in bytes
    // 70 and 71, and the size starts with its lowest byte, 0x04, in byte 72. Sector numbers take
    // two bytes each from byte 78.
    d.entries[1].key = 256;
    d.entries[1].size = 0x01020304;
    d.entries[1].sectorsUsed = 2;
    d.entries[1].sectors[0] = 5;
    d.entries[1].sectors[1] = 31;
    uint8_t bytes[kDirectoryBytes];
    EncodeFileDirectory(d, bytes);
    const uint8_t* e = bytes + 4 + 144;
    const uint8_t expected[] = {1, 0, 0, 0, 'A', 'B', 0};
    EXPECT_EQ(std::memcmp(e, expected, sizeof expected), 0);
    EXPECT_EQ(e[70], 0x00);
    EXPECT_EQ(e[71], 0x01);
    EXPECT_EQ(e[72], 0x04);
    EXPECT_EQ(e[75], 0x01);
    EXPECT_EQ(e[76], 2);
    EXPECT_EQ(e[78], 5);
    EXPECT_EQ(e[80], 31);
    // Decoding must give back what was encoded, and entry 0, which was never filled, must come
    // back as not in use.
    const FileDirectory back = DecodeFileDirectory(bytes);
    EXPECT_EQ(back.entries[1].name, "AB");
    EXPECT_EQ(back.entries[1].size, 0x01020304);
    EXPECT_EQ(back.entries[1].sectors[1], 31);
    EXPECT_EQ(back.entries[0].inUse, 0);
}

TEST_F(FileStoreTest, ProductionImageChecksumAndTheWriteGuardOfItsFirstBytes) {
    const uint8_t head[] = {0, 24, 'Q', 'C', '0', '0', '1'};
    production::Write(0, head, false);
    uint8_t back[7] = {};
    production::Read(0, 7, back);
    EXPECT_EQ(back[2], 0) << "a write below byte 26 is made only when forced (word A stays 0)";
    production::Write(0, head, true);
    production::Write(24, std::vector<uint8_t>{9, 9, 9}, false);  // reaches byte 26: made
    production::WriteChecksum();
    uint32_t sum = 0;
    uint8_t image[27];
    production::Read(0, 27, image);
    // The sum covers bytes 2 to 25, and byte 0 is set so that the total is 0 modulo 256. Bytes 1
    // and 26 are left out.
    for (int i = 2; i <= 25; ++i) sum += image[i];
    EXPECT_EQ(static_cast<uint8_t>(image[0] + sum), 0);
    EXPECT_EQ(image[26], 9);
    EXPECT_TRUE(production::CheckChecksum());
    // 'X' replaces 'C' and raises the sum by 21 while byte 0 stays as it was, so the check must
    // fail.
    production::Write(3, std::vector<uint8_t>{'X'}, true);
    EXPECT_FALSE(production::CheckChecksum());

    EXPECT_EQ(production::ReadCalibration(0), 0) << "byte 26 is not 90 yet";
    // Byte 26 still holds 9, and nothing else here changes it, so writing a calibration must
    // itself set the 90 that makes the values readable.
    production::WriteCalibration(0, -102);
    production::WriteCalibration(1, 103);
    EXPECT_EQ(production::ReadCalibration(0), -102);
    EXPECT_EQ(production::ReadCalibration(1), 0) << "a magnitude of 103 or more reads 0";
    EXPECT_EQ(production::ReadCalibration(200), 0);
    uint8_t identity[32];
    production::FillIdentityText(identity, true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identity)), "Virtual Controller");
    // The buffer starts uninitialised and the text has only 18 characters, so this shows that the
    // fill reaches the last byte.
    EXPECT_EQ(identity[31], 0);
}

TEST_F(FileStoreTest, ANewControllerStartsWithAnEmptyStore) {
    ASSERT_EQ(Store("GONE", 1, 100), 0);
    // The old controller must be gone before the new one is built. The assignment below would
    // otherwise construct the second while the first still exists, and the file store is reached
    // through free functions, not through a controller.
    c.reset();
    SimvantaOptions options;
    options.tick = tick;
    c = std::make_unique<CSimvanta>(options);
    EXPECT_EQ(filestore::FileCount(), 0);
    int32_t h = -1;
    EXPECT_EQ(Open("GONE", 1, 0, 0, &h), 180);
}

}  // namespace
