/*
 * Tests the jog panel from its profile settings to the motion of the simulated axes. Open writes
 * the settings, loads them and activates the panel; Press then filters a key and delivers what the
 * panel posted, and Advance lets the axes run. Polls end jogs whose key is no longer held, whose
 * start was refused or whose axis met a limit. The last test covers the settings dialog, which
 * writes the same profile lists that the panel reads.
 */
#include <gtest/gtest.h>

#include "JogFixture.h"
#include "VELDMARK/core/CtlDriverTable.h"

namespace veld::test {
namespace {

using vm::ui::KeyTransition;

class JogPanelTest : public JogTest {
 protected:
  // The profile is written before LoadSettings, which reads it. Without steps the panel falls back
  // to its default list. Step mode 3 is continuous jogging, and 0 to 2 pick one of the three
  // steps.
  void Open(const char* steps = nullptr, int stepMode = 3) {
    if (steps != nullptr) GetAppProfile().WriteProfileString("JogSettings", "JogSteps", steps);
    GetAppProfile().WriteProfileInt("JogSettings", "StepMode", stepMode);
    panel.LoadSettings();
    ASSERT_TRUE(panel.ActivateJog(true));
  }
  // Delivers what the panel posted to itself, as its window would.
  void Deliver() {
    // Commands, message 0, are taken off the queue without being carried out, so speed and
    // increment keys change nothing through Press.
    while (!view.posted.empty()) {
      const Posted p = view.posted.front();
      view.posted.pop_front();
      if (p.message == kMsgJogKey) panel.OnKeyEvent(p.code, p.kind);
      if (p.message == kMsgJogPoll) panel.Poll();
    }
  }
  bool Press(int vk, KeyTransition t = KeyTransition::Press, bool ctrl = false) {
    const bool eaten = panel.FilterKey(Key(vk, t, ctrl));
    Deliver();
    return eaten;
  }

  // The fixture's core and view belong to the base class, so they exist before the panel and
  // outlive it.
  JogPanel panel{&core, view, nullptr};
};

TEST_F(JogPanelTest, SettingsListsThatAreNotThreeNumbersReadAsTheDefaults) {
  Start();
  // Two numbers make the whole list invalid: 0.005 and 0.05 are both dropped in favour of 0.001,
  // 0.01 and 0.1. The speeds below have three numbers and are taken.
  GetAppProfile().WriteProfileString("JogSettings", "JogSteps", "0.005 0.05");
  GetAppProfile().WriteProfileString("JogSettings", "JogSpeeds", "5 40 90");
  panel.LoadSettings();
  EXPECT_DOUBLE_EQ(panel.m_adSteps[0], 0.001);
  EXPECT_DOUBLE_EQ(panel.m_adSteps[1], 0.01);
  EXPECT_DOUBLE_EQ(panel.m_adSteps[2], 0.1);
  EXPECT_DOUBLE_EQ(panel.m_adSpeeds[1], 40);
  EXPECT_EQ(panel.m_nIncrement, 3);
  EXPECT_EQ(panel.m_nSpeed, 1);
  EXPECT_EQ(core.continuousJog, 1);
  // Saving writes the lists back as "%.12g" triples with the modes.
  panel.m_adSteps[0] = 0.0025;
  panel.SaveSettings();
  EXPECT_EQ(GetAppProfile().GetProfileString("JogSettings", "JogSteps"), "0.0025 0.01 0.1");
  EXPECT_EQ(GetAppProfile().GetProfileInt("JogSettings", "StepMode", -1), 3);
}

TEST_F(JogPanelTest, ActivationEntersJogModeAtTheSelectedSpeedAndLeavesIt) {
  Start();
  Open();
  EXPECT_TRUE(view.timer);
  EXPECT_NE(ctl_status(&core) & kStJogMode, 0u);
  EXPECT_DOUBLE_EQ(core.feeds.linearFeed, 30);  // Med
  // Without the focus the panel goes inactive at the next check.
  view.focus = false;
  EXPECT_FALSE(panel.ActivateJog(false));
  EXPECT_EQ(ctl_status(&core) & kStJogMode, 0u);
  EXPECT_FALSE(view.timer);
  // A verify run refuses activation and the panel keeps its modes.
  core.statusWord.fetch_or(kStRunning | kStVerify);
  EXPECT_FALSE(panel.ActivateJog(true));
  panel.SetSpeed(2);
  // The speed is still 1 because the inactive panel ignored the change to 2.
  EXPECT_EQ(panel.m_nSpeed, 1);
  core.statusWord.fetch_and(~(kStRunning | kStVerify));
}

TEST_F(JogPanelTest, ContinuousJogRunsWhileTheKeyIsHeld) {
  Start();
  Open();
  // Set before the press because the poll asks the view whether a jog key is held; with an empty
  // set it would stop the jog at once.
  view.held.insert(vm::ui::kVkRight);
  EXPECT_TRUE(Press(vm::ui::kVkRight));
  EXPECT_EQ(Moving(), 0x1);
  EXPECT_EQ(panel.m_bHoldJog, 1);
  Advance(1000);  // 30 in/min: 0.5 in one second
  panel.Poll();
  EXPECT_EQ(Moving(), 0x1);
  EXPECT_NEAR(Pos(0), 0.5, 1e-9);
  // The release stops it where it is.
  view.held.clear();
  EXPECT_TRUE(Press(vm::ui::kVkRight, KeyTransition::Release));
  EXPECT_EQ(Moving(), 0);
  Advance(1000);
  EXPECT_NEAR(Pos(0), 0.5, 1e-9);
}

TEST_F(JogPanelTest, AHeldJogWhoseKeyWentUpUnseenStopsAtThePoll) {
  Start();
  Open();
  view.held.insert(vm::ui::kVkUp);
  Press(vm::ui::kVkUp);
  EXPECT_EQ(Moving(), 0x2);
  view.held.clear();  // the release went to another window
  Advance(100);
  panel.Poll();
  // The poll may post instead of acting itself, so the queue is emptied before the axes are
  // checked.
  Deliver();
  EXPECT_EQ(Moving(), 0);
}

TEST_F(JogPanelTest, EachAutoRepeatAddsOneStep) {
  Start();
  Open(nullptr, 0);
  EXPECT_EQ(core.continuousJog, 0);
  Press(vm::ui::kVkRight);
  // One second is ample for a step of 0.001, so each step has ended before the next key event.
  Advance(1000);
  for (int i = 0; i < 4; ++i) {
    Press(vm::ui::kVkRight, KeyTransition::Repeat);
    Advance(1000);
  }
  Press(vm::ui::kVkRight, KeyTransition::Release);
  // One press and four repeats make five steps of 0.001; the release neither adds a step nor cuts
  // one short.
  EXPECT_NEAR(Pos(0), 0.005, 1e-9);
}

TEST_F(JogPanelTest, AMachineThatIsNotHomedJogsAtMostHalfAnInch) {
  Start(WithSetting(DemoProfile(), "NoJogUntilHomed=0", "NoJogUntilHomed=1"));
  Open("1 0.01 0.1", 3);
  // Unhomed only an axis backing off its limit switch may move: X stands on its negative switch.
  core.limitHitAxes.store(0x1);
  core.limitHitDirection.store(0);
  Press(vm::ui::kVkUp);
  EXPECT_EQ(Moving(), 0);
  EXPECT_EQ(shell.homingNotices, 1);
  view.held.insert(vm::ui::kVkRight);
  Press(vm::ui::kVkRight);
  EXPECT_EQ(core.continuousJog, 1);  // set back after the start
  // At 30 inches per minute five seconds would cover 2.5 inches; the jog ends at 0.5 although the
  // key is still held.
  Advance(5000);
  panel.Poll();
  EXPECT_EQ(Moving(), 0);
  EXPECT_NEAR(Pos(0), 0.5, 1e-9);
  // A step of 1.0 moves 0.5 too.
  view.held.clear();
  Press(vm::ui::kVkRight, KeyTransition::Release);
  // Increment 0 is the first step of the list, here 1 inch. It is cut to 0.5, so X goes from 0.5
  // to 1.0.
  panel.SetIncrement(0, false);
  Press(vm::ui::kVkRight);
  Advance(5000);
  EXPECT_NEAR(Pos(0), 1.0, 1e-9);
}

TEST_F(JogPanelTest, KeyFilterTable) {
  Start();
  Open();
  struct Case {
    int vk;
    KeyTransition t;
    bool ctrl;
    bool eaten;
    int message;  // 0 command, kMsgJogKey
    int code;
    int kind;
  };
  // A message of -1 means that nothing may be posted; code and kind are then not compared.
  const Case cases[] = {
      {vm::ui::kVkRight, KeyTransition::Press, true, false, -1, 0, 0},  // Ctrl+Right passes
      {vm::ui::kVkSpace, KeyTransition::Press, true, true, kMsgJogKey, 11, kJogEventPress},
      {vm::ui::kVkHome, KeyTransition::Press, false, true, kMsgJogKey, 6, kJogEventPress},
      {vm::ui::kVkNumpad0 + 9, KeyTransition::Press, false, true, kMsgJogKey, 8, kJogEventPress},
      {vm::ui::kVkEnd, KeyTransition::Release, false, true, kMsgJogKey, 0, kJogEventRelease},
      {vm::ui::kVkNext, KeyTransition::Repeat, false, true, kMsgJogKey, 2, kJogEventRepeat},
      {vm::ui::kVkMultiply, KeyTransition::Press, false, true, kMsgJogKey, 25, kJogEventCommand},
      {0x38, KeyTransition::Release, false, false, -1, 0, 0},  // a command key's release passes
      {'A', KeyTransition::Press, false, true, 0, kIdIncrementA, 0},
      {'F', KeyTransition::Repeat, false, true, 0, kIdFast, 0},
      {'Q', KeyTransition::Press, false, false, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    // The posts of earlier rows are never delivered, so the queue must be emptied for each row to
    // count exactly one message. No axis starts, and the rows do not affect each other.
    view.posted.clear();
    EXPECT_EQ(panel.FilterKey(Key(c.vk, c.t, c.ctrl)), c.eaten);
    if (c.message < 0) {
      EXPECT_TRUE(view.posted.empty());
      continue;
    }
    ASSERT_EQ(view.posted.size(), 1u);
    EXPECT_EQ(view.posted[0].message, c.message);
    EXPECT_EQ(view.posted[0].code, c.code);
    EXPECT_EQ(view.posted[0].kind, c.kind);
  }
  // Escape gives the main window the focus; the inactive panel then lets every key pass.
  view.posted.clear();
  // Escape is consumed and takes the focus from the panel. The next key finds it gone, is let
  // through, and the panel becomes inactive.
  EXPECT_TRUE(panel.FilterKey(Key(vm::ui::kVkEscape)));
  EXPECT_EQ(view.mainFocus, 1);
  EXPECT_FALSE(panel.FilterKey(Key(vm::ui::kVkRight)));
  EXPECT_EQ(panel.m_bActive, 0);
}

TEST_F(JogPanelTest, DiagonalKeysJogWhatTheJogTableSays) {
  Start();
  Open();
  // Entry 6 belongs to Home, the code that key has in the filter table. Axes 0x3 are X and Y, and
  // only X is marked negative.
  core.feeds.quadrantAxes[6] = 0x3;
  core.feeds.quadrantNeg[6] = 0x1;  // X-, Y+
  view.held.insert(vm::ui::kVkHome);
  Press(vm::ui::kVkHome);
  EXPECT_EQ(Moving(), 0x3);
  Advance(500);
  EXPECT_LT(Pos(0), 0.0);
  EXPECT_GT(Pos(1), 0.0);
}

TEST_F(JogPanelTest, CommandsStepSpeedsAndIncrementsCyclically) {
  Start();
  Open();
  // Speeds run from 0 to 2 and start at 1, so two steps back give 0 and then wrap to 2.
  panel.OnKeyEvent(kJogCodePreviousSpeed, kJogEventCommand);
  EXPECT_EQ(panel.m_nSpeed, 0);
  panel.OnKeyEvent(kJogCodePreviousSpeed, kJogEventCommand);
  EXPECT_EQ(panel.m_nSpeed, 2);
  EXPECT_DOUBLE_EQ(core.feeds.linearFeed, 100);
  // Increments have four places, the three steps and continuous. Going back from 3 selects the 0.1
  // step and switches continuous jogging off; going forward restores it.
  panel.OnKeyEvent(kJogCodePreviousIncrement, kJogEventCommand);
  EXPECT_EQ(panel.m_nIncrement, 2);
  EXPECT_EQ(core.continuousJog, 0);
  EXPECT_DOUBLE_EQ(core.jogStep, 0.1);
  panel.OnKeyEvent(kJogCodeNextIncrement, kJogEventCommand);
  EXPECT_EQ(panel.m_nIncrement, 3);
  EXPECT_EQ(core.continuousJog, 1);
}

// Takes the place of the driver's jog start and returns 0, so the start is refused and no axis
// moves.
int RefuseJog(CtlCore*, int, int) { return 0; }

TEST_F(JogPanelTest, ARefusedStartIsSettledByTheNextPoll) {
  Start();
  Open();
  ctl_set_slot<kSlotJogStart>(core.driver, &RefuseJog);
  view.held.insert(vm::ui::kVkUp);
  // The queue is not delivered as a whole here: the press is handed over alone, so that the state
  // before the poll can be seen.
  panel.FilterKey(Key(vm::ui::kVkUp));
  ASSERT_FALSE(view.posted.empty());
  const Posted press = view.posted.front();
  view.posted.pop_front();
  panel.OnKeyEvent(press.code, press.kind);
  // The panel notes Y as moving even though the driver refused; the poll delivered next corrects
  // that and drops the hold.
  EXPECT_EQ(panel.m_nMoving, 0x2);
  Deliver();
  EXPECT_EQ(panel.m_nMoving, 0);
  EXPECT_EQ(panel.m_bHoldJog, 0);
}

TEST_F(JogPanelTest, ALimitReachedStopsTheJogAtThePoll) {
  Start();
  Open();
  view.held.insert(vm::ui::kVkRight);
  Press(vm::ui::kVkRight);
  Advance(200);
  core.limitHitAxes.store(0x1);
  // X is jogging toward the switch that was hit. The key is still held, so it is the limit and not
  // a release that ends the jog.
  core.limitHitDirection.store(0x1);  // the positive switch of X
  panel.Poll();
  EXPECT_EQ(Moving(), 0);
}

TEST_F(JogPanelTest, SettingsDialogLimitsTheStepsToOneInch) {
  Start();
  panel.LoadSettings();
  // The profile asks for 5 inches, but the dialog's largest step stays at 1.0.
  GetAppProfile().WriteProfileString("JogSettings", "MaxJogDist", "5");
  CDlgJogSet dialog(&core);
  dialog.OnInitDialog();
  EXPECT_DOUBLE_EQ(dialog.m_dMaxStep, 1.0);
  EXPECT_DOUBLE_EQ(dialog.GetMaxValue(kIdcJogStepA), 1.0);
  EXPECT_DOUBLE_EQ(dialog.GetMinValue(kIdcJogStepA), core.feeds.minDist);
  EXPECT_DOUBLE_EQ(dialog.GetMaxValue(kIdcJogFast), core.feeds.maxFeed);
  // OK writes the lists and the panel takes them.
  ScriptedModal modal;
  // Plays the operator: only the third step and the slow speed are typed, so the saved list keeps
  // 0.001 and 0.01 from before.
  modal.script = [](vm::ui::DialogModel& d) {
    Type(d, kIdcJogStepC, "0.25");
    Type(d, kIdcJogSlow, "4");
    d.OnOK();
  };
  EXPECT_EQ(CDlgJogSet::Edit(panel, modal), vm::ui::kIdOk);
  EXPECT_DOUBLE_EQ(panel.m_adSteps[2], 0.25);
  EXPECT_DOUBLE_EQ(panel.m_adSpeeds[0], 4);
  EXPECT_EQ(GetAppProfile().GetProfileString("JogSettings", "JogSteps"), "0.001 0.01 0.25");
}

}  // namespace
}  // namespace veld::test
