/*
 * Encodes automation values into a call message and decodes them again, with every number
 * little-endian on the wire. A variant goes out as its type word followed by its value; an array
 * repeats its element type, then gives its bounds and its elements, which may themselves be
 * variants, so the variant and array functions call each other. Object references pass through the
 * caller's RefTable in both directions. While reading, counts are checked against the bytes left
 * in the frame, memory against the DecodeBudget, and nesting against a depth limit. Small plain
 * arrays can be handed back and used again by later decodes on the same thread, which is the only
 * state kept between calls.
 */
#include "Marshal.h"

#include "Protocol.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace vm::com::remote::detail {

namespace {

// VT_VARIANT counts as supported because arrays and by-reference variants may hold one;
// WriteVariant and ReadVariant refuse it separately as the type of a plain value.
bool IsSupportedBase(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_BOOL:
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY:
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: case VT_VARIANT:
      return true;
    default:
      return false;
  }
}

// VT_CY travels as a single value but not as an array element. A type word that still carries
// VT_ARRAY or VT_BYREF matches no case of IsSupportedBase, so callers mask those bits off first.
bool IsArrayElement(VARTYPE vt) { return vt != VT_EMPTY && vt != VT_NULL && vt != VT_CY && IsSupportedBase(vt); }

// A run of `count` plain values of `size` bytes each (one value of a variant, or an array's), each
// little-endian whatever this machine's order, in one step each way: an array of numbers costs a
// pass over its bytes, not a call per element.
template <typename Value>
void PutEach(std::uint8_t* out, const std::uint8_t* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Copied through a local because neither buffer has to be aligned for Value.
    Value v;
    std::memcpy(&v, values + i * sizeof(Value), sizeof(Value));
    ipc::PutLittleEndian(out + i * sizeof(Value), v);
  }
}

template <typename Value>
void GetEach(std::uint8_t* values, const std::uint8_t* in, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Value v = ipc::GetLittleEndian<Value>(in + i * sizeof(Value));
    std::memcpy(values + i * sizeof(Value), &v, sizeof(Value));
  }
}

void WritePlainRun(ipc::WireWriter& w, const std::uint8_t* values, std::size_t count, std::size_t size) {
  // An empty run may come with a null pointer, which memcpy must not be given even for zero bytes.
  if (count == 0) return;
  std::uint8_t* out = w.Extend(count * size).data();
  switch (size) {
    case 1: std::memcpy(out, values, count); break;
    case 2: PutEach<std::uint16_t>(out, values, count); break;
    case 4: PutEach<std::uint32_t>(out, values, count); break;
    // Callers pass the size PlainValueSize gives for a plain type, so what reaches this case is 8.
    default: PutEach<std::uint64_t>(out, values, count); break;
  }
}

bool ReadPlainRun(ipc::WireReader& r, std::uint8_t* values, std::size_t count, std::size_t size) {
  // Takes the whole run from the frame at once: if it is too short, the reader fails and no value
  // has been touched.
  const std::span<const std::uint8_t> in = r.Next(count * size);
  if (r.Failed()) return false;
  if (count == 0) return true;
  switch (size) {
    case 1: std::memcpy(values, in.data(), count); break;
    case 2: GetEach<std::uint16_t>(values, in.data(), count); break;
    case 4: GetEach<std::uint32_t>(values, in.data(), count); break;
    default: GetEach<std::uint64_t>(values, in.data(), count); break;
  }
  return true;
}

void WriteBstr(ipc::WireWriter& w, BSTR s) {
  // The leading byte keeps a null string apart from an empty one.
  w.U8(s ? 1 : 0);
  if (s) w.Text(BstrView(s));
}

bool ReadBstr(ipc::WireReader& r, BSTR* out, DecodeBudget& budget) {
  *out = nullptr;
  const auto present = r.U8();
  if (present > 1) r.Fail();
  if (r.Failed()) return false;
  if (!present) return true;
  const auto bytes = r.Bytes();
  // Charged before the allocation, with room for a four-byte length and a terminator: "abc" costs
  // 3 + 4 + 1 = 8 bytes.
  if (r.Failed() || !budget.Take(bytes.size() + sizeof(std::uint32_t) + 1)) return false;
  *out = SysAllocStringLen(reinterpret_cast<const char*>(bytes.data()), static_cast<UINT>(bytes.size()));
  return *out != nullptr;
}

const IID& RefIid(VARTYPE vt) { return vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown; }

// The arrays this thread keeps for its next decoded ones (KeepDecodedArray), freed with the thread.
constexpr std::size_t kKeptArrays = 4;
// Enough for 32 values of eight bytes or 64 of four; a larger array is left to its caller to free.
constexpr std::size_t kKeptArrayBytes = 256;
struct KeptArrays {
  SAFEARRAY* arrays[kKeptArrays] = {};
  ~KeptArrays() {
    for (SAFEARRAY* psa : arrays) SafeArrayDestroy(psa);
  }
};
// One set per thread, so taking and keeping arrays needs no lock.
thread_local KeptArrays t_kept;

// A kept array of the type and count, with its bounds set; null when none is kept.
SAFEARRAY* TakeKeptArray(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (dims != 1) return nullptr;
  for (SAFEARRAY*& psa : t_kept.arrays) {
    // The element count must match exactly, since the memory is not resized. The lower bound is
    // free to differ because it is overwritten: an array kept as 0..9 can serve a request for
    // 1..10.
    if (!psa || psa->vt != vt || psa->rgsabound[0].cElements != bounds[0].cElements) continue;
    // Emptying the slot hands ownership to the caller; otherwise the same array could be given out
    // twice.
    SAFEARRAY* taken = std::exchange(psa, nullptr);
    taken->rgsabound[0].lLbound = bounds[0].lLbound;
    return taken;
  }
  return nullptr;
}

// Layout: element type, number of dimensions, count and lower bound of each dimension, then the
// elements. A VT_I4 array with bounds 1..3 is written as 3, 1, 3, 1 and twelve bytes of values. An
// error from an element leaves the message partly written, so the caller must drop it.
HRESULT WriteArray(ipc::WireWriter& w, SAFEARRAY* psa, RefTable& refs) {
  if (!psa) {
    w.U16(0);  // a null array
    return S_OK;
  }
  VARTYPE vt = psa->vt;
  if (!IsArrayElement(vt)) return DISP_E_BADVARTYPE;
  const UINT dims = SafeArrayGetDim(psa);
  w.U16(vt);
  w.U16(static_cast<std::uint16_t>(dims));
  for (UINT d = 1; d <= dims; ++d) {
    LONG lb = 0, ub = -1;
    SafeArrayGetLBound(psa, d, &lb);
    SafeArrayGetUBound(psa, d, &ub);
    // Widened before subtracting, so that extreme bounds cannot overflow a LONG. Bounds -5..4 give
    // 4 + 5 + 1 = 10.
    w.U32(static_cast<std::uint32_t>(static_cast<std::int64_t>(ub) - lb + 1));
    w.I32(lb);
  }
  const ULONG count = SafeArrayTotalCount(psa);
  const auto* data = static_cast<const std::uint8_t*>(psa->pvData);
  const std::size_t size = psa->cbElements;
  // PlainValueSize is 0 for strings, references and variants, which sends them to the element loop
  // below.
  if (size == PlainValueSize(vt)) {
    WritePlainRun(w, data, count, size);
    return S_OK;
  }
  for (ULONG i = 0; i < count; ++i) {
    const void* element = data + i * size;
    switch (vt) {
      case VT_BSTR: WriteBstr(w, *static_cast<BSTR const*>(element)); break;
      case VT_VARIANT: {
        const HRESULT hr = WriteVariant(w, *static_cast<const VARIANT*>(element), refs);
        if (FAILED(hr)) return hr;
        break;
      }
      case VT_DISPATCH:
      case VT_UNKNOWN: refs.WriteRef(w, *static_cast<IUnknown* const*>(element), RefIid(vt)); break;
      default: return DISP_E_BADVARTYPE;  // plain values of another size than their type's
    }
  }
  return S_OK;
}

bool ReadArray(ipc::WireReader& r, SAFEARRAY** out, RefTable& refs, DecodeBudget& budget, unsigned depth) {
  *out = nullptr;
  const VARTYPE vt = r.U16();
  if (r.Failed()) return false;
  // 0 is VT_EMPTY, which is no valid element type, so it is free to mark a null array.
  if (vt == 0) return true;  // a null array
  const UINT dims = r.U16();
  // The dimension count has to be checked before the loop fills bounds, which has room for
  // kSafeArrayMaxDims entries.
  if (!IsArrayElement(vt) || dims == 0 || dims > kSafeArrayMaxDims) return false;
  SAFEARRAYBOUND bounds[kSafeArrayMaxDims];
  std::uint64_t total = 1;
  // Every element takes at least this many bytes of the frame, so a count beyond what is left is
  // a lie, and the array is never allocated for it.
  const std::size_t smallest = vt == VT_VARIANT ? 2 : std::max<std::size_t>(1, PlainValueSize(vt));
  for (UINT d = 0; d < dims; ++d) {
    bounds[d].cElements = r.U32();
    bounds[d].lLbound = r.I32();
    // Checked after each dimension, not once at the end, so the product stays small before the
    // next 32-bit count multiplies it. With 100 bytes left, a VT_I4 array may have at most 25
    // elements.
    total *= bounds[d].cElements;
    if (r.Failed() || total > r.Remaining() / smallest) return false;
  }
  // The elements' memory, which may be several times their wire bytes, before it is taken.
  const std::size_t elementBytes = vt == VT_VARIANT ? sizeof(VARIANT)
                                   : vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN ? sizeof(void*)
                                                                                            : PlainValueSize(vt);
  // This pays for the element slots alone; strings and nested arrays inside them charge the budget
  // as they are read.
  if (!budget.Take(static_cast<std::size_t>(total) * elementBytes)) return false;
  // Every element is read into the array below, so a kept one needs no clearing.
  SAFEARRAY* psa = TakeKeptArray(vt, dims, bounds);
  if (!psa) psa = SafeArrayCreate(vt, dims, bounds);
  if (!psa) return false;
  auto* data = static_cast<std::uint8_t*>(psa->pvData);
  const std::size_t size = psa->cbElements;
  bool ok = true;
  if (size == PlainValueSize(vt)) {
    ok = ReadPlainRun(r, data, static_cast<std::size_t>(total), size);
  } else {
    for (std::uint64_t i = 0; ok && i < total; ++i) {
      void* element = data + i * size;
      switch (vt) {
        case VT_BSTR: ok = ReadBstr(r, static_cast<BSTR*>(element), budget); break;
        case VT_VARIANT: {
          VARTYPE wire = 0;
          // ReadVariant returns a by-reference variant as a plain value, so only the wire type
          // shows that an element was one, and such an element is refused. The deeper level bounds
          // arrays nested within arrays.
          ok = ReadVariant(r, static_cast<VARIANT*>(element), &wire, refs, budget, depth + 1) && !(wire & VT_BYREF);
          break;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: ok = refs.ReadRef(r, RefIid(vt), static_cast<IUnknown**>(element)); break;
        default: ok = false; break;  // plain values of another size than their type's
      }
    }
  }
  // Elements not reached are still zero from SafeArrayCreate, so destroying the array releases
  // just what was decoded.
  if (!ok) {
    SafeArrayDestroy(psa);
    return false;
  }
  *out = psa;
  return true;
}

// A by-value view of what a by-reference variant points at (owning nothing).
VARIANT Referent(const VARIANT& v) {
  VARIANT view;
  VariantInit(&view);
  const VARTYPE base = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  view.vt = base;
  if (!v.byref) return view;
  if (base & VT_ARRAY) {
    view.parray = *v.pparray;
  } else if (base == VT_BSTR) {
    view.bstrVal = *v.pbstrVal;
  } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
    view.punkVal = *v.ppunkVal;
  } else if (const std::size_t size = PlainValueSize(base)) {
    // The plain members of the union share the address of llVal, so copying size bytes there fills
    // the member the type names.
    std::memcpy(&view.llVal, v.byref, size);
  }
  return view;
}

}  // namespace

// True passes ownership to this thread's slots, and the caller must not touch the array again.
// When all slots are taken the array is refused; none is evicted.
bool KeepDecodedArray(SAFEARRAY* psa) {
  // Only arrays as ReadArray makes them, of plain values: nothing in them owns anything.
  if (!psa || psa->cDims != 1 || psa->cLocks != 0 || psa->fFeatures != FADF_HAVEVARTYPE || !psa->pvData ||
      !IsArrayElement(psa->vt) || PlainValueSize(psa->vt) == 0 || psa->cbElements != PlainValueSize(psa->vt) ||
      std::size_t(psa->rgsabound[0].cElements) * psa->cbElements > kKeptArrayBytes)
    return false;
  for (SAFEARRAY*& slot : t_kept.arrays) {
    if (slot) continue;
    slot = psa;
    return true;
  }
  return false;
}

// A plain type added to IsSupportedBase needs its size here too: with 0, WritePlainRun would
// reserve no bytes and still copy eight.
std::size_t PlainValueSize(VARTYPE base) {
  switch (base) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    default: return 0;
  }
}

void WriteGuid(ipc::WireWriter& w, REFGUID g) {
  w.U32(g.Data1);
  w.U16(g.Data2);
  w.U16(g.Data3);
  w.Raw(g.Data4, 8);
}

// Does not check the reader; the caller looks at r.Failed() before using the result.
GUID ReadGuid(ipc::WireReader& r) {
  GUID g{};
  g.Data1 = r.U32();
  g.Data2 = r.U16();
  g.Data3 = r.U16();
  r.Raw(g.Data4, 8);
  return g;
}

HRESULT WriteVariant(ipc::WireWriter& w, const VARIANT& v, RefTable& refs) {
  const bool byRef = v.vt & VT_BYREF;
  const VARTYPE base = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  if (byRef && base == VT_VARIANT) {
    // One level of indirection is allowed, which also ends the recursion below after a single
    // step.
    if (!v.pvarVal || (v.pvarVal->vt & VT_BYREF)) return DISP_E_BADVARTYPE;
    w.U16(v.vt);
    return WriteVariant(w, *v.pvarVal, refs);
  }
  // The type checks come before the first write, so a type refused here adds nothing to the
  // message.
  if (!(base & VT_ARRAY) && (!IsSupportedBase(base) || base == VT_VARIANT)) return DISP_E_BADVARTYPE;
  if ((base & VT_ARRAY) && !IsArrayElement(static_cast<VARTYPE>(base & VT_TYPEMASK))) return DISP_E_BADVARTYPE;
  if (byRef && !v.byref) return E_POINTER;
  // A shallow copy in both cases: v still owns the contents, so value must not be cleared.
  const VARIANT value = byRef ? Referent(v) : v;
  w.U16(v.vt);
  if (base & VT_ARRAY) return WriteArray(w, value.parray, refs);
  switch (base) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_BSTR: WriteBstr(w, value.bstrVal); return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: refs.WriteRef(w, value.punkVal, RefIid(base)); return S_OK;
    default:
      WritePlainRun(w, reinterpret_cast<const std::uint8_t*>(&value.llVal), 1, PlainValueSize(base));
      return S_OK;
  }
}

bool ReadVariant(ipc::WireReader& r, VARIANT* out, VARTYPE* wireType, RefTable& refs, DecodeBudget& budget,
                 unsigned depth) {
  VariantInit(out);
  const VARTYPE wire = r.U16();
  *wireType = wire;
  if (r.Failed() || depth > proto::kMaxVariantDepth) return false;
  const VARTYPE base = static_cast<VARTYPE>(wire & ~VT_BYREF);
  if (wire & VT_BYREF) {
    if (base == VT_VARIANT) {
      VARTYPE inner = 0;
      // The inner type goes to a local, so *wireType still reports the outer by-reference variant.
      // When the inner one is by reference too, this returns false with *out already filled, so
      // the caller clears *out on failure as well.
      return ReadVariant(r, out, &inner, refs, budget, depth + 1) && !(inner & VT_BYREF);
    }
    if (base == VT_EMPTY || base == VT_NULL) return false;
  }
  if (base & VT_ARRAY) {
    if (base & ~(VT_ARRAY | VT_TYPEMASK)) return false;
    SAFEARRAY* psa = nullptr;
    if (!ReadArray(r, &psa, refs, budget, depth)) return false;
    // The element type arrives twice, in the variant's type word and in the array, and both must
    // agree. A null array has only the first.
    if (psa && psa->vt != (base & VT_TYPEMASK)) {
      SafeArrayDestroy(psa);
      return false;
    }
    out->vt = base;
    out->parray = psa;
    return true;
  }
  if (!IsSupportedBase(base) || base == VT_VARIANT) return false;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL: out->vt = base; return true;
    case VT_BSTR: {
      BSTR s = nullptr;
      if (!ReadBstr(r, &s, budget)) return false;
      out->vt = VT_BSTR;
      out->bstrVal = s;
      return true;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* object = nullptr;
      if (!refs.ReadRef(r, RefIid(base), &object)) return false;
      out->vt = base;
      out->punkVal = object;
      return true;
    }
    default:
      if (!ReadPlainRun(r, reinterpret_cast<std::uint8_t*>(&out->llVal), 1, PlainValueSize(base))) return false;
      out->vt = base;
      return true;
  }
}

// Takes over value on every path: it is either moved to the target or cleared.
void StoreByRef(const VARIANT& target, VARIANT* value) {
  const VARTYPE base = static_cast<VARTYPE>(target.vt & ~VT_BYREF);
  if (!(target.vt & VT_BYREF) || !target.byref) {
    VariantClear(value);
    return;
  }
  if (base == VT_VARIANT) {
    VariantClear(target.pvarVal);
    *target.pvarVal = *value;
    // Reset without clearing, because the target now owns the contents and VariantClear would free
    // them.
    VariantInit(value);
    return;
  }
  if (value->vt != base) {  // the other side answered with another type: leave the caller's value
    VariantClear(value);
    return;
  }
  if (base & VT_ARRAY) {
    if (*target.pparray) SafeArrayDestroy(*target.pparray);
    *target.pparray = value->parray;
  } else if (base == VT_BSTR) {
    SysFreeString(*target.pbstrVal);
    *target.pbstrVal = value->bstrVal;
  } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
    if (*target.ppunkVal) (*target.ppunkVal)->Release();
    *target.ppunkVal = value->punkVal;
  } else {
    // Copies only the type's own bytes: a VT_I2 target has room for two, and more would overwrite
    // the caller's neighbouring memory.
    std::memcpy(target.byref, &value->llVal, PlainValueSize(base));
  }
  VariantInit(value);
}

}  // namespace vm::com::remote::detail
