#include "common/host/Crc16.h"

#include <array>

namespace vm::host {

namespace {

std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

}  // namespace

uint16_t Crc16Ccitt(const uint8_t* bytes, size_t count, uint16_t crc) {
    static const std::array<uint16_t, 256> table = MakeTable();
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>(table[static_cast<uint8_t>((crc >> 8) ^ bytes[i])] ^ (crc << 8));
    return crc;
}

}  // namespace vm::host
