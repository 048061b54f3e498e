/*
 * Implements the ownership rules of VARIANT: clearing releases what a value owns, copying
 * duplicates it, and by-reference values count as borrowed. Strings and arrays are copied in full,
 * while interfaces share one object through an added reference. Copies are finished before the
 * destination is cleared, so a failed copy leaves the destination as it was.
 */
#include "platform/com/Variant.h"

#include "platform/com/Dispatch.h"

#include <cstring>

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// The variant must already be initialised, because its type decides what is released. Random bytes
// could lead to freeing a stray pointer.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  const VARTYPE vt = v->vt;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (v->parray) {
        const HRESULT hr = SafeArrayDestroy(v->parray);
        // A locked array cannot be destroyed, so the variant keeps it and stays unchanged.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH:
          if (v->pdispVal) v->pdispVal->Release();
          break;
        case VT_UNKNOWN:
          if (v->punkVal) v->punkVal->Release();
          break;
        default: break;
      }
    }
  }
  // Resetting to VT_EMPTY makes a second clear harmless.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // Begins as a bitwise copy, which is enough for plain and by-reference values. The cases below
  // replace or add a reference to anything owned.
  VARIANT copy = *src;
  const VARTYPE vt = src->vt;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      copy.parray = nullptr;
      const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    } else {
      switch (vt) {
        case VT_BSTR:
          if (src->bstrVal) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
          }
          break;
        case VT_DISPATCH:
          if (copy.pdispVal) copy.pdispVal->AddRef();
          break;
        case VT_UNKNOWN:
          if (copy.punkVal) copy.punkVal->AddRef();
          break;
        default: break;
      }
    }
  }
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest still holds a locked array, so the finished duplicate has nowhere to go and is
    // released.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// Works like VariantCopy, but a by-reference source is followed first, so dest ends up owning a
// plain value.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!src->byref) return E_INVALIDARG;
  const VARTYPE vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  VARIANT value;
  VariantInit(&value);
  // A reference to a variant may lead to another reference, so this recurses until it finds the
  // value itself.
  if (vt == VT_VARIANT) return VariantCopyInd(dest, src->pvarVal);
  value.vt = vt;
  if (vt & VT_ARRAY) {
    value.parray = *src->pparray;
  } else {
    switch (vt) {
      case VT_I1: value.cVal = *src->pcVal; break;
      case VT_UI1: value.bVal = *src->pbVal; break;
      case VT_I2: value.iVal = *src->piVal; break;
      case VT_UI2: value.uiVal = *src->puiVal; break;
      case VT_BOOL: value.boolVal = *src->pboolVal; break;
      case VT_I4: value.lVal = *src->plVal; break;
      case VT_UI4: value.ulVal = *src->pulVal; break;
      case VT_INT: value.intVal = *src->pintVal; break;
      case VT_UINT: value.uintVal = *src->puintVal; break;
      case VT_ERROR: value.scode = *src->pscode; break;
      case VT_I8: value.llVal = *src->pllVal; break;
      case VT_UI8: value.ullVal = *src->pullVal; break;
      case VT_R4: value.fltVal = *src->pfltVal; break;
      case VT_R8: value.dblVal = *src->pdblVal; break;
      case VT_DATE: value.date = *src->pdate; break;
      case VT_BSTR: value.bstrVal = *src->pbstrVal; break;
      case VT_DISPATCH: value.pdispVal = *src->ppdispVal; break;
      case VT_UNKNOWN: value.punkVal = *src->ppunkVal; break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  // value borrows the referenced storage; VariantCopy makes dest's own copy.
  if (dest == src) {
    // Here dest is itself the by-reference variant. It owns nothing, so it can be overwritten
    // without a clear once the copy exists.
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT hr = VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    *dest = copy;
    return S_OK;
  }
  return VariantCopy(dest, &value);
}

namespace vm::com {

// The variant adds its own reference, and the caller still has to release the one it came with.
Variant::Variant(IDispatch* object) : Variant() {
  vt = VT_DISPATCH;
  pdispVal = object;
  if (object) object->AddRef();
}

Variant::Variant(IUnknown* object) : Variant() {
  vt = VT_UNKNOWN;
  punkVal = object;
  if (object) object->AddRef();
}

// Stores the pointer without copying the array, so clearing the variant destroys it. A null array
// gives an empty variant.
Variant Variant::Array(SAFEARRAY* array) {
  Variant v;
  if (!array) return v;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | array->vt);
  v.parray = array;
  return v;
}

}  // namespace vm::com
