// Velocity and torque references on a hand-driven tick: the demand ramps towards the reference,
// passes through 0 before it changes sign, and a stop ends the reference at rest. Moves of a
// remotely profiled axis go to its drive as new set points.
#include <cmath>
#include <vector>

#include "MoveFixture.h"

namespace {

using namespace fixture;

constexpr uint16_t kVelRef = 819, kTorqueRef = 587, kTorqueDemand = 467, kRiseTime = 473, kFallTime = 471;

class ReferenceMovesTest : public MoveTest {
protected:
    // The drive shows the velocity (3) or torque (4) mode before the reference is written, so
    // the write finds no handshake to wait for.
    void Mode(int axis, int8_t mode) {
        Drive(axis).modeRequested.store(mode);
        tick->advance(1);
    }
};

TEST_F(ReferenceMovesTest, AVelocityReferenceRampsTurnsThroughRestAndStops) {
    Ready({0});
    Mode(0, 3);
    ASSERT_EQ(Write(kVelRef, {0, FloatBits(10000.0f)}), 0);
    tick->advance(40);
    EXPECT_NEAR(FloatWord(kVelRef, {0}), 10000.0f, 0.5f);
    EXPECT_EQ(Word(45, {0}), 8388608) << "AxisMode: a velocity reference";

    ASSERT_EQ(Write(kVelRef, {0, FloatBits(-10000.0f)}), 0);
    const float step = 300000.0f * 0.008f;  // counts per second gained or lost per sample
    float last = FloatWord(kVelRef, {0});
    bool negative = false;
    for (int n = 0; n < 30; ++n) {
        tick->advance(1);
        const float v = FloatWord(kVelRef, {0});
        EXPECT_LE(std::fabs(v - last), step + 1.0f) << "sample " << n;
        negative = negative || v < 0;
        last = v;
    }
    EXPECT_TRUE(negative);
    EXPECT_NEAR(last, -10000.0f, 0.5f);

    ASSERT_EQ(Write(kDoStop, {1, 0}), 0);
    ASSERT_GT(RunUntilIdle(0, 100), 0) << "the stop ends the reference";
    EXPECT_EQ(FloatWord(kVelRef, {0}), 0.0f);
}

TEST_F(ReferenceMovesTest, ATorqueReferenceRisesAndFallsByItsTimes) {
    Ready({0});
    Mode(0, 4);
    ASSERT_EQ(Write(kRiseTime, {0, 0}), 0);
    ASSERT_EQ(Write(kTorqueRef, {0, FloatBits(100.0f)}), 0);
    tick->advance(1);
    EXPECT_EQ(FloatWord(kTorqueRef, {0}), 100.0f) << "a rise time of 0 reaches 100 percent in one sample";

    // 79 ms to fall the full scale: 1000 / 0.08 s * 0.008 s = 100 tenths per sample.
    ASSERT_EQ(Write(kFallTime, {0, 79}), 0);
    ASSERT_EQ(Write(kTorqueRef, {0, FloatBits(-30.0f)}), 0);
    std::vector<float> seen;
    for (int n = 0; n < 15; ++n) {
        tick->advance(1);
        seen.push_back(FloatWord(kTorqueRef, {0}));
    }
    EXPECT_NEAR(seen[0], 90.0f, 0.01f);
    bool zero = false;
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] == 0.0f) zero = true;
        if (seen[i] < 0) {
            EXPECT_TRUE(zero) << "through 0 before the sign changes, sample " << i;
        }
    }
    EXPECT_EQ(seen.back(), -30.0f);
    tick->advance(2);
    EXPECT_NEAR(FloatWord(kTorqueDemand, {0}), -30.0f, 0.01f) << "the tick's torque demand follows";
    EXPECT_EQ(Write(kTorqueRef, {0, FloatBits(201.0f)}), 3);
    EXPECT_EQ(Write(954, {0, FloatBits(10.0f)}), 203) << "PosRef is for remotely profiled axes";
}

// Axis 0 is profiled by its remote drive (type 17) on an 8 ms bus cycle; the drive shows
// operation enabled in profile position mode, and nothing else answering for it, the test
// acknowledges its set points.
class RemoteMovesTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        ASSERT_EQ(Write(856, {1}), 0);
        ASSERT_EQ(Write(816, {0, 0, 125}), 0);
        ASSERT_EQ(Write(816, {0, 1, 125}), 0);
        ASSERT_EQ(Write(97, {0, 17}), 0);
        c->SetFirmwareClock(0, 8000);  // the bus cycle the remote drive runs on
        Start();
        Remote().statusWord.store(0x27);
        Remote().modeDisplay.store(1);
        tick->advance(1);
    }
    static axes::RemoteDriveRecord& RemoteRecord() { return *Record(0).remoteDrive; }
    static axes::DriveStateBlock& Remote() { return RemoteRecord().state; }
    // A move keyword with ticks beside it (the control word goes through its handshake).
    uint16_t TickedLoad(uint32_t keyword, float value) {
        Ticking ticking(*tick);
        return Load(keyword, {0}, {value});
    }
    // The drive takes the new set point: it shows bit 12 until the cycle has cleared bit 4.
    void Acknowledge() {
        Remote().statusWord.fetch_or(0x1000);
        tick->advance(1);
        EXPECT_EQ(Remote().controlWord.load() & 0x10, 0) << "the cycle clears the new set point";
        Remote().statusWord.fetch_and(static_cast<uint16_t>(~0x1000));
    }
};

TEST_F(RemoteMovesTest, SingleAxisMovesBecomeSetPointsOfTheDriveThatGoReleases) {
    struct Case {
        uint32_t keyword;
        float value;
        float demand;
        uint16_t incrementalBit;
    };
    const std::vector<Case> cases{
        {kMoveR, 500, 500, 0},
        {kIncR, 8388300, -8388416, 0x20},  // wraps
        {kMoveA, -200, -200, 0},
        {kIncA, 300, 300, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        ASSERT_EQ(TickedLoad(c.keyword, c.value), 0);
        EXPECT_EQ(Base(0), c.demand);
        EXPECT_EQ(Remote().controlWord.load() & 0x20, c.incrementalBit);
        EXPECT_EQ(RemoteRecord().startFlag, 1);
        EXPECT_EQ(Load(kMoveR, {0}, {1}), 59) << "a move waits for GO";
        EXPECT_EQ(Base(0), c.demand) << "the refused move changed nothing";
        ASSERT_EQ(Go({0}), 0);
        EXPECT_EQ(Remote().controlWord.load() & 0x10, 0x10) << "GO gives the new set point";
        EXPECT_EQ(RemoteRecord().startFlag, 0);
        EXPECT_EQ(Load(kMoveA, {0}, {1}), 59) << "the drive has not taken the set point yet";
        Acknowledge();
    }
    EXPECT_EQ(Load(kMoveR, {0}, {8388608}), 3);
    EXPECT_EQ(Load(505, {1, 0}, {100}), 11) << "a path move needs axes this controller profiles";
    EXPECT_EQ(Load(kJog, {0}, {100}), 203) << "nor does a jog run on the remote profiler";
}

}  // namespace
