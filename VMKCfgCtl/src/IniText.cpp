/*
 * Supplies the text helpers for INI handling: comparing without case, converting between numbers
 * and text, and trimming blanks. Parsing is forwarded to vm::sys, while formatting is done here.
 */
#include "VMKCfgCtl/IniText.h"

#include "platform/sys/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vmkcfg {

namespace initext_detail {

// The cast is needed because isspace is undefined for negative char values other than EOF.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace initext_detail

// Folds only A to Z, so the bytes of multibyte characters must match exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// The conversions are the platform's; the library keeps its own names for them.
int32_t ParseLongAuto(const std::string& text) { return vm::sys::ParseLongAuto(text); }

int32_t ParseDWordAuto(const std::string& text) { return vm::sys::ParseDWordAuto(text); }

int32_t ParseDecimalPrefix(const std::string& text) { return vm::sys::ParseDecimalPrefix(text); }

double ParseReal(const std::string& text) { return vm::sys::ParseReal(text); }

std::string FormatLong(int32_t value) { return std::to_string(value); }

// Negative values print as their 32-bit pattern: -1 gives 0xffffffff and 255 gives 0xff.
std::string FormatDWord(int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(static_cast<uint32_t>(value)));
  return buf;
}

std::string FormatReal(double value) {
  // In fixed notation the largest double takes 309 digits, and with sign, point and 6 decimals 317
  // characters, so 400 is enough.
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(buf, result.ptr);
}

std::string TrimBlanks(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && initext_detail::IsBlank(text[b])) ++b;
  while (e > b && initext_detail::IsBlank(text[e - 1])) --e;
  // For text of blanks alone b has reached e, which gives an empty string.
  return text.substr(b, e - b);
}

}  // namespace vmkcfg
