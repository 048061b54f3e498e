/*
 * Runs short source texts through the lexer and compares the tokens and diagnostics with those
 * expected. ExpectLiterals scans each table row with one shared CCompiler; the tests differ only
 * in their tables.
 */
#include <gtest/gtest.h>

#include "LexerFixture.h"

namespace vm::compiler::testing {
namespace {

struct LiteralCase {
  const char* source;
  // Kind number and quoted text of each token, joined by commas, so a literal that breaks off
  // early shows as two tokens.
  const char* tokens;
  bool badlyFormed;  // one 2153 on the literal
};

void ExpectLiterals(std::initializer_list<LiteralCase> cases) {
  CCompiler c;
  for (const LiteralCase& k : cases) {
    EXPECT_EQ(Joined(ScanAll(c, k.source)), k.tokens) << k.source;
    int bad = 0;
    for (int32_t i = 0; i < c.Diagnostics().Count(); ++i) bad += c.Diagnostics().At(i).Code() == 2153 ? 1 : 0;
    EXPECT_EQ(bad, k.badlyFormed ? 1 : 0) << k.source;
    // With the check above, this rejects diagnostics of any other code.
    EXPECT_EQ(c.Diagnostics().Count(), bad) << k.source;
  }
}

// A digit outside the radix ends the literal without a diagnostic: 2#102 gives 2#10 and then 2.
TEST_F(CompilerTest, IntegerAndRadixLiterals) {
  ExpectLiterals({
      {"1_000", R"(497 "1_000")", false},
      {"0x1F 0XaB", R"(497 "0x1F", 497 "0XaB")", false},
      {"0x", R"(497 "0x")", true},
      {"16#FF 36#zz", R"(497 "16#FF", 497 "36#zz")", false},
      {"37#1", R"(497 "37#1")", true},
      {"2#102", R"(497 "2#10", 497 "2")", false},
      {"8#", R"(497 "8#")", true},
      {"0101", R"(497 "0101")", false},
      {"0_", R"(497 "0_")", true},
      {"09", R"(497 "0", 497 "9")", false},
      {"12abc", R"(497 "12", 496 "abc")", false},
  });
}

// A dot directly after a name is token 4, but after a blank it can open a float. Rows with
// parentheses need the x delimiter, since their text contains the plain raw-string ending.
TEST_F(CompilerTest, FloatLiteralsAndTheDot) {
  ExpectLiterals({
      {"0.5 1. 1e5 1.5E-3 0e1", R"(498 "0.5", 498 "1.", 498 "1e5", 498 "1.5E-3", 498 "0e1")", false},
      {"x .5", R"(496 "x", 498 ".5")", false},
      {"1e", R"(498 "1e")", true},
      {"1e5x", R"(498 "1e5x")", true},
      {"1.e5", R"(498 "1.", 496 "e5")", false},
      {"1.25x", R"(498 "1.", 497 "25", 496 "x")", false},
      {"1._5", R"(498 "1.", 496 "_5")", false},
      {"a.5", R"(496 "a", 4 ".", 497 "5")", false},
      {"(.5)", R"x(9 "(", 498 ".5", 10 ")")x", false},
      {"a. b", R"(496 "a", 4 ".", 496 "b")", false},
      {"(. b)", R"x(9 "(", 4 ".", 496 "b", 10 ")")x", false},
  });
}

// Units must descend without repeats, and only the last may carry a fraction.
TEST_F(CompilerTest, DurationLiterals) {
  ExpectLiterals({
      {"T#1h30m TIME#1.5s t#250MS", R"(497 "T#1h30m", 497 "TIME#1.5s", 497 "t#250MS")", false},
      {"T#1d2h3m4s5ms", R"(497 "T#1d2h3m4s5ms")", false},
      {"T#", R"(497 "T#")", false},
      {"T#5", R"(497 "T#5")", true},
      {"T#1m1h", R"(497 "T#1m1h")", true},
      {"T#2s2s", R"(497 "T#2s2s")", true},
      {"T#1.5m30s", R"(497 "T#1.5m30s")", true},
      {"T#_s", R"(497 "T#_s")", true},
      {"T #1s", R"(496 "T", 5 "#", 497 "1", 496 "s")", false},
      {"Time x", R"(90 "Time", 496 "x")", false},
  });
}

// Four parts up to 255 are needed, yet a bare IP# passes undiagnosed.
TEST_F(CompilerTest, AddressLiterals) {
  ExpectLiterals({
      {"IP#192.168.0.1", R"(497 "IP#192.168.0.1")", false},
      {"IP#192.168.0", R"(497 "IP#192.168.0")", true},
      {"IP#1.2.3.4.5", R"(497 "IP#1.2.3.4.5")", true},
      {"IP#1.2.3.256", R"(497 "IP#1.2.3.256")", true},
      {"IP#1.2.3.", R"(497 "IP#1.2.3.")", true},
      {"IP#", R"(497 "IP#")", false},
      {"IP IPend", R"(496 "IP", 94 "IPend")", false},
  });
}

}  // namespace
}  // namespace vm::compiler::testing
