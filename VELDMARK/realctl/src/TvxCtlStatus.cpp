// The real controller's status poll: inputs and outputs into the core, the manager's faults as the
// core's status codes, the machine-power change, overrides and the feedhold the controller began;
// and the stop text of a following error.

#include <cstdio>
#include <string>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace veld {

namespace tvx_status {

constexpr std::uint32_t kCapMachinePower = 0x1000000;
constexpr int kInRotaryAxis = 35;
constexpr std::uint32_t kFaultOperatorStop = 0x80;
constexpr std::uint32_t kFaultPowerGoingDown = 0x400;
constexpr std::uint32_t kFaultFollowingError = 0xFF0000;

struct FaultRow {
  std::uint32_t bits;
  int code;
};
// The first matching row gives the status code.
constexpr FaultRow kFaultCodes[] = {
    {kTvxFaultControllerLost, 22},
    {0x400, 41},   {0x1, 3},      {0x80, 2},     {0x2, 7},      {0x4, 6},      {0x8, 23},
    {0xFF0000, 11}, {0x10, 4},    {0x200, 40},   {0x8000, 54},  {0x40, 55},    {0x800, 43},
    {0x1000, 44},  {0x2000, 49},  {0x4000, 52},  {0x20, 50},    {0x1000000, 51},
    {kTvxFaultCommandRefused, 11},
};

int FaultCode(std::uint32_t faults) {
  for (const FaultRow& row : kFaultCodes) {
    if (faults & row.bits) return row.code;
  }
  return 0;
}

// Told to the operator on the UI thread when the machine's power goes off or comes on.
void PowerChanged(CtlCore* core, bool on) {
  if (on) {
    core->capabilities.fetch_or(kCapMachinePower);
  } else {
    core->capabilities.fetch_and(~kCapMachinePower);
  }
  GetUiPort().Post([core, on] {
    CTVX* tvx = tvx_ctl_manager(core);
    if (tvx == nullptr) return;
    if (!on) {
      ctl_set_status_flag(core, kStHomed, false);
      MessageBoxRequest request;
      request.text =
          "Machine is off, or is disconnected.\nThe machine must be on and connected properly for it to be operated.";
      request.icon = MbIcon::Warning;
      GetUiPort().MessageBox(request);
      return;
    }
    if (tvx->m_bFirstPowerOnSeen) {
      tvx->ConfigureCANNodes(tvx->Config());
    } else {
      tvx->m_bFirstPowerOnSeen = 1;
    }
    if (tvx->m_bDetectRotaryAxis) {
      // A rotary axis connected or removed: offer to exit so that the setup program can follow.
      const bool present = tvx->IsInputOn(kInRotaryAxis);
      const int question = present && core->axisCount <= 3 ? 2233 : !present && core->axisCount > 3 ? 2234 : 0;
      if (question != 0) {
        MessageBoxRequest ask;
        ask.text = LoadResString(question);
        ask.buttons = MbButtons::YesNo;
        ask.icon = MbIcon::Question;
        if (GetUiPort().MessageBox(ask) == IDYES) {
          GetUiPort().PostWindowMessage(GetUiPort().MainWindow(), kWmCommand, kCmdAppExit, 0);
          return;
        }
      }
    }
    std::string missing;
    if (tvx->MissingCAN(missing)) {
      char text[512];
      std::snprintf(text, sizeof text,
                    "Warning: The following CAN Modules were not detected and will be unavailable:\n  Modules %s\n\n"
                    "To use the modules, they must be connected and powered.\nYou may want to exit and restart the "
                    "software, depending on how the modules are used.",
                    missing.c_str());
      MessageBoxRequest request;
      request.text = text;
      request.icon = MbIcon::Warning;
      GetUiPort().MessageBox(request);
    }
  });
}

// The machine's reference went with a controller that stopped answering. A run under way tells the
// operator in its own box; with none (a Home that had just ended, a machine at rest), this box
// does, once for the loss, instead of the next run's refusal.
void ReferenceLost(TvxCtlContext& context, CtlCore* core, CTVX& tvx) {
  if ((ctl_status(core) & kStRunning) || context.referenceLossShown.exchange(true)) return;
  MessageBoxRequest request;
  request.text = tvx.RoadFaultText();
  if (request.text.empty()) request.text = "The controller does not answer.";
  request.icon = MbIcon::Warning;
  GetUiPort().Post([request] { GetUiPort().MessageBox(request); });
}

}  // namespace tvx_status

int tvx_ctl_status_poll(CtlCore* core) {
  using namespace tvx_status;
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || !context->manager) return 0;
  CTVX& tvx = *context->manager;
  const CtlDriverTable* table = core->driver;
  if (!ctl_slot<kSlotReadOutputs>(table)(core) || !ctl_slot<kSlotReadInputs>(table)(core)) return 0;

  // A run that has reached its end normally, whose last calls (the drives switched off) found the
  // controller unreachable before the service pass did: the loss is its end, not a normal stop.
  if (ctl_status_code(core) == kCtlNormalStop && (ctl_status(core) & kStRunning)) tvx.NoteControllerLost();

  const bool homed = tvx.m_bCompTablesOn != 0;
  if (homed != ((ctl_status(core) & kStHomed) != 0)) {
    ctl_set_status_flag(core, kStHomed, homed);
    if (!homed && tvx.IsControllerLost()) ReferenceLost(*context, core, tvx);
  }
  if (homed && context->referenceLossShown.load()) context->referenceLossShown.store(false);

  const std::uint32_t faults = tvx.m_dwFaultFlags;
  if (faults != 0) {
    const std::uint32_t status = ctl_status(core);
    const bool pausedByOperator = (status & kStPaused) && !(status & kStFeedholdPaused);
    // An operator's Stop that the controller never answered did not reach the machine: the
    // controller's loss is what the operator reads. A run that has reached its end but is still
    // ending (its last moves judged, the drives being switched off) did not end as it says when a
    // fault comes meanwhile (the controller stopped answering, an axis error it reported, the
    // E-stop): the fault is what the operator reads, not a normal stop, and is not lost.
    const bool lost = (faults & kTvxFaultControllerLost) != 0;
    const bool stopUnanswered = lost && ctl_status_code(core) == kCtlOperatorStop;
    const bool endFaulted = ctl_status_code(core) == kCtlNormalStop && FaultCode(faults) != 0;
    if (ctl_status_code(core) == 0 || !(status & kStRunning) || pausedByOperator || stopUnanswered || endFaulted) {
      int code = FaultCode(faults);
      // A controller that stopped answering but kept its state (a call timed out) stops the run
      // with its own error, as a refusal does; one whose state went with the link (the driver's
      // program died, the card started afresh) with the communications error.
      if (code == kCtlCommsError && !tvx.IsLinkToReopen()) code = kCtlControllerError;
      if (code == 41) ctl_set_status_flag(core, kStHomed, false);
      if (code == 11) context->followingErrorAxes = static_cast<std::uint8_t>((faults & kFaultFollowingError) >> 16);
      // The line the controller had reached, not the last one whose completion the run has taken
      // yet: with moves queued ahead, the run takes them some passes later.
      if ((status & kStRunning) && !pausedByOperator) {
        if (const std::int32_t line = tvx.LineReached(); line >= 0) core->stopLine = line;
      }
      ctl_set_status_code(core, code);
      ctl_stop(core);
      // The run's box tells the operator of the loss.
      if (lost && (status & kStRunning)) context->referenceLossShown.store(true);
    }
    if (faults & kFaultOperatorStop) {
      for (const std::uint16_t output : core->resetAfterRunOutputs) ctl_set_output(core, output, false);
    }
    tvx.m_dwFaultFlags = 0;
  }

  std::uint32_t interlocks = core->interlocks.load() & ~0x3u;
  if (tvx.IsInputOn(0)) interlocks |= 0x1;
  if (tvx.IsInputOn(1)) interlocks |= 0x2;
  core->interlocks.store(interlocks);

  const bool power = tvx.IsInputOn(119);
  if (power != ((core->capabilities.load() & kCapMachinePower) != 0)) PowerChanged(core, power);

  core->feedOverride = tvx.GetFROFactor();
  core->spindleOverride = tvx.GetSpindleOverride();
  if (!tvx.IsInputOn(118)) context->probePresent = 1;
  if (!tvx.IsOutputOn(110)) ctl_set_stop_flags(core, kStopAmpsOn, false);

  const std::uint32_t status = ctl_status(core);
  if ((status & kStRunning) && !(status & kStPaused) &&
      (status & (kStFeedholdActive | kStFeedholdPaused)) != (kStFeedholdActive | kStFeedholdPaused) &&
      tvx.GetPauseStatus() == PS_FEEDHOLD && !tvx.ResumeFromPOrF) {
    ctl_set_status_flag(core, kStFeedholdRequest | kStFeedholdPaused, true);
  }
  tvx.CheckAutoAmpsOff(ctl_status(core), core->pendingWork.load());
  return ctl_slot<kSlotReadLimits>(table)(core);
}

int tvx_ctl_error_text(CtlCore* core, char* buffer) {
  TvxCtlContext* context = tvx_ctl_context(core);
  const std::uint8_t axes = context != nullptr ? context->followingErrorAxes : 0;
  if (axes == 0 && context != nullptr && context->manager) {
    // The controller refused a command: its own text.
    const std::string refused = context->manager->RoadFaultText();
    if (!refused.empty()) {
      if (buffer != nullptr) std::snprintf(buffer, 256, "%s", refused.c_str());
      return 1;
    }
  }
  if (axes == 0) {
    ctl_set_status_code(core, 10);
    return 0;
  }
  std::string text = "Following Error on Axes: ";
  for (int i = 0; i < 8; ++i) {
    if (!(axes & (1u << i))) continue;
    char letter = static_cast<char>("XYZABCUV"[i]);
    if (core->axes && i < core->axisCount && core->axes[i].letter != 0) letter = static_cast<char>(core->axes[i].letter);
    text += letter;
    text += ' ';
  }
  CTVX* tvx = context->manager.get();
  if (tvx != nullptr && tvx->Spindle() != nullptr && tvx->Spindle()->UsesAxis() && tvx->m_iSpindleAxis >= 0 &&
      tvx->m_iSpindleAxis < 8 && (axes & (1u << tvx->m_iSpindleAxis))) {
    text += "Spindle";
  }
  if (buffer != nullptr) std::snprintf(buffer, 256, "%s", text.c_str());
  return 1;
}

}  // namespace veld
