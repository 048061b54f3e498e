#pragma once
// Position compare: an axis of type 1 or 2 whose compare channel is enabled holds its compare
// output on while its measured position (counts) lies between its two compare positions, both
// included, and off outside them. The cam box module steps it on the tick.
#include <cstdint>

namespace vm::simvanta::compare {

// Compare channels 0 to 3 are the compare outputs of axes 0 to 3.
inline constexpr int kChannels = 4;

// Switches the channel of `axis` on or off (the tick then drives its output).
void SetEnabled(int axis, bool on);
// Whether the channel of `axis` is on.
bool Enabled(int axis);
// Every channel off (the controller-wide reset and the construction).
void Clear();
// True while every channel is off.
bool AllOff();
// One tick: each enabled channel's output follows its axis's position.
void Step();

}  // namespace vm::simvanta::compare
