#pragma once
// The analog inputs (ADC) and outputs (DAC), channels 0 to 23: the conversion between counts
// and the percent values of the keywords, the input filter, the output offset, limits, ranges and
// inversion. Inputs 0 and 1 take the host's values (plus noise) each tick; outputs 0 to 3 are
// computed each tick and go to their sinks. An output can be owned by an axis, whose servo loop
// then sets its demand. One lock guards the channels.
#include <cstdint>

namespace vm::simvanta::analog {

inline constexpr int kChannels = 24;
// Full scale of an input reading in counts (100 percent).
inline constexpr float kInputFullScale = 32767.0f;

inline constexpr uint16_t kErrValue = 3;
inline constexpr uint16_t kErrChannel = 4;
inline constexpr uint16_t kErrInUse = 89;
inline constexpr uint16_t kErrAxisEnabled = 90;
inline constexpr uint16_t kErrNoMemory = 188;

// Creates a channel with `bits` of resolution: 3 above channel 23, 89 when it exists, 188
// without memory. An output needs 2 to 32 bits (its full scale is 2^(bits-1) - 1 counts, which
// fewer bits leave at 0 or below), else 3.
uint16_t SetupInput(int32_t channel, int32_t bits);
uint16_t SetupOutput(int32_t channel, int32_t bits);
// The resolution of a channel, -1 when it does not exist.
int InputResolution(int channel);
int OutputResolution(int channel);

// An input's converted value (0 for a missing channel) and its mode (-1 for a missing channel).
float InputValue(int channel);
int InputMode(int channel);
// An input update with a 16-bit signed reading (the tick).
void UpdateInput(int channel, int16_t reading);
// An output's computation (offset, limits, inversion); answers its whole counts (0 for a missing
// channel). The tick computes outputs 0 to 3.
int32_t ComputeOutput(int channel);
int32_t OutputCounts(int channel);
float OutputDemand(int channel);

// The axis that owns an output: 89 when another owns it (or the channel is missing: 4).
uint16_t ClaimOutput(int channel, int axis);
void ReleaseOutput(int channel, int axis);
int OutputOwner(int channel);  // -1 for none
// The owning axis's servo demand in counts.
void SetOutputDemand(int channel, float demand);
// The full scale divided by the range of the selected mode (the servo loop's factor).
float OutputModeScale(int channel);

// Restores every channel's settings (ownership kept) and frees channels at or above the
// configured numbers of inputs and outputs.
void Restore(int inputs, int outputs);
void ReleaseAll();

}  // namespace vm::simvanta::analog
