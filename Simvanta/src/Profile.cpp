// The velocity profiles of a move. The trapezoid changes the velocity by at most the acceleration
// or deceleration per sample; the jerk-limited profile changes the acceleration by at most the
// jerk per sample, ramping it down in time to meet the target. The final approach plans a
// slow-down from v to e over a known distance a: it lasts T = 2a / (v + e) samples, with a
// constant deceleration (trapezoid) or a deceleration that rises and falls with a constant jerk
// (jerk-limited, the velocity following a cubic smooth step), so that it ends exactly on a.
#include "Profile.h"

#include <algorithm>
#include <cmath>

namespace vm::simvanta::moves {

namespace {

constexpr uint8_t kJerkUp = 1, kConstantAccel = 2, kJerkDown = 4, kCruise = 8;
constexpr uint8_t kDecelJerkUp = 16, kConstantDecel = 32, kDecelJerkDown = 64;
constexpr uint8_t kSpeedingUp = kJerkUp | kConstantAccel | kJerkDown;
constexpr uint8_t kSlowingDown = kDecelJerkUp | kConstantDecel | kDecelJerkDown;

float Trapezoid(ProfileState& s, const SampleLimits& l, float target, bool errorDecel) {
    const float decel = errorDecel ? l.errorDecel : l.decel;
    const float v = s.velocity;
    float next;
    if (v > target) {
        s.phase = kConstantDecel;
        next = std::max(v - decel, target);
    } else if (v == target) {
        s.phase = kCruise;
        next = target;
    } else {
        s.phase = kConstantAccel;
        next = std::min(v + l.accel, target);
    }
    next = std::max(next, 0.0f);
    s.velocity = next;
    return (v + next) / 2;
}

// Ends a running speed-up or slow-down: the acceleration ramps to 0 with the jerk given.
float RampDown(ProfileState& s, uint8_t phase, float jerk, float direction) {
    if (s.phase != phase) {
        s.phase = phase;
        s.jerk = -jerk;
    }
    const float a = s.accel;
    const float next = std::max(a + s.jerk, 0.0f);
    if (next == 0) s.jerk = 0;
    s.accel = next;
    s.velocity = std::max(s.velocity + direction * (a + next) / 2, 0.0f);
    return s.velocity;
}

float JerkLimited(ProfileState& s, const SampleLimits& l, float target, bool errorDecel) {
    const float v = s.velocity;
    const float a = s.accel;
    if (target > v) {
        if ((s.phase & kSlowingDown) != 0 && a > 0) return RampDown(s, kDecelJerkDown, l.decelJerk, -1.0f);
        const float gain = target - v;
        if (a > 0 && gain <= a * a * l.accelJerkInv / 2) {
            s.phase = kJerkDown;
            s.jerk = -(a * a / gain) / 2;
        } else if (a < l.accel) {
            s.phase = kJerkUp;
            s.jerk = l.accelJerk;
        } else if (a == l.accel) {
            s.phase = kConstantAccel;
            s.jerk = 0;
        } else {
            s.phase = kJerkDown;
            s.jerk = -l.accelJerk;
        }
        float next = std::clamp(a + s.jerk, 0.0f, l.accel);
        float vel = v + (a + next) / 2;
        if (vel >= target) {
            vel = target;
            next = 0;
            s.jerk = 0;
        }
        s.accel = next;
        s.velocity = vel;
    } else if (target < v) {
        if ((s.phase & kSpeedingUp) != 0 && a > 0) return RampDown(s, kJerkDown, l.accelJerk, 1.0f);
        const float limit = errorDecel ? l.errorDecel : l.decel;
        const float lose = v - target;
        if (a > 0 && lose <= a * a * l.decelJerkInv / 2) {
            s.phase = kDecelJerkDown;
            s.jerk = -(a * a / lose) / 2;
        } else if (a < limit) {
            s.phase = kDecelJerkUp;
            s.jerk = l.decelJerk;
        } else if (a == limit) {
            s.phase = kConstantDecel;
            s.jerk = 0;
        } else {
            s.phase = kDecelJerkDown;
            s.jerk = -l.decelJerk;
        }
        float next = std::clamp(a + s.jerk, 0.0f, limit);
        float vel = v - (a + next) / 2;
        if (vel <= target) {
            vel = target;
            next = 0;
            s.jerk = 0;
        }
        s.accel = next;
        s.velocity = std::max(vel, 0.0f);
    } else {
        s.phase = kCruise;
        s.jerk = 0;
        s.accel = 0;
    }
    if (s.phase == kCruise || ((s.phase & (kJerkDown | kDecelJerkDown)) != 0 && s.jerk == 0)) s.bits |= kStateComputed;
    return s.velocity;
}

// The time of a jerk-limited slow-down by dv from rest acceleration: two jerk ramps, with a
// constant part when the deceleration limit is reached.
float SlowDownSamples(float dv, float limit, float jerkInv) {
    if (dv <= 0) return 0;
    if (dv > limit * limit * jerkInv) return dv / limit + limit * jerkInv;
    return 2 * std::sqrt(dv * jerkInv);
}

}  // namespace

float ProfileSample(ProfileState& s, const SampleLimits& l, float target, bool jerkLimited, bool errorDecel) {
    s.bits &= ~kStateComputed;
    target = std::max(target, 0.0f);
    s.counter += 1;
    // Decelerating to the end: a running speed-up only ramps its acceleration down.
    if ((s.bits & kStateToEnd) != 0) {
        if (jerkLimited && s.accel > 0 && (s.phase & kSpeedingUp) != 0) {
            s.distance = RampDown(s, kJerkDown, l.accelJerk, 1.0f);
            return s.distance;
        }
        target = std::min(target, s.velocity);
    }
    s.distance = jerkLimited ? JerkLimited(s, l, target, errorDecel) : Trapezoid(s, l, target, errorDecel);
    return s.distance;
}

float StoppingDistance(const ProfileState& s, const SampleLimits& l, float end, bool jerkLimited, bool errorDecel) {
    const float v = s.velocity;
    if (v <= end) return 0;
    const float decel = errorDecel ? l.errorDecel : l.decel;
    if (!jerkLimited) return (v * v - end * end) / decel / 2;
    float distance = 0;
    float from = v;
    if (s.accel > 0 && (s.phase & kSpeedingUp) != 0) {
        // The acceleration first returns to 0, still gaining speed.
        const float t = s.accel * l.accelJerkInv;
        distance = v * t + s.accel * t * t / 2 - l.accelJerk * t * t * t / 6;
        from = v + s.accel * t / 2;
    }
    const float decelJerkInv = l.decelJerk > 0 ? 1.0f / l.decelJerk : l.decelJerkInv;
    return distance + (from + end) / 2 * SlowDownSamples(from - end, decel, decelJerkInv);
}

void StartFinalApproach(ProfileState& s, float end, float span) {
    s.counter = 0;
    s.phase = 0;
    s.phaseSign = -1;
    s.accel = 0;
    s.jerk = 0;
    s.approachV0 = s.velocity;
    s.approachEnd = end;
    s.approachSpan = std::max(span, 0.0f);
    s.approachDone = 0;
    const float sum = s.velocity + end;
    s.approachDuration = sum > 0 ? 2 * s.approachSpan / sum : 0;
    s.bits |= kStateFinalApproach;
}

bool FinalApproachDone(const ProfileState& s) { return s.counter >= s.approachDuration; }

float FinalApproachSample(ProfileState& s, bool jerkLimited) {
    s.counter += 1;
    const float k = s.counter;
    const float T = s.approachDuration;
    const float v0 = s.approachV0;
    const float e = s.approachEnd;
    float x;
    if (k >= T) {
        x = s.approachSpan + e * (k - T);
        s.velocity = e;
    } else if (jerkLimited) {
        const float u = k / T;
        x = v0 * k - (v0 - e) * T * (u * u * u - u * u * u * u / 2);
        s.velocity = v0 - (v0 - e) * (3 * u * u - 2 * u * u * u);
    } else {
        x = v0 * k - (v0 - e) * k * k / (2 * T);
        s.velocity = v0 - (v0 - e) * k / T;
    }
    s.distance = x - s.approachDone;
    s.approachDone = x;
    return s.distance;
}

}  // namespace vm::simvanta::moves
