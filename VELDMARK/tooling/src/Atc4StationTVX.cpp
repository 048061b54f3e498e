// The four-station changer on the controller's outputs and inputs.
#include "VELDMARK/controller/CTVX.h"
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

bool CAtc4StationTVX::SetDrawbar(bool open) {
  if (m_pTVX != nullptr) m_pTVX->SetOutput(kTvxOutDrawbar, open);
  return true;
}

bool CAtc4StationTVX::IsStationUp(int station) {
  return m_pTVX != nullptr && station >= 0 && station < kAtc4Stations && m_pTVX->IsOutputOn(kTvxOutStation1 + station);
}

bool CAtc4StationTVX::SetStation(int station, bool up) {
  if (m_pTVX != nullptr && station >= 0 && station < kAtc4Stations) m_pTVX->SetOutput(kTvxOutStation1 + station, up);
  return true;
}

bool CAtc4StationTVX::IsToolInPosition() { return m_pTVX != nullptr && m_pTVX->IsInputOn(kTvxInToolInPosition); }

}  // namespace veld
