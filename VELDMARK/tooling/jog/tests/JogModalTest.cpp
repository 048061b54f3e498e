/*
 * Drives the modal jog dialog and its tool probe variant as an operator would. A key goes through
 * FilterKey into the view's queue, and Deliver hands it back to the dialog, which starts or stops
 * the simulated axes. The tests call OnTimer themselves, since blinking, the sensor and the probe
 * latch are followed tick by tick. A fake latch replaces the controller where captured positions
 * are checked.
 */
#include <gtest/gtest.h>

#include "JogFixture.h"

namespace veld::test {
namespace {

using vm::ui::KeyTransition;

class JogModalTest : public JogTest {
 protected:
  template <typename Dialog>
  void Deliver(Dialog& dialog) {
    // The entry is copied and removed before its handler runs, because the handler may post more;
    // the loop ends once nothing new is posted.
    while (!view.posted.empty()) {
      const Posted p = view.posted.front();
      view.posted.pop_front();
      if (p.message == kMsgJogKey) dialog.OnKeyEvent(p.code, p.kind);
      if (p.message == kMsgJogPoll) dialog.Poll();
      if (p.message == 0) dialog.OnCommand(p.code);
    }
  }
  template <typename Dialog>
  void Key(Dialog& dialog, int vk, KeyTransition t = KeyTransition::Press) {
    // Expects the dialog to consume the key, so a key that should pass must go to FilterKey
    // directly.
    EXPECT_TRUE(dialog.FilterKey(test::Key(vk, t)));
    Deliver(dialog);
  }
};

TEST_F(JogModalTest, OnlyAxesBeyondTenPositionWindowsBlink) {
  Start();
  // With this distance ten windows are 0.001: X is off by 0.0005 and stays quiet, Y is off by
  // 0.002 and blinks.
  core.feeds.minDist = 0.0001;
  CDlgJogModal dialog(&core, nullptr);
  dialog.SetView(&view);
  core.axes[0].pos = 1.0005;
  core.axes[1].pos = 2.002;
  dialog.m_dResume[0] = 1.0;
  dialog.m_dResume[1] = 2.0;
  dialog.OnInitDialog();
  // Negative directions sit eight bits above the positive ones: Y is 0x2, and 0x2 shifted by 8 is
  // 0x200.
  EXPECT_EQ(dialog.m_nNeeds, 0x200);  // Y must move negative
  EXPECT_FALSE(Enabled(dialog, vm::ui::kIdOk));
  EXPECT_EQ(view.defaultButton, vm::ui::kIdCancel);
  // Five ticks later the negative Y button is lit, nothing else.
  for (int i = 0; i < 5; ++i) dialog.OnTimer();
  EXPECT_EQ(LitArrows(), (std::set<int>{1316}));
  for (int i = 0; i < 5; ++i) dialog.OnTimer();
  EXPECT_TRUE(LitArrows().empty());
}

TEST_F(JogModalTest, JoggingTowardTheBlinkingDirectionLandsOnTheResumePosition) {
  Start();
  CDlgJogModal dialog(&core, nullptr);
  dialog.SetView(&view);
  dialog.m_dResume[0] = 0.3;
  dialog.m_dResume[1] = 0.0;
  // Read before OnInitDialog, since the dialog jogs with its own settings and must put this value
  // back on closing.
  const double feed = core.feeds.linearFeed;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.m_nNeeds, 0x1);
  Key(dialog, vm::ui::kVkRight);
  // At the 0.5 inch per second seen below, ten seconds would cover 5 inches, so the stop at 0.3
  // comes from the resume position and not from the release.
  Advance(10000);
  Key(dialog, vm::ui::kVkRight, KeyTransition::Release);
  EXPECT_DOUBLE_EQ(Pos(0), 0.3);
  for (int i = 0; i < 5; ++i) dialog.OnTimer();
  EXPECT_EQ(dialog.m_nNeeds, 0);
  EXPECT_TRUE(Enabled(dialog, vm::ui::kIdOk));
  EXPECT_EQ(view.defaultButton, vm::ui::kIdOk);
  // The other way is continuous: it runs until the key is released.
  Key(dialog, vm::ui::kVkUp);
  EXPECT_EQ(core.continuousJog, 1);
  Advance(1000);
  Key(dialog, vm::ui::kVkUp, KeyTransition::Release);
  EXPECT_NEAR(Pos(1), 0.5, 1e-9);
  // Closing puts the core's jog settings back as they were.
  dialog.OnOK();
  EXPECT_EQ(dialog.Result(), vm::ui::kIdOk);
  EXPECT_DOUBLE_EQ(core.feeds.linearFeed, feed);
  EXPECT_EQ(core.continuousJog, 0);
}

TEST_F(JogModalTest, ReleasingTheSpeedKeyStopsTheJogAndDiagonalsAreRefused) {
  Start();
  CDlgJogModal dialog(&core, nullptr);
  dialog.SetView(&view);
  dialog.OnInitDialog();
  Key(dialog, vm::ui::kVkLeft);
  EXPECT_EQ(Moving(), 0x1);
  Key(dialog, 'F');
  EXPECT_EQ(dialog.m_nSpeed, 2);
  // The Left key is still down here; letting go of the speed key alone ends the motion.
  Key(dialog, 'F', KeyTransition::Release);
  EXPECT_EQ(Moving(), 0);
  // Nothing is moving before this press, so the zero below shows that the diagonal did not start.
  // The key is consumed all the same.
  Key(dialog, vm::ui::kVkHome);
  EXPECT_EQ(Moving(), 0);
  // A key outside the table goes on.
  EXPECT_FALSE(dialog.FilterKey(test::Key('Q')));
}

TEST_F(JogModalTest, TheSensorContactHaltsAndOnlyTheRetractMoves) {
  Start();
  CDlgJogToolProbe dialog(&core, nullptr);
  dialog.SetView(&view);
  dialog.m_strHeading = "Jog tool to sensor";
  dialog.OnInitDialog();
  EXPECT_FALSE(Enabled(dialog, vm::ui::kIdOk));
  EXPECT_EQ(dialog.Controls().GetText(kIdcProbeSpindleLabel), "Z:");
  Key(dialog, vm::ui::kVkSubtract);  // Z down
  Advance(400);
  view.capsLock = true;  // the simulated sensor
  // The dialog sees the contact only on a tick, and that same tick halts the axes and captures the
  // position.
  dialog.OnTimer();
  EXPECT_EQ(Moving(), 0);
  EXPECT_TRUE(view.shownContact);
  EXPECT_TRUE(Enabled(dialog, vm::ui::kIdOk));
  EXPECT_LT(dialog.m_dZ, 0.0);
  EXPECT_DOUBLE_EQ(dialog.m_dZ, Pos(2));
  // In contact only the retract key moves.
  Key(dialog, vm::ui::kVkSubtract);
  Key(dialog, vm::ui::kVkRight);
  EXPECT_EQ(Moving(), 0);
  Key(dialog, vm::ui::kVkAdd);
  EXPECT_EQ(Moving(), 0x4);
}

class FakeLatch : public ProbeLatch {
 public:
  bool SensorOn() override { return on; }
  void ClearTrigger() override { ++clears; }
  bool Triggered() override { return triggered; }
  // A different value for each axis shows which one was read: X gives 10 and Z gives 12.
  double Capture(int axis) override { return 10.0 + axis; }
  bool SpindleUsesAxis() override { return true; }
  bool SpindleRevolutions(double* revolutions) override {
    *revolutions = 7.25;
    return true;
  }
  void SetStopSwitch(int, int) override {}
  bool on = false;
  bool triggered = false;
  int clears = 0;
};

TEST_F(JogModalTest, AMissedLatchWarnsAndALatchedContactCapturesTheSpindle) {
  Start();
  FakeLatch latch;
  CDlgJogToolProbe dialog(&core, nullptr, &latch);
  dialog.SetView(&view);
  dialog.m_bCaptureSpindle = 1;
  dialog.OnInitDialog();
  // Opening the dialog clears the trigger, so an old latch cannot pass for the coming contact.
  EXPECT_EQ(latch.clears, 1);
  EXPECT_EQ(dialog.Controls().GetText(kIdcProbeSpindleLabel), "Spindle:");
  latch.on = true;
  dialog.OnTimer();
  // The sensor is on but nothing latched: the first tick records the failure and the second shows
  // the warning. OK stays disabled, as there is no capture to accept.
  EXPECT_EQ(dialog.m_bCaptureFailed, 1);
  dialog.OnTimer();
  EXPECT_EQ(dialog.LastMessage(), kCaptureWarning);
  EXPECT_FALSE(Enabled(dialog, vm::ui::kIdOk));
  // The operator retracts and touches again; this time the controller latched.
  latch.on = false;
  // A tick with the sensor off must come between the two contacts, so that the second counts as a
  // new one.
  dialog.OnTimer();
  latch.on = true;
  latch.triggered = true;
  dialog.OnTimer();
  EXPECT_DOUBLE_EQ(dialog.m_dX, 10.0);
  EXPECT_DOUBLE_EQ(dialog.m_dZ, 12.0);
  // Only the fraction of the 7.25 revolutions is kept; 0.25 of 360 degrees is the 90.00 shown.
  EXPECT_DOUBLE_EQ(dialog.m_dSpindleRevs, 0.25);
  EXPECT_EQ(dialog.Controls().GetText(kIdcProbeZ), "90.00");
  EXPECT_TRUE(Enabled(dialog, vm::ui::kIdOk));
}

}  // namespace
}  // namespace veld::test
