#pragma once
// The 32 position-latch channels: a channel captures the position of its source (an axis, an
// encoder or a pulse/direction channel) when its trigger fires — an edge of one of the first
// four inputs or outputs of bank 0 (software latches), or a latch that a remote drive reports in
// its process data. A capture raises event 17 with the channel and marks the channel in the
// latch word of every axis. One lock guards the channels; the capture's events are raised after
// it is let go.
#include <cstdint>

namespace vm::simvanta::latches {

inline constexpr int kChannels = 32;

// The constructor's step: every channel to its initial values, the edge hook installed.
void Initialise();

// The software trigger: changed bits of input bank 0 (source 0) or of output bank 0's hardware
// word (source 1), as rising and falling bits.
void Edges(int source, uint32_t rising, uint32_t falling);

// The remote process values of a channel (what the process data of a remote drive delivers):
// the latch state (then the remote latch runs), the raw position (sign-extended from 24 bits),
// and the control word sent to the drive (0 arm, 1 acknowledge), which is then valid.
void RemoteState(int channel, int32_t state);
void RemotePosition(int channel, int32_t raw);
int32_t RemoteControl(int channel);

// Whether a channel is in use (its mode has bit 3 clear); the object list of the system keywords.
bool InUse(int channel);
// Whether a channel is set up as a remote latch (the process-data objects' check).
bool Remote(int channel);
// Bit 0 of a channel's latched word (a capture not yet read); false for a channel outside 0 to 31.
bool Latched(int channel);

}  // namespace vm::simvanta::latches
