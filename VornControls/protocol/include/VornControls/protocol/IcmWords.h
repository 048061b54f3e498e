#pragma once
#include <cstdint>
#include <cstring>

namespace vm::vorn {

// ICM requests and replies are sequences of 32-bit little-endian words; these write and read one
// word (or a 16-bit field) at a byte position, independent of the host's byte order.

inline void PutWordLE(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetWordLE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutHalfLE(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t GetHalfLE(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A 16-bit value travels sign-extended in a word.
inline uint32_t SignExtend16(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

// A float travels as its 32-bit IEEE pattern.
inline uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float FloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace vm::vorn
