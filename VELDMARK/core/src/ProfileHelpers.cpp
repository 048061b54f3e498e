/*
 * Stores window placements, numbers and vectors as profile text and reads them back, with helpers
 * for float bar positions, resources and calls on the UI thread. Readers parse into locals first,
 * so a damaged entry does not leave a half-filled result. UI calls go through the UiPort, and a
 * caller on another thread waits for the routine to finish or for the application's exit event.
 */
#include "VELDMARK/core/ProfileHelpers.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/ResStrings.h"
#include "platform/sys/Event.h"

bool ProfileWriteWindowPlacement(const WindowPlacement& p, const char* section, const char* key) {
  // Large enough: two unsigned values of 10 digits, eight signed ones of 11 characters, nine
  // commas and the terminator make 118 bytes.
  char text[160];
  std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd,
                p.minPosition.x, p.minPosition.y, p.maxPosition.x, p.maxPosition.y,
                p.normalPosition.left, p.normalPosition.top, p.normalPosition.right,
                p.normalPosition.bottom);
  return GetAppProfile().WriteProfileString(section, key, text);
}

int ProfileReadWindowPlacement(WindowPlacement& p, const char* section, const char* key,
                               const char* defaultText) {
  const std::string text = GetAppProfile().GetProfileString(section, key, defaultText);
  WindowPlacement read;
  int consumed = 0;
  const int fields =
      std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%n", &read.flags, &read.showCmd,
                  &read.minPosition.x, &read.minPosition.y, &read.maxPosition.x,
                  &read.maxPosition.y, &read.normalPosition.left, &read.normalPosition.top,
                  &read.normalPosition.right, &read.normalPosition.bottom, &consumed);
  // All ten numbers are required; otherwise p keeps its old contents.
  if (fields != 10) {
    return 0;
  }
  // The length is not part of the stored text, so it is set here.
  read.length = 44;
  p = read;
  return 1;
}

bool ProfileWriteDouble(const char* section, const char* key, double value) {
  return GetAppProfile().WriteProfileString(section, key, FormatDouble12g(value).c_str());
}

double ProfileReadDouble(const char* section, const char* key, double defaultValue) {
  const std::string text = GetAppProfile().GetProfileString(section, key, "");
  if (text.empty()) {
    return defaultValue;
  }
  double value = 0;
  // The default covers only a missing or empty entry; text that cannot be read as a number gives
  // 0.0.
  return ScanDoubleText(text, value) ? value : 0.0;
}

bool ProfileWriteVector(const char* section, const char* key, const double vector[3]) {
  const std::string text = FormatDouble12g(vector[0]) + "," + FormatDouble12g(vector[1]) + "," +
                           FormatDouble12g(vector[2]);
  return GetAppProfile().WriteProfileString(section, key, text.c_str());
}

// The vector is written in either case: a result of 0 means it holds the default, or zeros if
// there is none.
int ProfileReadVector(const char* section, const char* key, double vector[3],
                      const double* defaultVector) {
  const std::string text = GetAppProfile().GetProfileString(section, key, "");
  double read[3];
  if (std::sscanf(text.c_str(), "%lf,%lf,%lf", &read[0], &read[1], &read[2]) == 3) {
    for (int i = 0; i < 3; ++i) {
      vector[i] = read[i];
    }
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    vector[i] = defaultVector == nullptr ? 0.0 : defaultVector[i];
  }
  return 0;
}

// Moves the bar back when no more than a margin of it is left inside the box, keeping its size.
// With a box from 0 to 1000 and a margin of 20, a bar at top 985 and height 50 moves to 950. At
// the top an undocked bar may stick out by the margin, so -15 stays and -25 becomes 0; a docked
// one may not stick out at all.
int KeepFloatbarOnScreen(PlacementRect& rect, bool dockedTop, const veld::ScreenBox& box,
                         int margin) {
  if (margin <= 5) {
    margin = 5;
  }
  const int boxRight = box.left + box.width;
  const int boxBottom = box.top + box.height;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  bool moved = false;
  const int topLimit = dockedTop ? box.top : box.top - margin;
  if (rect.top >= boxBottom - margin) {
    rect.bottom = boxBottom;
    rect.top = boxBottom - height;
    moved = true;
  } else if (rect.top < topLimit) {
    rect.top = box.top;
    rect.bottom = box.top + height;
    moved = true;
  }
  if (rect.left >= boxRight - margin) {
    rect.right = boxRight;
    rect.left = boxRight - width;
    moved = true;
  } else if (rect.right <= box.left + margin) {
    rect.left = box.left;
    rect.right = box.left + width;
    moved = true;
  }
  return moved ? 1 : 0;
}

int KeepFloatbarOnScreen(PlacementRect& rect, bool dockedTop) {
  // Read once per run.
  static const int margin = GetAppProfile().GetProfileInt("Settings", "FloatbarOverlap", 20);
  return KeepFloatbarOnScreen(rect, dockedTop, veld::GetUiPort().GetScreenBox(), margin);
}

int ExtractResourceToFile(int id, const char* type, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!FindResource(id, type, bytes)) {
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return 0;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, because buffered bytes may fail to reach the disk only then.
  return out ? 1 : 0;
}

namespace veld::detail {
namespace {
// An unknown id gives the shared fallback string, or an empty one if that is missing too.
std::string TextOrUnknown(int id) {
  const char* text = FindResString(id);
  if (text == nullptr) {
    text = FindResString(2154);
  }
  return text == nullptr ? std::string() : std::string(text);
}
}  // namespace
}  // namespace veld::detail

void LoadResourceStringFirstLine(int id, std::string& text) {
  text = veld::detail::TextOrUnknown(id);
  const auto newline = text.find('\n');
  if (newline != std::string::npos) {
    text.resize(newline);
  }
}

// Counterpart of the first-line loader: "A\nB\nC" gives "A" there and "B\nC" here. Without a
// newline both return the whole text.
void LoadResourceStringTail(int id, std::string& text) {
  text = veld::detail::TextOrUnknown(id);
  const auto newline = text.find('\n');
  if (newline != std::string::npos) {
    text.erase(0, newline + 1);
  }
}

int RunOnUIThreadAndWait(std::function<void()> routine) {
  veld::UiPort& port = veld::GetUiPort();
  // Runs directly here, since waiting would block the very thread that has to handle the posted
  // routine.
  if (port.IsUiThread()) {
    routine();
    return 1;
  }
  // The record outlives an early return at exit: the routine may still run later.
  struct Record {
    std::function<void()> routine;
    vm::sys::Event handled{true, false};
  };
  auto record = std::make_shared<Record>();
  record->routine = std::move(routine);
  const auto exitEvent = vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
  if (!port.Post([record] {
        record->routine();
        record->handled.Set();
      })) {
    return 0;
  }
  const int which = vm::sys::WaitAny({&record->handled, exitEvent.get()});
  // Index 0 is the handled event. A result of 0 after exit does not mean the routine will not run,
  // so it must not refer to the caller's locals.
  return which == 0 ? 1 : 0;
}

int SendMessageOnUIThread(veld::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) {
  // Captures by value because the routine may outlive this call. The return value tells whether
  // the message was handled, not what the window answered.
  return RunOnUIThreadAndWait([window, message, wparam, lparam] {
    veld::GetUiPort().SendWindowMessage(window, message, wparam, lparam);
  });
}
