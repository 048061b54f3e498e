#pragma once
// A server's messages for windows of this process (a USB device removed, for the window a client
// registered) reach the window as if the system sent them: on the user-interface thread, the
// sender waiting, lParam pointing at the message's data while the window handles it.
#include <cstdint>
#include <span>

namespace vm::vorn {

// Hands one message to the window; false when the window does not exist (any more) or the program
// is shutting down.
bool SendServerWindowMessage(int32_t window, uint32_t message, uint32_t wParam, std::span<const uint8_t> data);

// Makes this process deliver the window messages of its servers with SendServerWindowMessage.
void DeliverServerWindowMessages();

}  // namespace vm::vorn
