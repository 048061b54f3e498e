// A declarative dispatch table: each member is a row (name, dispatch identifier, parameter
// types, result or property type, handlers), and the table answers GetIDsOfNames
// (names compared without case) and Invoke (methods, property get and put, parameterised
// properties) with the standard failures:
//  - an unknown name: DISP_E_UNKNOWNNAME; an unknown identifier: DISP_E_MEMBERNOTFOUND;
//  - a wrong number of arguments: DISP_E_BADPARAMCOUNT;
//  - an argument that does not convert to the declared type: DISP_E_TYPEMISMATCH, with the
//    argument's position in DISPPARAMS in *puArgErr; the handler does not run;
//  - a put of a property without a put handler: a dispatch exception with the control error
//    383 (CTL_E_SETNOTSUPPORTED, "Set not supported (read-only property)"), a get without a get
//    handler the control error 394 (CTL_E_GETNOTSUPPORTED, "Get not supported (write-only property)");
//  - a handler that raises COleDispatchException or COleException (OleException.h):
//    DISP_E_EXCEPTION with its code or result and text in EXCEPINFO.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/OleException.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vm::com {

enum class DispKind : std::uint8_t { Method, Property };

class DispatchArgs;
// A handler receives the object (as the table's user passed it) and the converted arguments.
using DispHandler = void (*)(void* object, DispatchArgs& args);

// One member. params: the declared types in order (VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL,
// VT_BSTR, VT_DATE, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN; | VT_BYREF for an output).
// type: a method's result (VT_EMPTY for none) or the property's type. A method has its handler
// in get. A property's put handler receives the index arguments and then the new value; a
// null get or put means the property cannot be read or written.
struct DispMember {
  std::string name;
  DISPID id = DISPID_UNKNOWN;
  DispKind kind = DispKind::Method;
  std::vector<VARTYPE> params;
  VARTYPE type = VT_EMPTY;
  DispHandler get = nullptr;
  DispHandler put = nullptr;
};

// Rows of a table: a property that reads and writes (a null handler leaves that side out;
// `index` for a parameterised one), a read-only and a write-only property, and a method.
inline DispMember DispProp(const char* name, DISPID id, VARTYPE type, DispHandler get, DispHandler put,
                           std::vector<VARTYPE> index = {}) {
  return DispMember{name, id, DispKind::Property, std::move(index), type, get, put};
}
inline DispMember DispGet(const char* name, DISPID id, VARTYPE type, DispHandler get, std::vector<VARTYPE> index = {}) {
  return DispProp(name, id, type, get, nullptr, std::move(index));
}
inline DispMember DispPut(const char* name, DISPID id, VARTYPE type, DispHandler put) {
  return DispProp(name, id, type, nullptr, put);
}
inline DispMember DispMethod(const char* name, DISPID id, std::vector<VARTYPE> params, DispHandler call,
                             VARTYPE result = VT_EMPTY) {
  return DispMember{name, id, DispKind::Method, std::move(params), result, call, nullptr};
}

// The arguments of one call, converted to their declared types, and the result.
class DispatchArgs {
 public:
  std::size_t Count() const { return m_count; }
  VARTYPE DeclaredType(std::size_t i) const { return m_declared[i]; }
  // The converted argument i (0 = the first). For a VT_VARIANT parameter the caller's variant
  // itself; for an output the slot the handler writes.
  VARIANT& Arg(std::size_t i) { return m_slots[i]; }

  SHORT I2(std::size_t i) { return m_slots[i].iVal; }
  LONG I4(std::size_t i) { return m_slots[i].lVal; }
  FLOAT R4(std::size_t i) { return m_slots[i].fltVal; }
  DOUBLE R8(std::size_t i) { return m_slots[i].dblVal; }
  DATE Date(std::size_t i) { return m_slots[i].date; }
  // A boolean argument as a 32-bit BOOL (1 or 0).
  BOOL Bool(std::size_t i) { return m_slots[i].boolVal ? TRUE : FALSE; }
  std::string_view Str(std::size_t i) { return BstrView(m_slots[i].bstrVal); }
  BSTR Bstr(std::size_t i) { return m_slots[i].bstrVal; }
  IDispatch* Dispatch(std::size_t i) { return m_slots[i].pdispVal; }
  IUnknown* Unknown(std::size_t i) { return m_slots[i].punkVal; }
  const VARIANT& Var(std::size_t i) { return *m_variantArgs[i]; }

  // The result of a get or a method; converted to the member's declared type afterwards.
  VARIANT& Result() { return m_result; }
  // The member's declared result type (VT_EMPTY for a put or a method without a result).
  VARTYPE ResultType() const { return m_resultType; }
  void SetResult(const VARIANT& v) { VariantCopy(&m_result, &v); }

 private:
  friend class DispatchTable;
  std::size_t m_count = 0;
  const VARTYPE* m_declared = nullptr;
  VARIANT* m_slots = nullptr;
  const VARIANT** m_variantArgs = nullptr;
  VARTYPE m_resultType = VT_EMPTY;
  Variant m_result;
};

class DispatchTable {
 public:
  // Rejects (std::invalid_argument) duplicate names or identifiers: a table is program data.
  explicit DispatchTable(std::vector<DispMember> members);

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
  HRESULT Invoke(void* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) const;

  const DispMember* Find(DISPID id) const;
  const DispMember* Find(std::string_view name) const;
  std::size_t Size() const { return m_members.size(); }

 private:
  std::vector<DispMember> m_members;
  std::unordered_map<DISPID, std::size_t> m_byId;
  std::unordered_map<std::string, std::size_t> m_byName;  // lower-case
};

// ---- Binding member functions to rows -------------------------------------------------
//
// Bind<&T::Fn>() makes a handler for a member function of T: its parameters are taken from
// the call's arguments in order (SHORT, LONG/BOOL, FLOAT, DOUBLE/DATE, bool, VARIANT_BOOL,
// std::string_view, const char*, std::string, BSTR, const VARIANT&, IDispatch*, IUnknown*, and
// pointers to those for outputs), and its return value, if any, becomes the result. A put
// binds to a function taking the index arguments and then the value.

namespace detail {

template <class P>
P DispArgAs(DispatchArgs& a, std::size_t i) {
  using U = std::remove_cvref_t<P>;
  VARIANT& v = a.Arg(i);
  const VARTYPE declared = a.DeclaredType(i);
  if constexpr (std::is_same_v<U, VARIANT>) {
    return a.Var(i);
  } else if constexpr (std::is_pointer_v<U>) {
    using Target = std::remove_pointer_t<U>;
    if constexpr (std::is_same_v<Target, VARIANT>) {
      return &v;
    } else if constexpr (std::is_same_v<Target, char>) {
      return v.bstrVal;  // a BSTR (null reads as empty)
    } else if constexpr (std::is_same_v<Target, const char>) {
      return v.bstrVal ? v.bstrVal : "";
    } else if constexpr (std::is_same_v<Target, IDispatch>) {
      return v.pdispVal;
    } else if constexpr (std::is_same_v<Target, IUnknown>) {
      return v.punkVal;
    } else {
      // Output slots: every value field of a variant starts at the same place. A boolean
      // output may be written as a 32-bit BOOL or as a VARIANT_BOOL; any nonzero is true.
      static_assert(sizeof(Target) <= 8, "unsupported output parameter");
      return reinterpret_cast<U>(&v.llVal);
    }
  } else if constexpr (std::is_same_v<U, bool>) {
    return v.boolVal != 0;
  } else if constexpr (std::is_same_v<U, SHORT>) {
    return (declared == VT_BOOL) ? static_cast<SHORT>(v.boolVal) : v.iVal;
  } else if constexpr (std::is_same_v<U, LONG>) {
    return declared == VT_BOOL ? (v.boolVal ? TRUE : FALSE) : declared == VT_I2 ? v.iVal : v.lVal;
  } else if constexpr (std::is_same_v<U, FLOAT>) {
    return v.fltVal;
  } else if constexpr (std::is_same_v<U, DOUBLE>) {
    return declared == VT_R4 ? v.fltVal : v.dblVal;
  } else if constexpr (std::is_same_v<U, std::string_view>) {
    return BstrView(v.bstrVal);
  } else if constexpr (std::is_same_v<U, std::string>) {
    return std::string(BstrView(v.bstrVal));
  } else {
    static_assert(sizeof(U) == 0, "unsupported parameter type");
  }
}

template <class R>
void DispStoreResult(DispatchArgs& a, R&& value) {
  using U = std::remove_cvref_t<R>;
  VARIANT& out = a.Result();
  VariantClear(&out);
  if constexpr (std::is_same_v<U, bool>) {
    out.vt = VT_BOOL, out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if constexpr (std::is_same_v<U, SHORT>) {
    out.vt = VT_I2, out.iVal = value;
  } else if constexpr (std::is_same_v<U, LONG>) {
    out.vt = VT_I4, out.lVal = value;
  } else if constexpr (std::is_same_v<U, FLOAT>) {
    out.vt = VT_R4, out.fltVal = value;
  } else if constexpr (std::is_same_v<U, DOUBLE>) {
    out.vt = VT_R8, out.dblVal = value;
  } else if constexpr (std::is_same_v<U, BSTR>) {
    out.vt = VT_BSTR, out.bstrVal = value;  // the handler hands over its string
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view> ||
                       std::is_same_v<U, const char*>) {
    out.vt = VT_BSTR, out.bstrVal = AllocBstr(std::string_view(value));
  } else if constexpr (std::is_same_v<U, Variant>) {
    static_cast<VARIANT&>(out) = value.Detach();
  } else if constexpr (std::is_same_v<U, VARIANT>) {
    out = value;  // the handler hands over the value
  } else if constexpr (std::is_same_v<U, IDispatch*>) {
    out.vt = VT_DISPATCH, out.pdispVal = value;  // the handler hands over its reference
  } else {
    static_assert(sizeof(U) == 0, "unsupported result type");
  }
}

template <auto Fn, class T, class R, class... P, std::size_t... I>
void DispCall(T* self, DispatchArgs& a, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    (self->*Fn)(DispArgAs<P>(a, I)...);
  } else {
    DispStoreResult(a, (self->*Fn)(DispArgAs<P>(a, I)...));
  }
}

template <auto Fn, class T, class R, class... P, std::size_t... I>
void DispCallConst(const T* self, DispatchArgs& a, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    (self->*Fn)(DispArgAs<P>(a, I)...);
  } else {
    DispStoreResult(a, (self->*Fn)(DispArgAs<P>(a, I)...));
  }
}

template <auto Fn, class T, class... P, std::size_t... I>
HRESULT DispCallDual(T* self, DispatchArgs& a, std::index_sequence<I...>) {
  return (self->*Fn)(DispArgAs<P>(a, I)...);
}

// Calls with the first arguments from the call and the last one pointing at out.
template <auto Fn, class T, class Tuple, class Out, std::size_t... I>
HRESULT DispCallDualRetval(T* self, DispatchArgs& a, Out out, std::index_sequence<I...>) {
  return (self->*Fn)(DispArgAs<std::tuple_element_t<I, Tuple>>(a, I)..., out);
}

template <auto Fn>
struct DispBinder;
template <class T, class R, class... P, R (T::*Fn)(P...)>
struct DispBinder<Fn> {
  static void Handle(void* object, DispatchArgs& a) {
    DispCall<Fn, T, R, P...>(static_cast<T*>(object), a, std::index_sequence_for<P...>{});
  }
};
template <class T, class R, class... P, R (T::*Fn)(P...) const>
struct DispBinder<Fn> {
  static void Handle(void* object, DispatchArgs& a) {
    DispCallConst<Fn, T, R, P...>(static_cast<const T*>(object), a, std::index_sequence_for<P...>{});
  }
};

// A failed result of a dual-interface method becomes a dispatch exception carrying it, with
// the description of the thread's error object when the method set one.
[[noreturn]] void ThrowFromFailedResult(HRESULT hr);

template <auto Fn, bool Retval>
struct DispDualBinder;
template <class T, class... P, HRESULT (T::*Fn)(P...), bool Retval>
struct DispDualBinder<Fn, Retval> {
  static void Handle(void* object, DispatchArgs& a) {
    T* self = static_cast<T*>(object);
    HRESULT hr;
    if constexpr (Retval) {
      constexpr std::size_t n = sizeof...(P) - 1;
      using Out = std::tuple_element_t<n, std::tuple<P...>>;
      static_assert(std::is_pointer_v<Out>, "the last parameter receives the result");
      Variant slot;
      if constexpr (std::is_same_v<Out, VARIANT*>)
        hr = DispCallDualRetval<Fn, T, std::tuple<P...>>(self, a, static_cast<VARIANT*>(&slot), std::make_index_sequence<n>{});
      else
        hr = DispCallDualRetval<Fn, T, std::tuple<P...>>(self, a, reinterpret_cast<Out>(&slot.llVal),
                                                         std::make_index_sequence<n>{});
      if (FAILED(hr)) {
        if constexpr (!std::is_same_v<Out, VARIANT*>) slot.llVal = 0;  // nothing owned on failure
        ThrowFromFailedResult(hr);
      }
      if constexpr (!std::is_same_v<Out, VARIANT*>) {
        using Target = std::remove_pointer_t<Out>;
        if constexpr (std::is_same_v<Target, BSTR>)
          slot.vt = VT_BSTR;
        else if constexpr (std::is_same_v<Target, IDispatch*>)
          slot.vt = VT_DISPATCH;
        else if constexpr (std::is_same_v<Target, IUnknown*>)
          slot.vt = VT_UNKNOWN;
        else if constexpr (std::is_same_v<Target, FLOAT>)
          slot.vt = VT_R4;
        else if constexpr (std::is_same_v<Target, DOUBLE>)
          slot.vt = a.ResultType() == VT_DATE ? VT_DATE : VT_R8;
        else if constexpr (std::is_same_v<Target, SHORT>)
          slot.vt = a.ResultType() == VT_BOOL ? VT_BOOL : VT_I2;
        else if constexpr (std::is_same_v<Target, LONG>)
          slot.vt = a.ResultType() == VT_BOOL ? VT_BOOL : VT_I4;
        else
          static_assert(sizeof(Target) == 0, "unsupported result type");
        if (slot.vt == VT_BOOL) {
          const bool on = slot.lVal != 0;
          slot.llVal = 0;
          slot.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
        }
      }
      VARIANT& out = a.Result();
      VariantClear(&out);
      out = slot.Detach();
    } else {
      hr = DispCallDual<Fn, T, P...>(self, a, std::index_sequence_for<P...>{});
      if (FAILED(hr)) ThrowFromFailedResult(hr);
    }
  }
};

}  // namespace detail

template <auto Fn>
constexpr DispHandler Bind() {
  return &detail::DispBinder<Fn>::Handle;
}

// Binds a dual-interface method returning HRESULT: every parameter comes from the call's
// arguments (outputs declared | VT_BYREF in the row); a failed result becomes a dispatch
// exception carrying it (and the text of the error object the method set).
template <auto Fn>
constexpr DispHandler BindDual() {
  return &detail::DispDualBinder<Fn, false>::Handle;
}
// As BindDual, for a method whose last parameter receives the member's result (a property
// get or a method with a result): the row declares the other parameters and the result type.
template <auto Fn>
constexpr DispHandler BindDualRetval() {
  return &detail::DispDualBinder<Fn, true>::Handle;
}

// ---- IDispatch over a table ---------------------------------------------------------------
//
// Implements the IDispatch methods of Base (IDispatch or an interface extending it) for
// Derived, which provides `static const vm::com::DispatchTable& GetDispatchTable();`. Use it as
// one of ComObject's interfaces: ComObject<Derived, DispatchImpl<Derived, IMyDual>>.
template <class Derived, class Base = IDispatch>
class DispatchImpl : public Base {
 public:
  static constexpr IID kIid = Base::kIid;
  using InterfaceBase = typename Base::InterfaceBase;

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Derived::GetDispatchTable().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    return Derived::GetDispatchTable().Invoke(static_cast<Derived*>(this), id, flags, params, result, excepInfo,
                                              argErr);
  }

 protected:
  ~DispatchImpl() = default;
};

}  // namespace vm::com
