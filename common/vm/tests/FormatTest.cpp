// The controller's formatter: directives, its own float digits and rounding, and its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/vm/Format.h"

namespace {

using vm::vvm::FormatArg;

// `room` counts the closing zero and must be at least 1, because out[n] is read back. The buffer
// starts full of '#', so a zero at out[n] can only have been written by the formatter.
std::string Format(std::string_view format, std::vector<FormatArg> args, size_t room = 256, bool* clipped = nullptr) {
    std::vector<char> out(room, '#');
    const size_t n = vm::vvm::formatTextList(out, format, args, clipped);
    EXPECT_EQ(out[n], '\0') << format;
    return std::string(out.data(), n);
}

// Several results differ from C's printf. A half rounds up in size (2.5 gives 3), late digits of
// large numbers become zeros (123456789 gives 123456800.00), an unknown directive prints its
// letter, and with no arguments left %d prints 0 and %s nothing. A negative `*` width aligns left.
TEST(FormatText, DirectivesAsTheControllerWritesThem) {
    const struct {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    } cases[] = {
        {"%f", {3.14159265}, "3.141593"},
        {"%.0f", {2.5}, "3"},
        {"%.0f", {3.5}, "4"},
        {"%f", {9.9999999}, "10.000000"},
        {"%.2f", {123456789.0}, "123456800.00"},
        {"%.2f", {0.006}, "0.01"},
        {"%.2f", {0.0004}, "0.00"},
        {"%f", {-0.05}, "-0.050000"},
        {"%f", {0.0}, "0.000000"},
        {"%.4f", {1.0}, "1.0000"},
        {"%e", {12345.678}, "1.234568e+04"},
        {"%E", {12345.678}, "1.234568E+04"},
        {"%e", {0.00123}, "1.230000e-03"},
        {"%e", {0.0}, "0.000000e+00"},
        {"%.0e", {12345.0}, "1e+04"},
        {"%g", {0.0001234}, "0.0001234"},
        {"%g", {0.00001234}, "0.0000123"},
        {"%g", {0.000001234}, "1.234e-06"},
        {"%G", {0.000001234}, "1.234E-06"},
        {"%g", {1234.5}, "1234.5"},
        {"%g", {100.0}, "100"},
        {"%g", {12345678.0}, "1.234568e+07"},
        {"%f", {12345678901.0}, "12345700000.000000"},
        {"%f", {std::numeric_limits<double>::quiet_NaN()}, "NaN"},
        {"%f", {std::numeric_limits<double>::infinity()}, "Inf"},
        {"%f", {-std::numeric_limits<double>::infinity()}, "-Inf"},
        {"%+f", {1.5}, "+1.500000"},
        {"%+f", {-1.5}, "-1.500000"},
        {"%8.2f", {-3.14159}, "   -3.14"},
        {"%08.2f", {-3.14159}, "-0003.14"},
        {"%+5d", {42}, "  +42"},
        {"%05d", {-42}, "-0042"},
        {"%-5d|", {42}, "42   |"},
        {"%d", {INT32_MIN}, "-2147483648"},
        {"%ld", {7}, "7"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "ff"},
        {"%X", {255}, "FF"},
        {"%b", {5}, "101"},
        {"%*d", {5, 42}, "   42"},
        {"%*d|", {-5, 42}, "42   |"},
        {"%.*f", {2, 2.345}, "2.35"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%6s|%-6s|", {"ab", "cd"}, "    ab|cd    |"},
        {"%%", {}, "%"},
        {"%c%3c%-3c|", {'a', 'b', 'c'}, "a  bc  |"},
        {"%03c", {'x'}, "00x"},
        {"%q", {}, "q"},
        {"a%", {}, "a"},
        {"%d %s", {}, "0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(FormatText, NeverWritesPastItsDestinationAndSaysWhenItClipped) {
    // One flag serves all the calls, so the formatter has to write false as well as true: the
    // 1e300 case follows a clipped one.
    bool clipped = false;
    EXPECT_EQ(Format("%d-%d", {12345, 678}, 6, &clipped), "12345");
    EXPECT_TRUE(clipped);
    // The padding alone fills the 127 usable places, so the digit itself is lost.
    EXPECT_EQ(Format("%300d", {1}, 128, &clipped), std::string(127, ' '));
    EXPECT_TRUE(clipped);
    EXPECT_EQ(Format("%.400f", {1.0}, 64, &clipped).size(), 63u);
    EXPECT_TRUE(clipped);
    // 301 digits, the point and six decimals make 308 characters, which fit in 512.
    EXPECT_EQ(Format("%f", {1e300}, 512, &clipped).substr(0, 8), "10000000");
    EXPECT_FALSE(clipped);
    // Two characters and the zero fill the room exactly, which does not count as clipping.
    EXPECT_EQ(Format("ok", {}, 3, &clipped), "ok");
    EXPECT_FALSE(clipped);
    std::vector<char> none;
    // Called directly, since Format would read out[0]. With no room even for the zero, the length
    // is 0 and the text counts as clipped.
    EXPECT_EQ(vm::vvm::formatTextList(none, "x", {}, &clipped), 0u);
    EXPECT_TRUE(clipped);
}

TEST(FormatText, IntegerDigitsPaddingAndReversal) {
    char out[40];
    const struct {
        uint32_t value;
        int base;
        const char* expected;
    } cases[] = {{0, 10, "0"}, {4294967295u, 10, "4294967295"}, {0xBEEF, 16, "BEEF"},
                 {0xBEEF, -16, "beef"}, {6, 2, "110"}, {9, 7, "9"}};
    // A negative base asks for lower-case letters. 9 in base 7 would be 12, so the expected 9
    // shows that this base is not applied.
    for (const auto& c : cases) {
        EXPECT_EQ(vm::vvm::integerToText(c.value, out, c.base), std::string(c.expected).size());
        EXPECT_STREQ(out, c.expected) << c.value << " base " << c.base;
    }
    char text[8] = "-42";
    // The zeros go between the sign and the digits.
    EXPECT_EQ(vm::vvm::padToWidth(text, 3, 6, false, true), 6u);
    EXPECT_STREQ(text, "-00042");
    char small[5] = "ab";
    bool clipped = false;
    // The array's five places, not the width of 9, set the limit: four characters and the zero.
    EXPECT_EQ(vm::vvm::padToWidth(small, 2, 9, true, false, &clipped), 4u);
    EXPECT_STREQ(small, "ab  ");
    EXPECT_TRUE(clipped);
    char word[] = "abcd";
    // The second pointer is the last character itself, not one past it; one further would bring
    // the zero to the front.
    vm::vvm::reverseText(word, word + 3);
    EXPECT_STREQ(word, "dcba");
}

}  // namespace
