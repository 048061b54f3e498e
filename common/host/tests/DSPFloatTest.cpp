#include "common/host/DSPFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

namespace vm::host {
namespace {

// IEEE pattern -> DSP pattern; every pair that is exact both ways is checked both ways.
TEST(DSPFloat, KnownValuesBothWays) {
  struct Case {
    float value;
    uint32_t dsp;
  };
  const Case cases[] = {
      {1.0f, 0x00000000u},  {-1.0f, 0xFF800000u}, {2.0f, 0x01000000u},  {-2.0f, 0x00800000u},
      {1.5f, 0x00400000u},  {-1.5f, 0x00C00000u}, {-0.75f, 0xFFC00000u}, {0.5f, 0xFF000000u},
      {3.0f, 0x01400000u},  {2.5f, 0x01200000u},  {0.0f, 0x80000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEEEToDSPFloat(c.value), c.dsp) << c.value;
    EXPECT_EQ(DSPFloatToIEEE(c.dsp), c.value) << std::hex << c.dsp;
  }
}

// Patterns that have no exact image: they convert by the same rule as any other pattern.
TEST(DSPFloat, SpecialPatternsWrapAsTheFormatDoes) {
  struct Case {
    uint32_t ieee;
    uint32_t dsp;
  };
  const Case cases[] = {
      {0x80000000u, 0x80800000u},  // -0.0
      {0x7F800000u, 0x80000000u},  // +infinity wraps to the DSP zero's exponent
      {0x00000001u, 0x81000001u},  // smallest denormal: exponent byte 129, fraction as it is
  };
  for (const Case& c : cases) EXPECT_EQ(IEEEBitsToDSPFloat(c.ieee), c.dsp) << std::hex << c.ieee;
  // Any other pattern with the exponent byte -128 is converted by the same rule, not taken as zero.
  EXPECT_EQ(DSPFloatToIEEEBits(0x80000001u), 0x7F800001u);
}

// Every normal IEEE value survives the trip out and back unchanged.
TEST(DSPFloat, NormalValuesRoundTrip) {
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<uint32_t> fraction(0, 0x7FFFFF), exponent(1, 254), sign(0, 1);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = (sign(random) << 31) | (exponent(random) << 23) | fraction(random);
    ASSERT_EQ(DSPFloatToIEEEBits(IEEEBitsToDSPFloat(bits)), bits) << std::hex << bits;
  }
  for (float value : {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                      std::numeric_limits<float>::min(), -std::numeric_limits<float>::min()}) {
    EXPECT_EQ(DSPFloatToIEEE(IEEEToDSPFloat(value)), value) << value;
  }
}

}  // namespace
}  // namespace vm::host
