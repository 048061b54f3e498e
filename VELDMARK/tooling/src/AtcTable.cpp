// The table-mounted changer: its holders and settings in the changer file, teaching, readiness,
// and the controller's inputs, outputs and cover.
#include <cmath>
#include <cstdio>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/ToolingStrings.h"

namespace veld {

namespace table_detail {

constexpr const char* kSettings = "Settings";

std::string HolderSection(int station) {
  char name[32];
  std::snprintf(name, sizeof name, "Holder_%d", station);
  return name;
}

}  // namespace table_detail

using namespace table_detail;

CAtcTable::CAtcTable() = default;

// A station outside the rack gives a shared default holder instead of failing, so the sequence can
// ask for a holder without testing the number first. A reference into the rack stays good only
// until Init assigns the holders again.
const AtcHolder& CAtcTable::Holder(int station) const {
  static const AtcHolder none;
  return station >= 0 && station < static_cast<int>(m_pHolders.size()) ? m_pHolders[station] : none;
}

// The rack is sized before the settings load, because LoadSettings reads one section for each
// holder already there. A changer that is not enabled skips the file's positions and still
// succeeds. The sequence function is set last, so a failed load returns before it is installed.
bool CAtcTable::Init() {
  const std::string path = GetConfigFileName();
  CIniFile file(path.c_str(), kSettings);
  long holders = file.ReadInt(kSettings, "NumHolders", kAtcTableDefaultHolders);
  // A count out of range falls back to the default, not to the nearest limit.
  if (holders <= 0 || holders > kAtcTableMaxHolders) holders = kAtcTableDefaultHolders;
  // The station tables hold fewer than the rack may: the count is cut to them.
  m_nStations = atc_clamp_station_count(static_cast<int>(holders), "NumHolders");
  m_pHolders.assign(static_cast<std::size_t>(m_nStations), AtcHolder{});
  if (m_bEnabled && !LoadSettings()) {
    RegisterToolingStrings();
    MessageBoxTilde(LoadResString(2212));
    return false;
  }
  m_pfnSequence = &table_sequence;
  return true;
}

bool CAtcTable::LoadSettings() {
  const std::string path = GetConfigFileName();
  CIniFile file(path.c_str(), kSettings);
  m_dDZ = file.ReadDouble(kSettings, "DZ", 0);
  m_dZRef = file.ReadDouble(kSettings, "Z Ref", 0);
  m_dZInsertDelta = file.ReadDouble(kSettings, "Z Insert Delta", 0);
  m_nDelayDrawbar = static_cast<int>(file.ReadInt(kSettings, "Delay Drawbar", 300));
  m_dHolderFeed = file.ReadDouble(kSettings, "Holder Feedrate", 40);
  m_bPauseLowPressure = static_cast<int>(file.ReadInt(kSettings, "Pause LowPress", 1));
  m_nDelayPressure = static_cast<int>(file.ReadInt(kSettings, "Delay Pressure", 3000));
  m_nAirBlastDelay = static_cast<int>(file.ReadInt(kSettings, "Air Blast Delay", 300));
  m_nSpindleStopDelay = static_cast<int>(file.ReadInt(kSettings, "SpindleStopDelay", 0));
  // Sections count from zero, so three holders read Holder_0 to Holder_2. A missing key gives 0,
  // which IsStationLocationSet later takes as a station not yet taught.
  for (int i = 0; i < static_cast<int>(m_pHolders.size()); ++i) {
    const std::string section = HolderSection(i);
    AtcHolder& h = m_pHolders[static_cast<std::size_t>(i)];
    h.x = file.ReadDouble(section.c_str(), "X", 0);
    h.y = file.ReadDouble(section.c_str(), "Y", 0);
    h.z = file.ReadDouble(section.c_str(), "Z", 0);
    h.dx = file.ReadDouble(section.c_str(), "DX", 0);
  }
  // The test comes after all the reads, so the members already hold the new values when this
  // returns false. One nonzero value of the two is enough to pass.
  if (m_dDZ == 0 && m_dZRef == 0) {
    // Neither value in the file: taken as no file at all.
    RegisterToolingStrings();
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(8775), path.c_str());
    MessageBoxTilde(text);
    return false;
  }
  return SettingsHook(false);
}

bool CAtcTable::CheckReadyForRun() {
  // CheckSafeState answers true when something is in the way, the reverse of this method's own
  // result.
  if (CheckSafeState()) return false;
  return CheckStationsReadyForRun();
}

bool CAtcTable::IsStationLocationSet(int station) {
  if (station < 0 || station >= static_cast<int>(m_pHolders.size())) return false;
  // During a run this answers false even for a taught station.
  if (m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning) != 0) return false;
  return std::fabs(m_pHolders[static_cast<std::size_t>(station)].z) > LinearTolerance();
}

// Stores a taught position in memory and writes it to the file at once. Z is kept with the
// reference added: with m_dZRef at -2, a z of -1.5 is stored as -3.5. The holder's dx is not part
// of teaching and keeps its value.
bool CAtcTable::SetStationLocation(int station, double x, double y, double z) {
  if (station < 0 || station >= static_cast<int>(m_pHolders.size())) return false;
  LogPrintf(LOG_DEBUG, "InitializeToolStation %d: %g,%g,%g", station, x, y, z);
  AtcHolder& h = m_pHolders[static_cast<std::size_t>(station)];
  h.x = x;
  h.y = y;
  h.z = m_dZRef + z;
  const std::string path = GetConfigFileName();
  const std::string section = HolderSection(station);
  CIniFile file(path.c_str(), kSettings);
  file.WriteDouble(section.c_str(), "X", h.x);
  file.WriteDouble(section.c_str(), "Y", h.y);
  file.WriteDouble(section.c_str(), "Z", h.z);
  return true;
}

bool CAtcTable::OnMachineLoadSave(CtlCore* core, bool save) {
  // On a save the changer's own settings go first, and if they fail the base class is not called.
  if (save && m_bEnabled && !SettingsHook(true)) return false;
  return CATC::OnMachineLoadSave(core, save);
}

bool CAtcTableTVX::Operate(void* window) { return GetAtcUi().RunOperateTableCover(m_pCore, window); }

// Without the controller there is no input to read, so the pressure counts as good and an air wait
// does not hold up the run.
bool CAtcTableTVX::IsAirPressureOk() {
  return !AtcOnController(m_pCore) || IsInputStateBitSet(m_pCore, kAtcInAirPressure);
}

bool CAtcTableTVX::IsSpindleRotating() {
  return AtcOnController(m_pCore) && IsInputStateBitSet(m_pCore, kAtcInSpindleRotating);
}

// The tests run from general to specific: no sensor option means no answer at all, and an open
// drawbar means the tool is not held whatever the sensor says. Only with the drawbar closed does
// the input decide between empty and clamped.
int CAtcTableTVX::GetSpindleToolState() {
  CTVX* tvx = AtcOnController(m_pCore) ? tvx_ctl_manager(m_pCore) : nullptr;
  if (tvx == nullptr || (tvx->m_iOptions & kTvxOptionToolSensor) == 0) return kSpindleNoSensor;
  if (IsDrawbarOpen()) return kSpindleNoState;
  // The sensor's input is on while the spindle is empty.
  return IsInputStateBitSet(m_pCore, kAtcInToolInSpindle) ? kSpindleEmpty : kSpindleClamped;
}

bool CAtcTableTVX::IsDrawbarOpen() { return IsOutputStateBitSet(m_pCore, kAtcOutDrawbar); }

bool CAtcTableTVX::SetDrawbar(bool open) { return AtcSetDrawbarWithAirBlast(m_pCore, open, m_nAirBlastDelay); }

// True means not safe, and the operator has been told. Both tests read the outputs, that is what
// was commanded; the cover's own input is watched by cover_wait_step.
bool CAtcTableTVX::CheckSafeState() {
  if (!IsDrawbarOpen() && !IsOutputStateBitSet(m_pCore, kAtcOutCover)) return false;
  MessageBoxTilde("The Draw Bar must be Clamped and the ATC Cover must be closed.");
  return true;
}

bool CAtcTableTVX::HasCover() const {
  CTVX* tvx = AtcOnController(m_pCore) ? tvx_ctl_manager(m_pCore) : nullptr;
  return tvx != nullptr && (tvx->m_iOptions & kTvxOptionOutput112) != 0;
}

}  // namespace veld
