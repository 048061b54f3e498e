/*
 * Computes a 16-bit CRC bit by bit, top bit first, with polynomial 0x1021. Both public functions
 * run this one loop, so only the starting crc can make their results differ.
 */
#include "common/host/Crc16.h"

namespace vm::host {

namespace crc16_detail {

uint16_t Crc16(const uint8_t* bytes, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    // With count 0 this is the starting value unchanged.
    return crc;
}

}  // namespace crc16_detail

uint16_t Crc16CcittFalse(const uint8_t* bytes, size_t count, uint16_t crc) {
    return crc16_detail::Crc16(bytes, count, crc);
}

uint16_t Crc16Xmodem(const uint8_t* bytes, size_t count, uint16_t crc) { return crc16_detail::Crc16(bytes, count, crc); }

}  // namespace vm::host
