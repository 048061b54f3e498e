#include "platform/com/DispatchTable.h"

#include "platform/com/ErrorInfo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <new>
#include <span>
#include <stdexcept>

namespace vm::com {

namespace {

std::string DispLower(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The start value of an output slot. A string or object output starts empty: the caller's value
// is not the handler's to read, and a handler that writes the slot without freeing it (as an
// output is written) then loses nothing. A variant output starts as a copy of the caller's value
// (it may carry input, as a request buffer does), and the handler clears it before writing. A
// plain value starts as the caller's value.
void DispLoadOutput(const VARIANT* src, VARTYPE declared, VARIANT* slot) {
  VariantInit(slot);
  const VARTYPE base = static_cast<VARTYPE>(declared & ~VT_BYREF);
  if (base == VT_VARIANT) {
    VariantCopyInd(slot, src->pvarVal);
    return;
  }
  if (base == VT_BSTR || base == VT_DISPATCH || base == VT_UNKNOWN || (base & VT_ARRAY)) {
    slot->vt = base;
    return;
  }
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, src, 0, base))) {
    VariantInit(slot);
    slot->vt = base;
    return;
  }
  *slot = converted;
  if (base == VT_BOOL) {  // keep the upper bits clear for a handler writing a 32-bit BOOL
    const VARIANT_BOOL b = slot->boolVal;
    slot->llVal = 0;
    slot->boolVal = b;
  }
}

// Moves an output slot's value into the caller's by-reference argument.
void DispStoreOutput(VARIANT* slot, VARTYPE declared, VARIANT* target) {
  const VARTYPE base = static_cast<VARTYPE>(declared & ~VT_BYREF);
  if (base == VT_BOOL) {
    const VARIANT_BOOL b = slot->lVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    slot->llVal = 0;
    slot->boolVal = b;
  }
  if (base != VT_VARIANT) slot->vt = base;
  if (target->vt == (VT_BYREF | VT_VARIANT)) {
    VARIANT* dest = target->pvarVal;
    VariantClear(dest);
    *dest = *slot;
    VariantInit(slot);
    return;
  }
  switch (base) {
    case VT_I2: *target->piVal = slot->iVal; break;
    case VT_I4: *target->plVal = slot->lVal; break;
    case VT_R4: *target->pfltVal = slot->fltVal; break;
    case VT_R8: *target->pdblVal = slot->dblVal; break;
    case VT_DATE: *target->pdate = slot->date; break;
    case VT_BOOL: *target->pboolVal = slot->boolVal; break;
    case VT_I1: *target->pcVal = slot->cVal; break;
    case VT_UI1: *target->pbVal = slot->bVal; break;
    case VT_BSTR:
      SysFreeString(*target->pbstrVal);
      *target->pbstrVal = slot->bstrVal;
      VariantInit(slot);
      break;
    case VT_DISPATCH:
      if (*target->ppdispVal) (*target->ppdispVal)->Release();
      *target->ppdispVal = slot->pdispVal;
      VariantInit(slot);
      break;
    case VT_UNKNOWN:
      if (*target->ppunkVal) (*target->ppunkVal)->Release();
      *target->ppunkVal = slot->punkVal;
      VariantInit(slot);
      break;
    default: break;
  }
}

}  // namespace

namespace detail {
void ThrowFromFailedResult(HRESULT hr) {
  std::string description, source;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text))) description.assign(BstrView(text));
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetSource(&text))) source.assign(BstrView(text));
    SysFreeString(text);
    info->Release();
  }
  throw COleDispatchException::FromHResult(hr, description, source);
}
}  // namespace detail


DispatchTable::DispatchTable(std::vector<DispMember> members) : m_members(std::move(members)) {
  m_byId.reserve(m_members.size());
  m_byName.reserve(m_members.size());
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    const DispMember& m = m_members[i];
    if (!m_byId.emplace(m.id, i).second) throw std::invalid_argument("duplicate dispatch identifier of " + m.name);
    if (!m_byName.emplace(DispLower(m.name), i).second) throw std::invalid_argument("duplicate member name " + m.name);
  }
}

const DispMember* DispatchTable::Find(DISPID id) const {
  auto it = m_byId.find(id);
  return it == m_byId.end() ? nullptr : &m_members[it->second];
}

const DispMember* DispatchTable::Find(std::string_view name) const {
  auto it = m_byName.find(DispLower(name));
  return it == m_byName.end() ? nullptr : &m_members[it->second];
}

HRESULT DispatchTable::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  const DispMember* m = names[0] ? Find(names[0]) : nullptr;
  ids[0] = m ? m->id : DISPID_UNKNOWN;
  if (!m) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {  // parameter names are not known
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {

// The declared types, converted values and caller's variants of one call's arguments: on the
// stack up to kInline of them, on the heap beyond. The slots start empty (VT_EMPTY).
class ArgumentSpace {
 public:
  explicit ArgumentSpace(UINT n) : m_count(n) {
    if (n > kInline) {
      m_declaredHeap.resize(n);
      m_slotsHeap.resize(n);
      m_variantArgsHeap.resize(n);
    }
    for (VARIANT& slot : Slots()) VariantInit(&slot);
    for (const VARIANT*& arg : VariantArgs()) arg = nullptr;
  }
  ArgumentSpace(const ArgumentSpace&) = delete;
  ArgumentSpace& operator=(const ArgumentSpace&) = delete;

  std::span<VARTYPE> Declared() { return Pick(m_declared, m_declaredHeap); }
  std::span<VARIANT> Slots() { return Pick(m_slots, m_slotsHeap); }
  std::span<const VARIANT*> VariantArgs() { return Pick(m_variantArgs, m_variantArgsHeap); }

 private:
  static constexpr UINT kInline = 8;
  template <typename T>
  std::span<T> Pick(std::array<T, kInline>& inline_, std::vector<T>& heap) {
    return m_count > kInline ? std::span<T>(heap) : std::span<T>(inline_.data(), m_count);
  }
  UINT m_count;
  std::array<VARTYPE, kInline> m_declared{};
  std::array<VARIANT, kInline> m_slots{};
  std::array<const VARIANT*, kInline> m_variantArgs{};
  std::vector<VARTYPE> m_declaredHeap;
  std::vector<VARIANT> m_slotsHeap;
  std::vector<const VARIANT*> m_variantArgsHeap;
};

}  // namespace

HRESULT DispatchTable::Invoke(void* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argErr) const {
  const DispMember* m = Find(id);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;

  bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  const bool isGet = (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
  if (m->kind == DispKind::Method) {
    if (!isGet) return DISP_E_MEMBERNOTFOUND;
    isPut = false;
  } else if (!isPut && !isGet) {
    return DISP_E_MEMBERNOTFOUND;
  }

  // Named arguments: only the value of a put, marked DISPID_PROPERTYPUT.
  if (params->cNamedArgs > 0) {
    if (!isPut || params->cNamedArgs > 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }

  const UINT n = static_cast<UINT>(m->params.size() + (isPut ? 1 : 0));
  if (params->cArgs != n) return DISP_E_BADPARAMCOUNT;
  // A member's few arguments are converted on the stack: a controller's status poll makes
  // hundreds of calls a second, each with an index or two.
  ArgumentSpace space(n);
  const std::span<VARTYPE> declared = space.Declared();
  std::copy(m->params.begin(), m->params.end(), declared.begin());
  if (isPut) declared[n - 1] = m->type;

  // Convert every argument before the handler runs.
  const std::span<VARIANT> slots = space.Slots();
  const std::span<const VARIANT*> variantArgs = space.VariantArgs();
  auto clearSlots = [&] {
    for (auto& s : slots) VariantClear(&s);
  };
  for (UINT i = 0; i < n; ++i) {
    const UINT position = n - 1 - i;  // DISPPARAMS runs from the last argument to the first
    const VARIANT* src = &params->rgvarg[position];
    const VARTYPE want = declared[i];
    if (want & VT_BYREF) {
      if ((src->vt != want && src->vt != (VT_BYREF | VT_VARIANT)) || !src->byref) {
        clearSlots();
        if (argErr) *argErr = position;
        return DISP_E_TYPEMISMATCH;
      }
      DispLoadOutput(src, want, &slots[i]);
    } else if (want == VT_VARIANT) {
      variantArgs[i] = src;
    } else if (FAILED(VariantChangeType(&slots[i], src, 0, want))) {
      clearSlots();
      if (argErr) *argErr = position;
      return DISP_E_TYPEMISMATCH;
    }
  }

  DispHandler handler = isPut ? m->put : m->get;
  if (!handler) {
    clearSlots();
    if (m->kind == DispKind::Method) return DISP_E_MEMBERNOTFOUND;
    const SCODE sc = isPut ? CTL_E_SETNOTSUPPORTED : CTL_E_GETNOTSUPPORTED;
    FillExcepInfo(COleException(sc), excepInfo);
    return DISP_E_EXCEPTION;
  }

  DispatchArgs args;
  args.m_count = n;
  args.m_declared = declared.data();
  args.m_slots = slots.data();
  args.m_variantArgs = variantArgs.data();
  args.m_resultType = isPut ? static_cast<VARTYPE>(VT_EMPTY) : m->type;
  HRESULT hr = S_OK;
  try {
    handler(object, args);
  } catch (const COleDispatchException& e) {
    hr = FillExcepInfo(e, excepInfo);
  } catch (const COleException& e) {
    hr = FillExcepInfo(e, excepInfo);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    FillExcepInfo(COleException(E_FAIL), excepInfo);
    hr = DISP_E_EXCEPTION;
  }
  if (FAILED(hr)) {
    clearSlots();
    return hr;
  }

  for (UINT i = 0; i < n; ++i)
    if (declared[i] & VT_BYREF) DispStoreOutput(&slots[i], declared[i], &params->rgvarg[n - 1 - i]);
  clearSlots();

  if (result) {
    VariantInit(result);
    if (!isPut && m->type != VT_EMPTY) {
      VARIANT& produced = args.Result();
      if (m->type == VT_VARIANT || produced.vt == m->type) {
        *result = produced;
        VariantInit(&produced);
      } else {
        hr = VariantChangeType(result, &produced, 0, m->type);
        if (FAILED(hr)) return hr;
      }
    }
  }
  return S_OK;
}

}  // namespace vm::com
