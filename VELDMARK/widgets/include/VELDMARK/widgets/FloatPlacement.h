#pragma once
// The placement record of a docking bar, one line of profile section "FloatWindow" under the
// bar's set name: "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d" =
//   1-4  the content window's screen rectangle (left, top, right, bottom)
//   5    the dock bar holding the bar, 0 when not docked (59419 top, 59420 bottom, 59421 left,
//        59422 right)
//   6-9  the free frame's screen rectangle
//   10   dockable flag
//   11   visible: the bar's flag while dockable, the free frame's shown flag while free
#include <optional>
#include <string>
#include <string_view>

#include "VELDMARK/core/ProfileHelpers.h"

inline constexpr const char* kFloatWindowSection = "FloatWindow";

inline constexpr int kDockBarTop = 59419;
inline constexpr int kDockBarBottom = 59420;
inline constexpr int kDockBarLeft = 59421;
inline constexpr int kDockBarRight = 59422;

struct FloatPlacement {
  PlacementRect content;
  int dockBarId = 0;
  PlacementRect freeRect;
  int dockable = 1;
  int visible = 0;
};

std::string FormatFloatPlacement(const FloatPlacement& placement);
// The record when the text gives eleven numbers (text after them is ignored); empty otherwise.
std::optional<FloatPlacement> ParseFloatPlacement(std::string_view text);

// Whether the id is one of the four dock bars.
bool IsDockBarId(int id);
