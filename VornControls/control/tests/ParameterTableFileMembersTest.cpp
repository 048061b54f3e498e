// The parameter table saved to a file and written back, through the control's dispatch interface
// against the scripted classic controller's parameter table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptedControlTest.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/tools/ProgressWindow.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "platform/sys/Clock.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

// A parameter-table file: header, real parameters, then texts as length and bytes.
struct TableFile {
    // The defaults make the header that the scripted controller accepts in these tests; a case
    // overrides them by listing all four fields.
    uint32_t platform = 0x00010005;
    uint32_t version = 7;
    std::vector<int32_t> reals;
    std::vector<std::string> texts;

    // The file stores no count of real parameters or texts, so a reader must know both from
    // elsewhere. With 25 real parameters they fill bytes 8 to 107 and the first text length stands
    // at byte 108.
    std::string Bytes() const {
        std::string out;
        const auto word = [&](uint32_t w) {
            uint8_t b[4];
            PutWordLE(b, w);
            out.append(reinterpret_cast<const char*>(b), 4);
        };
        word(platform);
        word(version);
        for (int32_t r : reals) word(static_cast<uint32_t>(r));
        for (const std::string& t : texts) {
            // The length counts the characters alone; no terminating zero is written. "first text"
            // takes 4 + 10 bytes.
            word(static_cast<uint32_t>(t.size()));
            out += t;
        }
        return out;
    }
};

// Gives n different values in steps of 3, so a parameter written at the wrong index is noticed.
// Counting(25, -30) runs from -30 to 42 and covers both signs.
std::vector<int32_t> Counting(int n, int32_t from) {
    std::vector<int32_t> values;
    for (int i = 0; i < n; ++i) values.push_back(from + i * 3);
    return values;
}

class ParameterTableFileMembersTest : public ScriptedControlTest {
protected:
    void SetUp() override {
        ScriptedControlTest::SetUp();
        // 25 real and 2 text parameters of version 7, all cleared.
        controller->realParameters.assign(25, 0);
        controller->textParameters.assign(2, "");
        folder = vm::testing::MakeTempFolder("ptable");
    }
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned. An earlier file of the same name is replaced.
    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    HRESULT Download(const fs::path& file) { return Call("DoParameterTableDownload", {Variant(file.string())}); }
    HRESULT Upload(const fs::path& file) { return Call("DoParameterTableUpload", {Variant(file.string())}); }
    // The first two words of each block write: first index and count.
    std::vector<std::pair<uint32_t, uint32_t>> Blocks() const {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (const auto& r : controller->RequestsOf(710)) blocks.emplace_back(r.words.at(0), r.words.at(1));
        return blocks;
    }
    // Counts writes alone, because the same keyword also serves reads of the parameter.
    std::size_t Writes(KeywordId keyword) const {
        std::size_t n = 0;
        for (const auto& r : controller->RequestsOf(keyword)) n += r.write ? 1 : 0;
        return n;
    }

    vm::sys::ManualClock clock{0, true};
    vm::sys::ScopedClock scopedClock{clock};
    fs::path folder;
    // The counts and the version must match what SetUp gives the controller: 25 real parameters, 2
    // texts, version 7. The controller starts with cleared values, so equality after a download
    // proves that they were written.
    TableFile table{0x00010005, 7, Counting(25, -30), {"first text", "second, longer text"}};
};

TEST_F(ParameterTableFileMembersTest, DownloadWritesBlocksOfTenThenTheTextsShowingProgress) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    f.control->SetShowProgressDialogs(TRUE);
    // The window shows before the first post, so that none is dropped.
    controller->intercept = [&](const ScriptedController::Request& r) -> int16_t {
        // The controller's answer to the first block is held back until the window has been shown
        // once.
        if (r.keyword == 710 && r.words.at(0) == 0) {
            EXPECT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.WindowCount() == 1 && h.Window(0).shows == 1; }));
        }
        return 0;
    };
    ASSERT_EQ(S_OK, Download(Write("table.tbl", table.Bytes())));

    // 25 real parameters split into 10, 10 and a remainder of 5.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {10, 10}, {20, 5}}), Blocks());
    EXPECT_EQ(table.reals, controller->realParameters);
    EXPECT_EQ(table.texts, controller->textParameters);
    EXPECT_EQ(0u, Writes(496));
    // The table is saved once and the processor reset once, after a complete download and not per
    // block.
    EXPECT_EQ(1, controller->parameterSaves);
    EXPECT_EQ(std::vector<int32_t>{1}, controller->processorResets);
    const ProgressWindowRecord window = host.Window(0);
    // The share is counted over all 27 parameters and rounded: 10/27 is 37%, 20/27 is 74%, 25/27
    // is 92.6 and shows as 93%, 26/27 is 96%. No text for 100% is posted, since the window goes
    // away at the end.
    EXPECT_EQ((std::vector<std::string>{"Downloading Parameter Table...", "Progress : 00%", "Progress : 37%",
                                        "Progress : 74%", "Progress : 93%", "Progress : 96%"}),
              window.texts);
    EXPECT_TRUE(window.destroyed);
    EXPECT_EQ(nullptr, f.control->GetProgressThread());
}

TEST_F(ParameterTableFileMembersTest, AControllerWithoutTheBlockWriteTakesEveryWordAlone) {
    controller->hasBlockWrite = false;
    ASSERT_EQ(S_OK, Download(Write("table.tbl", table.Bytes())));
    // The block write is tried once; after its refusal the download turns to single words and does
    // not try it again for the later blocks. All 25 words are then sent in index order, including
    // the ten of the refused block.
    EXPECT_EQ(1u, Blocks().size());
    const auto words = controller->RequestsOf(496);
    ASSERT_EQ(25u, words.size());
    for (uint32_t i = 0; i < 25; ++i) EXPECT_EQ(i, words[i].words.at(0));
    EXPECT_EQ(table.reals, controller->realParameters);
    EXPECT_EQ(table.texts, controller->textParameters);
}

TEST_F(ParameterTableFileMembersTest, WithoutTableInformationTheVersionMustBeTheControllers) {
    controller->hasTableInfo = false;
    ASSERT_EQ(S_OK, Download(Write("table.tbl", table.Bytes())));
    EXPECT_EQ(table.reals, controller->realParameters);

    // The first download filled the table, so it is cleared again; otherwise the values left from
    // it would hide whether the refused one wrote something.
    controller->realParameters.assign(25, 0);
    controller->parameterTableVersion = 8;
    // The file says version 7 and the controller now 8. The comparison comes before the first
    // write, so the table stays cleared.
    EXPECT_EQ(Raised(1160), Download(Write("table.tbl", table.Bytes())));
    EXPECT_EQ(std::vector<int32_t>(25, 0), controller->realParameters);
    EXPECT_EQ(1, controller->parameterSaves);  // the first download's only
}

TEST_F(ParameterTableFileMembersTest, MalformedFilesAreRefusedWithoutWritingWhatTheyLack) {
    const std::string good = table.Bytes();
    struct Case {
        const char* name;
        std::string bytes;
        bool realsWritten;
    } cases[] = {
        {"short header", good.substr(0, 6), false},
        {"one byte short of the reals", good.substr(0, 8 + 4 * 25 - 1), false},
        {"no texts", good.substr(0, 8 + 4 * 25), true},
        {"text cut short", good.substr(0, good.size() - 1), true},
        {"text over 1024", TableFile{0x00010005, 7, table.reals, {std::string(1025, 'x'), "y"}}.Bytes(), true},
    };
    // The real parameters are written only when the file holds all of them: 107 bytes write
    // nothing, 108 bytes write all 25 and then fail at the first text. Each case starts from a
    // cleared table and an empty request list, so nothing carries over.
    for (const Case& c : cases) {
        controller->realParameters.assign(25, 0);
        controller->textParameters.assign(2, "");
        controller->requests.clear();
        EXPECT_EQ(Raised(1064), Download(Write("bad.tbl", c.bytes))) << c.name;
        EXPECT_EQ(c.realsWritten, controller->realParameters == table.reals) << c.name;
        // At most one of the two texts can have gone out: in the file cut by one byte the first
        // text is whole and the second is not. A partly written table is neither saved nor
        // followed by a reset.
        EXPECT_LT(Writes(520), 2u) << c.name;
        EXPECT_EQ(0, controller->parameterSaves) << c.name;
        EXPECT_TRUE(controller->processorResets.empty()) << c.name;
    }
    EXPECT_EQ(Raised(1063), Download(folder / "missing.tbl"));
}

TEST_F(ParameterTableFileMembersTest, AnEnabledConfiguredAxisStopsTheDownload) {
    controller->axes = 3;
    controller->axisConfig[0] = 0;
    controller->driveEnable[0] = 1;  // enabled, not configured
    controller->axisConfig[1] = 1;
    controller->driveEnable[1] = 0;  // configured, disabled
    const fs::path file = Write("table.tbl", table.Bytes());
    ASSERT_EQ(S_OK, Download(file));
    // The third axis is the first to be both configured and enabled, and that combination alone
    // raises 10. The axes are checked before the first block, so no write goes out.
    controller->axisConfig[2] = 2;
    controller->driveEnable[2] = 1;
    controller->requests.clear();
    EXPECT_EQ(Raised(10), Download(file));
    EXPECT_TRUE(Blocks().empty());
}

TEST_F(ParameterTableFileMembersTest, TheSaveBufferIsAwaitedAfterEachWriteForAtMost100Polls) {
    controller->saveBufferBusyReads = 2;
    ASSERT_EQ(S_OK, Download(Write("table.tbl", table.Bytes())));
    // One read chooses the mode (and answers busy); two polls after the first write, one after
    // each of the other four.
    EXPECT_EQ(1u + 2 + 4, controller->RequestsOf(519).size());

    // More busy answers than the download will wait for, so the wait after the first block runs
    // out.
    controller->saveBufferBusyReads = 1000;
    controller->requests.clear();
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(Raised(1010), Download(Write("table.tbl", table.Bytes())));
    EXPECT_EQ(1u + 100, controller->RequestsOf(519).size());
    // Each of the 100 polls costs 300 ms, 30 seconds in all. The test never moves the manual clock
    // itself, so the time measured is what the download waited.
    EXPECT_EQ(100u * 300, clock.NowMs() - start);
    // The wait that ran out followed the first block, and the second was not sent.
    EXPECT_EQ(1u, Blocks().size());
}

TEST_F(ParameterTableFileMembersTest, UploadWritesTheReviewedFileThatDownloadsBack) {
    controller->realParameters = table.reals;
    controller->textParameters = table.texts;
    const fs::path file = folder / "saved.tbl";
    ASSERT_EQ(S_OK, Upload(file));
    EXPECT_EQ(std::vector<int32_t>{1}, controller->processorResets);
    const std::string saved = vm::testing::ReadGoldenFile(file);
    EXPECT_EQ(table.Bytes(), saved);
    // The comparison above uses the test's own builder; this one holds the format against a stored
    // file, so a change made to both builder and upload still shows.
    vm::testing::ExpectGoldenFile(fs::path(VORN_CONTROL_GOLDEN_DIR) / "parameters.tbl", saved);

    // Clearing the table makes the download restore it from the saved file alone.
    controller->realParameters.assign(25, 0);
    controller->textParameters.assign(2, "");
    ASSERT_EQ(S_OK, Download(file));
    EXPECT_EQ(table.reals, controller->realParameters);
    EXPECT_EQ(table.texts, controller->textParameters);
}

TEST_F(ParameterTableFileMembersTest, UploadKeepsTheRealParametersWhenTheTextsCannotBeCounted) {
    controller->realParameters = table.reals;
    controller->textParameters = table.texts;
    // Only the count of the texts fails. The upload still succeeds and writes the header and the
    // real parameters, 108 bytes. For a controller with two texts that is the "no texts" file
    // which a download refuses with 1064.
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t { return r.keyword == 518 ? 66 : 0; };
    const fs::path file = folder / "saved.tbl";
    ASSERT_EQ(S_OK, Upload(file));
    EXPECT_EQ(TableFile({0x00010005, 7, table.reals, {}}).Bytes(), vm::testing::ReadGoldenFile(file));
}

TEST_F(ParameterTableFileMembersTest, UploadRaisesWhatStopsItAndLeavesTheFileAlone) {
    const fs::path file = Write("kept.tbl", "old content");
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t { return r.keyword == 495 ? 41 : 0; };
    EXPECT_EQ(Raised(41), Upload(file));
    EXPECT_TRUE(controller->processorResets.empty());
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t {
        // The failure comes in the middle of the real parameters, after indices 0 to 2 were read.
        // The file keeps its old content because it is not opened for writing until the real
        // parameters are in hand.
        return r.keyword == 496 && r.words.at(0) == 3 ? 42 : 0;
    };
    EXPECT_EQ(Raised(42), Upload(file));
    EXPECT_EQ("old content", vm::testing::ReadGoldenFile(file));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoParameterTableUpload", {Variant(file.string())}));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoParameterTableDownload", {Variant(file.string())}));
}

TEST_F(ParameterTableFileMembersTest, UploadCancelledDuringTheRealParametersCreatesNoFile) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    f.control->SetShowProgressDialogs(TRUE);
    controller->realParameters = table.reals;
    controller->intercept = [&](const ScriptedController::Request& r) -> int16_t {
        if (r.keyword == 496 && r.words.at(0) == 4) {
            EXPECT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return h.WindowCount() == 1 && h.Window(0).shows == 1; }));
            host.ClickCancel(0);
            // Waiting for the window's cancel button to change makes sure the press was handled
            // before the controller answers; otherwise the upload could go on to the next
            // parameter.
            EXPECT_TRUE(host.WaitFor([](const RecordingToolsHost& h) { return !h.Window(0).cancelEnabled.empty(); }));
        }
        return 0;
    };
    const fs::path file = folder / "never.tbl";
    EXPECT_EQ(Raised(1053), Upload(file));
    EXPECT_FALSE(fs::exists(file));
    // Indices 0 to 4 were read; the upload stopped before index 5 and before it created the file.
    EXPECT_EQ(5u, controller->RequestsOf(496).size());
    EXPECT_EQ(nullptr, f.control->GetProgressThread());
}

}  // namespace
}  // namespace vm::vorn::testing
