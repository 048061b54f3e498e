// The dual-table changer: lock angles per holder, its operate dialog and when it may be operated.
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/AtcUi.h"

namespace veld {

bool CAtcQuillon::Init() {
  if (!CAtcTable::Init()) return false;
  // Set after the base Init, so that no sequence assigned there can replace it.
  m_pfnSequence = &quillon_sequence;
  return true;
}

bool CAtcQuillon::Operate(void* window) { return GetAtcUi().RunConfigQuillon(*this, window); }

bool CAtcQuillon::CanOperate() {
  if (m_pCore == nullptr) return true;
  const std::uint32_t status = ctl_status(m_pCore);
  // A paused run may be operated on although its running bit is set.
  return (status & kStRunning) == 0 || (status & kStPaused) != 0;
}

bool CAtcQuillon::SettingsHook(bool write) {
  // The lock angles are only read here; a write request succeeds without touching the file.
  if (write) return true;
  const std::string path = GetConfigFileName();
  CIniFile file(path.c_str(), "Settings");
  m_adLockAngle.assign(static_cast<std::size_t>(m_nStations), 0.0);
  for (int i = 0; i < m_nStations; ++i) {
    char section[32];
    // Sections count from zero, as the stations do: station 0 reads Holder_0. A missing entry
    // gives 0 degrees.
    std::snprintf(section, sizeof section, "Holder_%d", i);
    m_adLockAngle[static_cast<std::size_t>(i)] = file.ReadDouble(section, "SpindleLockAngle", 0);
  }
  return true;
}

double CAtcQuillon::GetLockAngle(int station) const {
  // A station outside the list gives 0, so the spindle then turns to the holder offset alone.
  if (station < 0 || station >= static_cast<int>(m_adLockAngle.size())) return 0.0;
  return m_adLockAngle[static_cast<std::size_t>(station)];
}

}  // namespace veld
