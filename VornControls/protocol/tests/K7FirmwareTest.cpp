// Firmware and language packs from packed ".lhx" files into the scripted drive's flash, and the
// identity records kept there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "K7TestSupport.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/PackedBlock.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using Drive = host::testing::K7DriveModel;
namespace fs = std::filesystem;

// One binary Intel HEX record with its checksum.
Bytes Record(uint8_t type, uint16_t address, const Bytes& data) {
    // The length, both address bytes and the type count towards the sum, and the last byte is its
    // two's complement, so a whole record adds up to 0 modulo 256. Data(0x10, {1, 2}) is 02 00 10
    // 00 01 02, sum 0x15, checksum 0xEB.
    Bytes r = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), type};
    r.insert(r.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (const uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
    r.push_back(static_cast<uint8_t>(-sum));
    return r;
}
// The address counts 16-bit flash words, not bytes: 16 bytes of data fill eight addresses.
Bytes Data(uint16_t address, const Bytes& data) { return Record(0, address, data); }
// Sets the upper half of the address for the data records after it: Upper(0x0015) followed by
// Data(0x0000, ...) lands at word 0x150000.
Bytes Upper(uint16_t value) { return Record(4, 0, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}); }
Bytes End() { return Record(1, 0, {}); }

// `count` bytes counting up from `first`.
Bytes Counting(uint8_t first, std::size_t count) {
    // Values wrap at 256, so a long run starts again from 0.
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A packed firmware file: header, version text and the packed records.
Bytes PackedFile(const std::string& version, const Bytes& records, uint32_t magic = 0xA501, uint32_t format = 2) {
    // Magic at 0, format at 4 and the length of the version text at 8, little-endian; bytes 10 and
    // 11 stay zero. The text starts at 12 without a terminator and the packed block follows it
    // directly, so its position depends on the length field.
    Bytes file(12);
    host::PutWordLE(file.data(), magic);
    host::PutWordLE(file.data() + 4, format);
    host::PutHalfLE(file.data() + 8, static_cast<uint16_t>(version.size()));
    file.insert(file.end(), version.begin(), version.end());
    Bytes block;
    // EXPECT rather than ASSERT, because the fatal form needs a function that returns void.
    EXPECT_EQ(0, host::PackedBlockCompress(records.data(), static_cast<uint32_t>(records.size()), &block));
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

class K7FirmwareTest : public K7DriveTest {
protected:
    K7FirmwareTest() : m_folder(vm::testing::MakeTempFolder()) {}

    // The stream is a temporary, closed at the end of its statement, so the content is on disk
    // before the path is handed out. A name used twice replaces the earlier file.
    std::string Write(const std::string& name, const Bytes& content) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(content.size()));
        return path.string();
    }
    // Each call writes the same "drive.lhx", so a path from an earlier call then leads to the
    // newer content.
    std::string Firmware(const Bytes& records, const std::string& version = "AHH-1.23.4") {
        return Write("drive.lhx", PackedFile(version, records));
    }
    // Runs a whole download through the application layer with a progress scope that shows no
    // window. `erase` is on by default; tests that look at separate flash writes switch it off.
    int16_t Program(const std::string& path, int kind, bool erase = true) {
        CProgressScope progress(FALSE, "Downloading Firmware");
        return m_layer.ProgramFirmwareFile(path, kind, erase, &progress, 0, 'A', "", 0);
    }
    // No private folder of the transfers is left behind.
    void ExpectNoTemporaryFolders() {
        for (const auto& entry : fs::directory_iterator(sys::TempFolder()))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find("k7fw")) << entry.path();
    }

    fs::path m_folder;
};

// The first record fills words 0x1000 to 0x1007. A second one at 0x1008 follows on and is joined
// to it, giving one write of 32 bytes; one at 0x1010 leaves eight words free and must be written
// on its own.
TEST_F(K7FirmwareTest, RecordsThatFollowOnAreProgrammedTogether) {
    struct Case {
        const char* name;
        uint16_t second;
        std::vector<std::pair<uint32_t, std::size_t>> programmed;  // address, bytes
    } cases[] = {
        {"consecutive", 0x1008, {{0x1000, 32}}},
        {"gap", 0x1010, {{0x1000, 16}, {0x1010, 16}}},
    };
    for (const auto& c : cases) {
        // The drive model is shared by the cases, so its list of writes has to be emptied before
        // each one.
        Drive().programmed.clear();
        const auto path = Firmware(Join({Data(0x1000, Counting(1, 16)), Data(c.second, Counting(17, 16)), End()}));
        ASSERT_EQ(0, Program(path, kK7FirmwareUnchecked, false)) << c.name;
        std::vector<std::pair<uint32_t, std::size_t>> got;
        for (const auto& p : Drive().programmed) got.emplace_back(p.address, p.bytes.size());
        EXPECT_EQ(c.programmed, got) << c.name;
    }
    // Left by the second case: the first byte of a pair is the high one, so bytes 1, 2 give
    // 0x0102, and the last pair of the record at 0x1010 is 31, 32, which is 0x1F20 at 0x1017.
    EXPECT_EQ(0x0102, Drive().FlashWord(0x1000));
    EXPECT_EQ(0x1F20, Drive().FlashWord(0x1017));
    EXPECT_EQ(0, Drive().fullErases);
    EXPECT_EQ(0, Drive().restarts);  // firmware without version check ends after its records
    ExpectNoTemporaryFolders();
}

TEST_F(K7FirmwareTest, JoinedDataStaysWithinOneFlashUnit) {
    // Sixteen consecutive records of 16 bytes: 15 fit in 244 bytes, the 16th starts a new unit.
    Bytes records;
    // The addresses step by eight words, so the records have no gap and only the size limit can
    // split them: 15 * 16 = 240 bytes fit, 256 would not. No end record is added, and the data
    // collected last must still be written.
    for (uint16_t i = 0; i < 16; ++i) {
        const Bytes r = Data(static_cast<uint16_t>(0x2000 + 8 * i), Counting(static_cast<uint8_t>(i), 16));
        records.insert(records.end(), r.begin(), r.end());
    }
    ASSERT_EQ(0, Program(Firmware(records), kK7FirmwareUnchecked, false));
    ASSERT_EQ(2u, Drive().programmed.size());
    EXPECT_EQ(240u, Drive().programmed[0].bytes.size());
    // 15 records of eight words each put the second unit at 0x2078.
    EXPECT_EQ(0x2000u + 8 * 15, Drive().programmed[1].address);
    // Each unit went through the buffer with the 244-byte limit kept.
    for (const Bytes& r : Requests('A', 9)) EXPECT_LE(r.size(), 248u);
}

// Follows a complete drive firmware download: full erase, the file's own data, the version record,
// the checksum record and a restart, in that order. The words in the file are 0x0001, 0xFFFF,
// 0x1000 and 0xFFFF; without the two erased values they add up to 0x1001.
TEST_F(K7FirmwareTest, ADriveFirmwareDownloadEndsWithTheIdentityAndChecksumRecords) {
    // 0xFFFF words leave the checksum alone; the upper address record moves the records up.
    const auto path = Firmware(Join({Upper(0x0015), Data(0x0000, {0x00, 0x01, 0xFF, 0xFF, 0x10, 0x00}),
                                     Data(0x0003, {0xFF, 0xFF}), End()}));
    Drive().flash[0x1000] = 0x7777;  // erased by the full erase
    ASSERT_EQ(0, Program(path, kK7DriveFirmware));
    EXPECT_EQ(1, Drive().fullErases);
    EXPECT_EQ(0xFFFF, Drive().FlashWord(0x1000));
    EXPECT_EQ(0x0001, Drive().FlashWord(0x150000));
    EXPECT_EQ(0x1000, Drive().FlashWord(0x150002));

    // The checksum 0x1001 as two big-endian words, low word first.
    ASSERT_GE(Drive().programmed.size(), 3u);
    // The checksum is the last thing written.
    const auto& sum = Drive().programmed.back();
    EXPECT_EQ(0x17FFFEu, sum.address);
    EXPECT_EQ((Bytes{0x10, 0x01, 0x00, 0x00}), sum.bytes);
    // Before it, the bootloader details: the drive's version text, first character in the low byte.
    const auto& details = Drive().programmed[Drive().programmed.size() - 2];
    EXPECT_EQ(0x17EFFEu, details.address);
    // The first word is the length 10, high byte first. After it the characters of "AHH-1.23.4"
    // stand swapped in pairs, "AH" as 'H', 'A', because the first one belongs in the low byte of
    // its word.
    EXPECT_EQ((Bytes{0, 10, 'H', 'A', '-', 'H', '.', '1', '3', '2', '4', '.'}), details.bytes);
    EXPECT_EQ(1, Drive().restarts);
    EXPECT_EQ('A', Drive().selectedVariant);

    std::string text;
    // Reading undoes the swapping and uses the stored length to find the end of the text.
    ASSERT_EQ(0, m_layer.ReadBootloaderDetails(text));
    EXPECT_EQ("AHH-1.23.4", text);
}

// Unpacks without programming, to pin down the version rules. Drive firmware needs three
// characters, a hyphen and a number with a type digit in front of the dot; a language pack has
// just the number. The type must be among those the drive accepts.
TEST_F(K7FirmwareTest, VersionTextsAndTypesDecideWhetherTheFileFits) {
    struct Case {
        const char* version;
        int kind;
        bool knowsQuery;
        std::vector<int> types;
        // 1029 stands for a text that cannot be read or a type outside 1 to 9; 1161 for a readable
        // text whose type this drive does not take.
        int16_t code;
    } cases[] = {
        {"ZHH-1.05", kK7DriveFirmware, true, {1}, 0},
        {"ZHH-3.05", kK7DriveFirmware, true, {1}, 1161},  // refused type
        {"ZH-1.05", kK7DriveFirmware, true, {1}, 1029},
        {"ZHH-", kK7DriveFirmware, true, {1}, 1029},
        {"ZHH-x.05", kK7DriveFirmware, true, {1}, 1029},
        {"ZHH-0.05", kK7DriveFirmware, true, {0}, 1029},  // the drive knows types 1 to 9 only
        {"ZHH-1.05", kK7DriveFirmware, false, {}, 0},     // an older drive runs type 1
        {"ZHH-2.05", kK7DriveFirmware, false, {}, 1161},
        {"2.05", kK7LanguagePack, true, {2}, 0},
        {"2-05", kK7LanguagePack, true, {2}, 1029},
        {"2", kK7LanguagePack, true, {2}, 1029},
    };
    for (const auto& c : cases) {
        // When the drive does not know the query, its list of types is of no use and type 1 is
        // assumed, so "ZHH-1.05" passes and "ZHH-2.05" does not.
        Drive().knowsFirmwareTypeQuery = c.knowsQuery;
        Drive().firmwareTypes = c.types;
        Drive().programmed.clear();
        const auto path = Firmware(Join({Data(0x10, {1, 2}), End()}), c.version);
        // A letter that none of the version texts contains, so it shows whether the call replaced
        // it.
        char variant = 'Q';
        EXPECT_EQ(c.code, m_layer.UnpackFirmwareFile(path, (m_folder / "out.hex").string(), c.kind, &variant))
            << c.version;
        if (c.code == 0 && c.kind == kK7DriveFirmware) {
            // The variant is the first letter of the firmware text.
            EXPECT_EQ('Z', variant) << c.version;
        }
        if (c.code == 0 && c.kind == kK7LanguagePack) {
            // A language pack's text carries no letter, so the caller's 'Q' is the one selected in
            // the drive.
            EXPECT_EQ('Q', Drive().selectedVariant) << c.version;
        }
        if (c.code != 0) {
            EXPECT_TRUE(Drive().programmed.empty()) << c.version;
        }
    }
}

// Each file is broken at one layer, and the code tells which: 1029 for the header, version text or
// extension-level checks, 1138 for the packed block, 1028 for the records inside it. The layers
// are checked from the outside in, so the inner ones need a sound file around them.
TEST_F(K7FirmwareTest, BadFilesAreRefusedBeforeAnythingIsProgrammed) {
    const Bytes good = Join({Data(0x10, {1, 2}), End()});
    Bytes shortVersion = PackedFile("AHH-1.23.4", good);
    host::PutHalfLE(shortVersion.data() + 8, 0xFFF0);  // a version text beyond the file
    Bytes cutBlock = PackedFile("AHH-1.23.4", good);
    // Header and version text stay whole; just the end of the packed data is missing.
    cutBlock.erase(cutBlock.end() - 3, cutBlock.end());
    Bytes hugeBlock = PackedFile("AHH-1.23.4", good);
    // Skips the 12-byte header and the 10 characters of the version text; the unpacked length is
    // the third word of the block, at offset 8.
    host::PutWordLE(hugeBlock.data() + 12 + 10 + 8, 0x7FFFFFFF);  // unpacked length
    // A packed block whose data refers back before its start.
    Bytes backReference(12 + 10);
    // Built by hand, because the compressor would not produce such a block. Header and version
    // text are valid, so the refusal comes from the block.
    host::PutWordLE(backReference.data(), 0xA501);
    host::PutWordLE(backReference.data() + 4, 2);
    host::PutHalfLE(backReference.data() + 8, 10);
    std::copy_n("AHH-1.23.4", 10, backReference.begin() + 12);
    // The third word, 32, is the unpacked length, as patched in the file above; the second matches
    // the four data bytes that follow.
    const Bytes block = {1, 0, 0, 0, 4, 0, 0, 0, 32, 0, 0, 0, 0x80, 0x00, 0xF0, 0xFF};
    backReference.insert(backReference.end(), block.begin(), block.end());

    struct Case {
        const char* name;
        Bytes file;
        // The "long record" case has 245 data bytes, one more than the 244 that fit a flash unit.
        // "no records" unpacks to nothing and is refused as well, since a download without data
        // must not count as done.
        int16_t code;
    } cases[] = {
        {"short", {0x01, 0xA5, 0, 0}, 1029},
        {"magic", PackedFile("AHH-1.23.4", good, 0xA502), 1029},
        {"format", PackedFile("AHH-1.23.4", good, 0xA501, 3), 1029},
        {"version beyond the file", shortVersion, 1029},
        {"block cut short", cutBlock, 1138},
        {"unpacked length out of reach", hugeBlock, 1138},
        {"reference before the start", backReference, 1138},
        {"long record", PackedFile("AHH-1.23.4", Join({Data(0x10, Bytes(245, 0x11)), End()})), 1028},
        {"unknown record type", PackedFile("AHH-1.23.4", Join({Record(2, 0, {0, 0}), End()})), 1028},
        {"no records", PackedFile("AHH-1.23.4", {}), 1028},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, Program(Write("bad.lhx", c.file), kK7DriveFirmware)) << c.name;
        // The list is not emptied between cases, so one write by any of them would also show in
        // those after it.
        EXPECT_TRUE(Drive().programmed.empty()) << c.name;
    }
    // A file that cannot be opened gives the same code as one with a bad header.
    EXPECT_EQ(1029, Program((m_folder / "missing.lhx").string(), kK7DriveFirmware));
    // The file is good here; it is the kind, 3, that is refused.
    EXPECT_EQ(1034, Program(Firmware(good), 3));
    ExpectNoTemporaryFolders();
}

// ProgramFlash makes up to three attempts when the drive refuses the buffer write, and clears the
// buffer after a refusal. Two refusals are therefore survived, three are not.
TEST_F(K7FirmwareTest, ARefusedBufferIsClearedAndTriedAgain) {
    const Bytes data = {1, 2, 3, 4};
    Drive().refuseBufferWrites = 2;
    ASSERT_EQ(0, m_layer.ProgramFlash(0x4000, 4, data.data()));
    EXPECT_EQ(2, Drive().bufferClears);
    // The four bytes fill two words; the second holds bytes 3 and 4.
    EXPECT_EQ(0x0304, Drive().FlashWord(0x4001));

    Drive().refuseBufferWrites = 3;
    EXPECT_EQ(host::kErrModbusIllegalDataValue, m_layer.ProgramFlash(0x4000, 4, data.data()));
    // The first call took three requests, two refused and one accepted, which are subtracted here.
    EXPECT_EQ(3u, Requests('A', 9).size() - 3);  // three more attempts, then no more

    // Another failure ends at once.
    Drive().FailNext('A', 10, Drive::Fault::Exception, 4);
    const std::size_t before = FrameCount();
    // Exception 4 of the drive is reported as 1183; elsewhere in these tests 2 gives 1181 and 3
    // gives 1182.
    EXPECT_EQ(1183, m_layer.ProgramFlash(0x4000, 4, data.data()));
    // One frame for the buffer write and one for the request that failed, with no repeat.
    EXPECT_EQ(before + 2, FrameCount());
}

TEST_F(K7FirmwareTest, ACancelStopsTheDownloadAndTheUserSeesEachStep) {
    RecordingToolsHost host(9);
    // Declared after `host`, so the recording host is uninstalled before it is destroyed.
    ScopedToolsWindowHost installed(host);
    const auto path = Write("Pack French_12.lhx", PackedFile("2.05", Join({Data(0x10, {1, 2}), End()})));
    // Must contain the 2 of the pack's "2.05", or the download would be refused before its first
    // step.
    Drive().firmwareTypes = {2};
    {
        // The inner block ends this scope before the second one opens, so the host records the two
        // windows as 0 and 1.
        CProgressScope progress(TRUE, "Downloading Language Pack");
        ASSERT_EQ(0, m_layer.ProgramLanguagePack(path, &progress, 0, 'A'));
        const auto texts = host.Window(0).texts;
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Erasing flash block 13"));
        EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Erasing flash block 18"));
        EXPECT_EQ("Programming flash", texts.back());
    }
    // The language area is erased block by block, in rising order, before the data is written.
    EXPECT_EQ((std::vector<int>{13, 14, 15, 16, 17, 18}), Drive().erasedBlocks);

    Drive().erasedBlocks.clear();
    Drive().programmed.clear();
    CProgressScope progress(TRUE, "Downloading Language Pack");
    // False means no cancel so far, so the result below comes from the click.
    EXPECT_FALSE(progress.Update(0));
    // 1 is the window of the second scope.
    host.ClickCancel(1);
    EXPECT_EQ(host::kErrCancelledByUser, m_layer.ProgramLanguagePack(path, &progress, 0, 'A'));
    // The cancel takes effect ahead of the first erase, leaving the old pack whole.
    EXPECT_TRUE(Drive().erasedBlocks.empty());
    EXPECT_TRUE(Drive().programmed.empty());
    ExpectNoTemporaryFolders();
}

// The title is read from its end: the digits are the revision, one separator before them is
// dropped, and the name runs back to the last blank. "K7 Language Pack German-3" gives 3, then
// "German". In "Pack French 7" the separator is itself a blank, so it must go before the search
// for the blank in front of the name.
TEST(K7LanguagePackTitle, TheTitleGivesNameAndRevision) {
    struct Case {
        const char* title;
        int16_t code;
        const char* name;
        uint16_t revision;
    } cases[] = {
        {"Pack French_12", 0, "French", 12},
        {"K7 Language Pack German-3", 0, "German", 3},
        {"Pack French 7", 0, "French", 7},
        {"Pack French", 1161, "", 0},      // no revision
        {"French_12", 1161, "", 0},        // no blank before the name
        {"12", 1161, "", 0},               // nothing before the digits
        {"Pack French_70000", 1161, "", 0},  // a revision beyond 16 bits
    };
    for (const auto& c : cases) {
        std::string name;
        uint16_t revision = 0;
        EXPECT_EQ(c.code, CK7AppLayer::ParseLanguagePackTitle(c.title, name, revision)) << c.title;
        if (c.code == 0) {
            EXPECT_EQ(c.name, name) << c.title;
            EXPECT_EQ(c.revision, revision) << c.title;
        }
    }
}

TEST_F(K7FirmwareTest, ALanguagePackIsCheckedAgainstTheDriveAndKeepsTheImageChecksum) {
    // The drive runs ZHH-2.05: the pack 2.05 fits. Its image checksum covers words inside and
    // outside the language area.
    Drive().firmwareVersion = "ZHH-2.05";
    // Matches the 2 in the drive's version, so the pack passes the type check too.
    Drive().firmwareTypes = {2};
    Drive().flash[0x1000] = 0x0100;    // outside
    Drive().flash[0x150010] = 0x0020;  // inside, replaced by the pack
    // 0x0100 outside plus 0x0020 inside the language area, stored low word first like the checksum
    // of a firmware download.
    const uint32_t stored = 0x0120;
    Drive().flash[0x17FFFE] = stored & 0xFFFF;
    Drive().flash[0x17FFFF] = stored >> 16;
    // The extension is accepted in capitals as well. The pack brings a single word, 0x0005, at
    // 0x150000.
    const auto path = Write("Pack French_12.LHX", PackedFile("2.05", Join({Upper(0x15), Data(0x0000, {0x00, 0x05}), End()})));

    uint32_t start = 0;
    char variant = 0;
    ASSERT_EQ(0, m_layer.CheckLanguagePack(path, nullptr, &start, &variant));
    // The stored 0x0120 less the 0x0020 found in the language area: the share of the image that
    // stays, from which the download goes on counting.
    EXPECT_EQ(0x0100u, start);
    // Taken from the first letter of the drive's own version, as the pack has none.
    EXPECT_EQ('Z', variant);

    CProgressScope progress(FALSE, "Downloading Language Pack");
    // `start` and `variant` must come from the check made before, because the erase removes the
    // old words the start value was worked out from.
    ASSERT_EQ(0, m_layer.ProgramLanguagePack(path, &progress, start, variant));
    EXPECT_EQ(0xFFFF, Drive().FlashWord(0x150010));  // erased with its block
    // 0x0100 kept plus 0x0005 from the pack; erased words add nothing.
    EXPECT_EQ(0x0105u, Drive().FlashWord(0x17FFFE) | (static_cast<uint32_t>(Drive().FlashWord(0x17FFFF)) << 16));
    std::string text;
    ASSERT_EQ(0, m_layer.GetLanguagePackText(text));
    // Name and revision come from the file name, "Pack French_12", and are stored in the drive
    // with the pack.
    EXPECT_EQ("French Revision 12", text);

    // Another pack, another extension, no version text.
    EXPECT_EQ(1161, m_layer.CheckLanguagePack(Write("Pack French_12.lhx", PackedFile("2.06", {1})), nullptr, &start,
                                              &variant));
    // The content {1} is not a valid record, yet the code is that of the extension, which is
    // looked at first.
    EXPECT_EQ(1029, m_layer.CheckLanguagePack(Write("Pack French_12.bin", PackedFile("2.05", {1})), nullptr, &start,
                                              &variant));
    EXPECT_EQ(1029, m_layer.CheckLanguagePack(Write("Empty_1.lhx", {}), nullptr, &start, &variant));
    // Here the version fits but the title has no blank before the name, so no name can be stored.
    EXPECT_EQ(1161, m_layer.ProgramLanguagePack(Write("French12.lhx", PackedFile("2.05", {1})), &progress, 0, 'Z'));
}

TEST_F(K7FirmwareTest, IdentityRecordsReadFromFlashOrTheBootBlock) {
    std::string text = "old";
    // An erased text record counts as an empty text and not as an error, unlike the bootloader
    // details below.
    ASSERT_EQ(0, m_layer.GetLanguagePackText(text));
    EXPECT_EQ("", text);  // erased
    EXPECT_EQ(host::kErrNotAvailableOnPlatform, m_layer.ReadBootloaderDetails(text));
    // The first word is the length; 34 is refused just as the erased 0xFFFF is.
    Drive().flash[0x17EFFE] = 34;
    EXPECT_EQ(host::kErrNotAvailableOnPlatform, m_layer.ReadBootloaderDetails(text));

    // An odd-length version text is stored padded to whole words.
    Drive().firmwareVersion = "AHH-1.2";
    // The text stored is the version the drive reports. Its seven characters take four words, so
    // the length word reads 8 and the padding has to be dropped again on reading.
    ASSERT_EQ(0, m_layer.StoreBootloaderDetails());
    EXPECT_EQ(8, Drive().FlashWord(0x17EFFE));
    EXPECT_EQ(0x4841, Drive().FlashWord(0x17EFFF));  // "AH", first character low
    ASSERT_EQ(0, m_layer.ReadBootloaderDetails(text));
    EXPECT_EQ("AHH-1.2", text);

    // Serial number: letter, date 2026-12-13, number.
    Drive().flash[0x3D7BFC] = 'K';
    // Year from 2000 in bits 9-15, month in 5-8, day in 0-4: 13312 + 384 + 13 = 0x358D.
    Drive().flash[0x3D7BFD] = static_cast<uint16_t>((26 << 9) | (12 << 5) | 13);
    // Printed with at least four digits, hence 0042.
    Drive().flash[0x3D7BFE] = 42;
    ASSERT_EQ(0, m_layer.ReadSerialNumberText(text));
    EXPECT_EQ("K2612130042", text);
    // Outside the boot block the record is read straight from flash, without this request.
    EXPECT_TRUE(Requests('A', 4).empty());

    // In the boot block the same text is asked for with one request, and the bootloader details
    // come from the running bootloader instead of the flash record.
    Drive().inBootblock = true;
    ASSERT_EQ(0, m_layer.ReadSerialNumberText(text));
    EXPECT_EQ("K2612130042", text);
    EXPECT_EQ(1u, Requests('A', 4).size());
    ASSERT_EQ(0, m_layer.ReadBootloaderDetails(text));
    EXPECT_EQ(Drive().bootVersion, text);
}

// The number of USB drives is checked before anything is sent. With one drive, the argument
// decides whether a drive outside its boot block is taken there or merely reported.
TEST_F(K7FirmwareTest, TheBootloaderIsPreparedOnlyWithOneUsbDrive) {
    m_server->usbList = std::vector<std::string>{"one", "two"};
    EXPECT_EQ(host::kErrOneUsbDeviceOnly, m_layer.PrepareBootloader(true));
    EXPECT_EQ(2, m_server->lastProductId);
    EXPECT_EQ(0u, FrameCount());

    m_server->usbList = std::vector<std::string>{"one"};
    EXPECT_EQ(host::kErrNotInBootblock, m_layer.PrepareBootloader(false));
    ASSERT_EQ(0, m_layer.PrepareBootloader(true));
    EXPECT_TRUE(Drive().inBootblock);
    const std::size_t frames = FrameCount();
    EXPECT_EQ(0, m_layer.PrepareBootloader(true));  // already there: no second entry
    EXPECT_EQ(0, m_layer.PrepareBootloader(false));
    // Function 15 was sent once, for the real entry; the two later calls cost one frame each to
    // see that the drive is already there.
    EXPECT_TRUE(Requests(15).size() == 1 && FrameCount() == frames + 2);

    // A failure to list the USB drives is passed on with its own code.
    m_server->usbListResult = FakeVornServer::HostError(1167);
    EXPECT_EQ(1167, m_layer.PrepareBootloader(true));
}

}  // namespace
}  // namespace vm::vorn::testing
