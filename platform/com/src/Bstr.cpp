/*
 * Allocates, resizes, measures and frees length-prefixed strings, with BstrAllocate behind every
 * allocation. Characters are single bytes here, so character length and byte length are the same
 * number. SysFreeString steps back over the header to reach the start of the block.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

// Layout of one allocation: a 32-bit byte length, the bytes, a NUL. The BSTR points at the bytes.
namespace {

constexpr std::size_t kBstrHeader = sizeof(std::uint32_t);

std::uint32_t* BstrHeader(BSTR text) { return reinterpret_cast<std::uint32_t*>(text - kBstrHeader); }

BSTR BstrAllocate(const char* bytes, UINT length) {
  // Keeps the size sum from wrapping where size_t has 32 bits.
  if (length > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kBstrHeader + length + 1));
  if (!block) return nullptr;
  const std::uint32_t stored = length;
  std::memcpy(block, &stored, sizeof stored);
  char* text = block + kBstrHeader;
  if (bytes)
    std::memcpy(text, bytes, length);
  else
    std::memset(text, 0, length);
  text[length] = '\0';
  return text;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  return BstrAllocate(text, static_cast<UINT>(std::strlen(text)));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) { return BstrAllocate(text, length); }

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return BstrAllocate(bytes, length); }

INT SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length) {
  if (!target) return FALSE;
  BSTR fresh = BstrAllocate(text, length);  // text may lie inside *target: copy before freeing
  // On failure the old string stays in place and still belongs to the caller.
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* target, LPCOLESTR text) {
  // Null text leaves an empty string in the target, not a null one.
  return SysReAllocStringLen(target, text, text ? static_cast<UINT>(std::strlen(text)) : 0);
}

void SysFreeString(BSTR text) {
  if (text) std::free(text - kBstrHeader);
}

// Reads the stored length, so embedded NULs count: the three bytes a, NUL, b give 3.
UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length;
  std::memcpy(&length, BstrHeader(text), sizeof length);
  return length;
}

UINT SysStringByteLen(BSTR text) { return SysStringLen(text); }
