#pragma once
// The one comparison of the data capture's trigger and the sentinels: a sampled value against a
// level and an upper threshold (or a second quantity), in sixteen modes, on floats or integers.
// The crossing modes compare with the value of the previous evaluation, which every evaluation
// keeps; an armed trigger's first crossing evaluation only records the value.
#include <cstdint>

namespace vm::simvanta::capture {

struct TriggerCondition {
    int32_t absolute = 0;  // 1: compare magnitudes (float comparison only)
    int16_t mode = 0;      // 1 to 16; any other never true
    int32_t armed = 1;
    float levelF = 0, upperF = 0;
    int32_t levelI = 0, upperI = 0;
    float lastF = 0;
    int32_t lastI = 0;
    float ratio = 0;  // factor of a second source used as the threshold, 0 = none
};

// v against L and U; answers whether the condition holds and keeps v as the previous value.
bool CompareFloat(TriggerCondition& t, float v, float level, float upper);
bool CompareInteger(TriggerCondition& t, int32_t v, int32_t level, int32_t upper);

}  // namespace vm::simvanta::capture
