// The link's shared part (the mode switches and what it asks of its owner) and the simulated link.
#include "VELDMARK/tooling/AtcXTComm.h"

#include <mutex>

#include "VELDMARK/tooling/AtcXT.h"

namespace veld {

CAtcXTComm::~CAtcXTComm() = default;

bool CAtcXTComm::OwnerOffline() const { return m_pOwner != nullptr && m_pOwner->m_bOffline.load() != 0; }

int CAtcXTComm::LinkLost(const char* operation, int code) {
  return m_pOwner != nullptr ? m_pOwner->OnLinkLost(operation, code) : code;
}

int CAtcXTComm::EnterHostMode(int force) {
  std::lock_guard hold(m_lock);
  if (!force && IsHostMode()) return kXtOk;
  if (force) m_bHostMode = 0;
  // Twice raw first: a unit in terminal mode takes the opcode as a key and echoes nothing.
  WriteByte(kXtOpHostMode);
  WriteByte(kXtOpHostMode);
  m_bHostMode = 1;
  std::uint8_t discarded = 0;
  for (int i = 0; i < kXtFlushLimit && ReadByte(&discarded); ++i) {
  }
  XTCommand command;
  command.opcode = kXtOpHostMode;
  const int result = SendCommand(command);
  m_bHostMode = result == kXtOk ? 1 : 0;
  return result;
}

int CAtcXTComm::EnterTerminalMode(int force) {
  std::lock_guard hold(m_lock);
  if (force) {
    m_bHostMode = 1;
  } else if (!IsHostMode()) {
    return kXtOk;
  }
  XTCommand command;
  command.opcode = kXtOpTerminalMode;
  const int result = SendCommand(command);
  if (result == kXtOk) m_bHostMode = 0;
  return result;
}

int CAtcXTCommSim::Open(CAtcXT* owner) {
  m_pOwner = owner;
  return kXtOk;
}

int CAtcXTCommSim::SendQuery(XTQuery& query) {
  auto put16 = [&](int at, std::uint16_t value) {
    if (at + 1 >= query.count) return;
    query.reply[at] = static_cast<std::uint8_t>(value & 0xFF);
    query.reply[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  if (query.reply == nullptr) return kXtOk;
  if (query.opcode == 1) {
    put16(0, m_pOwner != nullptr ? m_pOwner->m_wExpectedFirmware : 0);
  } else if (query.opcode == 2) {
    for (int i = 0; i < query.count; ++i) query.reply[i] = 0;
    put16(2, 21);  // platter up, changer in, tool fork down
    put16(4, 2);   // ready
  }
  return kXtOk;
}

}  // namespace veld
