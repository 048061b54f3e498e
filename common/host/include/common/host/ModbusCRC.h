#pragma once
#include <cstddef>
#include <cstdint>

namespace vm::host {

// The Modbus CRC-16: register preset to 0xFFFF; each byte is XORed into the low eight bits, then
// eight times the register shifts right by one and, when the bit shifted out was 1, is XORed with
// 0xA001 (the reflected polynomial 0x8005); no final inversion. On the wire the low byte goes
// first.
class CModbusCRC {
public:
    CModbusCRC() = default;
    virtual ~CModbusCRC() = default;

    void reset() { m_nCRC = 0xFFFF; }
    void update(uint8_t byte);
    void update(const uint8_t* bytes, size_t count);
    uint16_t get() const { return m_nCRC; }
    uint8_t getLow() const { return static_cast<uint8_t>(m_nCRC & 0xFF); }
    uint8_t getHigh() const { return static_cast<uint8_t>(m_nCRC >> 8); }

    // The CRC of a whole message.
    static uint16_t Of(const uint8_t* bytes, size_t count);

private:
    uint16_t m_nCRC = 0xFFFF;
};

}  // namespace vm::host
