/*
 * Carries calls and values between the script engine and COM components. ValueToVariant builds the
 * arguments of a call and VariantToValue reads results, by-reference arguments and collection
 * items; both work through arrays by recursion. DispatchObject wraps an IDispatch pointer as a
 * script object and holds one reference to it for its whole life. Its Invoke converts arguments,
 * makes the call, writes by-reference values back and turns a failed HRESULT into an ErrorInfo,
 * while Enumerate collects the items of a collection before any of them is used.
 */
#include "DispatchBridge.h"

#include <vector>

#include "Errors.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/EnumVariant.h"
#include "platform/com/ErrorInfo.h"

namespace vm::script::detail {

// On success the VARIANT owns what it holds, a string, an array or a reference, and the caller
// must clear it. Empty needs no work, because VariantInit already leaves VT_EMPTY.
bool ValueToVariant(const Value& v, VARIANT* out) {
  VariantInit(out);
  switch (v.type()) {
    case VType::Empty: return true;
    case VType::Null: out->vt = VT_NULL; return true;
    case VType::Boolean:
      out->vt = VT_BOOL;
      out->boolVal = v.boolean() ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case VType::Integer:
      out->vt = VT_I2;
      out->iVal = v.integer();
      return true;
    case VType::Long:
      out->vt = VT_I4;
      out->lVal = v.longValue();
      return true;
    case VType::Double:
      out->vt = VT_R8;
      out->dblVal = v.doubleValue();
      return true;
    case VType::String:
      out->vt = VT_BSTR;
      out->bstrVal = vm::com::AllocBstr(v.string());
      return out->bstrVal != nullptr;
    case VType::Object: {
      out->vt = VT_DISPATCH;
      out->pdispVal = nullptr;
      // Nothing travels as a VT_DISPATCH with a null pointer, so it stays an object for the
      // component and does not turn into Empty.
      if (!v.object()) return true;
      auto* d = dynamic_cast<DispatchObject*>(v.object().get());
      if (!d) {
        out->vt = VT_EMPTY;
        return false;  // an object of the engine itself is not handed to components
      }
      out->pdispVal = d->Dispatch();
      // Clearing a VT_DISPATCH variant releases its pointer, so the variant needs a reference of
      // its own beside the one the DispatchObject holds.
      out->pdispVal->AddRef();
      return true;
    }
    case VType::Date:
      out->vt = VT_DATE;
      out->date = v.date();
      return true;
    case VType::Array: {
      if (v.array().Dimensions() != 1) return false;  // components take vectors only
      const auto& items = v.array().items;
      SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
      if (!sa) return false;
      for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        vm::com::Variant element;
        // Elements go through the same conversion, so an array inside an array works. One element
        // without a VARIANT form fails the whole array; `out` is not yet set at that point, so the
        // partial array must be destroyed here.
        if (!ValueToVariant(items[static_cast<size_t>(i)], &element)) {
          SafeArrayDestroy(sa);
          return false;
        }
        // SafeArrayPutElement stores a copy, so the array does not depend on the local element.
        SafeArrayPutElement(sa, &i, &element);
      }
      out->vt = VT_ARRAY | VT_VARIANT;
      out->parray = sa;
      return true;
    }
  }
  return false;
}

namespace {

// A whole number beyond 32 bits becomes a Double because Long cannot hold it: 2147483647 stays a
// Long, 4294967295 from a VT_UI4 becomes a Double.
Value WholeNumber(long long n) {
  if (n >= -2147483648LL && n <= 2147483647LL) return Value::Long(static_cast<std::int32_t>(n));
  return Value::Double(static_cast<double>(n));
}

// Reads a vector into a script array. Script arrays start at 0, so the lower bound is dropped:
// elements 3 to 5 become items 0 to 2. A null SAFEARRAY and one whose upper bound lies below its
// lower bound both give an empty array.
bool ArrayToValue(SAFEARRAY* sa, VARTYPE elementType, Value& out) {
  if (!sa) {
    out = Value::Arr({});
    return true;
  }
  if (SafeArrayGetDim(sa) != 1) return false;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(sa, 1, &lo);
  SafeArrayGetUBound(sa, 1, &hi);
  std::vector<Value> items;
  for (LONG i = lo; i <= hi; ++i) {
    vm::com::Variant element;
    if (elementType == VT_VARIANT) {
      if (FAILED(SafeArrayGetElement(sa, &i, &element))) return false;
    } else {
      // A typed array: read the element into a variant of its type.
      void* p = nullptr;
      if (FAILED(SafeArrayPtrOfIndex(sa, &i, &p))) return false;
      // The reference points into the array's own data; VariantCopyInd then makes an independent
      // copy that outlives the step.
      vm::com::Variant ref = vm::com::Variant::ByRef(elementType, p);
      if (FAILED(VariantCopyInd(&element, &ref))) return false;
    }
    Value item;
    if (!VariantToValue(element, item)) return false;
    items.push_back(std::move(item));
  }
  out = Value::Arr(std::move(items));
  return true;
}

}  // namespace

bool VariantToValue(const VARIANT& v0, Value& out) {
  const VARIANT* v = &v0;
  // A by-reference VARIANT may point to another one, so the chain is followed to the variant that
  // holds the data.
  while (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (!v->pvarVal) return false;
    v = v->pvarVal;
  }
  // Arrays are taken out before the general by-reference step, which lets them be read in place
  // instead of being copied whole first.
  if (v->vt & VT_ARRAY) {
    SAFEARRAY* sa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
    return ArrayToValue(sa, static_cast<VARTYPE>(v->vt & VT_TYPEMASK), out);
  }
  // `plain` is declared outside the branch because `v` may point to it for the rest of the
  // function.
  vm::com::Variant plain;
  if (v->vt & VT_BYREF) {
    if (FAILED(VariantCopyInd(&plain, v))) return false;
    v = &plain;
  }
  switch (v->vt) {
    case VT_EMPTY: out = Value(); return true;
    case VT_NULL: out = Value::Null(); return true;
    case VT_BOOL: out = Value::Bool(v->boolVal != VARIANT_FALSE); return true;
    case VT_I2: out = Value::Int(v->iVal); return true;
    case VT_I4: out = Value::Long(v->lVal); return true;
    case VT_INT: out = Value::Long(v->intVal); return true;
    case VT_I1: out = Value::Int(v->cVal); return true;
    case VT_UI1: out = Value::Int(v->bVal); return true;
    case VT_UI2: out = Value::Long(v->uiVal); return true;
    case VT_UI4: out = WholeNumber(v->ulVal); return true;
    case VT_UINT: out = WholeNumber(v->uintVal); return true;
    case VT_I8: out = WholeNumber(v->llVal); return true;
    // WholeNumber takes a signed 64-bit value, in which the upper half of this range would turn
    // negative, so the unsigned comparison is made here.
    case VT_UI8: out = v->ullVal <= 2147483647ULL ? Value::Long(static_cast<std::int32_t>(v->ullVal))
                                                   : Value::Double(static_cast<double>(v->ullVal));
      return true;
    case VT_R4: out = Value::Double(v->fltVal); return true;
    case VT_R8: out = Value::Double(v->dblVal); return true;
    case VT_DATE: out = Value::Date(v->date); return true;
    case VT_ERROR: out = Value::Long(v->scode); return true;
    case VT_BSTR: out = Value::Str(std::string(vm::com::BstrView(v->bstrVal))); return true;
    case VT_DISPATCH:
      // The new DispatchObject adds its own reference, so the value outlives the VARIANT it came
      // from. Two conversions of one component give two wrappers, which is why the wrapper carries
      // an identity.
      out = v->pdispVal ? Value::Obj(std::make_shared<DispatchObject>(v->pdispVal)) : Value::Nothing();
      return true;
    case VT_UNKNOWN: {
      if (!v->punkVal) {
        out = Value::Nothing();
        return true;
      }
      vm::com::ComPtr<IDispatch> disp;
      // An object that offers no IDispatch cannot be called from a script, so the conversion
      // fails.
      if (FAILED(v->punkVal->QueryInterface(IID_IDispatch, disp.ReleaseAndGetVoidAddress()))) return false;
      out = Value::Obj(std::make_shared<DispatchObject>(disp.Get()));
      return true;
    }
    default: return false;
  }
}

// `disp` must not be null, and the caller keeps its own reference. COM promises the same pointer
// for one object only when IUnknown is asked for; two IDispatch pointers to it may differ. That
// IUnknown pointer therefore serves as identity, with `disp` itself as the fallback.
DispatchObject::DispatchObject(IDispatch* disp) : disp_(disp), identity_(disp) {
  disp_->AddRef();
  IUnknown* unk = nullptr;
  if (SUCCEEDED(disp_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk))) && unk) {
    identity_ = unk;
    unk->Release();  // the object stays alive through disp_
  }
}

DispatchObject::~DispatchObject() { disp_->Release(); }

// False means that the object gives no enumerator. Once the walk has begun, failures are thrown as
// runtime errors instead, so a collection that breaks midway is not mistaken for something that is
// no collection.
bool DispatchObject::Enumerate(std::vector<Value>& items) {
  // A collection hands out an enumerator through its member DISPID_NEWENUM.
  vm::com::Variant enumerator;
  vm::com::CallError callError;
  SetErrorInfo(0, nullptr);
  // Both kinds are asked for at once, since a component may offer its enumerator as a method or as
  // a property.
  if (FAILED(vm::com::Invoke(disp_, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &enumerator,
                             &callError))) {
    return false;
  }
  // This pointer is borrowed from `enumerator`; `walk` gets a reference of its own from
  // QueryInterface.
  IUnknown* unknown = enumerator.vt == VT_UNKNOWN    ? enumerator.punkVal
                      : enumerator.vt == VT_DISPATCH ? enumerator.pdispVal
                                                     : nullptr;
  vm::com::ComPtr<IEnumVARIANT> walk;
  if (!unknown || FAILED(unknown->QueryInterface(IID_IEnumVARIANT, walk.ReleaseAndGetVoidAddress())) || !walk) {
    return false;
  }
  for (;;) {
    vm::com::Variant element;
    ULONG fetched = 0;
    const HRESULT hr = walk->Next(1, &element, &fetched);
    if (FAILED(hr)) Throw(hr == E_OUTOFMEMORY ? kErrOutOfMemory : kErrInvalidCall);
    // Next answers S_FALSE when fewer items are left than were asked for, which for single items
    // means the end.
    if (hr != S_OK || fetched == 0) return true;
    // An enumerator that never ends would take all memory: a collection has at most as many
    // items as an array may.
    if (items.size() >= kMaxEnumeratedItems) Throw(kErrOutOfMemory);
    Value item;
    if (!VariantToValue(element, item)) Throw(kErrTypeMismatch);
    items.push_back(std::move(item));
  }
}

bool DispatchObject::FindMember(std::string_view name, std::int32_t& id) {
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(vm::com::GetIDOfName(disp_, name, &dispid))) return false;
  id = dispid;
  return true;
}

// Makes one call. `args` is both input and output: by-reference entries are replaced after a
// successful call, and Interpreter::invokeMember copies them on to the script's variables.
bool DispatchObject::Invoke(std::int32_t id, unsigned kind, std::span<Value> args, std::span<const bool> byRef,
                            Value& result, ErrorInfo& error) {
  const size_t n = args.size();
  std::vector<vm::com::Variant> storage(n);  // the values; by-reference arguments point here
  std::vector<VARIANT> passed(n);
  for (size_t i = 0; i < n; ++i) {
    if (!ValueToVariant(args[i], &storage[i])) {
      error.number = DISP_E_TYPEMISMATCH;
      return false;
    }
    if (i < byRef.size() && byRef[i]) {
      // The component gets the address of storage[i]. `storage` has its full size from the start,
      // so these addresses hold until the values are read back.
      passed[i] = vm::com::Variant::ByRef(VT_VARIANT, &storage[i]).Detach();
    } else {
      passed[i] = storage[i];  // a shallow view; storage owns the contents
    }
  }
  // A put through an object-valued "Set" goes as a reference put; components that offer only a
  // plain put take it as one.
  WORD flags = static_cast<WORD>(kind);
  vm::com::Variant out;
  vm::com::CallError callError;
  // Drops an error object left on this thread by earlier work, so that the fallback below cannot
  // report it as the error of this call.
  SetErrorInfo(0, nullptr);
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // A property put has no result, so none is asked for; `out` stays empty and the script sees
  // Empty.
  HRESULT hr = vm::com::Invoke(disp_, id, flags, passed, put ? nullptr : &out, &callError);
  if (hr == DISP_E_MEMBERNOTFOUND && (flags & DISPATCH_PROPERTYPUTREF)) {
    hr = vm::com::Invoke(disp_, id, DISPATCH_PROPERTYPUT, passed, nullptr, &callError);
  }
  if (FAILED(hr)) {
    error.number = hr;
    error.description = callError.description;
    error.source = callError.source;
    // The call's own error details come first. Without a description there, the thread's error
    // object is asked.
    if (error.description.empty()) {
      vm::com::ComPtr<IErrorInfo> info;
      if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        vm::com::Bstr text;
        if (SUCCEEDED(info->GetDescription(text.ReleaseAndGetAddressOf()))) error.description = text.Str();
        vm::com::Bstr source;
        if (SUCCEEDED(info->GetSource(source.ReleaseAndGetAddressOf()))) error.source = source.Str();
      }
    }
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (i < byRef.size() && byRef[i]) {
      Value back;
      // When the component leaves a type the language cannot hold, the argument keeps the value it
      // had before.
      if (VariantToValue(storage[i], back)) args[i] = std::move(back);
    }
  }
  // This failure comes after the component has done its work, so an error here does not mean that
  // the call had no effect.
  if (!VariantToValue(out, result)) {
    error.number = DISP_E_TYPEMISMATCH;
    return false;
  }
  return true;
}

}  // namespace vm::script::detail
