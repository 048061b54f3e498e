#pragma once
#include <cstddef>
#include <cstdint>

namespace vm::host {

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF) and CRC-16/XMODEM (initial 0), both
// taking bits most significant first, without reflection or final XOR; `crc` carries a running
// value on.
uint16_t Crc16CcittFalse(const uint8_t* bytes, size_t count, uint16_t crc = 0xFFFF);
uint16_t Crc16Xmodem(const uint8_t* bytes, size_t count, uint16_t crc = 0);

}  // namespace vm::host
