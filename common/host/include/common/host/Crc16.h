#pragma once
// CRC-16 with the polynomial 0x1021, most significant bit first, without reflection or final XOR:
// CRC-16/CCITT-FALSE starts at 0xFFFF, CRC-16/XMODEM at 0; `crc` carries a running value on.
// Header-only: the simulated controller's library and the server both use it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vm::host {

namespace crc16_detail {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

}  // namespace crc16_detail

inline uint16_t Crc16Ccitt(const uint8_t* bytes, size_t count, uint16_t crc) {
    // A local table (no object shared between the libraries that include this header).
    constexpr std::array<uint16_t, 256> table = crc16_detail::MakeTable();
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>(table[static_cast<uint8_t>((crc >> 8) ^ bytes[i])] ^ (crc << 8));
    return crc;
}
inline uint16_t Crc16CcittFalse(const uint8_t* bytes, size_t count, uint16_t crc = 0xFFFF) {
    return Crc16Ccitt(bytes, count, crc);
}
inline uint16_t Crc16Xmodem(const uint8_t* bytes, size_t count, uint16_t crc = 0) {
    return Crc16Ccitt(bytes, count, crc);
}

}  // namespace vm::host
