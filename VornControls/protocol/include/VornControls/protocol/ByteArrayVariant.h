#pragma once
// Byte arrays carried in VARIANTs, as raw ICM requests and replies travel through dispatch calls.
#include <cstdint>

#include "platform/com/Variant.h"

namespace vm::vorn::detail {

// A VARIANT holding a new one-dimensional array of signed bytes (lower bound 0) with the given bytes.
void MakeByteArray(vm::com::Variant& v, const void* bytes, ULONG count);

// The bytes of a one-dimensional array of bytes held by value, or null when v holds anything else.
const uint8_t* ByteArrayData(const VARIANT& v, ULONG* count);

}  // namespace vm::vorn::detail
