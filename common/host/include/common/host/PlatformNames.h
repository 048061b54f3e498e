#pragma once
#include <cstdint>

namespace vm::host {

// Platform codes 0 to 36 name every controller and drive the stack can talk to. The lookups return
// pointers to static texts; null stands for "no name".

// The product name of a platform; null for an empty entry and for any code outside 0 to 36.
const char* GetPlatformName(int32_t code);

// The platform a name or banner reported by a controller belongs to, or -1:
// "K7" at the start gives 30; else the name compared whole, ignoring case; else the longest name
// that the text begins with, followed by a blank (or by 'B' for platforms 27, 31 and 32).
int32_t GetPlatformFromName(const char* text);

// The family of a platform: "Roskelt" for the Roskelt platforms, otherwise the family of the table;
// null for codes below 2 or above 36 and for platforms of no family.
const char* GetPlatformFamilyName(int32_t code);

// TRUE for the Roskelt platforms 14, 15, 16 and 25.
bool IsRoskeltPlatform(int32_t code);

// The name of a CAN node type (a device profile or one of three platforms); empty when unknown.
const char* GetCANNodeTypeName(int32_t type);

// The platform a CAN node type stands for: 37 -> 27, 38 -> 31, 39 -> 32, any other type 0.
int32_t GetPlatformFromCANNodeType(int32_t type);

}  // namespace vm::host
