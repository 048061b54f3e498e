// Captured data: channels uploaded in blocks with the capture identifier checked, and the capture
// file with its time column and derived columns, against the scripted controller's capture buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFilesTestSupport.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"
#include "platform/testing/GoldenCases.h"

namespace vm::vorn::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCaptureGolden = fs::path(VORN_PROTOCOL_GOLDEN_DIR) / "capture";

std::vector<float> Ramp(int n, float from, float step) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(from + step * static_cast<float>(i));
    return v;
}

std::string ReadText(const std::string& path) { return vm::testing::ReadGoldenFile(path); }

// The lines of a CR LF text, without their ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> Field(const std::vector<std::string>& lines, std::size_t column) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::stringstream fields(line);
        std::string field;
        for (std::size_t i = 0; i <= column && std::getline(fields, field, ','); ++i) {
        }
        out.push_back(field);
    }
    return out;
}

class CaptureTest : public ProgramFilesTest {
protected:
    void SetChannel(int c, int16_t mode, int16_t axis, std::vector<float> samples, std::string name = "Channel %d") {
        auto& ch = Controller().capture.at(static_cast<std::size_t>(c));
        ch.mode = mode;
        ch.parameter = axis;
        ch.name = std::move(name);
        Controller().capturePoints = static_cast<int16_t>(samples.size());
        ch.samples = std::move(samples);
    }
    std::vector<std::pair<uint32_t, uint32_t>> Blocks() {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (const auto& r : Controller().RequestsOf(78)) blocks.emplace_back(r.words.at(1), r.words.at(2));
        return blocks;
    }
    int16_t Capture(const std::string& file, BOOL followingError = TRUE, BOOL velocity = TRUE) {
        return Sequencer().GetCapturedData(Path(file.c_str()).c_str(), followingError, velocity, Progress());
    }
};

TEST_F(CaptureTest, AChannelComesInFullBlocksOfTwoHundred) {
    SetChannel(2, 3, 0, Ramp(450, 1.0f, 0.5f));
    std::vector<float> values(450, -1.0f);
    int16_t count = 0;
    ASSERT_EQ(0, Sequencer().DoCaptureChannelUpload(2, 450, &count, values.data()));
    EXPECT_EQ(450, count);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 200}, {200, 200}, {400, 50}}), Blocks());
    EXPECT_EQ(Controller().capture[2].samples, values);
    for (const auto& r : Controller().RequestsOf(78)) EXPECT_EQ(2u, r.words.at(0));

    // A smaller size stops at the size, though the controller holds more.
    int16_t partial = 0;
    ASSERT_EQ(0, Sequencer().DoCaptureChannelUpload(2, 250, &partial, values.data()));
    EXPECT_EQ(250, partial);
}

TEST_F(CaptureTest, ACaptureRestartedDuringTheUploadIsRefused) {
    SetChannel(0, 3, 0, Ramp(450, 0.0f, 1.0f));
    Controller().intercept = [this, seen = 0](const ScriptedController::Request& r) mutable {
        if (r.keyword == 78 && ++seen == 2) Controller().captureIdentifier = 2;
        return int16_t{0};
    };
    std::vector<float> values(450);
    int16_t count = 0;
    EXPECT_EQ(1153, Sequencer().DoCaptureChannelUpload(0, 450, &count, values.data()));
    EXPECT_EQ(400, count);
}

TEST(CaptureBlockTest, BlocksThatDoNotFitOrDoNotMoveOnAreRefused) {
    auto router = std::make_unique<RecordingRouter>();
    RecordingRouter& r = *router;
    CICMFrontSequencer sequencer(std::move(router));
    std::vector<float> values(300);
    int16_t count = 0;
    // More samples than asked for.
    r.QueueWordsReply(0, {201, 201, 1});
    EXPECT_EQ(1066, sequencer.DoCaptureChannelUpload(0, 300, &count, values.data()));
    // A next index that stays where it was would ask for the same block for ever.
    r.QueueWordsReply(0, {0, 0, 1});
    EXPECT_EQ(1066, sequencer.DoCaptureChannelUpload(0, 300, &count, values.data()));
    // A next index beyond the caller's array.
    r.QueueWordsReply(0, {2, 400, 1, 0, 0});
    EXPECT_EQ(1066, sequencer.DoCaptureChannelUpload(0, 300, &count, values.data()));
    // The request: channel, first index and count, and room for the count, the next index, the
    // identifier and the samples.
    const auto& last = r.requests.back();
    EXPECT_EQ(78, last.header.nKeywordId);
    EXPECT_EQ(4 * 203, last.header.nReplyBytes);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 200}), (std::vector<uint32_t>{last.Word(0), last.Word(1), last.Word(2)}));
}

TEST_F(CaptureTest, TheCaptureFileAsReviewed) {
    // Axis 1 measured and demanded (the measured position passes round its 24-bit counter), axis 4
    // demanded only (no following error), and a channel whose name comes from its axis and channel.
    SetChannel(0, 3, 1, {8388590.0f, 8388600.0f, -8388600.0f, -8388590.0f}, "Measured Position %d");
    SetChannel(1, 5, 1, {8388592.0f, 8388604.0f, -8388606.0f, -8388580.0f}, "Demand Position %d");
    SetChannel(3, 5, 4, {0.0f, 2.5f, 5.0f, 7.5f}, "Demand Position %d");
    SetChannel(5, 7, 2, {1.0f, 0.0f, 1.0f, 0.0f}, "");
    Controller().capturePeriod = 500;
    ASSERT_EQ(0, Capture("capture.csv"));
    vm::testing::ExpectGoldenFile(kCaptureGolden / "positions.csv", ReadText(Path("capture.csv")));
    // Progress: 0, then after each of the four channels.
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75, 100}), Positions());
}

TEST_F(CaptureTest, AWrapOfTheCounterIsAStepOfSixteenCounts) {
    SetChannel(0, 3, 0, {8388600.0f, -8388600.0f});
    Controller().capturePeriod = 1000;  // dt = 1 ms
    ASSERT_EQ(0, Capture("wrap.csv", FALSE, TRUE));
    const auto lines = Lines(ReadText(Path("wrap.csv")));
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Time(ms),Channel 0,Axis 0: Measured Velocity (Extrapolated)", lines[0]);
    EXPECT_EQ("16000", Field(lines, 2)[1]);
    EXPECT_EQ("16000", Field(lines, 2)[2]);
}

TEST_F(CaptureTest, TheTimeColumnFollowsThePeriodOrTheMicrosecondTimeBase) {
    struct Case {
        int16_t mode;
        int32_t period;
        std::vector<std::string> column;  // heading and three times
        std::size_t fields;               // per line, derived columns included
    };
    const Case cases[] = {
        {3, 62, {"Time(ms)", "0", "0.0625", "0.125"}, 3},
        {3, 1000, {"Time(ms)", "0", "1", "2"}, 3},
        {3, 250, {"Time(ms)", "0", "0.25", "0.5"}, 3},
        // Sampled on the microsecond time base: nothing is derived, the period is not read.
        {12, 1000, {"Time(microseconds)", "0", "31.25", "62.5"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10000 + c.period);
        SetChannel(0, c.mode, 0, {1.0f, 2.0f, 3.0f});
        Controller().capturePeriod = c.period;
        Controller().requests.clear();
        ASSERT_EQ(0, Capture("time.csv"));
        const auto lines = Lines(ReadText(Path("time.csv")));
        EXPECT_EQ(c.column, Field(lines, 0));
        EXPECT_EQ(c.fields, static_cast<std::size_t>(std::count(lines[1].begin(), lines[1].end(), ',') + 1));
        EXPECT_EQ(c.mode == 12 ? 0u : 1u, Controller().RequestsOf(87).size());
    }
}

TEST_F(CaptureTest, ThreeChannelsOfModes207To209HaveNoTimeColumn) {
    SetChannel(0, 207, 0, {1.0f, 2.0f}, "X");
    SetChannel(1, 208, 0, {3.0f, 4.0f}, "Y");
    SetChannel(2, 209, 0, {5.0f, 6.0f}, "Z");
    ASSERT_EQ(0, Capture("xyz.csv"));
    EXPECT_EQ("X,Y,Z\r\n1,3,5\r\n2,4,6\r\n", ReadText(Path("xyz.csv")));
    EXPECT_TRUE(Controller().RequestsOf(87).empty());
}

TEST_F(CaptureTest, TheControllersChannelNameIsTextNotAFormat) {
    SetChannel(0, 7, 3, {1.0f}, "%s %n %5d %% %i then %d");
    SetChannel(1, 7, 3, {1.0f}, "Load %");
    ASSERT_EQ(0, Capture("names.csv"));
    EXPECT_EQ("Time(ms),%s %n %5d %% 3 then %d,Load %", Lines(ReadText(Path("names.csv")))[0]);
}

TEST_F(CaptureTest, FailuresAndCancelEndTheUpload) {
    // Nothing captured.
    EXPECT_EQ(1110, Capture("none.csv"));
    Controller().capturePoints = 5;
    EXPECT_EQ(1110, Capture("none.csv"));
    EXPECT_FALSE(fs::exists(Path("none.csv")));

    SetChannel(0, 3, 0, Ramp(5, 0.0f, 1.0f));
    SetChannel(1, 3, 1, Ramp(5, 0.0f, 1.0f));
    // Fewer samples than points.
    Controller().capturePoints = 6;
    EXPECT_EQ(1034, Capture("short.csv"));
    Controller().capturePoints = 5;
    // A failed mode read counts as an inactive channel; a failed name read ends the upload.
    FailAt(85, 2, 1010);
    ASSERT_EQ(0, Capture("one.csv"));
    EXPECT_EQ("Time(ms),Channel 0,Axis 0: Measured Velocity (Extrapolated)", Lines(ReadText(Path("one.csv")))[0]);
    FailAt(516, 1, 1010);
    EXPECT_EQ(1010, Capture("noname.csv"));
    FailAt(78, 2, 1032);
    EXPECT_EQ(1032, Capture("broken.csv"));
    Controller().intercept = nullptr;
    EXPECT_EQ(1028, Sequencer().GetCapturedData(Path("missing/folder.csv").c_str(), FALSE, FALSE, Progress()));
    // Cancel after the first channel: no file.
    CancelAt(540, 1);
    EXPECT_EQ(1053, Capture("cancelled.csv"));
    EXPECT_FALSE(fs::exists(Path("cancelled.csv")));
}

TEST_F(CaptureTest, AChannelReadWhole) {
    SetChannel(1, 3, 0, {1.5f, -2.5f, 3.0f});
    std::vector<float> values(3);
    ASSERT_EQ(0, Sequencer().GetCaptureChannelData(1, values.data()));
    EXPECT_EQ(Controller().capture[1].samples, values);
    const auto r = Controller().RequestsOf(77).at(0);
    EXPECT_EQ((std::vector<uint32_t>{1, 3}), r.words);
}

}  // namespace
}  // namespace vm::vorn::testing
