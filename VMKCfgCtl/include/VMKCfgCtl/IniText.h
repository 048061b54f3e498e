#pragma once
// Text rules of the library's INI values: comparison without regard to case and the number
// conversions of its getters and setters. Independent of the process's locale.
#include <cstdint>
#include <string>

namespace vmkcfg {

// True when a and b are equal without regard to ASCII case (other bytes must match).
bool EqualNoCase(const std::string& a, const std::string& b);

// Signed 32-bit integer with automatic base: leading white space and a sign allowed,
// hexadecimal after "0x", octal after a leading 0, else decimal; stops at the first character
// that does not fit; no digits give 0; values beyond the 32-bit range are clamped.
int32_t ParseLongAuto(const std::string& text);
// The same digits read as an unsigned 32-bit word and returned as its bit pattern, so that
// "0xffffffff" gives -1 (what "0x%lx" writes for -1).
int32_t ParseDWordAuto(const std::string& text);
// Decimal digits (after optional white space and sign) up to the first other character.
int32_t ParseDecimalPrefix(const std::string& text);
// A decimal floating-point number (optional exponent) up to the first character that does not
// fit; 0 when there is none.
double ParseReal(const std::string& text);

std::string FormatLong(int32_t value);   // "%ld"
std::string FormatDWord(int32_t value);  // "0x%lx" of the 32-bit pattern
std::string FormatReal(double value);    // "%lf": six decimals

// Removes white space at both ends.
std::string TrimBlanks(const std::string& text);

}  // namespace vmkcfg
