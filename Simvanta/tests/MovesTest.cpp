// Moves loaded through the keywords and run by the profiler on a hand-driven tick: the ring and
// GO, the wrap form of vector moves, circles and helices, incremental moves, jog, stop, a drive
// that leaves operation enabled, the position triggers, saving a buffer, and a long program that
// would run the profile-state pool dry if a move kept its state.
#include <cmath>
#include <vector>

#include "MoveFixture.h"

namespace {

using namespace fixture;

constexpr uint32_t kImmediate = 0;
constexpr float kPiF = 3.14159265f;

class MovesTest : public MoveTest {
protected:
    void Immediate(uint32_t axis) { ASSERT_EQ(Write(kTriggerMode, {axis, kImmediate}), 0); }
    float Read(uint16_t keyword, uint32_t axis) { return FloatWord(keyword, {axis}); }
};

TEST_F(MovesTest, TheRingHoldsItsSizeAndLoadedMovesWaitForGo) {
    Ready({0});
    ASSERT_EQ(Write(kBufferId, {0, 7}), 0);
    EXPECT_EQ(Load(kMoveR, {0}, {1000}), 0);
    EXPECT_EQ(Load(kMoveR, {0}, {1000}), 0);
    EXPECT_EQ(Load(kMoveR, {0}, {1000}), 59) << "a ring of 2 holds 2 moves";
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x18, 0x10) << "full, not idle";
    EXPECT_EQ(Write(kBufferSize, {0, 4}), 142) << "the ring holds moves";
    tick->advance(5);
    EXPECT_EQ(Base(0), 0.0f) << "TriggerMode 1 waits for GO";
    EXPECT_EQ(Word(kBufferId, {0}), 7);

    ASSERT_EQ(Go({0}), 0);
    tick->advance(1);
    EXPECT_GT(Base(0), 0.0f) << "GO starts the moves at the next sample";
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_EQ(Base(0), 2000.0f);
    EXPECT_EQ(Word(kBufferIdLast, {0}), 7) << "the last retired move's identifier stays";
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x18, 0x08) << "idle, not full";
    EXPECT_EQ(Word(kBufferId, {0}), 0) << "an empty buffer has no head move";

    Immediate(0);
    ASSERT_EQ(Load(kMoveR, {0}, {500}), 0);
    tick->advance(1);
    EXPECT_GT(Base(0), 2000.0f) << "TriggerMode 0 starts a move at once";
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_EQ(Base(0), 2500.0f);
}

// An axis reads idle only once its moves are done: a move the host has just loaded joins the axis to
// its group, which is motion to the target-reached test (IdleMode 0) even before the tick that runs
// it. (The host that asked Idle there took a Home as ended at once and sent the next move into the
// homing axis: "Action not possible when axis in motion".)
TEST_F(MovesTest, AnAxisWithAMoveJustLoadedIsNotIdleBeforeTheNextTick) {
    constexpr uint16_t kIdle = 244;
    Ready({0});
    Immediate(0);
    tick->advance(2);
    ASSERT_EQ(Word(kIdle, {0}), 1) << "at rest";
    ASSERT_EQ(Load(kMoveR, {0}, {1000}), 0);
    EXPECT_EQ(Word(kIdle, {0}), 0) << "a move loaded, no tick yet";
    tick->advance(1);
    EXPECT_EQ(Word(kIdle, {0}), 0) << "moving";
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    tick->advance(2);
    EXPECT_EQ(Word(kIdle, {0}), 1) << "the move done";
}

TEST_F(MovesTest, VectorMovesKeepToTheWrapForm) {
    Ready({0});
    Immediate(0);
    EXPECT_EQ(Load(kMoveR, {0}, {8388608.0f}), 3);
    EXPECT_EQ(Load(kMoveA, {0}, {-8388609.0f}), 3);
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x08, 0x08) << "a refused load leaves the ring empty";
    ASSERT_EQ(Load(kMoveR, {0}, {1000}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    ASSERT_EQ(Write(kTriggerMode, {0, 1}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {8388607.0f}), 0);
    EXPECT_EQ(Read(849, 0), 1000.0f + 8388607.0f - 16777216.0f) << "the end position wraps";
    EXPECT_EQ(Load(kMoveR, {0}, {0.0f}), 0) << "a zero-length move loads nothing";
    EXPECT_EQ(Word(339, {0}), 1);
}

TEST_F(MovesTest, AVectorMoveOfTwoAxesIsMeasuredInCountsOfTheFirst) {
    Ready({0, 1});
    ASSERT_EQ(Write(813, {1, FloatBits(2.0f)}), 0);
    // 3 counts of axis 0 and 8 counts of axis 1 (4 of axis 0's size): 5 of axis 0.
    ASSERT_EQ(Write(506, {2, 0, 1, FloatBits(3000.0f), FloatBits(4000.0f)}), 0);
    EXPECT_NEAR(Read(1001, 0), 5000.0f, 0.01f);
    ASSERT_EQ(Go({0}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_EQ(Base(0), 3000.0f);
    EXPECT_EQ(Base(1), 8000.0f);
    EXPECT_EQ(Write(506, {2, 0, 0, FloatBits(1.0f), FloatBits(1.0f)}), 2) << "an axis named twice";
}

TEST_F(MovesTest, AFullCircleEndsAtItsStartAndAHelixOfNoAngleIsALine) {
    Ready({0, 1, 2});
    Immediate(0);
    ASSERT_EQ(Load(kCircleR, {0, 1}, {1000, 0, 360}), 0);
    EXPECT_NEAR(Read(1001, 0), 2 * kPiF * 1000, 0.05f) << "L = 2 pi r";
    tick->advance(1);
    EXPECT_EQ(Word(45, {1}), 8) << "AxisMode: the axis moves in a circle";
    EXPECT_EQ(Word(45, {2}), 0);
    float worst = 0;
    for (int n = 0; n < 2000 && Record(0).activeGroup.load() != nullptr; ++n) {
        tick->advance(1);
        worst = std::fmax(worst, std::fabs(std::hypot(Base(0) - 1000.0f, Base(1)) - 1000.0f));
    }
    EXPECT_LT(worst, 0.5f) << "every point lies on the circle";
    EXPECT_NEAR(Base(0), 0.0f, 0.05f);
    EXPECT_NEAR(Base(1), 0.0f, 0.05f);

    ASSERT_EQ(Load(kHelixR, {0, 1, 2}, {1000, 0, 0, 500}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_NEAR(Base(0), 0.0f, 0.05f);
    EXPECT_NEAR(Base(1), 0.0f, 0.05f);
    EXPECT_EQ(Base(2), 500.0f);
}

TEST_F(MovesTest, TwoIncrementalMovesBeforeTheFirstStartsBecomeOne) {
    Ready({0});
    ASSERT_EQ(Load(kIncR, {0}, {1000}), 0);
    ASSERT_EQ(Load(kIncR, {0}, {500}), 0);
    EXPECT_EQ(Word(339, {0}), 1) << "one entry";
    EXPECT_EQ(Read(849, 0), 1500.0f);
    EXPECT_EQ(Load(kMoveR, {0}, {10}), 10) << "a vector move cannot follow an incremental one";
    ASSERT_EQ(Go({0}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_EQ(Base(0), 1500.0f);

    // A started incremental move is not rewritten: the new target follows it.
    Immediate(0);
    ASSERT_EQ(Load(kIncA, {0}, {3000}), 0);
    tick->advance(3);
    ASSERT_EQ(Load(kIncA, {0}, {5000}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_EQ(Base(0), 5000.0f);
}

TEST_F(MovesTest, AJogReversalSlowsToRestBeforeItTurns) {
    Ready({0});
    Immediate(0);
    ASSERT_EQ(Write(kJog, {0, FloatBits(20000.0f)}), 0);
    tick->advance(40);
    EXPECT_NEAR(FloatWord(kJog, {0}), 20000.0f, 0.5f);
    ASSERT_EQ(Write(kJog, {0, FloatBits(-20000.0f)}), 0);
    const float decel = 300000.0f * 0.008f * 0.008f;
    std::vector<float> steps;
    float last = Base(0);
    for (int n = 0; n < 60; ++n) {
        tick->advance(1);
        steps.push_back(Base(0) - last);
        last = Base(0);
    }
    bool turned = false;
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_LE(std::fabs(steps[i] - steps[i - 1]), decel + 0.01f) << "sample " << i;
        if (steps[i] < 0) turned = true;
        if (!turned) {
            EXPECT_LE(steps[i], steps[i - 1] + 0.001f) << "slowing down at sample " << i;
        }
    }
    EXPECT_TRUE(turned);
    EXPECT_NEAR(steps.back(), -20000.0f * 0.008f, 0.01f);

    // Speed 0 keeps the jog until it has come to rest, then ends it.
    ASSERT_EQ(Write(kJog, {0, FloatBits(0.0f)}), 0);
    ASSERT_GT(RunUntilIdle(0, 100), 0);
    const float rest = Base(0);
    tick->advance(3);
    EXPECT_EQ(Base(0), rest);
}

TEST_F(MovesTest, AStopDuringACircleFollowsTheArcToRest) {
    Ready({0, 1});
    Immediate(0);
    ASSERT_EQ(Load(kCircleR, {0, 1}, {1000, 0, 360}), 0);
    tick->advance(30);
    ASSERT_EQ(Write(kDoStop, {1, 0}), 0);
    float worst = 0;
    int n = 0;
    for (; n < 200 && Record(0).activeGroup.load() != nullptr; ++n) {
        tick->advance(1);
        worst = std::fmax(worst, std::fabs(std::hypot(Base(0) - 1000.0f, Base(1)) - 1000.0f));
    }
    EXPECT_LT(n, 200) << "the stop ends";
    EXPECT_GT(n, 5) << "the stop slows down rather than halting";
    EXPECT_LT(worst, 0.5f) << "the stop follows the arc";
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x08, 0x08) << "the stopped moves are dropped";
    tick->advance(2);
    EXPECT_EQ(Drive(0).statusWord.load() & 0x6F, 0x27) << "the drive is enabled again once the group let it go";
}

TEST_F(MovesTest, AnAxisWhoseDriveLeavesOperationEnabledDropsTheWholeGroup) {
    Ready({0, 1});
    Immediate(0);
    ASSERT_EQ(Write(505, {2, 0, 1, FloatBits(100000.0f), FloatBits(100000.0f)}), 0);
    tick->advance(10);
    ASSERT_NE(Record(1).activeGroup.load(), nullptr);
    Drive(1).controlWord.store(7);
    tick->advance(2);
    EXPECT_EQ(Record(0).activeGroup.load(), nullptr);
    EXPECT_EQ(Record(1).activeGroup.load(), nullptr);
    EXPECT_EQ(Word(kBufferStatus, {0}) & 0x08, 0x08);
    const float at = Base(0);
    tick->advance(5);
    EXPECT_EQ(Base(0), at);
}

// Axis 1 jogs and is the trigger source of axis 0, whose move waits for the crossing.
class TriggerTest : public MovesTest {
protected:
    // Arms axis 0's trigger and answers the first tick its move ran, with axis 1's demand
    // position before that tick and before the tick before it.
    struct Start {
        int tick = -1;
        float source = 0, sourceBefore = 0;
    };
    Start Arm(uint32_t mode, float threshold, float jogSpeed) {
        Start s;
        EXPECT_EQ(Write(652, {0, 4}), 0);
        EXPECT_EQ(Write(650, {0, 1}), 0);
        EXPECT_EQ(Write(798, {0, FloatBits(threshold)}), 0);
        EXPECT_EQ(Write(kTriggerMode, {0, mode}), 0);
        EXPECT_EQ(Load(kMoveR, {0}, {100}), 0);
        EXPECT_EQ(Write(kTriggerMode, {1, kImmediate}), 0);
        EXPECT_EQ(Write(kJog, {1, FloatBits(jogSpeed)}), 0);
        float before = Base(1);
        for (int n = 0; n < 200; ++n) {
            const float now = Base(1);
            tick->advance(1);
            if (Base(0) != 0.0f) {
                s.tick = n;
                s.source = now;
                s.sourceBefore = before;
                return s;
            }
            before = now;
        }
        return s;
    }
};

TEST_F(TriggerTest, ARisingTriggerStartsTheMovesInTheCycleTheSourceReachesTheThreshold) {
    Ready({0, 1});
    const Start s = Arm(16, 2000, 20000);
    ASSERT_GE(s.tick, 0) << "the trigger fired";
    EXPECT_GE(s.source, 2000.0f);
    EXPECT_LT(s.sourceBefore, 2000.0f);
}

TEST_F(TriggerTest, AFallingTriggerStartsTheMovesInTheCycleAfterTheSourceWasAtOrBelow) {
    Ready({0, 1});
    const Start s = Arm(32, -2000, -20000);
    ASSERT_GE(s.tick, 0) << "the trigger fired";
    EXPECT_LE(s.sourceBefore, -2000.0f) << "seen at or below in the cycle before";
    EXPECT_GT(s.sourceBefore - s.source, -1.0f);
}

TEST_F(TriggerTest, ATriggerOnASourceWithoutAValueNeverFires) {
    Ready({0, 1});
    ASSERT_EQ(Write(652, {0, 2}), 0);
    ASSERT_EQ(Write(kTriggerMode, {0, 16}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {100}), 0);
    tick->advance(20);
    EXPECT_EQ(Base(0), 0.0f);
    ASSERT_EQ(Go({0}), 0);
    tick->advance(2);
    EXPECT_EQ(Base(0), 0.0f) << "without TriggerMode bit 0, GO starts nothing either";
}

// The threshold is in the encoder's units: 100 units of 10 counts each.
TEST_F(TriggerTest, AnEncoderTriggerTakesItsThresholdInTheEncodersUnits) {
    Ready({0});
    ASSERT_EQ(Write(159, {0, FloatBits(10)}), 0);
    ASSERT_EQ(Write(652, {0, 1}), 0);
    ASSERT_EQ(Write(650, {0, 0}), 0);
    ASSERT_EQ(Write(798, {0, FloatBits(100)}), 0);
    ASSERT_EQ(Write(kTriggerMode, {0, 16}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {100}), 0);
    int fired = -1;
    for (int n = 1; n <= 5 && fired < 0; ++n) {
        c->updateHardware(2, 0, 400 * n);
        tick->advance(1);
        if (Base(0) != 0.0f) fired = n;
    }
    EXPECT_EQ(fired, 3) << "1200 counts reach the threshold, 400 and 800 do not";
}

TEST_F(MovesTest, ASavedBufferComesBackOnlyOnceItsAxesStoppedMoving) {
    Ready({0});
    ASSERT_EQ(Load(kMoveR, {0}, {1000}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {1000}), 0);
    ASSERT_EQ(Write(992, {0, 1}), 0);
    EXPECT_EQ(Word(992, {0}), 1);
    EXPECT_EQ(Write(992, {0, 0}), 142) << "the axis still has its moves";
    Group(0).groupRequests.fetch_or(moves::kRequestCancel);
    tick->advance(1);
    ASSERT_EQ(Record(0).activeGroup.load(), nullptr);
    ASSERT_EQ(Write(992, {0, 0}), 0);
    EXPECT_EQ(Word(992, {0}), 0) << "restoring discards the save";
    EXPECT_EQ(Word(339, {0}), 0) << "both moves are back";
    ASSERT_EQ(Go({0}), 0);
    ASSERT_GT(RunUntilIdle(0, 500), 0);
    EXPECT_EQ(Base(0), 2000.0f);
    EXPECT_EQ(Write(992, {0, 0}), 0) << "nothing saved: nothing to do";
}

TEST_F(MovesTest, ARefusedLoadLeavesTheGroupsAsTheyWere) {
    Ready({0, 1, 2});
    ASSERT_EQ(Load(kMoveR, {0}, {100}), 0);
    ASSERT_EQ(Load(kMoveR, {0}, {100}), 0);
    EXPECT_EQ(Write(506, {2, 0, 1, FloatBits(10), FloatBits(10)}), 59);
    EXPECT_EQ(Record(1).activeGroup.load(), nullptr) << "axis 1 did not stay in the full group";
    EXPECT_EQ(Group(0).activeCount, 1);
    ASSERT_EQ(Load(kMoveR, {2}, {100}), 0);
    EXPECT_EQ(Write(506, {2, 0, 2, FloatBits(10), FloatBits(10)}), 207) << "axis 2 moves in its own group";
}

// The knife angles at load: axis 2 is the knife of axis 0's group, limited to +-180 degrees in
// KnifeMode 2. (The knife's own move comes later; the group is put into knife mode by hand.)
TEST_F(MovesTest, KnifeAnglesFollowThePathAndKeepToTheirLimit) {
    Ready({0, 1, 2});
    ASSERT_EQ(Write(795, {2, 0}), 0);
    EXPECT_EQ(Word(795, {2}), 0);
    ASSERT_EQ(Write(794, {2, 2}), 0);
    ASSERT_EQ(Write(765, {0, 5, FloatBits(180.0f)}), 0);
    ASSERT_EQ(Write(kBufferSize, {0, 8}), 0);
    Group(0).groupRequests.fetch_or(moves::kRequestKnife);
    auto last = [&]() -> moves::MoveEntry& { return *Group(0).buffer.write->previous; };

    ASSERT_EQ(Write(506, {2, 0, 1, FloatBits(1000), FloatBits(0)}), 0);
    EXPECT_EQ(last().knifeStart, 0.0f);
    EXPECT_EQ(last().entryFlags & (moves::kEntryKnifeMove | moves::kEntryKnifeFirst), moves::kEntryKnifeMove | moves::kEntryKnifeFirst);
    ASSERT_EQ(Write(506, {2, 0, 1, FloatBits(0), FloatBits(1000)}), 0);
    EXPECT_NEAR(last().knifeStart, kPiF / 2, 1e-4f) << "the knife turns to the new direction";
    EXPECT_EQ(last().entryFlags & moves::kEntryKnifeFirst, 0u);

    // From +90 degrees three quarters of a circle anticlockwise would take the knife to 360
    // degrees, and no whole turn fits that into +-180; 60 degrees take it to 150.
    const int free = Word(339, {0});
    EXPECT_EQ(Load(kCircleR, {0, 1}, {-1000, 0, 270}), 166);
    EXPECT_EQ(Word(339, {0}), free) << "the refused move is not loaded";
    ASSERT_EQ(Load(kCircleR, {0, 1}, {-1000, 0, 60}), 0);
    EXPECT_NEAR(last().knifeStart, kPiF / 2, 1e-4f);
    EXPECT_NEAR(last().knifeStart + last().knifeTurn, kPiF * 5 / 6, 1e-3f);
    ASSERT_EQ(Write(794, {2, 1}), 0);
    EXPECT_EQ(Load(kCircleR, {0, 1}, {0, -1000, 270}), 0) << "KnifeMode 1 has no limit";
}

// Knife angles far out: the knife axis stands at 8e9 degrees (a scale of 0.001 counts a degree),
// beyond 1.3e8 radians, where a float has no room for one turn's step. In KnifeMode 2 the first
// move still loads at once, its knife moved by whole turns into its limit (the loops that moved it
// a turn at a time never ended there).
TEST_F(MovesTest, AKnifeFarOutIsMovedIntoItsLimitAtOnce) {
    Ready({0, 1, 2});
    ASSERT_EQ(Write(795, {2, 0}), 0);
    ASSERT_EQ(Write(794, {2, 2}), 0);
    ASSERT_EQ(Write(765, {0, 5, FloatBits(180.0f)}), 0);
    ASSERT_EQ(Write(kBufferSize, {0, 8}), 0);
    ASSERT_EQ(Write(813, {2, FloatBits(1e-3f)}), 0);
    ASSERT_EQ(Write(kPos, {2, FloatBits(8e9f)}), 0);
    ASSERT_GT(Base(2) * 1e3f * kPiF / 180, 1.35e8f);
    Group(0).groupRequests.fetch_or(moves::kRequestKnife);
    auto last = [&]() -> moves::MoveEntry& { return *Group(0).buffer.write->previous; };
    ASSERT_EQ(Load(kCircleR, {0, 1}, {-1000, 0, 60}), 0);
    EXPECT_LE(std::fabs(last().knifeStart), kPiF);
    EXPECT_LE(std::fabs(last().knifeStart + last().knifeTurn), kPiF);
}

// Hand-to-analog: the axis moves at most at its Speed towards where analog input 0 meets the set
// point, and rests inside the dead band.
TEST_F(MovesTest, AHandToAnalogMoveFollowsItsInputToTheSetPoint) {
    Ready({0});
    Immediate(0);
    EXPECT_EQ(Write(238, {0, 99}), 4) << "no such input";
    ASSERT_EQ(Write(238, {0, 0}), 0);
    ASSERT_EQ(Write(243, {0, FloatBits(100.0f)}), 0);
    ASSERT_EQ(Write(240, {0, FloatBits(1.0f)}), 0);
    c->updateHardware(1, 0, 0);
    tick->advance(1);
    ASSERT_EQ(Write(237, {0, FloatBits(50.0f)}), 0);
    EXPECT_NEAR(FloatWord(237, {0}), 50.0f, 1e-3f);
    tick->advance(1);
    float at = Base(0);
    tick->advance(5);
    EXPECT_NEAR(Base(0) - at, 5 * 40000.0f * 0.008f, 0.01f) << "far below the set point: full speed up";

    c->updateHardware(1, 0, 30000);
    tick->advance(2);
    at = Base(0);
    tick->advance(5);
    EXPECT_NEAR(Base(0) - at, -5 * 40000.0f * 0.008f, 0.01f) << "above it: full speed down";

    c->updateHardware(1, 0, 16384);
    tick->advance(2);
    at = Base(0);
    tick->advance(5);
    EXPECT_EQ(Base(0), at) << "inside the dead band of 1 percent the axis rests";
    EXPECT_EQ(Load(kMoveR, {0}, {100}), 10) << "no vector move behind a hand-to-analog move";
}

// Hundreds of contoured arcs and lines in one group while two other groups jog back and forth:
// each running group holds at most one profile state, and every state comes back.
TEST_F(MovesTest, ALongProgramGivesBackEveryProfileState) {
    Ready({0, 1, 2, 3});
    for (uint32_t axis : {0u, 2u, 3u}) Immediate(axis);
    ASSERT_EQ(Write(kBufferSize, {0, 8}), 0);
    ASSERT_EQ(Write(101, {0, 1}), 0);
    int loaded = 0, ticks = 0, most = 0;
    constexpr int kMoves = 400;
    while (loaded < kMoves && ticks < 40000) {
        const uint16_t rc = loaded % 2 == 0 ? Load(kCircleR, {0, 1}, {300, 0, 90}) : Write(506, {2, 0, 1, FloatBits(200), FloatBits(-150)});
        if (rc == 0) {
            ++loaded;
            continue;
        }
        ASSERT_EQ(rc, 59);
        if (ticks % 60 == 0) {
            const float speed = (ticks / 60) % 2 == 0 ? 15000.0f : -15000.0f;
            ASSERT_EQ(Write(kJog, {2, FloatBits(speed)}), 0);
            ASSERT_EQ(Write(kJog, {3, FloatBits(-speed)}), 0);
        }
        tick->advance(1);
        ++ticks;
        most = std::max(most, moves::ProfileStatesInUse());
    }
    EXPECT_EQ(loaded, kMoves) << "the program ran to its end";
    ASSERT_GT(RunUntilIdle(0, 20000), 0);
    for (uint32_t axis : {2u, 3u}) ASSERT_EQ(Write(kJog, {axis, FloatBits(0)}), 0);
    ASSERT_GT(RunUntilIdle(2, 500), 0);
    ASSERT_GT(RunUntilIdle(3, 500), 0);
    EXPECT_LE(most, 3) << "one state per running group";
    EXPECT_EQ(moves::ProfileStatesInUse(), 0);
}

}  // namespace
