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
// The start pause of a run ("Program Paused", start of run): the bar may continue at once.
// From any thread; returns once the bar has handled it.
bool SendBarStartPause(vm::ui::WindowHandle bar, const std::string& text);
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

// For the core's shell (any thread): the pause prompt and the message-area texts of the
// process's bar. False when there is no bar.
bool BarEnterPause(const char* text);
bool BarShowStatusMessage(const char* text, int kind);

class CDlgMsg;
// UI thread: the bar behind a handle (default: the process's bar), or null.
CDlgMsg* FindMessageBar(vm::ui::WindowHandle bar = vm::ui::kNoWindow);
// UI thread: F5, the frame's feedhold command and the operator panel continue a paused run.
// True when the core is not paused (also when there is no bar).
bool BarContinueIfPaused();

}  // namespace veld
