// The power drawbar with its air blast, and the drawbar changer built on it.
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "platform/sys/Clock.h"

namespace veld {

bool AtcOnController(const CtlCore* core) { return core != nullptr && core->controllerKind == kCtlKindReal; }

bool AtcSetDrawbarWithAirBlast(CtlCore* core, bool open, int airBlastDelayMs) {
  if (!AtcOnController(core)) return true;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return true;
  // A negative delay counts as none; cast to unsigned it would become a huge wait.
  const uint32_t delay = airBlastDelayMs > 0 ? static_cast<uint32_t>(airBlastDelayMs) : 0;
  // The blast follows the drawbar's opening and stops before it closes.
  tvx->SetOutput(open ? kAtcOutDrawbar : kAtcOutAirBlast, open);
  // Holds the calling thread for the whole delay, both between opening and blast and between the
  // blast's end and clamping.
  vm::sys::SleepMs(delay);
  tvx->SetOutput(open ? kAtcOutAirBlast : kAtcOutDrawbar, open);
  return true;
}

CAtcDrawbar::CAtcDrawbar() { m_bManual = 1; }

bool CAtcDrawbar::Init() {
  // Cleared before the enabled check, so a disabled changer has no stations either.
  m_nStations = 0;
  if (!m_bEnabled) return true;
  const std::string path = GetConfigFileName();
  CIniFile file(path.c_str(), "Settings");
  m_nAirBlastDelay = static_cast<int>(file.ReadInt("Settings", "Air Blast Delay", 300));
  return SettingsHook(false);
}

bool CAtcDrawbar::CheckReadyForRun() {
  if (!IsDrawbarOpen()) return true;
  MessageBoxTilde("The Draw Bar must be Clamped.");
  return false;
}

// Away from the real controller the air counts as present and the spindle as stopped, so a
// simulated machine is not held up by inputs it lacks.
bool CAtcDrawbar::IsAirPressureOk() { return !AtcOnController(m_pCore) || IsInputStateBitSet(m_pCore, kAtcInAirPressure); }

bool CAtcDrawbar::IsSpindleRotating() {
  return AtcOnController(m_pCore) && IsInputStateBitSet(m_pCore, kAtcInSpindleRotating);
}

// Reads back the commanded output, not a sensor: open means that the output is on.
bool CAtcDrawbar::IsDrawbarOpen() { return IsOutputStateBitSet(m_pCore, kAtcOutDrawbar); }

bool CAtcDrawbar::SetDrawbar(bool open) { return AtcSetDrawbarWithAirBlast(m_pCore, open, m_nAirBlastDelay); }

bool CAtcDrawbar::OnMachineLoadSave(CtlCore* core, bool save) {
  // A failed settings write ends the save before the base class runs. A disabled changer skips the
  // write, as Init reads no settings for it.
  if (save && m_bEnabled && !SettingsHook(true)) return false;
  return CATC::OnMachineLoadSave(core, save);
}

}  // namespace veld
