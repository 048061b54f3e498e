// CControl: the application's owner of the core.
#include "VELDMARK/core/CControl.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/UiPort.h"

namespace veld {

namespace {

// In either of these two changer states SaveToolState keeps the restored tool number; in other
// states it sets the number to 0 before looking for the tool in the stations.
constexpr int kChangerKeepsToolState1 = 1;
constexpr int kChangerKeepsToolState3 = 3;

}  // namespace

CControl::CControl() : core_(std::make_unique<CtlCore>()) {
  Bits512_Clear(&core_->inputStates);
  Bits512_Clear(&core_->validInputs);
  Bits512_Clear(&core_->outputStates);
  Bits512_Clear(&core_->validOutputs);
  Bits512_Clear(&core_->resetOutputs);
}

CControl::~CControl() = default;

// Copies into a zeroed table of fixed size, so rows past the end of the core's list and columns
// past its axis count go out as 0: with three axes the fourth column is 0.
void CControl::PublishCoordSystems() {
  CtlCore* core = core_.get();
  if (!core->publisher) return;
  double rows[kPosCoordSystemRows][4] = {};
  const int axes = core->axisCount < 4 ? core->axisCount : 4;
  for (int r = 0; r < kPosCoordSystemRows && r < static_cast<int>(core->coordSystems.size());
       ++r) {
    for (int a = 0; a < axes; ++a) rows[r][a] = core->coordSystems[r][a];
  }
  core->publisher->SetCoordSystems(rows);
}

bool CControl::Start() {
  CtlCore* core = core_.get();
  PublishCoordSystems();
  if (core->publisher) {
    core->publisher->SetCurrentCoordSystem(core->currentCoordSys);
    core->publisher->SetOffsets(core->totalOffset);
  }
  // Passes the core's own units back in with force set, so ctl_set_units runs even though the
  // setting has not changed. Units 0 means inch here, and SetUnits maps the rest to 1.
  return SetUnits(core->units == 0, true);
}

bool CControl::SetUnits(bool inch, bool force) {
  CtlCore* core = core_.get();
  const int wanted = inch ? 0 : 1;
  if (core->units != wanted || force) {
    ctl_set_units(core, wanted);
  }
  return true;
}

void CControl::SelectCoordSystem(int n) {
  CtlCore* core = core_.get();
  // The number is stored before ctl_apply_work_offset runs, and the offsets are published after
  // it, so the publisher gets totalOffset as it stands once that call is done.
  core->currentCoordSys = n;
  ctl_apply_work_offset(core);
  PublishCoordSystems();
  if (core->publisher) core->publisher->SetOffsets(core->totalOffset);
}

bool CControl::ZeroPosition() {
  const double zeros[4] = {0, 0, 0, 0};
  // A refused position returns before the refresh flag is set, so a refresh is asked for only
  // after the position was taken.
  if (!ctl_set_position(core_.get(), zeros)) return false;
  core_->refreshWanted.store(1);
  return true;
}

// Saves the tool number and the stations' tools, or restores them, and returns 1 in both cases.
// Without an operational changer the station list is neither written nor read, so an earlier saved
// list stays in the settings.
int CControl::SaveToolState(bool save) {
  CtlCore* core = core_.get();
  CMachineSettings& settings = GetMachineSettings();
  CtlTooling& tooling = *ctl_services().tooling;
  CATC* atc = core->atc;
  const bool changer = atc != nullptr && tooling.IsOperational(atc);
  if (save) {
    settings.WriteMachineInt("Current Tool", core->currentTool);
    if (changer) {
      std::string text;
      char number[16];
      for (int s = 0; s < tooling.StationCount(atc); ++s) {
        std::snprintf(number, sizeof number, "%d", tooling.GetStationTool(atc, s));
        // The space goes before each number but the first: tools 5, 0 and 12 are saved as "5 0
        // 12", the form the strtol loop below reads back.
        if (s > 0) text += ' ';
        text += number;
      }
      settings.WriteMachineString("Tool Stations", text.c_str());
    }
    return 1;
  }
  int tool = settings.GetMachineInt("Current Tool", 0);
  if (!ctl_tool_valid(core, tool)) tool = 0;
  core->currentTool = tool;
  if (changer) {
    const std::string stations = settings.GetMachineString("Tool Stations", "");
    if (stations.empty()) {
      tooling.ClearStations(atc);
    } else {
      const char* cursor = stations.c_str();
      // Stations the list does not reach hold no tool.
      for (int s = 0; s < tooling.StationCount(atc); ++s) {
        char* end = nullptr;
        const long value = std::strtol(cursor, &end, 10);
        tooling.SetStationTool(atc, s, end == cursor ? 0 : static_cast<int>(value));
        // strtol skips the space before a number and leaves end just past it. When it finds no
        // number, end equals cursor, so the position stays put: "5 12" read for three stations
        // gives 5, 12 and 0.
        cursor = end;
      }
    }
    const int state = tooling.GetState(atc);
    if (state != kChangerKeepsToolState1 && state != kChangerKeepsToolState3) {
      core->currentTool = 0;
    }
    tooling.ReloadState(atc);
    if (core->currentTool != 0) {
      int found = -1;
      // Stops at the first match, so of two stations listing the same tool the lower one becomes
      // current.
      for (int s = 0; s < tooling.StationCount(atc) && found < 0; ++s) {
        if (tooling.GetStationTool(atc, s) == core->currentTool) found = s;
      }
      if (found >= 0) {
        tooling.SetCurrentStation(atc, found);
      } else {
        core->currentTool = 0;
      }
    }
    UiPort& ui = GetUiPort();
    ui.PostWindowMessage(ui.MainWindow(), kMsgToolStateRestored, 0, 0);
  }
  // Comes after the last place that can change currentTool, and runs with or without a changer.
  ctl_apply_work_offset(core);
  return 1;
}

}  // namespace veld
