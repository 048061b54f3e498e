/*
 * Reads integers from the start of a text and ignores whatever follows the digits. ParseProfileInt
 * takes decimal digits alone and gives 0 when there are none, while ScanLong also takes octal and
 * hexadecimal prefixes and reports a text without digits as nullopt. Both count in uint32_t, so a
 * number that is too large wraps modulo 2^32: "4294967295" gives -1.
 */
#include <cstdint>

#include "platform/profile/PrivateProfile.h"

namespace vm::profile {

int ParseProfileInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int>(negative ? 0u - value : value);
}

std::optional<int32_t> ScanLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  auto digitOf = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
  };
  unsigned base = 10;
  bool digits = false;
  if (i < text.size() && text[i] == '0') {
    digits = true;  // "0" alone, or the 0 of a prefix, is already a number
    ++i;
    base = 8;
    // The x counts as a prefix only with a hex digit after it: "0x1F" gives 31, while "0xg" stays
    // octal and gives 0 from its leading zero.
    if (i + 1 < text.size() && (text[i] == 'x' || text[i] == 'X') && digitOf(text[i + 1]) < 16) {
      base = 16;
      ++i;
    }
  }
  uint32_t value = 0;
  for (; i < text.size() && static_cast<unsigned>(digitOf(text[i])) < base; ++i) {
    value = value * base + static_cast<uint32_t>(digitOf(text[i]));
    digits = true;
  }
  if (!digits) return std::nullopt;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace vm::profile
