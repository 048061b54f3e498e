#pragma once
// What the axis keyword handlers share: the float words of the keyword table and a call on an
// axis's record under the table's lock.
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "AxisData.h"
#include "Simvanta/AnalogIo.h"

namespace vm::simvanta::axes {

inline constexpr uint16_t kErrKwValue = 3;
inline constexpr uint16_t kErrKwConfiguration = 11;

inline float AsFloat(uint32_t w) { return std::bit_cast<float>(w); }
inline uint32_t FloatWord(float f) { return std::bit_cast<uint32_t>(f); }
inline uint32_t IntWord(int32_t v) { return static_cast<uint32_t>(v); }

// The full scale of the axis's analog output in counts (0 without one).
inline float OutputFullScale(const AxisRecord& a) {
    const int bits = a.dac >= 0 ? analog::OutputResolution(a.dac) : -1;
    return bits >= 2 ? static_cast<float>(std::ldexp(1.0, bits - 1) - 1.0) : 0.0f;
}

// fn(AxisRecord&) under the lock; 11 when the axis does not exist. fn never waits.
template <typename Fn>
uint16_t OnAxis(uint32_t axis, Fn fn) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = AxisOf(d, static_cast<int>(axis));
    if (a == nullptr || a->config == 0) return kErrKwConfiguration;
    return fn(*a);
}

// fn(AxisRecord&, LocalDriveRecord&) for an axis with a local drive (else 11).
template <typename Fn>
uint16_t OnLocal(uint32_t axis, Fn fn) {
    return OnAxis(axis, [&](AxisRecord& a) -> uint16_t {
        if (!a.localDrive) return kErrKwConfiguration;
        return fn(a, *a.localDrive);
    });
}

}  // namespace vm::simvanta::axes
