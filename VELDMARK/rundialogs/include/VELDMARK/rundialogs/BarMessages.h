#pragma once
// How other threads reach the message bar. Texts and file names travel as owned copies in
// routines for the UI thread, never as addresses inside a window message, so a message
// outlives neither its text nor the bar. Each call answers false (or a failed chain) when the
// bar is gone or the program is shutting down.
#include <atomic>
#include <memory>
#include <string>

#include "platform/ui/Message.h"

namespace veld {

// Message 1238: shows a text in the colours of kind (0-3); null clears it. Posted.
bool PostBarText(vm::ui::WindowHandle bar, int kind, const char* text);
// Message 1239: enters the pause with the text; returns once the bar has handled it.
bool SendBarPause(vm::ui::WindowHandle bar, const std::string& text);
// Message 1240: the run has ended; returns once the bar has handled it.
bool SendBarRunEnd(vm::ui::WindowHandle bar);
// Message 1241: true when the window is the message bar.
bool IsMessageBar(vm::ui::WindowHandle window);

// Message 1242: chain to another program file. The run thread polls `result`: 0 while
// waiting, 1 switched, 2 failed (also when the run had stopped or the bar is gone).
struct BarChainRequest {
  std::string fileName;
  std::atomic<int> result{0};
};
std::shared_ptr<BarChainRequest> PostBarChain(vm::ui::WindowHandle bar, const std::string& fileName);

}  // namespace veld
