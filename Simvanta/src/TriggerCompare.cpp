/*
 * Decides whether a sampled value meets a trigger condition, once for floats and once for
 * integers. Both versions pass the sample through one template, which stores it as the previous
 * value, spends the arming and answers the modes common to both types; ranges and bit masks are
 * left to the callers. The state is in the caller's condition, so samples must come in order for
 * the crossing modes.
 */
#include <cmath>

#include "TriggerCondition.h"

namespace vm::simvanta::capture {

namespace {

constexpr int16_t kRising = 4, kFalling = 5, kCrossing = 9;

bool CrossingMode(int16_t mode) { return mode == kRising || mode == kFalling || mode == kCrossing; }

// Keeps v as the previous value, and answers the modes that read the same on floats and integers
// (an armed crossing mode among them); `out` is left alone for the others.
template <typename T>
bool Shared(TriggerCondition& t, T& last, T v, T l, bool* out) {
    const T p = last;
    last = v;
    // Only a crossing mode spends the arming. Without this, a first sample of 8 against level 5
    // would cross from the initial 0.
    if (t.armed == 1 && CrossingMode(t.mode)) {
        t.armed = 0;
        *out = false;
        return true;
    }
    // Strict on the old side, inclusive on the new: 4, 5, 6 against level 5 rises once, at 5.
    const bool rising = p < l && l <= v;
    const bool falling = p > l && l >= v;
    switch (t.mode) {
        case 1: *out = v == l; return true;
        case 2: *out = v >= l; return true;
        case 3: *out = v <= l; return true;
        case kRising: *out = rising; return true;
        case kFalling: *out = falling; return true;
        case 6: *out = v != l; return true;
        case kCrossing: *out = rising || falling; return true;
        case 10: *out = v != 0 || l != 0; return true;
        case 11: *out = v != 0 && l != 0; return true;
        case 12: *out = (v != 0) != (l != 0); return true;
        case 13: *out = v == 0 && l == 0; return true;
        case 14: *out = v == 0 || l == 0; return true;
        default: return false;
    }
}

}  // namespace

bool CompareFloat(TriggerCondition& t, float v, float level, float upper) {
    // Taken before the previous value is stored, so -3 followed by 3 is no crossing.
    if (t.absolute == 1) {
        v = std::fabs(v);
        level = std::fabs(level);
        upper = std::fabs(upper);
    }
    bool result = false;
    if (Shared(t, t.lastF, v, level, &result)) return result;
    switch (t.mode) {
        // A level above the upper threshold wraps the band: with 170 and -170, 175 is inside and 0
        // outside.
        case 7: return level <= upper ? (level <= v && v <= upper) : (v >= level || v <= upper);
        case 8: return level <= upper ? (v < level || v > upper) : (upper < v && v < level);
        default: return false;  // 15, 16 and unknown modes
    }
}

bool CompareInteger(TriggerCondition& t, int32_t v, int32_t level, int32_t upper) {
    bool result = false;
    if (Shared(t, t.lastI, v, level, &result)) return result;
    switch (t.mode) {
        // No wrapping here: with level above upper, mode 7 is false for any value and mode 8 true.
        case 7: return level <= v && v <= upper;
        case 8: return v < level || v > upper;
        // Any bit of the mask against all of them: 6 with mask 3 passes 15 but not 16.
        case 15: return (v & level) != 0;
        case 16: return (v & level) == level;
        default: return false;
    }
}

}  // namespace vm::simvanta::capture
