// Pause, feedhold, resume and halt of the controller manager, driven through the service pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "CtvxFixture.h"
#include "VELDMARK/controller/CommandQueue.h"

namespace veld::testing {
namespace {

class CtvxPauseTest : public StartedCtvxTest {
 protected:
  MoveProfileRecord* Move(std::int32_t id) {
    records_.emplace_back();
    MoveProfileRecord& r = records_.back();
    r.Init(kMoveFeedLine, id);
    r.feed = 600.0f;
    r.line.end[0] = static_cast<float>(id);
    r.line.axisMask = 7;
    return &r;
  }
  void ControllerAt(std::int32_t id) { w_->SetOutput("GetMoveBufferID", {static_cast<double>(id)}); }
  // A run with moves 1 to 3 sent, the controller on the first.
  void RunWithThreeMovesSent() {
    Start();
    PowerUp();
    tvx_->SetModeFlag(kTvxModeRunActive, true);
    for (std::int32_t id = 1; id <= 3; ++id) ASSERT_TRUE(tvx_->QueueProfile(Move(id)));
    ControllerAt(1);
    tvx_->ServicePass();
    tvx_->ServicePass();
  }
  // Runs the queue until the controller has finished everything sent: its buffer empty, the last
  // move sent the last it retired, the drives on.
  void FinishSent() {
    ControllerAt(0);
    w_->SetOutput("GetMoveBufferStatus", {0x8});
    w_->SetOutput("GetIdle", {1});
    w_->SetOutput("GetDriveEnable", {1});
    const QueueEntry* last = tvx_->m_pLastSentCommand;
    w_->SetOutput("GetMoveBufferIDLast", {last != nullptr && last->record != nullptr ? double(last->record->id) : 0.0});
    tvx_->ServicePass();
  }
  bool AnyLogStartsWith(const std::string& prefix) {
    std::lock_guard lock(logMutex_);
    for (const auto& l : logLines_) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::deque<MoveProfileRecord> records_;
};

TEST_F(CtvxPauseTest, PauseDuringFeedholdKeepsTheFeedholdAndResumeContinuesASingleBlockStop) {
  Start();
  ASSERT_TRUE(tvx_->QueueProfile(Move(1)));
  ControllerAt(1);
  tvx_->ServicePass();
  w_->ClearCalls();
  tvx_->RequestPause(1);
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_FEEDHOLD);
  EXPECT_EQ(w_->CallsOf({"PutSuspend"}), (std::vector<std::string>{"PutSuspend(0,1)", "PutSuspend(1,1)"}));
  EXPECT_TRUE(tvx_->IsInputOn(221));

  tvx_->RequestPause(0);
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_FEEDHOLD);

  tvx_->SnglStepPauseReq = 1;
  tvx_->RequestResume();
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_NORMAL_OR_PAUSED);
  EXPECT_EQ(tvx_->PauseRequested, 1);  // the single-block stop goes on into a pause
  EXPECT_FALSE(tvx_->IsInputOn(221));
  EXPECT_EQ(tvx_->m_bInFeedHold, 0);
}

TEST_F(CtvxPauseTest, HaltDuringFeedholdOfARunAbortsSwitchesPowerOffAndKeepsTheQueue) {
  Start();
  tvx_->SetModeFlag(kTvxModeRunActive | kTvxModeKeepDrivesEnabled, true);
  ASSERT_TRUE(tvx_->QueueProfile(Move(1)));
  ASSERT_TRUE(tvx_->QueueProfile(Move(2)));
  ControllerAt(1);
  tvx_->ServicePass();
  tvx_->RequestPause(1);
  tvx_->ServicePass();
  ASSERT_EQ(tvx_->GetPauseStatus(), PS_FEEDHOLD);
  SetOutputBit(104, true);  // relay on
  w_->ClearCalls();
  EXPECT_EQ(tvx_->HaltMotion(0), 1);
  const auto calls = w_->Calls();
  EXPECT_EQ(calls.front(), "ABORT()");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "PutRelay(0)"), calls.end());
  EXPECT_EQ(tvx_->Queue().Count(), 2);
  EXPECT_TRUE(tvx_->MotionsBuffered());
}

TEST_F(CtvxPauseTest, HaltOutsideFeedholdStopsEveryAxisAndEmptiesTheQueue) {
  Start();
  ASSERT_TRUE(tvx_->QueueProfile(Move(1)));
  ControllerAt(1);
  tvx_->ServicePass();
  w_->SetOutput("GetIdle", {1});
  w_->ClearCalls();
  EXPECT_EQ(tvx_->HaltMotion(0), 1);
  EXPECT_EQ(w_->CallsOf({"PutSuspend", "STOP"}),
            (std::vector<std::string>{"PutSuspend(0,1)", "STOP(0)", "STOP(1)", "STOP(2)", "PutSuspend(0,0)"}));
  EXPECT_EQ(tvx_->Queue().Count(), 0);
  EXPECT_FALSE(tvx_->MotionsBuffered());
  // An axis that never stops is aborted once the wait budget is spent.
  ASSERT_TRUE(tvx_->QueueProfile(Move(2)));
  tvx_->ServicePass();
  w_->SetOutput("GetIdle", {0});
  w_->SetOutput("GetVel", {5.0});
  w_->ClearCalls();
  tvx_->HaltMotion(0);
  EXPECT_EQ(w_->CallsOf({"ABORT"}).size(), 3u);
}

// A feed hold the controller refuses on any axis it suspends is no hold: nothing shows it held (the
// pause status, the held flag, the paused input 221), it does not turn into a pause (the moves stay
// with the controller, none is taken back), and the run's fault is raised with the controller's
// text, logged. (Before, the manager went into its feedhold whatever the controller answered.)
TEST_F(CtvxPauseTest, AFeedHoldTheControllerRefusesIsReportedWithItsTextAndNeverShownAsHeld) {
  struct Case {
    const char* name;
    const char* settings;
    const char* refused;
  };
  const Case cases[] = {
      {"X refuses", "", "PutSuspend(0,1)"},
      {"Y refuses", "", "PutSuspend(1,1)"},
      {"the fourth axis refuses", "NumAxes=4\n", "PutSuspend(3,1)"},
  };
  const std::string text = "Feed Hold refused: Controller error 12: Asynchronous axis error";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.settings);
    PowerUp();
    tvx_->SetModeFlag(kTvxModeRunActive, true);
    ASSERT_TRUE(tvx_->QueueProfile(Move(1)));
    ASSERT_TRUE(tvx_->QueueProfile(Move(2)));
    ControllerAt(1);
    tvx_->ServicePass();
    w_->SetResult(c.refused, 12);
    w_->ClearCalls();
    tvx_->RequestPause(1);
    tvx_->ServicePass();
    EXPECT_EQ(tvx_->GetPauseStatus(), PS_NORMAL_OR_PAUSED);
    EXPECT_EQ(tvx_->m_bInFeedHold, 0);
    EXPECT_FALSE(tvx_->IsInputOn(221));
    EXPECT_EQ(tvx_->PauseRequested, 0);
    EXPECT_EQ(tvx_->FeedHoldRequested, 0);
    EXPECT_EQ(tvx_->m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
    EXPECT_EQ(tvx_->RoadFaultText(), text);
    EXPECT_TRUE(Logged(text));
    EXPECT_EQ(w_->CallsOf({"STOP", "PutMoveBufferID"}), std::vector<std::string>{});
    EXPECT_EQ(tvx_->Queue().Count(), 2);
  }
}

// The operator's Stop reaches the controller while the service pass holds the controller's
// section: in a pause's wait for the axes to rest, or in a call the controller is slow to answer
// (each held here until the Stop's suspend has gone out). The halt suspends the axes at once, on
// the Stop's own thread; the pass, once its call returns, ends its wait and neither sends the move
// queued behind nor starts anything; then the halt stops every axis and empties the queue.
// (Before, the Stop waited for the pass: up to 5 s an axis behind a pause's wait.)
TEST_F(CtvxPauseTest, AStopReachesTheControllerWithoutWaitingForTheServicePass) {
  struct Case {
    const char* name;
    const char* held;  // the pass's call the controller is slow to answer
    bool pause;
  };
  const Case cases[] = {
      {"a pause waiting for the axes to rest", "GetIdle", true},
      {"a move-buffer read the controller is slow to answer", "GetMoveBufferID", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunWithThreeMovesSent();
    ASSERT_EQ(w_->CallsOf({"PutMoveBufferID"}).size(), 3u);
    ASSERT_TRUE(tvx_->QueueProfile(Move(4)));
    ControllerAt(2);
    w_->SetOutput("GetIdle", {0});
    if (c.pause) tvx_->RequestPause(0);
    w_->ClearCalls();
    w_->HoldNextCall(c.held);
    std::thread pass([&] { tvx_->ServicePass(); });
    w_->WaitUntilHeld();
    std::thread stop([&] { tvx_->HaltMotion(0); });
    EXPECT_TRUE(w_->WaitUntilCalled("PutSuspend(1,1)", c.pause ? 2 : 1)) << ::testing::PrintToString(w_->Calls());
    const std::vector<std::string> whileHeld = w_->Calls();
    w_->ReleaseHeldCall();
    pass.join();
    stop.join();
    ASSERT_FALSE(whileHeld.empty());
    EXPECT_EQ(whileHeld.back(), "PutSuspend(1,1)");
    // Nothing went out or started after the Stop's suspend.
    const std::vector<std::string> calls = w_->Calls();
    const auto afterStop = calls.begin() + static_cast<std::ptrdiff_t>(whileHeld.size());
    for (auto it = afterStop; it != calls.end(); ++it) {
      EXPECT_TRUE(it->rfind("GO(", 0) != 0 && it->rfind("SetVectorA(", 0) != 0 && it->rfind("PutMoveBufferID(", 0) != 0)
          << *it;
    }
    EXPECT_NE(std::find(afterStop, calls.end(), "STOP(0)"), calls.end());
    EXPECT_EQ(tvx_->Queue().Count(), 0);
    EXPECT_FALSE(tvx_->MotionsBuffered());
  }
}

TEST_F(CtvxPauseTest, PauseSwapsInThePauseQueueAndResumeWaitsForItToEmpty) {
  Start();
  PowerUp();
  ASSERT_TRUE(tvx_->QueueProfile(Move(1)));
  ASSERT_TRUE(tvx_->QueueProfile(Move(2)));
  ControllerAt(1);
  tvx_->ServicePass();
  ControllerAt(2);
  tvx_->RequestPause(0);
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_PAUSE_PENDING);
  FinishSent();
  // The last completion is held back until the core has taken the others.
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_PAUSE_PENDING);
  EXPECT_TRUE(tvx_->TakeCompletedMove());
  EXPECT_FALSE(tvx_->TakeCompletedMove());
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_PAUSED_AND_WAITING);
  EXPECT_TRUE(tvx_->TakeCompletedMove());
  EXPECT_TRUE(tvx_->IsPaused());

  tvx_->SwapQueues();
  EXPECT_EQ(tvx_->Queue().Capacity(), 8);
  EXPECT_EQ(tvx_->PauseQueue().Capacity(), 512);
  EXPECT_TRUE(tvx_->IsInputOn(221));
  tvx_->SwapQueues();  // a second swap keeps the parked main ring
  EXPECT_EQ(tvx_->PauseQueue().Capacity(), 512);

  // Work queued while paused runs from the pause queue; the resume waits until it is done.
  ASSERT_TRUE(tvx_->QueueOutput(5, true, 1));
  tvx_->RequestResume();
  tvx_->ServicePass();
  EXPECT_TRUE(tvx_->IsOutputOn(5));
  EXPECT_EQ(tvx_->m_bQueuesSwapped, 0);
  EXPECT_EQ(tvx_->Queue().Capacity(), 512);
  EXPECT_EQ(tvx_->PauseQueue().Capacity(), 8);
  EXPECT_FALSE(tvx_->IsInputOn(221));
}

// A pause in a run ends at the move the controller is running: the moves sent behind it are taken
// back (the axes stopped where they rest, which ends every move the controller holds), the running
// move alone goes out again to its end, and the moves behind it go out once the pause has ended.
TEST_F(CtvxPauseTest, APauseInARunTakesBackTheMovesSentBehindTheRunningOneUntilTheResume) {
  RunWithThreeMovesSent();
  ASSERT_EQ(w_->CallsOf({"PutMoveBufferID"}),
            (std::vector<std::string>{"PutMoveBufferID(0,1)", "PutMoveBufferID(0,2)", "PutMoveBufferID(0,3)"}));
  ControllerAt(2);
  w_->SetOutput("GetIdle", {1});
  w_->ClearCalls();
  tvx_->RequestPause(0);
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_PAUSE_PENDING);
  EXPECT_EQ(w_->CallsOf({"PutSuspend", "STOP", "PutMoveBufferID", "SetVectorA", "GO"}),
            (std::vector<std::string>{"PutSuspend(0,1)", "PutSuspend(1,1)", "STOP(0)", "STOP(1)", "STOP(2)",
                                      "PutSuspend(0,0)", "PutSuspend(1,0)", "PutMoveBufferID(0,2)",
                                      "SetVectorA(3,[0 1 2],[2 0 0])", "GO(0)"}));
  EXPECT_TRUE(tvx_->TakeCompletedMove());  // move 1, done before the pause

  // The running move ends: the pause is reached with nothing of move 3 sent.
  FinishSent();
  tvx_->ServicePass();
  ASSERT_EQ(tvx_->GetPauseStatus(), PS_PAUSED_AND_WAITING);
  EXPECT_TRUE(tvx_->TakeCompletedMove());
  EXPECT_FALSE(tvx_->TakeCompletedMove());
  EXPECT_EQ(w_->CallsOf({"PutMoveBufferID"}), (std::vector<std::string>{"PutMoveBufferID(0,2)"}));
  tvx_->SwapQueues();
  tvx_->RequestResume();
  tvx_->ServicePass();
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->m_bQueuesSwapped, 0);
  EXPECT_EQ(w_->CallsOf({"PutMoveBufferID"}),
            (std::vector<std::string>{"PutMoveBufferID(0,2)", "PutMoveBufferID(0,3)"}));
}

TEST_F(CtvxPauseTest, ResumeBeforeTheSwapIsIgnoredAndBothRingsStayIntact) {
  Start();
  tvx_->RequestPause(0);
  tvx_->ServicePass();
  tvx_->ServicePass();
  ASSERT_EQ(tvx_->GetPauseStatus(), PS_PAUSED_AND_WAITING);
  tvx_->RequestResume();
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->ResumeFromPOrF, 0);
  EXPECT_EQ(tvx_->m_bQueuesSwapped, 0);
  EXPECT_EQ(tvx_->Queue().Capacity(), 512);
  EXPECT_EQ(tvx_->PauseQueue().Capacity(), 8);
  EXPECT_TRUE(AnyLogStartsWith("ASSERT FAILED 'm_bQueuesSwapped' at "));
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_PAUSED_AND_WAITING);
}

TEST_F(CtvxPauseTest, RunEndEmptiesTheQueueAndLeavesTheFeedhold) {
  Start();
  tvx_->SetMode(kTvxModeRunActive);
  ASSERT_TRUE(tvx_->QueueProfile(Move(1)));
  tvx_->RequestPause(1);
  tvx_->ServicePass();
  ASSERT_EQ(tvx_->m_bInFeedHold, 1);
  tvx_->SetMode(0);
  EXPECT_EQ(tvx_->Queue().Count(), 0);
  EXPECT_EQ(tvx_->m_bInFeedHold, 0);
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_NORMAL_OR_PAUSED);
}

}  // namespace
}  // namespace veld::testing
