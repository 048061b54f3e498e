// The data capture on a hand-driven tick: the buffer shared by the channels, the state machine
// with its pre-trigger part, duration and continuous modes, software and source triggers, and the
// read-backs (points, blocks from the oldest sample, channel names) in user units.
#include <bit>
#include <string>
#include <vector>

#include "MoveFixture.h"
#include "Simvanta/PackedText.h"

namespace capture_test {

using namespace fixture;

constexpr uint16_t kCommand = 75, kMode = 85, kModeParameter = 540, kPeriod = 87, kDuration = 745;
constexpr uint16_t kPreTrigger = 902, kNumPoints = 86, kBufferSizeKw = 500, kStatus = 938, kProgress = 903;
constexpr uint16_t kPoint = 804, kTriggerChannel = 897, kTriggerAbsolute = 898, kTriggerValue = 899;
constexpr uint16_t kTriggerModeKw = 912, kTriggerSource = 913, kDoTrigger = 901;
constexpr uint16_t kGeometry = 83, kBlock = 78, kChannelName = 516;
constexpr uint16_t kCommsInteger = 881, kPosScaleFactor = 813;

// Feeds the capture known integers through the comms elements, one new value per tick, so that
// each recorded sample tells which tick took it. The read helpers turn refused reads into values
// the tests can recognise.
class CaptureTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        tick->advance(1);  // the constructor's start
    }
    // Channel k records comms element k + 1 (an integer).
    void CommsChannels(int count) {
        for (int k = 0; k < count; ++k) {
            // The source is written before its parameter because the parameter is checked against
            // the source: the same word is an axis, an output bank or a comms element depending on
            // the code set here.
            ASSERT_EQ(Write(kMode, {static_cast<uint32_t>(k), 57}), 0);
            ASSERT_EQ(Write(kModeParameter, {static_cast<uint32_t>(k), static_cast<uint32_t>(k + 1)}), 0);
        }
    }
    void SetComms(uint32_t element, int32_t value) { ASSERT_EQ(Write(kCommsInteger, {element, static_cast<uint32_t>(value)}), 0); }
    // One tick with comms element 1 set to `value` before it.
    void TickWith(int32_t value) {
        // The sample is taken inside the tick, so the value has to be in place before the tick
        // runs.
        SetComms(1, value);
        tick->advance(1);
    }
    // Points count from 1, unlike the block reads, whose first sample is 0. A refused read or an
    // empty reply gives -999, a value that no test records.
    float Point(uint32_t channel, uint32_t point) {
        std::vector<uint32_t> reply;
        if (Read(kPoint, {channel, point}, &reply) != 0 || reply.empty()) return -999.0f;
        return std::bit_cast<float>(reply[0]);
    }
    // One block reply, unpacked. `next` is the sample from which to go on reading, or -1 once the
    // newest sample has been delivered.
    struct Block {
        uint16_t status = 0;
        int32_t next = 0;
        int32_t sequence = 0;
        std::vector<float> samples;
    };
    Block ReadBlock(uint32_t channel, int32_t first, int32_t count) {
        std::vector<uint32_t> reply;
        Block b;
        b.status = Read(kBlock, {channel, static_cast<uint32_t>(first), static_cast<uint32_t>(count)}, &reply);
        // On a refusal the block goes back with `next` still 0 and no samples, so a caller has to
        // look at `status` before it follows `next`.
        if (b.status != 0 || reply.size() < 3) return b;
        b.next = static_cast<int32_t>(reply[1]);
        b.sequence = static_cast<int32_t>(reply[2]);
        EXPECT_EQ(reply.size(), 3 + reply[0]) << "n samples follow the three words";
        for (size_t i = 3; i < reply.size(); ++i) b.samples.push_back(std::bit_cast<float>(reply[i]));
        return b;
    }
    // Every sample of a channel through block reads from point 0, following the next point.
    std::vector<float> Upload(uint32_t channel, int32_t blockSize) {
        std::vector<float> all;
        int32_t at = 0;
        // The end is signalled by -1. The guard of 100 blocks keeps a `next` that never gets there
        // from hanging the test.
        for (int guard = 0; at != -1 && guard < 100; ++guard) {
            const Block b = ReadBlock(channel, at, blockSize);
            EXPECT_EQ(b.status, 0);
            // A refused block carries `next` 0, which would send the loop back to the start of the
            // channel.
            if (b.status != 0) break;
            all.insert(all.end(), b.samples.begin(), b.samples.end());
            // Blocks must join without gap or overlap: the next read starts right after the
            // samples just received, or there is none.
            EXPECT_TRUE(b.next == -1 || b.next == at + static_cast<int32_t>(b.samples.size()));
            at = b.next;
        }
        return all;
    }
    int32_t Points() {
        std::vector<uint32_t> reply;
        // The reply has to hold exactly two words, of which the first is the number of points per
        // channel; -1 stands for a failed read.
        if (Read(kGeometry, {}, &reply) != 0 || reply.size() != 2) return -1;
        return static_cast<int32_t>(reply[0]);
    }
};

TEST_F(CaptureTest, TheChannelsWithASourceShareTheBuffer) {
    EXPECT_EQ(Word(kBufferSizeKw), 6000);
    EXPECT_EQ(Write(kCommand, {1}), 96) << "no channel has a source";
    // The counts have to rise, because sources set in an earlier round stay set: going from 3
    // channels to 2 would still leave 3 recording. The 6000 samples divide into 6000, 3000, 2000
    // and 1000 points.
    for (int channels : {1, 2, 3, 6}) {
        CommsChannels(channels);
        ASSERT_EQ(Write(kCommand, {2}), 0) << channels;
        EXPECT_EQ(Word(kStatus), 3);
        EXPECT_EQ(Word(kCommand), 2);
        ASSERT_EQ(Write(kCommand, {0}), 0);
        EXPECT_EQ(Word(kCommand), 0) << "read as 0 once stopped";
        EXPECT_EQ(Points(), 6000 / channels) << channels << " channels";
    }
}

TEST_F(CaptureTest, DurationModeSamplesEveryTickAndStopsAfterItsPoints) {
    CommsChannels(1);
    // 80 ms at one sample per 8 ms tick make 10 points.
    ASSERT_EQ(Write(kDuration, {80}), 0);
    EXPECT_EQ(Word(kDuration), 80);
    ASSERT_EQ(Write(kCommand, {4}), 0);
    EXPECT_EQ(Word(kPeriod), 8000) << "one sample a tick";
    EXPECT_EQ(Word(kStatus), 3);
    // Nine of the ten points are taken, hence the 90 percent below; the tenth tick ends the
    // capture by itself.
    for (int32_t n = 1; n <= 9; ++n) TickWith(100 + n);
    EXPECT_EQ(Word(kStatus), 3) << "nine of ten points";
    EXPECT_EQ(Word(kProgress, {1}), 90);
    EXPECT_EQ(Word(kProgress, {0}), 100) << "no pre-trigger part";
    TickWith(110);
    EXPECT_EQ(Word(kStatus), 0);
    // A tick after the end must record nothing. If 111 were stored, it would either raise the
    // number of points or push out 101.
    TickWith(111);
    EXPECT_EQ(Word(kNumPoints), 10);
    EXPECT_EQ(Points(), 10);
    for (uint32_t p = 1; p <= 10; ++p) EXPECT_EQ(Point(0, p), static_cast<float>(100 + p)) << "point " << p;
    EXPECT_EQ(Write(kDuration, {80}), 0) << "settings are free again";
}

TEST_F(CaptureTest, APeriodSamplesEveryNthTick) {
    CommsChannels(1);
    // 20000 µs are 2.5 ticks of 8000 µs, which round up to 3 ticks, or 24000 µs.
    ASSERT_EQ(Write(kPeriod, {20000}), 0);
    EXPECT_EQ(Word(kPeriod), 24000) << "whole ticks, rounded up";
    ASSERT_EQ(Write(kPreTrigger, {16}), 0);  // two ticks: no trigger source, so it waits for DoCaptureTrigger
    ASSERT_EQ(Write(kCommand, {1}), 0);
    for (int32_t n = 1; n <= 9; ++n) TickWith(n);
    EXPECT_EQ(Word(kStatus), 2);
    EXPECT_EQ(Read(kBlock, {0, 0, 1}, nullptr), 74) << "read while capturing";
    // Samples can be read only after the stop, since a block read during the capture answers 74.
    ASSERT_EQ(Write(kCommand, {0}), 0);
    EXPECT_EQ(Upload(0, 10), (std::vector<float>{1, 4, 7})) << "the first tick samples, then every third";
}

TEST_F(CaptureTest, APreTriggerWithoutATriggerSourceWaitsForTheSoftwareTrigger) {
    CommsChannels(1);
    EXPECT_EQ(Write(kDoTrigger, {}), 219);
    ASSERT_EQ(Write(kDuration, {80}), 0);
    // 32 ms are 4 ticks and so 4 points, which leaves 6 of the 10 for after the trigger.
    ASSERT_EQ(Write(kPreTrigger, {32}), 0);  // 4 of the 10 points
    ASSERT_EQ(Write(kCommand, {4}), 0);
    EXPECT_EQ(Word(kStatus), 1);
    // 30 ticks are far more than the 4 pre-trigger points need. The capture therefore moves from
    // filling (status 1) to waiting (status 2) and keeps overwriting its oldest samples.
    for (int32_t n = 1; n <= 30; ++n) TickWith(n);
    EXPECT_EQ(Word(kStatus), 2) << "waiting, the ring turning";
    EXPECT_EQ(Word(kProgress, {0}), 100);
    EXPECT_EQ(Word(kProgress, {1}), 0);
    // Duration, sources and a new start are all refused with 74 while a capture is under way, so
    // its buffer layout cannot change beneath it.
    EXPECT_EQ(Write(kDuration, {40}), 74);
    EXPECT_EQ(Write(kMode, {1, 3}), 74);
    EXPECT_EQ(Write(kCommand, {1}), 74);
    EXPECT_EQ(Point(0, 1), -999.0f);
    // The trigger comes after tick 30, so samples 27 to 30 form the pre-trigger part and the six
    // ticks that follow add 31 to 36.
    ASSERT_EQ(Write(kDoTrigger, {}), 0);
    EXPECT_EQ(Word(kStatus), 3);
    EXPECT_EQ(Write(kDoTrigger, {}), 220);
    for (int32_t n = 31; n <= 36; ++n) TickWith(n);
    EXPECT_EQ(Word(kStatus), 0);
    // The ring holds the four samples before the trigger and the six after it, oldest first.
    std::vector<float> expected;
    for (int n = 27; n <= 36; ++n) expected.push_back(static_cast<float>(n));
    EXPECT_EQ(Upload(0, 3), expected);
    // Reading in blocks of 3 and asking for more than there is must give the same samples in the
    // same order.
    EXPECT_EQ(Upload(0, 100), expected);
    for (uint32_t p = 1; p <= 10; ++p) EXPECT_EQ(Point(0, p), expected[p - 1]);
}

TEST_F(CaptureTest, BlockReadsStopAtTheEndOfTheRingAndAtWhatTheReplyHolds) {
    CommsChannels(1);
    ASSERT_EQ(Write(kDuration, {4000}), 0);  // 500 points: more than one reply holds
    ASSERT_EQ(Write(kCommand, {4}), 0);
    for (int32_t n = 1; n <= 500; ++n) TickWith(n);
    ASSERT_EQ(Word(kStatus), 0);
    // All 500 samples are asked for, but a reply holds fewer. `next` then equals the number
    // delivered, and Upload fetches the rest from there.
    const Block first = ReadBlock(0, 0, 500);
    ASSERT_EQ(first.status, 0);
    EXPECT_LT(first.samples.size(), 500u);
    EXPECT_EQ(first.next, static_cast<int32_t>(first.samples.size()));
    const std::vector<float> all = Upload(0, 500);
    ASSERT_EQ(all.size(), 500u);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<float>(i + 1));
    // Blocks count samples from 0, so 498 is the 499th. Only two of the ten requested remain, and
    // -1 reports the end.
    const Block last = ReadBlock(0, 498, 10);
    EXPECT_EQ(last.samples, (std::vector<float>{499, 500}));
    EXPECT_EQ(last.next, -1);
    EXPECT_EQ(ReadBlock(0, 500, 10).samples.size(), 0u);
    EXPECT_EQ(ReadBlock(0, -1, 10).status, 3);
    EXPECT_EQ(ReadBlock(1, 0, 10).status, 4) << "a channel without a source";
    EXPECT_EQ(ReadBlock(6, 0, 10).status, 4);
    // Two reads of the same capture carry the same sequence word, whatever their block size.
    EXPECT_EQ(first.sequence, ReadBlock(0, 0, 1).sequence);
}

TEST_F(CaptureTest, PointsAndParametersAreChecked) {
    CommsChannels(1);
    EXPECT_EQ(Write(kMode, {0, 9}), 3) << "a code the table lacks";
    EXPECT_EQ(Write(kMode, {0, 240}), 3) << "a code that is only named";
    EXPECT_EQ(Write(kMode, {6, 3}), 4);
    ASSERT_EQ(Write(kMode, {1, 3}), 0);
    // The parameter is checked by what the source needs, each kind with its own status: 2 for a
    // missing axis, 213 for a missing output bank, 4 for a comms element outside the range.
    EXPECT_EQ(Write(kModeParameter, {1, 20}), 2) << "no axis 20";
    ASSERT_EQ(Write(kMode, {1, 19}), 0);
    EXPECT_EQ(Write(kModeParameter, {1, 23}), 213) << "no output bank 23";
    ASSERT_EQ(Write(kMode, {1, 57}), 0);
    EXPECT_EQ(Write(kModeParameter, {1, 0}), 4) << "comms elements count from 1";
    EXPECT_EQ(Write(kModeParameter, {1, 100}), 4);
    // Source 0 takes channel 1 out of the capture again, which is why reading a point from it
    // below answers 4.
    ASSERT_EQ(Write(kMode, {1, 0}), 0);
    ASSERT_EQ(Write(kDuration, {80}), 0);
    ASSERT_EQ(Write(kCommand, {4}), 0);
    for (int32_t n = 1; n <= 10; ++n) TickWith(n);
    EXPECT_EQ(Read(kPoint, {0, 0}, nullptr), 3);
    EXPECT_EQ(Read(kPoint, {0, 11}, nullptr), 3);
    EXPECT_EQ(Read(kPoint, {1, 1}, nullptr), 4);
    EXPECT_EQ(Write(kCommand, {3}), 3);
    EXPECT_EQ(Point(0, 10), 10.0f) << "a refused start keeps the last capture";
    // A trigger channel without a source cannot trigger.
    ASSERT_EQ(Write(kTriggerSource, {0, 1}), 0);
    ASSERT_EQ(Write(kTriggerChannel, {0, 2}), 0);
    EXPECT_EQ(Write(kCommand, {1}), 96);
    EXPECT_EQ(Write(kTriggerModeKw, {1, 1}), 3) << "the trigger has one index, 0";
}

TEST_F(CaptureTest, ASourceTriggerFiresOnThePositionRisingThroughItsValue) {
    Ready({0});
    ASSERT_EQ(Write(kSpeed, {0, FloatBits(250.0f)}), 0);  // 2 counts a tick
    ASSERT_EQ(Write(kMode, {0, 3}), 0);
    ASSERT_EQ(Write(kMode, {1, 5}), 0);
    ASSERT_EQ(Write(kDuration, {160}), 0);   // 20 points
    ASSERT_EQ(Write(kPreTrigger, {40}), 0);  // 5 before the trigger
    ASSERT_EQ(Write(kTriggerSource, {0, 1}), 0);
    ASSERT_EQ(Write(kTriggerChannel, {0, 0}), 0);
    ASSERT_EQ(Write(kTriggerModeKw, {0, 4}), 0);
    ASSERT_EQ(Write(kTriggerValue, {0, FloatBits(10.0f)}), 0);
    EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(Word(kTriggerValue, {0}))), 10.0f);

    // Above the value at the start: the first sample only arms the trigger.
    ASSERT_EQ(Write(kPos, {0, FloatBits(50.0f)}), 0);
    ASSERT_EQ(Write(kCommand, {4}), 0);
    // Eight ticks fill the five pre-trigger points, after which the position of 50 has been above
    // the trigger value of 10 all along. Status 2 shows that being above is not enough to fire.
    tick->advance(8);
    EXPECT_EQ(Word(kStatus), 2);
    // Going back to 0 puts the position below the value, so the move to 40 can cross it from
    // below.
    ASSERT_EQ(Write(kPos, {0, FloatBits(0.0f)}), 0);
    ASSERT_EQ(Load(kMoveA, {0}, {40.0f}), 0);
    ASSERT_EQ(Go({0}), 0);
    ASSERT_GT(RunUntilIdle(0, 200), 0);
    // Five of the 20 points belong to the pre-trigger part. Twenty more ticks are enough for the
    // remaining 15, even if the axis stops soon after the crossing.
    tick->advance(20);
    ASSERT_EQ(Word(kStatus), 0);
    // Point 5 is the trigger's sample: the first at or above 10, after one below.
    const float before = Point(0, 4), at = Point(0, 5);
    EXPECT_LT(before, 10.0f);
    EXPECT_GE(at, 10.0f);
    // The axis moves at most 250 * 0.008 = 2 counts a tick, so the first sample at or above 10
    // stays well under 14.
    EXPECT_LT(at, 14.0f);
    EXPECT_GT(Point(1, 20), Point(1, 5)) << "the demand went on rising";
}

TEST_F(CaptureTest, SamplesAreReadBackInUserUnits) {
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(97, {0, 5}), 0);
    ASSERT_EQ(Write(kPosScaleFactor, {0, FloatBits(4.0f)}), 0);
    ASSERT_EQ(Write(kPos, {0, FloatBits(2.5f)}), 0);  // 10 counts
    ASSERT_EQ(Write(kMode, {0, 3}), 0);
    // 16 ms are two points. Three ticks complete the capture although the system was stopped above
    // and not started again.
    ASSERT_EQ(Write(kDuration, {16}), 0);
    ASSERT_EQ(Write(kCommand, {4}), 0);
    tick->advance(3);
    ASSERT_EQ(Word(kStatus), 0);
    EXPECT_EQ(Point(0, 1), 2.5f);
    EXPECT_EQ(Point(0, 2), 2.5f) << "converted once";
    // Reading the same samples as a block, after the point reads, must not apply the factor of 4 a
    // second time: 10 counts still read as 2.5.
    EXPECT_EQ(ReadBlock(0, 0, 2).samples, (std::vector<float>{2.5f, 2.5f}));
}

TEST_F(CaptureTest, AChannelNameIsTheTextOfItsSource) {
    ASSERT_EQ(Write(kMode, {0, 3}), 0);
    ASSERT_EQ(Write(kModeParameter, {0, 2}), 0);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(kChannelName, {0}, &reply), 0);
    ASSERT_EQ(reply.size(), 13u);
    // 13 words of four characters make the 52. The text comes back with its %d in place, although
    // axis 2 was set as the parameter.
    EXPECT_EQ(vm::simvanta::text_unpack(reply.data(), 52), "Axis %d: Position (uu)");
    ASSERT_EQ(Read(kChannelName, {1}, &reply), 0);
    EXPECT_EQ(reply, std::vector<uint32_t>(13, 0)) << "a channel without a source";
    EXPECT_EQ(Read(kChannelName, {6}, &reply), 4);
    EXPECT_EQ(Write(kModeParameter, {0, 20}), 2) << "no axis 20";
    // The refused parameter 20 has not replaced the 2 set before.
    EXPECT_EQ(Word(kModeParameter, {0}), 2);
}

}  // namespace capture_test
