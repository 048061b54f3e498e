#pragma once
// The spindle classes behind the controller manager's spindle factory.

#include <memory>

#include "VELDMARK/controller/CSpindle.h"

namespace veld {

// A new spindle of the class (argument: CTVXSpindle's PWM flag or CXT45KSpindle's variant flag),
// owned by `owner`.
std::unique_ptr<CSpindle> CreateSpindleObject(SpindleClass cls, int argument, CTVX& owner);

}  // namespace veld
