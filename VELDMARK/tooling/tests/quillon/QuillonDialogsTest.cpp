// The dual-table machine's dialogs: the oxygen alarm's time text, its controlled shutdown and why
// it cannot be closed early; the spindle set-up's refusals, zero and Cancel; the alarm dialog
// shown offscreen with its picture saved.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "QuillonFixture.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/tooling/ui/AtcDialogWidgets.h"
#include "VELDMARK/tooling/ui/DlgQuillon.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace veld::testing {
namespace {

// Local time is UTC for the time texts.
class UtcZone {
 public:
  // Remembers the current TZ before overriding it, so the destructor can put it back.
  UtcZone() {
    const char* tz = std::getenv("TZ");
    // The value is copied into a string because setenv may overwrite or free the storage getenv
    // points to. Both assignments hang on the if through the comma, so had_ stays false when TZ
    // was unset.
    if (tz != nullptr) saved_ = tz, had_ = true;
    setenv("TZ", "UTC", 1);
    // localtime_r need not look at TZ again by itself, so tzset makes the C library take up the
    // change.
    tzset();
  }
  ~UtcZone() {
    // A TZ that was unset has to be removed again, because an empty value is not the same as none.
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

class QuillonDialogsTest : public QuillonTest {
 protected:
  bool OutputOn(int n) { return Tvx().IsOutputOn(n); }
};

TEST_F(QuillonDialogsTest, TheAlarmShowsItsTimeAndShutsDownOnceTheSpindleStoppedWhileThePowerIsOn) {
  // Declared before the dialog, so the zone is restored only after the dialog is gone.
  UtcZone utc;
  clock_.SetCalendar(1773065130);  // 2026-03-09 14:05:30 UTC
  SetInput(kQuillonInPowered, true);
  SetInput(kQuillonInSpindleTurning, true);
  CDlgO2Alarm alarm(&core_, &Tvx(), kQuillonOutShutdown);
  ASSERT_TRUE(alarm.OnInitDialog());
  // The text drops the seconds and puts the month before the day: 14:05:30 on 9 March reads 14:05
  // on 03/09.
  EXPECT_EQ(alarm.Controls().GetText(kIdcO2AlarmText), "Oxygen Sensor Alarm detected\nat 14:05 on 03/09");
  EXPECT_TRUE(alarm.TimerRunning());
  auto& controls = static_cast<vm::ui::MemoryControls&>(alarm.Controls());
  EXPECT_FALSE(controls.IsEnabled(vm::ui::kIdOk));

  // The test calls the tick by hand, so each step below takes effect at a known point.
  alarm.OnTimer();
  EXPECT_FALSE(OutputOn(kQuillonOutShutdown));  // the spindle still turns
  SetInput(kQuillonInSpindleTurning, false);
  alarm.OnTimer();
  EXPECT_TRUE(OutputOn(kQuillonOutShutdown));
  // The output is cleared by hand so that a second switching by the next tick would show.
  SetOutputBit(kQuillonOutShutdown, false);
  alarm.OnTimer();
  EXPECT_FALSE(OutputOn(kQuillonOutShutdown));  // switched on once only

  // Neither the close box nor Close ends it while the power input is on.
  alarm.OnCancel();
  alarm.OnOK();
  EXPECT_FALSE(alarm.Ended());
  SetInput(kQuillonInPowered, false);
  // The tick is what notices that the power input went off: after it the timer has stopped and the
  // button is enabled, and OnOK then ends the dialog.
  alarm.OnTimer();
  EXPECT_FALSE(alarm.TimerRunning());
  EXPECT_TRUE(controls.IsEnabled(vm::ui::kIdOk));
  alarm.OnOK();
  EXPECT_TRUE(alarm.Ended());
}

TEST_F(QuillonDialogsTest, WithoutTheControllerTheAlarmCanBeClosedAtOnce) {
  // With a null controller there is no power input to wait for, so no timer starts and Cancel
  // works immediately.
  CDlgO2Alarm alarm(&core_, nullptr, kQuillonOutShutdown);
  ASSERT_TRUE(alarm.OnInitDialog());
  EXPECT_FALSE(alarm.TimerRunning());
  alarm.OnCancel();
  EXPECT_TRUE(alarm.Ended());
}

TEST_F(QuillonDialogsTest, HomeAndTestRefuseWithTheDoorOpenTheEStopPressedOrTheDrawbarOpen) {
  // Without servo settings the Home button would be disabled, as
  // WithoutAServoSpindleTheSpindleButtonsAreDisabled shows.
  services_.spindle->UseServoSettings();
  auto atc = Make();
  CDlgATCConfigQuillon dialog(&core_, *atc);
  ASSERT_TRUE(dialog.OnInitDialog());
  auto& controls = static_cast<vm::ui::MemoryControls&>(dialog.Controls());
  EXPECT_TRUE(controls.IsEnabled(kIdcQuillonHome));
  EXPECT_FALSE(controls.IsEnabled(kIdcQuillonSetZero));
  EXPECT_NE(core_.spindleFlags & kSpindleFlagSetupDialog, 0u);
  // Each input is switched on alone and off again, so neither refusal leans on the other and the
  // drawbar check below starts with both off.
  for (int input : {kQuillonInEstop, kQuillonInDoor}) {
    Bits512_Set(&core_.inputStates, input, true);
    dialog.OnCommand(kIdcQuillonHome);
    EXPECT_EQ(dialog.LastMessage(), "The door must be closed and the E-Stop must be released");
    Bits512_Set(&core_.inputStates, input, false);
  }
  Bits512_Set(&core_.outputStates, kAtcOutDrawbar, true);
  dialog.OnCommand(kIdcQuillonTest);
  EXPECT_EQ(dialog.LastMessage(), "The Drawbar must be clamped before proceeding.");
  EXPECT_EQ(dialog.bModeTaken, 0);  // nothing was started
}

TEST_F(QuillonDialogsTest, SetZeroMovesTheHomeOffsetByTheSpindlePositionAndCancelPutsItBack) {
  FakeSpindle& spindle = *services_.spindle;
  spindle.UseServoSettings();
  spindle.servoSettings.m_dHomeOffset = 0.5;
  spindle.angle = 1.25;  // revolutions: a quarter turn past the zero
  auto atc = Make();
  {
    // The inner scope destroys this dialog before the flag is checked and before the second dialog
    // opens.
    CDlgATCConfigQuillon dialog(&core_, *atc);
    ASSERT_TRUE(dialog.OnInitDialog());
    ui_.AnswerMessageBox(IDYES);
    dialog.OnCommand(kIdcQuillonSetZero);
    // Whole turns do not count: 0.5 + 1.25 = 1.75, which leaves 0.75. The live settings change at
    // once, which is why Cancel has to undo it.
    EXPECT_DOUBLE_EQ(spindle.servoSettings.m_dHomeOffset, 0.75);
    EXPECT_EQ(dialog.bHomeOffsetChanged, 1);
    dialog.OnCancel();
    EXPECT_DOUBLE_EQ(spindle.servoSettings.m_dHomeOffset, 0.5);
  }
  EXPECT_EQ(core_.spindleFlags & kSpindleFlagSetupDialog, 0u);

  // Done keeps the new zero and writes it as the spindle's `HomeOffset`.
  core_.spindleSection = "Spindle";
  // Starts from the restored 0.5, so the same spindle position gives 0.75 again.
  CDlgATCConfigQuillon dialog(&core_, *atc);
  ASSERT_TRUE(dialog.OnInitDialog());
  ui_.AnswerMessageBox(IDYES);
  dialog.OnCommand(kIdcQuillonSetZero);
  dialog.OnOK();
  EXPECT_TRUE(dialog.Ended());
  EXPECT_DOUBLE_EQ(spindle.servoSettings.m_dHomeOffset, 0.75);
  ScopedMachineSection section("Spindle");
  // The default of 0 differs from the expected value, so a key that was never written fails here.
  EXPECT_DOUBLE_EQ(GetMachineSettings().GetMachineReal("HomeOffset", 0), 0.75);
}

TEST_F(QuillonDialogsTest, WithoutAServoSpindleTheSpindleButtonsAreDisabled) {
  auto atc = Make();
  CDlgATCConfigQuillon dialog(&core_, *atc);
  ASSERT_TRUE(dialog.OnInitDialog());
  auto& controls = static_cast<vm::ui::MemoryControls&>(dialog.Controls());
  for (int id : {kIdcQuillonHome, kIdcQuillonSetZero, kIdcQuillonTest}) EXPECT_FALSE(controls.IsEnabled(id)) << id;
}

class O2AlarmWidgetTest : public vm::ui::testing::UiTest {};

TEST_F(O2AlarmWidgetTest, TheAlarmDialogShowsItsTextsAndSavesItsPicture) {
  CtlCore core;
  CDlgO2Alarm model(&core, nullptr, kQuillonOutShutdown);
  O2AlarmDialog dialog(model, nullptr);
  // Opening modeless returns to the test, and Pump then lets the pending events run before the
  // widgets are examined.
  dialog.OpenModeless();
  Pump();
  EXPECT_EQ(dialog.windowTitle(), "Oxygen Sensor Alarm");
  auto* alarm = dialog.findChild<QLabel*>("alarm");
  auto* shutdown = dialog.findChild<QLabel*>("shutdown");
  auto* close = dialog.findChild<QPushButton*>("close");
  // findChild returns null when no child has that type and object name, so these stop the test
  // before the pointers are used.
  ASSERT_NE(alarm, nullptr);
  ASSERT_NE(shutdown, nullptr);
  ASSERT_NE(close, nullptr);
  // The clock is not set in this test, so only the text before the time is compared.
  EXPECT_TRUE(alarm->text().startsWith("Oxygen Sensor Alarm detected\nat "));
  EXPECT_TRUE(alarm->font().bold());
  EXPECT_EQ(shutdown->text().toStdString(), kO2ShutdownText);
  EXPECT_TRUE(close->isEnabled());
  const std::string path = vm::ui::testing::PictureFolder() + "/oxygen-sensor-alarm.png";
  // The picture is not compared with a reference; the test only requires that saving succeeds and
  // the file exists.
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path)));
  EXPECT_TRUE(std::filesystem::exists(path));
  dialog.close();
}

}  // namespace
}  // namespace veld::testing
