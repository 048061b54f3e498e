// The default handlers in their execution phases: what they show, when they are done, what they
// change in the core.
#include "ExecuteFixture.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld::handlertest {
namespace {

// Runs one dwell through its phases on the hand-moved clock, so each shown tenth is exact.
TEST_F(ExecuteTest, DwellCountsDownInTenthsAndWaitsForItsTime) {
  Node(nc_block_new_dwell(1.5));
  Call(kPhasePrepare);
  EXPECT_EQ(node->flags & (kNodePauseBefore | kNodeDrainAfter), kNodePauseBefore | kNodeDrainAfter);
  Call(kPhaseStart);
  EXPECT_EQ(LastMessage(), "Programmed Pause...  1.5 Seconds remaining");
  const size_t shown = shell.messages.size();
  EXPECT_EQ(Call(kPhasePoll), 0);  // the same tenth: not shown again
  EXPECT_EQ(shell.messages.size(), shown);
  // 1500 - 300 leaves 1200 ms, which is 12 tenths.
  clock.Advance(300);
  EXPECT_EQ(Call(kPhasePoll), 0);
  EXPECT_EQ(LastMessage(), "Programmed Pause...  1.2 Seconds remaining");
  // Now the full 1500 ms have passed and 0 tenths are left.
  clock.Advance(1200);
  EXPECT_EQ(Call(kPhasePoll), 1);
  Call(kPhaseEnd);
  EXPECT_EQ(LastMessage(), "");
}

// Runs both wait types against the same input, so that a handler that ignored the type would fail
// one of them.
TEST_F(ExecuteTest, WaitsForAnInputEndWhenItReachesTheWantedState) {
  struct Case {
    int type;
    bool doneWhenOn;
  };
  for (const Case c : {Case{kNcWaitInputOn, true}, Case{kNcWaitInputOff, false}}) {
    SCOPED_TRACE(c.type);
    // The input starts in the opposite state; otherwise the first poll would be done at once.
    Bits512_Set(&core.inputStates, 2, !c.doneWhenOn);
    Node(nc_block_new_wait_input(c.type, 2));
    Call(kPhaseStart);
    // Input 2 counts from 0 and is shown as #3. Only the start of the text is compared, as the
    // name of the state follows it.
    EXPECT_EQ(LastMessage().rfind("Waiting for Input #3 to go ", 0), 0u) << LastMessage();
    EXPECT_EQ(Call(kPhasePoll), 0);
    Bits512_Set(&core.inputStates, 2, c.doneWhenOn);
    EXPECT_EQ(Call(kPhasePoll), 1);
  }
}

// The same warning is run twice: in the ordinary run it is only shown, in the strict one it also
// sets status 36 and lets the earlier moves finish first.
TEST_F(ExecuteTest, WarningsStopTheRunOnlyWhenWarningsCountAsErrors) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    // Stores the whole word, so nothing of the first pass is left in the second.
    core.statusWord.store(strict ? kStWarningsAsErrors : 0);
    Node(nc_block_new_message(1, 0, "Check the clamp", 2));
    Call(kPhasePrepare);
    Call(kPhaseStart);
    EXPECT_EQ(LastMessage(), "Check the clamp");
    EXPECT_EQ(node->status, strict ? 36 : 0);
    EXPECT_EQ((node->flags & kNodePauseBefore) != 0, strict);
  }
}

TEST_F(ExecuteTest, AMessageMarkedToWaitIsSentOnlyOnceTheControllerIsEmpty) {
  const struct {
    int32_t flags;
    uint32_t nodeFlags;
  } cases[] = {
      {0, 0},
      {kNcMessageWaitEmpty, kNodePauseBefore},
      // Pausing after the message already drains before and after it.
      {kNcMessageWaitEmpty | 0x2, kNodePauseBefore | kNodeDrainAfter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    NcBlock* b = nc_block_new_message(0, 0, "Setting X-Axis Reference Position", 1);
    // The flag is added to those the constructor has set, not put in their place.
    b->message.flags |= c.flags;
    Node(b);
    Call(kPhasePrepare);
    EXPECT_EQ(node->flags & (kNodePauseBefore | kNodeDrainAfter), c.nodeFlags);
    // The mark only delays the message: it neither pauses nor stops the run.
    if ((c.flags & 0x2) == 0) {
      Call(kPhaseStart);
      EXPECT_EQ(LastMessage(), "Setting X-Axis Reference Position");
      EXPECT_EQ(node->status, 0);
      EXPECT_EQ(Call(kPhasePoll), 1);
    }
  }
}

// Covers the two message bits that act on the core: 0x4 sets the handler flag, and the pause asks
// the shell once.
TEST_F(ExecuteTest, AProgramMessageMarksTheCoreAndAPausingOnePausesTheRun) {
  core.capabilities.store(kCapPause);
  NcBlock* b = nc_block_new_message(0, 1, "Turn the part", 1);
  b->message.flags |= 0x4;
  Node(b);
  Call(kPhaseStart);
  EXPECT_NE(ctl_status(&core) & kStHandlerFlag, 0u);
  EXPECT_EQ(shell.pauses.size(), 1u);
  // The test sets and clears the paused bit itself, in place of a controller, to show that the
  // poll follows this bit alone.
  core.statusWord.fetch_or(kStPaused);
  EXPECT_EQ(Call(kPhasePoll), 0);
  core.statusWord.fetch_and(~kStPaused);
  EXPECT_EQ(Call(kPhasePoll), 1);
}

// The output must be valid before the block starts. The cleared handler shows that no poll is
// needed, and the driver has received exactly one switch: output 5 to 1.
TEST_F(ExecuteTest, OutputsSwitchThroughTheCoreAndCompleteAtOnce) {
  Bits512_Set(&core.validOutputs, 5, true);
  Node(nc_block_new_output(1, 5));
  EXPECT_NE(Call(kPhaseStart), 0);
  EXPECT_EQ(node->handler, nullptr);
  ASSERT_EQ(driver.outputs.size(), 1u);
  EXPECT_EQ(driver.outputs[0], std::make_pair(5, 1));
}

// Three block types end a run in the same way and differ only in the node status. All of it
// happens in the prepare phase, before any start.
TEST_F(ExecuteTest, TheEndOfTheProgramStopsTheRunWithItsStatus) {
  struct Case {
    int type;
    int status;
  };
  for (const Case c : {Case{kNcEndOfProgram, 1}, Case{kNcError, 28}, Case{kNcErrorList, 27}}) {
    SCOPED_TRACE(c.type);
    // Both words are cleared for each case; bits left by the one before would let the checks pass
    // by themselves.
    core.statusWord.store(0);
    interp.flags = 0;
    Node(nc_block_alloc(c.type));
    Call(kPhasePrepare);
    EXPECT_EQ(node->status, c.status);
    EXPECT_EQ(ctl_status(&core) & (kStInterpHeld | kStWaitAnswer), kStInterpHeld | kStWaitAnswer);
    EXPECT_EQ(interp.flags & (kNcInterpCoreSawEnd | kNcInterpInputEnded),
              kNcInterpCoreSawEnd | kNcInterpInputEnded);
  }
}

// Stops the spindle and starts it again with no time between, so the whole 3000 ms delay is still
// to be waited for.
TEST_F(ExecuteTest, ASpindleStartRightAfterAStopWaitsForTheRestartDelay) {
  core.spindleStartWait = 3000;
  core.ioCapabilities = 1;
  Bits512_Set(&core.validOutputs, 0, true);
  // Output 0 is on, so the spindle counts as running when the stop comes.
  Bits512_Set(&core.outputStates, 0, true);
  Node(nc_block_new_spindle(0));
  Call(kPhaseStart);
  ASSERT_FALSE(driver.outputs.empty());
  EXPECT_EQ(driver.outputs.back(), std::make_pair(0, 0));
  // The test driver only records the switch, so the state of the output is changed by hand.
  Bits512_Set(&core.outputStates, 0, false);

  Node(nc_block_new_spindle(1));
  Call(kPhasePrepare);
  EXPECT_NE(node->flags & kNodePauseBefore, 0u);
  Call(kPhaseStart);
  EXPECT_EQ(LastMessage(), "Waiting for Spindle to Start...");
  // At 2999 ms the last switch is still the one to off; one more millisecond completes the delay,
  // and that same poll switches on and clears the text.
  clock.Advance(2999);
  EXPECT_EQ(Call(kPhasePoll), 0);
  EXPECT_EQ(driver.outputs.back(), std::make_pair(0, 0));
  clock.Advance(1);
  EXPECT_EQ(Call(kPhasePoll), 1);
  EXPECT_EQ(driver.outputs.back(), std::make_pair(0, 1));
  EXPECT_EQ(LastMessage(), "");
}

// Starts one block after another on the same core; each check sees what the latest block left
// there.
TEST_F(ExecuteTest, OffsetsUnitsAndToolsTakeTheBlocksValues) {
  const double offset[4] = {1, 2, 3, 0};
  Node(nc_block_new_coord_sys(2, offset));
  Call(kPhaseStart);
  EXPECT_EQ(core.currentCoordSys, 2);
  EXPECT_DOUBLE_EQ(core.totalOffset[1], 2);

  Node(nc_block_new_tool_length(kNcToolLength2, 1, 7, 4, offset));
  Call(kPhaseStart);
  // Length type 2 marks its offset number with 0x100, so 7 is kept as 0x107.
  EXPECT_EQ(core.activeOffset, 7 | 0x100);
  Node(nc_block_new_tool_length(kNcToolLength1, 3, -4, 4, offset));
  Call(kPhaseStart);
  EXPECT_EQ(core.activeOffset, -1);
  Node(nc_block_new_tool_length_cancel(offset));
  Call(kPhaseStart);
  EXPECT_EQ(core.activeOffset, 0);

  Node(nc_block_new_int61(12));
  Call(kPhaseStart);
  EXPECT_EQ(core.currentTool, 12);
  Node(nc_block_new_units(1));
  Call(kPhaseStart);
  EXPECT_EQ(core.units, 1);
}

// Follows a value from the variable that offers it to the variable that takes it, then does the
// same with a cancelled dialog.
TEST_F(ExecuteTest, TheOperatorsValueGoesIntoItsVariableOrCancelStopsTheRun) {
  nc_var_set(&core.macroVars, 101, 2.5);
  ui.AnswerInputValue(7.25);
  // 120 takes the answer, 101 supplies the 2.5 offered first, and 0 to 10 is the allowed range.
  Node(nc_block_new_input_value(120, 101, 0, 10, "Stock height"));
  Call(kPhaseStart);
  EXPECT_EQ(Call(kPhasePoll), 0);  // the dialog has not run yet
  // Runs the posted dialog, which until now was only queued; this stands for the UI thread getting
  // its turn.
  ui.RunPending();
  EXPECT_EQ(Call(kPhasePoll), 1);
  ASSERT_EQ(ui.Prompts().size(), 1u);
  EXPECT_EQ(ui.Prompts()[0].prompt, "Stock height");
  EXPECT_DOUBLE_EQ(ui.Prompts()[0].value, 2.5);
  double value = 0;
  ASSERT_TRUE(nc_var_get(&core.macroVars, 120, &value));
  EXPECT_DOUBLE_EQ(value, 7.25);
  EXPECT_EQ(ctl_status_code(&core), 0);

  // No value stands for Cancel: the node is done, but the core now holds the operator stop.
  ui.AnswerInputValue(std::nullopt);
  Node(nc_block_new_input_value(121, -1, 0, 10, "Again"));
  Call(kPhaseStart);
  ui.RunPending();
  EXPECT_EQ(Call(kPhasePoll), 1);
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
}

// Checks that the dialog's own reference to the answer outlives the node.
TEST_F(ExecuteTest, AValueDialogStillOpenWhenTheNodeGoesAnswersHarmlessly) {
  Node(nc_block_new_input_value(122, -1, 0, 10, "Late"));
  Call(kPhaseStart);
  // Frees node and block; the posted dialog must not use either when it runs below.
  Release();  // the run stopped while the dialog waits
  ui.AnswerInputValue(1.0);
  EXPECT_EQ(ui.RunPending(), 1u);
  double value = 0;
  // The value is still stored, as only the answer to the node has lost its reader.
  EXPECT_TRUE(nc_var_get(&core.macroVars, 122, &value));
}

// The same command with 1 and then 0 sets and clears the status bit given as its last argument.
TEST_F(ExecuteTest, SetDataSwitchesStatusBitsAndTheFeedOverride) {
  Node(nc_block_new_set_data(5, 1, 1, 1, 2, 1, 0x10));
  Call(kPhasePrepare);
  EXPECT_NE(node->flags & kNodePauseBefore, 0u);
  Call(kPhaseStart);
  EXPECT_NE(ctl_status(&core) & 0x10, 0u);
  Node(nc_block_new_set_data(5, 1, 1, 1, 2, 0, 0x10));
  Call(kPhaseStart);
  EXPECT_EQ(ctl_status(&core) & 0x10, 0u);

  // Set first, so that the check below sees the block clear it.
  core.statusWord.fetch_or(kStFeedOverride);
  Node(nc_block_new_set_data(5, 1, 1, 0, 3, 1, 0));
  Call(kPhaseStart);
  EXPECT_EQ(ctl_status(&core) & kStFeedOverride, 0u);
}

// The first call only starts the timing, for the count is 1 and not 2 after the repeat; 65000 ms
// on the clock become 65 seconds.
TEST_F(ExecuteTest, ARepeatCountsAPassOfTheProgram) {
  ctl_record_pass(&core, false);
  clock.Advance(65000);
  Node(nc_block_new_repeat(3, 2));
  Call(kPhaseEnd);
  EXPECT_EQ(core.passes.count, 1);
  EXPECT_EQ(core.passes.totalSeconds, 65u);
}

}  // namespace
}  // namespace veld::handlertest
