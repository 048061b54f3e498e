#pragma once
#include <cstdint>

namespace vm::vorn {

// Conversions between IEEE-754 single precision and the 32-bit floating-point format of the
// TMS320C3x DSP family (8-bit signed exponent in bits 31-24, sign in bit 23, two's-complement
// fraction) used by the card's dual-port memory. 0x80000000 is the DSP zero.
float DSPFloatToIEEE(uint32_t dsp);
uint32_t IEEEToDSPFloat(float value);

}  // namespace vm::vorn
