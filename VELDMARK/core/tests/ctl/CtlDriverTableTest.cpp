/*
 * Exercises the driver table and the core functions that call through it, with a fake driver
 * recording what reaches each slot. A test installs a hook with ctl_set_slot, calls a ctl_
 * function, and then compares its answer, the core's fields and the driver's recorded calls or
 * outputs. Both sides matter, because a function can answer success without having asked the
 * driver. Hooks are functions or lambdas without captures, so what they record lives in globals or
 * function-level statics, which persist between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VELDMARK/core/testing/CtlFakes.h"

namespace veld::test {
namespace {

// Two hooks chained into slot 0, each saving the entry it displaced.
std::vector<std::string> g_order;
CtlOpFn g_prevA = nullptr;
CtlOpFn g_prevB = nullptr;

// The null check ends the chain with 0 when there is no earlier entry to pass the call on to.
int HookA(CtlCore* core) {
  g_order.push_back("A");
  return g_prevA != nullptr ? g_prevA(core) : 0;
}
int HookB(CtlCore* core) {
  g_order.push_back("B");
  return g_prevB != nullptr ? g_prevB(core) : 0;
}

TEST(CtlDriverTable, ChainedHooksRunInReverseOrderEachCallingTheOneItDisplaced) {
  FakeDriver driver;
  g_order.clear();
  // ctl_set_slot returns the entry it replaces, so g_prevA holds the fake driver's own close
  // function and g_prevB holds HookA. A call then runs HookB, HookA and the driver in that order,
  // and closeResult travels back through both hooks.
  g_prevA = ctl_set_slot<kSlotClose>(&driver.table, &HookA);
  g_prevB = ctl_set_slot<kSlotClose>(&driver.table, &HookB);
  CtlCore core;
  core.driver = &driver.table;
  EXPECT_EQ(ctl_slot<kSlotClose>(core.driver)(&core), driver.closeResult);
  EXPECT_EQ(g_order, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(driver.Count(kSlotClose), 1);
}

TEST(CtlDriverTable, RequiredEntriesAreCheckedAndOptionalOnesMayBeEmpty) {
  FakeDriver driver;
  int missing = -1;
  EXPECT_TRUE(ctl_driver_table_complete(&driver.table, &missing));
  driver.table.slots[kSlotPoll] = nullptr;
  EXPECT_FALSE(ctl_driver_table_complete(&driver.table, &missing));
  EXPECT_EQ(missing, kSlotPoll);
  EXPECT_FALSE(ctl_driver_table_complete(nullptr));
  // Slot 68 in this list is the spindle mode entry, which the mode test below finds empty at its
  // start.
  for (int slot : {15, 16, 17, 18, 27, 36, 37, 40, 47, 52, 53, 55, 57, 68, 73, 76}) {
    EXPECT_FALSE(ctl_slot_required(slot)) << slot;
  }
}

// s is built from driver and interp, so it must stay declared after them: members are constructed
// in declaration order and destroyed in reverse, which lets the core go before the fakes it was
// given.
struct ModeFixture : ::testing::Test {
  FakeDriver driver;
  FakeInterpreter interp;
  SteppingCore s{driver, interp, 1, 1};
};

int g_modeCalls = 0;
int AcceptMode(CtlCore*, int) {
  ++g_modeCalls;
  return 1;
}

TEST_F(ModeFixture, SpindleModeChangeToTheModeInForceSucceedsWithoutTheDriver) {
  g_modeCalls = 0;
  EXPECT_TRUE(ctl_set_mode(&s.core, 0));  // slot 68 empty, nothing to change
  EXPECT_FALSE(ctl_set_mode(&s.core, 1));  // slot 68 empty refuses a change
  EXPECT_EQ(ctl_get_mode(&s.core), 0);
  ctl_set_slot<kSlotSpindleMode>(&driver.table, &AcceptMode);
  EXPECT_TRUE(ctl_set_mode(&s.core, 1));
  EXPECT_EQ(ctl_get_mode(&s.core), 1);
  EXPECT_TRUE(ctl_set_mode(&s.core, 1));
  // Only the change from 0 to 1 reached the hook; the repeated request for mode 1 was answered
  // without it.
  EXPECT_EQ(g_modeCalls, 1);
}

TEST_F(ModeFixture, EmptyOptionalEntriesFallBackToTheCoresOwnBehaviour) {
  FakeShell shell;
  ctl_set_shell(&shell);
  static std::string ranLines;
  ctl_services().steps.runTextLines = [](CtlCore* core, const char* lines) {
    ranLines = lines;
    core->spindleFlags |= 0x40000;  // the reference run found the reference
    return 1;
  };
  const char* name = "@SPINDLE";
  char text[256] = {};
  EXPECT_EQ(ctl_var_name(&s.core, &name, text), 1027);
  EXPECT_EQ(ctl_home_machine(&s.core), 0);  // a spindle that cannot be referenced
  EXPECT_EQ(ranLines, "");
  // With 0x4 set the spindle can be referenced, so homing runs the line "M666.0". The fake run
  // sets 0x40000, and the next call finds that bit and succeeds without running anything.
  s.core.spindleFlags = 0x4;
  EXPECT_EQ(ctl_home_machine(&s.core), 1);
  EXPECT_EQ(ranLines, "M666.0");
  ranLines.clear();
  EXPECT_EQ(ctl_home_machine(&s.core), 1);  // already referenced: no second run
  EXPECT_EQ(ranLines, "");
  EXPECT_EQ(ctl_spindle_dialog(&s.core), 1);
  EXPECT_EQ(shell.spindleDialogs, 1);
  EXPECT_EQ(ctl_show_control_details(&s.core, true), 0);
  EXPECT_EQ(ctl_driver_query(&s.core, 5), 0);
  EXPECT_EQ(ctl_driver_finish(&s.core), 1);

  static int detailsShown = 0;
  ctl_set_slot<kSlotDetails>(&driver.table, [](CtlCore*) { ++detailsShown; });
  // With true the call only reports whether an entry exists, hence 0 before the hook was installed
  // and 1 now; with false it also runs the hook.
  EXPECT_EQ(ctl_show_control_details(&s.core, true), 1);
  EXPECT_EQ(detailsShown, 0);  // only asked
  EXPECT_EQ(ctl_show_control_details(&s.core, false), 1);
  EXPECT_EQ(detailsShown, 1);
}

TEST_F(ModeFixture, OutputsAreSwitchedOnlyWhenAllowed) {
  // Only 0, 5 and 8 are marked valid, so output 6 is refused by its clear bit and 600 because the
  // set holds just 512 bits.
  Bits512_Set(&s.core.validOutputs, 0, true);
  Bits512_Set(&s.core.validOutputs, 5, true);
  Bits512_Set(&s.core.validOutputs, 8, true);
  struct Case {
    int output;
    uint32_t status;
    uint32_t interlocks;
    uint8_t limitHit;
    bool switched;
  } cases[] = {
      {5, 0, 0, 0, true},
      {6, 0, 0, 0, false},                  // not a valid output
      {600, 0, 0, 0, false},                // out of range
      {5, kStRunning, 0, 0, false},         // running and not paused
      {0, 0, 0x1, 0, false},                // spindle interlocked
      {0, kStSpindleDisabled, 0, 0, false}, // spindle disabled
      {0, 0, 0, 0x1, false},                // standing on a limit
      {0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    driver.outputs.clear();
    s.core.statusWord = c.status;
    s.core.interlocks = c.interlocks;
    s.core.limitHitAxes = c.limitHit;
    // The answer is 1 even for a refused output, so only the driver's list shows whether anything
    // was switched. It is cleared before each case for that reason.
    EXPECT_EQ(ctl_set_output(&s.core, c.output, true), 1) << c.output;
    EXPECT_EQ(!driver.outputs.empty(), c.switched) << c.output << " " << c.status;
  }
  // Output 8 needs spindle mode 0.
  s.core.statusWord = 0;
  // Output 8 is valid, and the last case left the interlocks and the limit mask at 0, so mode 2 is
  // the only thing left to refuse it.
  s.core.spindleMode = 2;
  EXPECT_FALSE(ctl_output_allowed(&s.core, 8));
}

TEST_F(ModeFixture, SpindleSpeedIsClampedOnlyWithSpindleSpeedHandling) {
  // Starts at -1, a speed no call here requests, to show that the hook has not run.
  static double sent = -1;
  ctl_set_slot<kSlotSpindleSpeed>(&driver.table, [](CtlCore*, double speed) {
    sent = speed;
    return 1;
  });
  s.core.minSpindleSpeed = 100;
  s.core.maxSpindleSpeed = 5400;
  ctl_set_spindle_speed(&s.core, 9000);
  EXPECT_EQ(sent, -1);  // I/O capabilities bit 0 clear: nothing
  s.core.ioCapabilities = 1;
  ctl_set_spindle_speed(&s.core, 9000);
  EXPECT_EQ(sent, 5400);
  ctl_set_spindle_speed(&s.core, 10);
  EXPECT_EQ(sent, 100);
  // The core keeps the clamped speed, not the requested one: 10 was raised to the minimum of 100.
  EXPECT_EQ(s.core.spindleSpeed, 100);
}

TEST_F(ModeFixture, ClearingTheHomedStateReArmsTheHomingWarning) {
  FakeShell shell;
  ctl_set_shell(&shell);
  ctl_set_homed(&s.core, true);
  EXPECT_NE(ctl_status(&s.core) & kStHomed, 0u);
  ctl_set_homed(&s.core, false);
  ctl_set_homed(&s.core, false);
  // The driver hears of all three calls, but the warning is reset once: the second clearing finds
  // the homed state already gone.
  EXPECT_EQ(shell.homingWarningResets, 1);
  EXPECT_EQ(driver.Count(kSlotHomedChanged), 3);
}

TEST_F(ModeFixture, AuxFlagsChangeOnlyWhenTheHookAccepts) {
  static int accept = 0;
  ctl_set_slot<kSlotAuxFlags>(&driver.table, [](CtlCore*, uint32_t, int) { return accept; });
  // A refusal shows as 0 in the returned flags; once the hook accepts, the same request returns
  // 0x4.
  EXPECT_EQ(ctl_set_aux_flags(&s.core, 0x4, true), 0u);
  accept = 1;
  EXPECT_EQ(ctl_set_aux_flags(&s.core, 0x4, true), 0x4u);
  EXPECT_EQ(ctl_set_pending_flags(&s.core, 0x10, true), 0x10u);
  EXPECT_EQ(ctl_set_pending_flags(&s.core, 0x10, false), 0u);
}

}  // namespace
}  // namespace veld::test

namespace veld::test {
namespace {

TEST_F(ModeFixture, StopHaltAmplifiersAndJogKeepTheStopFlags) {
  Bits512_Set(&s.core.validOutputs, 208, true);
  EXPECT_EQ(ctl_enable_amps(&s.core, true), 1);
  EXPECT_EQ(ctl_enable_amps(&s.core, true), 1);  // already on: the driver is not asked again
  EXPECT_EQ(driver.Count(kSlotAmpsOn), 1);
  EXPECT_EQ(s.core.stopFlags.load(), kStopAmpsOn);
  ctl_halt(&s.core);
  // A halt adds the stop request and leaves the amplifiers on, while ctl_stop below also drops
  // kStopAmpsOn.
  EXPECT_EQ(s.core.stopFlags.load(), kStopAmpsOn | kStopRequested);
  ctl_stop(&s.core);
  EXPECT_EQ(s.core.stopFlags.load(), kStopRequested);
  // Cleared so that the kStopRequested seen after ctl_begin_jog can only come from the jog itself.
  s.core.stopFlags = 0;

  static double jogFactor = 0;
  ctl_set_slot<kSlotJogOverride>(&driver.table, [](CtlCore*, double f) { jogFactor = f; });
  // The override is given in percent and reaches the driver as a factor, 40 becoming 0.4. Starting
  // a jog sends 1.0 in its place.
  ctl_set_jog_override(&s.core, 40);
  EXPECT_DOUBLE_EQ(jogFactor, 0.4);
  EXPECT_EQ(ctl_begin_jog(&s.core), 1);
  EXPECT_DOUBLE_EQ(jogFactor, 1.0);
  EXPECT_EQ(s.core.stopFlags.load(), kStopRequested);
  ASSERT_FALSE(driver.outputs.empty());
  EXPECT_EQ(driver.outputs.back(), std::make_pair(208, 1));
  EXPECT_EQ(ctl_end_jog(&s.core), 1);
  EXPECT_EQ(driver.outputs.back(), std::make_pair(208, 0));
  EXPECT_EQ(driver.Count(kSlotBeginJog), 1);
  EXPECT_EQ(driver.Count(kSlotEndJog), 1);
}

TEST_F(ModeFixture, ApplyingAnOutputSetWithoutItsEntrySwitchesOnlyWhatDiffers) {
  for (int bit : {3, 4, 5}) Bits512_Set(&s.core.validOutputs, bit, true);
  Bits512_Set(&s.core.outputStates, 4, true);
  Bits512 wanted{};
  Bits512_Set(&wanted, 3, true);
  Bits512_Set(&wanted, 4, true);
  // Bit 3 is wanted but off, so it is switched on. Bit 4 is already on and bit 5 is off in both
  // sets, so neither reaches the driver. The call also leaves kStFeedOverride set.
  EXPECT_EQ(ctl_driver_call63(&s.core, &wanted), 1);
  EXPECT_EQ(driver.outputs, (std::vector<std::pair<int, int>>{{3, 1}}));
  EXPECT_NE(ctl_status(&s.core) & kStFeedOverride, 0u);
}

}  // namespace
}  // namespace veld::test
