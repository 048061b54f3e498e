#pragma once
// What the main frame's 500 ms timer decides on each tick: whether the quick-run input starts a
// run, and which output buttons follow their control inputs. The frame feeds it the core's input
// and output sets; the decision itself needs no window.
#include <vector>

#include "VELDMARK/core/Bits512.h"

namespace veld {
struct CtlOutputMapEntry;
}

// Command of the quick run started by the quick-run input, and the first output toggle command.
inline constexpr int kCmdQuickRun = 32858;
inline constexpr int kCmdToggleOutputFirst = 39000;
inline constexpr int kCmdShowInputFirst = 39300;
// The input that asks for a quick run.
inline constexpr int kQuickRunInput = 124;

struct FrameTickState {
  const Bits512* inputs = nullptr;
  const Bits512* outputs = nullptr;
  const std::vector<veld::CtlOutputMapEntry>* outputMap = nullptr;
  bool coreRunning = false;
  bool frameEnabled = true;
  bool frameForeground = true;
};

struct FrameTickActions {
  bool quickRun = false;
  // Output toggle commands (39000 + the output's index in the map), in map order.
  std::vector<int> commands;
};

class FrameTick {
 public:
  FrameTick();
  FrameTickActions Tick(const FrameTickState& state);

 private:
  // The inputs as the last tick saw them; nothing is compared on the first tick.
  Bits512 previous_;
  bool first_ = true;
};
