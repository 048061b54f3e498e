// Automation strings. A BSTR points at UTF-8 bytes followed by a NUL; its byte length is
// kept in front of the text, so it may hold NUL bytes. A null BSTR reads as the empty string.
#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/HResult.h"

#include <string>
#include <string_view>
#include <utility>

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);  // text may be null: length bytes of zero
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
INT SysReAllocString(BSTR* target, LPCOLESTR text);
INT SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters = bytes of UTF-8
UINT SysStringByteLen(BSTR text);

namespace vm::com {

// The bytes of a BSTR.
inline std::string_view BstrView(BSTR text) { return text ? std::string_view(text, SysStringLen(text)) : std::string_view(); }
// A new BSTR holding the text; null only when memory runs out.
inline BSTR AllocBstr(std::string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  Bstr(std::string_view text) : m_p(AllocBstr(text)) {}
  Bstr(const char* text) : m_p(text ? SysAllocString(text) : nullptr) {}
  Bstr(const std::string& text) : Bstr(std::string_view(text)) {}
  Bstr(const Bstr& other) : m_p(other.m_p ? SysAllocStringLen(other.m_p, SysStringLen(other.m_p)) : nullptr) {}
  Bstr(Bstr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ~Bstr() { SysFreeString(m_p); }
  Bstr& operator=(Bstr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }

  BSTR Get() const { return m_p; }
  std::string_view View() const { return BstrView(m_p); }
  std::string Str() const { return std::string(View()); }
  UINT Length() const { return SysStringLen(m_p); }
  bool IsNull() const { return m_p == nullptr; }

  // Address for an out parameter; frees what is held first.
  BSTR* ReleaseAndGetAddressOf() {
    SysFreeString(std::exchange(m_p, nullptr));
    return &m_p;
  }
  void Attach(BSTR p) {
    SysFreeString(m_p);
    m_p = p;
  }
  BSTR Detach() { return std::exchange(m_p, nullptr); }
  // A copy owned by the caller.
  BSTR Copy() const { return m_p ? SysAllocStringLen(m_p, SysStringLen(m_p)) : nullptr; }

 private:
  BSTR m_p = nullptr;
};

}  // namespace vm::com
