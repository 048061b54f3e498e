// The end of a run on the UI thread: the final text, the message box, the cleanup and the end
// callback.
#include "RunInternal.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/CtlVerify.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/PosPublisher.h"

namespace veld {

using namespace run_detail;

namespace {

constexpr uint32_t kSpindleFlagKeepMode = 0x10000000;

// The text that ends a run; an error record gives the stop line and column.
std::string FinalText(CtlCore* core) {
  const int code = ctl_status_code(core);
  if (code == kCtlErrorRecord && core->errorRecord != nullptr) {
    std::string text;
    int line = core->stopLine;
    int column = core->stopColumn;
    if (auto info = ctl_run_steps().errorRecordInfo) info(core->errorRecord, &line, &column, &text);
    core->stopLine = line;
    core->stopColumn = column;
    ctl_services().interpreter->FreeErrorRecords(core->errorRecord);
    core->errorRecord = nullptr;
    return text;
  }
  if (code == kCtlNone) return StatusCodeText(kCtlUnknownError);
  if (code == kCtlControllerError) {
    char text[256] = {};
    auto errorText = ctl_slot<kSlotErrorText>(core->driver);
    if (errorText != nullptr && errorText(core, text) != 0) return text;
    return StatusCodeText(ctl_status_code(core));
  }
  return StatusCodeText(code);
}

}  // namespace

int ctl_on_run_end(WindowHandle window, CtlCore* core) {
  (void)window;
  CtlRunHost& host = ctl_run_host();
  // 1: amplifiers and outputs.
  ctl_set_pending_flags(core, kPwRunEndProcessed, true);
  if (!core->keepAmps) {
    if (auto off = ctl_slot<kSlotHaltAmpsOff>(core->driver)) off(core);
  }
  if (!core->keepOutputs) {
    if (auto reset = ctl_slot<kSlotResetOutputs>(core->driver)) reset(core);
  }
  // 2: the final state, in the position displays before the final text shows.
  ctl_poll(core);
  ctl_update_status(core);
  ctl_publish_positions(core, 0xF);
  if (core->publisher != nullptr) core->publisher->Broadcast();
  // 3, 4: the text, shown unless an internal run ended normally.
  const std::string text = FinalText(core);
  if (auto stopSound = ctl_run_steps().stopSound) stopSound(core);
  const bool internal = (ctl_status(core) & kStInternalRun) != 0;
  const int code = ctl_status_code(core);
  if (!(internal && code == kCtlNormalStop)) {
    ShowRunMessage(text);
    if (!host.HasFocus()) host.FocusMainWindow();
  }
  // 5: the end event, the cleanup and the end callback.
  if (!internal) RaiseRunEvent(core, kRunEventEnd);
  ctl_end_run(core);
  const EndCallback end = TakeEndCallback();
  if (end.fn != nullptr) end.fn(core, ctl_status_code(core) != kCtlNormalStop, end.data);
  return 1;
}

void ctl_end_run(CtlCore* core) {
  CtlRunSteps& steps = ctl_run_steps();
  const bool verifying = (ctl_status(core) & kStVerify) != 0;
  if (core->activeNode != nullptr) {
    CtlMotionNode* active = core->activeNode;
    ctl_set_active_node(core, nullptr);
    ctl_node_release(core, active);
  }
  if (steps.closeNamedFiles != nullptr) steps.closeNamedFiles(core);
  core->statusWord.fetch_and(
      ~(kStArcCentresAbsolute | kStFeedholdPaused | kStRunning | kStDrain | kStFeedholdRequest));
  ctl_wake_run(core);
  core->pausePending = 0;
  core->limitOverride.store(0);
  const uint32_t pending = core->pendingWork.load();
  if (verifying || (ctl_status(core) & kStRestoreUnits)) {
    ctl_set_units(core, (pending & kPwMetricAtStart) ? 1 : 0);
  }
  if (pending & kPwArcAbsAtStart) core->statusWord.fetch_or(kStArcCentresAbsolute);
  if (pending & kPwCap4AtStart) {
    core->capabilities.fetch_or(kCap4);
  } else {
    core->capabilities.fetch_and(~kCap4);
  }
  ctl_release_all_nodes(core);
  auto runEnd = ctl_slot<kSlotRunEnd>(core->driver);
  if (runEnd != nullptr && runEnd(core) != 0 && ctl_poll(core) != 0) ctl_publish_if_dirty(core);
  // The stopping line of a stopped run: the line of the block the machine was executing. The
  // interpreter reads many blocks ahead of the machine; the line markers, taken as the machine
  // reaches them, keep that line (on the real controller, as the controller reaches them: its move
  // buffer holds many lines). A verify moves no machine: the last line the interpreter read. An
  // error record has given the exact line already.
  ctl_unwind_text_sources(core);
  const int code = ctl_status_code(core);
  const bool machineKeepsLine = !verifying;
  if (code != kCtlNone && code != kCtlNormalStop && code != kCtlErrorRecord &&
      (machineKeepsLine || steps.currentLine != nullptr)) {
    if (!machineKeepsLine) core->stopLine = steps.currentLine(core) - 1;
    core->stopColumn = 0;
  }
  if (verifying) RestoreControlDriver(core);
  ctl_run_host().SetRunMode(kRunModeIdle);
  if (verifying) {
    // Every axis position is read again.
    core->statusWord.fetch_or(kStVerify);
    ctl_update_status(core);
    core->statusWord.fetch_and(~kStVerify);
  }
  core->lastMotionType = 0;
  core->activeOffset = -1;
  ctl_apply_work_offset(core);
  ctl_set_pending_flags(core, kPwInterpDone | kPw400, false);
  core->startLine = 0;
  ctl_status_message(core, nullptr, 0);
  ctl_enable_feed_override(core, true);
  if (!verifying && core->spindleMode.load() != 0 && !(core->spindleFlags & kSpindleFlagKeepMode)) {
    core->spindleMode.store(0);
    LogPrintf(LOG_VERBOSE, "Restoring Spindle Mode after Run");
  }
}

}  // namespace veld
