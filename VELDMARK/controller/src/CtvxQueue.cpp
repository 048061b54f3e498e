// The controller manager's command queue and its service thread: queueing, the service pass
// (status poll, pause steps, move-buffer tracking, sending, retiring, non-motion entries, GO),
// and the completed-move count the core polls.

#include <cstdint>
#include <mutex>

#include "CtvxServiceThread.h"
#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/controller/ThreadCleanup.h"
#include "VELDMARK/controller/UnloggedReads.h"
#include "VELDMARK/core/CtlLog.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace ctvx_queue {

bool MovesFourthOnly(const MoveProfileRecord* rec) {
  if (!rec) return false;
  if (rec->type != kMoveFeedLine && rec->type != kMoveRapidLine && rec->type != kMoveArc) return false;
  return rec->line.axisMask == 8;
}

}  // namespace ctvx_queue

void TvxCheckFailed(const char* expression, const char* file, long line) {
  LogPrintf(LOG_DEBUG_ERR, "ASSERT FAILED '%s' at %s(%ld)", expression, file, line);
}

// ---- Queueing -----------------------------------------------------------------------------------

bool CTVX::QueueProfile(MoveProfileRecord* rec) {
  if (!rec) {
    TvxCheckFailed("pProf", __FILE__, __LINE__);
    return false;
  }
  std::lock_guard hold(m_csQueue);
  QueueEntry* e = m_pQueue->Push();
  if (!e) return false;
  e->kind = kQueueMotion;
  e->record = rec;
  e->arg = rec->id;
  e->value = 0;
  e->extra = 0;
  e->lonePass = 0;
  return true;
}

bool CTVX::QueueWaitMarker(int block) {
  std::lock_guard hold(m_csQueue);
  QueueEntry* e = m_pQueue->Push();
  if (!e) return false;
  *e = QueueEntry{kQueueStopMarker, 0, 0, block, 0, 0, nullptr};
  return true;
}

bool CTVX::QueueOutput(int n, bool on, int flag) {
  std::lock_guard hold(m_csQueue);
  QueueEntry* e = m_pQueue->Push();
  if (!e) return false;
  *e = QueueEntry{flag ? kQueueOutput : kQueueOutputHolding, 0, 0, n, on ? 1 : 0, 0, nullptr};
  return true;
}

bool CTVX::QueueSpindleSpeed(int speed) {
  std::lock_guard hold(m_csQueue);
  QueueEntry* e = m_pQueue->Push();
  if (!e) return false;
  *e = QueueEntry{kQueueSpindleSpeed, 0, 0, speed, 0, 0, nullptr};
  return true;
}

bool CTVX::QueueSpindleSync(bool on, int channel, int axis, float ratio) {
  std::lock_guard hold(m_csQueue);
  QueueEntry* e = m_pQueue->Push();
  if (!e) return false;
  std::int32_t bits = 0;
  static_assert(sizeof bits == sizeof ratio);
  __builtin_memcpy(&bits, &ratio, sizeof bits);
  *e = QueueEntry{kQueueSpindleSync, 0, 0, on ? 1 : 0, (channel & 0xFF) | ((axis & 0xFF) << 8), bits, nullptr};
  return true;
}

bool CTVX::QueueSpindleState(int state) {
  std::lock_guard hold(m_csQueue);
  QueueEntry* e = m_pQueue->Push();
  if (!e) return false;
  *e = QueueEntry{kQueueSpindleState, 0, 0, state, 0, 0, nullptr};
  return true;
}

int CTVX::ResetMoveQueue() {
  std::lock_guard hold(m_csQueue);
  TVX_CHECK(MotionsBuffered() == 0);
  m_iBufferSpace = m_iMoveBufferSize;
  PauseRequested = 0;
  ResumeFromPOrF = 0;
  PausedWithCommand = 0;
  m_dwFaultFlags = 0;
  m_pLastSentCommand = nullptr;
  m_pQueue->Reset();
  m_iSendCursor = kQueueNoIndex;
  m_iLineReached = -1;
  m_heldRefusal = HeldRefusal{};
  return 1;
}

bool CTVX::TakeCompletedMove() {
  std::lock_guard hold(m_csQueue);
  if (m_iCompleted <= 0) return false;
  --m_iCompleted;
  return true;
}

std::int32_t CTVX::LineReached() {
  std::lock_guard hold(m_csQueue);
  return m_iLineReached;
}

void CTVX::ClearCompletedCount() {
  std::lock_guard hold(m_csQueue);
  m_iCompleted = 0;
}

bool CTVX::IsMotionActive() {
  std::lock_guard holdTvx(m_csTVX);
  std::lock_guard holdQueue(m_csQueue);
  if (m_pQueue->Count() == 0) return false;
  if ((m_iMode & kTvxModeRunActive) == 0) return true;
  if (m_ePauseStatus == PS_NORMAL_OR_PAUSED && m_bQueuesSwapped) return true;
  std::int32_t id = 0;
  if (m_pWrapper) CheckResult(m_pWrapper->GetMoveBufferID(m_AxisMap[0], &id));
  return id != 0 && m_ePauseStatus != PS_PAUSED_AND_WAITING;
}

// ---- The service thread -------------------------------------------------------------------------

bool CTVX::StartServiceThread() {
  if (m_pService) return false;
  m_pService = std::make_unique<ServiceThread>();
  if (!m_pService->thread.Start("CTVX service", [this] { ServiceThreadProc(); }, vm::sys::Priority::Highest)) {
    m_pService.reset();
    return false;
  }
  return true;
}

void CTVX::StopServiceThread() {
  if (!m_pService) return;
  m_pService->stop = true;
  m_pService->thread.Join();
  m_pService.reset();
}

void CTVX::SetServiceTimeCritical(bool on) {
  if (m_pService) m_pService->timeCritical.store(on ? 1 : 0);
}

void CTVX::ServiceThreadProc() {
  CThreadCleanupGuard cleanup;
  GetControllerHost().RegisterThread();
  std::shared_ptr<vm::sys::Event> exitEvent = vm::sys::OpenNamedEvent("QOVAVeldAppExit", true, false);
  while (!exitEvent->IsSet() && !m_pService->stop) {
    const int wanted = m_pService->timeCritical.load();
    if (wanted != m_pService->applied) {
      vm::sys::SetCurrentThreadPriority(wanted ? vm::sys::Priority::TimeCritical : vm::sys::Priority::Highest);
      m_pService->applied = wanted;
    }
    // A controller that does not answer is asked again now and then, not at every pass.
    if (!IsControllerLost() || ProbeLostController()) ServicePass();
    vm::sys::SleepMs(20);
  }
}

// ---- The service pass ---------------------------------------------------------------------------

void CTVX::ServicePass() {
  std::lock_guard holdTvx(m_csTVX);
  std::lock_guard holdQueue(m_csQueue);
  // The pass reads the controller's state many times a second: those reads are not logged.
  const UnloggedReads unlogged;
  if (++m_iServicePass <= 0) m_iServicePass = 1;
  if (!m_pLastSentCommand) {
    m_bGoArmed = 1;
    m_iGoCountdown = 0;
  }
  PollStatus();
  // A controller that no longer answers is asked nothing more in this pass.
  if (m_dwFaultFlags & kTvxFaultControllerLost) return;
  PauseRequestStep();
  // Nothing more is sent unless the moves sent so far were made or are still held.
  const bool standing = TrackMoveBuffer();
  bool sent = false;
  if (m_dwFaultFlags == 0 && !HaltPending() && standing) sent = SendQueued();
  RetireCompleted();
  ProcessNonMotion();
  RetireCompleted();
  SettleHeldRefusal();
  PauseCompletionStep();
  ResumeStep();
  bool pauseRequested;
  {
    std::lock_guard holdPause(m_csPause);
    pauseRequested = PauseRequested != 0;
  }
  const bool sentAgain = m_dwFaultFlags == 0 && !pauseRequested && m_ePauseStatus == PS_NORMAL_OR_PAUSED &&
                         !HaltPending() && standing && SendQueued();
  if (sentAgain || sent || !m_bGoArmed || !m_pLastSentCommand) {
    m_iGoCountdown = 0;
  } else if (--m_iGoCountdown <= 0) {
    IssuePendingGo();
  }
}

int CTVX::SetPendingGo(int axis) {
  if (axis + 1 == m_iPendingGoAxisPlusOne) return 0;
  const int rc = IssuePendingGo();
  m_iPendingGoAxisPlusOne = axis + 1;
  return rc;
}

int CTVX::IssuePendingGo() {
  std::lock_guard hold(m_csTVX);
  // Nothing starts while a halt is on its way.
  if (m_iPendingGoAxisPlusOne == 0 || HaltPending()) return 0;
  TVX_CHECK(m_iPendingGoAxisPlusOne > 0 && m_iPendingGoAxisPlusOne <= TVXConfigBlock::kAxes);
  std::int32_t rc = 0;
  if (m_pWrapper) {
    rc = m_pWrapper->GO(m_iPendingGoAxisPlusOne - 1);
    CheckResult(rc);
    CommandRefused(rc);
  }
  m_iPendingGoAxisPlusOne = 0;
  m_bGoArmed = 0;
  m_iGoCountdown = 0;
  return rc;
}

bool CTVX::TrackMoveBuffer() {
  std::int32_t id = 0;
  {
    std::lock_guard hold(m_csTVX);
    if (!m_pWrapper) return true;
    ITVXWrapper& w = *m_pWrapper;
    if (m_ePauseStatus != PS_FEEDHOLD && !m_bGoArmed) IssuePendingGo();
    // With nothing in the controller's move buffer there is nothing the identifier could
    // complete: an idle pass asks the controller for its status only.
    if (!MotionsBuffered()) return true;
    // The buffer holds a move: the moves sent before it are done, where the controller retired
    // them in order.
    auto holds = [&](std::int32_t axis, std::int32_t head) {
      if (m_heldRefusal.entry != nullptr && m_heldRefusal.head != head) {
        m_heldRefusal.head = head;
        m_heldRefusal.sinceMs = vm::sys::NowMs();
      }
      if (!RetiredInOrder(axis, head)) return false;
      id = head - 1;
      return true;
    };
    CheckResult(w.GetMoveBufferID(m_AxisMap[0], &id));
    if (id != 0) {
      if (!holds(m_AxisMap[0], id)) return false;
    } else if (const std::uint32_t errors = CheckActiveAxisErrors(); errors != 0 || m_dwFaultFlags != 0) {
      // The buffer emptied because an axis went into error (a limit hit during a move): the moves
      // were stopped, not completed. The fault stops the run at the line that was running. (The
      // input poll's error check of this pass may have taken the error already.)
      if (m_pLastSentCommand && m_pLastSentCommand->record) StopLineOfDroppedMoves(*m_pLastSentCommand->record);
      std::lock_guard holdIO(m_csIO);
      m_dwFaultFlags |= errors;
      return false;
    } else if (m_pLastSentCommand && m_pLastSentCommand->record) {
      const MoveProfileRecord& rec = *m_pLastSentCommand->record;
      auto whenIdle = [&](int axis) {
        std::int32_t idle = 0;
        if (w.GetIdle(axis, &idle) == 0 && idle) return rec.id;
        return 0;
      };
      if (rec.type == kMoveAxisHoming) {
        id = whenIdle(m_AxisMap[rec.homing.axis & 7]);
      } else if (rec.type == kMoveSpindleHoming) {
        id = m_iSpindleAxis >= 0 ? whenIdle(m_iSpindleAxis) : 0;
      } else {
        // The buffer the last move went to (an arc whose plane starts with the second axis, a move
        // of the fourth axis alone: that axis's own, when the first axis's has emptied).
        std::int32_t axes[2] = {};
        BufferAxesOf(rec, axes);
        const std::int32_t own = axes[0];
        std::int32_t other = 0;
        if (own != m_AxisMap[0]) CheckResult(w.GetMoveBufferID(own, &other));
        if (other != 0) {
          if (!holds(own, other)) return false;
        } else {
          // Emptied: the moves sent are done only where the controller reports them made and the
          // axes stand at the last one's end; dropped, none is done, in a feedhold too. Until then
          // nothing more goes into the buffer: a move loaded into it after a drop would start
          // where the controller stopped the machine.
          std::int32_t status = 0;
          if (w.GetMoveBufferStatus(own, &status) != 0 || !(status & 0x8)) return false;
          if (LastMovesEnd(rec) != LastMoveEnd::kDone) return false;
          id = rec.id;
          if (own == m_AxisMap[0]) LogPrintf(LOG_DEBUG, "MoveID == 0 with moves buffered -- assumed all complete");
        }
      }
      if (id == 0) return false;
    }
  }
  if (id != 0) MarkCompletedUpTo(id);
  return true;
}

void CTVX::MarkCompletedUpTo(std::int32_t id) {
  std::lock_guard hold(m_csQueue);
  int index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e->kind != kQueueMotion || !e->record) continue;
    // Moves not yet sent cannot have completed, whatever identifier the controller shows.
    if (!e->Sent || e->record->id > id) break;
    e->Completed = 1;
    const MoveProfileRecord& rec = *e->record;
    if (rec.type == kMoveAxisHoming) {
      const int physical = m_AxisMap[rec.homing.axis & 7];
      if (physical == m_iMasterAxis || physical == m_iSlaveAxis) m_dMasterAxisOffset = 0.0;
    }
  }
}

bool CTVX::IsBlocking(const QueueEntry& e) const {
  if (e.kind == kQueueMotion) return e.record && e.record->type > 10;
  if (e.kind == kQueueStopMarker) return (m_iMode & kTvxModeSingleBlockStops) != 0;
  return e.kind > 10;
}

QueueEntry* CTVX::NextSendable() {
  const MoveProfileRecord* outstanding = m_pLastSentCommand ? m_pLastSentCommand->record : nullptr;
  if (outstanding && (outstanding->flags & kMoveFlagGoBarrier)) return nullptr;
  // A homing, probing or spindle move ends where a switch or the probe stops it, and changes the
  // stop input the axes run under: nothing goes into the move buffer behind it until it is done.
  if (outstanding && outstanding->type > 10) return nullptr;
  if (m_iSendCursor == kQueueNoIndex) m_iSendCursor = m_pQueue->HeadIndex();
  while (m_iSendCursor != kQueueNoIndex) {
    const int at = m_iSendCursor;
    int next = at;
    QueueEntry* e = m_pQueue->Walk(next);
    if (!e) return nullptr;
    if (IsBlocking(*e) && !(e->kind == kQueueMotion && at == m_pQueue->HeadIndex())) return nullptr;
    if (next != kQueueNoIndex) m_iSendCursor = next;
    if (e->kind == kQueueMotion && !e->Sent && e->record) {
      if (!m_pLastSentCommand || !outstanding || m_iNumAllAxes <= 3) return e;
      if (ctvx_queue::MovesFourthOnly(e->record) == ctvx_queue::MovesFourthOnly(outstanding)) return e;
      // The fourth axis runs on a move buffer of its own: let the outstanding moves finish first.
      m_pLastSentCommand->record->flags |= kMoveFlagGoBarrier;
      m_iSendCursor = at;
      return nullptr;
    }
    if (next == kQueueNoIndex) return nullptr;
  }
  return nullptr;
}

bool CTVX::SendQueued() {
  // After a refusal kept aside nothing goes out: the run stops with it or with the moves' fault.
  if (m_ePauseStatus != PS_NORMAL_OR_PAUSED || m_iBufferSpace <= 0 || m_heldRefusal.entry != nullptr) return false;
  bool any = false;
  for (;;) {
    const int cursor = m_iSendCursor;
    QueueEntry* e = NextSendable();
    if (e == nullptr) break;
    if (WaitsForTheNextMove(*e)) {
      m_iSendCursor = cursor;
      break;
    }
    if (SendCommand(*e) == 0) {
      m_pLastSentCommand = e;
    } else if (m_dwFaultFlags != 0) {
      // The run stops at the refused move's line, which its line marker ahead of it in the queue
      // names: with moves queued ahead, the markers the controller has not reached yet hold it.
      m_iLineReached = LineOfQueuedEntry(e);
    }
    any = true;
    // A refused command stops the run: nothing behind it goes out.
    if (m_iBufferSpace <= 0 || m_dwFaultFlags != 0 || m_heldRefusal.entry != nullptr) break;
  }
  return any;
}

bool CTVX::WaitsForTheNextMove(QueueEntry& entry) {
  const MoveProfileRecord* rec = entry.record;
  if (!(m_iMode & kTvxModeRunActive) || rec == nullptr ||
      (rec->type != kMoveFeedLine && rec->type != kMoveRapidLine && rec->type != kMoveArc)) {
    return false;
  }
  int index = m_iSendCursor;
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e != &entry && e->kind == kQueueMotion && !e->Sent) return false;
  }
  if (entry.lonePass == 0) entry.lonePass = m_iServicePass;
  return entry.lonePass == m_iServicePass;
}

std::int32_t CTVX::LineOfQueuedEntry(const QueueEntry* entry) {
  std::int32_t line = m_iLineReached;
  int index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e == entry) break;
    if (e->kind == kQueueStopMarker) line = e->arg;
  }
  return line;
}

// ---- Retiring and non-motion entries ------------------------------------------------------------

void CTVX::RetireCompleted(bool all) {
  std::lock_guard hold(m_csQueue);
  for (;;) {
    QueueEntry* head = m_pQueue->Head();
    if (!head || !(all || head->Completed)) break;
    const int index = m_pQueue->HeadIndex();
    m_pQueue->Pop();
    if (m_iSendCursor == index) m_iSendCursor = kQueueNoIndex;
    ++m_iCompleted;
    if (head->kind == kQueueStopMarker) m_iLineReached = head->arg;
    if (head->kind == kQueueMotion && head->Sent) {
      ++m_iBufferSpace;
      if (m_pLastSentCommand == head) m_pLastSentCommand = nullptr;
      OnRetired(*head);
    }
    std::lock_guard holdPause(m_csPause);
    if ((m_ePauseStatus == PS_PAUSE_PENDING || PauseRequested) && !m_pLastSentCommand) {
      QueueEntry* next = m_pQueue->Head();
      if (!next || !next->Completed) {
        --m_iCompleted;
        PausedWithCommand = 1;
      }
    }
  }
}

void CTVX::OnRetired(QueueEntry& e) {
  if (!e.record || !m_pWrapper) return;
  MoveProfileRecord& rec = *e.record;
  std::lock_guard hold(m_csTVX);
  ITVXWrapper& w = *m_pWrapper;
  switch (rec.type) {
    case kMoveAxisHoming:
      if (rec.homing.overrideSet) SetHomeLimitOverride(rec.homing.axis, rec.homing.direction ? 0x2 : 0x1, true);
      break;
    case kMoveProbing:
    case kMoveProbeRelease: {
      const int z = m_AxisMap[2];
      CheckResult(w.SetStopSwitchInput(z, m_iErrorInput));
      CheckResult(w.setStopSwitchMode(z, 0));
      if (rec.type == kMoveProbeRelease) {
        const int probe = PhysicalInput(m_Config.iInMap[118]);
        std::int32_t levels = 0;
        if (w.GetActiveInputLevel(&levels) == 0 && probe >= 0 && probe < 32) {
          CheckResult(w.SetActiveInputLevel(levels ^ static_cast<std::int32_t>(1u << probe)));
        }
      }
      break;
    }
    case kMoveSpindleHoming: {
      if (!m_pSpindle) break;
      ServoSpindleSettings* servo = m_pSpindle->ServoSettings();
      if (servo != nullptr && (servo->m_nFlags & kSpindleFlagMultiIndex)) {
        if (rec.spindleHoming.homeInput != 0) break;
        double pre = 0.0;
        w.GetPreHomePosition(m_iSpindleAxis, &pre);
        const bool correct = pre < 0.5 || (pre > 1.0 && pre < 1.5);
        servo->m_nFlags = correct ? (servo->m_nFlags & ~kSpindleFlagWrongIndex) : (servo->m_nFlags | kSpindleFlagWrongIndex);
        LogPrintf(LOG_DEBUG, "Home completed for MultiIndexPerRev: AtCorrectIndexPulse = %s\n",
                  correct ? "TRUE" : "FALSE");
      }
      m_pSpindle->SetHomed(1);
      break;
    }
    default:
      break;
  }
}

void CTVX::ProcessNonMotion() {
  std::lock_guard hold(m_csQueue);
  // While a pause settles nothing but the outstanding motion may run; once the queues are swapped
  // the pause queue's own entries must run, or the resume would wait for them for ever.
  if ((m_ePauseStatus == PS_PAUSE_PENDING || m_ePauseStatus == PS_PAUSED_AND_WAITING) && !m_bQueuesSwapped &&
      !MotionsBuffered()) {
    return;
  }
  int index = m_pQueue->HeadIndex();
  while (QueueEntry* e = m_pQueue->Walk(index)) {
    if (e->Completed) continue;
    if (e->kind == kQueueMotion) break;
    e->Completed = 1;
    switch (e->kind) {
      case kQueueStopMarker:
        if ((m_pLastSentCommand && !m_pLastSentCommand->Completed) || !(m_iMode & kTvxModeSingleBlockStops)) break;
        {
          std::lock_guard holdPause(m_csPause);
          PauseRequested = 1;
          SnglStepPauseReq = 1;
        }
        return;
      case kQueueOutput:
      case kQueueOutputHolding:
        if (CanSetOutput(e->arg, e->value != 0)) SetOutput(e->arg, e->value != 0);
        break;
      case kQueueSpindleSpeed:
        SetSpindleSpeed(e->arg);
        break;
      case kQueueSpindleSync: {
        if (!m_pSpindle || !m_pSpindle->IsServoMode() || !m_pWrapper) break;
        std::lock_guard holdTvx(m_csTVX);
        const int channel = e->value & 0xFF;
        const int axis = (e->value >> 8) & 0xFF;
        float ratio = 0.0f;
        __builtin_memcpy(&ratio, &e->extra, sizeof ratio);
        ITVXWrapper& w = *m_pWrapper;
        if (e->arg) {
          CheckResult(w.setMasterSource(axis, 0));
          CheckResult(w.setMasterChannel(axis, channel));
          CheckResult(w.setFOLLOW(axis, -ratio));
          CheckResult(w.setMaximumSpeed(m_AxisMap[0], 50.0));
        } else {
          CheckResult(w.STOP(axis));
          CheckResult(w.setFOLLOW(axis, 0.0));
          CheckResult(w.setMaximumSpeed(m_AxisMap[0], m_Config.fMaxFeed[0] / 60.0));
        }
        break;
      }
      case kQueueSpindleState:
        // 1: the servo spindle's axis into position control, 0: back to speed control.
        if (m_pSpindle) m_pSpindle->SetServoMode(e->arg);
        break;
      default:
        TvxCheckFailed("FALSE", __FILE__, __LINE__);
        break;
    }
  }
}

}  // namespace veld
