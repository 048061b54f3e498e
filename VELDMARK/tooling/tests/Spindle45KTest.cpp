// The 45K spindle's warm and cool accounting on the hand-moved clock and calendar, its saved
// state across restarts, the cold speed limit and the warm-up dialog's remaining time.

#include <string>

#include "SpindleFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/tooling/CXT45KSpindle.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/Warmup45KDialogs.h"

namespace veld::testing {
namespace {

class Spindle45KTest : public SpindleTest {
 protected:
  // A 45K spindle on the analogue output with tracking on; extra: more keys of its section.
  void Start45K(const std::string& extra = "") {
    // Times in the profile are in seconds, while RemainingWarmup and m_nWarmTime count
    // milliseconds.
    Start("[Settings]\nTVXCtlType=3\n[Spindle]\nTechnology=2\nMinWarmingSpeed=3000\nMaxSafeColdSpeed=5000\n"
          "RequiredWarmupTime(sec)=600\n" + extra);
    TVXConfigBlock& c = tvx_->Config();
    // Speed and output value share the range 0 to 24000, so the value in a PutDAC trace is the
    // speed itself.
    c.iMaxSpindleSpeed = 24000;
    c.iMinSpindleOutputVal = 0;
    c.iMaxSpindleOutputVal = 24000;
    tvx_->BuildSpindleCal();
    ASSERT_EQ(Configure(3), 1);
    s_ = dynamic_cast<CXT45KSpindle*>(&Spindle());
    ASSERT_NE(s_, nullptr);
    // ScriptedSpindleUi reaches the spindle through this static pointer, so it has to be the one
    // just created.
    ASSERT_EQ(CXT45KSpindle::s_pInstance, s_);
    w_->ClearCalls();
  }
  // Sets the output bit directly and not through ctl_set_output, so a start made here does not
  // pass the core's output switching.
  void SpindleOn(bool on, int speed = 4000) {
    Bits512_Set(&tvx_->GetOutputStateStruct(), 0, on);
    s_->SetOutput(on ? speed : 0, 1);
  }
  bool Warm() { return tvx_->IsInputOn(kInSpindleWarmed); }
  // Ticks once a second for the given seconds.
  void Run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock_.Advance(1000);
      s_->WarmupTick();
    }
  }
  // Counts whole lines that match exactly, under the lock that guards the log.
  int Count(const std::string& line) {
    std::lock_guard lock(logMutex_);
    return static_cast<int>(std::count(logLines_.begin(), logLines_.end(), line));
  }

  CXT45KSpindle* s_ = nullptr;
};

TEST_F(Spindle45KTest, RunningAtTheWarmingSpeedForTheRequiredTimeWarmsItOnce) {
  Start45K();
  ASSERT_FALSE(Warm());
  SpindleOn(true);
  EXPECT_TRUE(tvx_->IsInputOn(kInWarmingSpeed));
  s_->WarmupTick();  // the first tick only starts the count
  Run(599);
  EXPECT_FALSE(Warm());
  EXPECT_EQ(s_->RemainingWarmup(), 1000u);
  Run(1);
  EXPECT_TRUE(Warm());
  // Two more minutes at speed must not log the change again: the message belongs to the change
  // from cold to warm, not to each warm tick.
  Run(120);
  EXPECT_EQ(Count("45K: Setting Spindle Warmed to TRUE!"), 1);
  EXPECT_EQ(s_->RemainingWarmup(), 0u);
}

// With a factor of one sixth, 3600 s stopped weigh as much as the 600 s of warming. After 3599 s
// about 599.8 s are cancelled and the spindle still counts as warm; the next second uses up the
// rest.
TEST_F(Spindle45KTest, WarmedFor600SecondsItCoolsDownAfter3600SecondsStopped) {
  Start45K("CoolingFactor=0.1666666666666667\n");
  SpindleOn(true);
  s_->WarmupTick();
  Run(600);
  ASSERT_TRUE(Warm());
  SpindleOn(false);
  Run(3599);
  EXPECT_TRUE(Warm());
  Run(1);
  EXPECT_FALSE(Warm());
  EXPECT_FALSE(tvx_->IsInputOn(kInColdHandled));
  EXPECT_EQ(Count("45K: Setting Spindle Warmed to FALSE!"), 1);
  EXPECT_EQ(s_->m_nWarmTime, 0u);
}

// A warm spindle loses warming at the weighted rate, and one that never got warm loses it second
// for second: 300 s less 100 s stopped leaves 200 s.
TEST_F(Spindle45KTest, RunningAgainCancelsTheWeightedCoolingAndAColdSpindleLosesItsWarmingOneForOne) {
  Start45K();
  SpindleOn(true);
  s_->WarmupTick();
  Run(600);
  SpindleOn(false);
  Run(600);  // 100 s of warming cancelled
  SpindleOn(true);
  Run(1);
  EXPECT_EQ(s_->m_nWarmTime, 501000u);  // 500 s left after cooling, and the second running again
  // Being warm does not mean that nothing remains: 501 of 600 s are left, so 99 s are missing, yet
  // the state holds until the cooling has used up all of the warming.
  EXPECT_TRUE(Warm());
  EXPECT_EQ(s_->RemainingWarmup(), 99000u);

  tvx_.reset();
  Start45K();
  SpindleOn(true);
  s_->WarmupTick();
  Run(300);
  SpindleOn(false);
  Run(100);
  EXPECT_EQ(s_->m_nWarmTime, 200000u);
  EXPECT_FALSE(Warm());
}

// A request for 20000 goes out as MaxSafeColdSpeed, 5000, while cold. The warm request is made in
// the other direction, hence output 8 where the first start had output 107.
TEST_F(Spindle45KTest, ColdTheSpeedIsLimitedAndWarmItIsNot) {
  Start45K();
  SpindleOn(true, 20000);
  EXPECT_EQ(w_->CallsOf({"PutDAC"}), (std::vector<std::string>{"PutDAC(3,5000)"}));
  EXPECT_TRUE(tvx_->IsOutputOn(107));
  s_->WarmupTick();
  Run(600);
  // The second comparison is with a list of exactly one call, so the calls made so far have to go.
  w_->ClearCalls();
  s_->SetOutput(20000, 0);
  EXPECT_EQ(w_->CallsOf({"PutDAC"}), (std::vector<std::string>{"PutDAC(3,20000)"}));
  EXPECT_TRUE(tvx_->IsOutputOn(8));
}

TEST_F(Spindle45KTest, TheWarmStateIsSavedOnTheUiThreadAndRestoredAtTheNextStart) {
  Start45K();
  SpindleOn(true);
  s_->WarmupTick();
  Run(600);
  ASSERT_TRUE(Warm());
  // The save waits as pending work for the UI thread, so the profile can be read only after this
  // has run it.
  EXPECT_GE(ui_.RunPending(), 1u);
  const std::string saved = ReadProfile();
  EXPECT_NE(saved.find("AccumulatedWarmingTime=600"), std::string::npos) << saved;
  EXPECT_NE(saved.find("WarmedAtLastCheck=1"), std::string::npos) << saved;
  EXPECT_TRUE(Logged("45K: Updating INI Warmup Info"));
}

// Time away is weighed like time stopped: 600 s cancel 100 s, and 7200 s cancel 1200 s, more than
// the 600 s stored. Sixty days are 5,184,000,000 ms, above the 4,294,967,295 that 32 bits hold. A
// last check that lies in the future must not count as cooling.
TEST_F(Spindle45KTest, ARestartCountsTheTimeAwayAsCoolingAlsoBeyondTheTickSpan) {
  const struct {
    const char* name;
    std::int64_t away;  // seconds since the last save
    bool warm;
  } cases[] = {
      {"10 minutes", 600, true},          // 100 s of 600 s cooled
      {"2 hours", 7200, false},
      {"60 days", 60LL * 86400, false},  // beyond the 32-bit tick span
      {"calendar went back", -3600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t now = clock_.CalendarSeconds();
    Start45K("AccumulatedWarmingTime=600\nWarmedAtLastCheck=1\nLastWarmCheckTime=" +
             std::to_string(static_cast<std::uint32_t>(now - c.away)) + "\n");
    clock_.Advance(1000);
    s_->WarmupTick();
    EXPECT_EQ(Warm(), c.warm);
    tvx_.reset();
  }
}

// The operator's answers to the warm-up dialogs.
class ScriptedSpindleUi : public SpindleUi {
 public:
  int RunWarmupPrompt(CXT45KSpindle&) override {
    ++prompts;
    return promptAnswer;
  }
  int RunWarmup(CDlg45KWarmup& dialog) override {
    ++warmups;
    // Taken while the dialog would be open, because after a cancel the output is off again and the
    // test could no longer see that it had been on.
    spindleOnDuringWarmup = CXT45KSpindle::s_pInstance->m_pTVX->IsOutputOn(0);
    dialog.m_bPromptAfter = false;
    return warmupResult;
  }
  int promptAnswer = kWarmupAnswerWarmUp;
  int warmupResult = IDOK;
  int prompts = 0;
  int warmups = 0;
  bool spindleOnDuringWarmup = false;
};

// The driver slot takes a plain function, which cannot carry the fixture, so the manager is
// reached through a global.
CTVX* g_switched = nullptr;
// The controller's output switching: output 0 follows when switchable.
bool g_switchable = true;
// Answers 1 even when nothing was switched; a failed switch shows only in the output state.
int SwitchOutput(CtlCore*, int n, int on) {
  if (g_switchable) Bits512_Set(&g_switched->GetOutputStateStruct(), n, on != 0);
  return 1;
}

class Spindle45KHooksTest : public Spindle45KTest {
 protected:
  void SetUp() override {
    Start45K();
    core_.driver = &driver_.table;
    Bits512_Set(&core_.validOutputs, 0, true);
    g_switched = tvx_.get();
    g_switchable = true;
    ctl_set_slot<kSlotSetOutput>(&driver_.table, &SwitchOutput);
    s_->InstallHooks(&core_);
    SetSpindleUi(&ui_);
  }
  void TearDown() override {
    // The scripted answers and the manager belong to the fixture, so the pointers to them are
    // cleared before it goes.
    SetSpindleUi(nullptr);
    g_switched = nullptr;
  }

  veld::test::FakeDriver driver_;
  CtlCore core_;
  // Hides the base fixture's ui_, which has the message boxes and the pending work; in this
  // class's tests the name means the scripted answers.
  ScriptedSpindleUi ui_;
};

TEST_F(Spindle45KHooksTest, ACancelledWarmUpSwitchesTheSpindleOffAgainAndRefusesTheStart) {
  ui_.warmupResult = IDCANCEL;
  ctl_set_output(&core_, 0, true);
  EXPECT_EQ(ui_.prompts, 1);
  EXPECT_EQ(ui_.warmups, 1);
  EXPECT_TRUE(ui_.spindleOnDuringWarmup);
  EXPECT_FALSE(tvx_->IsOutputOn(0));
  EXPECT_FALSE(tvx_->IsInputOn(kInColdHandled));
  EXPECT_EQ(ctl_status(&core_) & 0x1000, 0u);  // the override lock of the warm-up is gone again
}

TEST_F(Spindle45KHooksTest, ASpindleThatCannotBeSwitchedOnFailsTheWarmUpAndThePrompt) {
  g_switchable = false;
  ctl_set_output(&core_, 0, true);
  EXPECT_EQ(ui_.prompts, 1);
  // The failure is noticed before the dialog opens, so no warm-up is counted although the prompt
  // was answered with one.
  EXPECT_EQ(ui_.warmups, 0);
  EXPECT_FALSE(tvx_->IsInputOn(kInColdHandled));
}

TEST_F(Spindle45KHooksTest, AnAnsweredPromptLetsTheSpindleStartAndIsNotAskedAgain) {
  ctl_set_output(&core_, 0, true);
  EXPECT_EQ(ui_.warmups, 1);
  EXPECT_TRUE(tvx_->IsOutputOn(0));
  EXPECT_TRUE(tvx_->IsInputOn(kInColdHandled));
  EXPECT_EQ(s_->m_nWarmupOptions & kWarmupPromptedAfter, 0);
  ctl_set_output(&core_, 0, false);
  ctl_set_output(&core_, 0, true);
  // The second start finds the cold state already handled and goes through without another
  // question.
  EXPECT_EQ(ui_.prompts, 1);
  EXPECT_TRUE(tvx_->IsOutputOn(0));
}

TEST_F(Spindle45KHooksTest, WithoutAToolAnAutomaticChangerKeepsTheSpindleOff) {
  CATC atc;
  atc.m_bEnabled = 1;
  core_.atc = &atc;
  core_.currentTool = 0;
  EXPECT_FALSE(ctl_output_allowed(&core_, 0));
  core_.currentTool = 3;
  EXPECT_TRUE(ctl_output_allowed(&core_, 0));
  atc.m_bManual = 1;
  core_.currentTool = 0;
  EXPECT_TRUE(ctl_output_allowed(&core_, 0));
  // The changer is a local of this test while core_ lives on in the fixture, so the pointer must
  // not outlive it.
  core_.atc = nullptr;
}

// Two days without warming exceed the limit of one day, so the staged warm-up applies: 60 s at
// 3000 and 120 s at 6000, 180000 ms together.
TEST_F(Spindle45KTest, AfterHibernationTheWarmUpRunsItsTwoStagesAndTheDialogFollowsTheStage) {
  const std::int64_t twoDaysAgo = clock_.CalendarSeconds() - 2 * 86400;
  Start45K("SpindleHibernateDuration=86400\nHibernateSpeed1=3000\nHibernateTime1=60\nHibernateSpeed2=6000\n"
           "HibernateTime2=120\nLastWarmedTime=" + std::to_string(static_cast<std::uint32_t>(twoDaysAgo)) + "\n");
  ASSERT_TRUE(s_->IsHibernating());
  std::uint32_t total = 0;
  EXPECT_EQ(s_->RemainingWarmup(&total), 180000u);
  EXPECT_EQ(total, 180000u);
  EXPECT_EQ(s_->WarmupOutput(), 3000);

  SpindleOn(true, s_->WarmupOutput());
  // The test sets by hand the warming flag and the dialog's total and start time, since no dialog
  // is run here.
  s_->m_bWarmingNow = 1;
  CDlg45KWarmup dialog(*s_, s_->WarmupOutput(), nullptr);
  dialog.m_nTotal = total;
  dialog.m_nStart = clock_.NowMs();
  // Only starts the count, so the 60 ticks of the loop are exactly the first stage.
  s_->WarmupTick();
  for (int second = 1; second <= 60; ++second) {
    clock_.Advance(1000);
    s_->WarmupTick();
    ASSERT_EQ(dialog.Tick(), 0) << second;
  }
  EXPECT_EQ(s_->WarmupOutput(), 6000);  // the second stage
  // The test itself asks for no new speed; the change of stage has to send it.
  EXPECT_EQ(w_->CallsOf({"PutDAC"}).back(), "PutDAC(3,6000)");
  EXPECT_EQ(dialog.m_strRemaining, "2 minutes");
  Run(119);
  EXPECT_EQ(dialog.Tick(), 0);
  EXPECT_FALSE(Warm());
  Run(1);
  EXPECT_TRUE(Warm());
  EXPECT_EQ(dialog.Tick(), IDOK);
  EXPECT_FALSE(s_->IsHibernating());  // warm again: the last warm time is now
}

TEST_F(Spindle45KTest, TheWarmUpDialogCancelsWhenTheSpindleGoesOff) {
  Start45K();
  SpindleOn(true, s_->WarmupOutput());
  CDlg45KWarmup dialog(*s_, s_->WarmupOutput(), nullptr);
  EXPECT_EQ(dialog.Tick(), 0);
  // The clock does not move between the two dialog ticks, so the spindle going off is by itself
  // enough to cancel.
  SpindleOn(false);
  EXPECT_EQ(dialog.Tick(), IDCANCEL);
}

// Part seconds are cut, not rounded (59999 gives 59 seconds), a zero part is left out after whole
// minutes, and negative time reads as zero.
TEST(WarmupRemainingText, MinutesAndSeconds) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {61000, "1 minute and 1 second"}, {120000, "2 minutes"}, {1000, "1 second"}, {0, "0 seconds"},
      {-5000, "0 seconds"},             {59999, "59 seconds"}, {3599000, "59 minutes and 59 seconds"},
      {62000, "1 minute and 2 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(WarmupRemainingText(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace veld::testing
