/*
 * Dispatches the calling thread's messages, either those already waiting or those that come while
 * an event is awaited. On a quit message both functions stop and post it again with its exit code,
 * so that the outer message loop sees it too.
 */
#include "VornControls/tools/MessagePump.h"

#include "platform/sys/MessageQueue.h"

namespace vm::vorn {

bool PumpWaitingMessages() {
    const auto queue = sys::MessageQueue::Current();
    sys::ThreadMessage message;
    while (queue->Peek(message)) {
        if (message.id == sys::kThreadMsgQuit) {
            queue->PostQuit(static_cast<int>(message.wParam));
            return false;
        }
        queue->Dispatch(message);
    }
    return true;
}

BOOL WaitWithMessages(sys::Event* handle, uint32_t timeoutMs) {
    const auto queue = sys::MessageQueue::Current();
    for (;;) {
        // The timeout starts anew after each message, so it limits one wait and not the whole
        // call.
        const int woken = queue->WaitForEventOrMessage(handle, timeoutMs);
        if (woken == 0) return TRUE;
        if (woken != 1) return FALSE;
        sys::ThreadMessage message;
        if (!queue->Peek(message)) continue;
        if (message.id == sys::kThreadMsgQuit) {
            queue->PostQuit(static_cast<int>(message.wParam));
            return FALSE;
        }
        queue->Dispatch(message);
    }
}

}  // namespace vm::vorn
