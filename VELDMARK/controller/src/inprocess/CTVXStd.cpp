#include <cstdio>
#include <string>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"
#include "common/host/ZelvaneMutex.h"

namespace veld {

namespace host = vm::host;

std::string CTVXStd::PortMutexName(int16_t address) {
  char name[32];
  std::snprintf(name, sizeof name, "Tavrix0x%X", static_cast<unsigned>(static_cast<uint16_t>(address)));
  return name;
}

CTVXStd::CTVXStd(int32_t value, int16_t address, PortAccess& ports, const std::string& lockKey)
    : CIsaCardConstants(kKindStd, value, address, lockKey.empty() ? "TAVRIX" + std::to_string(address) : lockKey),
      m_ports(ports),
      m_hPortMutex(std::make_unique<host::CZelvaneMutex>(PortMutexName(address).c_str())) {}

CTVXStd::~CTVXStd() = default;

// The address goes to the address register; the data register then holds that word. The closing
// read of the address register ends the access. Without `out` only the address is loaded, which
// is how the card's control bits are driven.
int16_t CTVXStd::ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) {
  if (!unchecked) {
    if (int16_t err = CheckIsaRead(addr)) return err;
  }
  CTakeMutex hold(m_hPortMutex.get());
  m_ports.Out16(AddressPort(), static_cast<uint16_t>(addr));
  if (out) *out = static_cast<int16_t>(m_ports.In16(DataPort()));
  m_ports.In16(AddressPort());
  return host::kErrSuccess;
}

int16_t CTVXStd::WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) {
  if (!unchecked) {
    if (int16_t err = CheckIsaWrite(addr)) return err;
  }
  CTakeMutex hold(m_hPortMutex.get());
  m_ports.Out16(AddressPort(), static_cast<uint16_t>(addr));
  m_ports.Out16(DataPort(), static_cast<uint16_t>(value));
  m_ports.In16(AddressPort());
  return host::kErrSuccess;
}

}  // namespace veld
