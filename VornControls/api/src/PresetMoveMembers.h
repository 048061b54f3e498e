// The named views of single entries of a move preset's type and parameter tables, and the member
// that reads a whole preset at once.
#pragma once
#include <span>

#include "VornControls/api/ControllerDispatchTable.h"

namespace vm::vorn::api {

std::span<const SpecialMemberHandlers> PresetMoveMemberHandlers();

}  // namespace vm::vorn::api
