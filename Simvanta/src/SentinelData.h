#pragma once
// The sentinels' records, shared by their tick step and their keywords. Every field is read and
// written under SentinelData::lock; the state word is also atomic, because move triggers read
// bit 0 on the tick without the lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "CaptureSources.h"
#include "Simvanta/Capture.h"
#include "TriggerCondition.h"

namespace vm::simvanta::sentinels {

inline constexpr uint16_t kErrOutputInUse = 95;

// Actions: 0 none, 1 set output, 2 and 3 raise program event 10 or 11, 4 suspend axis, 5 quick
// stop axis, 6 disable drive, 7 cancel the moves of the axis's group.
enum Action : int16_t { kNone = 0, kSetOutput = 1, kEvent10 = 2, kEvent11 = 3, kSuspend = 4, kQuickStop = 5, kDisable = 6, kCancelGroup = 7 };

struct SentinelChannel {
    int16_t action = kNone;
    int16_t actionMode = 0;  // 0 off, 1 on, 2 on and the action undone when the condition ends
    int16_t actionParameter = 0;
    std::atomic<int16_t> state{0};  // bit 0 condition true, bit 1 the action fired (cleared by a read)
    int16_t source1 = 0, source2 = 0;
    int16_t parameter1 = 0, parameter2 = 0;
    std::array<int32_t, 2> valueI{};
    std::array<float, 2> valueF{};
    int16_t period = 1, countdown = 1;  // ticks
    capture::SampleDescriptor sample1, sample2;
    capture::TriggerCondition trigger;

    void initialise();
};

struct SentinelData {
    std::mutex lock;
    std::array<SentinelChannel, kSentinels> channels;
    // Bit n: sentinel n has an action mode and a first source (the tick passes the others).
    std::atomic<uint32_t> active{0};
};

SentinelData& Sentinels();
// Under the lock, after every write: the thresholds in the sampled unit, the second source's
// ratio, the trigger armed, the state cleared and the sources described again.
void RecomputeLocked(SentinelData& d, int sentinel);
// The action's parameter check: an output that exists and no axis uses, a program event's
// parameter not negative, an axis that exists.
uint16_t CheckActionParameter(int action, int32_t parameter);

// The initial values of every sentinel, and the tick's step.
void Initialise();
void Step();

}  // namespace vm::simvanta::sentinels
