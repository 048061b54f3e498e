// Pause, resume, the timed waits, the door and the vise on the real controller.

#include <gmock/gmock.h>

#include <thread>

#include "TvxCtlFixture.h"
#include "VELDMARK/realctl/TvxCtlPause.h"

namespace veld::testing {
namespace {

class TvxCtlPauseTest : public TvxCtlTest {};

TEST_F(TvxCtlPauseTest, AResumeTheControllerNeverConfirmsEndsAfterFiveSeconds) {
  ASSERT_EQ(Install(), 1);
  tvx_ctl_context(&core_)->savedMoveId = 17;
  Tvx().m_ePauseStatus = PS_FEEDHOLD;  // and it stays there
  const std::uint64_t before = clock_.NowMs();
  EXPECT_EQ(tvx_ctl_resume_pause(&core_), 1);
  EXPECT_GE(clock_.NowMs() - before, 5000u);
  EXPECT_LT(clock_.NowMs() - before, 5100u);
  EXPECT_EQ(ctl_status_code(&core_), 11);
  EXPECT_TRUE(Logged("tvx_ctl_resume_pause() - timed out waiting for control to resume!"));
  EXPECT_EQ(Tvx().ResumeFromPOrF, 1);
  EXPECT_NE(core_.capabilities.load() & kCapJogWhilePaused, 0u);
  EXPECT_EQ(tvx_ctl_context(&core_)->nextMoveId, 17);
  EXPECT_EQ(tvx_ctl_context(&core_)->savedMoveId, 0);
}

TEST_F(TvxCtlPauseTest, TheOperatorsPauseIsResumedAndItsQueuesComeBack) {
  // The message bar pauses the core (its status bit), the manager reports paused and the pause
  // swaps its queues (status back to 0); the bar's resume then asks the manager to resume, and its
  // next service pass restores the queues.
  ASSERT_EQ(Install(), 1);
  Tvx().m_ePauseStatus = PS_PAUSED_AND_WAITING;
  ctl_set_status_flag(&core_, kStPaused, true);
  ASSERT_EQ(Tvx().m_bQueuesSwapped, 1);
  ASSERT_EQ(Tvx().GetPauseStatus(), PS_NORMAL_OR_PAUSED);
  EXPECT_EQ(tvx_ctl_resume_pause(&core_), 1);
  EXPECT_EQ(Tvx().ResumeFromPOrF, 1);
  Tvx().ServicePass();
  EXPECT_EQ(Tvx().m_bQueuesSwapped, 0);
  EXPECT_FALSE(Tvx().IsPaused());
}

// The operator's pause is shown once the manager is paused and waiting, with the line and the
// move identifier of then; before, the run goes on taking the moves the controller completes.
TEST_F(TvxCtlPauseTest, APauseShowsItsLineOnceTheManagerWaitsAndAFeedholdAlreadyWaitingOnlyClearsItsBit) {
  ASSERT_EQ(Install(), 1);
  core_.capabilities.fetch_or(kCapPause);
  core_.stopLine = 41;
  tvx_ctl_context(&core_)->nextMoveId = 8;
  Tvx().PauseRequested = 1;
  EXPECT_EQ(tvx_ctl_pause(&core_, 0), 1);
  EXPECT_EQ(shell_.messages, std::vector<std::string>{});
  EXPECT_EQ(shell_.pauses, 0);
  EXPECT_NE(ctl_status(&core_) & kStFeedholdActive, 0u);

  tvx_ctl_context(&core_)->nextMoveId = 9;
  Tvx().PauseRequested = 0;
  Tvx().m_ePauseStatus = PS_PAUSED_AND_WAITING;
  EXPECT_EQ(tvx_ctl_pause(&core_, 0), 1);
  EXPECT_EQ(shell_.messages, std::vector<std::string>{"Pause at Line 42"});
  EXPECT_EQ(shell_.pauses, 1);
  EXPECT_EQ(tvx_ctl_context(&core_)->savedMoveId, 9);

  // The manager already waits and the core's feedhold bit is set: only the bit is cleared.
  ctl_set_status_flag(&core_, kStFeedholdPaused, true);
  EXPECT_EQ(tvx_ctl_pause(&core_, 0), 1);
  EXPECT_EQ(ctl_status(&core_) & kStFeedholdPaused, 0u);
  EXPECT_EQ(shell_.pauses, 1);

  // Single step.
  EXPECT_EQ(tvx_ctl_pause(&core_, 1), 1);
  EXPECT_EQ(shell_.messages.back(), "Single Step Pause at Line 42");
}

// A feed hold the controller refuses: the run thread's wait for the hold ends as soon as the service
// pass has taken the refusal, with the controller's error and its text (before, it waited 5 s while
// the axes went on, then stopped without the controller's text). The process clock moves only when
// the test moves it.
TEST_F(TvxCtlPauseTest, AFeedHoldTheControllerRefusesEndsTheWaitAtOnceWithItsText) {
  ASSERT_EQ(Install(), 1);
  core_.capabilities.fetch_or(kCapPause);
  core_.motionNodesOut.store(1);
  ctl_set_status_flag(&core_, kStRunning | kStFeedholdPaused, true);
  Tvx().SetModeFlag(kTvxModeRunActive, true);
  W().SetResult("PutSuspend(1,1)", 12);
  vm::sys::ManualClock still(clock_.NowMs());
  vm::sys::ScopedClock scoped(still);
  const std::uint64_t before = still.NowMs();
  std::thread service([&] {
    still.WaitForWaiters(1);
    Tvx().ServicePass();
    still.Advance(1);
  });
  EXPECT_EQ(tvx_ctl_pause(&core_, 0), 1);
  service.join();
  EXPECT_LE(still.NowMs() - before, 1u);
  EXPECT_EQ(ctl_status_code(&core_), kCtlControllerError);
  char text[256] = {};
  ASSERT_EQ(ctl_slot<kSlotErrorText>(core_.driver)(&core_, text), 1);
  EXPECT_STREQ(text, "Feed Hold refused: Controller error 12: Asynchronous axis error");
  EXPECT_NE(Tvx().GetPauseStatus(), PS_FEEDHOLD);
  EXPECT_EQ(shell_.pauses, 0);
}

TEST_F(TvxCtlPauseTest, TimedWaits) {
  ASSERT_EQ(Install(), 1);
  // A door that never locks: false after 20 s, with the progress box.
  const std::uint64_t before = clock_.NowMs();
  EXPECT_FALSE(tvx_ctl_door_lock(&core_, true));
  EXPECT_GE(clock_.NowMs() - before, 20000u);
  EXPECT_LT(clock_.NowMs() - before, 20100u);
  ASSERT_EQ(ui_.ProgressBoxes().size(), 1u);
  EXPECT_EQ(ui_.ProgressBoxes()[0].message, "Waiting for Door to Lock.  Make sure it is closed.");
  EXPECT_EQ(ui_.ProgressBoxes()[0].percents.back(), 100);

  // A locked door answers at once.
  SetInput(2, true);
  EXPECT_TRUE(tvx_ctl_door_lock(&core_, true));

  // The spindle-speed check switched off (output 106): no wait.
  SetOutputBit(0, true);
  SetOutputBit(106, true);
  const std::uint64_t atSpeed = clock_.NowMs();
  EXPECT_TRUE(tvx_ctl_wait_spindle_at_speed(&core_));
  EXPECT_EQ(clock_.NowMs(), atSpeed);
  EXPECT_EQ(ui_.ProgressBoxes().size(), 1u);

  // Spindle not rotating: stopped at once.
  EXPECT_TRUE(tvx_ctl_wait_spindle_stopped(&core_));
}

TEST_F(TvxCtlPauseTest, DoorAndViseNeedTheirOptionsAndTheDoorStaysShutWhileTheSpindleRuns) {
  ASSERT_EQ(Install(), 1);
  EXPECT_EQ(tvx_ctl_door(&core_, true), 0);  // no door option
  EXPECT_EQ(tvx_ctl_vise(&core_, true), 0);
  Tvx().m_iOptions |= kTvxOptionOutput101 | kTvxOptionVise;
  SetOutputBit(0, true);
  EXPECT_EQ(tvx_ctl_door(&core_, true), 0);
  EXPECT_FALSE(Tvx().IsOutputOn(101));
}

}  // namespace
}  // namespace veld::testing
