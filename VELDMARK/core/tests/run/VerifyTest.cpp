// The verify driver table and its substitution.
#include <gtest/gtest.h>

#include "RunFixture.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlVerify.h"

namespace veld::test {
namespace {

// Serves as a marker handler: the tests look it up by its address, and none of them reads the 7 it
// returns.
int Completes(void*, void*, int) { return 7; }

class VerifyTest : public RunFixture {};

TEST_F(VerifyTest, SubstitutionSwapsTheTablesAndRestoreGivesThemBack) {
  // The defaults have to be in place before Start, which fills the core's handler table from them.
  // The dwell and the message get the same handler on purpose: substitution must replace the first
  // and leave the second.
  interp.defaults[kNcDwell] = &Completes;
  interp.defaults[kNcMessage] = &Completes;
  ASSERT_TRUE(Start());
  CtlDriverTable* own = core.driver;
  const CtlTypeHandler simMotion = ctl_get_type_handler(&core, kNcFeedMove);
  ASSERT_NE(simMotion, nullptr);
  // A limit of 5 differs from the 1 that substitution sets, so both the change and the return to 5
  // can be seen.
  core.nodeLimit = 5;
  core.interlocks.store(0x7);

  ASSERT_TRUE(ctl_substitute_driver(&core));
  EXPECT_TRUE(ctl_driver_substituted());
  EXPECT_EQ(core.driver, ctl_verify_table());
  EXPECT_EQ(core.nodeLimit, 1);
  // Of the three bits in 0x7, substitution clears bits 0 and 1 and keeps bit 2, which leaves 0x4.
  EXPECT_EQ(core.interlocks.load(), 0x4u);
  // Feed and rapid blocks and dwells complete at once; other types keep the interpreter's
  // defaults.
  const CtlTypeHandler verifyMotion = ctl_get_type_handler(&core, kNcFeedMove);
  EXPECT_NE(verifyMotion, simMotion);
  // The item is null here, so this handler must answer the poll without touching a node; 1 means
  // the block is complete.
  EXPECT_EQ(verifyMotion(&core, nullptr, kPhasePoll), 1);
  EXPECT_EQ(ctl_get_type_handler(&core, kNcToolNumber), verifyMotion);
  EXPECT_EQ(ctl_get_type_handler(&core, kNcDwell), verifyMotion);
  EXPECT_EQ(ctl_get_type_handler(&core, kNcMessage), &Completes);
  // Only one substitution at a time.
  EXPECT_FALSE(ctl_substitute_driver(&core));

  // The result is 1 whether or not there was something to restore, as the second call below shows,
  // so ctl_driver_substituted is what tells the two apart.
  EXPECT_EQ(RestoreControlDriver(&core), 1);
  EXPECT_FALSE(ctl_driver_substituted());
  EXPECT_EQ(core.driver, own);
  EXPECT_EQ(ctl_get_type_handler(&core, kNcFeedMove), simMotion);
  EXPECT_EQ(core.nodeLimit, 5);
  // Without a substitution nothing changes.
  EXPECT_EQ(RestoreControlDriver(&core), 1);
  EXPECT_EQ(core.driver, own);
}

TEST_F(VerifyTest, AnEstimateKeepsItsOwnHandlerTable) {
  ASSERT_TRUE(Start());
  const CtlTypeHandler simMotion = ctl_get_type_handler(&core, kNcFeedMove);
  // The flag is set before the substitution and cleared only after the restore, because both have
  // to leave the type handlers alone while an estimate is on.
  core.estimating.store(1);
  ASSERT_TRUE(ctl_substitute_driver(&core));
  EXPECT_EQ(ctl_get_type_handler(&core, kNcFeedMove), simMotion);
  RestoreControlDriver(&core);
  EXPECT_EQ(ctl_get_type_handler(&core, kNcFeedMove), simMotion);
  core.estimating.store(0);
}

TEST_F(VerifyTest, RunStartAndEndKeepTheMachineStateAndTheFourthAxis) {
  ASSERT_TRUE(Start("[Settings]\nNumAxes=4\n"));
  ASSERT_EQ(core.axisCount, 4);
  core.currentTool = 3;
  core.spindleSpeed = 1200;
  core.currentCoordSys = 2;
  core.totalOffset[2] = -1.5;
  core.g92Offset[0] = 0.25;
  core.statusWord.fetch_or(kStSoftLimits);
  const double positions[4] = {1, -1, -0.5, 90};
  for (int a = 0; a < 4; ++a) core.axes[a].pos = positions[a];
  // Taken with the soft limits already on and before the substitution, so the comparison at the
  // end covers the whole status word.
  const uint32_t statusBefore = ctl_status(&core);
  ASSERT_TRUE(ctl_substitute_driver(&core));
  // The slot is reached through core.driver, so the substitution must come first. When it returns,
  // the fourth axis and the soft limits are off for the run.
  ASSERT_EQ(ctl_slot<kSlotRunStart>(core.driver)(&core), 1);
  EXPECT_EQ(core.axisCount, 3);
  EXPECT_EQ(ctl_status(&core) & kStSoftLimits, 0u);
  // What the program changes while it is verified.
  core.currentTool = 7;
  core.spindleSpeed = 5000;
  core.currentCoordSys = 4;
  core.totalOffset[2] = 3;
  core.g92Offset[0] = 1;
  // This bit was clear in statusBefore, so the run end has to remove what the program set as well
  // as bring the soft limits back.
  core.statusWord.fetch_or(kStOptionalStop);
  // The position displays follow the verified path.
  for (int a = 0; a < 3; ++a) core.axes[a].pos = 0.1 * a;
  // Cleared after the moves, so a 1 found later can only come from the run end or the restore.
  // Axis 3 was not moved, yet its flag must be raised too.
  for (int a = 0; a < 4; ++a) core.axes[a].positionChanged.store(0);
  // The run end has to be called before the restore: afterwards core.driver is the machine's own
  // table again, and the saved state would not be put back by this slot.
  ASSERT_EQ(ctl_slot<kSlotRunEnd>(core.driver)(&core), 1);
  RestoreControlDriver(&core);
  EXPECT_EQ(core.axisCount, 4);
  EXPECT_EQ(core.currentTool, 3);
  EXPECT_EQ(core.spindleSpeed, 1200);
  EXPECT_EQ(core.currentCoordSys, 2);
  EXPECT_EQ(core.totalOffset[2], -1.5);
  EXPECT_EQ(core.g92Offset[0], 0.25);
  EXPECT_EQ(ctl_status(&core), statusBefore);
  // The machine is where it was before the verify, and the displays are told.
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(core.axes[a].pos, positions[a]) << a;
    EXPECT_EQ(core.axes[a].positionChanged.load(), 1) << a;
  }
}

TEST_F(VerifyTest, OutputsChangeOnlyInTheCoreAndResetOutputsGoOff) {
  ASSERT_TRUE(Start());
  // Output 5 is flagged for the reset and output 9 is not, so the reset below has one to switch
  // off and one to leave on.
  Bits512_Set(&core.resetOutputs, 5, true);
  CtlDriverTable* table = ctl_verify_table();
  core.outputsChanged.store(0);
  ASSERT_EQ(ctl_slot<kSlotSetOutput>(table)(&core, 5, 1), 1);
  ASSERT_EQ(ctl_slot<kSlotSetOutput>(table)(&core, 9, 1), 1);
  EXPECT_TRUE(Bits512_Test(&core.outputStates, 5));
  EXPECT_TRUE(Bits512_Test(&core.outputStates, 9));
  // Two outputs were switched and the value is still 1: it is a flag, not a count.
  EXPECT_EQ(core.outputsChanged.load(), 1);
  // The end-of-run reset switches off only the outputs flagged to be reset.
  ASSERT_EQ(ctl_slot<kSlotResetOutputs>(table)(&core), 1);
  EXPECT_FALSE(Bits512_Test(&core.outputStates, 5));
  EXPECT_TRUE(Bits512_Test(&core.outputStates, 9));
  // Nothing moves in a verify run, and the axis record answers the captured position.
  core.axes[1].pos = 2.5;
  EXPECT_EQ(ctl_slot<kSlotAxesMoving>(table)(&core, 0xF), 0);
  EXPECT_EQ(ctl_slot<kSlotCapturedPos>(table)(&core, 1), 2.5);
  // An error text sets status 10 and gives none.
  char text[256] = "x";
  EXPECT_EQ(ctl_slot<kSlotErrorText>(table)(&core, text), 0);
  EXPECT_EQ(ctl_status_code(&core), kCtlUnknownError);
  // The buffer started as "x", so an empty string shows that the slot wrote the terminator itself.
  EXPECT_EQ(text[0], '\0');
}

TEST_F(VerifyTest, AnEstimateSwitchesNoOutputsAndTheTableIsWholeAgainAfterwards) {
  ASSERT_TRUE(Start());
  CtlDriverTable* table = ctl_verify_table();
  // The verify table is shared by all runs, so an entry exchanged for an estimate and not put back
  // would still be there in the next verify run.
  const CtlAnyFn setOutput = table->slots[kSlotSetOutput];
  // Despite the variable's name this is the kSlotUpdateStatus entry, not kSlotPoll.
  const CtlAnyFn poll = table->slots[kSlotUpdateStatus];
  core.estimating.store(1);
  ASSERT_TRUE(ctl_substitute_driver(&core));
  ctl_slot<kSlotRunStart>(core.driver)(&core);
  // The slot still reports success with 1, so the program goes on as if output 9 had been
  // switched, while outputStates stays unchanged.
  ASSERT_EQ(ctl_slot<kSlotSetOutput>(table)(&core, 9, 1), 1);
  EXPECT_FALSE(Bits512_Test(&core.outputStates, 9));
  ctl_slot<kSlotRunEnd>(core.driver)(&core);
  RestoreControlDriver(&core);
  core.estimating.store(0);
  EXPECT_EQ(table->slots[kSlotSetOutput], setOutput);
  EXPECT_EQ(table->slots[kSlotUpdateStatus], poll);
}

}  // namespace
}  // namespace veld::test
