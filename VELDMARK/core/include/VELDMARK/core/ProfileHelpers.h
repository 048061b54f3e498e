#pragma once
// Typed reads and writes of the application profile (window placements, doubles, 3-vectors), the
// wrap-safe tick comparison, keeping a floating tool bar on the screen, embedded resources,
// splitting two-part string-table texts, and running a window message on the UI thread from a
// worker thread.

#include <cstdint>
#include <string>

#include "VELDMARK/core/UiPort.h"
#include "platform/profile/StoredPlacement.h"

// True when tick a is at or after tick b on the wrapping 32-bit millisecond clock.
bool TickIsAfter(std::uint32_t a, std::uint32_t b);

using PlacementPoint = vm::profile::PlacementPoint;
using PlacementRect = vm::profile::PlacementRect;
// A window's placement as it is stored.
using WindowPlacement = vm::profile::StoredPlacement;

// Writes "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d".
bool ProfileWriteWindowPlacement(const WindowPlacement& placement, const char* section,
                                 const char* key);
// 1 when the text holds all ten numbers (length set to 44), else 0 (the placement is then not to
// be used).
int ProfileReadWindowPlacement(WindowPlacement& placement, const char* section, const char* key,
                               const char* defaultText);
bool ProfileWriteDouble(const char* section, const char* key, double value);
// The default when the key is empty or missing.
double ProfileReadDouble(const char* section, const char* key, double defaultValue);
bool ProfileWriteVector(const char* section, const char* key, const double vector[3]);
// 1 with all three values; otherwise the default (zeros when null) is copied and 0 returned.
int ProfileReadVector(const char* section, const char* key, double vector[3],
                      const double* defaultVector);

// Moves a floating bar's rectangle back onto the screen box; 1 when it was moved.
int KeepFloatbarOnScreen(PlacementRect& rect, bool dockedTop);
// The same against a given box and margin (the margin is at least 5).
int KeepFloatbarOnScreen(PlacementRect& rect, bool dockedTop, const veld::ScreenBox& box,
                         int margin);

// Writes the program's resource of that id and type to the file; 1 when every byte was written.
int ExtractResourceToFile(int id, const char* type, const std::string& path);

// The string-table text before / after its first line break (string 2154 "Unknown" when the id
// has no text). A text without a line break is returned whole by both.
void LoadResourceStringFirstLine(int id, std::string& text);
void LoadResourceStringTail(int id, std::string& text);

// From a worker thread: runs SendWindowMessage(window, message, wparam, lparam) on the UI thread
// and waits until it has been handled. 0 when the routine cannot be posted or when the
// application's exit event ("QOVAVeldAppExit") is set first; else 1. Called on the UI thread it
// sends the message directly.
int SendMessageOnUIThread(veld::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam);
// The same for any routine; answers whether it ran.
int RunOnUIThreadAndWait(std::function<void()> routine);

// The name of the application's exit event.
inline constexpr const char* kAppExitEventName = "QOVAVeldAppExit";
