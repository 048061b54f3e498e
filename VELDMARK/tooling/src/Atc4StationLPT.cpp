// The four-station changer's latch board on a parallel port. The data register carries an
// address (bits 0-3) and a value (bit 7), and a pulse of control bit 0 latches the value into
// that output; an input group (four inputs) is selected by writing its number and read from the
// status register. Address 15 is the board's lock: it starts locked, a run of clock pulses with
// an alternating value unlocks it, and four pulses of 0 (a reset) lock it again. Every phase of
// the handshake lasts 5 ms, and every exchange holds the changer's lock so that the UI thread
// and the run thread never interleave within one.
#include <cstdio>
#include <mutex>

#include "VELDMARK/core/LptPort.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace lpt_changer_detail {

constexpr std::uint8_t kLockAddress = 0x0F;
constexpr int kLockPulsesOfReset = 4;
// The status line of each input of a group (n % 4); the second one reads inverted.
constexpr std::uint8_t kInputLines[4] = {0x40, 0x80, 0x20, 0x10};

int ClampPort(int port) { return port < 0 ? 0 : port > 3 ? 3 : port; }

}  // namespace lpt_changer_detail

using namespace lpt_changer_detail;

CAtc4StationLPT::CAtc4StationLPT() = default;

CAtc4StationLPT::~CAtc4StationLPT() {
  if (m_bPortOpen) LptPortClose(m_nPort);
}

void CAtc4StationLPT::PulseControl() {
  LptPortWriteControlBit(m_nPort, 0, true);
  vm::sys::SleepMs(kLptPhaseMs);
  LptPortWriteControlBit(m_nPort, 0, false);
  vm::sys::SleepMs(kLptPhaseMs);
}

void CAtc4StationLPT::SetOutput(int address, bool value) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  LptPortWrite(m_nPort, static_cast<std::uint8_t>((address & 0x0F) | (value ? 0x80 : 0)));
  vm::sys::SleepMs(kLptPhaseMs);
  PulseControl();
}

bool CAtc4StationLPT::ReadInput(int n) {
  if (n < 0 || n > 23) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  LptPortWrite(m_nPort, static_cast<std::uint8_t>(n / 4));
  vm::sys::SleepMs(kLptPhaseMs);
  const bool set = (LptPortRead(m_nPort) & kInputLines[n % 4]) != 0;
  return n % 4 == 1 ? !set : set;
}

void CAtc4StationLPT::ClockPulse(int bit) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  LptPortWrite(m_nPort, kLockAddress);
  LptPortWriteBit(m_nPort, 7, bit != 0);
  vm::sys::SleepMs(kLptPhaseMs);
  PulseControl();
  LptPortWriteBit(m_nPort, 7, bit != 0);
  vm::sys::SleepMs(kLptPhaseMs);
}

void CAtc4StationLPT::ResetHardware() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  LptPortWrite(m_nPort, kLockAddress);
  vm::sys::SleepMs(kLptPhaseMs);
  for (int i = 0; i < kLockPulsesOfReset; ++i) PulseControl();
}

bool CAtc4StationLPT::Unlock(long maxClocks) {
  if (maxClocks <= 0) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  int bit = 0;
  for (long clocks = 0; clocks <= maxClocks; ++clocks) {
    if (!IsHardwareLocked()) {
      char text[64];
      std::snprintf(text, sizeof text, "Unlocked in %ld clocks", clocks);
      PostFrameMessage1230(text);
      return true;
    }
    if (clocks == maxClocks) break;
    ClockPulse(bit);
    bit ^= 1;
  }
  return false;
}

bool CAtc4StationLPT::OpenPort(int port) {
  if (port < 0 || port > 3) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_nPort = port;
  if (!LptPortOpen(port)) return false;
  m_bPortOpen = true;
  SetConfigured(false);
  LptPortWriteControlBit(port, 0, false);
  if (!IsHardwareLocked()) {
    ResetHardware();
    if (!IsHardwareLocked()) return false;
  }
  for (int i = 0; i < kLptOutputsCleared; ++i) SetOutput(i, false);
  const long attempts = GetMachineSettings().GetMachineInt("MaxUnlockAttempts", 25);
  if (!Unlock(attempts)) return false;
  // The board must answer a reset and a second unlock, or it is not the board we think it is.
  ResetHardware();
  if (!IsHardwareLocked() || !Unlock(attempts)) return false;
  LptPortWrite(port, 0);
  return true;
}

void CAtc4StationLPT::ClosePort() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  ResetHardware();
  if (IsHardwareLocked()) {
    LptPortClose(m_nPort);
    m_bPortOpen = false;
  }
}

bool CAtc4StationLPT::Init() {
  if (m_bEnabled) {
    const int port = ClampPort(GetMachineSettings().GetMachineInt("ATCPort", 1));
    m_nPort = port;
    if (!LptPortOpen(port)) {
      // The system gives no access to the port.
      RegisterToolingStrings();
      MessageBoxTilde(LoadResString(2209));
      return false;
    }
    m_bPortOpen = true;
    // A board that does not answer does not stop the start-up: every run checks it first.
    OpenPort(port);
  }
  return CAtc4Station::Init();
}

int CAtc4StationLPT::GetSpindleToolState() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (IsDrawbarOpen()) return kSpindleNoState;
  return ReadInput(kLptInToolInSpindle) ? kSpindleClamped : kSpindleEmpty;
}

bool CAtc4StationLPT::SetDrawbar(bool open) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  SetOutput(kLptOutDrawbar, open);
  return ReadInput(kLptInDrawbarOpen) == open;
}

bool CAtc4StationLPT::IsStationUp(int station) {
  return station >= 0 && station < kAtc4Stations && ReadInput(kLptInStation1 + station);
}

bool CAtc4StationLPT::SetStation(int station, bool up) {
  if (station < 0 || station >= kAtc4Stations) return false;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  SetOutput(kLptOutStation1 + station, up);
  return ReadInput(kLptInStation1 + station) == up;
}

bool CAtc4StationLPT::CheckHardware() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!IsHardwareLocked()) return true;
  // The board lost power and locked itself again.
  RegisterToolingStrings();
  MessageBoxTilde(LoadResString(8787));
  if (OpenPort(m_nPort)) return true;
  MessageBoxTilde(LoadResString(8788));
  return false;
}

bool CAtc4StationLPT::OnRunStart(CtlCore* core) {
  if (m_bEnabled && !CheckHardware()) return false;
  return CAtc4Station::OnRunStart(core);
}

bool CAtc4StationLPT::OnClose(CtlCore* core) {
  if (m_bEnabled) ClosePort();
  return CAtc4Station::OnClose(core);
}

bool CAtc4StationLPT::OnReset(CtlCore* core, int value) {
  if (m_bEnabled && !OpenPort(m_nPort)) return false;
  return CAtc4Station::OnReset(core, value);
}

bool CAtc4StationLPT::OnStateSaved(CtlCore* core) {
  if (!IsHardwareLocked() && CheckSafeState()) {
    if (--m_nUnsafeWarnings > 0) return false;
    RegisterToolingStrings();
    MessageBoxTilde(LoadResString(2215));
  }
  return CAtc4Station::OnStateSaved(core);
}

}  // namespace veld
