// The simulated four-station changer: stations and drawbar are state in memory.
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/tooling/Atc4Station.h"

namespace veld {

CAtc4StationSim::CAtc4StationSim() {
  m_nNoToolInSpindle = GetMachineSettings().GetMachineInt("ATCSimNoToolInSpindle", 0);
}

bool CAtc4StationSim::SetDrawbar(bool open) {
  m_nDrawbar = open ? 0 : 1;
  return true;
}

bool CAtc4StationSim::IsStationUp(int station) {
  return station >= 0 && station < kAtc4Stations && m_anStation[station] != 0;
}

bool CAtc4StationSim::SetStation(int station, bool up) {
  if (station >= 0 && station < kAtc4Stations) m_anStation[station] = up ? 1 : 0;
  return true;
}

}  // namespace veld
