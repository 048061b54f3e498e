/*
 * Compares the control's inputs with those of the previous tick and returns the commands the frame
 * should carry out, without running them itself.
 */
#include "VELDMARK/shell/FrameTick.h"

#include "VELDMARK/core/CtlCore.h"

FrameTick::FrameTick() { Bits512_Clear(&previous_); }

FrameTickActions FrameTick::Tick(const FrameTickState& state) {
  FrameTickActions actions;
  if (state.inputs == nullptr) return actions;
  actions.quickRun = Bits512_Test(state.inputs, kQuickRunInput) && !state.coreRunning &&
                     state.frameEnabled && state.frameForeground;
  Bits512 now;
  Bits512_Copy(&now, state.inputs);
  // The first tick only records the inputs, so one already on at start-up does not count as a
  // change.
  if (!first_ && state.outputMap != nullptr && state.outputs != nullptr) {
    const auto& map = *state.outputMap;
    for (std::size_t i = 0; i < map.size(); ++i) {
      const int input = map[i].controlInput;
      if (input <= 0 || input >= 512) continue;
      const bool was = Bits512_Test(&previous_, input);
      const bool is = Bits512_Test(&now, input);
      if (was == is) continue;
      const bool outputOn = Bits512_Test(state.outputs, static_cast<int>(map[i].mapTo));
      // The command toggles, so it is sent only when the output differs: input on with output 3
      // off gives kCmdToggleOutputFirst + 3.
      if (outputOn != is) actions.commands.push_back(kCmdToggleOutputFirst + static_cast<int>(i));
    }
  }
  first_ = false;
  previous_ = now;
  return actions;
}
