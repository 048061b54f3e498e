#pragma once
// CRC-16 with the polynomial 0x1021, most significant bit first, without reflection or final XOR:
// CRC-16/CCITT-FALSE starts at 0xFFFF, CRC-16/XMODEM at 0; `crc` carries a running value on.
#include <cstddef>
#include <cstdint>

namespace vm::host {

uint16_t Crc16Ccitt(const uint8_t* bytes, size_t count, uint16_t crc);
inline uint16_t Crc16CcittFalse(const uint8_t* bytes, size_t count, uint16_t crc = 0xFFFF) {
    return Crc16Ccitt(bytes, count, crc);
}
inline uint16_t Crc16Xmodem(const uint8_t* bytes, size_t count, uint16_t crc = 0) {
    return Crc16Ccitt(bytes, count, crc);
}

}  // namespace vm::host
