#pragma once
// Conversions shared by the in-process path's operations.
#include <array>
#include <cstdint>
#include <span>

#include "common/host/HostErrors.h"

namespace veld::inprocess {

// The library's 16-bit code, sign-extended.
std::int32_t Code(std::uint16_t result);
std::int16_t H(std::int32_t value);
float F(double value);
// A position for a 32-bit request word, kept within the word's range.
std::int32_t W(double value);

// The axis numbers and values of a vector move in the library's local arrays of 8.
class VectorArgs {
 public:
  static constexpr int kCapacity = 8;
  // False for a count outside 0 to 8 or missing arrays (the local arrays would overflow).
  bool Fill(std::int32_t count, const std::int32_t* axes, const double* values) {
    if (count < 0 || count > kCapacity || (count > 0 && (!axes || !values))) return false;
    for (int i = 0; i < count; ++i) {
      m_axes[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(axes[i]);
      m_values[static_cast<std::size_t>(i)] = static_cast<float>(values[i]);
    }
    m_count = static_cast<std::size_t>(count);
    return true;
  }
  std::span<const std::int16_t> Axes() const { return std::span<const std::int16_t>(m_axes.data(), m_count); }
  std::span<const float> Values() const { return std::span<const float>(m_values.data(), m_count); }

 private:
  std::array<std::int16_t, kCapacity> m_axes{};
  std::array<float, kCapacity> m_values{};
  std::size_t m_count = 0;
};

}  // namespace veld::inprocess
