// The comparison shared by the capture trigger and the sentinels: the sixteen modes on floats and
// integers, the crossing modes' previous value and arming, magnitudes.
#include <gtest/gtest.h>

#include "../src/TriggerCondition.h"

namespace trigger_compare_test {

using vm::simvanta::capture::CompareFloat;
using vm::simvanta::capture::CompareInteger;
using vm::simvanta::capture::TriggerCondition;

struct Case {
    int16_t mode;
    float previous;
    float v;
    float level;
    float upper;
    bool floatResult;
    bool integerResult;
};

// Each case evaluates twice: first the previous value (disarming the trigger), then v.
const Case kCases[] = {
    {1, 0, 5, 5, 0, true, true},
    {1, 0, 4, 5, 0, false, false},
    {2, 0, 5, 5, 0, true, true},
    {2, 0, 4, 5, 0, false, false},
    {3, 0, 5, 5, 0, true, true},
    {3, 0, 6, 5, 0, false, false},
    {4, 4, 5, 5, 0, true, true},     // rising through the level, landing on it
    {4, 5, 6, 5, 0, false, false},   // already at the level before
    {4, 6, 4, 5, 0, false, false},
    {5, 6, 5, 5, 0, true, true},
    {5, 5, 4, 5, 0, false, false},
    {6, 0, 4, 5, 0, true, true},
    {6, 0, 5, 5, 0, false, false},
    {7, 0, 5, 2, 8, true, true},
    {7, 0, 9, 2, 8, false, false},
    {7, 0, 9, 8, 2, true, false},    // level above upper: outside the gap on floats
    {7, 0, 5, 8, 2, false, false},
    {8, 0, 9, 2, 8, true, true},
    {8, 0, 5, 2, 8, false, false},
    {8, 0, 5, 8, 2, true, true},     // inside the gap on floats; below the level on integers
    {8, 0, 9, 8, 2, false, true},
    {9, 4, 6, 5, 0, true, true},
    {9, 6, 4, 5, 0, true, true},
    {9, 6, 7, 5, 0, false, false},
    {10, 0, 0, 1, 0, true, true},
    {10, 0, 0, 0, 0, false, false},
    {11, 0, 1, 1, 0, true, true},
    {11, 0, 1, 0, 0, false, false},
    {12, 0, 1, 0, 0, true, true},
    {12, 0, 1, 1, 0, false, false},
    {13, 0, 0, 0, 0, true, true},
    {13, 0, 0, 1, 0, false, false},
    {14, 0, 0, 1, 0, true, true},
    {14, 0, 1, 1, 0, false, false},
    {15, 0, 6, 2, 0, false, true},   // bits in common
    {15, 0, 5, 2, 0, false, false},
    {16, 0, 7, 6, 0, false, true},   // every bit of the level
    {16, 0, 5, 6, 0, false, false},
    {0, 0, 5, 5, 0, false, false},
    {17, 0, 5, 5, 0, false, false},
};

TEST(TriggerCompare, EveryModeOnFloatsAndIntegers) {
    for (const Case& k : kCases) {
        TriggerCondition f{.mode = k.mode};
        CompareFloat(f, k.previous, k.level, k.upper);
        EXPECT_EQ(CompareFloat(f, k.v, k.level, k.upper), k.floatResult) << "float mode " << k.mode << " v " << k.v;
        EXPECT_EQ(f.lastF, k.v);
        TriggerCondition i{.mode = k.mode};
        CompareInteger(i, static_cast<int32_t>(k.previous), static_cast<int32_t>(k.level), static_cast<int32_t>(k.upper));
        EXPECT_EQ(CompareInteger(i, static_cast<int32_t>(k.v), static_cast<int32_t>(k.level), static_cast<int32_t>(k.upper)),
                  k.integerResult)
            << "integer mode " << k.mode << " v " << k.v;
        EXPECT_EQ(i.lastI, static_cast<int32_t>(k.v));
    }
}

// An armed crossing trigger only records its first value; the other modes ignore arming.
TEST(TriggerCompare, AnArmedCrossingModeOnlyRecordsItsFirstValue) {
    for (int16_t mode : {4, 5, 9}) {
        TriggerCondition t{.mode = mode, .lastF = mode == 5 ? 20.0f : 0.0f};
        EXPECT_FALSE(CompareFloat(t, 10, 10, 0)) << "a crossing from the stale previous value";
        EXPECT_EQ(t.armed, 0);
        EXPECT_EQ(t.lastF, 10.0f);
    }
    TriggerCondition level{.mode = 2};
    EXPECT_TRUE(CompareFloat(level, 10, 10, 0));
    EXPECT_EQ(level.armed, 1);
    TriggerCondition integer{.mode = 4, .lastI = 0};
    EXPECT_FALSE(CompareInteger(integer, 10, 10, 0));
    EXPECT_FALSE(CompareInteger(integer, 3, 10, 0));
    EXPECT_TRUE(CompareInteger(integer, 12, 10, 0));
}

TEST(TriggerCompare, AbsoluteComparesMagnitudesOfFloatsOnly) {
    TriggerCondition f{.absolute = 1, .mode = 2};
    EXPECT_TRUE(CompareFloat(f, -12, 10, 0));
    EXPECT_EQ(f.lastF, 12.0f);
    EXPECT_TRUE(CompareFloat(f, 12, -10, 0)) << "the level's magnitude";
    TriggerCondition i{.absolute = 1, .mode = 2};
    EXPECT_FALSE(CompareInteger(i, -12, 10, 0));
}

}  // namespace trigger_compare_test
