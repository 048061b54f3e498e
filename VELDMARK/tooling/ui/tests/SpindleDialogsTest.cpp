// "Setup Spindle" and "Reset Spindle Fault": the speed rules through the model on a core with a
// recording driver table, the fault pulse against a manager whose fault input clears, and the
// widget dialog drawn offscreen.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/tooling/ui/DlgSpindle.h"
#include "VELDMARK/tooling/ui/SpindleDialogWidgets.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"
#include "CtvxFixture.h"

namespace veld::testing {
namespace {

using veld::test::FakeDriver;

// Holds a core wired to a recording driver and one dialog model. The driver is declared first
// because the core keeps a pointer to its table.
class DlgSpindleTest : public ::testing::Test {
 protected:
  // Fills the core before initialising the dialog, since the scale, scroll range and speed are
  // read from it in OnInitDialog. Outputs 0 and 8 are marked valid because they are the two the
  // dialog switches.
  void Open(double minimum, double maximum, double speed = 0.0) {
    core_.driver = &driver_.table;
    Bits512_Set(&core_.validOutputs, 0, true);
    Bits512_Set(&core_.validOutputs, 8, true);
    core_.ioCapabilities = 1;
    core_.minSpindleSpeed = minimum;
    core_.maxSpindleSpeed = maximum;
    core_.spindleSpeed = speed;
    core_.spindleOverride = 1.0;
    dlg_.SetCore(&core_);
    ASSERT_TRUE(dlg_.OnInitDialog());
  }
  std::string Field() { return dlg_.Controls().GetText(kIdcSpindleSpeed); }
  void Type(const std::string& text) {
    dlg_.Controls().SetText(kIdcSpindleSpeed, text);
    dlg_.ApplySpeedText();
  }

  FakeDriver driver_;
  CtlCore core_;
  CDlgSpindle dlg_;
};

TEST_F(DlgSpindleTest, AScrollStepIsOneRpmBelowARangeOf1000AndTenAbove) {
  Open(0, 900);
  EXPECT_EQ(dlg_.m_nScale, 1);
  EXPECT_EQ(dlg_.m_nScrollMax, 900);
  // One line step is 25 units, which at scale 1 moves from 0 to 25 rpm; model and core must agree.
  dlg_.OnScroll(SpindleScroll::kLineRight);
  EXPECT_EQ(dlg_.m_nSpeed, 25);
  EXPECT_EQ(core_.spindleSpeed, 25.0);

  // A second model on the same core, because the scale is worked out only at initialisation. The
  // speed goes back to 0 so that the slider starts at 0 again.
  CDlgSpindle wide;
  core_.spindleSpeed = 0;
  core_.maxSpindleSpeed = 24000;
  wide.SetCore(&core_);
  ASSERT_TRUE(wide.OnInitDialog());
  EXPECT_EQ(wide.m_nScale, 10);
  wide.OnScroll(SpindleScroll::kLineRight);
  EXPECT_EQ(wide.m_nSpeed, 250);
  // A page is a tenth of the 2400 units: position 25 + 240 = 265, which is 2650 rpm.
  wide.OnScroll(SpindleScroll::kPageRight);
  EXPECT_EQ(wide.m_nSpeed, 250 + 2400);
  // The thumb position is in scroll units, so 5000 lies beyond the end at 2400.
  wide.OnScroll(SpindleScroll::kThumbTrack, 5000);
  EXPECT_EQ(wide.m_nSpeed, 24000);  // clamped into the range
  EXPECT_EQ(wide.Controls().GetText(kIdcSpindleSpeed), "24000");
  // From 2400 one line left gives 2375, or 23750 rpm; kOther must leave that unchanged.
  wide.OnScroll(SpindleScroll::kLineLeft);
  wide.OnScroll(SpindleScroll::kOther);
  EXPECT_EQ(wide.m_nSpeed, 23750);
}

// Each case starts from 3000 rpm with a dialog of its own, so the speed left by one text can't
// hide a failure in the next.
TEST_F(DlgSpindleTest, TypedSpeedsAreClampedAndATextThatIsNoExpressionKeepsTheSpeed) {
  struct Case {
    double minimum;
    const char* text;
    int speed;
  };
  const Case cases[] = {
      {0, "@#!", 3000},  // rejected: the previous speed stays
      {0, "30000", 24000}, {0, "0", 0}, {500, "250", 500}, {0, "1200rpm", 1200}, {0, " 0 ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CDlgSpindle dlg;
    core_.driver = &driver_.table;
    core_.ioCapabilities = 1;
    core_.minSpindleSpeed = c.minimum;
    core_.maxSpindleSpeed = 24000;
    core_.spindleSpeed = 3000;
    core_.spindleOverride = 1.0;
    dlg.SetCore(&core_);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.Controls().SetText(kIdcSpindleSpeed, c.text);
    dlg.ApplySpeedText();
    EXPECT_EQ(dlg.m_nSpeed, c.speed);
    EXPECT_EQ(core_.spindleSpeed, c.speed);
    // The range is at least 23500 in each case, so the scale is 10.
    EXPECT_EQ(dlg.m_nScrollPos, c.speed / 10);
    EXPECT_EQ(dlg.Controls().GetText(kIdcSpindleSpeed), std::to_string(c.speed));
  }
}

// Fills the core by hand instead of calling Open, which would set the override to 1.0 before
// initialising.
TEST_F(DlgSpindleTest, AtZeroOverrideTheSpeedControlsGiveWayToTheNoticeAndTheResetIsOffered) {
  core_.spindleOverride = 0.0;
  core_.driver = &driver_.table;
  core_.maxSpindleSpeed = 24000;
  dlg_.SetCore(&core_);
  ASSERT_TRUE(dlg_.OnInitDialog());
  EXPECT_FALSE(dlg_.m_bSpeedControlsShown);
  EXPECT_TRUE(dlg_.m_bZeroOverrideShown);
  auto& controls = static_cast<vm::ui::MemoryControls&>(dlg_.Controls());
  EXPECT_TRUE(controls.IsEnabled(kIdcSpindleResetOverride));
  // Overrides are not fixed on this core, so the dialog is expected to keep refreshing and can
  // notice the override coming back.
  EXPECT_TRUE(dlg_.m_bRefreshes);

  core_.spindleOverride = 1.0;
  // Stands for one tick of the widget dialog's refresh timer: the change in the core shows only
  // after this call.
  dlg_.Refresh();
  EXPECT_TRUE(dlg_.m_bSpeedControlsShown);
  EXPECT_FALSE(controls.IsEnabled(kIdcSpindleResetOverride));
}

TEST_F(DlgSpindleTest, DisableSwitchesTheSpindleOffFirstAndOffClearsTheReverse) {
  Open(0, 24000, 1000);
  dlg_.OnCommand(kIdcSpindleReverse);
  EXPECT_EQ(dlg_.m_bReverse, 1);
  // Choosing reverse must reach the driver as output 8 switched on, not just change the model's
  // flag.
  EXPECT_EQ(driver_.outputs.back(), (std::pair<int, int>{8, 1}));
  driver_.outputs.clear();
  dlg_.OnCommand(kIdcSpindleDisable);
  EXPECT_NE(ctl_status(&core_) & kStSpindleDisabled, 0u);
  EXPECT_EQ(dlg_.m_bDisabled, 1);
  auto& controls = static_cast<vm::ui::MemoryControls&>(dlg_.Controls());
  EXPECT_FALSE(controls.IsEnabled(kIdcSpindleOn));
  // Off is sent while the spindle is disabled and must still clear the reverse flag and its check.
  dlg_.OnCommand(kIdcSpindleOff);
  EXPECT_EQ(dlg_.m_bReverse, 0);
  EXPECT_EQ(controls.GetCheck(kIdcSpindleReverse), 0);
  dlg_.OnCommand(kIdcSpindleResetFault);  // no manager: no fault
  EXPECT_EQ(dlg_.LastMessage(), "Spindle is not currently faulted.");
}

class ResetFaultTest : public StartedCtvxTest {};

// Covers both ends of the reset: a fault that outlasts the wait, and one that is found cleared on
// a later tick.
TEST_F(ResetFaultTest, TheOutputIsPulsedUntilTheFaultClearsOrTheTimeIsUp) {
  Start();
  CDlgResetSpindleFault dlg;
  dlg.m_pTVX = tvx_.get();
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_NE(dlg.m_nTimer, 0);

  // The fault stays: after 5000 ms the dialog stays open for another try; the output goes off.
  SetInput(kInSpindleFault, true);
  // Returns only when the reset time is used up, since the fault input stays on and nobody presses
  // stop.
  dlg.OnCommand(kIdcResetFaultButton);
  EXPECT_FALSE(dlg.Ended());
  EXPECT_FALSE(tvx_->IsOutputOn(kOutFaultReset));
  auto boxes = ui_.ProgressBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Waiting for Fault to be Reset...");
  EXPECT_TRUE(boxes[0].cancelVisible);
  EXPECT_FALSE(boxes[0].open);
  ASSERT_FALSE(boxes[0].percents.empty());
  // The first update comes with almost no time elapsed, hence 0. With a poll every 50 ms the last
  // one falls near 4950 of 5000 ms, which is 99 percent.
  EXPECT_EQ(boxes[0].percents.front(), 0);
  EXPECT_GE(boxes[0].percents.back(), 99);

  // The fault clears by itself: the next timer closes the dialog with OK.
  SetInput(kInSpindleFault, false);
  // Called directly, as no widget dialog is there to run the timer.
  dlg.OnTimer();
  EXPECT_TRUE(dlg.Ended());
  EXPECT_EQ(dlg.Result(), vm::ui::kIdOk);
}

using SpindleWidgetTest = vm::ui::testing::UiTest;

// Checks the path from the core through the model to real widgets, including the conversion from
// rpm to scroll units.
TEST_F(SpindleWidgetTest, TheSetupDialogShowsItsRangeAndSpeedAndIsSavedAsAPicture) {
  FakeDriver driver;
  CtlCore core;
  core.driver = &driver.table;
  core.ioCapabilities = 1;
  core.minSpindleSpeed = 0;
  core.maxSpindleSpeed = 24000;
  core.spindleSpeed = 12000;
  core.spindleOverride = 1.0;
  // This bit makes the model show the reverse box, which is checked below.
  core.capabilities.store(0x8);  // reverse allowed
  CDlgSpindle model;
  model.SetCore(&core);
  SpindleDialog dialog(model, nullptr);
  // Opened without blocking so that the test can go on; pumping then lets pending events be
  // handled before the widgets are examined.
  dialog.OpenModeless();
  Pump();
  auto* speed = dialog.findChild<QLineEdit*>("speed");
  auto* scroll = dialog.findChild<QScrollBar*>("speedScroll");
  ASSERT_NE(speed, nullptr);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(speed->text(), "12000");
  // At scale 10 the maximum of 24000 rpm becomes 2400 units and the speed of 12000 becomes 1200. A
  // position set before the range would have been clamped and fail here.
  EXPECT_EQ(scroll->maximum(), 2400);
  EXPECT_EQ(scroll->value(), 1200);
  EXPECT_TRUE(dialog.findChild<QWidget*>("reverse")->isVisible());
  EXPECT_FALSE(dialog.findChild<QWidget*>("zeroOverride")->isVisible());
  const std::string path = vm::ui::testing::PictureFolder() + "/setup-spindle.png";
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path)));
  EXPECT_TRUE(std::filesystem::exists(path));
  dialog.close();
}

}  // namespace
}  // namespace veld::testing
