/*
 * Parses, prints, creates and hashes GUIDs, and builds the COM entry points at the end on the same
 * helpers. Text conversion goes through GuidFromString and GuidToString, so both sets of functions
 * agree on the format.
 */
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace vm::com {

bool GuidFromString(std::string_view text, GUID* out) {
  if (!out) return false;
  GUID g{};
  // Parsing into a local leaves the caller's GUID unchanged on failure.
  if (!detail::ParseGuid(text, g)) return false;
  *out = g;
  return true;
}

std::string GuidToStringNoBraces(REFGUID g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

std::string GuidToString(REFGUID g) { return "{" + GuidToStringNoBraces(g) + "}"; }

GUID NewGuid() {
  // One engine per thread needs no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t r = engine();
    std::memcpy(bytes + i, &r, 8);
  }
  // Keeps the low four bits as random: 0xFF becomes 0x4F.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
  GUID g;
  // Bytes are joined high byte first, which puts the version digit at the front of Data3: 0x4F and
  // 0x12 give 0x4F12.
  g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept {
  std::uint64_t h = g.Data1;
  h = h * 1000003u ^ g.Data2;
  h = h * 1000003u ^ g.Data3;
  for (std::uint8_t b : g.Data4) h = h * 1099511628211u ^ b;
  return static_cast<std::size_t>(h);
}

}  // namespace vm::com

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!text || !out) return E_INVALIDARG;
  // A malformed string gives CO_E_CLASSSTRING here but E_INVALIDARG in IIDFromString.
  return vm::com::GuidFromString(text, out) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
  if (!text || !out) return E_INVALIDARG;
  return vm::com::GuidFromString(text, out) ? S_OK : E_INVALIDARG;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  const std::string text = vm::com::GuidToString(guid);
  // The braced text has 38 characters, so the buffer needs 39 with the terminator; a smaller one
  // yields 0 and is not written.
  if (!buffer || cchMax < static_cast<int>(text.size()) + 1) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size()) + 1;
}

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_POINTER;
  *out = vm::com::NewGuid();
  return S_OK;
}
