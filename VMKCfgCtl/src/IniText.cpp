#include "VMKCfgCtl/IniText.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vmkcfg {

namespace initext_detail {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The magnitude (saturated at 2^64-1) and sign of an automatic-base integer.
struct AutoNumber {
  bool negative = false;
  uint64_t magnitude = 0;
  bool saturated = false;
};

AutoNumber ScanAuto(const std::string& s, bool decimalOnly) {
  AutoNumber n;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
  int base = 10;
  if (!decimalOnly && i < s.size() && s[i] == '0') {
    if (i + 2 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') && DigitValue(s[i + 2]) < 16) {
      base = 16;
      i += 2;
    } else {
      base = 8;
    }
  }
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i]);
    if (d >= base) break;
    if (n.magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base) {
      n.saturated = true;
      n.magnitude = std::numeric_limits<uint64_t>::max();
    } else if (!n.saturated) {
      n.magnitude = n.magnitude * base + static_cast<uint64_t>(d);
    }
  }
  return n;
}

int32_t ClampSigned(const AutoNumber& n) {
  if (n.negative) {
    return n.magnitude >= 0x80000000ULL ? std::numeric_limits<int32_t>::min()
                                        : -static_cast<int32_t>(n.magnitude);
  }
  return n.magnitude > 0x7FFFFFFFULL ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n.magnitude);
}

}  // namespace initext_detail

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

int32_t ParseLongAuto(const std::string& text) {
  return initext_detail::ClampSigned(initext_detail::ScanAuto(text, false));
}

int32_t ParseDWordAuto(const std::string& text) {
  const auto n = initext_detail::ScanAuto(text, false);
  uint32_t word = n.magnitude > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(n.magnitude);
  if (n.negative) word = 0u - word;
  return static_cast<int32_t>(word);
}

int32_t ParseDecimalPrefix(const std::string& text) {
  return initext_detail::ClampSigned(initext_detail::ScanAuto(text, true));
}

double ParseReal(const std::string& text) {
  // strtod's grammar in the "C" locale, whatever locale the host program has set.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text.c_str(), nullptr, cLocale);
}

std::string FormatLong(int32_t value) { return std::to_string(value); }

std::string FormatDWord(int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(static_cast<uint32_t>(value)));
  return buf;
}

std::string FormatReal(double value) {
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
  return text.substr(b, e - b);
}

}  // namespace vmkcfg
