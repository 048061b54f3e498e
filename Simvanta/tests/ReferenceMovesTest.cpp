// Velocity and torque references on a hand-driven tick: the demand ramps towards the reference,
// passes through 0 before it changes sign, and a stop ends the reference at rest.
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

}  // namespace
