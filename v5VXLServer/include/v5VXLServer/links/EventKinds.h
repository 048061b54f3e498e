#pragma once
#include <cstdint>

namespace vm::vxl {

// The event kinds of a link (the server's enumeration of its install members).
enum EventKind : int32_t {
    kEventSerialReceive = 0,
    kEventError = 1,
    kEventCAN1 = 2,
    kEventCAN2 = 3,
    kEventStopSwitch = 4,
    kEventFastIn = 5,
    kEventTimer = 6,
    kEventInput = 7,
    kEventComms = 9,
    kEventDPR = 11,
    kEventKnife = 12,
    kEventMoveBufferLow = 13,
    kEventAxisIdle = 14,
    kEventReset = 15,
    kEventUnknown = 16,
    kEventLatch = 17,
    kEventBusMessage = 18,
    kEventTerminalReceive = 19,
    kEventStop = 20,
};

// What the event thread of a kind hands its callback.
enum class EventData { None, Word0, Words01, ResetByte, NotCalled };

struct EventKindInfo {
    int32_t enableKeyword;  // written to enable the kind in the controller; -1: none
    EventData data;
};

// The description of a kind 0 to 21.
const EventKindInfo& EventKindDescription(int32_t kind);

// The kind whose wait handle a controller event code wakes (the code read as signed 16-bit).
int32_t eventKindFromCode(int32_t code);

}  // namespace vm::vxl
