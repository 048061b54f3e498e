#pragma once
// The cam box: six channels, each switching a digital output as a position source travels through
// its table of distances (counts). The tick steps the enabled channels; the keywords and the
// move-data table loader (table kind 13) set them up. One lock guards the channels; it is never
// held while the module reads a source.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MoveData.h"

namespace vm::simvanta::cambox {

inline constexpr int kChannels = 6;
inline constexpr int32_t kWarnSkipped = 40007;

struct CamBoxChannel {
    int16_t mode = 0;  // bit0 enabled, bit1 toggle, bit2 pulse, bit3 cyclic
    int16_t outputBank = -1;
    uint32_t outputMask = 0;
    int16_t outputBit = -1;
    moves::MasterSource source;
    float last = 0;
    int32_t pulseWidth = 0;
    uint32_t pulseStart = 0;
    bool pulsing = false;
    int32_t index = 0;
    moves::TableWords table;
    float accumulated = 0;
};

struct CamBoxData {
    std::mutex lock;
    std::array<CamBoxChannel, kChannels> channels;
};

CamBoxData& CamBoxes();

// The constructor's step: every channel empty; the tick's step and the table freeing installed.
void Initialise();
// One tick of every enabled channel, then of the position compares (PositionCompare.h).
void Step();
// The table of a channel (table kind 13): allocated with n words, written from `first` on with
// the values scaled by the source's scale. 3 for a bad channel or range, 9 without memory.
uint16_t AllocateTable(int32_t channel, int32_t n);
uint16_t WriteTable(int32_t channel, int32_t first, const float* values, int32_t count);
// Frees every channel's table (system command 2 and 3).
void FreeTables();

}  // namespace vm::simvanta::cambox
