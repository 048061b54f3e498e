/*
 * Drives the simulation control through its driver slots and the ctl_ functions, with time moved
 * by hand. A test starts the core on a small profile, begins a motion, then advances the clock;
 * each advance also polls the status, which brings the axis positions up to date. Overrides and
 * pauses act on the rate of the simulated clock instead of on the single moves. The last tests
 * feed blocks from a fake interpreter through ctl_step, so that queued nodes, outputs and feedhold
 * are covered as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SimFixture.h"
#include "VELDMARK/core/Bits512.h"

namespace veld::test {
namespace {

// The upper part of the number picks the 32-bit word, the low five bits the place in it: output 37
// is bit 5 of word 1.
bool OutputOn(const CtlCore& core, int bit) { return (core.outputStates.w[bit >> 5] >> (bit & 31)) & 1u; }

// The target is absolute, so naming the current position of an axis leaves that axis still. The
// slot returns 1 when it accepts the move.
int RapidTo(CtlCore* core, double x, double y, double z) {
  const double target[4] = {x, y, z, 0};
  return ctl_slot<kSlotRapidTo>(core->driver)(core, target);
}

TEST_F(SimCoreTest, StartsAsTheSimulationControl) {
  ASSERT_TRUE(Start("[Settings]\nDesc=Demo\n"));
  EXPECT_EQ(core.controllerKind, kCtlKindSimulation);
  EXPECT_EQ(core.codeFileName, "testctl.cod");
  EXPECT_EQ(core.nodeLimit, 1);
  // One of the two bits is enough to pass.
  EXPECT_NE(core.pendingWork.load() & (kPw200 | kPw400), 0u);
  EXPECT_EQ(ctl_get_type_handler(&core, kNcFeedMove), ctl_get_type_handler(&core, kNcRapidMove));
  EXPECT_NE(ctl_get_type_handler(&core, kNcFeedMove), nullptr);
  EXPECT_NE(ctl_get_type_handler(&core, kNcOutputOn), nullptr);
  EXPECT_EQ(GetMachineSettings().GetMachineProfilePath(), (folder / "TestCtl.INI").string());
  // Without "TestCtl.cfg" in the machine folder there is no fallback file.
  EXPECT_FALSE(GetMachineSettings().IsFallbackActive());
  // A second start fills the table afresh: a hook chained by the first start is gone.
  ctl_set_slot<kSlotStop>(core.driver, &ctl_return_false);
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_NE(ctl_slot<kSlotStop>(core.driver), &ctl_return_false);
}

TEST_F(SimCoreTest, AnAxisCountOfZeroFailsTheStart) {
  EXPECT_FALSE(Start("[Settings]\nNumAxes=0\n"));
}

// At the default rapid feed of 80 per minute an inch takes 60000 / 80 = 750 ms, so X needs 750 ms
// and Y 1500 ms. An axis still counts as moving at its exact end time and drops out of the mask
// one millisecond later, although its position is already final.
TEST_F(SimCoreTest, RapidMoveEndsEachAxisAtItsOwnTime) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(RapidTo(&core, 1, 2, 0), 1);
  EXPECT_EQ(Moving(), 0x3);
  Advance(750);
  EXPECT_EQ(Moving(), 0x3);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
  Advance(1);  // 751 ms
  EXPECT_EQ(Moving(), 0x2);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
  Advance(749);  // 1500 ms
  EXPECT_EQ(Moving(), 0x2);
  Advance(1);  // 1501 ms
  EXPECT_EQ(Moving(), 0);
  EXPECT_DOUBLE_EQ(core.axes[1].pos, 2.0);
  EXPECT_DOUBLE_EQ(core.axes[2].pos, 0.0);
}

TEST_F(SimCoreTest, ShortMovesAndEmptyMoves) {
  ASSERT_TRUE(Start());
  // Shorter than `MinDist` on X: only Y moves.
  ASSERT_EQ(RapidTo(&core, 0.0001, 1, 0), 1);
  // The default `MinDist` is 0.00025. The 0.0001 is dropped, not saved up: X still reads 0
  // afterwards.
  EXPECT_EQ(Moving(), 0x2);
  Advance(2000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 0.0);
  // A move that moves no axis is done at once.
  ASSERT_EQ(RapidTo(&core, 0, 1, 0), 1);
  EXPECT_EQ(Moving(), 0);
  // A move longer than the stroke is cut to it.
  ASSERT_EQ(RapidTo(&core, 0, 1, -20), 1);
  // Six inches, the default stroke, take 4500 ms, so the move is long over.
  Advance(10000);
  EXPECT_DOUBLE_EQ(core.axes[2].pos, -6.0);
}

TEST_F(SimCoreTest, FeedOverrideChangesTheSpeedOfMotionInProgress) {
  ASSERT_TRUE(Start());
  const double target[4] = {1, 0, 0, 0};
  double feed = 10;  // 6000 ms per inch
  ASSERT_EQ(ctl_slot<kSlotFeedTo>(core.driver)(&core, target, &feed), 1);
  Advance(3000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 0.5);
  ctl_set_feed_override(&core, 0.5);
  EXPECT_EQ(GetSimClock().Rate(), 50);
  // At rate 50, 2000 ms of clock time count as 1000 simulated ms, which at 6000 ms per inch adds a
  // sixth of an inch.
  Advance(2000);  // one simulated second
  EXPECT_NEAR(core.axes[0].pos, 0.5 + 1000.0 / 6000.0, 1e-12);
  ctl_set_feed_override(&core, 1.0);
  Advance(10000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
  // A feed above the maximum runs at the maximum (50: 1200 ms per inch).
  const double back[4] = {0, 0, 0, 0};
  feed = 500;
  ASSERT_EQ(ctl_slot<kSlotFeedTo>(core.driver)(&core, back, &feed), 1);
  Advance(1200);
  // As with rapids, the axis is still reported at its exact end time of 1200 ms.
  EXPECT_EQ(Moving(), 1);
  Advance(1);
  EXPECT_EQ(Moving(), 0);
}

TEST_F(SimCoreTest, AZeroFeedStillEnds) {
  ASSERT_TRUE(Start("[Settings]\nMinFeed=1\n"));
  const double target[4] = {0.5, 0, 0, 0};
  double feed = 0;
  ASSERT_EQ(ctl_slot<kSlotFeedTo>(core.driver)(&core, target, &feed), 1);
  // The zero feed is raised to `MinFeed`: half an inch at 1 per minute takes 30000 ms, plus one
  // for the axis to leave the moving mask.
  Advance(30001);  // at the minimum feed of 1 per minute
  EXPECT_EQ(Moving(), 0);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 0.5);
}

TEST_F(SimCoreTest, JogStopsAtTheSoftLimitOnlyWhenHomed) {
  ASSERT_TRUE(Start("[Axis1]\nPos=-5\n[Settings]\nLinearFeed=60\n"));
  // With this set a jog runs until something limits it; with 0 it covers `jogStep` once.
  core.continuousJog = 1;
  core.statusWord.fetch_or(kStSoftLimits | kStHomed);
  // The first mask selects the axes, the second those that travel negative. Y therefore runs
  // upwards from -5, and its default soft range of -6 to 0 ends the jog at 0.
  ASSERT_EQ(ctl_jog_start(&core, 0x2, 0), 1);
  Advance(60000);
  EXPECT_EQ(Moving(), 0);
  EXPECT_DOUBLE_EQ(core.axes[1].pos, 0.0);  // the positive soft limit of Y
  // Unhomed the jog runs the full stroke.
  core.axes[1].pos = -5;
  core.statusWord.fetch_and(~kStHomed);
  ASSERT_EQ(ctl_jog_start(&core, 0x2, 0), 1);
  Advance(60000);
  // From -5 the whole stroke of 6 ends at 1, beyond the soft limit that held before.
  EXPECT_DOUBLE_EQ(core.axes[1].pos, 1.0);
  // A step jog moves by the jog step, negative for axes in the direction mask.
  core.continuousJog = 0;
  core.jogStep = 0.25;
  // The homed bit is still off. X's default soft range starts at 0, so the step to -0.25 is only
  // possible without that limit.
  ASSERT_EQ(ctl_jog_start(&core, 0x1, 0x1), 1);
  Advance(60000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, -0.25);
}

TEST_F(SimCoreTest, JogOverrideCountsOnlyInJogMode) {
  ASSERT_TRUE(Start());
  // The jog override is a percentage, while the feed override further down is a factor.
  ctl_set_jog_override(&core, 50);
  EXPECT_EQ(GetSimClock().Rate(), 100);
  core.statusWord.fetch_or(kStJogMode);
  ctl_set_jog_override(&core, 50);
  EXPECT_EQ(GetSimClock().Rate(), 50);
  ctl_set_feed_override(&core, 0.5);
  // Both overrides multiply in jog mode: 100 * 0.5 * 0.5 = 25.
  EXPECT_EQ(GetSimClock().Rate(), 25);
}

TEST_F(SimCoreTest, HaltStopsAtTheLastComputedPosition) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(RapidTo(&core, 2, 0, 0), 1);
  // Half of the 750 ms that an inch takes, hence the 0.5 expected after the halt.
  Advance(375);
  ctl_halt(&core);
  EXPECT_EQ(Moving(), 0);
  Advance(5000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 0.5);
}

// Only output 3 carries `Reset=1`. Clearing errors and stopping must each switch it off and leave
// output 4 alone, so it is switched on again between the two.
TEST_F(SimCoreTest, OutputsAndTheResetOutputs) {
  ASSERT_TRUE(Start("[OUTPUT3]\nDesc=Coolant\nReset=1\n[OUTPUT4]\nDesc=Lamp\n"));
  ASSERT_TRUE(ctl_set_output(&core, 3, true));
  ASSERT_TRUE(ctl_set_output(&core, 4, true));
  EXPECT_TRUE(OutputOn(core, 3));
  // Two outputs were set and the value is 1, so it works as a flag and not as a count.
  EXPECT_EQ(core.outputsChanged.load(), 1);
  ctl_clear_errors(&core);
  EXPECT_FALSE(OutputOn(core, 3));
  EXPECT_TRUE(OutputOn(core, 4));
  ctl_set_output(&core, 3, true);
  ctl_stop(&core);
  EXPECT_FALSE(OutputOn(core, 3));
  EXPECT_TRUE(OutputOn(core, 4));
}

TEST_F(SimCoreTest, OtherEntriesAnswerFromTheCore) {
  ASSERT_TRUE(Start("[Axis2]\nPos=1.5\n"));
  EXPECT_FALSE(ctl_refresh_homed(&core));
  ctl_set_homed(&core, true);
  EXPECT_TRUE(ctl_refresh_homed(&core));
  EXPECT_DOUBLE_EQ(ctl_slot<kSlotCapturedPos>(core.driver)(&core, 2), 1.5);
  // Index 3 lies beyond the three configured axes and reads as 0.
  EXPECT_DOUBLE_EQ(ctl_slot<kSlotCapturedPos>(core.driver)(&core, 3), 0.0);
  char text[256] = "x";
  EXPECT_EQ(ctl_slot<kSlotErrorText>(core.driver)(&core, text), 0);
  EXPECT_EQ(ctl_status_code(&core), kCtlUnknownError);
  const char* name = "ABC";
  char out[256];
  EXPECT_EQ(ctl_var_name(&core, &name, out), 1027);
  double value = 0;
  EXPECT_EQ(ctl_var_read(&core, &name, &value), 0);
  EXPECT_EQ(ctl_var_write(&core, &name, "1"), 0);
  // Simulated time stands still while paused: nothing counts as moving.
  ASSERT_EQ(RapidTo(&core, 1, 0, 0), 1);
  GetSimClock().Pause();
  EXPECT_EQ(Moving(), 0);
  Advance(5000);
  // The poll at the end of the pause may not finish the move, however far the outer clock has
  // gone.
  EXPECT_LT(core.axes[0].pos, 1.0);
  // This driver entry sets simulated time going again, after which the move runs to its target.
  ctl_slot<kSlotFinishPause>(core.driver)(&core);
  Advance(5000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
}

TEST_F(SimCoreTest, DetailsTextEndsWithTheDiagCode) {
  ASSERT_TRUE(Start());
  // With true the call reports success without showing a text; with false the text goes to the
  // shell.
  EXPECT_EQ(ctl_show_control_details(&core, true), 1);
  EXPECT_TRUE(shell.details.empty());
  ctl_show_control_details(&core, false);
  ASSERT_EQ(shell.details.size(), 1u);
  const std::string prefix = "Simulation Control\r\nAxes: 3\r\nATC: Disabled\r\nDiag: ";
  ASSERT_EQ(shell.details[0].substr(0, prefix.size()), prefix);
  // The code itself may vary, so only its length of eight characters is checked.
  EXPECT_EQ(shell.details[0].size(), prefix.size() + 8);
}

TEST_F(SimCoreTest, TheDemoMillStarts) {
  std::filesystem::copy_file(std::filesystem::path(VELD_SAMPLES_DIR) / "machines/DemoMill3/TestCtl.ini",
                             folder / "TestCtl.ini");
  // Calls ctl_init itself, so that the sample copied into the folder is the profile being read.
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_EQ(core.description, "Demo 3-Axis Mill (simulated)");
  EXPECT_STREQ(core.axisLetters, "XYZ");
  EXPECT_DOUBLE_EQ(core.axes[0].stroke, 12);
  EXPECT_STREQ(ctl_output_name(&core, 1), "Flood Coolant");
  EXPECT_EQ(core.currentCoordSys, 1);
  // Rapid 200: 300 ms per inch.
  ASSERT_EQ(RapidTo(&core, 1, 0, 0), 1);
  Advance(300);
  EXPECT_EQ(Moving(), 1);
  Advance(1);
  EXPECT_EQ(Moving(), 0);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
}

// ---- The core running a program on the simulation control -------------------------------------

int EndOfProgramDefault(void*, void* item, int phase) {
  // The item is treated as a motion node only in the prepare phase. The status set here is what
  // ctl_status_code reports once the program has ended.
  if (phase == kPhasePrepare) static_cast<CtlMotionNode*>(item)->status = kCtlNormalStop;
  return 1;
}

// The mask names X and Y only, so Z is not programmed. `start` has to be the point where the
// previous move ends, since the block is built before the program runs.
NcBlock* FeedTo(double x, double y, double feed, const double start[4]) {
  NcAxisPos target{};
  target.coords[0] = x;
  target.coords[1] = y;
  target.mask = 0x3;
  return nc_block_new_feed_move(&target, feed, start, 0);
}

TEST_F(SimCoreTest, StartedCoreRunsMovesAndOutputsToTheProgramEnd) {
  interp.defaults[kNcEndOfProgram] = &EndOfProgramDefault;
  ASSERT_TRUE(Start("[OUTPUT5]\nDesc=Air\n"));
  const double origin[4] = {0, 0, 0, 0};
  const double first[4] = {1, 0, 0, 0};
  interp.blocks.push_back(FeedTo(1, 0, 30, origin));  // 2000 ms
  interp.blocks.push_back(nc_block_new_output(1, 5));
  interp.blocks.push_back(FeedTo(1, 0.5, 30, first));  // 1000 ms
  interp.blocks.push_back(nc_block_alloc(kNcEndOfProgram));
  // Tells the fake interpreter that no further blocks follow the four above.
  interp.ended = true;
  int steps = 0;
  uint64_t elapsed = 0;
  // The cap on the steps turns a core that never finishes into a failed test instead of an endless
  // loop.
  while (ctl_step(&core) != 0 && steps < 10000) {
    ++steps;
    Advance(10);
    elapsed += 10;
    // At 2000 ms per inch half the distance is reached after 1000 ms. The tolerance of 0.02 equals
    // 40 ms, or four loop steps, for getting the move under way.
    if (elapsed == 1000) {
      // One move at a time: the second move has not started halfway through the first.
      EXPECT_NEAR(core.axes[0].pos, 0.5, 0.02);
      EXPECT_DOUBLE_EQ(core.axes[1].pos, 0.0);
      EXPECT_FALSE(OutputOn(core, 5));
    }
  }
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
  EXPECT_DOUBLE_EQ(core.axes[1].pos, 0.5);
  EXPECT_TRUE(OutputOn(core, 5));
  EXPECT_GE(elapsed, 3000u);
  // The moves alone take 3000 ms; the rest allows up to 200 ms, twenty steps, for passing from
  // node to node.
  EXPECT_LT(elapsed, 3200u);
  double last[4];
  // The output and the program end came after the last move, and its target must still be known.
  ASSERT_TRUE(ctl_last_move_target(&core, last));
  EXPECT_DOUBLE_EQ(last[1], 0.5);
  ctl_release_all_nodes(&core);
}

TEST_F(SimCoreTest, FeedholdOverAMoveStopsSimulatedTimeAndPromptsWithTheLine) {
  ASSERT_TRUE(Start());
  const double origin[4] = {0, 0, 0, 0};
  interp.blocks.push_back(FeedTo(1, 0, 30, origin));
  // The block needs a few steps to become the active node; five is the most the test grants.
  for (int i = 0; i < 5 && core.activeNode == nullptr; ++i) {
    ctl_step(&core);
    Advance(10);
  }
  ASSERT_NE(core.activeNode, nullptr);
  Advance(500);
  const double before = core.axes[0].pos;
  EXPECT_GT(before, 0.0);
  // The stored line counts from 0 and the message from 1, so 41 is shown as 42.
  core.stopLine = 41;
  // With both bits set the pause takes hold in the middle of the move. The next test sets the
  // request alone and gets a queued node instead.
  core.statusWord.fetch_or(kStFeedholdPaused | kStFeedholdRequest);
  ctl_step(&core);
  EXPECT_TRUE(GetSimClock().Paused());
  EXPECT_EQ(shell.pauses.size(), 1u);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0], "Feedhold at Line 42");
  EXPECT_NE(ctl_status(&core) & kStFeedholdActive, 0u);
  Advance(5000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, before);
  // Resuming continues the move where it stood.
  ctl_driver_finish(&core);
  EXPECT_FALSE(GetSimClock().Paused());
  Advance(10000);
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.0);
  ctl_release_all_nodes(&core);
}

TEST_F(SimCoreTest, FeedholdWithoutThePausedBitQueuesThePauseNode) {
  ASSERT_TRUE(Start());
  core.statusWord.fetch_or(kStFeedholdRequest);
  ctl_step(&core);
  // The pause node went through the lists at once (nothing else was outstanding).
  ASSERT_NE(core.activeNode, nullptr);
  // A node without a block is how the pause is told from a program step.
  EXPECT_EQ(core.activeNode->block, nullptr);
  EXPECT_TRUE(shell.messages.empty());
  // The request is used up and replaced by the active bit, so a later step does not queue a second
  // pause.
  EXPECT_EQ(ctl_status(&core) & kStFeedholdRequest, 0u);
  EXPECT_NE(ctl_status(&core) & kStFeedholdActive, 0u);
  ctl_release_all_nodes(&core);
}

}  // namespace
}  // namespace veld::test
