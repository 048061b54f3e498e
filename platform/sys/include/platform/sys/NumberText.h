#pragma once
// Number conversions of text with the C library's prefix rules: leading white space and a sign
// allowed, conversion stops at the first character that does not fit, no digits give 0. Values
// beyond 32 bits are clamped, never wrapped by accident. Independent of the process's locale.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vm::sys {

// The magnitude (saturated at 2^64-1) and sign of an integer text, and how many characters it took
// (0 when there were no digits: nothing is consumed).
struct ScannedNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    std::size_t length = 0;
};

// base 10 or 16 (an "0x" prefix allowed), or 0: hexadecimal after "0x", octal after a leading 0,
// else decimal.
ScannedNumber ScanInteger(std::string_view text, int base);

// The scanned number clamped to the signed 32-bit range.
int32_t ClampToLong(const ScannedNumber& number);
// The scanned number as an unsigned 32-bit word (clamped at 0xFFFFFFFF), negated as the C library
// negates unsigned conversions, so "-1" gives 0xFFFFFFFF.
uint32_t ClampToDWord(const ScannedNumber& number);

// Signed 32-bit integer with automatic base (base 0 above).
int32_t ParseLongAuto(std::string_view text);
// The same digits read as an unsigned 32-bit word and returned as its bit pattern, so that
// "0xffffffff" gives -1.
int32_t ParseDWordAuto(std::string_view text);
// Decimal digits (after optional white space and sign), clamped to the signed 32-bit range.
int32_t ParseDecimalPrefix(std::string_view text);
// A decimal floating-point number (optional exponent) up to the first character that does not fit;
// 0 when there is none.
double ParseReal(std::string_view text);

}  // namespace vm::sys
