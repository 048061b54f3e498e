#pragma once
// The value types of a controller's programming interface as the controller describes them, and
// the VARIANT type the definition table keeps their values in.
#include <cstdint>

#include "platform/com/Variant.h"

namespace vm::vorn {

// A 16-bit code 0 to 24 (the Type element of definition documents):
//   0 16-bit integer, 1 32-bit integer, 2 float with decimal places, 3 string,
//   4/5 16/32-bit enumerated, 6/7 16/32-bit hexadecimal, 8 boolean,
//   9 12 15 18 arrays of 16-bit integers, 10 13 16 19 arrays of 32-bit integers,
//   11 14 17 20 arrays of floats, 21 four-character code, 22 packed date and time,
//   23 IPv4 address, 24 unsigned 32-bit integer.
using APIDataType = uint16_t;

inline constexpr APIDataType kAPIDataTypeLast = 24;

// VT_I2, VT_I4, VT_R4, VT_BSTR, VT_BOOL, VT_DATE or an array of VT_I2, VT_I4 or VT_R4 by the codes
// above; VT_EMPTY for a code above 24.
VARTYPE VariantTypeForAPIType(APIDataType type);

}  // namespace vm::vorn
