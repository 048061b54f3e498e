/*
 * Checks how numbers are read from the front of a text, whatever follows them. ScanInteger reports
 * what it found and how many characters it used, and the Clamp functions turn that into signed or
 * unsigned 32-bit values.
 */
#include "platform/sys/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>

namespace vm::sys {
namespace {

TEST(NumberText, ScansPrefixesInEachBase) {
    // `length` includes blanks and the sign: "  -12abc" uses 2 + 1 + 2 = 5. Base 0 goes by the
    // prefix, so "010" is octal 8, and "08" stops after the 0 because 8 is no octal digit. For
    // "-99999999999" the DWORD magnitude is clamped to 0xFFFFFFFF, and negating that modulo 2^32
    // gives 1.
    const struct {
        const char* text;
        int base;
        int32_t asLong;
        uint32_t asDWord;
        std::size_t length;
    } cases[] = {
        {"  -12abc", 10, -12, 0xFFFFFFF4u, 5},
        {"+7", 10, 7, 7, 2},
        {"abc", 10, 0, 0, 0},          // no digits: nothing consumed
        {"-", 10, 0, 0, 0},
        {"99999999999", 10, 2147483647, 0xFFFFFFFFu, 11},
        {"-99999999999", 10, -2147483647 - 1, 1, 12},  // the clamped magnitude, negated
        {"4294967295", 10, 2147483647, 0xFFFFFFFFu, 10},
        {"0xFFFF8000", 16, 2147483647, 0xFFFF8000u, 10},
        {"ff", 16, 255, 255, 2},
        {"0x", 16, 0, 0, 1},           // the 0 alone: "x" is no digit
        {"0x10", 0, 16, 16, 4},
        {"010", 0, 8, 8, 3},
        {"08", 0, 0, 0, 1},
        {"010", 10, 10, 10, 3},
    };
    for (const auto& c : cases) {
        const ScannedNumber n = ScanInteger(c.text, c.base);
        EXPECT_EQ(c.asLong, ClampToLong(n)) << c.text << " base " << c.base;
        EXPECT_EQ(c.asDWord, ClampToDWord(n)) << c.text << " base " << c.base;
        EXPECT_EQ(c.length, n.length) << c.text << " base " << c.base;
    }
}

TEST(NumberText, RealsIgnoreTheProcessLocale) {
    // German writes a decimal comma, so a parser that followed the locale would stop at the point
    // and return 1.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(1.25, ParseReal(" 1.25mm"));
    EXPECT_DOUBLE_EQ(0.0, ParseReal("x"));
    std::setlocale(LC_NUMERIC, "C");
    // The DWORD form keeps all 32 bits, which read as -1, while the long form clamps the same
    // text.
    EXPECT_EQ(-1, ParseDWordAuto("0xffffffff"));
    EXPECT_EQ(2147483647, ParseLongAuto("0xffffffff"));
    EXPECT_EQ(10, ParseDecimalPrefix("010"));
}

}  // namespace
}  // namespace vm::sys
