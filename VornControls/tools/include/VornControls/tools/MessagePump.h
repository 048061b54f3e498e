#pragma once
// The calling thread's messages, dispatched while it waits or between steps of its work, so that the
// progress dialogs it owns keep up with their cancel requests, timers and posted updates.
#include <cstdint>

#include "platform/com/ComTypes.h"
#include "platform/sys/Event.h"

namespace vm::vorn {

inline constexpr UINT kIdCancel = 2;  // the cancel command of a dialog

// Dispatches every message waiting for the calling thread. A quit request is posted again and ends
// the dispatching; false then.
bool PumpWaitingMessages();

// Waits for the event (null: none) or the time-out, dispatching the messages that arrive meanwhile;
// after each message the wait starts again with the same time-out. TRUE when the event was set;
// FALSE on the time-out or a quit request (which is posted again).
BOOL WaitWithMessages(sys::Event* handle, uint32_t timeoutMs);

}  // namespace vm::vorn
