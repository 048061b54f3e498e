#pragma once
// The members of the controller control that the connected controller does not have: a member
// answered "Function not available" (66) is not asked again while the connection lasts, and
// answers 66 at once, unlogged: a controller that lacks a member lacks it on every call.
// (internal)

#include <cstdint>

namespace veld::absent_members {

inline constexpr std::int32_t kFunctionNotAvailable = 66;

// True when the operation's member answered 66 on this connection.
bool IsAbsent(const char* label);
// Marks the operation's member absent; false when the table is full.
bool MarkAbsent(const char* label);
// A new connection: every member is asked again.
void Forget();

}  // namespace veld::absent_members
