#pragma once
// The tick's side of the move groups, run by the supervision of an axis's local drive: the
// move-start triggers, the suspend, stop and cancel requests the drive's state sets on the axis's
// active group, and GO on a new set point. None of it takes the profiler mutex: the requests are
// atomic words, and a start asked for here is made by the group's next profile step.
#include <cstdint>

#include "AxisData.h"

namespace vm::simvanta::moves {

// The current value of a trigger's source with the speed and scale its threshold uses; false for
// a source without a value (2, 3, 5 and unknown sources: such a trigger never fires).
struct TriggerSample {
    float value = 0;
    float speed = 0;
    float scale = 1.0f;
    // The range a difference of the source folds into: 0 for the wrap rule of axis positions,
    // else below minus half of it a difference gains it and above half of it loses it.
    int64_t range = 0;
};
bool TriggerSourceValue(const axes::TriggerBlock& t, TriggerSample* out);

// What the drive step of one cycle decided.
struct SupervisionStep {
    int16_t rowsState = 0;        // the state the table's rows started from
    bool operationSteps = false;  // the operation-enabled steps ran
    bool halt = false;            // control word bit 8 after them
    bool newSetPoint = false;     // profile position with control word bit 4
    int32_t errorWord = 0;
};
void GroupSupervision(axes::AxisRecord& a, const SupervisionStep& step);

}  // namespace vm::simvanta::moves
