#pragma once
// A program's words as the instruction takes them: a float, a signed integer, or back.
#include <bit>
#include <cstdint>

namespace vm::vvm::bits {

inline float F(uint32_t w) { return std::bit_cast<float>(w); }
inline uint32_t W(float f) { return std::bit_cast<uint32_t>(f); }
inline uint32_t W(int32_t i) { return static_cast<uint32_t>(i); }
inline int32_t I(uint32_t w) { return static_cast<int32_t>(w); }

}  // namespace vm::vvm::bits
