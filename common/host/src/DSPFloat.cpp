/*
 * Converts bit patterns between IEEE single precision and a DSP format with a signed exponent in
 * the top byte, the sign in bit 23 and a two's complement fraction. 1.0 becomes all zero bits, so
 * zero needs the pattern 0x80000000.
 */
#include "common/host/DSPFloat.h"

namespace vm::host {

uint32_t IEEEBitsToDSPFloat(uint32_t b) {
  if (b == 0) return 0x80000000u;
  int32_t e = static_cast<int32_t>((b >> 23) & 0xFFu) - 127;
  if ((b & 0x80000000u) == 0) return (b & 0x7FFFFFu) | (static_cast<uint32_t>(e) << 24);
  // Negative: the fraction with its hidden bit, negated; a zero fraction borrows from the exponent.
  const uint32_t m = 0u - ((b & 0x7FFFFFu) | 0x800000u);
  // For -1.0 the exponent drops from 0 to -1, giving 0xFF800000.
  if ((m & 0x800000u) != 0) e = e - 1;
  return (m & 0x7FFFFFu) | 0x800000u | (static_cast<uint32_t>(e) << 24);
}

uint32_t DSPFloatToIEEEBits(uint32_t x) {
  if (x == 0x80000000u) return 0;
  uint32_t e = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x >> 24)) + 127) & 0xFFu;
  if ((x & 0x800000u) == 0) return (x & 0x7FFFFFu) + (e << 23);
  const uint32_t m = 0u - ((x & 0x7FFFFFu) | 0x1000000u);
  if ((m & 0x800000u) == 0) e = e + 1;
  return ((m & 0x7FFFFFu) + (e << 23)) | 0x80000000u;
}

}  // namespace vm::host
