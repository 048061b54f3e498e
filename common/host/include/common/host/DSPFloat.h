#pragma once
// Conversions between IEEE-754 single precision and the 32-bit floating-point format of the
// TMS320C3x/C4x DSP family that the controllers use: an 8-bit signed exponent in bits 31-24, the
// sign in bit 23 and a 23-bit two's-complement fraction. 0x80000000 is the DSP zero.
//
// The word forms work on bit patterns, so every pattern (NaNs, denormals, -0.0) converts the same
// way whatever the floating-point unit would make of it: infinities and NaNs wrap to exponent
// byte 128, denormals take exponent byte 129 with their fraction as it is.
#include <bit>
#include <cstdint>

namespace vm::host {

uint32_t IEEEBitsToDSPFloat(uint32_t ieee);
uint32_t DSPFloatToIEEEBits(uint32_t dsp);

inline uint32_t IEEEToDSPFloat(float value) { return IEEEBitsToDSPFloat(std::bit_cast<uint32_t>(value)); }
inline float DSPFloatToIEEE(uint32_t dsp) { return std::bit_cast<float>(DSPFloatToIEEEBits(dsp)); }

}  // namespace vm::host
