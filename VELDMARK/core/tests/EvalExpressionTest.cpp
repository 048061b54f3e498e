/*
 * Drives two text-to-number evaluators, the full one and the reduced one, through tables of text,
 * expected value and expected error code. One helper runs the rows for either evaluator and also
 * compares the code handed back through the pointer with the one kept for EvalGetLastError, so
 * both ways of reporting have to agree. Refused text is expected to give 0 together with a
 * non-zero code. The tests at the end cover the error texts and the rewrite step, which replaces
 * words and two-character operators by short tokens inside the caller's buffer. The comparison
 * rows depend on the linear tolerance, a setting shared by the whole program.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/EvalExpression.h"

namespace veld {
namespace {

// A row with a non-zero error carries the value 0, because a refused text yields 0 and no partial
// result.
struct Case {
  const char* text;
  double value;
  int error;
};

using Evaluator = double (*)(const char*, int*);

// error starts at -1, a code no row expects, so an evaluator that fails to write it is caught.
// EvalGetLastError is read before the next row runs, since it reports on the latest evaluation.
// The text is streamed into each message because a failure inside this loop would otherwise not
// tell which row broke.
void ExpectCases(std::initializer_list<Case> cases, Evaluator evaluate = &EvalExpression) {
  for (const Case& c : cases) {
    int error = -1;
    const double value = evaluate(c.text, &error);
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    EXPECT_NEAR(value, c.value, 1e-12) << '"' << c.text << '"';
    EXPECT_EQ(EvalGetLastError(), c.error) << '"' << c.text << '"';
  }
}

// Worked rows: 2^3^2 is (2^3)^2 = 64, where grouping from the right would give 512. In -2^2 the
// minus is read as part of the number, so (-2)^2 = 4, but in front of a parenthesis it negates the
// finished power, so -(2)^2 = -4.
TEST(EvalExpression, PrecedenceSignsAndParentheses) {
  ExpectCases({
      {"2+3*4", 14, 0},
      {"(2+3)*4", 20, 0},
      {"2^3^2", 64, 0},  // left to right within a class
      {"-2^2", 4, 0},    // the sign belongs to the number
      {"-(2)^2", -4, 0},
      {"2*-3", -6, 0},
      {"2 - -3", 5, 0},
      {"10-4-3", 3, 0},
      {"2*(3+(4-1))*2", 24, 0},
      {"((1+2)", 3, 0},  // an unclosed parenthesis is accepted
      {"1E2+1", 101, 0},
      {"1.5E-1*2", 0.3, 0},
      {".5+.25", 0.75, 0},
      {"1.+1", 2, 0},
      {"+5-+2", 3, 0},
  });
}

// The divisor in 1/(1-1) becomes zero only after the parenthesis is worked out, so the check has
// to look at computed values and not at the text. The remainder truncates towards zero: -7 = -2*3
// - 1 gives -1, not 2.
TEST(EvalExpression, DivisionAndRemainder) {
  ExpectCases({
      {"10/4", 2.5, 0},
      {"10%4", 2, 0},
      {"-7%3", -1, 0},  // sign of the left operand
      {"1/0", 0, kEvalDivideByZero},
      {"1/(1-1)", 0, kEvalDivideByZero},
      {"5%0", 0, kEvalDivideByZero},
  });
}

// Without parentheses a function takes just the next number: SIN 0.5+1 is sin(0.5) + 1, not
// sin(1.5). Angles are in radians. ROUND moves halves away from zero (2.5 to 3, -2.5 to -3), INT
// drops the fraction (-2.7 to -2) and FLOOR goes down (-2.5 to -3).
TEST(EvalExpression, Functions) {
  ExpectCases({
      {"SQRT(16)", 4, 0},
      {"sqrt(16)", 4, 0},
      {"SIN 0.5+1", std::sin(0.5) + 1, 0},
      {"2COS(0)", 1, 0},  // the number before the function gives way to its result
      {"ACOS(1)", 0, 0},
      {"ASIN(1)+ATAN(1)", std::asin(1.0) + std::atan(1.0), 0},
      {"TAN(0.25)", std::tan(0.25), 0},
      {"RAD(180)", 180 * 0.0174532925199433, 0},
      {"DEG(RAD(90))", 90, 0},
      {"ROUND(2.5)", 3, 0},
      {"ROUND(-2.5)", -3, 0},
      {"ROUND(2.4999)", 2, 0},
      {"INT(-2.7)", -2, 0},
      {"FLOOR(-2.5)", -3, 0},
      {"CEIL(-2.5)", -2, 0},
      {"NOT 0", 1, 0},
      {"NOT 2", 0, 0},
  });
}

// The last two rows fix the binding order, arithmetic before comparison before logic. Read
// strictly left to right, 1+1 = 2 AND 3 > 2 would become (1 AND 3) > 2 and give 0 instead of 1. No
// tolerance is set here, so the rows that differ by 5e-7 rely on the one in force.
TEST(EvalExpression, ComparisonsAndLogic) {
  ExpectCases({
      {"1 AND 0", 0, 0},
      {"1 and 2", 1, 0},
      {"1 OR 0", 1, 0},
      {"0 OR 0", 0, 0},
      {"3 != 3", 0, 0},
      {"3 = 3.0000005", 1, 0},
      {"3 >= 3.0000001", 1, 0},  // within the tolerance
      {"3 > 3.0000001", 0, 0},   // strict: no tolerance
      {"3 <= 2.9999999", 1, 0},
      {"2 < 3", 1, 0},
      {"1+1 = 2 AND 3 > 2", 1, 0},
      {"1 < 2 OR 1/1 > 5", 1, 0},
  });
}

// (1))+(2 has two opening and two closing parentheses, so comparing totals would let it through;
// the depth has to be followed from left to right, where it drops below zero at the second closing
// one.
TEST(EvalExpression, ErrorsAndQuirksOfTheSyntax) {
  ExpectCases({
      {"", 0, 0},
      {"123", 123, 0},  // digits only: read directly
      {"1 2", 1, 0},    // nothing after the first number is an operator
      {"SQRT[16]", 0, kEvalInvalidCharacter},
      {"X1", 0, kEvalInvalidCharacter},
      {"2 # 3", 0, kEvalInvalidCharacter},
      {"(1+2))", 0, kEvalTooManyParentheses},
      {"(1))+(2", 0, kEvalTooManyParentheses},  // a stray ')' is an error wherever it stands
      {"1+", 0, kEvalMissingNumbers},
      {"(", 0, kEvalMissingNumbers},
      {"1+.", 0, kEvalMissingNumbers},
  });
}

// A NaN (SQRT(-1)) and an overflow (10^400, beyond the range of a double) share one error code.
// The last row is accepted because 2147483647.5 loses its fraction and then just fits a 32-bit
// integer.
TEST(EvalExpression, NonFiniteResultsAreRefused) {
  ExpectCases({
      {"SQRT(-1)", 0, kEvalInvalidResult},
      {"ACOS(2)", 0, kEvalInvalidResult},
      {"10^400", 0, kEvalInvalidResult},
      {"1E999", 0, kEvalInvalidResult},
      {"ROUND(1E12)", 0, kEvalInvalidResult},  // beyond a 32-bit integer
      {"INT(2147483647.5)", 2147483647, 0},
  });
}

TEST(EvalExpression, LongExpressionsAreEvaluatedWhole) {
  // Forty terms: every one of them counts.
  std::string sum = "1";
  for (int i = 0; i < 39; ++i) sum += "+1";
  int error = -1;
  EXPECT_EQ(EvalExpression(sum.c_str(), &error), 40.0);
  EXPECT_EQ(error, 0);

  // The longest text accepted, 255 characters: 128 ones joined by 127 plus signs.
  std::string longest = "1";
  // Each pass adds two characters, so the length is 1 + 2*127 = 255.
  for (int i = 0; i < 127; ++i) longest += "+1";
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(EvalExpression(longest.c_str(), &error), 128.0);
  EXPECT_EQ(error, 0);

  // One character more is refused.
  longest += " ";
  // The blank adds nothing to the sum, so the refusal comes from the length alone. It is reported
  // with the code for missing numbers.
  EXPECT_EQ(EvalExpression(longest.c_str(), &error), 0.0);
  EXPECT_EQ(error, kEvalMissingNumbers);

  // Deep nesting and many signs within the limit.
  std::string nested = std::string(100, '(') + "2" + std::string(100, ')');
  EXPECT_EQ(EvalExpression(nested.c_str(), &error), 2.0);
  EXPECT_EQ(error, 0);
  // An even number of minus signs cancels out, so 200 of them in front of (3) leave +3.
  std::string signs = std::string(200, '-') + "(3)";
  EXPECT_EQ(EvalExpression(signs.c_str(), &error), 3.0);
  EXPECT_EQ(error, 0);
}

// The operands differ by 0.0005, which is inside a tolerance of 0.001 and outside 0.000001. The
// checks are EXPECT and not ASSERT, so the tighter setting is applied even after a failure and
// 0.001 does not leak into later tests.
TEST(EvalExpression, ComparisonsFollowTheLinearTolerance) {
  SetLinearTolerance(0.001);
  int error = -1;
  EXPECT_EQ(EvalExpression("1 = 1.0005", &error), 1.0);
  SetLinearTolerance(0.000001);
  SetAngularToleranceFactor(10.0);
  EXPECT_EQ(EvalExpression("1 = 1.0005", &error), 0.0);
}

// With no pointer to write to, the code is still available from EvalGetLastError. A null text
// gives 0 as well.
TEST(EvalExpression, NullErrorPointerIsAccepted) {
  EXPECT_EQ(EvalExpression("1/0", nullptr), 0.0);
  EXPECT_EQ(EvalGetLastError(), kEvalDivideByZero);
  EXPECT_EQ(EvalExpression(nullptr, nullptr), 0.0);
}

TEST(EvalReducedExpression, ArithmeticAndTheNineFunctionsAsTheFullEvaluator) {
  ExpectCases(
      {
          {"2+3*4", 14, 0},
          {"2^3^2", 64, 0},
          {"-(2)^2", -4, 0},
          {"10%4", 2, 0},
          {"((1+2)", 3, 0},
          {"1.5E-1*2", 0.3, 0},
          {"sqrt(16)+DEG(RAD(90))", 94, 0},
          {"ASIN(1)+ATAN(1)", std::asin(1.0) + std::atan(1.0), 0},
          {"COS(0)*SIN(0.5)/TAN(0.25)", std::sin(0.5) / std::tan(0.25), 0},
          {"ACOS(1)", 0, 0},
          {"123", 123, 0},
      },
      &EvalReducedExpression);
}

// The refusal covers word operators in either case, comparison signs, and also a bare &, the token
// the rewrite step uses for AND.
TEST(EvalReducedExpression, WordsAndOperatorsOfTheFullEvaluatorAreInvalidCharacters) {
  ExpectCases(
      {
          {"1 AND 1", 0, kEvalInvalidCharacter},
          {"1 or 0", 0, kEvalInvalidCharacter},
          {"ROUND(2.5)", 0, kEvalInvalidCharacter},
          {"CEIL(1)", 0, kEvalInvalidCharacter},
          {"FLOOR(1)", 0, kEvalInvalidCharacter},
          {"INT(1)", 0, kEvalInvalidCharacter},
          {"NOT 0", 0, kEvalInvalidCharacter},
          {"1<2", 0, kEvalInvalidCharacter},
          {"1>=2", 0, kEvalInvalidCharacter},
          {"1!=2", 0, kEvalInvalidCharacter},
          {"1=1", 0, kEvalInvalidCharacter},
          {"1 & 1", 0, kEvalInvalidCharacter},
      },
      &EvalReducedExpression);
}

TEST(EvalReducedExpression, RefusalsAndLongTexts) {
  ExpectCases(
      {
          {"4/0", 0, kEvalDivideByZero},
          {"5%0", 0, kEvalDivideByZero},
          {"SQRT(-1)", 0, kEvalInvalidResult},
          {"ASIN(2)", 0, kEvalInvalidResult},
          {"10^400", 0, kEvalInvalidResult},
          {"(1+2))", 0, kEvalTooManyParentheses},
          {"1+", 0, kEvalMissingNumbers},
      },
      &EvalReducedExpression);
  // Thirty terms: nothing is cut after twenty.
  std::string sum = "1";
  for (int i = 0; i < 29; ++i) sum += "+1";
  int error = -1;
  EXPECT_EQ(EvalReducedExpression(sum.c_str(), &error), 30.0);
  EXPECT_EQ(error, 0);
}

TEST(EvalErrorTexts, OneTextPerCode) {
  // The position in this array is the error code. Codes outside 0 to 6 must give an empty string
  // and not a null pointer, which EXPECT_STREQ treats as different.
  const char* expected[] = {"Ok", "Missing Numbers", "Invalid Character", "Divide By Zero",
                            "Invalid Operator", "Too Many Parentheses", "Invalid Result"};
  for (int code = 0; code <= 6; ++code) EXPECT_STREQ(GetStringTableEntry(code), expected[code]);
  EXPECT_STREQ(GetStringTableEntry(7), "");
  EXPECT_STREQ(GetStringTableEntry(-1), "");
}

// Each token is padded with blanks to the length of what it replaces, so the text keeps its
// length: ROUND becomes 0r and three blanks, AND becomes & and two. acos has to be recognised as a
// whole, or the cos inside it would be replaced instead. A parenthesis or a tab ends a word just
// as a blank does.
TEST(EvalRewrite, FunctionsWordsAndTwoCharacterOperators) {
  struct RewriteCase {
    const char* in;
    const char* out;
  };
  for (const RewriteCase& c : {
           RewriteCase{"acos(1)+cos(2)", "0b  (1)+0c (2)"},
           RewriteCase{"ROUND(1)", "0r   (1)"},
           RewriteCase{"1 AND 2 OR 3", "1 &   2 |  3"},
           RewriteCase{"1 ANDY", "1 ANDY"},  // not a whole word
           RewriteCase{"1 AND(0)\tOR\t1", "1 &  (0)\t| \t1"},
           RewriteCase{"1!=2<=3>=4", "1~ 2{ 3} 4"},
           RewriteCase{"=1", "=1"},
       }) {
    // The rewrite changes its argument in place, so the literal is copied into a writable buffer
    // first.
    char buf[64];
    std::strcpy(buf, c.in);
    EXPECT_EQ(EvalExpressionRewrite(buf), 0);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
}  // namespace veld
