// Pause, feedhold, resume and halt of the controller manager, the run start and end, and the
// pause steps the service pass calls.

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Tolerance.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace ctvx_pause {

constexpr int kPausedInput = 221;
constexpr std::uint64_t kStopBudgetMs = 5000;

}  // namespace ctvx_pause

// ---- Requests -----------------------------------------------------------------------------------

int CTVX::RequestPause(int feedhold) {
  std::lock_guard holdQueue(m_csQueue);
  std::lock_guard holdPause(m_csPause);
  if (m_ePauseStatus == PS_NORMAL_OR_PAUSED || feedhold) {
    PauseRequested = 1;
    if (feedhold) FeedHoldRequested = 1;
  }
  return 1;
}

int CTVX::RequestResume() {
  std::lock_guard holdQueue(m_csQueue);
  std::lock_guard holdPause(m_csPause);
  ResumeFromPOrF = 1;
  return 1;
}

bool CTVX::IsPaused() const { return m_bQueuesSwapped || m_ePauseStatus == PS_PAUSED_AND_WAITING; }

// ---- Service pass steps -------------------------------------------------------------------------

void CTVX::PauseRequestStep() {
  std::lock_guard holdPause(m_csPause);
  if (!PauseRequested || m_bQueuesSwapped) return;
  if (FeedHoldRequested) {
    if (m_ePauseStatus != PS_FEEDHOLD) {
      const PauseStatus before = m_ePauseStatus;
      m_ePauseStatus = PS_FEEDHOLD;
      if (!SetFeedhold(1)) {
        // The controller refused the hold: the axes go on, and the run stops with its text (the
        // halt that follows stops them); nothing shows them held, nor turns the hold into a pause.
        m_ePauseStatus = before;
        FeedHoldRequested = 0;
        PauseRequested = 0;
        return;
      }
    }
    FeedHoldRequested = 0;
  }
  PauseRequested = 0;
  if (m_ePauseStatus == PS_NORMAL_OR_PAUSED) {
    m_ePauseStatus = PS_PAUSE_PENDING;
    TakeBackMovesAhead();
  }
}

// The controller runs the moves it holds one after the other: a pause that waited for them all
// would let the machine run on through lines after the one it was asked in. The running move is
// the pause's end: the axes are suspended where they are, the controller's moves stopped there,
// and the running move alone is sent again, to its end; the moves behind it are sent again once
// the pause has ended. (Lines and arcs of the first axis's move buffer only: a homing, probing or
// spindle move has nothing sent behind it, and the moves of the other buffers wait for their GO.)
void CTVX::TakeBackMovesAhead() {
  if (!(m_iMode & kTvxModeRunActive) || !m_pWrapper || !MotionsBuffered()) return;
  ITVXWrapper& w = *m_pWrapper;
  std::int32_t running = 0;
  if (w.GetMoveBufferID(m_AxisMap[0], &running) != 0 || running == 0) return;
  auto plain = [](const MoveProfileRecord& r) {
    return (r.type == kMoveFeedLine || r.type == kMoveRapidLine || r.type == kMoveArc) &&
           !(r.type == kMoveArc && r.line.plane1 == 1) && !(r.type != kMoveArc && r.line.axisMask == 8);
  };
  QueueEntry* current = nullptr;
  bool ahead = false;
  int index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e->kind != kQueueMotion || !e->Sent || e->Completed || e->record == nullptr || e->record->id < running) continue;
    if (!plain(*e->record)) return;
    if (current == nullptr) {
      current = e;
    } else {
      ahead = true;
    }
  }
  if (current == nullptr || !ahead || current->record->id != running) return;
  StopAxesWhereTheyRest(true);
  // The stop ends the controller's moves; it refuses the next one until the axes are idle again.
  // (The wait keeps the sections: the pass holds the queue's, which a waiter on the controller's
  // section may want next.)
  const std::uint64_t start = vm::sys::NowMs();
  for (int a = 0; a < (m_iNumAxes < 4 ? 3 : 4); ++a) AxisComesToRest(m_AxisMap[a], start, true);
  // A Stop came meanwhile: nothing goes out again, the halt retires the moves.
  if (HaltPending()) return;
  index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e->kind != kQueueMotion || !e->Sent || e->Completed || e->record == nullptr || e->record->id < running) continue;
    e->Sent = 0;
    ++m_iBufferSpace;
  }
  m_pLastSentCommand = nullptr;
  m_iSendCursor = kQueueNoIndex;
  m_iPendingGoAxisPlusOne = 0;
  if (SendCommand(*current) == 0) m_pLastSentCommand = current;
  IssuePendingGo();
  LogPrintf(LOG_VERBOSE, "Pause: the moves sent behind move %d were taken back", static_cast<int>(running));
}

void CTVX::PauseCompletionStep() {
  std::lock_guard holdPause(m_csPause);
  if (m_ePauseStatus != PS_PAUSE_PENDING || m_pLastSentCommand || m_iCompleted != 0) return;
  m_ePauseStatus = PS_PAUSED_AND_WAITING;
  SnglStepPauseReq = 0;
  if (PausedWithCommand) {
    m_iCompleted = 1;
    PausedWithCommand = 0;
  }
}

void CTVX::ResumeStep() {
  std::lock_guard holdPause(m_csPause);
  if (!ResumeFromPOrF || !(m_ePauseStatus == PS_FEEDHOLD || m_pQueue->Count() == 0)) return;
  ResumeFromPOrF = 0;
  if (m_ePauseStatus == PS_FEEDHOLD) {
    TVX_CHECK(!m_bQueuesSwapped);
    m_ePauseStatus = PS_NORMAL_OR_PAUSED;
    SetFeedhold(0);
    if (SnglStepPauseReq) PauseRequested = 1;
    return;
  }
  TVX_CHECK(m_ePauseStatus == PS_NORMAL_OR_PAUSED || m_ePauseStatus == PS_FEEDHOLD);
  TVX_CHECK(m_bQueuesSwapped);
  // A resume before the queues were swapped has nothing to restore: exchanging the rings now
  // would put the stale pause ring in place of the live one.
  if (m_ePauseStatus != PS_NORMAL_OR_PAUSED || !m_bQueuesSwapped) return;
  RestoreQueues();
}

// ---- Swapping the queues ------------------------------------------------------------------------

void CTVX::SwapQueues() {
  {
    std::lock_guard holdQueue(m_csQueue);
    std::lock_guard holdPause(m_csPause);
    TVX_CHECK(m_ePauseStatus == PS_PAUSED_AND_WAITING);
    TVX_CHECK(MotionsBuffered() == 0);
    // A second swap would overwrite the parked main ring.
    if (m_bQueuesSwapped) {
      TvxCheckFailed("!m_bQueuesSwapped", __FILE__, __LINE__);
      return;
    }
    m_pQueue->Swap(*m_pPauseQueue);
    m_pQueue->Reset();
    m_pLastSentCommand = nullptr;
    m_iSendCursor = kQueueNoIndex;
    m_bQueuesSwapped = 1;
    m_ePauseStatus = PS_NORMAL_OR_PAUSED;
  }
  std::lock_guard holdIo(m_csIO);
  Bits512_Set(&m_InputState, ctvx_pause::kPausedInput, true);
}

void CTVX::RestoreQueues() {
  {
    std::lock_guard holdIo(m_csIO);
    Bits512_Set(&m_InputState, ctvx_pause::kPausedInput, false);
  }
  std::lock_guard holdQueue(m_csQueue);
  std::lock_guard holdPause(m_csPause);
  ResumeFromPOrF = 0;
  TVX_CHECK(m_bQueuesSwapped);
  TVX_CHECK(m_ePauseStatus == PS_NORMAL_OR_PAUSED);
  TVX_CHECK(MotionsBuffered() == 0);
  if (!m_bQueuesSwapped) return;
  m_pQueue->Swap(*m_pPauseQueue);
  m_pPauseQueue->Reset();
  m_pLastSentCommand = nullptr;
  m_iSendCursor = kQueueNoIndex;
  m_bQueuesSwapped = 0;
  m_iCompleted = 0;
}

// ---- Feedhold and halt --------------------------------------------------------------------------

int CTVX::SetFeedhold(int on) {
  const bool enter = on != 0;
  if (enter == (m_bInFeedHold != 0)) return 1;
  if (!enter) {
    std::lock_guard holdIo(m_csIO);
    Bits512_Set(&m_InputState, ctvx_pause::kPausedInput, false);
  }
  {
    std::lock_guard hold(m_csTVX);
    if (m_pWrapper) {
      ITVXWrapper& w = *m_pWrapper;
      std::int32_t refused = w.PutSuspend(m_AxisMap[0], enter ? 1 : 0);
      const std::int32_t second = w.PutSuspend(m_AxisMap[1], enter ? 1 : 0);
      if (refused == 0) refused = second;
      if (m_iNumAxes > 3) {
        const std::int32_t fourth = w.PutSuspend(m_AxisMap[3], enter ? 1 : 0);
        if (refused == 0) refused = fourth;
      }
      if (enter && refused != 0) {
        // A hold the controller refused is no hold: the run stops with the controller's text (its
        // halt stops every axis; those suspended here stay suspended until then).
        std::string text = "Feed Hold refused: " + ControllerResultText(refused);
        LogPrintf(LOG_ERROR, "%s", text.c_str());
        std::lock_guard holdIo(m_csIO);
        if (m_strRoadFault.empty()) m_strRoadFault = std::move(text);
        m_dwFaultFlags |= kTvxFaultCommandRefused;
        return 0;
      }
      const bool bothInputs = (m_iOptions & 0x210) == 0 && (m_iMode & kTvxModeKeepDrivesEnabled) == 0;
      if (enter && !m_bErrorInputsRedirected) {
        CheckResult(w.setErrorInput(1, m_iErrorInput));
        if (bothInputs) CheckResult(w.setErrorInput(0, m_iErrorInput));
        m_bErrorInputsRedirected = 1;
      } else if (!enter && m_bErrorInputsRedirected) {
        // Back to the physical inputs the configuration gave them (an unmapped entry is none).
        CheckResult(w.setErrorInput(1, PhysicalInput(m_Config.iInMap[0])));
        if (bothInputs) CheckResult(w.setErrorInput(0, PhysicalInput(m_Config.iInMap[1])));
        m_bErrorInputsRedirected = 0;
      }
    }
    m_bInFeedHold = enter ? 1 : 0;
  }
  if (enter) {
    std::lock_guard holdIo(m_csIO);
    Bits512_Set(&m_InputState, ctvx_pause::kPausedInput, true);
  }
  return 1;
}

int CTVX::HaltMotion(int abort) {
  // The stop reaches the controller at once, before the sections: the service pass may hold them
  // for a while (a pause waiting for the axes to rest, a call to a controller that answers
  // slowly), and it sends nothing more and ends its waits while the halt is on its way.
  m_bHaltPending.store(true, std::memory_order_release);
  const bool sentAtOnce = StopAtOnce(abort);
  {
    std::lock_guard holdTvx(m_csTVX);
    std::lock_guard holdQueue(m_csQueue);
    m_bHaltPending.store(false, std::memory_order_release);
    const bool run = (m_iMode & kTvxModeRunActive) != 0;
    if (m_ePauseStatus == PS_FEEDHOLD && run) {
      // The axes stay suspended where they are and the queue is kept for the operator.
      if ((m_iMode & kTvxModeKeepDrivesEnabled) && m_pWrapper) m_pWrapper->ABORT();
      SetPowerRelay(false);
    } else {
      if (run && (m_iMode & kTvxModeDumpDebug) && !m_bQueuesSwapped && m_ePauseStatus != PS_PAUSED_AND_WAITING) {
        DumpIncident();
      }
      if (m_pWrapper && abort) {
        if (!sentAtOnce) m_pWrapper->ABORT();
        SetPowerRelay(false);
      } else if (m_pWrapper) {
        StopAxesWhereTheyRest(run, sentAtOnce);
      }
      RetireCompleted(true);
      ResetMoveQueue();
      SetFeedhold(0);
    }
  }
  ResetOutputs(true);
  return 1;
}

bool CTVX::StopAtOnce(int abort) {
  // In a run's feedhold the axes stand suspended already, and the halt keeps them so.
  if (!m_pWrapper || (m_ePauseStatus == PS_FEEDHOLD && (m_iMode & kTvxModeRunActive))) return false;
  ITVXWrapper& w = *m_pWrapper;
  if (abort) {
    w.ABORT();
    return true;
  }
  SuspendAxes((m_iMode & kTvxModeRunActive) != 0);
  return true;
}

void CTVX::SuspendAxes(bool run) {
  ITVXWrapper& w = *m_pWrapper;
  w.PutSuspend(m_AxisMap[0], 1);
  if (run) {
    w.PutSuspend(m_AxisMap[1], 1);
    if (m_iNumAxes > 3) w.PutSuspend(m_AxisMap[3], 1);
  }
}

void CTVX::StopAxesWhereTheyRest(bool run, bool suspended) {
  ITVXWrapper& w = *m_pWrapper;
  if (!suspended) SuspendAxes(run);
  if (run) {
    const MoveProfileRecord* last = m_pLastSentCommand ? m_pLastSentCommand->record : nullptr;
    if (last && last->type == kMoveAxisHoming) w.CANCEL(m_AxisMap[last->homing.axis & 7]);
    if (last && last->type == kMoveSpindleHoming && m_iSpindleAxis >= 0) w.CANCEL(m_iSpindleAxis);
  }
  const std::uint64_t start = vm::sys::NowMs();
  for (int a = 0; a < m_iNumAllAxes && a < TVXConfigBlock::kAxes; ++a) {
    const int p = m_AxisMap[a];
    if (!AxisComesToRest(p, start)) w.ABORT();
    CheckResult(w.STOP(p));
  }
  w.PutSuspend(m_AxisMap[0], 0);
  if (run) w.PutSuspend(m_AxisMap[1], 0);
  if (m_iNumAxes > 3) w.PutSuspend(m_AxisMap[3], 0);
}

bool CTVX::AxisComesToRest(int axis, std::uint64_t start, bool idleOnly) {
  ITVXWrapper& w = *m_pWrapper;
  for (;;) {
    // A halt on its way stops the axes itself: this wait (the pause's) gives way to it.
    if (HaltPending()) return true;
    std::int32_t idle = 0;
    CheckResult(w.GetIdle(axis, &idle));
    if (idle) return true;
    if (!idleOnly) {
      double velocity = 0.0;
      w.GetVel(axis, &velocity);
      if (std::fabs(velocity) <= LinearTolerance()) return true;
    }
    if (vm::sys::NowMs() - start >= ctvx_pause::kStopBudgetMs) return false;
    vm::sys::SleepMs(1);
  }
}

int CTVX::WaitAxesStopped() {
  if (m_ePauseStatus == PS_FEEDHOLD && (m_iMode & kTvxModeRunActive)) return 1;
  std::lock_guard holdTvx(m_csTVX);
  std::lock_guard holdQueue(m_csQueue);
  if (m_bAxesToStop && m_pWrapper) {
    ITVXWrapper& w = *m_pWrapper;
    CheckResult(w.SetFeedrateOverride(m_AxisMap[0], 0.0));
    int lowest = 0;
    while (lowest < 8 && !(m_bAxesToStop & (1u << lowest))) ++lowest;
    if (lowest < 8) {
      CheckResult(w.SetFeedrateOverride(lowest, 0.0));
      if (!AxisComesToRest(lowest, vm::sys::NowMs())) {
        w.ABORT();
        LogPrintf(LOG_WARNING, "%c Axis velocity failed to reach ZERO!\n", "XYZABCUV"[lowest]);
      }
      CheckResult(w.STOP(lowest));
      w.DoCancel(lowest);
    }
    const double restore = (m_iMode & kTvxModeFroDisabled) ? 100.0 : m_dJogFactor * m_dFROFactor * 100.0;
    w.SetFeedrateOverride(m_AxisMap[0], restore);
    for (int a = 0; a < 8; ++a) {
      if (m_bAxesToStop & (1u << a)) w.SetFeedrateOverride(a, restore);
    }
    m_bAxesToStop = 0;
  }
  RetireCompleted(true);
  ResetMoveQueue();
  SetFeedhold(0);
  return 1;
}

// ---- Mode word and run start/end ----------------------------------------------------------------

void CTVX::SetMode(std::int32_t mode) {
  const std::int32_t changed = mode ^ m_iMode;
  if (changed & kTvxModeFroDisabled) EnableFRO((mode & kTvxModeFroDisabled) == 0);
  if (changed & kTvxModeSpindleOverrideDisabled) {
    std::lock_guard hold(m_csTVX);
    if (mode & kTvxModeSpindleOverrideDisabled) {
      SetModeBits(kTvxModeSpindleOverrideDisabled, true);
      SetSpindleOverride(m_dSpindleOverride);
    } else {
      SetModeBits(kTvxModeSpindleOverrideDisabled, false);
      SetSpindleOverride(m_dSpindleOverride);
    }
  }
  m_iMode = mode;
  if (changed & kTvxModeRunActive) {
    if (mode & kTvxModeRunActive) {
      RunStart();
    } else {
      RunEnd();
    }
  }
}

void CTVX::RunStart() {
  std::lock_guard holdTvx(m_csTVX);
  std::lock_guard holdQueue(m_csQueue);
  if (GetAppProfile().GetProfileInt("Debug", "BackPlot", 0) != 0) OpenBackPlot();
  std::lock_guard holdPause(m_csPause);
  m_ePauseStatus = PS_NORMAL_OR_PAUSED;
  SnglStepPauseReq = 0;
  FeedHoldRequested = 0;
  RoadFaultsAtRunStart();
}

void CTVX::RunEnd() {
  if (!IsOutputOn(0)) StopSpindleOutputs();
  std::lock_guard holdTvx(m_csTVX);
  std::lock_guard holdQueue(m_csQueue);
  CloseBackPlot();
  if (m_bErrorInputsRedirected) WaitAxesStopped();
  if (m_bQueuesSwapped) RestoreQueues();
  RetireCompleted(true);
  ResetMoveQueue();
  {
    std::lock_guard holdPause(m_csPause);
    m_ePauseStatus = PS_NORMAL_OR_PAUSED;
    SnglStepPauseReq = 0;
    FeedHoldRequested = 0;
  }
  SetFeedhold(0);
  if (m_pSpindle && m_pWrapper && m_pSpindle->UsesAxis() && m_pSpindle->IsServoMode()) {
    CheckResult(m_pWrapper->setFOLLOW(m_AxisMap[2], 0.0));
    CheckResult(m_pWrapper->setMaximumSpeed(m_AxisMap[0], m_Config.fMaxFeed[0] / 60.0));
  }
}

}  // namespace veld
