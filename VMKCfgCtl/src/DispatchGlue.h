#pragma once
// Helpers the library's dispatch tables share: each row calls the interface method of the
// object and turns a failed result into the dispatch exception that carries it.
#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Variant.h"

namespace vmkcfg::glue {

// A failure raises the dispatch exception with the error information the method left.
inline void Check(HRESULT hr) {
  if (FAILED(hr)) vm::com::detail::ThrowFromFailedResult(hr);
}

inline void ResultBstr(vm::com::DispatchArgs& a, BSTR value) {
  VARIANT& r = a.Result();
  VariantClear(&r);
  r.vt = VT_BSTR;
  r.bstrVal = value;  // handed over
}
inline void ResultLong(vm::com::DispatchArgs& a, LONG value) {
  VARIANT& r = a.Result();
  VariantClear(&r);
  r.vt = VT_I4;
  r.lVal = value;
}
inline void ResultShort(vm::com::DispatchArgs& a, SHORT value) {
  VARIANT& r = a.Result();
  VariantClear(&r);
  r.vt = VT_I2;
  r.iVal = value;
}
inline void ResultDouble(vm::com::DispatchArgs& a, DOUBLE value) {
  VARIANT& r = a.Result();
  VariantClear(&r);
  r.vt = VT_R8;
  r.dblVal = value;
}
inline void ResultBool(vm::com::DispatchArgs& a, VARIANT_BOOL value) {
  VARIANT& r = a.Result();
  VariantClear(&r);
  r.vt = VT_BOOL;
  r.boolVal = value;
}
inline void ResultDispatch(vm::com::DispatchArgs& a, IDispatch* value) {
  VARIANT& r = a.Result();
  VariantClear(&r);
  r.vt = VT_DISPATCH;
  r.pdispVal = value;  // handed over
}

// Text of a BSTR argument.
inline std::string Text(BSTR s) { return std::string(vm::com::BstrView(s)); }

// Hands a new BSTR to an out parameter.
inline HRESULT Out(BSTR* out, std::string_view text) {
  if (out == nullptr) return E_POINTER;
  *out = vm::com::AllocBstr(text);
  return S_OK;
}
inline HRESULT Out(BSTR* out, const std::string& text) { return Out(out, std::string_view(text)); }
inline HRESULT Out(BSTR* out, const char* text) { return Out(out, std::string_view(text)); }
template <class T, class V>
HRESULT Out(T* out, V value) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

}  // namespace vmkcfg::glue
