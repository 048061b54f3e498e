#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VornControls/protocol/ServerICM.h"
#include "platform/com/Variant.h"

namespace vm::vorn::testing {

// Where a probe's call puts its outputs.
struct ProbeValues {
    int16_t i16 = 0;
    int32_t i32 = 0;
    float f = 0.0f;
    double d = 0.0;
    uint8_t u8 = 0;
    char text[64] = {};
    const int16_t axes[3] = {0, 1, 2};
    std::string str;
    std::vector<int16_t> v16;
    std::vector<int32_t> v32;
    CDateTimeValue date;
    vm::com::Variant var;
    BSTR bstr = nullptr;
};

// One call of a generated operation with fixed arguments: integer and BOOL argument i (0-based)
// is i + 2, a float value 10.5, a text "mm", an axis list {0, 1, 2}, list reads ask for at
// most 4 entries, text reads offer the 64-byte buffer.
struct GenericOperationProbe {
    const char* name;
    int keyword;
    const char* form;  // as in the operation data
    int kind;          // 1 I2, 2 I4 or a 32-bit word, 3 R4, 4 BOOL, 0 none
    int indexWords;
    int noResponse;
    int broadcast;
    int16_t (*call)(CServerICM& sequencer, ProbeValues& values);
};

struct FixedOperationProbe {
    const char* name;
    int code;
    int16_t (*call)(CServerICM& sequencer, ProbeValues& values);
};

std::span<const GenericOperationProbe> GenericOperationProbes();
std::span<const FixedOperationProbe> FixedOperationProbes();
// Operations whose front-sequencer code is not built yet (they answer 1062).
std::span<const char* const> NotBuiltOperations();

}  // namespace vm::vorn::testing
