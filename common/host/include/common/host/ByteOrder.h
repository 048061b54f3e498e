/*
 * Moves unsigned values to and from memory by shifting single bytes, so the pointer needs no
 * alignment. Each Put has a Get that undoes it, and a pair must agree on LE or BE. Nothing checks
 * the pointer: the caller guarantees two bytes for a Half and four for a Word.
 */
#pragma once
#include <cstdint>

namespace vm::host {

// Reading and writing 16- and 32-bit fields at a byte position, independent of the host's byte
// order. Controller words travel little-endian; a few transport fields are big-endian.

inline void PutWordLE(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetWordLE(const uint8_t* p) {
    // Each byte is widened before its shift, because a uint8_t promotes to signed int, where 0x80
    // << 24 does not fit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutHalfLE(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Bytes 0x34, 0x12 give 0x1234; GetHalfBE reads the same two as 0x3412.
inline uint16_t GetHalfLE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline void PutHalfBE(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline uint16_t GetHalfBE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void PutWordBE(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

inline uint32_t GetWordBE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace vm::host
