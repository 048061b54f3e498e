// The value dialogs over the simulated demonstration mill: what they show, the limits and checks
// of their entries, what OK does to the core, the Goto line and its soft-limit clipping, and the
// guards of the commands that move the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CommandsFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "VELDMARK/tooling/CATC.h"
#include "platform/ui/DataExchange.h"

namespace veld::test {
namespace {

constexpr const char* kFourAxes = "NumAxes=4";

// Axis sections count from 0, so [Axis3] describes the fourth axis. Raising NumAxes and adding the
// section belong together: one gives the count, the other the letter A and the stroke.
std::string FourAxisProfile() {
  return WithSetting(DemoProfile(), "NumAxes=3", kFourAxes) + "\n[Axis3]\nID=A\nStroke=360\n";
}

using ValueDialogsTest = CommandsTest;

class SetValueRowsTest : public CommandsTest {
 protected:
  // The core and the caption are set before OnInitDialog, which lays out the rows from the axis
  // count and takes the title from the caption. Both profiles go through the same checks, so only
  // the fate of the fourth row may differ.
  void CheckRows(const std::string& profile, bool collapsed) {
    Start(profile);
    CDlgSetPosition dialog;
    dialog.m_pCore = &core;
    dialog.m_strCaption = "Set Position";
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.FourthRowCollapsed(), collapsed);
    EXPECT_EQ(dialog.IsHidden(1029), collapsed);  // ".3l"
    EXPECT_EQ(dialog.IsHidden(1005), collapsed);  // ".3.deg"
    EXPECT_EQ(dialog.Controls().GetText(1025), "&X:");
    EXPECT_EQ(dialog.Controls().GetText(1026), "in");
    EXPECT_EQ(dialog.m_strTitle, "Set Position");
    EXPECT_EQ(dynamic_cast<vm::ui::MemoryControls&>(dialog.Controls()).Focus(), kIdcAxisField0);
    // A folded row has no field at all: Field returns null for it, and callers must test for that.
    EXPECT_EQ(dialog.Field(kIdcAxisField0 + 3) != nullptr, !collapsed);
  }
};

TEST_F(SetValueRowsTest, AThreeAxisMillFoldsTheFourthRowAway) { CheckRows(DemoProfile(), true); }

TEST_F(SetValueRowsTest, AFourAxisMachineShowsEveryRow) {
  CheckRows(FourAxisProfile(), false);
  // The letter comes from the appended section, which shows that the profile was read as a
  // four-axis one.
  EXPECT_EQ(core.axisLetters[3], 'A');
}

TEST_F(ValueDialogsTest, SetPositionMakesTheTypedValuesTheDisplayedPositions) {
  Start(DemoProfile());
  modal.script = [](vm::ui::DialogModel& d) {
    Type(d, kIdcAxisField0, "1.5");
    // Fields accept expressions: "2*2" is evaluated to 4.
    Type(d, kIdcAxisField0 + 2, "2*2");
    d.OnCommand(vm::ui::kIdOk);
  };
  EXPECT_EQ(CDlgSetPosition::RunSetPosition(&core, modal), 0);
  // The displayed position is the machine position minus the total offset, so the check is on the
  // difference and not on either part alone.
  EXPECT_NEAR(core.axes[0].pos - core.totalOffset[0], 1.5, 1e-9);
  EXPECT_NEAR(core.axes[2].pos - core.totalOffset[2], 4.0, 1e-9);

  // Cancel leaves the offsets as they are.
  const double before = core.totalOffset[1];
  modal.script = [](vm::ui::DialogModel& d) {
    Type(d, kIdcAxisField0 + 1, "7");
    d.OnCommand(vm::ui::kIdCancel);
  };
  CDlgSetPosition::RunSetPosition(&core, modal);
  EXPECT_EQ(core.totalOffset[1], before);
}

TEST_F(ValueDialogsTest, GotoFeedOutsideItsRangeKeepsTheDialogOpenOnTheFeed) {
  Start(DemoProfile());
  CDlgGoto dialog;
  dialog.m_pCore = &core;
  // The starting feed lies within the allowed range, so the refusal below can only come from the
  // typed value.
  dialog.m_dFeed = 10;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.Controls().GetText(kIdcFeedUnit), "in/min");
  // 0.001 is below the minimum of 0.01. The entry is refused rather than raised to the limit, and
  // the focus goes to the field to be corrected.
  Type(dialog, kIdcFeedField, "0.001");
  dialog.OnCommand(vm::ui::kIdOk);
  EXPECT_FALSE(dialog.Ended());
  EXPECT_EQ(dialog.LastMessage(), "Enter a number between 0.01 and 300.");
  EXPECT_EQ(dynamic_cast<vm::ui::MemoryControls&>(dialog.Controls()).Focus(), kIdcFeedField);
  Type(dialog, kIdcFeedField, "12");
  // The rapid button also reads the fields before closing: the typed 12 arrives in m_dFeed
  // although it is the rapid flag that is set.
  dialog.OnCommand(kIdcGoRapid);
  EXPECT_TRUE(dialog.Ended());
  EXPECT_EQ(dialog.m_bRapid, 1);
  EXPECT_EQ(dialog.m_dFeed, 12);
}

TEST_F(ValueDialogsTest, TheGotoLineIsInTheOperatorsUnitsRelativeToTheWorkOffset) {
  struct Case {
    const char* name;
    bool metric;
    bool rapid;
    const char* line;
  };
  const Case cases[] = {
      {"inch", false, false, "G1F10X1Y-2Z0.5"},
      {"metric feed 10 is 254 mm/min", true, false, "G1F254X25.4Y-50.8Z12.7"},
      {"rapid has no feed word", false, true, "G0X1Y-2Z0.5"},
  };
  Start(DemoProfile());
  // Target minus offset gives the words: X 2 - 1 = 1, Y -3 - (-1) = -2, Z 0.5 - 0 = 0.5. In metric
  // each is multiplied by 25.4, giving 25.4, -50.8 and 12.7.
  const double offsets[4] = {1, -1, 0, 0};
  std::copy(offsets, offsets + 4, core.totalOffset);
  const double target[4] = {2, -3, 0.5, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the output changes with the units; the target and the feed of 10 are passed in inches
    // in every case.
    core.units = c.metric ? 1 : 0;
    EXPECT_EQ(GotoLine(&core, target, 10, c.rapid), c.line);
  }
}

TEST_F(ValueDialogsTest, TheRotaryWordOfAGotoLineIsInDegrees) {
  Start(FourAxisProfile() + "\n[Settings]\n");
  // The target's fourth value is multiplied by this factor to get degrees: 1.8 * 50 = 90. The
  // linear words are not scaled by it.
  core.rotaryFactor = 50;
  std::fill(core.totalOffset, core.totalOffset + 4, 0.0);
  const double target[4] = {0, 0, 0, 1.8};
  EXPECT_EQ(GotoLine(&core, target, 5, true), "G0X0Y0Z0A90");
}

TEST_F(ValueDialogsTest, WithSoftLimitsAGotoStopsAtTheBoxAlongItsLineAndAGotoToHereRunsNothing) {
  Start(DemoProfile());
  // X 0..12, Y -8..0, Z -5..0 on the demonstration mill.
  ctl_set_status_flag(&core, kStSoftLimits | kStHomed, true);
  core.axes[0].pos = 6;
  core.axes[1].pos = -4;
  core.axes[2].pos = -1;
  // target goes in, moves is the expected return value, and expected is where the target must
  // stand afterwards on X, Y and Z.
  struct Case {
    const char* name;
    double target[4];
    bool moves;
    double expected[3];
  };
  // In the diagonal case the line runs 12 in X and 6 in Y from (6, -4). X meets 12 halfway, so Y
  // stops at -4 + 3 = -1. Clamping each axis by itself would give Y 0 and leave the programmed
  // line.
  const Case cases[] = {
      {"here", {6, -4, -1, 0}, false, {6, -4, -1}},
      {"within the tolerance", {6 + LinearTolerance() / 2, -4, -1, 0}, false, {6 + LinearTolerance() / 2, -4, -1}},
      {"inside", {8, -2, -3, 0}, true, {8, -2, -3}},
      {"beyond X", {18, -4, -1, 0}, true, {12, -4, -1}},
      {"diagonal: X reaches the box first", {18, 2, -1, 0}, true, {12, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GotoClipTarget changes the array it is given, so each case works on a copy of its row.
    double target[4] = {c.target[0], c.target[1], c.target[2], c.target[3]};
    EXPECT_EQ(GotoClipTarget(&core, target), c.moves);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(target[a], c.expected[a], 1e-9) << "axis " << a;
  }
  double here[4] = {6, -4, -1, 0};
  // The target equals the position set above, so the call returns 1 without a move.
  EXPECT_EQ(GotoPosition(&core, here, 10, false), 1);  // no line run

  // Without the homed state the limits are not known to hold: the target stays.
  ctl_set_status_flag(&core, kStHomed, false);
  // The soft-limit flag is still on and only the homed flag was dropped; the same target was cut
  // to 12 in the table above.
  double beyond[4] = {18, -4, -1, 0};
  EXPECT_TRUE(GotoClipTarget(&core, beyond));
  EXPECT_EQ(beyond[0], 18);
}

TEST_F(ValueDialogsTest, ABacklashChangeBeyondTheToleranceClearsTheHomedStateAndEntriesAreClamped) {
  Start(DemoProfile());
  struct Case {
    const char* name;
    const char* typed;
    double stored;
    bool stillHomed;
  };
  // The first change is small enough to keep the homed state, yet it is still stored. The last is
  // cut from 0.2 to 0.05 and, being a real change from zero, clears the state as well.
  const Case cases[] = {
      {"a change within the tolerance", "0.0000005", 0.0000005, true},
      {"a real change", "0.01", 0.01, false},
      {"above MaxBacklashDist", "0.2", 0.05, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double zero[4] = {0, 0, 0, 0};
    // Each case starts from zero backlash and a homed machine, so the change is measured from zero
    // and not from the previous case's value.
    ctl_set_backlash(&core, zero, 5);
    ctl_set_status_flag(&core, kStHomed, true);
    modal.script = [&c](vm::ui::DialogModel& d) {
      Type(d, kIdcAxisField0, c.typed);
      d.OnCommand(vm::ui::kIdOk);
    };
    EXPECT_EQ(CDlgSetBacklash::RunBacklash(&core, modal), 1);
    EXPECT_NEAR(core.backlash[0], c.stored, 1e-12);
    EXPECT_EQ((ctl_status(&core) & kStHomed) != 0, c.stillHomed);
  }
  // The feed is kept within MinBacklashFeed .. MaxBacklashFeed.
  modal.script = [](vm::ui::DialogModel& d) {
    // Unlike the Goto feed, a value out of range is not refused here: 500 is stored as 20.
    Type(d, kIdcFeedField, "500");
    d.OnCommand(vm::ui::kIdOk);
  };
  CDlgSetBacklash::RunBacklash(&core, modal);
  EXPECT_EQ(core.backlashFeed, 20);
}

TEST_F(ValueDialogsTest, SoftLimitsStayWithinTheStrokeOnTheHomingSide) {
  Start(WithSetting(DemoProfile(), "Stroke=12", "Stroke=10"));
  // The expected limits depend on the homing side. X homes negative, so its range is 0 to 10 and
  // the entries 12 and -1 become 10 and 0. Y homes positive, so its range is -8 to 0 and -20
  // becomes -8.
  ASSERT_EQ(core.axes[0].homeNegDir, 1);
  modal.script = [](vm::ui::DialogModel& d) {
    Type(d, kIdcAxisField0, "12");      // X positive
    Type(d, kIdcSoftNegative[0], "-1");  // X negative
    Type(d, kIdcSoftNegative[1], "-20");  // Y: homes positive, stroke 8
    d.OnCommand(vm::ui::kIdOk);
  };
  EXPECT_EQ(CDlgSoftLimits::RunSoftLimits(&core, modal), vm::ui::kIdOk);
  EXPECT_EQ(core.axes[0].softLimPos, 10);
  EXPECT_EQ(core.axes[0].softLimNeg, 0);
  EXPECT_EQ(core.axes[1].softLimNeg, -8);

  // The limits never cross: the negative one is taken first and holds the positive one.
  modal.script = [](vm::ui::DialogModel& d) {
    // Both entries lie within the Z stroke of -5 to 0, so it is the order of the two limits that
    // is tested, not the stroke: -1 is accepted as the negative limit and -3 is raised to it.
    Type(d, kIdcAxisField0 + 2, "-3");   // Z positive
    Type(d, kIdcSoftNegative[2], "-1");  // Z negative above it
    d.OnCommand(vm::ui::kIdOk);
  };
  CDlgSoftLimits::RunSoftLimits(&core, modal);
  EXPECT_EQ(core.axes[2].softLimNeg, -1);
  EXPECT_EQ(core.axes[2].softLimPos, -1);
}

TEST_F(ValueDialogsTest, EnablingSoftLimitsWithAnAxisOutsideThemIsRefused) {
  Start(DemoProfile());
  ctl_set_status_flag(&core, kStSoftLimits, false);
  ctl_set_status_flag(&core, kStHomed, true);
  // X stands at 5, inside its stroke but above the limit of 4 typed below.
  core.axes[0].pos = 5;
  CDlgSoftLimits dialog;
  dialog.m_pCore = &core;
  dialog.OnInitDialog();
  // Ticked after OnInitDialog, once the dialog has set up its controls.
  dialog.Controls().SetCheck(kIdcEnableSoftLimits, 1);
  Type(dialog, kIdcAxisField0, "4");  // X positive limit below the position
  dialog.OnCommand(vm::ui::kIdOk);
  EXPECT_FALSE(dialog.Ended());
  ASSERT_EQ(Boxes().size(), 1u);
  // Comparing find with 0 requires the message to begin with this sentence, whatever follows it.
  EXPECT_EQ(Boxes()[0].find("The machine position currently exceeds one or more Soft Limits."), 0u);
  EXPECT_EQ(dynamic_cast<vm::ui::MemoryControls&>(dialog.Controls()).Focus(), kIdcEnableSoftLimits);
  // Without the check box the same limits are taken.
  dialog.Controls().SetCheck(kIdcEnableSoftLimits, 0);
  dialog.OnCommand(vm::ui::kIdOk);
  EXPECT_TRUE(dialog.Ended());
}

TEST_F(ValueDialogsTest, AnUnevaluableEntryFailsTheExchangeOnItsField) {
  Start(DemoProfile());
  modal.script = [](vm::ui::DialogModel& d) {
    Type(d, kIdcAxisField0 + 1, "2+*");
    d.OnCommand(vm::ui::kIdOk);
    // Checked inside the script, while the dialog is still alive after the failed OK.
    EXPECT_FALSE(d.Ended());
    EXPECT_FALSE(d.LastMessage().empty());
    EXPECT_EQ(dynamic_cast<vm::ui::MemoryControls&>(d.Controls()).Focus(), kIdcAxisField0 + 1);
  };
  const double before = core.totalOffset[1];
  // The return value is 0 after a successful OK too, so it is the unchanged offset below that
  // shows nothing was applied.
  EXPECT_EQ(CDlgSetPosition::RunSetPosition(&core, modal), 0);
  EXPECT_EQ(core.totalOffset[1], before);
}

TEST_F(ValueDialogsTest, AnInputPromptEndsWhenTheProgramStopsAndKeepsItsLimits) {
  Start(DemoProfile());
  CDlgInputValue dialog;
  dialog.m_pCore = &core;
  dialog.m_strPrompt = "Depth?";
  dialog.m_dMin = 1;
  dialog.m_dMax = 5;
  dialog.m_dValue = 2;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.Controls().GetText(kIdcPromptText), "Depth?");
  EXPECT_TRUE(dialog.m_bTimerRunning);
  // The timer polls the core's status. While no stop is reported a tick must leave the prompt
  // open.
  dialog.OnTimer();
  EXPECT_FALSE(dialog.Ended());
  Type(dialog, kIdcPromptValue, "9");
  ASSERT_TRUE(dialog.UpdateData(true));
  // The exchange succeeds and cuts 9 to the maximum of 5, where the Goto feed would refuse it.
  EXPECT_EQ(dialog.m_dValue, 5);
  // The stop is seen at the next tick, and the prompt then ends as if cancelled, so the caller
  // does not take the value as confirmed.
  ctl_set_status_code(&core, kCtlOperatorStop);
  dialog.OnTimer();
  EXPECT_TRUE(dialog.Ended());
  EXPECT_EQ(dialog.Result(), vm::ui::kIdCancel);
}

TEST_F(ValueDialogsTest, TheChangerWarningAsksOnlyAReadyChangerThatWasNeverConfigured) {
  Start(DemoProfile());
  CATC* const previous = core.atc;
  CATC atc;
  // The core only borrows this local object; the earlier pointer is put back at the end, before
  // atc goes out of scope.
  core.atc = &atc;
  struct Case {
    const char* name;
    int enabled;
    int manual;
    int configured;
    int answer;
    int expected;
    bool asked;
  };
  // The question needs all three conditions: enabled, not manual, not configured. Each of the
  // first three rows breaks one of them and goes on with 1; in the last two the answer decides.
  const Case cases[] = {
      {"no changer in use", 0, 0, 0, IDNO, 1, false},
      {"manual changer", 1, 1, 0, IDNO, 1, false},
      {"configured", 1, 0, 1, IDNO, 1, false},
      {"declined", 1, 0, 0, IDNO, 0, true},
      {"accepted", 1, 0, 0, IDYES, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    atc.m_bEnabled = c.enabled;
    atc.m_bManual = static_cast<uint8_t>(c.manual);
    atc.m_bConfigured = c.configured;
    // The list of shown boxes grows over the cases, so the count before the call is what tells
    // whether this case added one.
    const std::size_t shown = ui.MessageBoxes().size();
    // The answer is prepared before the call because the box is answered while
    // WarnIfATCNotConfigured runs.
    if (c.asked) ui.AnswerMessageBox(c.answer);
    EXPECT_EQ(WarnIfATCNotConfigured(&core), c.expected);
    EXPECT_EQ(ui.MessageBoxes().size() > shown, c.asked);
  }
  core.atc = previous;
}

TEST_F(ValueDialogsTest, TheHomedCheckWarnsThroughTheShellOnlyWhenAsked) {
  Start(DemoProfile());
  ctl_set_status_flag(&core, kStHomed, false);
  // With noJogUntilHomed at 0 the check passes even though the machine is not homed.
  core.noJogUntilHomed = 0;
  EXPECT_EQ(CheckMachineHomed(&core, 1), 1);
  core.noJogUntilHomed = 1;
  // The second argument controls only the notice: the check fails with 0 as it does with 1, but
  // the shell is not told.
  EXPECT_EQ(CheckMachineHomed(&core, 0), 0);
  EXPECT_EQ(shell.homingNotices, 0);
  EXPECT_EQ(CheckMachineHomed(&core, 1), 0);
  EXPECT_EQ(shell.homingNotices, 1);
  ctl_set_status_flag(&core, kStHomed, true);
  EXPECT_EQ(CheckMachineHomed(&core, 1), 1);
  // Still 1: a check that passes adds no notice even when asked to warn.
  EXPECT_EQ(shell.homingNotices, 1);
}

}  // namespace
}  // namespace veld::test
