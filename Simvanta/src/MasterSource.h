#pragma once
// The position sources that master-driven moves and the cam box follow: an axis's pos (kind 0) or
// demandBase (4), an encoder's count (1) or a pulse/direction channel's count (6). A source's
// movement between two readings undoes the wrap of its counter: axis positions fold by 2^24,
// encoder counts sign-extend from the encoder's width, pulse/direction counts from 24 bits.
// Nothing here takes the profiler mutex; the axis and encoder locks are taken and released inside.
#include <cstdint>

#include "MoveData.h"

namespace vm::simvanta::moves {

inline constexpr uint16_t kErrMasterChannel = 70;

struct MasterReading {
    float present = 0;
    float movement = 0;
    bool wrapped = false;  // the source's counter wrapped between the two readings
};

// The present value of a source, 0 for a source that has none.
float MasterValue(const MasterSource& m);
// The movement from `last` to the present value.
MasterReading MasterMovement(const MasterSource& m, float last);
// The factor from master user units to master counts (and its inverse): the axis's posScale, the
// encoder's or the pulse/direction channel's scale; 1 for a source without one.
float MasterScale(const MasterSource& m);
float MasterScaleInv(const MasterSource& m);
// 70 "Invalid Master Channel" unless the channel is set and exists for a known source kind.
uint16_t MasterCheck(const MasterSource& m);
// Whether a channel exists for the source kind: 0, or the error of the channel check (axis 2 or
// 11, encoder or pulse/direction 4, unknown kinds 3).
uint16_t SourceChannelCheck(int16_t kind, int32_t channel);

}  // namespace vm::simvanta::moves
