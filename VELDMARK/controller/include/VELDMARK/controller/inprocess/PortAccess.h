#pragma once
// 16-bit I/O port access, as the ISA card reached by its ports needs it: the card's address
// register at its board address and its data register two ports above.
#include <cstdint>

namespace veld {

class PortAccess {
 public:
  virtual ~PortAccess() = default;
  virtual uint16_t In16(uint16_t port) = 0;
  virtual void Out16(uint16_t port, uint16_t value) = 0;
};

}  // namespace veld
