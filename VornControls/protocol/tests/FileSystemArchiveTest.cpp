/*
 * Checks that a front sequencer saves a controller's file system to one host archive and loads it
 * back, against a scripted controller that records its requests. An archive is a 24-byte header,
 * then for each file a 16-byte entry, the name with its NUL, and the data. ArchiveBuilder makes
 * archives whose header or entries can claim something the bytes do not hold. The tests load an
 * archive, then compare the return code, the controller's files, the recorded requests and the
 * open handles. Files, script and requests carry over between steps, so a test resets what the
 * next step must not see.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ProgramFilesTestSupport.h"
#include "VornControls/protocol/FileSystemArchive.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

// Builds an archive field by field.
struct ArchiveBuilder {
    Bytes bytes;
    // files goes into the header as given and is not counted from the Add calls, so it can be
    // wrong on purpose: files 2 with a single Add makes an archive that promises more files than
    // it has entries.
    explicit ArchiveBuilder(uint32_t platform, uint32_t format, int32_t files, uint32_t marker = 1) {
        FileSystemArchiveHeader h;
        h.marker = marker;
        h.platform = platform;
        h.version = 2;
        h.totalSpace = 4096;
        h.format = format;
        h.files = files;
        // The buffer needs its full size first, because the encoder writes in place through the
        // raw pointer.
        bytes.resize(kArchiveHeaderBytes);
        EncodeArchiveHeader(h, bytes.data());
    }
    // nameBytes and size default (kFromData) to what name and data hold.
    static constexpr int32_t kFromData = INT32_MIN;
    // nameBytes and size change only the numbers in the entry; the name, a NUL and the data are
    // written whole in each case. Returning the builder lets calls chain in one expression, and
    // bytes must be copied out before the temporary builder ends.
    ArchiveBuilder& Add(int32_t type, const std::string& name, const Bytes& data, int32_t nameBytes = kFromData,
                        int32_t size = kFromData) {
        FileSystemArchiveEntry e;
        e.type = type;
        // INT32_MIN marks the default, which leaves 0 and -5 usable as deliberately wrong values.
        e.size = size == kFromData ? static_cast<int32_t>(data.size()) : size;
        // The length counts the NUL: "f" gives 2, and a name of 64 characters gives 65.
        e.nameBytes = nameBytes == kFromData ? static_cast<int32_t>(name.size() + 1) : nameBytes;
        uint8_t head[kArchiveEntryBytes];
        EncodeArchiveEntry(e, head);
        bytes.insert(bytes.end(), head, head + kArchiveEntryBytes);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
};

class FileSystemArchiveTest : public ProgramFilesTest {
protected:
    // Requests that change the controller's files: opens, blocks and deletes.
    std::size_t Changes() {
        std::size_t n = 0;
        // 860 opens a file, 862 carries a block and 863 deletes. Opens and blocks that only read
        // count too, so the sum means changes only for a download. Other requests are left out, so
        // a refused archive may still cause some.
        for (const auto& r : Controller().requests) n += (r.keyword == 863 || r.keyword == 860 || r.keyword == 862);
        return n;
    }
};

TEST_F(FileSystemArchiveTest, AnEmptyFileSystemGivesTheHeaderAlone) {
    Controller().platform = 0x80010005;  // bit 31 is not the platform's
    Controller().fileSystemFormat = 0x0800012D;
    Controller().fileSystemVersion = -2;
    Controller().totalSpace = 65536;
    EXPECT_EQ(0, Sequencer().DoFileSystemUpload(Path("fs.arc").c_str(), Progress()));
    // Six little-endian words: marker 1, platform 0x00010005 with bit 31 cleared, version -2 as FE
    // FF FF FF, 65536 bytes of space, format 0x12D = 301 with the high bit of 0x0800012D dropped,
    // and 0 files.
    const Bytes expected = {1, 0, 0, 0,  0x05, 0, 1, 0,  0xFE, 0xFF, 0xFF, 0xFF,
                            0, 0, 1, 0,  0x2D, 1, 0, 0,  0, 0, 0, 0};
    EXPECT_EQ(expected, ReadHostFile(Path("fs.arc")));
}

TEST_F(FileSystemArchiveTest, AnArchiveRestoresItsFilesAndReplacesOnlyTheirTypes) {
    const Bytes big = Pattern(2000, 3);
    Controller().files = {{"prog.mex", 1, Pattern(10)}, {"big.dat", 6, big}, {"empty", 6, {}}};
    Controller().fileSystemFormat.reset();  // format unknown: the header says 0
    EXPECT_EQ(0, Sequencer().DoFileSystemUpload(Path("fs.arc").c_str(), Progress()));
    EXPECT_EQ(0u, Controller().OpenHandles());
    const Bytes archive = ReadHostFile(Path("fs.arc"));
    // The header, three entries of 16, the names with their NULs (9, 8 and 6) and the data (10,
    // 2000 and 0).
    ASSERT_EQ(24u + 3 * 16 + 9 + 8 + 6 + 10 + 2000, archive.size());
    EXPECT_EQ(0u, DecodeArchiveHeader(archive.data()).format);
    EXPECT_EQ(3, DecodeArchiveHeader(archive.data()).files);
    const auto first = DecodeArchiveEntry(archive.data() + 24);
    EXPECT_EQ(1, first.type);
    EXPECT_EQ(10, first.size);
    EXPECT_EQ(9, first.nameBytes);
    // The big file's progress: 0 after opening, then after each block but the last.
    const std::vector<std::string> texts = Texts();
    // 960 of 2000 bytes is 48%, 1920 is 96%.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Uploading big.dat - 48%"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Uploading big.dat - 96%"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Uploading big.dat - 100%"), texts.end());

    // Another controller of the platform: its type-1 and type-6 files go, its type-8 file stays.
    Controller().files = {{"stale.mex", 1, Pattern(4)}, {"sym", 8, Pattern(4)}, {"big.dat", 6, Pattern(7)}};
    // The upload's reads used 862 as well, so they must go before the download's blocks are
    // listed.
    Controller().requests.clear();
    Controller().fileSystemFormat = 250;
    EXPECT_EQ(0, Sequencer().DoFileSystemDownload(Path("fs.arc").c_str(), Progress()));
    ASSERT_EQ(4u, Controller().files.size());
    EXPECT_EQ("sym", Controller().files[0].name);
    EXPECT_EQ(Pattern(10), Controller().FindFile("prog.mex")->data);
    EXPECT_EQ(big, Controller().FindFile("big.dat")->data);
    EXPECT_EQ(6, Controller().FindFile("empty")->type);
    EXPECT_TRUE(Controller().FindFile("empty")->data.empty());
    std::vector<uint32_t> blocks;
    // Word 1 of a block request is its byte count. prog.mex takes one block of 10, big.dat takes
    // 960 + 960 + 80, and the empty file takes none but is still created.
    for (const auto& r : Controller().RequestsOf(862)) blocks.push_back(r.words.at(1));
    EXPECT_EQ((std::vector<uint32_t>{10, 960, 960, 80}), blocks);
    EXPECT_EQ(0u, Controller().OpenHandles());
    const std::vector<std::string> after = Texts();
    EXPECT_NE(std::find(after.begin(), after.end(), "Deleting file system..."), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "Downloading big.dat - 48%"), after.end());
}

TEST_F(FileSystemArchiveTest, FormatAndPlatformDecideWhetherAnArchiveLoads) {
    // Format 302 is the dividing line. Format 0 loads on 301 but not on 302, 302 loads on 302, and
    // 303 does not. A controller without a format takes 301 and refuses 302. Another platform is
    // refused whatever the formats.
    const struct {
        uint32_t archiveFormat;
        std::optional<int32_t> controllerFormat;
        uint32_t archivePlatform;
        int16_t expected;
    } cases[] = {
        {0, 301, 0x00010005, 0},     {0, 302, 0x00010005, 1029},   {302, 302, 0x00010005, 0},
        {303, 302, 0x00010005, 1029}, {301, {}, 0x00010005, 0},     {302, {}, 0x00010005, 1029},
        {0, 200, 0x00010006, 1029},
    };
    for (const auto& c : cases) {
        WriteHostFile(Path("fs.arc"), ArchiveBuilder(c.archivePlatform, c.archiveFormat, 1).Add(3, "f", Pattern(5)).bytes);
        Controller().files = {{"old", 3, Pattern(2)}};
        Controller().fileSystemFormat = c.controllerFormat;
        Controller().requests.clear();
        EXPECT_EQ(c.expected, Sequencer().DoFileSystemDownload(Path("fs.arc").c_str(), nullptr))
            << c.archiveFormat << " " << c.archivePlatform;
        if (c.expected != 0) {
            EXPECT_EQ(0u, Changes()) << c.archiveFormat;
            EXPECT_NE(nullptr, Controller().FindFile("old"));
        } else {
            EXPECT_EQ(Pattern(5), Controller().FindFile("f")->data);
        }
    }
}

TEST_F(FileSystemArchiveTest, ABadArchiveChangesNothing) {
    const uint32_t p = 0x00010005;
    // A bad header gives 1029, an impossible entry or count gives 1028, and data that stops short
    // gives 1064. "ab" with length 2 covers both letters but not the NUL behind them.
    const struct {
        const char* what;
        Bytes archive;
        int16_t expected;
    } cases[] = {
        {"wrong marker", ArchiveBuilder(p, 0, 0, 2).bytes, 1029},
        {"short header", Bytes(10, 0), 1029},
        {"name length 0", ArchiveBuilder(p, 0, 1).Add(3, "f", Pattern(5), 0).bytes, 1028},
        {"name length beyond the name buffer", ArchiveBuilder(p, 0, 1).Add(3, std::string(64, 'n'), {}).bytes, 1028},
        {"name without its NUL", ArchiveBuilder(p, 0, 1).Add(3, "ab", Pattern(5), 2).bytes, 1028},
        {"negative size", ArchiveBuilder(p, 0, 1).Add(3, "f", {}, ArchiveBuilder::kFromData, -5).bytes, 1028},
        {"more files than entries", ArchiveBuilder(p, 0, 2).Add(3, "f", Pattern(5)).bytes, 1028},
        {"negative count", ArchiveBuilder(p, 0, -1).bytes, 1028},
        {"data ending early", ArchiveBuilder(p, 0, 2).Add(3, "f", Pattern(5)).Add(3, "g", Pattern(5), ArchiveBuilder::kFromData, 900).bytes,
         1064},
    };
    for (const auto& c : cases) {
        WriteHostFile(Path("fs.arc"), c.archive);
        Controller().files = {{"old", 3, Pattern(2)}};
        Controller().requests.clear();
        EXPECT_EQ(c.expected, Sequencer().DoFileSystemDownload(Path("fs.arc").c_str(), nullptr)) << c.what;
        // Even when the first entry is sound, as in the last case, nothing is opened or deleted,
        // so the archive must be checked to its end before the old files go.
        EXPECT_EQ(0u, Changes()) << c.what;
    }
    EXPECT_EQ(1063, Sequencer().DoFileSystemDownload(Path("missing.arc").c_str(), nullptr));
    EXPECT_EQ(1028, Sequencer().DoFileSystemUpload(Path("no/folder/fs.arc").c_str(), nullptr));
}

TEST_F(FileSystemArchiveTest, ACancelKeepsTheFilesMovedAndRemovesTheOneInTransfer) {
    WriteHostFile(Path("fs.arc"),
                  ArchiveBuilder(0x00010005, 0, 2).Add(3, "first", Pattern(100)).Add(3, "second", Pattern(3000)).bytes);
    // "first" fits in one block of 100, so the second 862 request belongs to "second".
    CancelAt(862, 2);  // during the second file's first block
    EXPECT_EQ(host::kErrCancelledByUser, Sequencer().DoFileSystemDownload(Path("fs.arc").c_str(), Progress()));
    ASSERT_NE(nullptr, Controller().FindFile("first"));
    EXPECT_EQ(Pattern(100), Controller().FindFile("first")->data);
    EXPECT_EQ(nullptr, Controller().FindFile("second"));
    EXPECT_EQ(0u, Controller().OpenHandles());

    // A failing controller ends the upload; the archive so far stays, the file is closed.
    Controller().intercept = nullptr;
    // The controller now holds "first", and the first 862 request is the read of its data.
    FailAt(862, 1, 1044);
    EXPECT_EQ(1044, Sequencer().DoFileSystemUpload(Path("up.arc").c_str(), nullptr));
    EXPECT_EQ(0u, Controller().OpenHandles());
    // More than the 24 header bytes means that part of an entry was written before the read
    // failed.
    EXPECT_GT(ReadHostFile(Path("up.arc")).size(), 24u);
}

}  // namespace
}  // namespace vm::vorn::testing
