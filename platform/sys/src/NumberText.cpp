/*
 * Reads numbers from the start of a text and ignores whatever follows them. ScanInteger yields
 * sign, magnitude and length, and the clamp functions fit that into 32 bits for the integer Parse
 * functions. Text without digits gives 0.
 */
#include "platform/sys/NumberText.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <limits>
#include <string>

namespace vm::sys {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than every base used here, so any other character ends the scan.
    return 99;
}

}  // namespace

ScannedNumber ScanInteger(std::string_view s, int base) {
    ScannedNumber n;
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // The prefix counts only with a hex digit after it: "0xg" scans as "0" with length 1.
    const bool hexPrefix = i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
                           DigitValue(s[i + 2]) < 16;
    if (base == 0) {
        if (hexPrefix) {
            base = 16;
            i += 2;
        } else if (i < s.size() && s[i] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base == 16 && hexPrefix) {
        i += 2;
    }
    const size_t digitsStart = i;
    bool saturated = false;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= base) break;
        // Further digits are still consumed after overflow, so `length` covers the whole number.
        if (saturated) continue;
        // Tested before multiplying, because the product could wrap round unnoticed.
        if (n.magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
            saturated = true;
            n.magnitude = std::numeric_limits<uint64_t>::max();
        } else {
            n.magnitude = n.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
    }
    if (i == digitsStart) return ScannedNumber{};
    n.negative = negative;
    // Counts from the start of the text, including blanks, sign and prefix: " -12" gives 4.
    n.length = i;
    return n;
}

int32_t ClampToLong(const ScannedNumber& n) {
    if (n.negative)
        return n.magnitude >= 0x80000000ULL ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(n.magnitude);
    return n.magnitude > 0x7FFFFFFFULL ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(n.magnitude);
}

// The magnitude is clamped before the sign is applied: "-1" gives 0xFFFFFFFF, while "-5000000000"
// clamps to 0xFFFFFFFF and then becomes 1.
uint32_t ClampToDWord(const ScannedNumber& n) {
    uint32_t word = n.magnitude > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<uint32_t>(n.magnitude);
    if (n.negative) word = 0u - word;
    return word;
}

int32_t ParseLongAuto(std::string_view text) { return ClampToLong(ScanInteger(text, 0)); }

int32_t ParseDWordAuto(std::string_view text) { return static_cast<int32_t>(ClampToDWord(ScanInteger(text, 0))); }

int32_t ParseDecimalPrefix(std::string_view text) { return ClampToLong(ScanInteger(text, 10)); }

double ParseReal(std::string_view text) {
    // strtod's grammar in the "C" locale, whatever locale the host program has set.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, cLocale);
}

}  // namespace vm::sys
