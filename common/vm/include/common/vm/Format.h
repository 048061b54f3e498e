#pragma once
// The controller's own number formatter: printf-like directives with its own digit generation
// and rounding (never the C library's), at most 7 significant float digits (6 above 1e10), which
// suits the single-precision values of a program. Every routine is bounded by its destination:
// text that does not fit is clipped (always terminated) and reported, never written past the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vm::vvm {

// One argument of a format: a 32-bit integer, a 64-bit float or a text.
struct FormatArg {
    enum Kind : uint8_t { kInteger, kFloat, kText } kind = kInteger;
    int32_t integer = 0;
    double number = 0;
    std::string_view text;

    FormatArg() = default;
    FormatArg(int32_t v) : kind(kInteger), integer(v) {}
    FormatArg(uint32_t v) : kind(kInteger), integer(static_cast<int32_t>(v)) {}
    FormatArg(double v) : kind(kFloat), number(v) {}
    FormatArg(float v) : kind(kFloat), number(v) {}
    FormatArg(std::string_view v) : kind(kText), text(v) {}
    FormatArg(const char* v) : kind(kText), text(v) {}
};

// Float forms of floatToText; a negative form selects an upper-case exponent letter.
enum FloatForm : int { kFormFixed = 0, kFormExponent = 2, kFormGeneral = 3 };

// Writes the formatted text and its terminating zero into `dest` (capacity = its size); answers
// the number of characters written without the terminator. *clipped (when given) becomes true
// when the text did not fit.
size_t formatTextList(std::span<char> dest, std::string_view format, std::span<const FormatArg> args,
                      bool* clipped = nullptr);

template <typename... Args>
size_t formatText(std::span<char> dest, std::string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return formatTextList(dest, format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// Digits of `value` in base 10 or 2 (unsigned), 16 (upper-case) or -16 (lower-case), terminated;
// answers the digit count. Any other base is taken as 10.
size_t integerToText(uint32_t value, std::span<char> dest, int base);

// `value` in the form (FloatForm, negative = upper-case exponent letter) with `precision` digits
// (-1: 6 for fixed and exponent forms, 7 for the general form); answers the length.
size_t floatToText(double value, std::span<char> dest, int precision, int form, bool* clipped = nullptr);

// Pads the text of `length` characters in `buffer` to `width`: spaces after it when aligned left,
// else before it, or zeros after a leading sign when `zeroPad`. Answers the new length, clipped to
// the buffer (with its terminator).
size_t padToWidth(std::span<char> buffer, size_t length, int width, bool leftAlign, bool zeroPad,
                  bool* clipped = nullptr);

// Reverses the characters from `first` to `last` inclusive.
void reverseText(char* first, char* last);

}  // namespace vm::vvm
