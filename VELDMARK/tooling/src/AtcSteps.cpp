// The step callbacks the tool-change sequences emit, and the changer's operations on the core.
#include <cstdio>

#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/CATC.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace atc_steps_detail {

constexpr int kStatusToolNotInPosition = 33;
constexpr uint32_t kAuxColletCheckLogOnly = 0x2;
constexpr uint32_t kSensorSettleMs = 50;
constexpr int kMessageKindWarning = 2;

// A step that acts when it starts and is then done at once.
bool Starts(int phase) { return phase == kPhaseStart; }

// A value of 0 expects a tool in the spindle, any other value expects none. Only kSpindleEmpty
// counts as empty, so an undecided state passes for full: with kSpindleClamped, value 0 is a match
// and value 1 a mismatch. A spindle without the sensor cannot be judged and passes.
void ColletCheck(CtlCore* core, CATC* atc, int value) {
  const int state = atc->GetSpindleToolState();
  if (state == kSpindleNoSensor) return;
  const bool toolWanted = value == 0;
  if ((state == kSpindleEmpty && !toolWanted) || (state != kSpindleEmpty && toolWanted)) return;
  // With this flag set a mismatch only goes to the log and the run continues; otherwise the
  // operator sees the text and the run pauses.
  if (core->auxFlags.load() & kAuxColletCheckLogOnly) {
    LogPrintf(LOG_DEBUG, "Collet Check failed (should have been %s)", toolWanted ? "Full" : "Empty");
    return;
  }
  RegisterToolingStrings();
  ShowChangerText(core, LoadResString(toolWanted ? 8809 : 8810), kMessageKindWarning);
  ctl_wait_and_pause(core, nullptr);
}

}  // namespace atc_steps_detail

using namespace atc_steps_detail;

// The message appears at the start only if the spindle still turns, polling gives 0 until it has
// stopped, and the end phase clears the text. Without a changer there is nothing to ask, so the
// step counts as done.
int wait_spindle_stopped(CtlCore* core, NcBlock* block, int phase) {
  (void)block;
  CATC* atc = atc_of(core);
  if (atc == nullptr) return 1;
  switch (phase) {
    case kPhaseStart:
      if (atc->IsSpindleRotating()) {
        RegisterToolingStrings();
        ShowChangerText(core, LoadResString(8774), 1);
      }
      return 1;
    case kPhasePoll:
      return atc->IsSpindleRotating() ? 0 : 1;
    case kPhaseEnd:
      ShowChangerText(core, nullptr, 0);
      return 1;
    default:
      return 1;
  }
}

int set_spindle_station_step(CtlCore* core, NcBlock* block, int phase) {
  CATC* atc = atc_of(core);
  if (Starts(phase) && atc != nullptr) atc->SetCurrentTool(block->callback.arg);
  return 1;
}

int delay_step(CtlCore* core, NcBlock* block, int phase) {
  // A negative delay would become a huge unsigned sleep, so only positive values wait.
  if (Starts(phase) && core != nullptr && block->callback.arg > 0) {
    vm::sys::SleepMs(static_cast<uint32_t>(block->callback.arg));
  }
  return 1;
}

int reference_tool_step(CtlCore* core, NcBlock* block, int phase) {
  if (!Starts(phase) || core == nullptr) return 1;
  return RunReferenceToolDialogs(core, block->callback.arg != 0) ? 1 : 0;
}

int sensor_check_step(CtlCore* core, NcBlock* block, int phase) {
  CATC* atc = atc_of(core);
  if (!Starts(phase) || atc == nullptr) return 1;
  // The argument packs two halves: the sensor kind in the upper 16 bits, its value in the lower
  // 16.
  const int kind = (block->callback.arg >> 16) & 0xFFFF;
  const int value = block->callback.arg & 0xFFFF;
  switch (kind) {
    case kSensorToolInPosition: {
      vm::sys::SleepMs(kSensorSettleMs);
      // Only a changer that implements this interface can answer; for the others the check passes.
      auto* sensor = dynamic_cast<AtcToolInPosition*>(atc);
      if (sensor != nullptr && !sensor->IsToolInPosition()) {
        ctl_set_status_code(core, kStatusToolNotInPosition);
      }
      return 1;
    }
    case kSensorCollet:
      ColletCheck(core, atc, value);
      return 1;
    case kSensorStoreStation:
      // The value splits again into two bytes: 0x0307 puts tool 7 in station 3.
      atc->SetStationTool((value >> 8) & 0xFF, value & 0xFF);
      PostToolStateRedraw();
      return 1;
    default:
      return 1;
  }
}

int nc_toolchange_bracket(CtlCore* core, NcBlock* block, int phase) {
  if (core == nullptr) return 1;
  const bool opens = block->callback.arg == 0;
  if (phase == kPhaseInterpret) {
    if (opens) {
      ctl_set_status_flag(core, kStWaitAnswer, true);
    } else {
      // The interpreter runs ahead of the machine: the next change of the same program is
      // interpreted before this closing block runs, and must not take this change's flag for an
      // enclosing one. (The opening block it emits runs after this one.)
      core->inToolChange.store(0);
    }
  } else if (phase == kPhaseStart) {
    // The wait flag raised while the opening block was interpreted is dropped here, once the
    // machine has reached that block.
    if (opens) {
      core->inToolChange.store(1);
      ctl_set_status_flag(core, kStWaitAnswer, false);
    } else {
      core->inToolChange.store(0);
    }
  }
  return 1;
}

// The start phase notes whether the pressure is low and since when, polling holds the step until
// it is back, and the end phase decides about a pause. The caller supplies the wait record because
// the phases are separate calls and must share it.
int atc_air_wait_step(CtlCore* core, NcBlock* block, int phase, AtcAirWait& wait, bool pauseAfter,
                      unsigned delayMs) {
  CATC* atc = atc_of(core);
  if (atc == nullptr) return 1;
  switch (phase) {
    case kPhaseStart:
      wait.waited = !atc->IsAirPressureOk();
      if (wait.waited) {
        RegisterToolingStrings();
        ShowChangerText(core, LoadResString(8790), 1);
        wait.start = vm::sys::NowMs();
      }
      return 1;
    case kPhasePoll:
      return atc->IsAirPressureOk() ? 1 : 0;
    case kPhaseEnd: {
      ShowChangerText(core, nullptr, 0);
      // A wait that reaches the limit already counts as long: with delayMs at 3000, 2999 ms runs
      // on and 3000 ms pauses. When the pressure was good at the start, wait.start was not set for
      // this step, so waited is tested first.
      const bool longWait = wait.waited && vm::sys::NowMs() - wait.start >= delayMs;
      wait.waited = false;
      if (!pauseAfter || !longWait) return 1;
      // The step runs again after the pause: the pressure may have dropped while paused.
      if (CtlMotionNode* node = ctl_node_new(core, nullptr)) {
        // The new node gets its own copy of the block. If the copy fails the node is given back
        // and the pause still happens, just without the repeat.
        node->block = nc_block_copy(block);
        if (node->block == nullptr) {
          ctl_node_release(core, node);
        } else {
          node->handler = ctl_get_type_handler(core, node->block->type);
          // At the front of the ready list the repeated check comes before the blocks already
          // waiting there.
          ctl_node_list_push_front(&core->readyList, node);
        }
      }
      RegisterToolingStrings();
      ctl_wait_and_pause(core, LoadResString(8791));
      return 1;
    }
    default:
      return 1;
  }
}

int LoadSpindleTool(CtlCore* core, int tool) {
  char line[32];
  std::snprintf(line, sizeof line, "M6T%d", tool);
  const char* const lines[] = {line};
  return ctl_run_text_lines(core, lines, 1, false);
}

void ShowChangerText(CtlCore* core, const char* text, int kind) {
  ctl_services().shell->ShowStatusMessage(core, text, kind);
}

void PostToolStateRedraw() {
  UiPort& ui = GetUiPort();
  ui.PostWindowMessage(ui.MainWindow(), kMsgToolStateRestored, 0, 0);
}

// A null core and numbers outside 0 to 511 read as off, which keeps the bit test inside the
// 512-bit set.
bool IsOutputStateBitSet(const CtlCore* core, int n) {
  return core != nullptr && n >= 0 && n < 512 && Bits512_Test(&core->outputStates, n);
}

bool IsInputStateBitSet(const CtlCore* core, int n) {
  return core != nullptr && n >= 0 && n < 512 && Bits512_Test(&core->inputStates, n);
}

// The chain fixes the order: first dialog, then the drawbar, then the second dialog. The first
// part that fails ends it, so the drawbar does not move unless the operator agreed.
bool RunReferenceToolDialogs(CtlCore* core, bool insert) {
  CATC* atc = atc_of(core);
  AtcUi& ui = GetAtcUi();
  // Clamp on the inserted tool, or unclamp to let the operator take it out.
  const bool done = ui.RunReferenceToolAction(core, insert) && atc != nullptr && atc->SetDrawbar(!insert) &&
                    ui.RunReferenceToolContinue(core, insert);
  if (!done) {
    ctl_set_status_code(core, kCtlOperatorStop);
    return false;
  }
  // Success clears the status code and enables the amplifiers; the failure path above returns
  // before it touches them.
  ctl_set_status_code(core, kCtlNone);
  ctl_enable_amps(core, true);
  return true;
}

int SetStationToolNotify(CtlCore* core, int station, int tool) {
  CATC* atc = atc_of(core);
  if (atc == nullptr || !atc->SetStationTool(station, tool)) return 0;
  PostToolStateRedraw();
  return 1;
}

// The dialog runs first, and a refusal returns before the station table is written. Unlike
// SetStationToolNotify, this posts no redraw.
int AssignStationTool(CtlCore* core, int station, int tool) {
  CATC* atc = atc_of(core);
  if (atc == nullptr || !GetAtcUi().RunStationTool(*atc, station, tool)) return 0;
  return atc->SetStationTool(station, tool) ? 1 : 0;
}

}  // namespace veld
