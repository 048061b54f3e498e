/*
 * Checks file transfer between host and controller at two levels. FileSystemWireTest queues raw
 * replies in a recording router and examines the words of single requests: open, write block, read
 * block and directory entry. FileTransferTest runs whole downloads and uploads against a scripted
 * controller that keeps files, then compares the files, the requests, the progress positions and
 * the open handles. A download checks the host file, clears old files of some types, opens the new
 * file and sends blocks of up to 960 bytes. Requests and positions pile up within a test, so some
 * steps clear or allow for earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ProgramFilesTestSupport.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

// A packaged controller file: image kind 0xA504 with a kind-2 header whose text names the file on
// the controller, followed by the 16-bit header values (the first is the record type).
Bytes PackagedFile(const std::string& name, uint16_t recordType, const Bytes& payload) {
    // The text is the name, its NUL and the record type with its low byte first, not aligned to a
    // word. For "comp" that is 4 + 1 + 2 = 7 bytes, so the payload starts at byte 12 + 7 = 19.
    Bytes text(name.begin(), name.end());
    text.push_back(0);
    text.push_back(static_cast<uint8_t>(recordType));
    text.push_back(static_cast<uint8_t>(recordType >> 8));
    Bytes file(12);
    PutWordLE(file.data(), 0xA504);
    PutWordLE(file.data() + 4, 2);
    PutWordLE(file.data() + 8, static_cast<uint32_t>(text.size()));
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

class FileSystemWireTest : public ::testing::Test {
protected:
    FileSystemWireTest() {
        // The sequencer takes ownership of the router, so the plain pointer must be fetched before
        // the move. It stays usable only as long as m_sequencer lives.
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& Sequencer() { return *m_sequencer; }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

TEST_F(FileSystemWireTest, OpenSendsTheNameAsATextFieldBetweenItsLengthAndTypeModeSize) {
    // The reply must be queued before the call that uses it; its single word is the handle.
    Router().QueueWordsReply(0, {7});
    int16_t handle = 0;
    EXPECT_EQ(0, Sequencer().OpenFileSystemFile("prog", 1, 1, 2000, &handle));
    EXPECT_EQ(7, handle);
    const auto& r = Router().requests.at(0);
    EXPECT_EQ(860, r.header.nKeywordId);
    EXPECT_EQ(0, r.header.bWrite);
    EXPECT_EQ(4, r.header.nReplyBytes);
    ASSERT_EQ(6u, r.WordCount());
    // The length counts the NUL, so "prog" gives 5. The name field takes floor(4 / 4) + 1 = 2
    // words, the second holding just the NUL and padding, which puts type, mode and size in words
    // 3 to 5.
    EXPECT_EQ(5u, r.Word(0));
    EXPECT_EQ(0, std::memcmp(r.request.data() + 4, "prog", 4));
    EXPECT_EQ(0u, r.Word(2));
    EXPECT_EQ(1u, r.Word(3));
    EXPECT_EQ(1u, r.Word(4));
    EXPECT_EQ(2000u, r.Word(5));

    // A refused open leaves the handle alone.
    Router().QueueReply(180);
    EXPECT_EQ(180, Sequencer().OpenFileSystemFile("abc", 8, 0, 0, &handle));
    EXPECT_EQ(7, handle);
    // "abc" and its NUL fit in one word, so the request is one word shorter.
    EXPECT_EQ(5u, Router().requests.at(1).WordCount());
}

TEST_F(FileSystemWireTest, WriteBlocksArePaddedToWholeWords) {
    const Bytes data = Pattern(960, 1);
    struct Case {
        int32_t bytes;
        std::size_t words;
    } cases[] = {{960, 242}, {1, 3}, {4, 3}, {5, 4}};
    // The word count is two, for handle and byte count, plus the data rounded up to whole words:
    // 960 bytes give 2 + 240, 4 give 2 + 1, and 5 give 2 + 2.
    for (const Case& c : cases) {
        Router().requests.clear();
        EXPECT_EQ(0, Sequencer().WriteFileBlock(3, c.bytes, data.data())) << c.bytes;
        const auto& r = Router().requests.at(0);
        EXPECT_EQ(862, r.header.nKeywordId);
        EXPECT_EQ(1, r.header.bWrite);
        ASSERT_EQ(c.words, r.WordCount()) << c.bytes;
        EXPECT_EQ(3u, r.Word(0));
        EXPECT_EQ(static_cast<uint32_t>(c.bytes), r.Word(1));
        // The data starts at byte 8, behind the handle and the true byte count. The count is not
        // rounded, so the receiver can tell the data from the zero padding.
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.bytes, r.request.begin() + 8)) << c.bytes;
        EXPECT_TRUE(std::all_of(r.request.begin() + 8 + c.bytes, r.request.end(), [](uint8_t b) { return b == 0; }));
    }
    // An empty block is an error, not a request without data.
    EXPECT_EQ(host::kErrArraySizeOrPointer, Sequencer().WriteFileBlock(3, 0, data.data()));
}

TEST_F(FileSystemWireTest, ReadBlockCopiesNoMoreThanTheCallerAskedFor) {
    Bytes reply(4 + 12);
    // The reply carries 12 data bytes but claims 10. "A" and "B" must not reach the caller; the
    // zeroed buffer then ends the string after "9".
    PutWordLE(reply.data(), 10);
    std::memcpy(reply.data() + 4, "0123456789AB", 12);
    Router().QueueReply(0, reply);
    char data[16] = {};
    int32_t got = 0;
    EXPECT_EQ(0, Sequencer().ReadFileBlock(2, 12, &got, data));
    EXPECT_EQ(10, got);
    EXPECT_STREQ("0123456789", data);
    EXPECT_EQ(4u * 4, Router().requests.at(0).header.nReplyBytes);  // (12 - 1) / 4 + 2 words
    EXPECT_EQ((std::vector<uint32_t>{2, 12}),
              (std::vector<uint32_t>{Router().requests.at(0).Word(0), Router().requests.at(0).Word(1)}));

    // A controller claiming more than was asked for is refused, and nothing is copied.
    PutWordLE(reply.data(), 13);
    // The caller has room for 4 bytes and the reply claims 13, so the claimed count must be tested
    // before the copy. The -1 and the "x" show that neither output was written.
    Router().QueueReply(0, reply);
    char small[4] = {'x', 'x', 'x', 'x'};
    got = -1;
    EXPECT_EQ(host::kErrArraySizeOrPointer, Sequencer().ReadFileBlock(2, 4, &got, small));
    EXPECT_EQ(-1, got);
    EXPECT_EQ('x', small[0]);
}

TEST_F(FileSystemWireTest, EntryNamesAreCutToTheBuffer) {
    // nameBytes 8: a reply of 5 words; a 12-character name fills the buffer, so the field counts
    // as 2 words and the type is taken from word 2.
    Bytes reply;
    const std::string longName = "abcdefghijkl";
    reply.assign(longName.begin(), longName.end());
    reply.resize(20, 0);
    // This overwrites "ijkl", the end of the long name. The seven characters kept give floor(7 /
    // 4) + 1 = 2 words, so the type is read here; only its low 16 bits count, and 0x00030009 gives
    // 9.
    PutWordLE(reply.data() + 8, 0x00030009);
    PutWordLE(reply.data() + 12, 77);
    Router().QueueReply(0, reply);
    char name[8];
    int16_t type = 0;
    int32_t size = 0;
    EXPECT_EQ(0, Sequencer().GetFileSystemEntry(4, name, sizeof name, &type, &size));
    EXPECT_STREQ("abcdefg", name);
    EXPECT_EQ(9, type);
    EXPECT_EQ(77, size);
    EXPECT_EQ(20, Router().requests.at(0).header.nReplyBytes);
    EXPECT_EQ(4u, Router().requests.at(0).Word(0));

    // A short name takes floor(length / 4) + 1 words.
    Bytes shortReply = {'a', 'b', 'c', 'd', 0, 0, 0, 0};
    shortReply.resize(20, 0);
    PutWordLE(shortReply.data() + 8, 8);
    PutWordLE(shortReply.data() + 12, 1234);
    Router().QueueReply(0, shortReply);
    EXPECT_EQ(0, Sequencer().GetFileSystemEntry(0, name, sizeof name, &type, &size));
    EXPECT_STREQ("abcd", name);
    EXPECT_EQ(8, type);
    EXPECT_EQ(1234, size);
}

class FileTransferTest : public ProgramFilesTest {};

TEST_F(FileTransferTest, ADownloadGoesIn960ByteBlocksWithProgressBeforeEach) {
    const Bytes data = Pattern(2000);
    WriteHostFile(Path("a.bin"), data);
    EXPECT_EQ(0, Sequencer().DoFileDownload(Path("a.bin").c_str(), "a.dat", 7, Progress()));
    std::vector<uint32_t> blocks;
    // Word 1 of each block request is its byte count.
    for (const auto& r : Controller().RequestsOf(862)) blocks.push_back(r.words.at(1));
    EXPECT_EQ((std::vector<uint32_t>{960, 960, 80}), blocks);
    // Positions are percentages of the bytes already sent: 0, then 960 / 2000 = 48 and 1920 / 2000
    // = 96. No 100 follows the last block.
    EXPECT_EQ((std::vector<int>{0, 48, 96}), Positions());
    ASSERT_NE(nullptr, Controller().FindFile("a.dat"));
    EXPECT_EQ(data, Controller().FindFile("a.dat")->data);
    EXPECT_EQ(7, Controller().FindFile("a.dat")->type);
    EXPECT_EQ(0u, Controller().OpenHandles());
    EXPECT_TRUE(Controller().RequestsOf(863).empty());  // type 7 clears nothing

    // Back again, with the same progress.
    EXPECT_EQ(0, Sequencer().DoFileUpload("a.dat", Path("b.bin").c_str(), 7, Progress()));
    EXPECT_EQ(data, ReadHostFile(Path("b.bin")));
    // The positions of the download are still in the list, so the upload's three come after them.
    EXPECT_EQ((std::vector<int>{0, 48, 96, 0, 48, 96}), Positions());
    EXPECT_EQ(0u, Controller().OpenHandles());
}

TEST_F(FileTransferTest, TypesThatReplaceTheirKindDeleteTheOldFilesFirst) {
    // The two type-8 files stand on either side of a type-9 file, so the delete has to go on past
    // the first match and leave other types alone.
    Controller().files = {{"old1", 8, Pattern(3)}, {"keep", 9, Pattern(3)}, {"old2", 8, Pattern(3)}};
    WriteHostFile(Path("s.stb"), Pattern(10));
    EXPECT_EQ(0, Sequencer().DoFileDownload(Path("s.stb").c_str(), "new", 8, nullptr));
    ASSERT_EQ(2u, Controller().files.size());
    EXPECT_EQ("keep", Controller().files[0].name);
    EXPECT_EQ("new", Controller().files[1].name);
}

TEST_F(FileTransferTest, APackagedFileNamesItsControllerFileAndIsSentWhole) {
    const Bytes package = PackagedFile("fw.cmp", 0xA504, Pattern(100));
    WriteHostFile(Path("fw.pkg"), package);
    Controller().files = {{"older", 4, Pattern(3)}};
    // The empty name has no effect here, because the package header supplies "fw.cmp". The header
    // is sent along with the payload, and the older type-4 file is deleted first.
    EXPECT_EQ(0, Sequencer().DoFileDownload(Path("fw.pkg").c_str(), "", 4, nullptr));
    ASSERT_EQ(1u, Controller().files.size());
    EXPECT_EQ("fw.cmp", Controller().files[0].name);
    EXPECT_EQ(package, Controller().files[0].data);
    EXPECT_TRUE(Controller().RequestsOf(1006).empty());
}

TEST_F(FileTransferTest, APackagedFileOfAnotherRecordIsRefusedBeforeAnythingIsSent) {
    // The first case begins with the right image kind, 0xA504, but its header gives record 0xA502;
    // the second has no package header. The refusal comes from the host file alone, so no request
    // goes out and no old file is deleted.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {{"other record", PackagedFile("fw.cmp", 0xA502, Pattern(10))},
                 {"Intel HEX text", Bytes{':', '0', '0'}}};
    for (const auto& c : cases) {
        WriteHostFile(Path("fw.pkg"), c.file);
        Controller().requests.clear();
        EXPECT_EQ(host::kErrNoICMSupport, Sequencer().DoFileDownload(Path("fw.pkg").c_str(), "x", 3, nullptr)) << c.what;
        EXPECT_TRUE(Controller().requests.empty()) << c.what;
    }
}

// The controller's format chooses the course. At 301 the file keeps type 5 and one 1006 write
// follows, marked as needing no response. At 302 the same call stores the file as type 10 and
// sends no 1006.
TEST_F(FileTransferTest, Type5IsFollowedByKeyword1006OrBecomesType10OnNewerFormats) {
    WriteHostFile(Path("c.pkg"), PackagedFile("comp", 0xA504, Pattern(20)));
    Controller().fileSystemFormat = 301;
    EXPECT_EQ(0, Sequencer().DoFileDownload(Path("c.pkg").c_str(), "", 5, nullptr));
    EXPECT_EQ(5, Controller().FindFile("comp")->type);
    const auto commands = Controller().RequestsOf(1006);
    ASSERT_EQ(1u, commands.size());
    EXPECT_TRUE(commands[0].noResponse);
    EXPECT_TRUE(commands[0].write);

    // Without this the 1006 of the first download would still be in the list and spoil the last
    // check.
    Controller().requests.clear();
    Controller().fileSystemFormat = 302;
    EXPECT_EQ(0, Sequencer().DoFileDownload(Path("c.pkg").c_str(), "", 5, nullptr));
    EXPECT_EQ(10, Controller().FindFile("comp")->type);
    EXPECT_TRUE(Controller().RequestsOf(1006).empty());
}

TEST_F(FileTransferTest, ACancelledOrFailedDownloadLeavesNoPartialFile) {
    // 3000 bytes need four blocks: three of 960 and one of 120.
    WriteHostFile(Path("a.bin"), Pattern(3000));
    Controller().files = {{"before", 1, Pattern(5)}};
    CancelAt(862, 2);
    EXPECT_EQ(host::kErrCancelledByUser, Sequencer().DoFileDownload(Path("a.bin").c_str(), "a", 7, Progress()));
    EXPECT_EQ(2u, Controller().RequestsOf(862).size());  // the third block never went
    // Blocks already accepted do not keep the file: both a cancel and a refused block close the
    // handle and remove the new file. The caller still gets the original code, not that of the
    // cleanup.
    EXPECT_EQ(nullptr, Controller().FindFile("a"));
    EXPECT_NE(nullptr, Controller().FindFile("before"));
    EXPECT_EQ(0u, Controller().OpenHandles());

    FailAt(862, 1, 1044);
    EXPECT_EQ(1044, Sequencer().DoFileDownload(Path("a.bin").c_str(), "a", 7, nullptr));
    EXPECT_EQ(nullptr, Controller().FindFile("a"));
    EXPECT_EQ(0u, Controller().OpenHandles());
}

TEST_F(FileTransferTest, HostFileErrors) {
    WriteHostFile(Path("empty"), {});
    // A missing and an empty host file give the same code, and so does an upload target that
    // cannot be created. The host side is tried first in both directions, so the controller hears
    // nothing.
    EXPECT_EQ(1063, Sequencer().DoFileDownload(Path("missing").c_str(), "a", 7, nullptr));
    EXPECT_EQ(1063, Sequencer().DoFileDownload(Path("empty").c_str(), "a", 7, nullptr));
    EXPECT_EQ(1063, Sequencer().DoFileUpload("a", Path("no/such/folder/x").c_str(), 7, nullptr));
    EXPECT_TRUE(Controller().requests.empty());
    // A controller that cannot open the file: the host file is made but left empty.
    EXPECT_EQ(180, Sequencer().DoFileUpload("absent", Path("up").c_str(), 7, nullptr));
    EXPECT_TRUE(std::filesystem::exists(Path("up")));
}

TEST_F(FileTransferTest, AnEmptyControllerFileUploadsAsAnEmptyHostFile) {
    Controller().files = {{"empty", 3, {}}};
    // The nine old bytes show that the upload truncates an existing host file even when no data
    // follows.
    WriteHostFile(Path("up"), Pattern(9));
    EXPECT_EQ(0, Sequencer().DoFileUpload("empty", Path("up").c_str(), 3, Progress()));
    EXPECT_TRUE(ReadHostFile(Path("up")).empty());
    EXPECT_TRUE(Controller().RequestsOf(862).empty());
    // With a size of 0 there is no block to report and no percentage to work out, so the single
    // position is 100.
    EXPECT_EQ((std::vector<int>{100}), Positions());
    EXPECT_EQ(0u, Controller().OpenHandles());
}

TEST_F(FileTransferTest, AnUploadCancelledOrCutShortStopsAndClosesTheFile) {
    Controller().files = {{"f", 3, Pattern(2500)}};
    CancelAt(862, 1);
    EXPECT_EQ(host::kErrCancelledByUser, Sequencer().DoFileUpload("f", Path("up").c_str(), 3, Progress()));
    // The block during which the cancel came is still written to the host file, and the upload
    // stops before the next one. Unlike a cancelled download, the partial file stays.
    EXPECT_EQ(960u, ReadHostFile(Path("up")).size());
    EXPECT_EQ(0u, Controller().OpenHandles());

    // The controller ends the file before the size it gave (2500 bytes, then only 100 come):
    // not a success.
    auto& files = Controller().files;
    Controller().intercept = [&files](const ScriptedController::Request& r) -> int16_t {
        // The file shrinks only once a block is requested, after its size was given as 2500.
        // Cutting it earlier would just make a consistent 100-byte file.
        if (r.keyword == 862) files[0].data.resize(100);
        return 0;
    };
    EXPECT_EQ(host::kErrFileReadWrite, Sequencer().DoFileUpload("f", Path("up").c_str(), 3, nullptr));
    EXPECT_EQ(0u, Controller().OpenHandles());
}

TEST_F(FileTransferTest, FindAndDeleteByType) {
    std::string name = "unchanged";
    EXPECT_EQ(host::kErrFileDoesNotExist, Sequencer().FindFileSystemFile(8, &name));  // empty file system
    Controller().files = {{"p", 1, {}}, {"s1", 8, {}}, {"s2", 8, {}}};
    EXPECT_EQ(0, Sequencer().FindFileSystemFile(8, &name));
    // The first match in file order wins, so "s2" is not reported. When nothing matches, the
    // caller's string keeps its old value.
    EXPECT_EQ("s1", name);
    name = "unchanged";
    EXPECT_EQ(host::kErrFileDoesNotExist, Sequencer().FindFileSystemFile(9, &name));
    EXPECT_EQ("unchanged", name);

    EXPECT_EQ(0, Sequencer().DeleteFileSystemFiles(8));
    ASSERT_EQ(1u, Controller().files.size());
    EXPECT_EQ("p", Controller().files[0].name);

    Controller().hasFileSystem = false;
    // A controller without a file system gives its own error, distinct from the one for a type
    // that has no files.
    EXPECT_EQ(host::kErrFunctionNotAvailable, Sequencer().DeleteFileSystemFiles(1));
}

}  // namespace
}  // namespace vm::vorn::testing
