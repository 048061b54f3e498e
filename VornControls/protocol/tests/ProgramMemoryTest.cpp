/*
 * Tests downloading, uploading and deleting objects against a scripted controller that keeps its
 * program in memory blocks behind an object table. A test writes a host file, calls the sequencer,
 * then inspects the controller's memory words, erased blocks, commands and keyword 20 requests.
 * The sealed table links both directions: a download writes it, and an upload finds the object's
 * address and length through it. The last test runs the delete on a controller with a file system
 * instead.
 */
#include <gtest/gtest.h>

#include "ProgramFilesTestSupport.h"
#include "VornControls/protocol/ObjectTable.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace vm::vorn::testing {
namespace {

// Addresses here count words, not bytes, so an object behind the 22-word table starts at kTable +
// 22.
constexpr int32_t kTable = 0x1000;

// The blocks join without gaps into 64 + 1000 + 4000 = 5064 words, so one object can run from
// flash through RAM into flash again.
class ProgramMemoryTest : public ProgramFilesTest {
protected:
    ProgramMemoryTest() {
        // Flash at the table, then RAM, then a second flash block.
        Controller().UseProgramMemory({{kTable, 64, 1}, {kTable + 64, 1000, 0}, {kTable + 1064, 4000, 1}});
    }
    std::vector<int32_t> Table() { return Controller().Words(kTable, kObjectTableWords); }
    std::size_t Writes() { return Controller().RequestsOf(20).size() - Reads(); }
    std::size_t Reads() {
        std::size_t n = 0;
        for (const auto& r : Controller().RequestsOf(20)) n += !r.write;
        return n;
    }
};

TEST_F(ProgramMemoryTest, AProgramBecomesTheOneObjectAfterTheTable) {
    WriteHostFile(Path("p.bin"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(0, Sequencer().DownloadObject(1, 0, Path("p.bin").c_str(), Progress()));
    const auto table = Table();
    // Word 4 holds the object's address and word 5 its length in words: 10 bytes round up to 3.
    EXPECT_EQ((std::vector<int32_t>{1, 1, 0, kTable + 22, 3}), std::vector<int32_t>(table.begin() + 1, table.begin() + 6));
    EXPECT_TRUE(std::all_of(table.begin() + 6, table.end(), [](int32_t w) { return w == 0; }));
    int32_t sealed[kObjectTableWords];
    std::copy(table.begin(), table.end(), sealed);
    EXPECT_TRUE(IsObjectTableSealed(sealed));
    // Bytes are packed low byte first, so 1, 2, 3, 4 become 0x04030201; the last word holds 9, 10
    // and two zero bytes.
    EXPECT_EQ((std::vector<int32_t>{0x04030201, 0x08070605, 0x00000A09}), Controller().Words(kTable + 22, 3));
    // Only the flash block the table and program need was erased.
    EXPECT_EQ((std::vector<int32_t>{kTable}), Controller().erased);
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ((std::vector<std::string>{"Erasing flash", "Downloading Program", "Progress : 0%"}), texts);

    EXPECT_EQ(0, Sequencer().UploadObject(1, 0, Path("back.bin").c_str(), nullptr));
    // The table records words, not bytes, so the file comes back as 12 bytes with the padding
    // included.
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}), ReadHostFile(Path("back.bin")));
}

TEST_F(ProgramMemoryTest, AProgramAcrossBlocksErasesEachFlashBlockItUses) {
    // From word 22 on, 42 words fit in the first block, 1000 fill the RAM and 458 reach the second
    // flash block. Whole words also let the uploaded file equal the original.
    const Bytes program = Pattern(4 * 1500);
    WriteHostFile(Path("p.bin"), program);
    EXPECT_EQ(0, Sequencer().DoVornFileDownload(Path("p.bin").c_str(), Progress()));
    EXPECT_EQ((std::vector<int32_t>{kTable, kTable + 1064}), Controller().erased);
    // 1500 words in chunks of 248: progress k / (1500 / 248 + 1) in percent.
    const std::vector<int> positions = Positions();
    // Two erases and the start come first, at 0.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 14, 28, 42, 57, 71, 85}), positions);
    EXPECT_EQ(0, Sequencer().DoVornFileUpload(Path("back.bin").c_str(), nullptr));
    EXPECT_EQ(program, ReadHostFile(Path("back.bin")));
    EXPECT_TRUE(Controller().RequestsOf(860).empty());
}

TEST_F(ProgramMemoryTest, AProgramLargerThanAllBlocksIsRefusedBeforeAnythingChanges) {
    // The 5064 words less 22 for the table leave 5042 words, or 20168 bytes; one byte more needs a
    // 5043rd word.
    WriteHostFile(Path("p.bin"), Pattern(4 * (5064 - 22) + 1));
    EXPECT_EQ(host::kErrInsufficientMemoryToRun, Sequencer().DownloadObject(1, 0, Path("p.bin").c_str(), nullptr));
    EXPECT_TRUE(Controller().erased.empty());
    EXPECT_EQ(0u, Writes());
    WriteHostFile(Path("fits.bin"), Pattern(4 * (5064 - 22)));
    EXPECT_EQ(0, Sequencer().DownloadObject(1, 0, Path("fits.bin").c_str(), nullptr));
}

TEST_F(ProgramMemoryTest, ARunningProgramIsBrokenAndGivenItsPause) {
    // Sleeping moves this clock instead of waiting, so NowMs() gives the total pause the sequencer
    // asked for.
    sys::ManualClock clock(0, /*sleepAdvances=*/true);
    sys::ScopedClock installed(clock);
    WriteHostFile(Path("p.bin"), Pattern(8));
    EXPECT_EQ(0, Sequencer().DownloadObject(1, 0, Path("p.bin").c_str(), nullptr));
    // With the status at its default, no break command is sent and no time passes.
    EXPECT_TRUE(Controller().commands.empty());
    EXPECT_EQ(0u, clock.NowMs());

    Controller().vornStatus[5] = 1;
    EXPECT_EQ(0, Sequencer().DownloadObject(1, 0, Path("p.bin").c_str(), nullptr));
    ASSERT_EQ(1u, Controller().commands.size());
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), Controller().commands[0]);
    EXPECT_EQ(250u, clock.NowMs());

    // Objects of other kinds leave the program alone.
    EXPECT_EQ(0, Sequencer().DownloadObject(2, 0, Path("p.bin").c_str(), nullptr));
    // The status still reads 1, so the unchanged count is due to the object kind 2, not to a
    // stopped program.
    EXPECT_EQ(1u, Controller().commands.size());
}

TEST_F(ProgramMemoryTest, ACancelDuringTheWriteLeavesAnEmptyTable) {
    // 600 words need chunks of 248, 248 and 104, so a cancel in the first leaves two unsent.
    WriteHostFile(Path("p.bin"), Pattern(4 * 600));
    int writes = 0;
    Controller().intercept = [&](const ScriptedController::Request& r) -> int16_t {
        if (r.keyword == 20 && r.write && ++writes == 1) ClickCancel();
        return 0;
    };
    EXPECT_EQ(host::kErrCancelledByUser, Sequencer().DownloadObject(1, 0, Path("p.bin").c_str(), Progress()));
    const auto table = Table();
    int32_t words[kObjectTableWords];
    std::copy(table.begin(), table.end(), words);
    EXPECT_TRUE(IsObjectTableSealed(words));
    EXPECT_TRUE(std::all_of(table.begin() + 1, table.end(), [](int32_t w) { return w == 0; }));
    EXPECT_EQ(2, writes);  // one chunk, then the table
}

TEST_F(ProgramMemoryTest, TableAndObjectErrors) {
    int32_t table[kObjectTableWords] = {};
    int32_t address = 0;
    EXPECT_EQ(0, Sequencer().ReadObjectTable(table, &address));
    EXPECT_EQ(kTable, address);

    Controller().memory[kTable] |= 0x10000;  // check value with a high half
    EXPECT_EQ(host::kErrInvalidObjectTable, Sequencer().ReadObjectTable(table, &address));
    // No file x exists, so getting this code and not 1063 shows that the table is checked before
    // the host file is opened.
    EXPECT_EQ(host::kErrInvalidObjectTable, Sequencer().DownloadObject(1, 0, Path("x").c_str(), nullptr));
    Controller().memory[kTable] &= 0xFFFF;
    Controller().tableLength = 21;
    EXPECT_EQ(host::kErrInvalidObjectTable, Sequencer().ReadObjectTable(table, &address));
    Controller().tableLength = 22;

    EXPECT_EQ(host::kErrObjectNotFound, Sequencer().UploadObject(1, 0, Path("up").c_str(), nullptr));
    EXPECT_EQ(host::kErrObjectNotFound, Sequencer().DeleteObjectIfPresent(1, 0));
    EXPECT_EQ(1063, Sequencer().DownloadObject(1, 0, Path("missing").c_str(), nullptr));

    // An object listed with more words than an upload takes.
    int32_t listed[kObjectTableWords] = {0, 1, 1, 0, kTable + 22, 262145};
    SealObjectTable(listed);
    for (int i = 0; i < kObjectTableWords; ++i) Controller().memory[kTable + i] = listed[i];
    EXPECT_EQ(host::kErrObjectTooBig, Sequencer().UploadObject(1, 0, Path("up").c_str(), nullptr));
    // 262144 is the largest length accepted. The table is sealed again after the change, or its
    // check value would be refused before the length matters.
    listed[5] = 262144;
    SealObjectTable(listed);
    Controller().memory[kTable] = listed[0];
    Controller().memory[kTable + 5] = listed[5];
    // Within the limit the memory is read (and here runs past the blocks): no file is made.
    EXPECT_EQ(host::kErrDataOutOfRange, Sequencer().UploadObject(1, 0, Path("up").c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(Path("up")));
}

TEST_F(ProgramMemoryTest, DeleteAllEmptiesTheTable) {
    sys::ManualClock clock(0, /*sleepAdvances=*/true);
    sys::ScopedClock installed(clock);
    WriteHostFile(Path("p.bin"), Pattern(40));
    ASSERT_EQ(0, Sequencer().DownloadObject(1, 0, Path("p.bin").c_str(), nullptr));
    Controller().erased.clear();
    Controller().commands.clear();
    // The running status was never set here, yet the delete sends the break command and waits 250
    // ms, unlike a download.
    EXPECT_EQ(0, Sequencer().DeleteObjectIfPresent(1, 0));
    EXPECT_EQ((std::vector<uint32_t>{1, 0}), Controller().commands.at(0));
    EXPECT_EQ(250u, clock.NowMs());
    EXPECT_EQ((std::vector<int32_t>{kTable}), Controller().erased);
    const auto table = Table();
    EXPECT_TRUE(std::all_of(table.begin() + 1, table.end(), [](int32_t w) { return w == 0; }));

    // A table that sits in no block is not written.
    Controller().tableAddress = kTable + 8;
    EXPECT_EQ(host::kErrInvalidObjectTable, Sequencer().DoDeleteDataObjects());
}

// Without program memory the delete works on files: kind 1 is removed and kind 8 stays.
TEST_F(ProgramFilesTest, DeleteAllOnAFileSystemRemovesTheProgramFilesOnly) {
    sys::ManualClock clock(0, /*sleepAdvances=*/true);
    sys::ScopedClock installed(clock);
    Controller().files = {{"default.mex", 1, Pattern(4)}, {"sym", 8, Pattern(4)}};
    EXPECT_EQ(0, Sequencer().DoDeleteDataObjects());
    ASSERT_EQ(1u, Controller().files.size());
    EXPECT_EQ("sym", Controller().files[0].name);
    EXPECT_TRUE(Controller().RequestsOf(23).empty());
}

}  // namespace
}  // namespace vm::vorn::testing
