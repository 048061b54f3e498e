// The four-station changer on the controller's outputs and inputs.
#include <cstdio>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/OutputMap.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRunError.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/Atc4Station.h"

namespace veld {

bool CAtc4StationTVX::Init() {
  m_pTVX = m_pCore != nullptr ? tvx_ctl_manager(m_pCore) : nullptr;
  return CAtc4Station::Init();
}

bool CAtc4StationTVX::IsAirPressureOk() { return m_pTVX != nullptr && m_pTVX->IsInputOn(kTvxInAirPressure); }

bool CAtc4StationTVX::IsSpindleRotating() { return m_pTVX != nullptr && m_pTVX->IsInputOn(kTvxInSpindleRotating); }

int CAtc4StationTVX::GetSpindleToolState() {
  if (IsDrawbarOpen()) return kSpindleNoState;
  return m_pTVX != nullptr && m_pTVX->IsInputOn(kTvxInToolInSpindle) ? kSpindleClamped : kSpindleEmpty;
}

bool CAtc4StationTVX::IsDrawbarOpen() { return m_pTVX != nullptr && m_pTVX->IsOutputOn(kTvxOutDrawbar); }

bool CAtc4StationTVX::SwitchOutput(int output, bool on) {
  if (m_pTVX == nullptr) return true;
  if (!OutputOnMachine(m_pTVX->m_Config, output)) {
    // Switching it would only change its state bit, which the changer's own checks read back:
    // the change would carry on as if the station or the drawbar had moved.
    char text[96];
    std::snprintf(text, sizeof text, "Tool changer output %d is not on this machine: the tool cannot be changed", output);
    LogPrintf(LOG_ERROR, "%s", text);
    if (m_pCore != nullptr) ctl_end_run_with_error(m_pCore, kCtlAtcError, text);
    return false;
  }
  m_pTVX->SetOutput(output, on);
  return true;
}

bool CAtc4StationTVX::SetDrawbar(bool open) { return SwitchOutput(kTvxOutDrawbar, open); }

bool CAtc4StationTVX::IsStationUp(int station) {
  return m_pTVX != nullptr && station >= 0 && station < kAtc4Stations && m_pTVX->IsOutputOn(kTvxOutStation1 + station);
}

bool CAtc4StationTVX::SetStation(int station, bool up) {
  if (station < 0 || station >= kAtc4Stations) return true;
  return SwitchOutput(kTvxOutStation1 + station, up);
}

bool CAtc4StationTVX::IsToolInPosition() { return m_pTVX != nullptr && m_pTVX->IsInputOn(kTvxInToolInPosition); }

}  // namespace veld
