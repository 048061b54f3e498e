#pragma once
#include <cstdint>
#include <cstring>

#include "common/host/ByteOrder.h"

namespace vm::vorn {

// ICM requests and replies are sequences of 32-bit little-endian words; these write and read one
// word (or a 16-bit field) at a byte position, independent of the host's byte order.
using host::GetHalfLE;
using host::GetWordLE;
using host::PutHalfLE;
using host::PutWordLE;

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
