// The text Str gives a number: seven significant digits, rounded half up, in plain or exponent
// form, without trailing zeros; independent of the locale.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SemanticSupport.h"

namespace vm::compiler {

namespace {

constexpr int kPrecision = 7;

}  // namespace

std::string CSemantic::FormatNumber(double value) {
  if (!std::isfinite(value)) return "0";
  const bool negative = value < 0;
  std::string digits = "0";
  int n = 0;  // digits before the point; minus the zeros after it for a magnitude below 1
  if (value != 0) {
    // 17 significant digits hold every double exactly enough to round at the seventh.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.16e", std::fabs(value));
    const std::string text(buffer);
    const std::string::size_type e = text.find('e');
    digits = text.substr(0, 1) + text.substr(2, e - 2);
    n = std::atoi(text.c_str() + e + 1) + 1;
  }
  const bool exponent = n >= kPrecision || n < -4;
  const int keep = exponent || n > 0 ? kPrecision : kPrecision + n;
  if (keep <= 0) {
    digits = "0";
    n = 0;
  } else if (static_cast<int>(digits.size()) > keep) {
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');
        ++n;
      }
    }
  }
  std::string out = negative && digits.find_first_not_of('0') != std::string::npos ? "-" : "";
  if (exponent) {
    std::string rest = digits.substr(1, kPrecision - 1);
    while (!rest.empty() && rest.back() == '0') rest.pop_back();
    out += digits.substr(0, 1);
    if (!rest.empty()) out += "." + rest;
    char power[16];
    std::snprintf(power, sizeof power, "e%c%02d", n - 1 < 0 ? '-' : '+', std::abs(n - 1));
    return out + power;
  }
  std::string whole;
  std::string fraction;
  if (n > 0) {
    whole = digits.substr(0, std::min(digits.size(), static_cast<size_t>(n)));
    whole.append(static_cast<size_t>(n) - whole.size(), '0');
    fraction = digits.size() > static_cast<size_t>(n) ? digits.substr(static_cast<size_t>(n)) : std::string();
  } else {
    whole = "0";
    fraction = std::string(static_cast<size_t>(-n), '0') + digits;
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

}  // namespace vm::compiler
