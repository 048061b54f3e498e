// Pause, resume, the timed waits on machine inputs, the automatic door and the air vise of the real
// controller.

#include <cmath>
#include <cstdio>
#include <string>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace tvx_pause {

// Stops and restarts a running program with the controller manager, and switches the door, vise
// and saved outputs while waiting for the inputs that confirm them. A pause takes several passes:
// the move-done poll raises the feedhold request or the pause check calls the pause directly, and
// the pause shows its text once the manager has settled. Resume then releases the manager and puts
// back the move number the pause saved in the context. The input waits share one polling loop with
// a time limit, and their callers read the input again to decide the result.
constexpr int kOutSpindle = 0;
constexpr int kOutVise = 3;
constexpr int kOutDoorOpen = 101;
constexpr int kOutDoorLock = 102;
constexpr int kOutNoAtSpeedCheck = 106;
constexpr int kOutPowerRelay = 104;  // the power relay's state: the controller manager switches it
constexpr int kInDoorLocked = 2;
constexpr int kInAtSpeed = 121;
constexpr int kInRotating = 222;
constexpr std::uint32_t kWaitMs = 20000;
constexpr std::uint32_t kControllerAnswerMs = 5000;
constexpr std::int32_t kOptionSpindleRunsInPause = 0x20000;
constexpr int kBlockLineMarker = 46;

// While this is set, the move-done poll raises no feedhold request for a manager that is paused
// and waiting.
std::atomic<bool> g_pauseSwitch{false};

// Waits for the condition with a progress box and a cancel button, at most 20 s; the condition's
// value at the end.
template <typename Condition>
bool TimedWait(const char* text, Condition holds) {
  // A condition that already holds returns before a progress box is created.
  if (holds()) return true;
  std::unique_ptr<ProgressBox> box = GetUiPort().CreateProgressBox(text, true);
  const std::uint64_t start = vm::sys::NowMs();
  for (;;) {
    if (holds()) return true;
    const std::uint64_t elapsed = vm::sys::NowMs() - start;
    // The condition is tested once more on timeout or cancel, so an input that arrives at the last
    // moment still counts. Without a box there is no cancel, and the time limit alone ends the
    // wait.
    if (elapsed >= kWaitMs || (box && box->StopPressed())) return holds();
    if (box) {
      const double remaining = static_cast<double>(kWaitMs - elapsed);
      // The bar shows the time used: after 5000 ms, 15000 remain, which is 75 percent, so it
      // stands at 25.
      box->SetPercent(100 - static_cast<int>(std::lround(remaining * 100.0 / kWaitMs)));
    }
    vm::sys::SleepMs(50);
  }
}

bool CheckNotOpen(CtlCore* core) { return ctl_services().tooling->CheckNotOpen(core->atc, core); }
bool CheckNotClosed(CtlCore* core) { return ctl_services().tooling->CheckNotClosed(core->atc, core); }

}  // namespace tvx_pause

std::atomic<bool>& tvx_ctl_pause_switch() { return tvx_pause::g_pauseSwitch; }

// Returns 0 only when there is no manager. A timeout or a refused hold also returns 1 and is
// reported through the status code. A call may end before the pause is shown; a later call then
// carries on from the manager's state.
int tvx_ctl_pause(CtlCore* core, int singleStep) {
  using namespace tvx_pause;
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || !context->manager) return 0;
  CTVX& tvx = *context->manager;
  context->savedMoveId = context->nextMoveId;
  ctl_set_status_flag(core, kStFeedholdActive, true);
  ctl_set_status_flag(core, kStFeedholdRequest, false);
  if (!tvx.PauseRequested && tvx.GetPauseStatus() != PS_PAUSED_AND_WAITING) {
    // With no motion nodes out there is nothing to hold, so a feedhold becomes an ordinary pause.
    if (core->motionNodesOut.load() == 0) ctl_set_status_flag(core, kStFeedholdPaused, false);
    const bool feedhold = (ctl_status(core) & kStFeedholdPaused) != 0;
    tvx.RequestPause(feedhold ? 1 : 0);
    if (feedhold) {
      // A silent controller must not hang the run thread.
      const std::uint64_t start = vm::sys::NowMs();
      while (tvx.GetPauseStatus() != PS_FEEDHOLD) {
        // The controller refused the hold: the run stops with its text.
        if (!tvx.RoadFaultText().empty()) {
          ctl_set_status_code(core, kCtlControllerError);
          return 1;
        }
        if (vm::sys::NowMs() - start >= kControllerAnswerMs) {
          LogPrintf(LOG_WARNING, "tvx_ctl_pause() - timed out waiting for the controller's feedhold");
          ctl_set_status_code(core, 11);
          return 1;
        }
        vm::sys::SleepMs(1);
      }
    }
  } else if (ctl_status(core) & kStFeedholdPaused) {
    // A pause was already under way, so the feedhold mark is dropped and this call ends; the next
    // one continues as an ordinary pause.
    ctl_set_status_flag(core, kStFeedholdPaused, false);
    return 1;
  }
  const bool waiting = tvx.GetPauseStatus() == PS_PAUSED_AND_WAITING;
  // A single step leaves the spindle outputs alone, and the option bit does the same for other
  // pauses.
  if ((tvx.PauseRequested || waiting) && !singleStep && !(tvx.m_iOptions & kOptionSpindleRunsInPause)) {
    tvx.StopSpindleOutputs();
  }
  const bool feedholdReached = (ctl_status(core) & kStFeedholdPaused) && tvx.GetPauseStatus() == PS_FEEDHOLD;
  // The operator's pause shows once the manager is paused and waiting: until then the run goes on
  // taking the moves the controller completes (the pause waits for them), and the move-done poll
  // brings it back here. Shown at once, it would wait for completions nobody takes.
  if (!waiting && !feedholdReached && !(singleStep && tvx.PauseRequested)) return 1;
  const char* lead = singleStep                                      ? "Single Step Pause at Line "
                     : (ctl_status(core) & kStFeedholdPaused) != 0 ? "Feedhold at Line "
                                                                     : "Pause at Line ";
  char text[96];
  std::snprintf(text, sizeof text, "%s%ld", lead, static_cast<long>(core->stopLine) + 1);
  ctl_wait_and_pause(core, text);
  return 1;
}

void tvx_ctl_pause_check(CtlCore* core, const NcBlock* block) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return;
  if (!tvx->PauseRequested && tvx->GetPauseStatus() != PS_PAUSED_AND_WAITING) return;
  // Completed moves not yet taken must be collected first, and a pause already showing must not be
  // entered again.
  if ((ctl_status(core) & kStPaused) || tvx->m_iCompleted > 0) return;
  const bool singleStep =
      block != nullptr && block->type == tvx_pause::kBlockLineMarker && (ctl_status(core) & kStSingleStep);
  tvx_ctl_pause(core, singleStep ? 1 : 0);
}

// Takes one completed move per call and returns 1 for it. The feedhold request goes up only when
// none is left to take, so the pause cannot overtake finished moves; the pause clears the request
// again.
int tvx_ctl_move_done(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  if (tvx->TakeCompletedMove()) return 1;
  if (tvx->GetPauseStatus() == PS_PAUSED_AND_WAITING && !tvx->PauseRequested && !tvx_pause::g_pauseSwitch.load() &&
      tvx->m_iCompleted <= 0) {
    ctl_set_status_flag(core, kStFeedholdRequest, true);
  }
  return 0;
}

int tvx_ctl_resume_pause(CtlCore* core) {
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || !context->manager) return 1;
  CTVX& tvx = *context->manager;
  const PauseStatus status = tvx.GetPauseStatus();
  // The operator's pause leaves the manager with its queues swapped and its status back at 0:
  // that pause is resumed too, or the wait below would run out with the queues still swapped.
  if (tvx.PauseRequested || status == PS_FEEDHOLD || status == PS_PAUSED_AND_WAITING || tvx.m_bQueuesSwapped) {
    tvx.RequestResume();
    core->capabilities.fetch_or(kCapJogWhilePaused);
  }
  const std::uint64_t start = vm::sys::NowMs();
  // Falls through at once if the manager is not paused. After a timeout the move number is still
  // restored below, and the result is still 1 with status code 11.
  while (tvx.IsPaused() || tvx.GetPauseStatus() == PS_FEEDHOLD) {
    if (vm::sys::NowMs() - start >= tvx_pause::kControllerAnswerMs) {
      LogPrintf(LOG_WARNING, "tvx_ctl_resume_pause() - timed out waiting for control to resume!");
      ctl_set_status_code(core, 11);
      break;
    }
    vm::sys::SleepMs(1);
  }
  // Zero means nothing is saved. Clearing it keeps a second resume from setting the numbering back
  // again.
  if (context->savedMoveId != 0) {
    context->nextMoveId = context->savedMoveId;
    context->savedMoveId = 0;
  }
  return 1;
}

bool tvx_ctl_door_lock(CtlCore* core, bool lock) {
  using namespace tvx_pause;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return false;
  // The output is written only if it differs; a refused write fails without waiting.
  if (tvx->IsOutputOn(kOutDoorLock) != lock && !tvx->SetOutput(kOutDoorLock, lock)) return false;
  const char* text = lock ? "Waiting for Door to Lock.  Make sure it is closed." : "Waiting for Door to Unlock...";
  TimedWait(text, [&] {
    return tvx->IsInputOn(kInDoorLocked) == lock && (!lock || tvx->IsOutputOn(kOutDoorLock));
  });
  // The input alone decides, whether the wait ended by success, cancel or timeout.
  return tvx->IsInputOn(kInDoorLocked) == lock;
}

bool tvx_ctl_wait_spindle_at_speed(CtlCore* core) {
  using namespace tvx_pause;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return false;
  if (!tvx->IsOutputOn(kOutSpindle) || tvx->IsOutputOn(kOutNoAtSpeedCheck)) return true;
  // An old status code would end the wait at once, since any nonzero code breaks it off.
  ctl_set_status_code(core, 0);
  TimedWait("Waiting for Spindle to be At Speed...",
            [&] { return tvx->IsInputOn(kInAtSpeed) || ctl_status_code(core) != 0; });
  return tvx->IsInputOn(kInAtSpeed);
}

bool tvx_ctl_wait_spindle_stopped(CtlCore* core) {
  using namespace tvx_pause;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return false;
  ctl_set_status_code(core, 0);
  if (!tvx->IsInputOn(kInRotating)) return true;
  TimedWait("Waiting for Spindle to Stop Rotating...",
            [&] { return !tvx->IsInputOn(kInRotating) || ctl_status_code(core) != 0; });
  return !tvx->IsInputOn(kInRotating);
}

// Returns 0 when the option is missing or opening is refused. A 1 does not prove that the door
// moved, because the tooling check can withhold the output.
int tvx_ctl_door(CtlCore* core, bool open) {
  using namespace tvx_pause;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || !(tvx->m_iOptions & kTvxOptionOutput101)) return 0;
  if (open) {
    if (tvx->IsOutputOn(kOutSpindle) || !CheckNotClosed(core)) return 0;
    tvx->StopSpindleOutputs();
    tvx_ctl_door_lock(core, false);
    if (CheckNotOpen(core)) tvx->SetOutput(kOutDoorOpen, true);
    return 1;
  }
  // The lock output is dropped 100 ms before the open output, so that closing does not begin with
  // the lock still driven.
  if (tvx->IsOutputOn(kOutDoorLock)) {
    tvx->SetOutput(kOutDoorLock, false);
    vm::sys::SleepMs(100);
  }
  if (CheckNotOpen(core)) tvx->SetOutput(kOutDoorOpen, false);
  return 1;
}

int tvx_ctl_vise(CtlCore* core, bool on) {
  using namespace tvx_pause;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || !(tvx->m_iOptions & kTvxOptionVise)) return 0;
  if (on) {
    tvx->SetOutput(kOutVise, true);
  } else if (CheckNotOpen(core)) {
    // Only release passes the tooling check; if it is withheld, the result is still 1.
    tvx->SetOutput(kOutVise, false);
  }
  return 1;
}

// The order matters: amplifiers, then the door lock, then the outputs, since these may start the
// spindle. A failure part way leaves the outputs already set as they are.
int tvx_ctl_restore_outputs(CtlCore* core, const Bits512* outputs) {
  using namespace tvx_pause;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || outputs == nullptr) return 0;
  if (!ctl_enable_amps(core, true)) return 0;
  if (!tvx_ctl_door_lock(core, true)) {
    ctl_set_status_code(core, 45);
    return 0;
  }
  Bits512 wanted = *outputs;
  // Cleared in a copy, so the caller's set stays unchanged.
  Bits512_Set(&wanted, kOutPowerRelay, false);
  for (int n = 0; n < 512; ++n) {
    // Outputs are only switched on; one that is on but absent from the set is not switched off.
    if (Bits512_Test(&wanted, n) && !ctl_set_output(core, n, true)) return 0;
  }
  // Returns at once if the spindle output is off.
  if (!tvx_ctl_wait_spindle_at_speed(core)) return 0;
  return 1;
}

}  // namespace veld
