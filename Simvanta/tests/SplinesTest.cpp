// Splines of one axis through the points of its own group's tables, on a hand-driven tick where
// one tick is one profile sample: the segments end on their points in every table mode, the
// velocity table gives the velocity at the points, a suspend slows the spline along its path,
// a cyclic spline carries its offset on until its mode stops the cycling, a stop brings it to
// rest, and the tables come equally from the loading keyword or word by word.
#include <cmath>
#include <vector>

#include "MoveFixture.h"

namespace {

using namespace fixture;

constexpr uint32_t kSpline = 441, kSplineEnd = 442, kSplineIndex = 443, kSplineStart = 444;
constexpr uint32_t kSplineSuspendTime = 445, kSplineTables = 446, kSplineTime = 447;
constexpr uint32_t kSplineRangeReset = 236, kGroupTable = 517, kTableSize = 127, kTableData = 476;
constexpr uint32_t kSuspend = 454, kBufferFree = 339;
// 80 ms at 125 samples per second: 10 samples a segment.
constexpr uint32_t kSegmentMs = 80;
constexpr int kSegmentSamples = 10;
constexpr int32_t kModePositions = 1, kModeAbsolute = 2, kModeCyclic = 4, kModeOwnSlope = 8;

class SplinesTest : public MoveTest {
protected:
    // Local axes, each in its own group, whose moves start at once and whose spline segments
    // take 10 samples.
    void SetUpAxes(const std::vector<uint32_t>& list = {0}) {
        Ready(list);
        for (uint32_t axis : list) {
            ASSERT_EQ(Write(kTriggerMode, {axis, 0}), 0);
            ASSERT_EQ(Write(kSplineTime, {axis, kSegmentMs}), 0);
        }
    }
    // Keyword 446: the points and, when given, the velocities at them (each list with its count).
    uint16_t Tables(const std::vector<float>& points, const std::vector<float>& velocities = {}, uint32_t axis = 0) {
        std::vector<uint32_t> args{axis, static_cast<uint32_t>(points.size())};
        for (float p : points) args.push_back(FloatBits(p));
        if (!velocities.empty()) {
            args.push_back(static_cast<uint32_t>(velocities.size()));
            for (float v : velocities) args.push_back(FloatBits(v));
        }
        return Write(kSplineTables, args);
    }
    // The demand position at the end of each segment, until the spline has left the head.
    std::vector<float> SegmentEnds(int limit = 40) {
        std::vector<float> ends;
        for (int n = 0; n < limit; ++n) {
            tick->advance(kSegmentSamples);
            ends.push_back(Base(0));
            if (Word(kSpline, {0}) == 0) break;
        }
        return ends;
    }
};

TEST_F(SplinesTest, EverySegmentEndsOnItsPointInEachTableMode) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<float> table;
        std::vector<float> ends;
    };
    // Each axis stands at 500 and runs its case in its own group, all at the same time.
    const std::vector<Case> cases{
        {"positions from where the axis stands", kModePositions, {1000, 3000, 2500}, {1500, 3500, 3000}},
        {"absolute positions", kModePositions | kModeAbsolute, {1000, 3000, 2500}, {1000, 3000, 2500}},
        {"increments", 0, {1000, 3000, -2500}, {1500, 4500, 2000}},
    };
    const std::vector<uint32_t> axes{0, 1, 2};
    SetUpAxes(axes);
    for (uint32_t axis : axes) ASSERT_EQ(Load(kMoveR, {axis}, {500}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    tick->advance(2);
    for (uint32_t axis : axes) {
        ASSERT_EQ(Base(static_cast<int>(axis)), 500.0f);
        ASSERT_EQ(Tables(cases[axis].table, {}, axis), 0);
        ASSERT_EQ(Write(kSpline, {axis, static_cast<uint32_t>(cases[axis].mode)}), 0);
    }
    std::vector<std::vector<float>> ends(axes.size());
    for (int segment = 1; segment <= 3; ++segment) {
        tick->advance(1);
        for (uint32_t axis : axes) EXPECT_EQ(Word(kSplineIndex, {axis}), segment) << cases[axis].name;
        tick->advance(kSegmentSamples - 1);
        for (uint32_t axis : axes) ends[axis].push_back(Base(static_cast<int>(axis)));
    }
    for (uint32_t axis : axes) {
        SCOPED_TRACE(cases[axis].name);
        EXPECT_EQ(ends[axis], cases[axis].ends);
        EXPECT_EQ(Word(kBufferStatus, {axis}) & 0x08, 0x08) << "the spline has retired";
        EXPECT_EQ(Word(kSplineIndex, {axis}), 0);
    }
    tick->advance(3);
    for (uint32_t axis : axes) EXPECT_EQ(Base(static_cast<int>(axis)), cases[axis].ends.back()) << "it ends at rest";
}

// Points on a straight line at 100 counts a sample: the middle segment runs straight when the end
// velocities come from the velocity table (12500 counts per second) or from each segment's own
// slope (mode bit 3); the last segment still ends at rest.
TEST_F(SplinesTest, TheVelocityTableOrTheOwnSlopeGivesTheVelocityAtEachPoint) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<float> velocities;
        int32_t modeRead;
    };
    const std::vector<Case> cases{
        {"velocity table", kModePositions, {12500, 12500, 12500}, kModePositions | 1 << 9},
        {"own slope", kModePositions | kModeOwnSlope, {}, kModePositions | kModeOwnSlope},
    };
    SetUpAxes({0, 1});
    for (uint32_t axis : {0u, 1u}) {
        ASSERT_EQ(Tables({1000, 2000, 3000}, cases[axis].velocities, axis), 0);
        ASSERT_EQ(Write(kSpline, {axis, static_cast<uint32_t>(cases[axis].mode)}), 0);
    }
    tick->advance(kSegmentSamples);
    for (uint32_t axis : {0u, 1u}) {
        SCOPED_TRACE(cases[axis].name);
        ASSERT_EQ(Base(static_cast<int>(axis)), 1000.0f);
        EXPECT_EQ(Word(kSpline, {axis}), cases[axis].modeRead);
    }
    for (int k = 1; k <= kSegmentSamples; ++k) {
        tick->advance(1);
        for (uint32_t axis : {0u, 1u})
            EXPECT_NEAR(Base(static_cast<int>(axis)), 1000.0f + 100.0f * static_cast<float>(k), 0.05f)
                << cases[axis].name << ", sample " << k;
    }
    ASSERT_GT(RunUntilIdle(0, 100), 0);
    tick->advance(2);
    for (uint32_t axis : {0u, 1u}) EXPECT_EQ(Base(static_cast<int>(axis)), 3000.0f) << cases[axis].name << ": the last point";
}

TEST_F(SplinesTest, ASuspendSlowsTheSplineToRestAlongItsPathAndTheResumeFinishesIt) {
    SetUpAxes();
    ASSERT_EQ(Write(kSplineSuspendTime, {0, 40}), 0);  // 5 samples
    ASSERT_EQ(Tables({1000, 3000, 6000}), 0);
    ASSERT_EQ(Write(kSpline, {0, kModePositions}), 0);
    tick->advance(kSegmentSamples + 3);
    ASSERT_EQ(Write(kSuspend, {0, 1}), 0);
    float last = Base(0);
    int moving = 0;
    for (int n = 0; n < 30; ++n) {
        tick->advance(1);
        EXPECT_GE(Base(0), last) << "it never turns back";
        if (Base(0) != last) ++moving;
        last = Base(0);
    }
    EXPECT_LE(moving, 7) << "at rest within the suspend time";
    EXPECT_GT(Base(0), 1000.0f);
    EXPECT_LT(Base(0), 3000.0f);
    EXPECT_EQ(Word(kSplineIndex, {0}), 2);

    ASSERT_EQ(Write(kSuspend, {0, 0}), 0);
    ASSERT_GT(RunUntilIdle(0, 200), 0);
    EXPECT_EQ(Base(0), 6000.0f);
}

TEST_F(SplinesTest, ACyclicSplineCarriesItsOffsetOnUntilItsModeStopsTheCycle) {
    SetUpAxes();
    ASSERT_EQ(Tables({1000, 2000}), 0);
    ASSERT_EQ(Write(kSpline, {0, kModePositions | kModeCyclic}), 0);
    std::vector<float> ends;
    std::vector<int32_t> indexes;
    for (int n = 0; n < 6; ++n) {
        tick->advance(kSegmentSamples);
        ends.push_back(Base(0));
        indexes.push_back(Word(kSplineIndex, {0}));
    }
    EXPECT_EQ(ends, (std::vector<float>{1000, 2000, 3000, 4000, 5000, 6000}));
    EXPECT_EQ(indexes, (std::vector<int32_t>{2, 1, 2, 1, 2, 1}));

    // A new spline queues behind the cyclic one; the same positions mode only stops the cycling.
    ASSERT_EQ(Write(kSpline, {0, kModePositions | kModeAbsolute}), 0);
    EXPECT_EQ(Word(kBufferFree, {0}), 0);
    ASSERT_EQ(Write(kSpline, {0, kModePositions}), 0);
    EXPECT_EQ(Word(kSpline, {0}) & 0x0F, kModePositions);
    EXPECT_EQ(SegmentEnds(), (std::vector<float>{7000, 8000, 1000, 2000}))
        << "the cycle under way ends at its last point, then the absolute spline runs";
}

TEST_F(SplinesTest, AStopBringsASplineToRestAndEmptiesTheBuffer) {
    SetUpAxes();
    ASSERT_EQ(Write(kSplineSuspendTime, {0, 80}), 0);
    ASSERT_EQ(Tables({1000, 2000, 3000, 4000}), 0);
    ASSERT_EQ(Write(kSpline, {0, kModePositions}), 0);
    tick->advance(kSegmentSamples + 5);
    ASSERT_EQ(Write(kDoStop, {1, 0}), 0);
    const int ticks = RunUntilIdle(0, 100);
    ASSERT_GT(ticks, 0);
    EXPECT_GE(ticks, kSegmentSamples - 2) << "it slows down over the suspend time";
    EXPECT_LE(ticks, kSegmentSamples + 4) << "at rest within about the suspend time";
    EXPECT_LT(Base(0), 3000.0f);
    EXPECT_EQ(Word(kSplineIndex, {0}), 0);
}

TEST_F(SplinesTest, TablesWrittenWordByWordRunLikeLoadedOnes) {
    SetUpAxes();
    ASSERT_EQ(Write(kTableSize, {0, 2, 4}), 0);  // the count and 3 points
    ASSERT_EQ(Write(kTableData, {0, 2, 0, 4, FloatBits(3), FloatBits(500), FloatBits(900), FloatBits(0)}), 0);
    EXPECT_EQ(Write(kSpline, {0, kModePositions}), 13) << "no table length yet";
    ASSERT_EQ(Write(kSplineRangeReset, {0}), 0);
    EXPECT_EQ(Word(kSplineEnd, {0}), 3);
    // Point 3 again through the group-table keyword (0: the spline's positions).
    ASSERT_EQ(Write(kGroupTable, {0, 0, 3, 1, FloatBits(1200)}), 0);
    ASSERT_EQ(Write(kSplineStart, {0, 2}), 0);
    ASSERT_EQ(Write(kSpline, {0, kModePositions}), 0);
    EXPECT_EQ(Word(kSplineStart, {0}), 2);
    EXPECT_EQ(SegmentEnds(), (std::vector<float>{400, 700}))
        << "segments 2 and 3 from where the axis stands: the increments 400 and 300";
}

TEST_F(SplinesTest, AStreamedRangeReportsWhenTheHostFallsBehind) {
    SetUpAxes();
    ASSERT_EQ(Tables({100, 200, 300, 400, 500, 600, 700, 800}), 0);
    ASSERT_EQ(Write(kSpline, {0, kModePositions}), 0);
    std::vector<bool> starving;
    for (int n = 0; n < 5; ++n) {
        tick->advance(kSegmentSamples);
        starving.push_back((Word(kBufferStatus, {0}) & 0x20) != 0);
    }
    // Segments 1 to 3 within the look-ahead of three; the fourth begun without a new range.
    EXPECT_EQ(starving, (std::vector<bool>{false, false, true, true, true}));
    ASSERT_EQ(Write(kSplineEnd, {0, 8}), 0);
    tick->advance(kSegmentSamples);
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x20, 0) << "a new range at the next segment";
}

TEST_F(SplinesTest, RefusedRequestsChangeNothing) {
    SetUpAxes();
    EXPECT_EQ(Write(kSpline, {0, kModePositions}), 13) << "no position table";
    EXPECT_EQ(Write(kSplineRangeReset, {0}), 13);
    ASSERT_EQ(Tables({100, 200, 300}), 0);
    struct Case {
        uint32_t keyword;
        std::vector<uint32_t> args;
        uint16_t code;
    };
    const std::vector<Case> cases{
        {kSpline, {0, kModeAbsolute}, 3},
        {kSplineTime, {0, 3}, 3},
        {kSplineTime, {0, 60001}, 3},
        {kSplineSuspendTime, {0, 3}, 3},
        {kSplineEnd, {0, 0}, 3},
        {kSplineEnd, {0, 4}, 3},
        {kSplineStart, {0, 4}, 3},
        {kSplineTables, {0, 0}, 3},
        {kSplineTables, {0, 2, FloatBits(1), FloatBits(2), 1, FloatBits(5)}, 3},  // fewer velocities than points
        {kGroupTable, {0, 5, 0, 1, FloatBits(1)}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Write(static_cast<uint16_t>(c.keyword), c.args), c.code) << "keyword " << c.keyword;
    EXPECT_EQ(Word(kSplineTime, {0}), static_cast<int32_t>(kSegmentMs));
    EXPECT_EQ(Word(kSplineSuspendTime, {0}), 1000);
    EXPECT_EQ(Word(kSplineEnd, {0}), 3);
    EXPECT_EQ(Write(kSplineStart, {0, 3}), 0);
    EXPECT_EQ(Write(kSplineEnd, {0, 2}), 3) << "not below the start";

    ASSERT_EQ(Write(kTriggerMode, {0, 1}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {100}), 0);
    ASSERT_EQ(Go({0}), 0);
    tick->advance(1);
    EXPECT_EQ(Write(kSpline, {0, kModePositions}), 10) << "another kind at the head";
    EXPECT_EQ(Word(kBufferFree, {0}), 1);
}

}  // namespace
