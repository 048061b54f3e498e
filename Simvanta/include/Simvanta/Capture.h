#pragma once
// The data capture (six channels recording controller quantities into one 6000-sample buffer on
// the tick, read back in user units) and the eight sentinels (each watching a quantity and acting
// when its condition becomes true). Both fill their tick hooks when initialised.
namespace vm::simvanta::capture {

inline constexpr int kChannels = 6;
inline constexpr int kBufferSize = 6000;

// The constructor's step: the capture idle with its defaults, the buffer cleared, the sentinels
// at their initial values, both tick hooks installed.
void Initialise();

}  // namespace vm::simvanta::capture

namespace vm::simvanta::sentinels {

inline constexpr int kSentinels = 8;

// Bit 0 of a sentinel's state: its condition held at its last evaluation (false for a number
// outside 0 to 7).
bool ConditionTrue(int sentinel);

}  // namespace vm::simvanta::sentinels
