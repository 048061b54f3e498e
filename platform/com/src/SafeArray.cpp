/*
 * Implements SAFEARRAY on the C heap as a zeroed descriptor plus one block of elements. Bounds are
 * stored in reverse, so rgsabound[0] is the rightmost dimension, while callers count dimensions
 * from the left. The leftmost index varies fastest in memory, which lets SafeArrayRedim resize the
 * rightmost dimension without rearranging elements. Elements that own strings, variants or
 * interfaces are duplicated on copy and released on clearing, and the others are handled as bytes.
 * A nonzero lock count blocks destroying and resizing.
 */
#include "platform/com/SafeArray.h"

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A size of 0 marks a type that arrays cannot hold, and SafeArrayCreate refuses it.
ULONG SafeArrayElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(IUnknown*);
    default: return 0;
  }
}

USHORT SafeArrayFeatures(VARTYPE vt) {
  USHORT f = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) f |= FADF_BSTR;
  if (vt == VT_VARIANT) f |= FADF_VARIANT;
  if (vt == VT_UNKNOWN) f |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) f |= FADF_DISPATCH;
  return f;
}

// Elements of these types own strings or objects; the others are plain values, copied and
// dropped as bytes.
bool ElementsOwn(VARTYPE vt) { return vt == VT_BSTR || vt == VT_VARIANT || vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// Releases what the elements own and zeroes them.
void SafeArrayClearElements(SAFEARRAY* psa, ULONG first, ULONG count) {
  char* base = static_cast<char*>(psa->pvData) + std::size_t(first) * psa->cbElements;
  for (ULONG i = 0; i < count; ++i) {
    void* element = base + std::size_t(i) * psa->cbElements;
    switch (psa->vt) {
      case VT_BSTR: SysFreeString(*static_cast<BSTR*>(element)); break;
      case VT_VARIANT: VariantClear(static_cast<VARIANT*>(element)); break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (auto* p = *static_cast<IUnknown**>(element)) p->Release();
        break;
      default: break;
    }
  }
  // Zeroed elements read as a null string, an empty variant or a null pointer, so clearing the
  // same range twice releases nothing twice.
  std::memset(base, 0, std::size_t(count) * psa->cbElements);
}

// Copies one element, duplicating what it owns. dest must hold no owned value.
HRESULT SafeArrayCopyElement(VARTYPE vt, ULONG size, void* dest, const void* src) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      BSTR copy = nullptr;
      if (s) {
        // Copying by stored length keeps any null characters inside the string.
        copy = SysAllocStringLen(s, SysStringLen(s));
        if (!copy) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(dest) = copy;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so dest must be a valid empty variant, not
      // leftover bytes.
      VariantInit(static_cast<VARIANT*>(dest));
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* p = *static_cast<IUnknown* const*>(src);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(dest) = p;
      return S_OK;
    }
    default: std::memcpy(dest, src, size); return S_OK;
  }
}

// Offset of an element in elements, or -1 when an index is out of bounds.
long long SafeArrayOffset(const SAFEARRAY* psa, const LONG* indices) {
  // For a 3 by 4 array with lower bounds 0, indices {1, 2} give 1 * 1 + 2 * 3 = 7, as stride grows
  // from 1 to 3 after the first dimension.
  long long offset = 0;
  long long stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {  // d = 0 is the leftmost dimension
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // The subtraction is done in 64 bits, so extreme indices and bounds cannot overflow it.
    const long long rel = static_cast<long long>(indices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return -1;
    offset += rel * stride;
    stride *= b.cElements;
  }
  return offset;
}

}  // namespace

namespace vm::com {
ULONG SafeArrayTotalCount(const SAFEARRAY* psa) {
  if (!psa) return 0;
  unsigned long long n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  // The narrowing loses nothing for arrays made here, since creation and resizing both cap the
  // data at 0x7FFFFFFF bytes.
  return static_cast<ULONG>(n);
}
}  // namespace vm::com

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
  const ULONG size = SafeArrayElementSize(vt);
  if (size == 0 || cDims == 0 || cDims > kSafeArrayMaxDims || !bounds) return nullptr;
  unsigned long long count = 1;
  for (UINT d = 0; d < cDims; ++d) {
    count *= bounds[d].cElements;
    // Testing after each dimension keeps the next product within 64 bits: at most 2^31 bytes so
    // far, times a 32-bit element count.
    if (count * size > 0x7FFFFFFFull) return nullptr;
  }
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!psa) return nullptr;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = SafeArrayFeatures(vt);
  psa->cbElements = size;
  psa->vt = vt;
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = bounds[d];
  // calloc may return null for a zero size, so an empty array still gets room for one element.
  // Zero bytes are also the valid empty state for each element type.
  psa->pvData = std::calloc(count == 0 ? 1 : count, size);
  if (!psa->pvData) {
    std::free(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // Someone may still hold the data pointer, so a locked array is left untouched.
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (ElementsOwn(psa->vt)) SafeArrayClearElements(psa, 0, vm::com::SafeArrayTotalCount(psa));
  std::free(psa->pvData);
  std::free(psa);
  return S_OK;
}

// A null source is a valid copy that yields a null array and S_OK.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!psa) return S_OK;
  SAFEARRAYBOUND bounds[kSafeArrayMaxDims];
  // Undoes the stored order, because SafeArrayCreate expects the leftmost dimension first and
  // reverses the bounds itself.
  for (USHORT d = 0; d < psa->cDims; ++d) bounds[d] = psa->rgsabound[psa->cDims - 1 - d];
  SAFEARRAY* copy = SafeArrayCreate(psa->vt, psa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  const ULONG count = vm::com::SafeArrayTotalCount(psa);
  if (!ElementsOwn(psa->vt)) {
    std::memcpy(copy->pvData, psa->pvData, std::size_t(count) * psa->cbElements);
    *out = copy;
    return S_OK;
  }
  for (ULONG i = 0; i < count; ++i) {
    const HRESULT hr = SafeArrayCopyElement(psa->vt, psa->cbElements, static_cast<char*>(copy->pvData) + std::size_t(i) * psa->cbElements,
                                            static_cast<const char*>(psa->pvData) + std::size_t(i) * psa->cbElements);
    if (FAILED(hr)) {
      // The copy began zeroed, so destroying it releases the elements duplicated so far and passes
      // over the rest.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
  if (!psa || !vt) return E_INVALIDARG;
  *vt = psa->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* lbound) {
  if (!psa || !lbound) return E_INVALIDARG;
  // Dimensions count from 1 at the left: in a two-dimensional array, dimension 1 is rgsabound[1].
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *lbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* ubound) {
  if (!psa || !ubound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: lower bound 1 with 5 elements gives 5, and lower bound 0 with no
  // elements gives -1.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *ubound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // An unlock without a matching lock is refused, since the count would otherwise go below zero.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Each successful call adds a lock and needs its own SafeArrayUnaccessData. Until then the array
// cannot be destroyed or resized, which keeps the returned pointer valid.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  ++psa->cLocks;
  *data = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// The result points into the array's own storage and takes no lock, so a later SafeArrayRedim can
// invalidate it.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** element) {
  if (!psa || !indices || !element) return E_INVALIDARG;
  const long long offset = SafeArrayOffset(psa, indices);
  if (offset < 0) return DISP_E_BADINDEX;
  *element = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

// The caller receives its own copy and must release it. Whatever out held before is overwritten
// without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* out) {
  if (!psa || !indices || !out) return E_INVALIDARG;
  void* element = nullptr;
  const HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &element);
  if (FAILED(hr)) return hr;
  return SafeArrayCopyElement(psa->vt, psa->cbElements, out, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, const void* value) {
  if (!psa || !indices) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, indices, &element);
  if (FAILED(hr)) return hr;
  // Strings and interfaces are passed as the pointer itself, everything else by address.
  const bool byPointer = psa->vt == VT_BSTR || psa->vt == VT_DISPATCH || psa->vt == VT_UNKNOWN;
  if (!value && !byPointer) return E_INVALIDARG;
  // Build the copy first so a failure leaves the old element in place.
  alignas(VARIANT) char fresh[sizeof(VARIANT)] = {};
  if (byPointer) {
    // SafeArrayCopyElement expects the address of a slot holding the pointer, as in the array
    // itself. A null value passes and stores a null element.
    const void* pointer = value;
    hr = SafeArrayCopyElement(psa->vt, psa->cbElements, fresh, &pointer);
  } else {
    hr = SafeArrayCopyElement(psa->vt, psa->cbElements, fresh, value);
  }
  if (FAILED(hr)) return hr;
  const long long offset = (static_cast<char*>(element) - static_cast<char*>(psa->pvData)) / psa->cbElements;
  SafeArrayClearElements(psa, static_cast<ULONG>(offset), 1);
  // Ownership moves with the bytes, so fresh must not be cleared afterwards.
  std::memcpy(element, fresh, psa->cbElements);
  return S_OK;
}

// Only the rightmost dimension changes. Going from 3 by 4 to 3 by 6 keeps the first 12 elements in
// place and adds 6 zeroed ones.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* newBound) {
  if (!psa || !newBound) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const ULONG oldCount = vm::com::SafeArrayTotalCount(psa);
  unsigned long long innerCount = 1;
  for (USHORT d = 1; d < psa->cDims; ++d) innerCount *= psa->rgsabound[d].cElements;
  const unsigned long long newCount = innerCount * newBound->cElements;
  if (newCount * psa->cbElements > 0x7FFFFFFFull) return E_OUTOFMEMORY;
  // Dropped elements must be released before realloc cuts off their storage. They are zeroed as
  // well, so if realloc fails the old bounds still cover valid elements.
  if (newCount < oldCount) SafeArrayClearElements(psa, static_cast<ULONG>(newCount), static_cast<ULONG>(oldCount - newCount));
  // At least one byte is requested, because a zero size may free the block and return null, which
  // would look like a failure.
  void* data = std::realloc(psa->pvData, newCount == 0 ? 1 : std::size_t(newCount) * psa->cbElements);
  if (!data) return E_OUTOFMEMORY;
  if (newCount > oldCount)
    std::memset(static_cast<char*>(data) + std::size_t(oldCount) * psa->cbElements, 0, std::size_t(newCount - oldCount) * psa->cbElements);
  psa->pvData = data;
  psa->rgsabound[0] = *newBound;
  return S_OK;
}
