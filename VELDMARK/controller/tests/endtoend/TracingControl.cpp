/*
 * Sits between a COM client and the library's control and writes each dispatch call down as text.
 * The constructor fetches the registered class object, then registers a factory under the same
 * identifier; that factory wraps each control it creates in an object that forwards Invoke first
 * and builds the line from arguments and outcome afterwards. The factory, the wrappers and the
 * TracingControl share one State through shared_ptr, so a wrapper that outlives the TracingControl
 * still has somewhere to write. Its mutex is not held while a forwarded call runs.
 */
#include "TracingControl.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "WrapperMembers.h"
#include "platform/com/ClassTable.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace veld::testing {

using vm::com::ComObject;
using vm::com::ComPtr;

// The library pointer is set before the tracing factory is registered and is read without the lock
// after that; the remaining members are touched under the mutex.
struct TracingControl::State {
  mutable std::mutex mutex;
  ComPtr<IClassFactory> library;
  std::vector<std::string> lines;
  std::set<DISPID> readings;
  std::set<DISPID> polled;
  std::set<DISPID> sortedPairs;
  int instances = 0;
};

namespace {

// %g keeps six significant digits and drops trailing zeros: 2.0 shows as 2, and 0.1f widened to
// double shows as 0.1 instead of its rounding tail.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string ArrayText(const SAFEARRAY* array, VARTYPE type) {
  if (array == nullptr) return "[]";
  const ULONG count = vm::com::SafeArrayTotalCount(array);
  std::string text = "[";
  for (ULONG i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    const auto* data = static_cast<const uint8_t*>(array->pvData);
    switch (type) {
      case VT_I2: text += std::to_string(reinterpret_cast<const SHORT*>(data)[i]); break;
      case VT_I4: text += std::to_string(reinterpret_cast<const LONG*>(data)[i]); break;
      case VT_R4: text += Number(reinterpret_cast<const FLOAT*>(data)[i]); break;
      case VT_R8: text += Number(reinterpret_cast<const double*>(data)[i]); break;
      default: text += '?'; break;
    }
  }
  return text + "]";
}

// "[h a b c d ...]" with its pairs (a b), (c d) ... sorted by their numbers.
std::string PairsSortedText(const std::string& arrayText) {
  std::istringstream in(arrayText.substr(1, arrayText.size() - 2));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.size() % 2 == 0) return arrayText;
  using Pair = std::pair<std::string, std::string>;
  std::vector<Pair> pairs;
  for (size_t i = 1; i + 1 < words.size(); i += 2) pairs.emplace_back(words[i], words[i + 1]);
  // Compared as numbers, since as text 10 would sort before 9: "[2 10 1 9 4]" becomes "[2 9 4 10
  // 1]".
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return std::pair(std::stod(a.first), std::stod(a.second)) < std::pair(std::stod(b.first), std::stod(b.second));
  });
  std::string text = "[" + words[0];
  for (const auto& [first, second] : pairs) text += " " + first + " " + second;
  return text + "]";
}

const char* MemberName(DISPID id) {
  for (const WrapperMember& member : kWrapperMembers)
    if (member.id == id) return member.name;
  return nullptr;
}

const char* KindText(WORD flags) {
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return "put";
  // Clients may send get and method together when they cannot tell which of the two a member is;
  // that pair shows as "call".
  if (flags & DISPATCH_PROPERTYGET && !(flags & DISPATCH_METHOD)) return "get";
  return "call";
}

// Forwards every call to the library's control and records it.
class TracingObject final : public ComObject<TracingObject, _DVornControllerCtrl> {
 public:
  TracingObject(std::shared_ptr<TracingControl::State> state, ComPtr<IDispatch> inner, int number)
      : m_state(std::move(state)), m_inner(std::move(inner)), m_number(number) {}

  HRESULT GetTypeInfoCount(UINT* count) override { return m_inner->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return m_inner->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_inner->GetIDsOfNames(riid, names, count, lcid, ids);
  }

  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argErr) override {
    // A caller may pass null for the result and the exception record. Locals then take their
    // place, so the trace can still show the answer or the error code.
    EXCEPINFO own{};
    EXCEPINFO* exception = info ? info : &own;
    vm::com::Variant value;
    VARIANT* answer = result ? result : &value;
    const HRESULT hr = m_inner->Invoke(id, riid, lcid, flags, params, answer, exception, argErr);

    const char* name = MemberName(id);
    std::string line = "#" + std::to_string(m_number) + " " + (name ? name : "id " + std::to_string(id)) + " " +
                       KindText(flags) + "(";
    // The arguments come last to first.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
      // Rendered after the forwarded call, so a by-reference argument shows what the member left
      // in it, not what the caller put there.
      line += TraceText(params->rgvarg[i - 1]);
      if (i > 1) line += ", ";
    }
    line += ") -> ";
    const size_t call = line.size();
    if (hr == S_OK) {
      // Tested before the display sets, so a call without an answer shows "ok" even for a member
      // marked as a reading.
      if (answer->vt == VT_EMPTY) {
        line += "ok";
      } else if (IsIn(m_state->readings, id)) {
        line += "(reading)";
      } else if ((answer->vt & VT_ARRAY) && IsIn(m_state->sortedPairs, id)) {
        line += PairsSortedText(TraceText(*answer));
      } else {
        line += TraceText(*answer);
      }
    } else if (hr == DISP_E_EXCEPTION) {
      char code[48];
      // An exception record carries its code in wCode or in scode with the other at zero, so scode
      // counts when wCode is 0.
      if (exception->wCode != 0) {
        std::snprintf(code, sizeof code, "error %u", static_cast<unsigned>(exception->wCode));
      } else {
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(exception->scode));
      }
      line += code;
    } else {
      char code[32];
      std::snprintf(code, sizeof code, "failed 0x%08X", static_cast<unsigned>(hr));
      line += code;
    }
    // The strings in an exception record belong to whoever supplied it: the local one is released
    // here, the caller's is left to the caller.
    if (exception == &own) vm::com::ClearExcepInfo(&own);
    {
      std::lock_guard hold(m_state->mutex);
      std::vector<std::string>& lines = m_state->lines;
      // The first `call` characters hold instance, member, kind and arguments. After "#1 X get()
      // -> 3" a new "#1 X get() -> 4" replaces it; another instance, other arguments or a line in
      // between starts a new entry. The lock covers test and write, so no other thread's line can
      // slip in between.
      const bool again =
          m_state->polled.count(id) != 0 && !lines.empty() && lines.back().compare(0, call, line, 0, call) == 0;
      if (again) {
        lines.back() = std::move(line);
      } else {
        lines.push_back(std::move(line));
      }
    }
    return hr;
  }

 private:
  // Whether `id` is one of `members`, a set of the state.
  bool IsIn(const std::set<DISPID>& members, DISPID id) const {
    // Takes the lock itself, and std::mutex is not recursive, so a caller must not hold it
    // already.
    std::lock_guard hold(m_state->mutex);
    return members.count(id) != 0;
  }

  std::shared_ptr<TracingControl::State> m_state;
  ComPtr<IDispatch> m_inner;
  int m_number;
};

class TracingFactory final : public ComObject<TracingFactory, IClassFactory> {
 public:
  explicit TracingFactory(std::shared_ptr<TracingControl::State> state) : m_state(std::move(state)) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IDispatch> inner;
    HRESULT hr = m_state->library->CreateInstance(nullptr, _DVornControllerCtrl::kIid, inner.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    int number = 0;
    {
      std::lock_guard hold(m_state->mutex);
      number = ++m_state->instances;
    }
    ComPtr<TracingObject> object = vm::com::MakeObject<TracingObject>(m_state, std::move(inner), number);
    // The client gets its own reference through QueryInterface; if it asks for an interface the
    // wrapper lacks, the wrapper and its inner control go with the local pointer.
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::shared_ptr<TracingControl::State> m_state;
};

}  // namespace

std::string TraceText(const VARIANT& value) {
  const VARTYPE type = value.vt;
  // By-reference is a flag on top of the base type and is handled first: a VT_I2 reference to 5
  // shows as "&5". Base types without a case below, arrays included, show as "&?".
  if (type & VT_BYREF) {
    const VARTYPE base = static_cast<VARTYPE>(type & ~VT_BYREF);
    if (value.byref == nullptr) return "&null";
    vm::com::Variant copy;
    switch (base) {
      case VT_VARIANT: return "&" + TraceText(*value.pvarVal);
      case VT_I2: copy = vm::com::Variant(*value.piVal); break;
      case VT_I4: copy = vm::com::Variant(*value.plVal); break;
      case VT_R4: copy = vm::com::Variant(*value.pfltVal); break;
      case VT_BOOL: return std::string("&") + (*value.pboolVal ? "true" : "false");
      case VT_BSTR: return "&\"" + std::string(vm::com::BstrView(*value.pbstrVal)) + "\"";
      default: return "&?";
    }
    return "&" + TraceText(copy);
  }
  if (type & VT_ARRAY) return ArrayText(value.parray, static_cast<VARTYPE>(type & ~VT_ARRAY));
  switch (type) {
    case VT_EMPTY: return "empty";
    case VT_I2: return std::to_string(value.iVal);
    case VT_I4: return std::to_string(value.lVal);
    case VT_R4: return Number(value.fltVal);
    case VT_R8: return Number(value.dblVal);
    case VT_BOOL: return value.boolVal ? "true" : "false";
    case VT_BSTR: return "\"" + std::string(vm::com::BstrView(value.bstrVal)) + "\"";
    default: return "type " + std::to_string(type);
  }
}

TracingControl::TracingControl() : m_state(std::make_shared<State>()) {
  // Must come before the registration below: a later lookup could find the tracing factory, whose
  // CreateInstance would then call itself without end.
  m_installed = CoGetClassObject(CLSID_VornController, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                 m_state->library.ReleaseAndGetVoidAddress());
  if (FAILED(m_installed)) return;
  ComPtr<TracingFactory> factory = vm::com::MakeObject<TracingFactory>(m_state);
  m_installed = CoRegisterClassObject(CLSID_VornController, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &m_cookie);
}

TracingControl::~TracingControl() {
  if (m_cookie != 0) CoRevokeClassObject(m_cookie);
}

void TracingControl::ShowAsReading(DISPID id) {
  std::lock_guard hold(m_state->mutex);
  m_state->readings.insert(id);
}

void TracingControl::ShowAsPolled(DISPID id) {
  std::lock_guard hold(m_state->mutex);
  m_state->polled.insert(id);
}

void TracingControl::ShowPairsSorted(DISPID id) {
  std::lock_guard hold(m_state->mutex);
  m_state->sortedPairs.insert(id);
}

std::vector<std::string> TracingControl::Lines() const {
  std::lock_guard hold(m_state->mutex);
  return m_state->lines;
}

void TracingControl::Clear() {
  std::lock_guard hold(m_state->mutex);
  m_state->lines.clear();
}

std::vector<std::string> TracingControl::TakeLines() {
  std::lock_guard hold(m_state->mutex);
  // The swap leaves an empty list, so a polled run that continues after the take starts a new
  // line.
  return std::exchange(m_state->lines, {});
}

}  // namespace veld::testing
