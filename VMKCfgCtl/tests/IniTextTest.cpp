/*
 * Holds the text helpers for INI values to exact results in both directions. The parsers take a
 * numeric prefix and answer 0 when there is none; the formatters write one fixed shape. Locale,
 * letter case and trimming have cases of their own.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "VMKCfgCtl/IniText.h"

namespace vmkcfg {
namespace {

// The prefix picks the base: "010" is octal 8, and "08" stops after its 0. Values beyond 32 bits
// clamp, so 0xffffffff gives 2147483647.
TEST(IniText, LongWithAutomaticBase) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0x10", 16}, {"010", 8},       {"12abc", 12},   {"  -7", -7},  {"+5", 5},
      {"", 0},      {"abc", 0},       {"0x", 0},       {"08", 0},     {"0XfF", 255},
      {"-0x10", -16}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
      {"0xffffffff", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, ParseLongAuto(c.text)) << c.text;
}

TEST(IniText, DWordKeepsTheBitPatternOfWhatFormatDWordWrites) {
  // -100 is written as 0xffffff9c, which ParseLongAuto would clamp; this parser must wrap it back
  // to -100.
  for (int32_t v : {0, 1, -1, -100, 255, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(v, ParseDWordAuto(FormatDWord(v))) << v;
  }
  EXPECT_EQ("0xff", FormatDWord(255));
  EXPECT_EQ("0xffffff9c", FormatDWord(-100));
  EXPECT_EQ(6, ParseDWordAuto("0x6"));
  EXPECT_EQ(8, ParseDWordAuto("010"));
}

TEST(IniText, DecimalPrefixAndReals) {
  EXPECT_EQ(10, ParseDecimalPrefix("10abc"));
  EXPECT_EQ(10, ParseDecimalPrefix("010"));  // decimal only
  EXPECT_EQ(0, ParseDecimalPrefix("x1"));
  EXPECT_DOUBLE_EQ(1.5, ParseReal(" 1.5mm"));
  EXPECT_DOUBLE_EQ(-2500.0, ParseReal("-2.5e3x"));
  EXPECT_DOUBLE_EQ(0.0, ParseReal("abc"));
  EXPECT_EQ("1.500000", FormatReal(1.5));
  EXPECT_EQ("-0.100000", FormatReal(-0.1));
  EXPECT_EQ("-7", FormatLong(-7));
}

TEST(IniText, NumbersIgnoreTheProcessLocale) {
  // setlocale answers null for a locale that is not installed; with neither present the checks run
  // under the current one.
  const char* chosen = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (chosen == nullptr) chosen = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_DOUBLE_EQ(1.25, ParseReal("1.25"));
  EXPECT_EQ("1.250000", FormatReal(1.25));
  std::setlocale(LC_NUMERIC, "C");
}

TEST(IniText, CompareAndTrim) {
  EXPECT_TRUE(EqualNoCase("Platform", "PLATFORM"));
  EXPECT_FALSE(EqualNoCase("Platform", " Platform"));
  EXPECT_EQ("a b", TrimBlanks(" \ta b \r"));
}

}  // namespace
}  // namespace vmkcfg
