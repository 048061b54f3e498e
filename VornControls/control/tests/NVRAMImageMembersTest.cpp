// The non-volatile memory copied to an image file and back, through the control's dispatch
// interface against the scripted classic controller's memory.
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

// Packs each word into four little-endian bytes, in order, with no header or padding. The same
// helper builds the expected uploads and the files to download, so five words always stand for 20
// bytes.
std::string Image(const std::vector<uint32_t>& words) {
    std::string out;
    for (uint32_t w : words) {
        uint8_t b[4];
        PutWordLE(b, w);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    return out;
}

class NVRAMImageMembersTest : public ScriptedControlTest {
protected:
    void SetUp() override {
        ScriptedControlTest::SetUp();
        folder = vm::testing::MakeTempFolder("nvram");
        // A NaN pattern among them: the words travel unchanged.
        controller->nvram = {0x11223344u, 0xFFFFFFFFu, 0x7FA00001u, 0u, 0x80000000u};
    }
    HRESULT Upload(const fs::path& file) { return Call("DoNVRAMUpload", {Variant(file.string())}); }
    HRESULT Download(const fs::path& file) { return Call("DoNVRAMDownload", {Variant(file.string())}); }
    // Collects the first word, the address, of each request with this keyword and direction. Order
    // and repeats are kept, so a list such as 1, 2, 2, 2, 3 shows that address 2 was read three
    // times.
    std::vector<uint32_t> Addresses(KeywordId keyword, bool write) const {
        std::vector<uint32_t> out;
        for (const auto& r : controller->RequestsOf(keyword))
            if (r.write == write) out.push_back(r.words.at(0));
        return out;
    }

    // The clock must be declared before the scope that refers to it: members are built in this
    // order and destroyed in reverse.
    vm::sys::ManualClock clock{0, true};
    vm::sys::ScopedClock scopedClock{clock};
    fs::path folder;
};

TEST_F(NVRAMImageMembersTest, UploadReadsToTheEndOfTheMemory) {
    const fs::path file = folder / "image.nv";
    ASSERT_EQ(S_OK, Upload(file));
    // Five words need six reads: the read at address 5 finds the end of the memory. That refusal
    // ends the upload normally, with S_OK and the file complete.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), Addresses(358, false));
    EXPECT_EQ(Image(controller->nvram), vm::testing::ReadGoldenFile(file));
    EXPECT_EQ(20u, fs::file_size(file));
}

TEST_F(NVRAMImageMembersTest, ACorruptedWordIsClearedBeforeItsThirdRead) {
    // Address 2 gives a corrupted answer to its first two reads and a good one to the third.
    controller->corruptReads[2] = 2;
    const fs::path file = folder / "image.nv";
    ASSERT_EQ(S_OK, Upload(file));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 2, 2, 3, 4, 5}), Addresses(358, false));
    EXPECT_EQ(std::vector<uint32_t>{2}, Addresses(359, true));
    // The clearing write came between the second and the third read of the word.
    std::vector<std::pair<KeywordId, uint32_t>> order;
    // The number of words tells the two requests apart: a read carries the address alone, a write
    // the address and the value. The pairs therefore read as read, read, clear, read.
    for (const auto& r : controller->requests)
        if ((r.keyword == 358 || r.keyword == 359) && r.words.at(0) == 2) order.emplace_back(r.keyword, r.words.size());
    EXPECT_EQ((std::vector<std::pair<KeywordId, uint32_t>>{{358, 1}, {358, 1}, {359, 2}, {358, 1}}), order);
    // The third word is 0 instead of 0x7FA00001, because the clearing write replaced it before the
    // read that succeeded.
    EXPECT_EQ(Image({0x11223344u, 0xFFFFFFFFu, 0u, 0u, 0x80000000u}), vm::testing::ReadGoldenFile(file));
}

TEST_F(NVRAMImageMembersTest, AWordThatStaysCorruptedEndsTheUploadAfterThreeRounds) {
    // The count is far above what the upload will try, so the word never recovers.
    controller->corruptReads[1] = 1000000;
    const fs::path file = folder / "image.nv";
    EXPECT_EQ(Raised(37), Upload(file));
    // One read belongs to address 0 and is taken off. The other nine are three rounds of three
    // reads at address 1, each round with one clearing write.
    EXPECT_EQ(9u, Addresses(358, false).size() - 1);
    EXPECT_EQ(3u, Addresses(359, true).size());
    EXPECT_EQ(Image({0x11223344u}), vm::testing::ReadGoldenFile(file));  // the words read so far
}

TEST_F(NVRAMImageMembersTest, UploadStopsBeforeTheAddressWouldWrap) {
    // The memory is three words longer than the upload can address, so its end is not what stops
    // the loop. The last address asked for is 0x7FFF, the largest signed 16-bit value, and the
    // 0x8000 words before the stop stay in the file.
    controller->nvram.assign(0x8000 + 3, 5u);
    const fs::path file = folder / "image.nv";
    EXPECT_EQ(Raised(3), Upload(file));
    EXPECT_EQ(0x8000u * 4, fs::file_size(file));
    EXPECT_EQ(0x7FFFu, Addresses(358, false).back());
}

TEST_F(NVRAMImageMembersTest, UploadRaisesTheControllersErrorsAndBadPaths) {
    // A nonzero return becomes the controller's error for that request, and 0 lets the request
    // through. Addresses 0 to 2 succeed, which leaves 3 * 4 = 12 bytes in the file.
    controller->intercept = [](const ScriptedController::Request& r) -> int16_t {
        return r.keyword == 358 && r.words.at(0) == 3 ? 41 : 0;
    };
    const fs::path file = folder / "image.nv";
    EXPECT_EQ(Raised(41), Upload(file));
    EXPECT_EQ(12u, fs::file_size(file));
    EXPECT_EQ(Raised(1063), Upload(folder / "no" / "image.nv"));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoNVRAMUpload", {Variant(file.string())}));
}

TEST_F(NVRAMImageMembersTest, DownloadWritesTheWholeWordsOfTheFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> written;
    } cases[] = {
        {"ten bytes", Image({7u, 0x7FA00001u}) + "zz", {7u, 0x7FA00001u}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        controller->nvram.assign(4, 0u);
        controller->requests.clear();
        const fs::path file = folder / "in.nv";
        std::ofstream(file, std::ios::binary) << c.bytes;
        ASSERT_EQ(S_OK, Download(file)) << c.name;
        std::vector<uint32_t> expected = c.written;
        // Words past the end of the file must keep the zeros assigned above. For the ten-byte case
        // the two trailing bytes make no whole word, so just two of the four words change.
        expected.resize(4, 0u);
        EXPECT_EQ(expected, controller->nvram) << c.name;
        EXPECT_EQ(c.written.size(), Addresses(358, true).size()) << c.name;
    }
    // Over several 1024-byte blocks.
    std::vector<uint32_t> many;
    // 600 words are 2400 bytes, two full blocks and a part of 352 bytes. The values all differ, so
    // a lost, repeated or swapped block would show.
    for (uint32_t i = 0; i < 600; ++i) many.push_back(i * 7919u);
    controller->nvram.assign(600, 0u);
    std::ofstream(folder / "many.nv", std::ios::binary) << Image(many);
    ASSERT_EQ(S_OK, Download(folder / "many.nv"));
    EXPECT_EQ(many, controller->nvram);
}

TEST_F(NVRAMImageMembersTest, DownloadRaisesTheFirstRefusalAndBadPaths) {
    std::ofstream(folder / "in.nv", std::ios::binary) << Image({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Raised(3), Download(folder / "in.nv"));  // the memory holds five words
    // The sixth write is sent and refused. Unlike an upload, which takes the end of the memory as
    // its normal finish, a download raises it.
    EXPECT_EQ(6u, Addresses(358, true).size());
    EXPECT_EQ(Raised(1063), Download(folder / "missing.nv"));
    EXPECT_EQ(Raised(1127), CallUnlinked("DoNVRAMDownload", {Variant((folder / "in.nv").string())}));
}

TEST_F(NVRAMImageMembersTest, TheProgressWindowShowsTheAddressAndCancelsBetweenRounds) {
    RecordingToolsHost host;
    ScopedToolsWindowHost installed(host);
    f.control->SetShowProgressDialogs(TRUE);
    controller->intercept = [&](const ScriptedController::Request& r) -> int16_t {
        // Cancel is pressed while address 2 is being read. The upload finishes that word and stops
        // before address 3, hence three words in the file.
        if (r.keyword == 358 && r.words.at(0) == 2) host.ClickCancel(0);
        return 0;
    };
    const fs::path file = folder / "image.nv";
    EXPECT_EQ(Raised(1053), Upload(file));
    EXPECT_EQ(12u, fs::file_size(file));  // the word read when Cancel was pressed is kept
    ASSERT_EQ(1u, host.WindowCount());
    const ProgressWindowRecord window = host.Window(0);
    EXPECT_EQ(std::vector<std::string>{"Uploading NVRAM data..."}, window.titles);
    ASSERT_FALSE(window.texts.empty());
    EXPECT_EQ("Address: 0x0002", window.texts.back());
    EXPECT_TRUE(window.destroyed);
}

}  // namespace
}  // namespace vm::vorn::testing
