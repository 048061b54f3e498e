/*
 * Converts between IEEE single floats and a DSP format with a signed exponent in the top byte and
 * a two's complement mantissa below it.
 */
#include "VornControls/protocol/DSPFloat.h"

#include <bit>

namespace vm::vorn {

float DSPFloatToIEEE(uint32_t x) {
    // Zero needs its own pattern, since a word of 0 decodes to 1.0.
    if (x == 0x80000000u) return 0.0f;
    uint32_t e = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x >> 24)) + 127) & 0xFFu;
    uint32_t bits;
    if ((x & 0x800000u) == 0) {
        bits = (x & 0x7FFFFFu) + (e << 23);
    } else {
        const uint32_t m = 0u - ((x & 0x7FFFFFu) | 0x1000000u);
        if ((m & 0x800000u) == 0) e = e + 1;
        bits = ((m & 0x7FFFFFu) + (e << 23)) | 0x80000000u;
    }
    return std::bit_cast<float>(bits);
}

uint32_t IEEEToDSPFloat(float value) {
    const uint32_t b = std::bit_cast<uint32_t>(value);
    if (b == 0) return 0x80000000u;
    int32_t e = static_cast<int32_t>((b >> 23) & 0xFFu) - 127;
    if ((b & 0x80000000u) == 0) return (b & 0x7FFFFFu) | (static_cast<uint32_t>(e) << 24);
    const uint32_t m = 0u - ((b & 0x7FFFFFu) | 0x800000u);
    // For -1.0, m is 0xFF800000 with bit 23 set, so the exponent drops to -1 and the result is
    // 0xFF800000.
    if ((m & 0x800000u) != 0) e = e - 1;
    return (m & 0x7FFFFFu) | 0x800000u | (static_cast<uint32_t>(e) << 24);
}

}  // namespace vm::vorn
