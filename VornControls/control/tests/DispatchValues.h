#pragma once
// Values a test passes to and takes from the control's dispatch members: by-reference output
// slots, and one-dimensional arrays in VARIANTs.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn::testing {

using vm::com::Variant;

// By-reference output slots for a call, freed with the test.
class OutputSlots {
public:
    explicit OutputSlots(std::size_t n) : m_slots(n) {
        for (auto& v : m_slots) VariantInit(&v);
    }
    ~OutputSlots() {
        for (auto& v : m_slots) VariantClear(&v);
    }
    Variant Ref(std::size_t i) { return Variant::ByRef(VT_VARIANT, &m_slots[i]); }
    SHORT I2(std::size_t i) const { return m_slots[i].iVal; }
    LONG I4(std::size_t i) const { return m_slots[i].lVal; }
    std::string Text(std::size_t i) const {
        return m_slots[i].vt == VT_BSTR && m_slots[i].bstrVal ? std::string(m_slots[i].bstrVal) : std::string("?");
    }
    const VARIANT& At(std::size_t i) const { return m_slots[i]; }

private:
    std::vector<VARIANT> m_slots;
};

// The elements of a one-dimensional array variant.
template <class T>
std::vector<T> ArrayElements(const VARIANT& v) {
    if (!(v.vt & VT_ARRAY) || !v.parray) return {};
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    std::vector<T> out(static_cast<std::size_t>(upper - lower + 1));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    if (!out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(T));
    SafeArrayUnaccessData(v.parray);
    return out;
}

template <class T>
Variant VariantArray(VARTYPE vt, const std::vector<T>& values) {
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    if (!values.empty()) std::memcpy(psa->pvData, values.data(), values.size() * sizeof(T));
    Variant v;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    v.parray = psa;
    return v;
}

// The texts of a one-dimensional BSTR array variant.
inline std::vector<std::string> TextElements(const VARIANT& v) {
    std::vector<std::string> texts;
    for (BSTR text : ArrayElements<BSTR>(v)) texts.emplace_back(text ? text : "");
    return texts;
}

}  // namespace vm::vorn::testing
