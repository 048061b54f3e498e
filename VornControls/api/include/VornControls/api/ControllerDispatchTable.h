#pragma once
#include <span>
#include <string>
#include <vector>

#include "VornControls/api/ControllerMemberRows.h"
#include "platform/com/DispatchTable.h"

namespace vm::vorn::api {

// The handlers of a member that the control writes itself (a property's get and put, or a method's
// handler as get); null for a half the member does not have.
struct SpecialMemberHandlers {
    const char* name;
    DispatchHandler get = nullptr;
    DispatchHandler put = nullptr;
};

// The rows of the controller control's dispatch table: every member of the type library with the
// forwarding handlers, completed by the control's own handlers. Where the dispatch table differs
// from the type library it takes its own types: DoCamPhase takes nIndex and nSegments as I4 and
// ADCFilter is handled as I2. A special handler for an unknown member, or for a half that a
// forwarding rule already serves, is a program error (std::invalid_argument).
std::vector<com::DispMember> MakeControllerDispatchMembers(std::span<const SpecialMemberHandlers> special);

// "Name get", "Name put" or "Name" for every half the type library declares that neither a
// forwarding rule nor the given handlers serve.
std::vector<std::string> MissingControllerHandlers(std::span<const SpecialMemberHandlers> special);

}  // namespace vm::vorn::api
