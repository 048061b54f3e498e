// The value of a literal's text: decimal numbers, radix forms ("16#FF", "0x1F", binary "0101"),
// durations in milliseconds ("T#1h30m") and IPv4 addresses as one 32-bit word ("IP#10.0.0.1").
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "VornCompiler/Expression.h"

namespace vm::compiler {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the number's leading digit, plus its written exponent: above 0 for a
// number of 1 or more, far below it for one too small for a double.
int64_t Magnitude(std::string_view text) {
  size_t i = 0;
  int64_t magnitude = 0;
  bool significant = false;
  for (; i < text.size() && IsDecimal(text[i]); ++i) {
    significant = significant || text[i] != '0';
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDecimal(text[i]) && !significant; ++i) {
      significant = text[i] != '0';
      if (!significant) --magnitude;
    }
    while (i < text.size() && IsDecimal(text[i])) ++i;
  }
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    int64_t exponent = 0;
    for (; i < text.size() && IsDecimal(text[i]); ++i) exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1000000);
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

// The decimal number at the start of the text (0 when there is none); independent of the locale.
// A number beyond the range of a double is infinite, so that the range checks see it; one too
// small for it is 0.
double Decimal(std::string_view text) {
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec == std::errc::result_out_of_range) return Magnitude(text) > 0 ? HUGE_VAL : 0.0;
  return value;
}

std::string WithoutSeparators(std::string_view digits) {
  std::string out;
  for (const char c : digits) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

// The digits read as an unsigned 32-bit number in the radix (up to the first character that is
// not a digit of it), taken as a signed 32-bit value.
double RadixValue(const std::string& digits, int radix) {
  if (radix < 2 || radix > 36) return 0.0;
  uint32_t value = 0;
  for (const char c : digits) {
    const char l = Lower(c);
    int digit = 0;
    if (IsDecimal(l)) {
      digit = l - '0';
    } else if (l >= 'a' && l <= 'z') {
      digit = l - 'a' + 10;
    } else {
      break;
    }
    if (digit >= radix) break;
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
  }
  return static_cast<double>(static_cast<int32_t>(value));
}

double AddressValue(const std::string& digits) {
  uint32_t value = 0;
  uint32_t part = 0;
  for (const char c : digits) {
    if (c == '.') {
      value = value * 256u + part;
      part = 0;
    } else if (IsDecimal(c)) {
      part = part * 10u + static_cast<uint32_t>(c - '0');
    } else {
      break;
    }
  }
  value = value * 256u + part;
  return static_cast<double>(static_cast<int32_t>(value));
}

double DurationValue(const std::string& digits) {
  double total = 0.0;
  size_t i = 0;
  while (i < digits.size()) {
    const size_t start = i;
    while (i < digits.size() && (IsDecimal(digits[i]) || digits[i] == '.')) ++i;
    if (i == start) break;  // not a number: nothing more to read
    const double number = Decimal(std::string_view(digits).substr(start, i - start));
    if (i == digits.size()) break;  // a number without a unit adds nothing
    const char unit = Lower(digits[i++]);
    double factor = 0.0;
    if (unit == 'd') {
      factor = 86400000.0;
    } else if (unit == 'h') {
      factor = 3600000.0;
    } else if (unit == 'm' && i < digits.size() && Lower(digits[i]) == 's') {
      factor = 1.0;
      ++i;
    } else if (unit == 'm') {
      factor = 60000.0;
    } else if (unit == 's') {
      factor = 1000.0;
    } else {
      break;
    }
    total += number * factor;
  }
  return std::floor(total + 0.5);
}

// A plain decimal integer of up to 15 digits, not starting with 0 (which reads as binary), or 0: the
// most common literal by far, read without the general forms' copy and parse. Its value is below
// 2^53, so the double holds it exactly, as the general reading gives it.
bool PlainInteger(std::string_view text, double& value) {
  constexpr size_t kMostDigits = 15;
  if (text.size() == 1 && text[0] == '0') {
    value = 0.0;
    return true;
  }
  if (text.empty() || text.size() > kMostDigits || text[0] == '0') return false;
  int64_t whole = 0;
  for (const char c : text) {
    if (!IsDecimal(c)) return false;
    whole = whole * 10 + (c - '0');
  }
  value = static_cast<double>(whole);
  return true;
}

}  // namespace

double CLeaf::LiteralValue(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (double plain = 0.0; PlainInteger(text, plain)) return negative ? -plain : plain;
  enum class Form { Radix, Duration, Address };
  Form form = Form::Radix;
  int radix = 10;
  std::string_view digits = text;
  if (text.empty() || text[0] != '0') {
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
      if ((hash == 1 && StartsWithNoCase(text, "t")) || (hash == 4 && StartsWithNoCase(text, "time"))) {
        form = Form::Duration;
      } else if (hash == 2 && StartsWithNoCase(text, "ip")) {
        form = Form::Address;
      } else {
        const double given = Decimal(WithoutSeparators(text.substr(0, hash)));
        radix = given >= 2.0 && given <= 36.0 ? static_cast<int>(given) : 0;  // 0: no value
      }
      digits = text.substr(hash + 1);
    }
  } else if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    digits = text.substr(2);
  } else if (text.size() > 1 && text[1] == '.') {
    radix = 10;
  } else {
    radix = 2;
  }
  const std::string clean = WithoutSeparators(digits);
  double value = 0.0;
  switch (form) {
    case Form::Duration: value = DurationValue(clean); break;
    case Form::Address: value = AddressValue(clean); break;
    case Form::Radix: value = radix == 10 ? Decimal(clean) : RadixValue(clean, radix); break;
  }
  return negative ? -value : value;
}

}  // namespace vm::compiler
