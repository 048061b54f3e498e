// The sentinels on a hand-driven tick: their period, their comparison against thresholds in user
// units or a second source, the actions and their undo in mode 2, and the keywords' checks.
#include <vector>

#include "MoveFixture.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"

namespace sentinels_test {

using namespace fixture;

constexpr uint16_t kAction = 1155, kActionMode = 1157, kActionParameter = 1156, kPeriod = 1162;
constexpr uint16_t kSource = 1019, kSourceParameter = 1020, kSource2 = 1163, kSource2Parameter = 1164;
constexpr uint16_t kSentinelMode = 1023, kValueFloat = 1024, kValueInteger = 1165, kState = 1161;
constexpr uint16_t kCommsInteger = 881, kOutX = 366, kSuspendKw = 454, kDriveEnable = 140, kPosScaleFactor = 813;

class SentinelsTest : public MoveTest {
protected:
    void SetUp() override {
        MoveTest::SetUp();
        tick->advance(1);  // the constructor's start
    }
    // The error output is assigned through a free function, so it is taken back here. TearDown
    // runs even after a failed assertion, and the -1 keeps output 3 from carrying over as the
    // error output into a test that drives it through a sentinel.
    void TearDown() override {
        digital::AssignErrorOutput(-1);
        MoveTest::TearDown();
    }
    // A fatal assertion in a helper leaves only the helper, so the test itself goes on after a
    // failed write. Negative values travel as their 32-bit pattern.
    void SetComms(uint32_t element, int32_t value) { ASSERT_EQ(Write(kCommsInteger, {element, static_cast<uint32_t>(value)}), 0); }
    // Sentinel n watches comms element 1 (>= `level`) and runs `action` with `parameter`.
    void Watch(uint32_t n, uint32_t action, uint32_t parameter, uint32_t mode, int32_t level = 1) {
        // The source goes first because its parameter is checked against it: source 57 takes
        // element 50 and refuses 0, while source 3 takes an axis number.
        ASSERT_EQ(Write(kSource, {n, 57}), 0);
        ASSERT_EQ(Write(kSourceParameter, {n, 1}), 0);
        ASSERT_EQ(Write(kSentinelMode, {n, 2}), 0);
        ASSERT_EQ(Write(kValueInteger, {n, 0, static_cast<uint32_t>(level)}), 0);
        // The action goes before its parameter and mode. Both are checked against the action in
        // force, and changing the action can put them back to 0, so another order would be refused
        // or lose what was written.
        ASSERT_EQ(Write(kAction, {n, action}), 0);
        ASSERT_EQ(Write(kActionParameter, {n, parameter}), 0);
        ASSERT_EQ(Write(kActionMode, {n, mode}), 0);
    }
    // The element is written before the tick, so an evaluation in that tick already sees the new
    // value.
    void TickWith(int32_t comms) {
        SetComms(1, comms);
        tick->advance(1);
    }
};

TEST_F(SentinelsTest, APeriodOfThreeTicksAndAnOutputUndoneWhenTheConditionEnds) {
    Watch(0, 1, 3, 2);
    // 20000 is two and a half ticks of 8000, and the controller keeps a whole number of them: 3 x
    // 8000 = 24000.
    ASSERT_EQ(Write(kPeriod, {0, 20000}), 0);
    EXPECT_EQ(Word(kPeriod, {0}), 24000);
    TickWith(0);  // evaluated: false
    std::vector<int32_t> output;
    // The tick before the loop was an evaluation, so the next ones fall on the third and sixth
    // passes. The third sees 5 and sets the output. The two zeros after it go unseen until the
    // sixth, which undoes the action.
    for (int32_t comms : {5, 5, 5, 0, 0, 0}) {
        TickWith(comms);
        output.push_back(Word(kOutX, {3}));
    }
    EXPECT_EQ(output, (std::vector<int32_t>{0, 0, 1, 1, 1, 0})) << "evaluated on the first tick, then every third";
    // Bit 0 of the state is the condition as last evaluated, and bit 1 says that the action has
    // fired since the last read. Here only bit 1 is left, and reading clears it.
    EXPECT_EQ(Word(kState, {0}), 2) << "the condition ended; the action had fired";
    EXPECT_EQ(Word(kState, {0}), 0) << "the read acknowledged it";
}

TEST_F(SentinelsTest, TheStateHoldsTheConditionAndTheFiredActionUntilRead) {
    Watch(1, 1, 4, 1);
    TickWith(1);
    EXPECT_EQ(Word(kOutX, {4}), 1);
    // 3 is the condition (1) plus the fired action (2). The read takes away the 2, and the 1 stays
    // as long as the condition holds.
    EXPECT_EQ(Word(kState, {1}), 3);
    EXPECT_EQ(Word(kState, {1}), 1);
    TickWith(0);
    EXPECT_EQ(Word(kOutX, {4}), 1) << "mode 1 leaves the output set";
    EXPECT_EQ(Word(kState, {1}), 0);
    // The action fires on the change from false to true, so the tick with 0 before this one is
    // needed to arm it again.
    TickWith(1);
    EXPECT_EQ(Word(kState, {1}), 3) << "fires again on the next rise";
}

TEST_F(SentinelsTest, ASecondSourceIsTheThreshold) {
    Watch(2, 1, 5, 2);
    // From here element 2 replaces the fixed level of 1 that Watch wrote. With element 2 at 7, a
    // reading of 6 leaves the output off, though it would have passed the fixed level.
    ASSERT_EQ(Write(kSource2, {2, 57}), 0);
    ASSERT_EQ(Write(kSource2Parameter, {2, 2}), 0);
    SetComms(2, 7);
    TickWith(6);
    EXPECT_EQ(Word(kOutX, {5}), 0);
    TickWith(7);
    EXPECT_EQ(Word(kOutX, {5}), 1);
    // Only the threshold moves: element 1 stays at 7, which no longer reaches 8, so the condition
    // ends and mode 2 clears the output.
    SetComms(2, 8);
    TickWith(7);
    EXPECT_EQ(Word(kOutX, {5}), 0);
}

TEST_F(SentinelsTest, FloatThresholdsAreInUserUnits) {
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(97, {0, 5}), 0);
    // A factor other than 1 tells the units apart: 2.5 multiplied or divided by 4 falls outside 2
    // to 3, so the output comes on only if position and thresholds are compared in the same units.
    ASSERT_EQ(Write(kPosScaleFactor, {0, FloatBits(4.0f)}), 0);
    ASSERT_EQ(Write(kSource, {0, 3}), 0);
    ASSERT_EQ(Write(kSourceParameter, {0, 0}), 0);
    ASSERT_EQ(Write(kSentinelMode, {0, 7}), 0);  // inside the band
    ASSERT_EQ(Write(kValueFloat, {0, 0, FloatBits(2.0f)}), 0);
    ASSERT_EQ(Write(kValueFloat, {0, 1, FloatBits(3.0f)}), 0);
    ASSERT_EQ(Write(kAction, {0, 1}), 0);
    ASSERT_EQ(Write(kActionParameter, {0, 6}), 0);
    ASSERT_EQ(Write(kActionMode, {0, 2}), 0);
    // The band runs from value 0 to value 1, and its upper end belongs to it. The position leaves
    // the band at 3.25 before 3.0 is tried, so the last 1 is a fresh rise and not a leftover.
    for (const auto& [position, set] : std::vector<std::pair<float, int32_t>>{{1.5f, 0}, {2.5f, 1}, {3.25f, 0}, {3.0f, 1}}) {
        ASSERT_EQ(Write(kPos, {0, FloatBits(position)}), 0);
        tick->advance(1);
        EXPECT_EQ(Word(kOutX, {6}), set) << "at " << position << " uu";
    }
}

TEST_F(SentinelsTest, TheKeywordsCheckActionsParametersAndSources) {
    EXPECT_EQ(Write(kActionMode, {0, 2}), 3) << "no action to undo";
    ASSERT_EQ(Write(kAction, {0, 2}), 0);
    EXPECT_EQ(Write(kActionMode, {0, 2}), 3) << "an event cannot be undone";
    ASSERT_EQ(Write(kAction, {0, 1}), 0);
    EXPECT_EQ(Write(kActionParameter, {0, 100}), 4) << "output 100 is in no bank";
    ASSERT_EQ(digital::AssignErrorOutput(3), 0);
    EXPECT_EQ(Write(kActionParameter, {0, 3}), 95);
    // 12 is a valid output but no valid axis, which prepares the change of action below.
    ASSERT_EQ(Write(kActionParameter, {0, 12}), 0);
    ASSERT_EQ(Write(kActionMode, {0, 2}), 0);
    // The parameter now names an axis instead of an output, so the stored mode and parameter are
    // checked again and those that no longer fit drop to 0.
    ASSERT_EQ(Write(kAction, {0, 5}), 0);
    EXPECT_EQ(Word(kActionMode, {0}), 0) << "a quick stop cannot be undone";
    EXPECT_EQ(Word(kActionParameter, {0}), 0) << "no axis 12";
    // The same keyword answers 2 for a bad axis and 4 for a bad output, depending on the action.
    EXPECT_EQ(Write(kActionParameter, {0, 20}), 2);
    ASSERT_EQ(Write(kActionParameter, {0, 5}), 0);
    EXPECT_EQ(Write(kAction, {8, 1}), 3) << "sentinels 0 to 7";
    EXPECT_EQ(Word(kPeriod, {7}), 8000);

    EXPECT_EQ(Write(kSource, {1, 9}), 3);
    EXPECT_EQ(Write(kSource, {1, 101}), 3);
    ASSERT_EQ(Write(kSource, {1, 57}), 0);
    ASSERT_EQ(Write(kSourceParameter, {1, 50}), 0);
    EXPECT_EQ(Write(kSourceParameter, {1, 0}), 4);
    ASSERT_EQ(Write(kSource, {1, 3}), 0);
    EXPECT_EQ(Word(kSourceParameter, {1}), 0) << "element 50 is no axis";
    EXPECT_EQ(Write(kSourceParameter, {1, 20}), 2);
    EXPECT_EQ(Write(kSource2Parameter, {1, 20}), 0) << "no second source: nothing to check";
}

TEST_F(SentinelsTest, AxisActionsSuspendStopDisableAndCancel) {
    Ready({0, 1});
    // Suspend, undone when the condition ends.
    Watch(0, 4, 0, 2);
    TickWith(1);
    EXPECT_EQ(Word(kSuspendKw, {0}), 1);
    TickWith(0);
    EXPECT_EQ(Word(kSuspendKw, {0}), 0);
    // All three sentinels here watch element 1, so this one is switched off; otherwise the next
    // rise would suspend axis 0 again.
    ASSERT_EQ(Write(kActionMode, {0, 0}), 0);

    // Cancel the moves of axis 1's group: a long move stops far from its end.
    ASSERT_EQ(Write(kSpeed, {1, FloatBits(1000.0f)}), 0);
    ASSERT_EQ(Load(kMoveA, {1}, {100000.0f}), 0);
    ASSERT_EQ(Go({1}), 0);
    tick->advance(5);
    Watch(1, 7, 1, 1);
    TickWith(1);
    // Going idle within 100 ticks while still below 1000 can only come from the cancel, as the
    // move's end lies at 100000.
    ASSERT_GT(RunUntilIdle(1, 100), 0);
    EXPECT_LT(Base(1), 1000.0f);
    ASSERT_EQ(Write(kActionMode, {1, 0}), 0);

    // Disable axis 0's drive.
    Watch(2, 6, 0, 1);
    // Element 1 is still 1 from the step before. This tick evaluates the new sentinel as false
    // first, which shows the drive still enabled and makes the next tick a rise.
    TickWith(0);
    EXPECT_EQ(Word(kDriveEnable, {0}), 1);
    TickWith(1);
    tick->advance(3);
    EXPECT_EQ(Word(kDriveEnable, {0}), 0);
}

TEST_F(SentinelsTest, AQuickStopAndAProgramEvent) {
    Ready({0});
    events::HostInstall(kEventRaisedByHost, 1);
    Watch(0, 5, 0, 1);
    Watch(1, 2, 42, 1);
    TickWith(1);
    // In the CiA 402 control word, bit 2 at 0 asks for the quick stop, while bit 1 stays set to
    // keep the voltage enabled.
    EXPECT_EQ(Drive(0).controlWord.load(), 2) << "the quick stop";
    const HostEventState raised = events::HostState(kEventRaisedByHost);
    EXPECT_TRUE(raised.pending);
}

// An action's target that went away after its parameter was checked is passed over.
TEST_F(SentinelsTest, AnActionOnAnAxisThatNoLongerExistsIsSkipped) {
    ASSERT_EQ(Write(856, {1}), 0);
    ASSERT_EQ(Write(97, {0, 5}), 0);
    Watch(0, 4, 0, 2);
    Watch(1, 7, 0, 1);
    // Both sentinels passed their checks while axis 0 existed; type 0 now takes the axis away
    // beneath them.
    ASSERT_EQ(Write(97, {0, 0}), 0);
    TickWith(1);
    EXPECT_EQ(Word(kState, {0}), 3) << "the condition still fires";
    // The end of the condition also makes sentinel 0 undo a suspend on the axis that is gone.
    TickWith(0);
    EXPECT_EQ(Word(kState, {0}), 0);
}

// A sentinel's condition starts the loaded moves of an axis whose trigger mode has bit 8, and a
// capture channel can record the sentinel's state.
TEST_F(SentinelsTest, ASentinelStartsMovesAndIsCaptured) {
    Ready({0});
    ASSERT_EQ(Write(kTriggerMode, {0, 256}), 0);
    ASSERT_EQ(Write(650, {0, 3}), 0) << "TriggerChannel: sentinel 3";
    ASSERT_EQ(Write(85, {0, 84}), 0);
    ASSERT_EQ(Write(540, {0, 3}), 0);
    ASSERT_EQ(Write(540, {0, 8}), 4) << "sentinels 0 to 7";
    ASSERT_EQ(Write(745, {80}), 0);
    ASSERT_EQ(Write(75, {4}), 0);
    // The action is only a program event, so the move below is started by the sentinel's condition
    // and not by its action.
    Watch(3, 2, 0, 1);
    ASSERT_EQ(Load(kMoveA, {0}, {100.0f}), 0);
    TickWith(0);
    TickWith(0);
    EXPECT_EQ(Base(0), 0.0f) << "loaded, waiting for its trigger";
    TickWith(1);
    ASSERT_GT(RunUntilIdle(0, 100), 0);
    EXPECT_EQ(Base(0), 100.0f);
    tick->advance(10);
    ASSERT_EQ(Word(938), 0);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(78, {0, 0, 4}, &reply), 0);
    // Three leading words and the four samples asked for. The samples fall on the ticks with 0, 0
    // and 1 and on the one after, which gives 0, 0, 0, 1.
    ASSERT_EQ(reply.size(), 7u);
    // The sentinel step follows the capture step in a tick: its state shows from the next sample.
    EXPECT_EQ(std::vector<uint32_t>(reply.begin() + 3, reply.end()),
              (std::vector<uint32_t>{FloatBits(0), FloatBits(0), FloatBits(0), FloatBits(1)}));
}

// The controller-wide reset puts the capture and the sentinels back to their defaults.
TEST_F(SentinelsTest, TheResetToDefaultsClearsCaptureAndSentinels) {
    // Each setting read back below is first moved off its default, so one that the reset passed
    // over would show.
    Watch(0, 1, 3, 1);
    ASSERT_EQ(Write(85, {0, 57}), 0);
    ASSERT_EQ(Write(540, {0, 1}), 0);
    ASSERT_EQ(Write(745, {80}), 0);
    ASSERT_EQ(Write(87, {16000}), 0);
    ASSERT_EQ(Write(912, {0, 3}), 0);
    ASSERT_EQ(Write(75, {2}), 0);
    tick->advance(2);
    ASSERT_EQ(Write(383, {4}), 0) << "system command: reset to defaults";
    EXPECT_EQ(Word(938), 0) << "the capture stopped";
    EXPECT_EQ(Word(85, {0}), 0);
    EXPECT_EQ(Word(745), 8000);
    EXPECT_EQ(Word(87), 8000);
    EXPECT_EQ(Word(912, {0}), 1);
    EXPECT_EQ(Word(kAction, {0}), 0);
    EXPECT_EQ(Word(kSource, {0}), 0);
    EXPECT_EQ(Word(kActionMode, {0}), 0);
}

}  // namespace sentinels_test
