#pragma once
// The data capture's records, shared by its tick step and its keywords. Every field is read and
// written under CaptureData::lock; the state is also an atomic word so that the tick passes an
// idle capture without the lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "CaptureSources.h"
#include "Simvanta/Capture.h"
#include "TriggerCondition.h"

namespace vm::simvanta::capture {

inline constexpr uint16_t kErrCaptureInProgress = 74;
inline constexpr uint16_t kErrChannelMix = 96;
inline constexpr uint16_t kErrNotRunning = 219;
inline constexpr uint16_t kErrNotWaiting = 220;

inline constexpr int32_t kTickUs = 8000;

enum CaptureState : int16_t { kIdle = 0, kPreTrigger = 1, kWaiting = 2, kCapturing = 3 };

struct CaptureChannel {
    int32_t converted = 0;  // the samples are already in user units
    int32_t first = 0;      // the channel's first sample in the buffer
    int16_t source = 0;     // CaptureMode
    int16_t parameter = 0;  // CaptureModeParameter
    SampleDescriptor sample;
};

struct CaptureData {
    std::mutex lock;
    std::array<float, kBufferSize> buffer{};
    std::array<CaptureChannel, kChannels> channels{};
    std::atomic<int16_t> captureState{kIdle};
    int16_t captureCommand = 0;
    int16_t channelCount = 0;
    int16_t captureSequence = 0;
    int16_t writeIndex = 0;
    int16_t divider = 1, dividerReload = 1, dividerCount = 1;
    int32_t durationTicks = 1000;
    int32_t preTicks = 0;
    int32_t runOn = 0;
    int32_t wrapped = 0;
    int16_t prePoints = 0, preCount = 0;
    int16_t postPoints = 0, postCount = 0;
    int32_t triggerEnabled = 0;
    int16_t triggerChannel = 0;
    int16_t triggerSource = 0;
    float triggerValue = 0;
    TriggerCondition trigger{.mode = 1};

    int points() const { return prePoints + postPoints; }
    // The samples a channel holds now: the whole ring once it went round.
    int taken() const { return wrapped != 0 ? points() : writeIndex; }
    // The ring position of point k counted from the oldest sample (k from 0).
    int ringIndex(int k) const { return ((wrapped != 0 ? writeIndex : 0) + k) % points(); }
};

CaptureData& Capture();

// Under the lock: CaptureCommand's start or stop.
uint16_t StartLocked(CaptureData& c, int16_t command);
// Under the lock: the channel's samples in user units, once per capture.
void ConvertLocked(CaptureData& c, CaptureChannel& ch);

// The tick's step.
void Step();

}  // namespace vm::simvanta::capture
