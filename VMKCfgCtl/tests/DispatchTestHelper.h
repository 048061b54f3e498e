/*
 * Wraps an IDispatch so that a test can call a member in one line: the name is looked up, the
 * arguments are passed on as VARIANTs, and the outcome is left in hr and error for the test to
 * inspect.
 */
#pragma once
// Late-bound calls by member name, as a script makes them.
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace vmkcfg::test {

// The object is borrowed without a reference, so the test must keep it alive.
class Late {
 public:
  explicit Late(IDispatch* object) : m_object(object) {}

  vm::com::Variant Call(const std::string& name, std::initializer_list<vm::com::Variant> args = {}) {
    vm::com::Variant result;
    // Plain copies: the contents still belong to args, which outlives the call.
    std::vector<VARIANT> list(args.begin(), args.end());
    // Id sets hr too, but it runs before the assignment, so hr ends up with the outcome of the
    // call.
    hr = vm::com::CallMethod(m_object, Id(name), list, &result, &error);
    return result;
  }
  vm::com::Variant Get(const std::string& name, std::initializer_list<vm::com::Variant> index = {}) {
    vm::com::Variant result;
    std::vector<VARIANT> list(index.begin(), index.end());
    hr = vm::com::GetProperty(m_object, Id(name), &result, list, &error);
    return result;
  }
  void Put(const std::string& name, const vm::com::Variant& value) {
    hr = vm::com::PutProperty(m_object, Id(name), value, {}, &error);
  }
  DISPID Id(const std::string& name) {
    DISPID id = DISPID_UNKNOWN;
    hr = vm::com::GetIDOfName(m_object, name, &id);
    return id;
  }

  HRESULT hr = S_OK;
  vm::com::CallError error;

 private:
  IDispatch* m_object;
};

// A result of another type becomes a marker text, so a comparison fails visibly instead of reading
// the wrong union member.
inline std::string Str(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::string(vm::com::BstrView(v.bstrVal)) : std::string("<not text>");
}

}  // namespace vmkcfg::test
