#include "PresetMoveMembers.h"

#include "ControllerForwardingSupport.h"

namespace vm::vorn::api {

namespace preset_detail {

using forwarding::Check;
using forwarding::SequencerOf;

// The host code of a controller that does not know the newer preset request.
constexpr int16_t kErrFunctionNotAvailable = 66;

// A view addresses one entry of a preset's table: a fixed selector, or one chosen by the
// acceleration format (nFmt, the member's second argument): 1 and 2 pick their own entries, any
// other value the first form.
template <int16_t Selector>
struct FixedSelector {
    static constexpr int kIndexArgs = 1;
    static int16_t Of(com::DispatchArgs&) { return Selector; }
};

template <int16_t ForFormat1, int16_t ForFormat2, int16_t Otherwise>
struct FormatSelector {
    static constexpr int kIndexArgs = 2;
    static int16_t Of(com::DispatchArgs& a) {
        const int16_t format = a.I2(1);
        return format == 1 ? ForFormat1 : format == 2 ? ForFormat2 : Otherwise;
    }
};

template <class Select>
void ParameterGet(void* control, com::DispatchArgs& a) {
    CServerICM& sequencer = SequencerOf(control);
    float value = 0.0f;
    Check(sequencer.GetPresetMoveParameter(a.I2(0), Select::Of(a), &value));
    forwarding::ReturnR4(a, value);
}

template <class Select>
void ParameterPut(void* control, com::DispatchArgs& a) {
    CServerICM& sequencer = SequencerOf(control);
    Check(sequencer.SetPresetMoveParameter(a.I2(0), Select::Of(a), a.R4(Select::kIndexArgs)));
}

template <class Select>
void TypeGet(void* control, com::DispatchArgs& a) {
    CServerICM& sequencer = SequencerOf(control);
    int16_t value = 0;
    Check(sequencer.GetPresetMoveType(a.I2(0), Select::Of(a), &value));
    forwarding::ReturnI2(a, value);
}

template <class Select>
void TypePut(void* control, com::DispatchArgs& a) {
    CServerICM& sequencer = SequencerOf(control);
    Check(sequencer.SetPresetMoveType(a.I2(0), Select::Of(a), a.I2(Select::kIndexArgs)));
}

// Reads one preset in one request; a controller that answers 66 to it is asked the older request.
// The type and sub-type reach the caller only on success; the reals go straight to the caller.
void GetPresetMoveDataHandler(void* control, com::DispatchArgs& a) {
    CServerICM& sequencer = SequencerOf(control);
    int16_t type = 0;
    int16_t subType = 0;
    float* position = forwarding::OutR4(a, 4);
    float* speed = forwarding::OutR4(a, 5);
    float* accel = forwarding::OutR4(a, 6);
    float* decel = forwarding::OutR4(a, 7);
    int16_t result = sequencer.GetPresetMoveData(a.I2(0), a.I2(1), &type, &subType, position, speed, accel, decel);
    if (result == kErrFunctionNotAvailable)
        result = sequencer.GetPresetMoveDataOld(a.I2(0), &type, &subType, position, speed, accel, decel);
    Check(result);
    *forwarding::OutI2(a, 2) = type;
    *forwarding::OutI2(a, 3) = subType;
}

using Position = FixedSelector<0>;
using Speed = FixedSelector<1>;
using Accel = FormatSelector<4, 6, 2>;
using Decel = FormatSelector<5, 7, 3>;
using HomeTypeOrJogDirection = FixedSelector<1>;

constexpr SpecialMemberHandlers kPresetMembers[] = {
    {"PresetMovePosition", &ParameterGet<Position>, &ParameterPut<Position>},
    {"PresetMoveSpeed", &ParameterGet<Speed>, &ParameterPut<Speed>},
    {"PresetJogSpeed", &ParameterGet<Speed>, &ParameterPut<Speed>},
    {"PresetAccel", &ParameterGet<Accel>, &ParameterPut<Accel>},
    {"PresetDecel", &ParameterGet<Decel>, &ParameterPut<Decel>},
    {"PresetMoveHomeType", &TypeGet<HomeTypeOrJogDirection>, &TypePut<HomeTypeOrJogDirection>},
    {"PresetJogDirection", &TypeGet<HomeTypeOrJogDirection>, &TypePut<HomeTypeOrJogDirection>},
    {"GetPresetMoveData", &GetPresetMoveDataHandler, nullptr},
};

}  // namespace preset_detail

std::span<const SpecialMemberHandlers> PresetMoveMemberHandlers() { return preset_detail::kPresetMembers; }

}  // namespace vm::vorn::api
