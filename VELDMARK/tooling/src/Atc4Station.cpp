// The four-station changer's own operations: start-up, readiness, the taught stations and the
// operator's safe-state checks.
#include <cmath>
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/ToolingStrings.h"

namespace veld {

namespace four_station_detail {

// Carries out the changer's start-up, teaching and safety checks, with stations counted from 0.
// Init reads the settings of an enabled changer and installs the step sequence that tool changes
// run. Taught positions go into the station arrays and straight on to the settings file, while a
// dirty flag marks what is not yet written. The safety checks ask for the live station and drawbar
// state, and OnRunEnd leaves a flag that selects the message CheckSafeState shows later.
bool ValidStation(int station) { return station >= 0 && station < kAtc4Stations; }

}  // namespace four_station_detail

using four_station_detail::ValidStation;

CAtc4Station::CAtc4Station() { m_nStations = kAtc4Stations; }

bool CAtc4Station::Init() {
  if (m_bEnabled && !ReadConfig()) {
    RegisterToolingStrings();
    MessageBoxTilde(LoadResString(2212));
    return false;
  }
  m_pfnSequence = &four_station_sequence;
  return true;
}

bool CAtc4Station::CheckReadyForRun() {
  // True from CheckSafeState means something is unsafe and the operator has been told.
  if (CheckSafeState()) return false;
  return CheckStationsReadyForRun();
}

bool CAtc4Station::Operate(void* window) { return GetAtcUi().RunOperate4Station(*this, window); }

bool CAtc4Station::IsStationLocationSet(int station) {
  if (!ValidStation(station)) return false;
  if (m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning) != 0) return false;
  // A height within tolerance of zero counts as a station not yet taught.
  return std::fabs(m_adStationZ[station]) > LinearTolerance();
}

bool CAtc4Station::IsNearChanger(const double position[4]) {
  return std::fabs(position[0] - m_adStationX[0]) < m_dSafeMargin;
}

bool CAtc4Station::CanSetStationLocation(int station, std::string* reason) {
  if (!IsStationUp(station)) return true;
  if (reason != nullptr) {
    RegisterToolingStrings();
    *reason = LoadResString(8771);
  }
  return false;
}

bool CAtc4Station::SetStationLocation(int station, double x, double y, double z) {
  if (!ValidStation(station)) return false;
  if (IsStationUp(station)) {
    RegisterToolingStrings();
    MessageBoxTilde(LoadResString(8771));
    return false;
  }
  m_adStationX[station] = x;
  m_adStationY[station] = y;
  m_adStationZ[station] = z + m_dZRef;
  // Set before writing, so after a failed write an enabled changer tries again at the next machine
  // save.
  m_bDirty = 1;
  return WriteConfig();
}

bool CAtc4Station::AnyStationUp() {
  for (int i = 0; i < kAtc4Stations; ++i) {
    if (IsStationUp(i)) return true;
  }
  return false;
}

bool CAtc4Station::CheckSafeState() {
  RegisterToolingStrings();
  if (AnyStationUp()) {
    MessageBoxTilde(LoadResString(m_bUnsafeAtRunEnd ? 8784 : 8785));
    return true;
  }
  // The run-end mark is dropped only once no station is up.
  m_bUnsafeAtRunEnd = 0;
  if (IsDrawbarOpen()) {
    MessageBoxTilde(LoadResString(8785));
    return true;
  }
  return false;
}

bool CAtc4Station::OnRunEnd(CtlCore* core) {
  if (AnyStationUp()) m_bUnsafeAtRunEnd = 1;
  return CATC::OnRunEnd(core);
}

bool CAtc4Station::OnMachineLoadSave(CtlCore* core, bool save) {
  if (save && m_bEnabled && m_bDirty && !WriteConfig()) return false;
  return CATC::OnMachineLoadSave(core, save);
}

}  // namespace veld
