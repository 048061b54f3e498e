// The velocity profiles as plain functions: both profiles reach their target within their limits,
// the stopping distance is the distance a stop really takes, and the final approach lands on its
// target at its end velocity.
#include <gtest/gtest.h>

#include <cmath>

#include "../src/Profile.h"

namespace {

using namespace vm::simvanta::moves;

// Limits per sample of 40000 counts/s, 300000 counts/s^2 and 3e6 counts/s^3 at 8 ms.
SampleLimits Limits() {
    const float t = 0.008f;
    SampleLimits l;
    l.speed = 40000 * t;
    l.accel = 300000 * t * t;
    l.accelInv = 1 / l.accel;
    l.decel = l.accel;
    l.decelInv = l.accelInv;
    l.errorDecel = 2 * l.accel;
    l.accelJerk = 3.0e6f * t * t * t;
    l.accelJerkInv = 1 / l.accelJerk;
    l.decelJerk = l.accelJerk;
    l.decelJerkInv = l.accelJerkInv;
    return l;
}

TEST(ProfileTest, BothProfilesReachTheTargetWithinTheirLimits) {
    const SampleLimits l = Limits();
    for (bool jerk : {false, true}) {
        ProfileState s;
        float previous = 0, previousAccel = 0;
        int samples = 0;
        for (; samples < 500 && s.velocity < l.speed; ++samples) {
            ProfileSample(s, l, l.speed, jerk, false);
            const float accel = s.velocity - previous;
            EXPECT_LE(accel, l.accel + 1e-3f) << "jerk " << jerk << " sample " << samples;
            if (jerk) {
                EXPECT_LE(accel - previousAccel, l.accelJerk + 1e-3f) << "sample " << samples;
            }
            previous = s.velocity;
            previousAccel = accel;
        }
        EXPECT_EQ(s.velocity, l.speed) << "jerk " << jerk;
        ProfileSample(s, l, l.speed, jerk, false);
        EXPECT_EQ(s.phase, 8) << "cruise";
        EXPECT_GT(samples, jerk ? 20 : 16) << "the jerk-limited start takes longer";
    }
}

// From a cruise (and, jerk-limited, from the middle of a speed-up) the stop takes the distance
// the stopping distance promised, to within one sample's travel.
TEST(ProfileTest, TheStoppingDistanceIsTheDistanceAStopTakes) {
    const SampleLimits l = Limits();
    struct Case {
        bool jerk;
        int samplesBefore;  // of speeding up towards full speed before the stop
        bool errorDecel;
    } cases[] = {{false, 100, false}, {false, 5, false}, {false, 100, true}, {true, 100, false}, {true, 8, false}, {true, 3, false}};
    for (const Case& c : cases) {
        ProfileState s;
        for (int i = 0; i < c.samplesBefore; ++i) ProfileSample(s, l, l.speed, c.jerk, false);
        const float promised = StoppingDistance(s, l, 0, c.jerk, c.errorDecel);
        float travelled = 0;
        for (int i = 0; i < 1000 && s.velocity > 0; ++i) travelled += ProfileSample(s, l, 0, c.jerk, c.errorDecel);
        EXPECT_EQ(s.velocity, 0.0f);
        EXPECT_NEAR(travelled, promised, l.speed) << "jerk " << c.jerk << " after " << c.samplesBefore;
    }
}

TEST(ProfileTest, TheFinalApproachLandsOnItsTargetAtItsEndVelocity) {
    struct Case {
        bool jerk;
        float v, e, span;
    } cases[] = {{false, 320, 0, 2700}, {false, 320, 100, 2000}, {false, 13.7f, 0, 5.5f}, {true, 320, 0, 3000},
                 {true, 320, 160, 900}, {true, 1, 0, 0.25f}};
    for (const Case& c : cases) {
        ProfileState s;
        s.velocity = c.v;
        StartFinalApproach(s, c.e, c.span);
        float travelled = 0, previous = c.v;
        int n = 0;
        for (; n < 10000 && !FinalApproachDone(s); ++n) {
            travelled += FinalApproachSample(s, c.jerk);
            EXPECT_LE(s.velocity, previous + 1e-3f) << "never speeds up";
            previous = s.velocity;
        }
        // The sample that ends the plan goes on at the end velocity for the rest of its time.
        EXPECT_NEAR(travelled, c.span, c.e + 1e-3f * c.span + 1e-3f) << "jerk " << c.jerk << " v " << c.v << " e " << c.e;
        EXPECT_NEAR(s.velocity, c.e, 1e-3f);
        const float after = FinalApproachSample(s, c.jerk);
        EXPECT_NEAR(after, c.e, 1e-2f + c.e * 1e-3f) << "the end velocity holds on";
    }
}

}  // namespace
