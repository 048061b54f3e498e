#pragma once
// What the axis keyword handlers share: the float words of the keyword table and a call on an
// axis's record under the table's lock.
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "AxisData.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"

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

// An input assigned to an axis: its logical state (InState of its bank, false when none is
// assigned), its number (bank times 32 plus bit, -1 for none), and a new number (-1 clears).
inline bool InputOn(const InputAssignment& in) {
    if (in.bit < 0) return false;
    return (digital::InputState(in.bank) & static_cast<uint32_t>(in.mask)) != 0;
}
inline uint32_t InputNumberWord(const InputAssignment& in) {
    return IntWord(in.bit < 0 ? -1 : in.bank * digital::kPointsPerBank + in.bit);
}
inline uint16_t AssignInput(InputAssignment& in, int32_t number) {
    if (number == -1) {
        in = InputAssignment{};
        return 0;
    }
    digital::Point point;
    if (const uint16_t e = digital::DecodeInput(number, &point)) return e;
    in.bank = static_cast<int16_t>(point.bank);
    in.bit = static_cast<int16_t>(point.bit);
    in.mask = static_cast<int32_t>(point.mask);
    return 0;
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
