#pragma once
// A window's placement as the programs store it: how it is shown and where it sits when
// neither minimised nor maximised.
#include "platform/profile/StoredPlacement.h"

class QWidget;

namespace vm::ui {

struct WindowPlacement {
  enum ShowCommand : unsigned { kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3 };
  unsigned flags = 0;
  unsigned showCmd = kShowNormal;
  int minX = -1, minY = -1;  // kept as stored; the window system places minimised windows
  int maxX = -1, maxY = -1;
  // The normal position: left, top, right and bottom edges.
  int left = 0, top = 0, right = 640, bottom = 480;
};

WindowPlacement GetWindowPlacement(const QWidget* window);
// Applies the placement: the normal rectangle (a width or height below 1 is ignored), then
// the show command (any other number shows the window normally). A hidden window keeps
// the state for when it is shown.
void SetWindowPlacement(QWidget* window, const WindowPlacement& placement);

// The placement as the profiles keep it (its length set), and back.
vm::profile::StoredPlacement ToStored(const WindowPlacement& placement);
WindowPlacement FromStored(const vm::profile::StoredPlacement& stored);

}  // namespace vm::ui
