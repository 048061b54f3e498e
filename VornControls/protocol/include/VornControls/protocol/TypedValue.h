#pragma once

#include "platform/com/Variant.h"

namespace vm::vorn {

// Sets out from a value whose type is an API data type code:
//   0, 4, 6            VT_I2 from a 16-bit value
//   1, 5, 7, 23, 24    VT_I4 from a 32-bit value
//   2                  VT_R4
//   3                  VT_BSTR from the NUL-terminated text (bytes passed through unchanged)
//   8                  VT_BOOL: true when the 32-bit value is nonzero
//   21                 VT_BSTR of the four bytes of the 32-bit value, most significant first (up to a NUL)
//   22                 VT_DATE from the 32-bit value as a packed date; VT_EMPTY when it names no real date
//   any other          VT_EMPTY
// out is written without being cleared first: pass an empty VARIANT. A failed string allocation
// throws std::bad_alloc.
void TypedValueToVariant(int type, const void* value, VARIANT* out);

}  // namespace vm::vorn
