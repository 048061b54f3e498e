// The coordinate-systems, offsets and reference-point models over the simulated demonstration
// mill: the list and fields, copy and paste, dragging a system in the XY preview (resolution,
// one-axis moves, Escape), the offsets table with its units and tolerance, and the homing choice.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CommandsFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/shell/commands/CoordDialogs.h"

namespace veld::test {
namespace {

using CoordDialogsTest = CommandsTest;

// The cast to a reference throws std::bad_cast if the dialog runs over other controls. Tests go
// through it for IsEnabled and Focus; texts and selections are reached through Controls()
// directly.
vm::ui::MemoryControls& Memory(vm::ui::DialogModel& d) { return dynamic_cast<vm::ui::MemoryControls&>(d.Controls()); }

TEST_F(CoordDialogsTest, TheListNamesEverySystemAndTheFieldsFollowTheSelection) {
  Start(DemoProfile());
  CDlgSetupCS dialog(&core);
  // An ASSERT, because the row and item indexes below only make sense with six systems.
  ASSERT_EQ(dialog.SystemCount(), 6);
  // The rows and the active index are set before OnInitDialog, which fills the list and fields
  // from them; the third value, 3, is the text expected in field 2.
  dialog.m_rows[0] = {1, 2, 3, 0};
  dialog.m_nActive = 0;
  dialog.OnInitDialog();
  // Six systems plus the closing "Work CS" entry.
  ASSERT_EQ(dialog.Items().size(), 7u);
  EXPECT_EQ(dialog.Items().front(), "G54 - User CS 1");
  EXPECT_EQ(dialog.Items()[5], "G59 - User CS 6");
  EXPECT_EQ(dialog.Items().back(), "Work CS");
  EXPECT_EQ(dialog.m_nSelected, 0);
  EXPECT_EQ(dialog.Controls().GetText(kIdcCsField0 + 2), "3");
  EXPECT_FALSE(Memory(dialog).IsEnabled(kIdcCsMakeActive));  // the active row is selected
  EXPECT_FALSE(Memory(dialog).IsEnabled(kIdcCsPaste));
  EXPECT_FALSE(Memory(dialog).IsEnabled(kIdcCsField0 + 3));  // no A axis
  // Rulers in inches: X of the demonstration mill is 12 long.
  EXPECT_EQ(dialog.Controls().GetText(kIdcCsRulerEnds[0]), "-12");
  EXPECT_EQ(dialog.Controls().GetText(kIdcCsRulerEnds[1]), "12");

  // A value beyond the stroke is cut to it; another row shows its own values.
  Type(dialog, kIdcCsField0, "14");
  dialog.Controls().SetSelection(kIdcCsList, 2);
  // SetSelection moves only the list control. RefreshSelection first stores the fields into the
  // row being left, so the typed 14 lands in row 0 as 12, and then moves m_nSelected to 2.
  EXPECT_EQ(dialog.RefreshSelection(), 1);
  EXPECT_EQ(dialog.m_rows[0][0], 12);
  EXPECT_EQ(dialog.m_nSelected, 2);
  EXPECT_TRUE(Memory(dialog).IsEnabled(kIdcCsMakeActive));

  // Copy row 0, paste into row 2: the fields show the pasted values, not the old texts.
  dialog.Controls().SetSelection(kIdcCsList, 0);
  dialog.RefreshSelection();
  // Row 0 holds {12, 2, 3, 0} by now, the 14 having been cut to 12.
  dialog.OnCopy();
  dialog.Controls().SetSelection(kIdcCsList, 2);
  dialog.RefreshSelection();
  // This 5 is typed but not yet stored. If the paste let the fields be read back over the row, Y
  // would end as 5 instead of the 2 copied from row 0.
  Type(dialog, kIdcCsField0 + 1, "5");
  dialog.OnPaste();
  EXPECT_EQ(dialog.m_rows[2][1], 2);
  EXPECT_EQ(dialog.Controls().GetText(kIdcCsField0 + 1), "2");
  dialog.OnMakeActive();
  EXPECT_EQ(dialog.m_nActive, 2);
  dialog.OnZero();
  EXPECT_EQ(dialog.m_rows[2][0], 0);
}

TEST_F(CoordDialogsTest, GotoOffsetMakesTheSelectionActiveAndEndsWithItsButton) {
  Start(DemoProfile());
  CDlgSetupCS dialog(&core);
  dialog.OnInitDialog();
  dialog.Controls().SetSelection(kIdcCsList, 3);
  // Besides ending the dialog, the button's own id becomes the result, so the caller can tell this
  // exit from a plain OK. The selected row 3 becomes active on the way.
  dialog.OnCommand(kIdcCsGotoOffset);
  EXPECT_TRUE(dialog.Ended());
  EXPECT_EQ(dialog.Result(), kIdcCsGotoOffset);
  EXPECT_EQ(dialog.m_nActive, 3);
}

TEST_F(CoordDialogsTest, DraggedOffsetsSnapToTheResolutionAndStayWithinTheStroke) {
  // A stroke of 10 gives offsets from -10 to 10, which is a whole number of 0.1 steps on either
  // side of zero.
  Start(WithSetting(DemoProfile(), "Stroke=12", "Stroke=10"));
  // Written before the dialog is built and initialised, so that the drag uses this resolution.
  ProfileWriteDouble("Defaults", "CSDragResolution", 0.1);
  CDlgSetupCS dialog(&core);
  dialog.OnInitDialog();
  int px = 0;
  int py = 0;
  // The press has to land on a system's mark, so its pixel is computed from the world position
  // rather than written as a constant.
  dialog.m_xy.WorldToPixel(0, 0, px, py);
  dialog.OnPreviewButtonDown(px, py);
  ASSERT_EQ(dialog.m_xy.m_bDragging, 1);
  ASSERT_EQ(dialog.m_nSelected, 0);
  std::set<long> tenths;
  // The sweep runs 40 pixels past both edges, so the clamping to the stroke is exercised as well
  // as the snapping.
  for (int x = -40; x <= kCsPreviewWidth + 40; ++x) {
    dialog.OnPreviewMouseMove(x, py, false);
    const double value = dialog.m_rows[0][0];
    ASSERT_GE(value, -10.0);
    ASSERT_LE(value, 10.0);
    // 0.1 has no exact binary form, so the step count is compared with the nearest whole number
    // within 1e-6 rather than for equality.
    const double steps = value / 0.1;
    ASSERT_NEAR(steps, std::round(steps), 1e-6) << value;
    tenths.insert(std::lround(steps));
  }
  // Both ends must really be reached: -100 steps of 0.1 is -10, and 100 steps is 10. A snap that
  // stopped one step short would pass the range checks but fail here.
  EXPECT_EQ(*tenths.begin(), -100);
  EXPECT_EQ(*tenths.rbegin(), 100);
  // The field follows the drag.
  EXPECT_EQ(dialog.Controls().GetText(kIdcCsField0), "10");
}

TEST_F(CoordDialogsTest, ShiftMovesAlongOneAxisAndEscapePutsTheSystemBack) {
  Start(DemoProfile());
  CDlgSetupCS dialog(&core);
  // Row 1 is placed away from the origin so that the press below picks it and not row 0.
  dialog.m_rows[1] = {2, -3, 0, 0};
  dialog.OnInitDialog();
  int px = 0;
  int py = 0;
  dialog.m_xy.WorldToPixel(2, -3, px, py);
  dialog.OnPreviewButtonDown(px, py);
  ASSERT_EQ(dialog.m_nSelected, 1);
  dialog.OnPreviewMouseMove(px + 40, py + 10, true);  // mostly along X: Y stays
  EXPECT_EQ(dialog.m_rows[1][1], -3);
  EXPECT_GT(dialog.m_rows[1][0], 2);
  // Both moves are measured from where the drag began, not from the previous move: X returns to
  // exactly 2 although the move before had raised it.
  dialog.OnPreviewMouseMove(px + 5, py - 30, true);  // mostly along Y: X stays
  EXPECT_EQ(dialog.m_rows[1][0], 2);
  EXPECT_NE(dialog.m_rows[1][1], -3);
  // Y has been moved by the last step, so restoring -3 shows that Escape goes back to the values
  // held at the press.
  dialog.OnPreviewEscape();
  EXPECT_EQ(dialog.m_xy.m_bDragging, 0);
  EXPECT_EQ(dialog.m_rows[1][0], 2);
  EXPECT_EQ(dialog.m_rows[1][1], -3);
  EXPECT_EQ(dialog.Controls().GetText(kIdcCsField0 + 1), "-3");
}

TEST_F(CoordDialogsTest, AResolutionOrStrokeThatCannotDivideIsHandledSafely) {
  CBtnCSXY xy;
  // A resolution of 0, and the -2 below, cannot serve as a snapping step; InitScale puts 0.1 in
  // its place.
  xy.InitScale(kCsPreviewWidth, kCsPreviewHeight, 10, 10, 0);
  EXPECT_EQ(xy.m_dResolution, 0.1);
  xy.InitScale(kCsPreviewWidth, kCsPreviewHeight, 10, 10, -2);
  EXPECT_EQ(xy.m_dResolution, 0.1);
  // With an X stroke of 0 there is no scale to compute, so the preview reports itself unusable.
  xy.InitScale(kCsPreviewWidth, kCsPreviewHeight, 0, 10, 0.1);
  EXPECT_FALSE(xy.Usable());
  const std::vector<std::array<double, 4>> rows{{0, 0, 0, 0}};
  int px = 0;
  int py = 0;
  xy.WorldToPixel(0, 0, px, py);
  // The pixel is the one computed for the row's own position, yet the answer is -1, no hit,
  // because the preview is unusable.
  EXPECT_EQ(xy.HitTest(rows, 1, px, py), -1);
  // Both start finite, so the checks below fail only if PixelToWorld writes an infinity or NaN
  // from the zero stroke.
  double x = 1;
  double y = 1;
  xy.PixelToWorld(10, 10, x, y);
  EXPECT_TRUE(std::isfinite(x));
  EXPECT_TRUE(std::isfinite(y));
}

TEST_F(CoordDialogsTest, ZTicksStayInsideThePreviewLikeItsRuler) {
  Start(DemoProfile());  // Z stroke 5
  CDlgSetupCS dialog(&core);
  const int top = 2;
  const int height = 100;
  // Pixel rows grow downwards, so the lowest Z gets the largest y: -5 gives 102, 0 gives 52 and 5
  // gives 2.
  EXPECT_EQ(dialog.ZTickY(-5, top, height), top + height);
  EXPECT_EQ(dialog.ZTickY(0, top, height), top + height / 2);
  EXPECT_EQ(dialog.ZTickY(5, top, height), top);
}

TEST_F(CoordDialogsTest, RulerTicksSitAtTheEndsAndTheStepsBetween) {
  CBtnCSLabel ruler;
  ruler.minimum = -2.5;
  ruler.maximum = 2.5;
  ruler.step = 1;
  // The inner ticks are multiples of the step, not minimum plus step: from -2.5 the next one is
  // -2, not -1.5. The ends are added even where they are no multiple.
  EXPECT_EQ(ruler.Ticks(), (std::vector<double>{-2.5, -2, -1, 0, 1, 2, 2.5}));
  ruler.minimum = -2;
  ruler.maximum = 2;
  // Here the ends are multiples themselves and must appear once, not twice.
  EXPECT_EQ(ruler.Ticks(), (std::vector<double>{-2, -1, 0, 1, 2}));
}

// UnitChoice is static and survives the dialog, so it is reset both before and after each test;
// otherwise one test's unit would leak into the next. With 1 the table shows its stored inches
// unconverted.
class OffsetsTest : public CommandsTest {
 protected:
  void SetUp() override {
    Start(DemoProfile());
    CDlgOffsets::UnitChoice() = 1;
  }
  void TearDown() override {
    CDlgOffsets::UnitChoice() = 1;
    CommandsTest::TearDown();
  }
};

TEST_F(OffsetsTest, AnEntryIsStoredInInchesWhateverUnitItWasTypedIn) {
  struct Case {
    const char* unit;
    int radio;
    double stored;
  };
  // 25.4 typed as millimetres is stored as 1 inch; typed as inches it is stored unchanged.
  const Case cases[] = {{"MM", 1, 1.0}, {"INCH", 0, 25.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    core.toolOffsets.assign(200, 0.0);
    modal.script = [&c](vm::ui::DialogModel& d) {
      auto& dialog = dynamic_cast<CDlgOffsets&>(d);
      dialog.OnUnit(c.radio);
      // Rows count from 0 and tools from 1, so row 4 is toolOffsets[5].
      dialog.OnSelChange(4);
      Type(d, kIdcOffsetValue, "25.4");
      d.OnCommand(vm::ui::kIdOk);
    };
    EXPECT_EQ(CDlgOffsets::RunOffsets(&core, modal), 1);
    EXPECT_NEAR(core.toolOffsets[5], c.stored, 1e-12);
    EXPECT_NE(core.pendingWork.load() & kPwOffsetsChanged, 0u);
    // Cleared so that the second case has to raise the flag itself.
    ctl_set_pending_flags(&core, kPwOffsetsChanged, false);
  }
  // The choice outlives the dialog: the next one opens in INCH.
  EXPECT_EQ(CDlgOffsets::UnitChoice(), 1);
}

TEST_F(OffsetsTest, EntriesWithinTheToleranceAndCancelLeaveTheTableUnmarked) {
  core.toolOffsets.assign(200, 0.0);
  core.toolOffsets[1] = 0.5;
  modal.script = [](vm::ui::DialogModel& d) {
    auto& dialog = dynamic_cast<CDlgOffsets&>(d);
    EXPECT_EQ(d.Controls().GetText(kIdcOffsetValue), "0.5");
    // The change is 1e-7, within the tolerance, so leaving row 0 records no entry and OK has
    // nothing to mark.
    Type(d, kIdcOffsetValue, "0.5000001");
    dialog.OnSelChange(1);
    EXPECT_FALSE(dialog.m_list.HasEntry(0));
    d.OnCommand(vm::ui::kIdOk);
  };
  EXPECT_EQ(CDlgOffsets::RunOffsets(&core, modal), 1);
  EXPECT_EQ(core.pendingWork.load() & kPwOffsetsChanged, 0u);
  EXPECT_EQ(core.toolOffsets[1], 0.5);

  modal.script = [](vm::ui::DialogModel& d) {
    auto& dialog = dynamic_cast<CDlgOffsets&>(d);
    Type(d, kIdcOffsetValue, "3");
    dialog.OnSelChange(7);
    // The edit is held in the dialog's list, as tool 1 with value 3, and does not reach the core's
    // table before OK; Cancel therefore drops it.
    EXPECT_EQ(dialog.m_list.RowText(0, false), "1\t3");
    d.OnCommand(vm::ui::kIdCancel);
  };
  EXPECT_EQ(CDlgOffsets::RunOffsets(&core, modal), 0);
  EXPECT_EQ(core.toolOffsets[1], 0.5);
}

TEST_F(OffsetsTest, CurrentZIsThePositionAboveTheWorkOffset) {
  core.toolOffsets.assign(200, 0.0);
  CDlgOffsets dialog;
  dialog.m_pCore = &core;
  dialog.OnInitDialog();
  // Set after OnInitDialog, so the button must read the position when it is pressed: -1.25 - (-2)
  // = 0.75. These values are exact in binary, which permits EXPECT_EQ.
  core.axes[2].pos = -1.25;
  core.totalOffset[2] = -2;
  dialog.OnCurrentZ();
  EXPECT_EQ(dialog.m_dValue, 0.75);
  EXPECT_EQ(dialog.Controls().GetText(kIdcOffsetValue), "0.75");
  EXPECT_EQ(Memory(dialog).Focus(), kIdcOffsetValue);
}

TEST_F(CoordDialogsTest, CheckHomeNeedsAHomedMachineAndEachButtonChoosesItsMode) {
  Start(DemoProfile());
  struct Case {
    int button;
    int mode;
  };
  const Case cases[] = {{kIdcRefHome, 0}, {kIdcRefQuickHome, 1}, {kIdcRefCheckHome, 2}};
  for (bool homed : {false, true}) {
    // The flag goes in before OnInitDialog, where the button's enabled state is decided.
    ctl_set_status_flag(&core, kStHomed, homed);
    CDlgRefPt dialog(&core);
    dialog.OnInitDialog();
    EXPECT_EQ(Memory(dialog).IsEnabled(kIdcRefCheckHome), homed);
  }
  // The loop above ends with the machine homed, so the check-home button is available to the last
  // case.
  for (const Case& c : cases) {
    CDlgRefPt dialog(&core);
    dialog.OnInitDialog();
    dialog.OnCommand(c.button);
    // All three buttons end with the same result; only m_nMode tells the caller which was chosen.
    EXPECT_EQ(dialog.Result(), vm::ui::kIdOk);
    EXPECT_EQ(dialog.m_nMode, c.mode);
  }
}

}  // namespace
}  // namespace veld::test
