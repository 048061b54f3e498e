#pragma once
#include <cstdint>
#include <type_traits>

#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

// The data of a one-dimensional array that a member receives in a VARIANT argument (held directly
// or by reference), for T = long (VT_I4), float (VT_R4) or short (VT_I2). Built empty by the member
// that uses it; the data stays locked while the object lives.
template <class T>
class CVariantArrayData {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, int16_t>,
                  "arrays of long, float or short");

public:
    static constexpr int16_t kErrWrongArraySize = 1130;  // "One or more array(s) are the wrong size"

    CVariantArrayData() = default;
    CVariantArrayData(const CVariantArrayData&) = delete;
    CVariantArrayData& operator=(const CVariantArrayData&) = delete;
    ~CVariantArrayData() {
        if (m_pData) SafeArrayUnaccessData(m_psa);
    }

    // Takes the array out of the argument: its element count, then (when expected is not -1) 1130
    // when the count differs, then its locked data. An array of another element type raises an OLE
    // exception with E_INVALIDARG; an argument without an array leaves the object empty.
    void Access(const VARIANT& v, long expected) {
        constexpr VARTYPE element = std::is_same_v<T, int32_t> ? VT_I4 : std::is_same_v<T, float> ? VT_R4 : VT_I2;
        SAFEARRAY* psa = nullptr;
        VARTYPE held = VT_EMPTY;
        if (v.vt & VT_ARRAY) {
            held = static_cast<VARTYPE>(v.vt & ~(VT_ARRAY | VT_BYREF));
            psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
        }
        if (!psa) return;
        if (held != element) throw com::COleException(E_INVALIDARG);
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper)))
            throw com::COleException(E_INVALIDARG);
        const long count = upper - lower + 1;
        m_nCount = count;
        if (expected != -1 && expected != count) ThrowDispatchError(kErrWrongArraySize);
        void* data = nullptr;
        const HRESULT hr = SafeArrayAccessData(psa, &data);
        if (FAILED(hr)) throw com::COleException(hr);
        m_psa = psa;
        m_nCount = count;
        m_pData = static_cast<T*>(data);
    }

    // Takes an array in the count-first form: element 0 holds the number of elements after it
    // (a real truncated), and the array holds exactly that many + 1, else 1128. An argument without
    // an array leaves the object empty.
    void AccessCounted(const VARIANT& v) {
        Access(v, -1);
        if (!m_pData) return;
        if (m_nCount < 1 || static_cast<long>(m_pData[0]) + 1 != m_nCount) ThrowDispatchError(kErrFirstElementCount);
    }
    // The number element 0 holds (count-first form).
    long CountFirst() const { return static_cast<long>(m_pData[0]); }

    // "The first element in the array must specify the number of elements ( not including itself )"
    static constexpr int16_t kErrFirstElementCount = 1128;
    // "The position array is not optional"
    static constexpr int16_t kErrPositionArrayNotOptional = 1129;

    T* m_pData = nullptr;
    long m_nCount = 0;
    SAFEARRAY* m_psa = nullptr;
};

}  // namespace vm::vorn
