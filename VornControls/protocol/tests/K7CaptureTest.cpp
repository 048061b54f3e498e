// The capture of a K7 drive through the sequencer against the scripted drive: the properties kept
// in the capture set-up record, the capture state, and the upload into a CSV file.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "K7SequencerTestSupport.h"
#include "VornControls/tools/ProgressScope.h"
#include "VornControls/tools/testing/RecordingToolsHost.h"
#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::vorn::testing {
namespace {

using Fault = host::testing::K7DriveModel::Fault;
using ByteList = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The golden file is opened while the test runs, so this directory must exist on the machine that
// runs it and not just on the one that builds it.
const fs::path kGolden = fs::path(VORN_PROTOCOL_GOLDEN_DIR) / "k7_capture";

// The set-up record as the drive keeps it: 23 bytes, big-endian.
struct CaptureRecord {
    // The fields lie without gaps: the duration at 0, the four sources at 4 to 11, the trigger's
    // source and channel at 12 and 13, its value at 14, its mode at 18 and the pre-trigger share
    // at 19. Encode and Decode spell these offsets out separately, so a change to one needs the
    // same change in the other.
    uint32_t duration = 0;
    int16_t sources[4] = {};
    uint8_t triggerSource = 0;
    uint8_t triggerChannel = 0;
    float triggerValue = 0;
    uint8_t triggerMode = 0;
    float preTrigger = 0;

    ByteList Encode() const {
        ByteList b(23);
        host::PutWordBE(&b[0], duration);
        for (int i = 0; i < 4; ++i) host::PutHalfBE(&b[4 + 2 * i], static_cast<uint16_t>(sources[i]));
        b[12] = triggerSource;
        b[13] = triggerChannel;
        // The float's bits are copied, not its value converted, so 12.75 keeps its fraction on the
        // wire.
        host::PutWordBE(&b[14], std::bit_cast<uint32_t>(triggerValue));
        b[18] = triggerMode;
        host::PutWordBE(&b[19], std::bit_cast<uint32_t>(preTrigger));
        return b;
    }
    // Expects at least 23 bytes; the length is not checked here.
    static CaptureRecord Decode(const ByteList& b) {
        CaptureRecord s;
        s.duration = host::GetWordBE(&b[0]);
        for (int i = 0; i < 4; ++i) s.sources[i] = static_cast<int16_t>(host::GetHalfBE(&b[4 + 2 * i]));
        s.triggerSource = b[12];
        s.triggerChannel = b[13];
        s.triggerValue = std::bit_cast<float>(host::GetWordBE(&b[14]));
        s.triggerMode = b[18];
        s.preTrigger = std::bit_cast<float>(host::GetWordBE(&b[19]));
        return s;
    }
};

class K7CaptureTest : public K7SequencerDriveTest {
protected:
    // Store and Stored go straight to the drive model and send no frame, so they do not disturb
    // the frame and write counts the tests compare.
    void Store(const CaptureRecord& s) { Drive().captureSetup = s.Encode(); }
    CaptureRecord Stored() { return CaptureRecord::Decode(Drive().captureSetup); }
    // Counts the requests that write the set-up record, command E 3.
    std::size_t Writes() const { return Requests('E', 3).size(); }

    // Binary mode keeps the line ends as they were written, which the comparison with the expected
    // CSV needs. A file that cannot be opened reads as an empty string.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(K7CaptureTest, TheDurationKeepsThePreTriggerTime) {
    // The record keeps the pre-trigger as a percentage, so a new duration needs a new share for
    // the same time. 50 % of 1000 is 500, and of 2000 that is 25 %. When the time no longer fits,
    // or the new duration is 0, the call answers 3.
    struct Case {
        uint32_t duration;
        float pre;
        int32_t value;
        int16_t code;
        float newPre;  // when the code is 0
    } cases[] = {
        {1000, 50, 2000, 0, 25},
        {1000, 0, 300000, 0, 0},
        {0, 0, 1000, 0, 0},
        {1000, 60, 500, 3, 0},   // 120 % of the new duration
        {1000, 50, 0, 3, 0},     // infinite
        {0, 50, 0, 3, 0},        // no number at all
        {1000, 0, 0, 3, 0},
    };
    for (const Case& c : cases) {
        CaptureRecord before;
        before.duration = c.duration;
        before.preTrigger = c.pre;
        // A marker in a field the call has no business with. The record is read and written as a
        // whole, so a field lost on the way would show up here.
        before.sources[2] = 77;
        Store(before);
        const std::size_t writes = Writes();
        EXPECT_EQ(c.code, K7().SetCaptureDuration(c.value)) << c.duration << " to " << c.value;
        const CaptureRecord after = Stored();
        if (c.code != 0) {
            // A refused duration may cost a read, since the old record is needed to work out the
            // share, but it must not cause a write.
            EXPECT_EQ(writes, Writes()) << c.duration << " to " << c.value;
            EXPECT_EQ(before.Encode(), Drive().captureSetup);
            continue;
        }
        EXPECT_EQ(static_cast<uint32_t>(c.value), after.duration);
        EXPECT_EQ(c.newPre, after.preTrigger) << c.duration << " to " << c.value;
        EXPECT_EQ(77, after.sources[2]);  // the rest of the record is written back as it was
    }

    // Out of range: answered before the drive is asked.
    const std::size_t frames = FrameCount();
    EXPECT_EQ(3, K7().SetCaptureDuration(300001));
    EXPECT_EQ(3, K7().SetCaptureDuration(-1));
    EXPECT_EQ(frames, FrameCount());

    // A failed read writes nothing.
    Drive().FailNext('E', 2, Fault::Exception, 4);
    EXPECT_EQ(1183, K7().SetCaptureDuration(1000));
    // Just the failed read was sent. Writing after it would put a record on the drive that had
    // never been read from it.
    EXPECT_EQ(frames + 1, FrameCount());
}

TEST_F(K7CaptureTest, PreTriggerTimeAndShare) {
    // The time is turned into a share of the recorded duration: 333 of 1000 is stored as 33.3. The
    // longest allowed time is the duration itself, 100 %, and 1001 of 1000 is refused.
    struct Set {
        uint32_t duration;
        int32_t value;
        int16_t code;
        float stored;
    } sets[] = {
        {1000, 250, 0, 25.0f},
        {1000, 333, 0, 33.3f},
        {1000, 1000, 0, 100.0f},
        {1000, 0, 0, 0.0f},
        {1000, 1001, 3, 0},
        {0, 0, 3, 0},  // a duration of 0 has no share to give
    };
    for (const Set& s : sets) {
        CaptureRecord record;
        record.duration = s.duration;
        // 12 is none of the shares in the table, so a refused call can be told from one that
        // stored something.
        record.preTrigger = 12.0f;
        Store(record);
        EXPECT_EQ(s.code, K7().SetCapturePreTriggerDuration(s.value)) << s.value;
        EXPECT_EQ(s.code == 0 ? s.stored : 12.0f, Stored().preTrigger) << s.value;
    }
    const std::size_t frames = FrameCount();
    EXPECT_EQ(3, K7().SetCapturePreTriggerDuration(-1));
    EXPECT_EQ(frames, FrameCount());

    // Reading back need not give the time that was set: 333 was stored as 33.3, and that share of
    // 1000 is read as 332, because the product falls just short and is cut instead of rounded.
    struct Get {
        uint32_t duration;
        float pre;
        int32_t time;
    } gets[] = {
        {1000, 25.0f, 250},   // a whole share is exact
        {1000, 12.5f, 124},   // a part share goes through single-precision 0.01 and is cut
        {1000, 33.3f, 332},
        {300000, 100.0f, 300000},
        {0, 50.0f, 0},
    };
    for (const Get& g : gets) {
        CaptureRecord record;
        record.duration = g.duration;
        record.preTrigger = g.pre;
        Store(record);
        int32_t time = -1;
        ASSERT_EQ(0, K7().GetCapturePreTriggerDuration(&time));
        EXPECT_EQ(g.time, time) << g.pre << " of " << g.duration;
    }
}

TEST_F(K7CaptureTest, IntervalAndPeriodCountPartStepsWhole) {
    // The interval is the duration in steps of 125, with a started step counted whole: 1001 / 125
    // is a little over 8 and gives 9. The period is built from the steps, so it is 1125 for that
    // duration and not 1001.
    const std::pair<uint32_t, int16_t> cases[] = {{1000, 8}, {1001, 9}, {125, 1}, {0, 0}, {300000, 2400}};
    for (const auto& [duration, interval] : cases) {
        CaptureRecord record;
        record.duration = duration;
        Store(record);
        int16_t got = -1;
        ASSERT_EQ(0, K7().GetCaptureInterval(&got));
        EXPECT_EQ(interval, got) << duration;
        int32_t period = -1;
        ASSERT_EQ(0, K7().GetCapturePeriod(&period));
        EXPECT_EQ(interval * 125, period) << duration;
    }
}

TEST_F(K7CaptureTest, TriggerFieldsAndTheAbsoluteOffset) {
    CaptureRecord record;
    // One byte holds both the mode and whether the trigger is absolute, the latter by adding 5.
    // The steps below change one of the two and check that the other stays.
    record.triggerMode = 2;
    record.triggerChannel = 3;
    Store(record);

    uint8_t absolute = 9;
    ASSERT_EQ(0, K7().GetCaptureTriggerAbsolute(0, &absolute));
    EXPECT_FALSE(absolute);
    ASSERT_EQ(0, K7().SetCaptureTriggerAbsolute(0, TRUE));
    // Setting it a second time must change nothing, or the offset would be added twice and the
    // mode lost.
    ASSERT_EQ(0, K7().SetCaptureTriggerAbsolute(0, TRUE));
    EXPECT_EQ(7, Stored().triggerMode);  // mode + 5, not + 10
    ASSERT_EQ(0, K7().GetCaptureTriggerAbsolute(0, &absolute));
    EXPECT_TRUE(absolute);
    int16_t mode = -1;
    // The offset is taken off again before the mode is handed out, so the caller sees 2 although 7
    // is stored.
    ASSERT_EQ(0, K7().GetCaptureTriggerMode(0, &mode));
    EXPECT_EQ(2, mode);
    ASSERT_EQ(0, K7().SetCaptureTriggerMode(0, 1));
    EXPECT_EQ(6, Stored().triggerMode);  // stays absolute
    ASSERT_EQ(0, K7().SetCaptureTriggerAbsolute(0, FALSE));
    // Clearing twice must be harmless too: 6 becomes 1, and the second call must not subtract
    // again.
    ASSERT_EQ(0, K7().SetCaptureTriggerAbsolute(0, FALSE));
    EXPECT_EQ(1, Stored().triggerMode);
    ASSERT_EQ(0, K7().SetCaptureTriggerMode(0, 4));
    EXPECT_EQ(4, Stored().triggerMode);

    int16_t channel = -1;
    ASSERT_EQ(0, K7().GetCaptureTriggerChannel(0, &channel));
    EXPECT_EQ(2, channel);  // counted from 1 in the record
    // The caller counts channels from 0 and the record from 1, so the setter adds what the getter
    // takes off.
    ASSERT_EQ(0, K7().SetCaptureTriggerChannel(0, 0));
    EXPECT_EQ(1, Stored().triggerChannel);

    ASSERT_EQ(0, K7().SetCaptureTriggerValue(0, -12.75f));
    float value = 0;
    ASSERT_EQ(0, K7().GetCaptureTriggerValue(0, &value));
    EXPECT_EQ(-12.75f, value);
    // The whole record goes back to the drive, byte for byte.
    ByteList expected = {'E', 3};
    CaptureRecord written = Stored();
    const ByteList fields = written.Encode();
    expected.insert(expected.end(), fields.begin(), fields.end());
    EXPECT_EQ(expected, Requests('E', 3).back());
    EXPECT_EQ(0xC1, expected[2 + 14]);  // -12.75 as a real: C14C0000
    EXPECT_EQ(0x4C, expected[2 + 15]);

    ASSERT_EQ(0, K7().SetCaptureTriggerSource(0, 3));
    int16_t source = -1;
    ASSERT_EQ(0, K7().GetCaptureTriggerSource(0, &source));
    EXPECT_EQ(3, source);
    // The mode of a channel is its entry among the sources, so channel 3 changes the last of the
    // four.
    ASSERT_EQ(0, K7().SetCaptureMode(3, 1201));
    ASSERT_EQ(0, K7().GetCaptureMode(3, &source));
    EXPECT_EQ(1201, source);
    EXPECT_EQ(1201, Stored().sources[3]);

    // Index and value checks come before any drive access.
    const std::size_t frames = FrameCount();
    // A wrong index answers 4 and a wrong value answers 3. The calls are kept as functions and run
    // in the loop below, between the two frame counts.
    struct Refusal {
        const char* name;
        std::function<int16_t()> call;
        int16_t code;
    };
    int16_t s = 0;
    uint8_t b = 0;
    float f = 0;
    const Refusal refusals[] = {
        {"TriggerAbsolute 1", [&] { return K7().GetCaptureTriggerAbsolute(1, &b); }, 4},
        {"TriggerAbsolute set 1", [&] { return K7().SetCaptureTriggerAbsolute(1, TRUE); }, 4},
        {"TriggerChannel -1", [&] { return K7().SetCaptureTriggerChannel(-1, 0); }, 4},
        {"TriggerMode 1", [&] { return K7().GetCaptureTriggerMode(1, &s); }, 4},
        {"TriggerValue 2", [&] { return K7().SetCaptureTriggerValue(2, 1.0f); }, 4},
        {"TriggerValue get 2", [&] { return K7().GetCaptureTriggerValue(2, &f); }, 4},
        {"TriggerSource 1", [&] { return K7().SetCaptureTriggerSource(0, 1); }, 3},
        {"Mode 4", [&] { return K7().GetCaptureMode(4, &s); }, 4},
        {"Mode -1", [&] { return K7().SetCaptureMode(-1, 0); }, 4},
        {"ModeParameter 4", [&] { return K7().GetCaptureModeParameter(4, &s); }, 4},
        {"ModeParameter 1", [&] { return K7().SetCaptureModeParameter(0, 1); }, 3},
        {"Capture 1", [&] { return K7().SetCapture(1); }, 3},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(r.code, r.call()) << r.name;
    // The mode parameter is not kept on the drive: reading it gives 0, writing 0 is accepted, and
    // neither sends a frame. The 5 shows that the result is really stored.
    s = 5;
    EXPECT_EQ(0, K7().GetCaptureModeParameter(3, &s));
    EXPECT_EQ(0, s);
    EXPECT_EQ(0, K7().SetCaptureModeParameter(3, 0));
    EXPECT_EQ(frames, FrameCount());
}

TEST_F(K7CaptureTest, CaptureStateAndStatus) {
    // States 3 to 5 count as a running capture, reported as 4, and their status is the state less
    // 2. States 1, 2 and 6 give 0 for both. For the unknown states 0 and 7 the two calls answer
    // different codes, 3 and 1027, and leave the result at -1.
    struct Case {
        uint8_t state;
        int16_t captureCode, capture, statusCode, status;
    } cases[] = {
        {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {6, 0, 0, 0, 0}, {3, 0, 4, 0, 1},
        {4, 0, 4, 0, 2}, {5, 0, 4, 0, 3}, {0, 3, -1, 1027, -1}, {7, 3, -1, 1027, -1},
    };
    for (const Case& c : cases) {
        Drive().captureState = c.state;
        int16_t capture = -1, status = -1;
        EXPECT_EQ(c.captureCode, K7().GetCapture(&capture)) << int(c.state);
        EXPECT_EQ(c.capture, capture) << int(c.state);
        EXPECT_EQ(c.statusCode, K7().GetCaptureStatus(&status)) << int(c.state);
        EXPECT_EQ(c.status, status) << int(c.state);
        EXPECT_EQ(c.state, Drive().captureState);  // reading changes nothing
    }
    // The same command starts, stops and asks: the last byte is 1, 2 or 3. Asking has to send the
    // 3, or reading the state would change it.
    EXPECT_EQ((ByteList{'D', 4, 3}), Requests('D', 4).back());

    Drive().captureProgress[1] = 42;
    int16_t progress = 0;
    ASSERT_EQ(0, K7().GetCaptureProgress(1, &progress));
    EXPECT_EQ(42, progress);
    EXPECT_EQ((ByteList{'E', 5, 1}), Requests('E', 5).back());
}

TEST_F(K7CaptureTest, AStartWithNothingToWaitForIsTriggeredAtOnce) {
    const ByteList trigger = {15, 0, 75, 0, 1, 1, 1};
    struct Case {
        // With no pre-trigger share and no trigger source there is nothing the drive could wait
        // for, so the trigger follows the start. A share of half a percent is enough to hold it
        // back, so the value must not be rounded to a whole number first.
        float pre;
        uint8_t source;
        bool triggered;
    } cases[] = {{0, 0, true}, {0.5f, 0, false}, {0, 3, false}};
    for (const Case& c : cases) {
        // The frames of the case before are dropped, so that Request(0) is the start command of
        // this one.
        m_server->frames.clear();
        CaptureRecord record;
        record.preTrigger = c.pre;
        record.triggerSource = c.source;
        Store(record);
        ASSERT_EQ(0, K7().SetCapture(4));
        EXPECT_EQ((ByteList{'D', 4, 1}), Request(0));
        EXPECT_EQ(c.triggered ? 1u : 0u, Requests(15).size()) << c.pre << " " << int(c.source);
        if (c.triggered) {
            EXPECT_EQ(trigger, Requests(15).back());
        }
    }
    // A failed trigger does not spoil the start; a failed start triggers nothing.
    Store(CaptureRecord{});
    Drive().FailNext(15, -1, Fault::Exception, 4);
    EXPECT_EQ(0, K7().SetCapture(4));
    m_server->frames.clear();
    Drive().FailNext('D', 4, Fault::Exception, 4);
    EXPECT_EQ(1183, K7().SetCapture(4));
    // The start is the only frame; the trigger must not follow a start that was refused.
    EXPECT_EQ(1u, FrameCount());

    ASSERT_EQ(0, K7().SetCapture(0));
    EXPECT_EQ((ByteList{'D', 4, 2}), Requests('D', 4).back());
    // A trigger on request sends the same coil write as the automatic one.
    ASSERT_EQ(0, K7().DoCaptureTrigger());
    EXPECT_EQ(trigger, Requests(15).back());
}

// Sets up a finished capture with two recording channels, names for their columns and a target
// file in a temporary folder.
class K7CaptureUploadTest : public K7CaptureTest {
protected:
    // m_path is built from m_folder, so m_folder has to stay declared first: members are
    // initialised in the order of their declaration.
    K7CaptureUploadTest() : m_folder(vm::testing::MakeTempFolder()), m_path((m_folder / "capture.csv").string()) {
        // Channels 1 and 3 record: 70 samples at 8000 a second, fetched in blocks of 62 and 8.
        CaptureRecord record;
        // A source other than 0 makes a channel record. Channels 2 and 4 keep 0 and must not
        // appear in the file.
        record.sources[0] = 1201;
        record.sources[2] = 1305;
        Store(record);
        // State 6 is one that allows the upload; the cases further down show the others being
        // refused.
        Drive().captureState = 6;
        Drive().captureRate = 8000;
        Drive().captureSampleCount = 70;
        for (int32_t k = 0; k < 70; ++k) {
            Drive().captureSamples[0].push_back(k * 10 - 100);
            // This channel switches between large positive and small negative values, so a sample
            // cut to 16 bits or read without its sign would show in the file.
            Drive().captureSamples[2].push_back(k % 2 == 0 ? 1234567 * (k + 1) : -k);
        }
        // The column heading of the first channel is the start of its help text, up to the mark .~
        // in it. The second text has no such mark, so that column is headed by the parameter's
        // name, Torque.
        Drive().texts[{2, 1201}] = "Motor speed.~The speed of the motor";
        Drive().texts[{2, 1305}] = "Torque demand of the current loop";
        Drive().texts[{1, 1305}] = "Torque";
    }

    fs::path m_folder;
    std::string m_path;
};

TEST_F(K7CaptureUploadTest, TwoChannelsMakeThreeColumnsInBlocksOf62) {
    RecordingToolsHost host(5);
    ScopedToolsWindowHost installed(host);
    {
        // The inner block ends the progress scope before the window's positions and texts are
        // looked at.
        CProgressScope progress(TRUE, "Uploading capture");
        ASSERT_EQ(0, K7().GetCapturedData(m_path.c_str(), TRUE, TRUE, &progress));
    }
    EXPECT_EQ(Read(kGolden / "two_channels.csv"), Read(m_path));

    ASSERT_EQ(1u, host.WindowCount());
    EXPECT_EQ((std::vector<int>{0, 5, 50, 100, 100, 100}), host.Window(0).positions);  // the bar starts at 0
    EXPECT_EQ("Uploading", host.Window(0).texts.back());

    // One header request per channel, then the blocks of the recording channels.
    const std::vector<ByteList> uploads = Requests('E', 4);
    // The third byte is the channel counted from 1 and the fourth the block, where 0 asks for the
    // header. Channels 2 and 4 are asked for their header and nothing more, and channel 3 follows
    // only after both blocks of channel 1.
    const std::vector<ByteList> expected = {{'E', 4, 1, 0}, {'E', 4, 1, 1}, {'E', 4, 1, 2}, {'E', 4, 2, 0},
                                         {'E', 4, 3, 0}, {'E', 4, 3, 1}, {'E', 4, 3, 2}, {'E', 4, 4, 0}};
    EXPECT_EQ(expected, uploads);
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < FrameCount(); ++i) {
        const ByteList r = Request(i);
        // Skips the header requests and the other commands, so just the four sample blocks are
        // checked.
        if (r.size() != 4 || r[0] != 'E' || r[1] != 4 || r[3] == 0) continue;
        const K7FrameFields fields = DecodeK7FrameFields(Frame(i));
        EXPECT_EQ(5000, fields.extraWaitMs);
        // A sample takes four bytes and the reply four more: 62 samples make 252 bytes and the
        // remaining 8 make 36.
        EXPECT_EQ(r[3] == 1 ? 62u * 4 + 4 : 8u * 4 + 4, fields.minReplyLength);
        ++blocks;
    }
    EXPECT_EQ(4u, blocks);
}

TEST_F(K7CaptureUploadTest, NothingToUploadOrACaptureRunning) {
    // Each case changes one thing in a drive that is otherwise ready to upload. The content column
    // shows how far the call got: with no sample rate the heading line has already been written
    // when the error is found, while the other failures leave the file empty.
    struct Case {
        const char* name;
        std::function<void(host::testing::K7DriveModel&)> arrange;
        int16_t code;
        const char* content;  // null: the header alone is not checked
    } cases[] = {
        {"idle", [](auto& d) { d.captureState = 1; }, 1110, ""},
        {"stopped", [](auto& d) { d.captureState = 2; }, 1110, ""},
        {"armed", [](auto& d) { d.captureState = 3; }, 74, ""},
        {"finishing", [](auto& d) { d.captureState = 5; }, 74, ""},
        {"no channel", [](auto& d) { d.captureSetup = ByteList(23); }, 1110, ""},
        {"state unreadable", [](auto& d) { d.FailNext('D', 4, Fault::Exception, 4); }, 1183, ""},
        {"upload refused", [](auto& d) { d.FailNext('E', 4, Fault::Exception, 2); }, 1181, ""},
        {"no rate", [](auto& d) { d.captureRate = 0; }, 1027, "Time(ms),Motor speed,Torque\r\n"},
        {"name unreadable", [](auto& d) { d.FailNext('B', 1, Fault::Exception, 2); }, 1181, ""},
    };
    for (const Case& c : cases) {
        // The old text must be gone after a failed call as well, so the file is emptied even when
        // nothing can be uploaded.
        std::ofstream(m_path) << "old content";
        // The whole drive model is copied and put back after the call, so what one case changes
        // does not reach the next.
        host::testing::K7DriveModel saved = Drive();
        c.arrange(Drive());
        EXPECT_EQ(c.code, K7().GetCapturedData(m_path.c_str(), FALSE, FALSE, nullptr)) << c.name;
        EXPECT_EQ(c.content, Read(m_path)) << c.name;
        Drive() = saved;
    }

    // The folder does not exist and is not created; failing to open the file has its own code.
    EXPECT_EQ(1028, K7().GetCapturedData((m_folder / "missing" / "x.csv").string().c_str(), FALSE, FALSE, nullptr));
}

TEST_F(K7CaptureUploadTest, ACancelStopsBeforeTheUpload) {
    RecordingToolsHost host(5);
    ScopedToolsWindowHost installed(host);
    CProgressScope progress(TRUE, "Uploading capture");
    // No cancel has been asked for yet, so the click on the next line is what stops the upload.
    EXPECT_FALSE(progress.Update(0));
    host.ClickCancel(0);
    EXPECT_EQ(1053, K7().GetCapturedData(m_path.c_str(), FALSE, FALSE, &progress));
    // The cancel is noticed before the first channel header is requested, and the file is left
    // empty.
    EXPECT_TRUE(Requests('E', 4).empty());
    EXPECT_EQ("", Read(m_path));
}

}  // namespace
}  // namespace vm::vorn::testing
