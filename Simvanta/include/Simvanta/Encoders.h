#pragma once
// Position feedback and stepper output: encoders 0 to 15 and pulse/direction channels 0 to 3, each
// with a hardware counter of fixed width whose changes become a position (optionally wrapped) and
// the counts the owning axis's cycle takes. Encoders 0 to 2 take the host's counts each tick; the
// pulse/direction counters are driven by nothing in this controller. No hardware routine exists
// here, so the keywords that need one refuse. One lock guards the channels.
#include <cstdint>

namespace vm::simvanta::encoders {

inline constexpr int kEncoders = 16;
inline constexpr int kPulseDirectionChannels = 4;
inline constexpr int kPulseDirectionBits = 24;
inline constexpr int32_t kTicksPerSecond = 125;

inline constexpr uint16_t kErrValue = 3;
inline constexpr uint16_t kErrChannel = 4;
inline constexpr uint16_t kErrFunctionNotAvailable = 66;
inline constexpr uint16_t kErrInUse = 89;
inline constexpr uint16_t kErrAxisEnabled = 90;
inline constexpr uint16_t kErrNoMemory = 188;

// Creates an encoder with a counter of `bits`: 3 above encoder 15 or for a width outside 1 to
// 32, 89 when it exists, 188 without memory.
uint16_t SetupEncoder(int32_t channel, int32_t bits);
// Creates a pulse/direction channel (24-bit counter): 3 above channel 3, 89, 188.
uint16_t SetupPulseDirection(int32_t channel);
// The counter width of an encoder, -1 when it does not exist.
int EncoderBits(int channel);
bool PulseDirectionExists(int channel);

// The updates with a new counter word (the tick).
void UpdateEncoder(int channel, int32_t counter);
void UpdatePulseDirection(int channel, int32_t counter);

// What the owning axis's cycle takes: the counts accumulated since it last took them (cleared).
int32_t TakeEncoderTotal(int channel);
int32_t TakePulseDirectionSteps(int channel);
// True while no channel holds counts for its axis to take.
bool NothingToTake();
// The counter value the axis takes as feedback when its position is set.
int32_t EncoderLastRaw(int channel);
int32_t PulseDirectionLastRaw(int channel);
int32_t EncoderPosition(int channel);
int32_t PulseDirectionPosition(int channel);

// What a position trigger reads of a channel: its position, velocity (counts per second) and
// scale, and the range its position differences fold into (0 for the 24-bit wrap of axes).
struct ChannelReading {
    int32_t position = 0;
    int32_t velocityCounts = 0;
    float scale = 1.0f;
    int64_t range = 0;
};
// False when the channel does not exist.
bool EncoderReading(int channel, ChannelReading* out);
bool PulseDirectionReading(int channel, ChannelReading* out);

// The axis that owns a channel: 89 when another owns it (4 when the channel is missing).
uint16_t ClaimEncoder(int channel, int axis);
void ReleaseEncoder(int channel, int axis);
int EncoderOwner(int channel);  // -1 for none
uint16_t ClaimPulseDirection(int channel, int axis);
void ReleasePulseDirection(int channel, int axis);
int PulseDirectionOwner(int channel);

// Restores every channel's settings (ownership kept) and frees channels at or above the
// configured numbers.
void Restore(int encoders, int pulseDirectionChannels);
void ReleaseAll();

}  // namespace vm::simvanta::encoders
