#pragma once
#include <cstdint>
#include <span>

#include "platform/com/ComTypes.h"

namespace vm::com {
class DispatchArgs;
}

namespace vm::vorn::api {

// The members of the controller control's dispatch interface as the type library declares them,
// generated from the controller API data: 1,144 members numbered by position and the stock
// AboutBox (-552), in table order.

enum class MemberKind : uint8_t { kProperty, kMethod };
enum class MemberAccess : uint8_t { kReadWrite, kReadOnly, kWriteOnly, kMethod };

struct ControllerMemberRow {
    const char* name;
    int32_t id;           // dispatch identifier
    MemberKind kind;
    MemberAccess access;
    VARTYPE type;         // a property's type, a method's result (VT_EMPTY for none)
    uint16_t firstParam;  // into the parameter lists
    uint8_t paramCount;   // index arguments of a property, parameters of a method
};

std::span<const ControllerMemberRow> ControllerMemberRows();
// The declared parameter types of a row (VT_BYREF | type for an output) and their names.
std::span<const VARTYPE> ControllerMemberParamTypes(const ControllerMemberRow& row);
const char* ControllerMemberParamName(const ControllerMemberRow& row, int i);

// A handler of the dispatch table (the platform's DispHandler).
using DispatchHandler = void (*)(void* object, com::DispatchArgs& args);

// A member whose get, put or method call follows one of the two forwarding rules: it calls one
// operation of the control's sequencer, or one method of the host communication server.
enum class MemberHalf : uint8_t { kGet, kPut };  // a method's handler counts as its get
enum class ForwardingRule : uint8_t { kSequencer, kServer };

struct ForwardingHandler {
    const char* member;
    int32_t id;
    MemberHalf half;
    ForwardingRule rule;
    const char* target;  // the sequencer operation or the server method
    DispatchHandler handler;
};

std::span<const ForwardingHandler> ControllerForwardingHandlers();

}  // namespace vm::vorn::api
