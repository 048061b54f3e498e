// Starting a run: the preparation of the core and the interpreter, the start pause and the wake
// of the run thread.
#include <algorithm>

#include "RunInternal.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlVerify.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld {

namespace run_detail {

constexpr const char* kWaitingForJogText = "Waiting for the Jog Panel to be left...";

void UndoSubstitution(CtlCore* core) {
  if (ctl_status(core) & kStVerify) RestoreControlDriver(core);
}

}  // namespace run_detail

using namespace run_detail;

bool ctl_require_homed(CtlCore* core) {
  if (ctl_status(core) & kStHomed) return true;
  RegisterRunStrings();
  ShowRunMessage(LoadResString(8753));
  return false;
}

bool ctl_run_prepare(CtlCore* core) {
  RegisterRunStrings();
  const bool verifying = (ctl_status(core) & kStVerify) != 0;
  // 1: the tool changer, or a homed machine. A controller lost since the last run is reached
  // again first, so that a refused run has made the link for the Home it asks for.
  if (!verifying && core->estimating.load() == 0) {
    if (auto reach = ctl_services().steps.reachLostController; reach != nullptr && !reach(core)) return false;
    CtlTooling& tooling = *ctl_services().tooling;
    if (core->atc != nullptr && tooling.IsOperational(core->atc)) {
      if (!tooling.CheckReadyForRun(core->atc)) return false;
    } else if (!(core->atc != nullptr && tooling.WaivesHoming(core->atc)) &&
               core->controllerKind != kCtlKindSimulation && !ctl_require_homed(core)) {
      return false;
    }
  }
  // 2: the verify table.
  if (verifying && !ctl_substitute_driver(core)) {
    RestoreControlDriver(core);
    return false;
  }
  // 3: the run state.
  ctl_set_pending_flags(core, kPwInterpDone | kPw400, false);
  ctl_set_status_code(core, kCtlNone);
  core->motionNodesOut.store(0);
  core->nodesOut.store(0);
  core->stopColumn = 1;
  core->statusWord.fetch_and(~(kStHandlerFlag | kStWaitAnswer | kStFeedholdActive | kStDrain));
  core->pausePending = 0;
  ctl_set_pending_flags(core, kPwMetricAtStart, core->units == 1);
  core->statusWord.fetch_or(kStInterpHeld);
  // 4: an axis on a limit switch. A failure from here on gives the machine its own driver back.
  if (ctl_poll(core) != 0 && core->limitHitAxes.load() != 0) {
    ShowRunMessage(LoadResString(8469));
    UndoSubstitution(core);
    return false;
  }
  // 5: spindle blocks are dropped while there is no spindle.
  if (!ctl_spindle_available(core) && ctl_run_steps().dropBlock != nullptr) {
    ctl_set_expand_handler(core, kNcSpindle, ctl_run_steps().dropBlock);
  }
  // 6: nodes, modes and the last move.
  ctl_release_all_nodes(core);
  ctl_set_pending_flags(core, kPwArcAbsAtStart, (ctl_status(core) & kStArcCentresAbsolute) != 0);
  core->feeds.linearFeed = core->defaultRunFeed;
  ctl_set_pending_flags(core, kPwCap4AtStart, (core->capabilities.load() & kCap4) != 0);
  core->lastMotionType = 0;
  // The run begins where the machine stands: the interpreter takes this as its start-of-line and
  // program position. A verify or an estimate reads the machine's last known place (the
  // verifying driver stands in for the machine's own now).
  if (!verifying && core->estimating.load() == 0) ctl_update_status(core);
  ctl_get_positions(core, core->lastMoveTarget);
  ctl_get_positions(core, core->currentPos);
  // 7: the driver's run start, then the interpreter.
  auto runStart = ctl_slot<kSlotRunStart>(core->driver);
  if (runStart == nullptr || runStart(core) == 0) {
    UndoSubstitution(core);
    return false;
  }
  if (auto prepare = ctl_run_steps().prepareForRun) {
    if (prepare(core) != 0) {
      UndoSubstitution(core);
      return false;
    }
  }
  return true;
}

bool ctl_run_start(CtlCore* core, CtlRunEndFn endCallback, void* data) {
  RegisterRunStrings();
  CtlRunHost& host = ctl_run_host();
  // 1: the jog panel must be left first. Giving the main window the focus leaves it; while jog
  // mode still holds, the start sleeps on the window messages and says what it waits for.
  host.FocusMainWindow();
  if (ctl_status(core) & kStJogMode) {
    host.SetStatusBarText(kWaitingForJogText);
    while (ctl_status(core) & kStJogMode) {
      if (!host.WaitMessages()) {
        host.SetStatusBarText(nullptr);
        host.PostQuit();
        return false;
      }
    }
    host.SetStatusBarText(nullptr);
  }
  // 2: preparation. A negative start line means the first line (the interpreter reads it while
  // preparing).
  core->startLine = std::max(core->startLine, 0);
  ctl_set_pending_flags(core, kPwRunEndProcessed, false);
  if (!ctl_run_prepare(core)) return false;
  // Until the machine reaches a line marker of this run, it stands before the start line.
  core->stopLine = core->startLine;
  // 3: the interpreter, and the sub-programs of the program.
  CtlRunSteps& steps = ctl_run_steps();
  if (steps.resetForRun != nullptr) steps.resetForRun(core);
  if ((ctl_status(core) & kStSubPrograms) && steps.scanSubPrograms != nullptr) {
    const int code = steps.scanSubPrograms(core);
    if (code != 0) {
      ShowRunMessage(StatusCodeText(code));
      // The scan has set the line and column it failed at; the cleanup keeps them.
      ctl_set_status_code_if_none(core, code);
      const int line = core->stopLine;
      const int column = core->stopColumn;
      ctl_end_run(core);
      core->stopLine = line;
      core->stopColumn = column;
      return false;
    }
  }
  // 4: run events.
  if (!(ctl_status(core) & kStInternalRun)) RebuildRunEvents(core);
  // 5: the interpreter may produce from the start line.
  core->statusWord.fetch_and(~kStInterpHeld);
  ctl_wake_run(core);
  core->startLine = std::max(core->startLine, 0);
  StoreEndCallback(endCallback, data);
  // 6: every run begins in the start pause, which the message bar may leave at once.
  host.EnterStartPause(core, FindResString(2201));
  // 7: run mode, running, and the run thread.
  const uint32_t status = ctl_status(core);
  host.SetRunMode((status & kStInternalRun) ? kRunModeInternal
                  : (status & kStVerify)    ? kRunModeVerify
                                            : kRunModeRun);
  core->statusWord.fetch_or(kStRunning);
  GetRunThread().Wake(core);
  return true;
}

}  // namespace veld
