/*
 * Converts a raw value, described by a numeric type code, into a VARIANT. The code decides how
 * many bytes are read from the pointer, so the two must match. Numbers are copied out bytewise,
 * text becomes a newly allocated BSTR, and unknown codes or invalid dates give VT_EMPTY.
 */
#include "VornControls/protocol/TypedValue.h"

#include <cstring>
#include <new>
#include <string_view>

#include "common/host/PackedDate.h"

namespace vm::vorn {

namespace detail {

// Copying with memcpy lets the value sit at any alignment.
template <class T>
T ReadValue(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The new BSTR passes to out, whose earlier content is overwritten without being released.
// Allocation comes first, so out is unchanged if this throws.
void SetString(VARIANT* out, std::string_view text) {
    BSTR b = vm::com::AllocBstr(text);
    if (!b) throw std::bad_alloc();
    out->vt = VT_BSTR;
    out->bstrVal = b;
}

}  // namespace detail

void TypedValueToVariant(int type, const void* value, VARIANT* out) {
    switch (type) {
        case 0:
        case 4:
        case 6:
            out->vt = VT_I2;
            out->iVal = detail::ReadValue<int16_t>(value);
            return;
        case 1:
        case 5:
        case 7:
        case 23:
        case 24:
            out->vt = VT_I4;
            out->lVal = detail::ReadValue<int32_t>(value);
            return;
        case 2:
            out->vt = VT_R4;
            out->fltVal = detail::ReadValue<float>(value);
            return;
        case 3:
            detail::SetString(out, static_cast<const char*>(value));
            return;
        case 8:
            out->vt = VT_BOOL;
            // Any nonzero word becomes VARIANT_TRUE, which is -1, not 1.
            out->boolVal = detail::ReadValue<int32_t>(value) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case 21: {
            const auto v = detail::ReadValue<uint32_t>(value);
            // Up to four characters are packed with the first in the high byte: 0x41420000 gives
            // "AB". Four full characters leave no NUL, hence the explicit length.
            const char text[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                                  static_cast<char>(v)};
            std::size_t n = 0;
            while (n < 4 && text[n] != '\0') ++n;
            detail::SetString(out, std::string_view(text, n));
            return;
        }
        case 22: {
            const vm::host::PackedDateParts p = vm::host::UnpackDate(detail::ReadValue<uint32_t>(value));
            DATE date = 0;
            if (vm::host::IsValidPackedDate(p) && vm::host::PackedDateToDate(p, &date)) {
                out->vt = VT_DATE;
                out->date = date;
            } else {
                out->vt = VT_EMPTY;
            }
            return;
        }
        default:
            out->vt = VT_EMPTY;
            return;
    }
}

}  // namespace vm::vorn
