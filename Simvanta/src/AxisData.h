#pragma once
// The axis module's table and maps, shared by configuration and the keywords.
#include <array>
#include <memory>
#include <mutex>

#include "Simvanta/Axes.h"

namespace vm::simvanta::axes {

struct AxisData {
    std::mutex lock;
    std::array<std::unique_ptr<AxisRecord>, kAxes> table;
    std::array<AxisChannelMap, kAxes> maps;
};

AxisData& Axes();
// Under the lock: the record of an axis, null when it does not exist.
AxisRecord* AxisOf(AxisData& d, int axis);
// Configures an axis as `type` (0 destroys it): the released axis is built with the channels of
// its map and the records of its type; a failure leaves it released, of type 0.
uint16_t Configure(int axis, int type);
// Under the lock: whether the axis's driving block reports operation enabled.
bool EnabledLocked(const AxisRecord& a);

}  // namespace vm::simvanta::axes
