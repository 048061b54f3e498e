#pragma once
// One execution context of the machine: a task of the program's task table or an event context.
// Addresses are word indexes into program memory; every access through them is checked.
#include <cstdint>

namespace vm::vvm {

// Words of program memory the layout reserves for each context record.
inline constexpr uint32_t kContextWords = 21;

enum TaskState : uint16_t {
    kTaskStopped = 0,
    kTaskRunning = 1,
    kTaskSuspended = 2,
    kTaskReady = 4,
    kTaskBlocked = 8,
};

enum WaitPhase : uint16_t {
    kWaitNone = 0,
    kWaitRunning = 1,
    kWaitForWrap = 2,
};

struct VMContext {
    uint32_t stackLast = 0;  // last word of the stack
    uint32_t stackBase = 0;  // first word of the stack
    uint32_t sp = 0;         // top item; empty = stackBase - 1
    uint32_t fp = 0;         // locals at fp[0..]; empty = stackLast + 1
    uint32_t ip = 0;         // next instruction word
    int32_t line = 0;
    uint32_t waitRounds = 0;
    uint32_t axisMap = 0;
    uint32_t terminals = 0;
    int32_t waitUntil = 0;
    uint32_t waitSeen = 0;  // vmMillis at the wait's last check: a smaller value means it wrapped
    int32_t timerBase = 0;
    int32_t implicitIndex = 0;
    int32_t bus = 0;
    uint16_t priority = 10;
    uint16_t slice = 10;
    uint16_t state = kTaskStopped;
    uint16_t waitPhase = kWaitNone;
    uint16_t axisStep = 0;
    uint16_t lastKey = 0;
    uint32_t requestId = 0;
    const void* reply = nullptr;
    uint16_t deferredError = 0;
    int32_t callDepth = 0;
    int32_t stepDepth = 0;
};

}  // namespace vm::vvm
