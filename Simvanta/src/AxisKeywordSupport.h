#pragma once
// What the axis keyword handlers share: the float words of the keyword table and a call on an
// axis's record under the table's lock.
#include <bit>
#include <cstdint>
#include <mutex>

#include "AxisData.h"

namespace vm::simvanta::axes {

inline constexpr uint16_t kErrKwValue = 3;
inline constexpr uint16_t kErrKwConfiguration = 11;

inline float AsFloat(uint32_t w) { return std::bit_cast<float>(w); }
inline uint32_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }
inline uint32_t IntWord(int32_t v) { return static_cast<uint32_t>(v); }

// fn(AxisRecord&) under the lock; 11 when the axis does not exist. fn never waits.
template <typename Fn>
uint16_t OnAxis(uint32_t axis, Fn fn) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = AxisOf(d, static_cast<int>(axis));
    if (a == nullptr || a->config == 0) return kErrKwConfiguration;
    return fn(*a);
}

}  // namespace vm::simvanta::axes
