/*
 * Compares wrapping 32-bit ticks: 5 is after 4294967295, and equal ticks count as after.
 */
#include "VELDMARK/core/ProfileHelpers.h"

bool TickIsAfter(std::uint32_t a, std::uint32_t b) {
  if (a >= b) {
    return a - b <= 0x7FFFFFFEu;
  }
  return static_cast<std::int32_t>(b - a) < 0;
}
