// The faults of the road to the controller that stop a run: a queued move or command the
// controller refuses, a controller that no longer answers, and an E-stop that reads pressed as the
// run starts (no input change would raise it). Each raises a bit of the fault word, which the
// real-controller layer's status poll turns into the run's stop and its message. A controller
// that lost its state with its link (its driver's program died, or the link started the card
// afresh) holds no firmware, configuration or outputs of the session: the link is made again, as
// the start makes it, before the next run.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlLog.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {
constexpr std::uint32_t kFaultEstop = 0x1;
constexpr int kInEstop = 0;
// How often a controller that does not answer is asked again.
constexpr std::uint64_t kProbeEveryMs = 1000;
// The card's first input word, the service pass's first read.
constexpr std::int32_t kInputWordAddress = 280;
// The controller's refusal of a command while one of its axes is in error.
constexpr std::int32_t kAxisInError = 12;
// Its refusals of a move that an axis can take none of: a drive it reads off, and an axis it is
// stopping (the moves it held are being dropped).
constexpr std::int32_t kDriveOff = 40;
constexpr std::int32_t kAxisStopping = 236;
// How long a refusal kept aside waits while the controller holds the same move and neither makes
// nor drops it.
constexpr std::uint64_t kHeldRefusalMs = 5000;
// How many times in a row the link is made again while its calls go unanswered.
constexpr int kReopenAttempts = 3;
}  // namespace

std::string CTVX::RoadFaultText() {
  std::lock_guard hold(m_csIO);
  return m_strRoadFault;
}

bool CTVX::ControllerLost(std::int32_t result) {
  if (result == 0 || !IsControllerUnreachable(result)) return false;
  std::lock_guard hold(m_csIO);
  // A driver found gone, or a card started again, took the controller's state with it: the link
  // is made again before the next run.
  if (IsControllerStateGone(result)) m_bReopenLink.store(true, std::memory_order_release);
  // The loss is logged once; the machine's reference went with the controller's state.
  if (!m_bControllerLost.exchange(true, std::memory_order_acq_rel)) {
    LogPrintf(LOG_ERROR, "The controller does not answer (%ld)", static_cast<long>(result));
    m_bCompTablesOn = 0;
    m_qwNextProbeMs = vm::sys::NowMs() + kProbeEveryMs;
  }
  std::string text = "The controller does not answer.\n" + ControllerResultText(result);
  // A controller that kept its state may still hold moves the run sent, which nothing here can
  // cancel now: the operator is told so.
  if ((m_iMode & kTvxModeRunActive) != 0 && !IsControllerStateGone(result))
    text += "\nThe controller may still hold moves of this run.";
  if (m_strRoadFault != text) m_strRoadFault = std::move(text);
  m_dwFaultFlags |= kTvxFaultControllerLost;
  return true;
}

bool CTVX::NoteControllerLost() {
  if (IsControllerLost()) return true;
  const std::int32_t unreachable = controller_reach::Unreachable();
  return unreachable != 0 && ControllerLost(unreachable);
}

bool CTVX::ProbeLostController() {
  const std::uint64_t now = vm::sys::NowMs();
  std::int32_t rc = controller_reach::Unreachable();
  if (rc == 0) rc = vm::host::kErrTimeout;
  // The link is being made again on another thread, which ends the loss or finds it goes on.
  std::unique_lock reopen(m_mxReopen, std::try_to_lock);
  if (!reopen.owns_lock()) return false;
  // A reopening ended the loss before this probe began.
  if (!IsControllerLost()) return true;
  if (now >= m_qwNextProbeMs && m_pWrapper) {
    m_qwNextProbeMs = now + kProbeEveryMs;
    // Not under the controller section: this call may wait out the whole time-out, and every
    // other thread's call is answered at once while the controller is unreachable.
    controller_reach::Probe probe;
    std::int32_t inputs = 0;
    rc = m_pWrapper->GetDPRLong(kInputWordAddress, &inputs);
    if (IsControllerStateGone(rc)) m_bReopenLink.store(true, std::memory_order_release);
  }
  // A controller that lost its state answers as a fresh card until the link is made again.
  if (rc != 0 || IsLinkToReopen()) {
    std::lock_guard hold(m_csIO);
    m_dwFaultFlags |= kTvxFaultControllerLost;
    return false;
  }
  if (m_bControllerLost.exchange(false, std::memory_order_acq_rel)) LogPrintf(LOG_ERROR, "The controller answers again");
  // Whatever it still held of a run that has been stopped meanwhile does not move the machine.
  HaltMotion(1);
  return true;
}

int CTVX::ReopenLostController() {
  const int answers = MakeLinkAgain();
  // Each attempt ran the support program again; the last one's failure is the operator's.
  m_supportAppReport.ShowHeld();
  return answers;
}

int CTVX::MakeLinkAgain() {
  if (!IsControllerLost() && !IsLinkToReopen()) return 1;
  if (!m_pWrapper) return 0;
  // Waits at most for the service thread's one probe call (bounded by the link's time-out).
  std::lock_guard reopen(m_mxReopen);
  if (!IsControllerLost() && !IsLinkToReopen()) return 1;
  for (int attempt = 1;; ++attempt) {
    const std::uint64_t lapses = controller_reach::Lapses();
    // A controller that stopped answering for a while kept its state; one that lost it is
    // connected, loaded and configured again (the configuration reads the card's outputs back).
    if (IsLinkToReopen()) {
      {
        std::lock_guard hold(m_csTVX);
        m_pWrapper->Disconnect();
      }
      if (!ConnectAndCheckFirmware(true)) return 0;
      m_services.StartSupportApp(*this);
      m_services.Config(*this, m_Config);
      m_services.RunSupportAppAgain(*this);
      // The drives of the fresh card are off, whatever the session had switched on.
      EnableDrives(false, true);
    }
    // The controller answers now, or the loss goes on. (Not under the controller section, as the
    // service thread's probe: a controller that stopped answering keeps this call a time-out.)
    std::int32_t rc = 0;
    {
      controller_reach::Probe probe;
      std::int32_t inputs = 0;
      rc = m_pWrapper->GetDPRLong(kInputWordAddress, &inputs);
    }
    if (rc != 0) {
      ControllerLost(rc);
      return 0;
    }
    // A call of the link's making that went unanswered left the calls after it unanswered too:
    // the link is made again, a few times at most.
    std::int32_t unanswered = 0;
    if (IsLinkToReopen() && controller_reach::Lapses(&unanswered) != lapses) {
      LogPrintf(LOG_ERROR, "A call went unanswered while the link was made (%ld)", static_cast<long>(unanswered));
      if (attempt < kReopenAttempts) continue;
      ControllerLost(unanswered);
      return 0;
    }
    break;
  }
  m_bReopenLink.store(false, std::memory_order_release);
  {
    std::lock_guard hold(m_csIO);
    m_dwFaultFlags &= ~kTvxFaultControllerLost;
  }
  if (m_bControllerLost.exchange(false, std::memory_order_acq_rel)) LogPrintf(LOG_ERROR, "The controller answers again");
  // The inputs as they stand now: the machine's power and the outputs' permission among them,
  // which a command taken next (the Home command) needs, and which a poll that found the
  // controller lost left unread.
  PollStatus();
  return IsControllerLost() ? 0 : 1;
}

int CTVX::CompleteStart() {
  std::int32_t unanswered = 0;
  if (controller_reach::Lapses(&unanswered) == m_qwStartLapses) {
    m_supportAppReport.ShowHeld();
    return 1;
  }
  LogPrintf(LOG_ERROR, "A call of the start went unanswered (%ld): the link is made again", static_cast<long>(unanswered));
  m_bReopenLink.store(true, std::memory_order_release);
  return ReopenLostController();
}

void CTVX::TakeCardStartedAgain() {
  controller_reach::Probe probe;
  std::int32_t inputs = 0;
  if (m_pWrapper->GetDPRLong(kInputWordAddress, &inputs) == vm::host::kErrDeviceReopened) controller_reach::Reset();
}

void CTVX::CommandRefused(std::int32_t result) {
  if (result == 0 || ControllerLost(result)) return;
  // A command refused because an axis is in error: the axis's own error (a soft limit hit, a
  // drive switched off) is the cause, and the run's message, not the refusal it leads to. The
  // once-a-second check would find it only after the refusal had given its text.
  std::uint32_t axisErrors = 0;
  if (result == kAxisInError) {
    std::lock_guard holdTvx(m_csTVX);
    if (m_pWrapper) axisErrors = CheckActiveAxisErrors();
  }
  std::lock_guard hold(m_csIO);
  m_dwFaultFlags |= axisErrors;
  // The run's first error stays its message, and goes to the Faults log as the axis errors do.
  if (m_strRoadFault.empty()) {
    m_strRoadFault = ControllerResultText(result);
    LogPrintf(LOG_ERROR, "%s", m_strRoadFault.c_str());
  }
  m_dwFaultFlags |= kTvxFaultCommandRefused;
}

bool CTVX::HoldRefusal(QueueEntry& entry, std::int32_t result) {
  const std::int32_t code = ControllerResultCode(result);
  if (code != kAxisInError && code != kDriveOff && code != kAxisStopping) return false;
  // With nothing sent before it, the refusal is the run's own news.
  if (m_pLastSentCommand == nullptr || !MotionsBuffered()) return false;
  std::lock_guard hold(m_csQueue);
  m_heldRefusal = HeldRefusal{&entry, result, 0, vm::sys::NowMs()};
  LogPrintf(LOG_VERBOSE, "Move %d refused (%d) while the controller holds moves sent before it",
            entry.record != nullptr ? static_cast<int>(entry.record->id) : 0, static_cast<int>(result));
  return true;
}

void CTVX::SettleHeldRefusal() {
  const QueueEntry* entry = nullptr;
  std::int32_t result = 0;
  {
    std::lock_guard hold(m_csQueue);
    HeldRefusal& held = m_heldRefusal;
    if (held.entry == nullptr) return;
    // The moves before it were dropped (their fault is the run's), or something else stops the run.
    if (m_dwFaultFlags != 0) {
      held = HeldRefusal{};
      return;
    }
    if (MotionsBuffered() && vm::sys::NowMs() - held.sinceMs < kHeldRefusalMs) return;
    entry = held.entry;
    result = held.result;
    held = HeldRefusal{};
  }
  // Every move before it was made: the refusal stops the run at the refused move's line.
  CommandRefused(result);
  std::lock_guard hold(m_csQueue);
  if (m_dwFaultFlags != 0) m_iLineReached = LineOfQueuedEntry(entry);
}

void CTVX::RoadFaultsAtRunStart() {
  std::lock_guard hold(m_csIO);
  m_strRoadFault.clear();
  if (!IsInputOn(kInEstop)) return;
  LogPrintf(LOG_VERBOSE, "Estop Pressed");
  m_dwFaultFlags |= kFaultEstop;
}

}  // namespace veld
