#pragma once
// The standard CRC-32 (the one zlib and PNG compute: polynomial 0x04C11DB7 with reflected input
// and output, initial value 0xFFFFFFFF, final inversion). Compiled program images carry it over
// their bytes from byte 8 on; the program loader checks it and the compiler's writer computes it.
#include <cstdint>
#include <span>

namespace vm::vvm {

class Crc32 {
public:
    void Update(std::span<const uint8_t> bytes);
    // The four bytes of a word in little-endian order, as an image stores it.
    void UpdateWord(uint32_t word);
    uint32_t Value() const { return ~m_state; }

private:
    uint32_t m_state = 0xFFFFFFFFu;
};

uint32_t Crc32Of(std::span<const uint8_t> bytes);

}  // namespace vm::vvm
