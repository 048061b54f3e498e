/*
 * Computes the Modbus CRC-16 one bit at a time, low bit first, with the reflected polynomial
 * 0xA001; bytes fed singly or in blocks give the same result.
 */
#include "common/host/ModbusCRC.h"

namespace vm::host {

void CModbusCRC::update(uint8_t byte) {
    m_nCRC ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        const bool out = (m_nCRC & 1) != 0;
        m_nCRC = static_cast<uint16_t>(m_nCRC >> 1);
        if (out) m_nCRC ^= 0xA001;
    }
}

void CModbusCRC::update(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) update(bytes[i]);
}

uint16_t CModbusCRC::Of(const uint8_t* bytes, size_t count) {
    CModbusCRC crc;
    crc.update(bytes, count);
    return crc.get();
}

}  // namespace vm::host
