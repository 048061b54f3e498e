/*
 * Builds a key filter that reports Ctrl+Space as handled and runs a stop callback for it, letting
 * other keys through.
 */
#include "VELDMARK/shell/StopKeyHook.h"

#include <utility>

#include "platform/ui/KeyCodes.h"

namespace veld {

bool IsStopKey(const vm::ui::KeyEvent& key) { return key.virtualKey == vm::ui::kVkSpace && key.ctrl; }

std::function<bool(const vm::ui::KeyEvent&)> MakeStopKeyHook(std::function<void()> postStop) {
  return [postStop = std::move(postStop)](const vm::ui::KeyEvent& key) {
    if (!IsStopKey(key)) return false;
    // Without a callback the key is still consumed.
    if (postStop) postStop();
    return true;
  };
}

}  // namespace veld
