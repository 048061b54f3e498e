/*
 * Passes window messages coming in through the remote COM layer on to the addressed window handle,
 * with the data's address as the LPARAM.
 */
#include "VornControls/control/ServerWindowMessages.h"

#include "platform/com/remote/ClientWindows.h"
#include "platform/ui/Window.h"

namespace vm::vorn {

bool SendServerWindowMessage(int32_t window, uint32_t message, uint32_t wParam, std::span<const uint8_t> data) {
    // The data stays alive until the window's answer: SendMessage waits for it.
    return ui::SendMessage(static_cast<ui::WindowHandle>(window), message, wParam,
                           reinterpret_cast<ui::LParam>(data.data()))
        .has_value();
}

void DeliverServerWindowMessages() {
    com::remote::SetWindowMessageHandler(
        [](int32_t window, uint32_t message, uint32_t wParam, std::span<const uint8_t> data) {
            // The handler has no result, so a message the window did not answer is dropped here.
            SendServerWindowMessage(window, message, wParam, data);
        });
}

}  // namespace vm::vorn
