#include <gtest/gtest.h>

#include <array>

#include "PauseFixture.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"

namespace veld::test {
namespace {

constexpr const char* kEStopText = "Unable to continue until the E-Stop is released.";
constexpr const char* kShieldText = "Unable to continue until the Shield is closed.";

TEST(PauseTexts, PauseTextGetsSeparatorAndHint) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Feedhold", "Feedhold - Press F5 to Continue"},
      {"", " - Press F5 to Continue"},
      {"\nTool change", "\nTool change\nPress F5 to Continue"},
      {"Tool 3\nloaded", "Tool 3\nloaded - Press F5 to Continue"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MsgBarPause::ComposePauseText(c.text), c.expected) << c.text;
  }
}

TEST(PauseTexts, InterlockStateAndText) {
  struct Case {
    uint32_t interlocks;
    uint32_t pending;
    int state;
    std::string text;
  };
  const Case cases[] = {
      {0x0, 0, 0, ""},
      {0x1, 0, kInterlockEStop, kEStopText},
      {0x2, 0, kInterlockShield, kShieldText},
      {0x2, kPw200, 0, ""},  // the shield interlock is overridden
      {0x3, 0, kInterlockEStop | kInterlockShield, std::string(kEStopText) + "\n" + kShieldText},
      {0x10000, 0, kInterlockThird, ""},
      {0x4, 0, 0, ""},  // other bits of the low bytes are no interlock of the bar
  };
  for (const Case& c : cases) {
    CtlCore core;
    core.interlocks.store(c.interlocks);
    core.pendingWork.store(c.pending);
    const int state = MsgBarPause::InterlockState(&core);
    EXPECT_EQ(state, c.state) << std::hex << c.interlocks;
    EXPECT_EQ(MsgBarPause::InterlockText(state), c.text) << std::hex << c.interlocks;
  }
}

using PauseTest = PauseCoreTest;

TEST_F(PauseTest, RunStartWithNothingBlockingContinuesAtOnceWithoutSound) {
  MsgBarPause pause(view, host);
  pause.Button().SetDefaultText("Demo Mill - idle");
  Bits512_Set(&core.outputStates, 5, true);

  pause.ShowPauseMessage("Program Paused", true, true);

  EXPECT_FALSE(pause.Paused());
  EXPECT_FALSE(CorePaused());
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);
  EXPECT_TRUE(host.sounds.empty());
  EXPECT_FALSE(view.timer);
  EXPECT_FALSE(view.stopShown);
  EXPECT_FALSE(view.continueShown);
  EXPECT_FALSE(host.pauseShown);
  EXPECT_EQ(pause.Button().Text(), "Demo Mill - idle");
  EXPECT_FALSE(pause.Button().TemporaryShown());
  EXPECT_TRUE(pause.SavedMessage().empty());
  EXPECT_GE(driver.Count(kSlotPoll), 1);
}

TEST_F(PauseTest, RunStartWithEStopWaitsAndShowsItInYellowOnRed) {
  MsgBarPause pause(view, host);
  core.interlocks.store(0x1);

  pause.ShowPauseMessage("Program Paused", true, true);

  EXPECT_TRUE(pause.Paused());
  EXPECT_TRUE(CorePaused());
  EXPECT_TRUE(host.pauseShown);
  EXPECT_EQ(pause.Button().Text(), kEStopText);
  EXPECT_EQ(pause.Button().Foreground(), 0x00FFFFu);
  EXPECT_EQ(pause.Button().Background(), 0x0000FFu);
  EXPECT_TRUE(view.stopShown);
  EXPECT_FALSE(view.continueShown);
  EXPECT_TRUE(view.timer);

  // Continue while the E-stop is still pressed changes nothing.
  pause.OnContinue();
  EXPECT_TRUE(pause.Paused());
  EXPECT_TRUE(CorePaused());
  EXPECT_EQ(pause.Button().Text(), kEStopText);

  // Released: the pause text comes back with Continue.
  core.interlocks.store(0);
  pause.CheckPause();
  EXPECT_TRUE(pause.Paused());
  EXPECT_TRUE(view.continueShown);
  EXPECT_EQ(pause.Button().Text(), "Program Paused - Press F5 to Continue");
  EXPECT_EQ(pause.Button().Background(), 0xFFFFFFu);

  // The cycle-start input continues the run on the next tick.
  Bits512_Set(&core.inputStates, 0, true);
  pause.CheckPause();
  EXPECT_FALSE(pause.Paused());
  EXPECT_FALSE(CorePaused());
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);
  EXPECT_FALSE(view.stopShown);
  EXPECT_FALSE(view.continueShown);
  EXPECT_FALSE(view.timer);
}

TEST_F(PauseTest, CycleStartDoesNotContinueWhileAnInterlockRemains) {
  MsgBarPause pause(view, host);
  core.interlocks.store(0x2);
  Bits512_Set(&core.inputStates, 0, true);
  pause.ShowPauseMessage("Program Paused", true, true);
  pause.CheckPause();
  EXPECT_TRUE(pause.Paused());
  EXPECT_EQ(pause.Button().Text(), kShieldText);
  EXPECT_EQ(pause.LastInterlockState(), kInterlockShield);
}

TEST_F(PauseTest, FeedholdShowsTextPlaysSoundAndKeepsThePausePosition) {
  MsgBarPause pause(view, host);
  core.lastMotionType = kNcFeedMove;
  const double target[4] = {1.0, 2.0, -0.5, 0.0};
  std::copy(target, target + 4, core.lastMoveTarget);

  pause.ShowPauseMessage("Feedhold", false, false);

  EXPECT_TRUE(pause.Paused());
  EXPECT_EQ(pause.Button().Text(), "Feedhold - Press F5 to Continue");
  ASSERT_EQ(host.sounds.size(), 1u);
  EXPECT_EQ(host.sounds[0], GetProgramFolder() + "Pause.wav");
  EXPECT_TRUE(pause.ResumePositionCheck());
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(pause.PausePosition()[i], target[i]);
  EXPECT_TRUE(view.stopShown);
  EXPECT_TRUE(view.timer);
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(PauseTest, FeedholdWithoutAMoveTakesTheCurrentPosition) {
  MsgBarPause pause(view, host);
  SetAxes(3.0, 4.0, 5.0);
  const int updatesBefore = driver.Count(kSlotUpdateStatus);
  pause.ShowPauseMessage("Feedhold", false, false);
  EXPECT_GT(driver.Count(kSlotUpdateStatus), updatesBefore);
  EXPECT_DOUBLE_EQ(pause.PausePosition()[0], 3.0);
  EXPECT_DOUBLE_EQ(pause.PausePosition()[2], 5.0);
}

TEST_F(PauseTest, SavedMessageIsKeptInThePauseTextWithItsColours) {
  MsgBarPause pause(view, host);
  pause.SetMessage("Load tool 3", 1);
  pause.ShowPauseMessage("Program Paused", true, false);
  EXPECT_EQ(pause.Button().Text(), "Load tool 3 - Press F5 to Continue");
  EXPECT_EQ(pause.Button().Background(), 0x00FFFFu);

  // A prompt that does not ask for the saved text shows its own, still in the saved colours.
  MsgBarPause other(view, host);
  other.SetMessage("Load tool 3", 2);
  other.ShowPauseMessage("Optional stop", false, false);
  EXPECT_EQ(other.Button().Text(), "Optional stop - Press F5 to Continue");
  EXPECT_EQ(other.Button().Background(), 0x0000FFu);
  // Without a message up, the pause text is in colours 0.
  MsgBarPause plain(view, host);
  plain.ShowPauseMessage("Optional stop", true, false);
  EXPECT_EQ(plain.Button().Background(), 0xFFFFFFu);
}

TEST_F(PauseTest, StopEndsThePauseAndTheRun) {
  MsgBarPause pause(view, host);
  pause.Button().SetDefaultText("idle");
  pause.ShowPauseMessage("Feedhold", false, false);
  core.statusWord.fetch_or(kStFeedholdPaused | kStFeedholdRequest);

  pause.OnStop();

  EXPECT_FALSE(pause.Paused());
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
  EXPECT_EQ(driver.Count(kSlotStop), 1);
  EXPECT_EQ(ctl_status(&core) & (kStPaused | kStFeedholdPaused | kStFeedholdRequest), 0u);
  EXPECT_FALSE(view.stopShown);
  EXPECT_FALSE(view.continueShown);
  EXPECT_FALSE(view.timer);
  EXPECT_EQ(pause.Button().Text(), "idle");
  EXPECT_FALSE(host.pauseShown);
}

TEST_F(PauseTest, DriverRefusingTheResumeEndsTheRunAsStopped) {
  ctl_set_slot<kSlotApplyOutputs>(&driver.table, [](CtlCore*, const Bits512*) { return 0; });
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_FALSE(CorePaused());
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
}

TEST_F(PauseTest, ResumeHandsTheDriverTheOutputsOfThePause) {
  static Bits512 applied{};
  Bits512_Clear(&applied);
  ctl_set_slot<kSlotApplyOutputs>(&driver.table, [](CtlCore*, const Bits512* outputs) {
    Bits512_Copy(&applied, outputs);
    return 1;
  });
  Bits512_Set(&core.outputStates, 7, true);
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  Bits512_Set(&core.outputStates, 7, false);  // switched while paused
  Bits512_Set(&core.outputStates, 9, true);
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_TRUE(Bits512_Test(&applied, 7));
  EXPECT_FALSE(Bits512_Test(&applied, 9));
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);
}

TEST_F(PauseTest, AStopCodeSetDuringThePauseEndsItOnTheNextTick) {
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  for (int keep : {kCtlEmergencyStop, kCtlSoftLimit, kCtlShieldOpen}) {
    ctl_set_status_code(&core, keep);
    pause.CheckPause();
    EXPECT_TRUE(pause.Paused()) << keep;
  }
  ctl_set_status_code(&core, kCtlHardLimit);
  pause.CheckPause();
  EXPECT_FALSE(pause.Paused());
  EXPECT_FALSE(CorePaused());
  EXPECT_EQ(ctl_status_code(&core), kCtlHardLimit);  // the code already set stays
}

TEST_F(PauseTest, ProgramPauseAsksForJogAndIsClearedAtTheEnd) {
  MsgBarPause pause(view, host);
  core.pendingWork.store(kPw400);
  pause.ShowPauseMessage("M0", false, false);
  EXPECT_EQ(host.commands, std::vector<int>{kCmdActivateJog});
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_EQ(core.pendingWork.load() & kPw400, 0u);
}

TEST_F(PauseTest, AProgramPauseBlockSkipsThePositionCheck) {
  // An M0-style pause block that holds the interpreter: jogging is offered and Continue does
  // not compare positions (the operator is expected to have moved).
  NcBlock block{};
  block.type = kNcPause;
  block.resync = 1;
  CtlMotionNode node{};
  node.block = &block;
  core.activeNode = &node;
  core.capabilities.store(kCapPause | kCapJogWhilePaused);
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Program Stop", false, false);
  EXPECT_EQ(host.commands, std::vector<int>{kCmdActivateJog});
  SetAxes(2.0, 0.0, 0.0);
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_EQ(host.jogDialogs, 0);
  EXPECT_EQ(driver.Count(kSlotFeedTo), 0);
  core.activeNode = nullptr;
}

// The interpreter's positions are the machine's in inches, whatever work offset and units the
// program runs in.
TEST_F(PauseTest, ResumeWithoutPositionCheckGivesTheInterpreterTheMachinePositionsInInches) {
  core.interpreter = rig.InterpreterObject();
  core.units = 1;
  core.totalOffset[0] = 1.0;
  core.lastMotionType = kNcFeedMove;
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  SetAxes(2.0, 0.5, 0.0);
  pause.OnContinue();
  ASSERT_FALSE(link.positions.empty());
  EXPECT_DOUBLE_EQ(link.positions.back()[0], 2.0);
  EXPECT_DOUBLE_EQ(link.positions.back()[1], 0.5);
  ASSERT_EQ(link.starts.size(), link.positions.size());
  EXPECT_EQ(link.starts.back(), link.positions.back());
  EXPECT_EQ(core.lastMotionType, 0);
}

// Lines the interpreter read ahead of the machine before the pause went on from where the
// program left it: the lines after them must too, so its positions are kept.
TEST_F(PauseTest, ResumeWithoutPositionCheckKeepsTheInterpreterPositionsWhenItHasReadAhead) {
  core.interpreter = rig.InterpreterObject();
  link.readAhead = true;
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  SetAxes(2.0, 0.5, 0.0);
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_TRUE(link.positions.empty());
  EXPECT_TRUE(link.starts.empty());
}

// A run from a line paused by the prompt of a change skipped on the way to it (the operator changes
// the tool by hand there): the interpreter's positions are where the lines before the start line
// leave the program, where its start move is to bring the machine, and are kept. (Before, they
// became where the machine stood, so that a run from a line past a change begun with the head
// below the changer's height came to the line at that height, and cut deeper from it.)
TEST_F(PauseTest, ResumeWithoutPositionCheckKeepsTheInterpreterPositionsWhileItRunsUpToTheStartLine) {
  core.interpreter = rig.InterpreterObject();
  link.upToStartLine = true;
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Insert Tool 2 now", false, false);
  SetAxes(4.5, -6.0, -0.25);
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_TRUE(link.positions.empty());
  EXPECT_TRUE(link.starts.empty());
}

// A feedhold at X1 that ended the run (Stop), the machine then moved on to X4 by another run and
// a jog: the next run's start pause goes on from X4 with no move of its own, whatever the held
// run's pause kept, and the interpreter starts its lines there.
TEST_F(PauseTest, ARunsStartPauseMovesNoAxisTowardAnEarlierPausePosition) {
  core.interpreter = rig.InterpreterObject();
  core.capabilities.store(kCapPause | kCapJogWhilePaused);
  core.lastMotionType = kNcFeedMove;
  core.lastMoveTarget[0] = 1.0;
  SetAxes(1.0, 0.0, 0.0);
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  pause.OnStop();
  ASSERT_FALSE(pause.Paused());
  ctl_set_status_code(&core, kCtlNone);

  SetAxes(4.0, 0.5, -0.25);
  core.lastMotionType = 0;
  pause.ShowPauseMessage("Program Paused", true, true);

  EXPECT_FALSE(pause.Paused());
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);
  EXPECT_EQ(driver.Count(kSlotFeedTo), 0);
  EXPECT_EQ(host.jogDialogs, 0);
  const std::array<double, 4> standing{4.0, 0.5, -0.25, 0.0};
  ASSERT_FALSE(link.starts.empty());
  EXPECT_EQ(link.starts.back(), standing);
  ASSERT_FALSE(link.positions.empty());
  EXPECT_EQ(link.positions.back(), standing);
}

struct PositionCase {
  const char* name;
  double dx;          // where the axes are at Continue, from the pause position
  bool jogAnswer;
  bool staysPaused;
  int jogDialogs;
  bool movesBack;
};

class PositionCheckTest : public PauseCoreTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionCheckTest, ContinueComparesThePausePosition) {
  const PositionCase& c = GetParam();
  core.capabilities.store(kCapPause | kCapJogWhilePaused);
  core.lastMotionType = kNcFeedMove;
  core.lastMoveTarget[0] = 1.0;
  SetAxes(1.0, 0.0, 0.0);
  host.jogAnswer = c.jogAnswer;
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  SetAxes(1.0 + c.dx, 0.0, 0.0);
  const int timerStarts = view.timerStarts;

  pause.OnContinue();

  EXPECT_EQ(pause.Paused(), c.staysPaused);
  EXPECT_EQ(CorePaused(), c.staysPaused);
  EXPECT_EQ(host.jogDialogs, c.jogDialogs);
  EXPECT_EQ(driver.Count(kSlotFeedTo), c.movesBack ? 1 : 0);
  if (c.staysPaused) {
    EXPECT_TRUE(view.timer);
    EXPECT_GT(view.timerStarts, timerStarts);
  } else {
    EXPECT_EQ(ctl_status_code(&core), kCtlNone);
  }
  EXPECT_TRUE(link.positions.empty());  // the position check keeps the interpreter's position
  EXPECT_TRUE(link.starts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Resume, PositionCheckTest,
    ::testing::Values(PositionCase{"AtThePausePosition", 0.0, false, false, 0, false},
                      PositionCase{"WithinTheTolerance", 0.0015, false, false, 0, true},
                      PositionCase{"AwayJogCancelled", 0.5, false, true, 1, false},
                      PositionCase{"AwayJogConfirmed", 0.5, true, false, 1, true}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST_F(PauseTest, MoveBackRunsAtFeedThirtyWithOverrideOffAndRestoresIt) {
  double feedSeen = 0;
  static double* feedOut = nullptr;
  static uint32_t statusAtMove = 0;
  static CtlCore* coreSeen = nullptr;
  feedOut = &feedSeen;
  coreSeen = &core;
  ctl_set_slot<kSlotFeedTo>(&driver.table, [](CtlCore*, const double*, double* feed) {
    *feedOut = *feed;
    statusAtMove = ctl_status(coreSeen);
    return 1;
  });
  core.capabilities.store(kCapPause | kCapJogWhilePaused);
  core.statusWord.fetch_or(kStFeedOverride);
  host.jogAnswer = true;
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  SetAxes(0.3, 0.0, 0.0);
  pause.OnContinue();
  EXPECT_DOUBLE_EQ(feedSeen, 30.0);
  EXPECT_EQ(statusAtMove & kStFeedOverride, 0u);
  EXPECT_NE(ctl_status(&core) & kStFeedOverride, 0u);
  EXPECT_GE(driver.Count(kSlotAmpsOn), 1);
}

TEST_F(PauseTest, QuitWhileWaitingForTheBusyCoreStopsInsteadOfResuming) {
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  core.statusWord.fetch_or(kStJogMode);
  view.quitDuringWait = true;
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
}

TEST_F(PauseTest, ContinueAndStopPressedDuringTheEndOfAPauseAreIgnored) {
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  core.statusWord.fetch_or(kStJogMode);
  int reentries = 0;
  view.duringWait = [&] {
    if (reentries++ == 0) {
      pause.OnStop();
      pause.OnContinue();
      core.statusWord.fetch_and(~kStJogMode);
    }
  };
  pause.OnContinue();
  EXPECT_FALSE(pause.Paused());
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);  // resumed once, not stopped
  EXPECT_EQ(driver.Count(kSlotStop), 0);
}

TEST_F(PauseTest, APromptArrivingWhileAPauseEndsIsShownAfterIt) {
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  core.statusWord.fetch_or(kStJogMode);
  bool delivered = false;
  view.duringWait = [&] {
    if (!delivered) {
      delivered = true;
      pause.ShowPauseMessage("Optional Stop", false, false);  // the run thread's next prompt
      core.statusWord.fetch_and(~kStJogMode);
    }
  };
  pause.OnContinue();
  EXPECT_TRUE(pause.Paused());
  EXPECT_TRUE(CorePaused());
  EXPECT_EQ(pause.Button().Text(), "Optional Stop - Press F5 to Continue");
  EXPECT_TRUE(view.stopShown);
  EXPECT_TRUE(view.timer);

  // After a stop, a prompt that was waiting is dropped.
  MsgBarPause other(view, host);
  other.ShowPauseMessage("Feedhold", false, false);
  core.statusWord.fetch_or(kStJogMode);
  delivered = false;
  view.duringWait = [&] {
    if (!delivered) {
      delivered = true;
      other.ShowPauseMessage("Optional Stop", false, false);
      core.statusWord.fetch_and(~kStJogMode);
    }
  };
  ASSERT_EQ(ctl_status_code(&core), kCtlNone);
  other.OnStop();
  EXPECT_FALSE(other.Paused());
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
}

TEST_F(PauseTest, ContinueIfPausedAnswersWhetherTheCoreStillPauses) {
  MsgBarPause pause(view, host);
  EXPECT_TRUE(pause.ContinueIfPaused());  // nothing paused
  core.interlocks.store(0x1);
  pause.ShowPauseMessage("Program Paused", true, true);
  EXPECT_FALSE(pause.ContinueIfPaused());
  core.interlocks.store(0);
  EXPECT_TRUE(pause.ContinueIfPaused());
  EXPECT_FALSE(pause.Paused());
}

TEST_F(PauseTest, EndingTheBarDuringAPauseStopsTheRun) {
  MsgBarPause pause(view, host);
  pause.ShowPauseMessage("Feedhold", false, false);
  pause.OnDestroy();
  EXPECT_FALSE(pause.Paused());
  EXPECT_FALSE(CorePaused());
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
}

}  // namespace
}  // namespace veld::test
