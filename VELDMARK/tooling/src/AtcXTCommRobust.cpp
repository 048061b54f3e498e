// The link on a serial port: opening, the single bytes with their echo check, commands, queries
// and the re-synchronisation.
#include <cstdio>
#include <mutex>
#include <string>

#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/AtcXTComm.h"
#include "platform/sys/Clock.h"
#include "platform/sys/SerialPort.h"

namespace veld {

namespace xt_serial {

// The unit's echo of a byte written in host mode (a fixed wait, not one of the link's fields).
constexpr std::uint32_t kEchoTimeoutMs = 1000;
// A single-byte read gives up after this long.
constexpr std::uint32_t kByteReadMs = 50;

int ConfiguredPort() {
  ScopedMachineSection in("XTSettings");
  const int port = GetMachineSettings().GetMachineInt("ATCPort", 2);
  return port < 1 ? 1 : (port > 255 ? 255 : port);
}

// A device named for the changer's port, which takes the place of the port number's device.
std::string ConfiguredDevice() {
  ScopedMachineSection in("XTSettings");
  return GetMachineSettings().GetMachineString("ATCPortDevice", "");
}

}  // namespace xt_serial

using namespace xt_serial;

CAtcXTCommRobust::CAtcXTCommRobust() = default;

CAtcXTCommRobust::~CAtcXTCommRobust() { Close(); }

bool CAtcXTCommRobust::Usable() const { return m_bOpen != 0 && m_hPort != nullptr && !OwnerOffline(); }

int CAtcXTCommRobust::Open(CAtcXT* owner) {
  m_pOwner = owner;
  const int port = ConfiguredPort();
  const std::filesystem::path device = vm::sys::SerialDevicePath(port, ConfiguredDevice());
  std::string why;
  // Opened with neutral settings first, so that a port that refuses the line settings is told
  // apart from one that is not there.
  m_hPort = vm::sys::SerialPort::Open(device, vm::sys::LineSettings{}, vm::sys::Timeouts{}, &why);
  if (m_hPort == nullptr) {
    char text[512];
    std::snprintf(text, sizeof text, "Error Opening COM Port %d (%s) for ATC Communication", port,
                  device.string().c_str());
    MessageBoxRequest request;
    request.text = text;
    GetUiPort().MessageBox(request);
    return kXtOpenFailed;
  }
  m_bOpen = 1;
  vm::sys::LineSettings line = m_hPort->Settings();
  line.baud = 19200;
  line.dataBits = 8;
  line.parity = vm::sys::Parity::None;
  line.stopBits = vm::sys::StopBits::One;
  line.ctsFlow = false;
  if (!m_hPort->Configure(line)) {
    m_bOpen = 0;
    Close();
    return kXtOpenFailed;
  }
  // The receive and transmit queues are the driver's own here. A single-byte read returns a byte
  // that is waiting at once, waits for the next one, and gives up after 50 ms.
  vm::sys::Timeouts timeouts = m_hPort->GetTimeouts();
  timeouts.readInterval = vm::sys::kInfinite;
  timeouts.readTotalMultiplier = vm::sys::kInfinite;
  timeouts.readTotalConstant = kByteReadMs;
  m_hPort->SetTimeouts(timeouts);
  return kXtOk;
}

int CAtcXTCommRobust::Close() {
  m_bOpen = 0;
  m_hPort.reset();
  return 1;
}

int CAtcXTCommRobust::ReadByte(std::uint8_t* byte) {
  if (!Usable()) return 0;
  std::uint8_t b = 0;
  if (m_hPort->Read(&b, 1) != 1) return 0;
  if (byte != nullptr) *byte = b;
  return 1;
}

int CAtcXTCommRobust::WriteByte(std::uint8_t byte) {
  if (!Usable()) return 0;
  std::uint8_t pending = 0;
  for (int i = 0; i < kXtFlushLimit && ReadByte(&pending); ++i) {
  }
  if (m_hPort->Write(&byte, 1) != 1) return 0;
  if (!IsHostMode()) return 1;
  const std::uint64_t deadline = vm::sys::DeadlineAfter(kEchoTimeoutMs);
  std::uint8_t echo = 0;
  if (!NextByte(&echo, deadline)) return 0;
  return echo == byte ? 1 : 0;
}

bool CAtcXTCommRobust::NextByte(std::uint8_t* byte, std::uint64_t deadline) {
  while (!OwnerOffline() && vm::sys::NowMs() < deadline) {
    if (ReadByte(byte)) return true;
  }
  return false;
}

bool CAtcXTCommRobust::AwaitByte(std::uint8_t wanted, std::uint64_t deadline) {
  std::uint8_t b = 0;
  while (NextByte(&b, deadline)) {
    if (b == wanted) return true;
    if (b == kXtNak) return false;
  }
  return false;
}

bool CAtcXTCommRobust::CommandAttempt(const XTCommand& command) {
  std::uint8_t checksum = command.opcode;
  if (!WriteByte(command.opcode)) return false;
  const int count = command.count < 0 ? 0 : (command.count > 4 ? 4 : command.count);
  for (int i = 0; i < count; ++i) {
    if (!WriteByte(command.data[i])) return false;
    checksum ^= command.data[i];
  }
  if (!WriteByte(checksum)) return false;
  if (!AwaitByte(kXtAck, vm::sys::DeadlineAfter(static_cast<std::uint32_t>(m_nReplyTimeout)))) return false;
  if (!WriteByte(kXtAck)) return false;
  return AwaitByte(kXtAck, vm::sys::DeadlineAfter(static_cast<std::uint32_t>(m_nReplyTimeout)));
}

int CAtcXTCommRobust::SendCommand(const XTCommand& command) {
  if (!Usable()) return kXtLinkLost;
  std::lock_guard hold(m_lock);
  for (int attempt = 0; attempt < kXtAttempts; ++attempt) {
    if (CommandAttempt(command)) return kXtOk;
    if (!Resync()) return LinkLost("SendCommand", kXtLinkLost);
  }
  return kXtNotAccepted;
}

bool CAtcXTCommRobust::QueryAttempt(XTQuery& query) {
  if (!WriteByte(query.opcode) || !WriteByte(query.opcode)) return false;
  if (!AwaitByte(query.opcode, vm::sys::DeadlineAfter(static_cast<std::uint32_t>(m_nReplyTimeout)))) return false;
  std::uint8_t checksum = query.opcode;
  const std::uint64_t deadline = vm::sys::DeadlineAfter(static_cast<std::uint32_t>(m_nDataTimeout));
  for (int i = 0; i < query.count; ++i) {
    std::uint8_t b = 0;
    if (!NextByte(&b, deadline)) return false;
    if (query.reply != nullptr) query.reply[i] = b;
    checksum ^= b;
  }
  std::uint8_t last = 0;
  return NextByte(&last, deadline) && last == checksum;
}

int CAtcXTCommRobust::SendQuery(XTQuery& query) {
  if (!Usable()) return kXtLinkLost;
  std::lock_guard hold(m_lock);
  for (int attempt = 0; attempt < kXtAttempts; ++attempt) {
    if (QueryAttempt(query)) return kXtOk;
    if (!Resync()) return LinkLost("SendQuery", kXtLinkLost);
  }
  return kXtNotAccepted;
}

int CAtcXTCommRobust::Resync() {
  if (!Usable()) return 0;
  std::lock_guard hold(m_lock);
  for (int i = 0; i < 5; ++i) WriteByte(kXtResyncFill);
  WriteByte(kXtResyncEnd);
  vm::sys::SleepMs(0);
  // Re-synchronised once the unit's answer ends with 'Z' followed by a read's worth of silence.
  const std::uint64_t deadline = vm::sys::DeadlineAfter(static_cast<std::uint32_t>(m_nResyncTimeout));
  bool received = false;
  std::uint8_t last = 0;
  while (!OwnerOffline() && vm::sys::NowMs() < deadline) {
    std::uint8_t b = 0;
    if (ReadByte(&b)) {
      received = true;
      last = b;
    } else if (received) {
      if (last == kXtResyncEnd) return 1;
      received = false;
    }
  }
  return 0;
}

}  // namespace veld
