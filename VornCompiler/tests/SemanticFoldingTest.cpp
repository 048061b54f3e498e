// Operators through the expression check: constants computed in double precision, identities
// removed by "Optimisation level", the operand types each operator takes and the warnings about
// precision and float comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// Checks operator expressions built from five variables and various literals, at a chosen
// optimisation level, and compares the printed result, its type code and the listed diagnostics.
// Most cases are table rows: the fixture class sets the level, parses the expression as the value
// of a probe assignment and runs the expression check on it. The remaining tests call the same
// check directly, where they compare just part of the outcome or build very long sources. Warning
// and promotion options are set between groups of rows and stay in force until they are changed.
constexpr char kFoldDeclarations[] =
    "Dim i As Integer\nDim j As Integer\nDim f As Float\nDim g As Float\nDim s As String\n";

// A null text means that the check gives no result. A row may have both a text and an error, since
// some errors leave the operator standing with its type.
struct FoldCase {
  const char* expression;
  int32_t level;  // "Optimisation level"
  const char* text;  // the result as printed; null: no result (an error)
  int32_t type;
  Lines listed;
};

class SemanticFoldingTest : public SemanticTest {
 protected:
  void Expect(const std::vector<FoldCase>& cases) {
    for (const FoldCase& c : cases) {
      SCOPED_TRACE(std::string(c.expression) + " at level " + std::to_string(c.level));
      // Set before the check, which reads it while folding. The last row's level stays in force
      // for checks made after the table.
      SetOption(opt::OptimisationLevel, c.level);
      const Outcome o = Checked(kFoldDeclarations, c.expression);
      EXPECT_EQ(o.ok, c.text != nullptr);
      if (c.text != nullptr) {
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.type, c.type);
      }
      // Compared for failing rows as well, in the order reported; {} states that nothing was
      // reported.
      EXPECT_EQ(o.listed, c.listed);
    }
  }
};

TEST_F(SemanticFoldingTest, ArithmeticOnConstantsComputesTheValueAndItsType) {
  // The short-circuit rows show which constant decides: 0 settles AndAlso and 1 settles OrElse,
  // even with a variable on the other side. 0 OrElse i depends on i, so it stays. String
  // comparison heeds case, hence 0 for "abc" = "ABC".
  Expect({
      {"7 \\ 2", 2, "3", type::Integer, {}},
      {"7.5 \\ 2", 2, "4", type::Integer, {}},  // 7.5 rounds to 8
      {"-7.5 \\ 2", 2, "-4", type::Integer, {}},
      {"7 Mod 2", 2, "1", type::Integer, {}},
      {"-7 Mod 2", 2, "-1", type::Integer, {}},
      {"7.5 Mod 2", 2, "1.5", type::Float, {}},
      {"2 ^ 3", 2, "8", type::Integer, {}},
      {"2 ^ -1", 2, "0.5", type::Float, {}},
      {"2 * 3.5", 2, "7", type::Float, {}},
      {"7 / 2", 2, "3.5", type::Float, {}},
      {"6 / 3", 2, "2", type::Float, {}},
      {"1 + 2 * 3 - 4", 0, "3", type::Integer, {}},
      {"2147483647 + 1", 2, "2147483648", type::Float, {}},
      {"-(3)", 2, "-3", type::Integer, {}},
      {"6 And 3", 2, "2", type::Integer, {}},
      {"6 Or 3", 2, "7", type::Integer, {}},
      {"6 Xor 3", 2, "5", type::Integer, {}},
      {"~5", 2, "-6", type::Integer, {}},
      {"Not 0", 2, "1", type::Boolean, {}},
      {"Bool(7)", 2, "1", type::Boolean, {}},
      {"3 < 4", 2, "1", type::Boolean, {}},
      {"\"abc\" < \"abd\"", 2, "1", type::Boolean, {}},
      {"\"abc\" = \"ABC\"", 2, "0", type::Boolean, {}},
      {"\"a\" + \"b\"", 2, "\"ab\"", type::String, {}},
      {"1 AndAlso 0", 2, "0", type::Integer, {}},
      {"0 AndAlso i", 2, "0", type::Integer, {}},
      {"i OrElse 1", 2, "1", type::Integer, {}},
      {"0 OrElse i", 2, "0 OrElse i", type::Boolean, {}},
      {"i AndAlso j", 2, "i AndAlso j", type::Boolean, {}},
  });
}

// Rows at level 1 show the same expression left alone. 0 - i is an exception and becomes -i even
// at level 0. The warnings about comparing a Boolean with 2 do not depend on this: they appear at
// levels 1 and 2, and the comparison stays in place.
TEST_F(SemanticFoldingTest, IdentitiesGoOnlyFromLevelTwo) {
  Expect({
      {"i + 0", 1, "i + 0", type::Integer, {}},
      {"i + 0", 2, "i", type::Integer, {}},
      {"0 + f", 2, "f", type::Float, {}},
      {"0 - i", 0, "-i", type::Integer, {}},
      {"i - 0", 2, "i", type::Integer, {}},
      {"1 * i", 2, "i", type::Integer, {}},
      {"i * 1", 1, "i * 1", type::Integer, {}},
      {"f / 1", 2, "f", type::Float, {}},
      {"i \\ 1", 2, "i", type::Integer, {}},
      {"0 Mod i", 2, "0", type::Integer, {}},
      {"1 ^ i", 2, "1", type::Integer, {}},
      {"i ^ 0", 2, "1", type::Integer, {}},
      {"i ^ 1", 2, "i", type::Integer, {}},
      {"i ^ 1", 1, "i ^ 1", type::Integer, {}},
      {"i / j", 2, "i / j", type::Float, {}},
      {"i Mod j", 2, "i % j", type::Integer, {}},
      {"s < s", 2, "s < s", type::Boolean, {}},
      {"s + s", 2, "s + s", type::String, {}},
      // Not and Bool of a comparison, Not or Bool: the operand stands, inverted for Not.
      {"Not (i < j)", 2, "i >= j", type::Boolean, {}},
      {"Not (i < j)", 1, "Not(i < j)", type::Boolean, {}},
      {"Not (i <= j)", 2, "i > j", type::Boolean, {}},
      {"Not (i = j)", 2, "i <> j", type::Boolean, {}},
      {"Not Not i", 2, "Bool(i)", type::Boolean, {}},
      {"Bool(i <> j)", 2, "i <> j", type::Boolean, {}},
      {"Not i", 2, "Not(i)", type::Boolean, {}},
      // A Boolean compared with 1 or 0 is itself or its negation.
      {"(i < j) = 1", 2, "i < j", type::Boolean, {}},
      {"(i < j) <> 0", 2, "i < j", type::Boolean, {}},
      {"(i < j) = 0", 2, "Not(i < j)", type::Boolean, {}},
      {"(i < j) = 0", 1, "(i < j) = 0", type::Boolean, {}},
      {"(i < j) = 2", 1, "(i < j) = 2", type::Boolean,
       {"W2411 Expression '(i < j) = 2' always evaluates to false"}},
      {"(i < j) <> 2", 2, "(i < j) <> 2", type::Boolean,
       {"W2411 Expression '(i < j) <> 2' always evaluates to true"}},
  });
}

TEST_F(SemanticFoldingTest, BadOperandsAndRangesAreReported) {
  Expect({
      {"s + 1", 2, nullptr, 0, {"E2354 Incompatible operands used with operator '+' in expression 's + 1'"}},
      {"s Mod 2", 2, nullptr, 0, {"E2354 Incompatible operands used with operator '%' in expression 's % 2'"}},
      {"-s", 2, nullptr, 0, {"E2354 Incompatible operands used with operator '-' in expression '-s'"}},
      {"s < 1", 2, nullptr, 0, {"E2354 Incompatible operands used with operator '<' in expression 's < 1'"}},
      {"s AndAlso i", 2, nullptr, 0,
       {"E2354 Incompatible operands used with operator 'AndAlso' in expression 's AndAlso i'"}},
      // Division by zero leaves the operator typed; a folded value out of range leaves nothing.
      {"i / 0", 2, "i / 0", type::Float, {"E2325 Division by zero in 'i / 0'"}},
      {"1 / 0", 2, "1 / 0", type::Float, {"E2325 Division by zero in '1 / 0'"}},
      {"i \\ 0.4", 2, "i \\ 0.4", type::Integer, {"E2325 Division by zero in 'i \\ 0.4'"}},
      {"i Mod 0", 2, "i % 0", type::Integer, {"E2325 Division by zero in 'i % 0'"}},
      {"3000000000 And 1", 2, "3000000000 And 1", type::Integer,
       {"E2322 Integer '3000000000' out of range in '3000000000 And 1'"}},
      {"3000000000 \\ i", 2, "3000000000 \\ i", type::Integer,
       {"E2322 Integer '3000000000' out of range in '3000000000 \\ i'"}},
      {"~3000000000", 2, nullptr, 0, {"E2322 Integer '3000000000' out of range in '~3000000000'"}},
      {"1e39 + f", 2, "1e39 + f", type::Float, {"E2323 Float '1e39' out of range in '1e39 + f'"}},
  });
}

TEST_F(SemanticFoldingTest, ValuesThatLeaveTheirTypesRangeGiveNoLiteral) {
  SetOption(opt::OptimisationLevel, 2);
  // The product is 1e60, which a double holds but a 32-bit float, ending near 3.4e38, does not.
  // The other is the square root of -8, which has no real value.
  for (const char* expression : {"1e30 * 1e30", "(0 - 8) ^ 0.5"}) {
    const Outcome o = Checked(kFoldDeclarations, expression);
    EXPECT_FALSE(o.ok) << expression;
    // Must hold before the next line reads the first entry, so it ends the test on failure.
    ASSERT_EQ(o.listed.size(), 1u) << expression;
    EXPECT_EQ(o.listed[0].substr(0, 5), "E2323") << expression;
  }
}

TEST_F(SemanticFoldingTest, PrecisionAndFloatEqualityFollowTheirWarningLevels) {
  // A variable mixed into Float arithmetic is warned about, but the literal 1 is not, as its value
  // is known to fit exactly. And and ~ work on Integers, so there the Float operand is the one
  // that draws the warning.
  Expect({
      {"i + f", 2, "i + f", type::Float, {"W2339 Implicit cast of 'i' to Float may lose precision"}},
      {"g * j", 2, "g * j", type::Float, {"W2339 Implicit cast of 'j' to Float may lose precision"}},
      {"1 + f", 2, "1 + f", type::Float, {}},
      {"f And i", 2, "f And i", type::Integer, {"W2339 Implicit cast of 'f' to Integer may lose precision"}},
      {"~f", 2, "~f", type::Integer, {"W2339 Implicit cast of 'f' to Integer may lose precision"}},
  });
  struct Level {
    int32_t own;
    Lines listed;
  };
  for (const Level& l : std::vector<Level>{
           {0, {}},
           {1, {"W2384 The floating-point equality 'f = g' may be unreliable"}},
           {2, {"E2384 The floating-point equality 'f = g' may be unreliable"}},
       }) {
    SetOption(opt::FloatEqualityWarning, l.own);
    // Stated here so that this part does not depend on the level the last row above left behind.
    SetOption(opt::OptimisationLevel, 2);
    EXPECT_EQ(Checked(kFoldDeclarations, "f = g").listed, l.listed) << "level " << l.own;
  }
  // Level 0 silences the very expression that gave a warning in the first row.
  SetOption(opt::PrecisionLossWarning, 0);
  EXPECT_EQ(Checked(kFoldDeclarations, "i + f").listed, Lines{});
}

TEST_F(SemanticFoldingTest, CharactersJoinAsStringsOnlyWhenPromoted) {
  // With promotion, two Characters join into a String. Beside a String variable nothing can be
  // folded, and the Character prints as written.
  SetOption(opt::PromoteCharsToString, 1);
  Expect({
      {"'A' + 'B'", 2, "\"AB\"", type::String, {}},
      {"\"x\" + 'A'", 2, "\"xA\"", type::String, {}},
      {"s + 'A'", 2, "s + 'A'", type::String, {}},
  });
  // Without promotion Characters count as numbers: 'A' + 'B' is 65 + 66 = 131, typed as Float. A
  // String and a Character then no longer go together.
  SetOption(opt::PromoteCharsToString, 0);
  Expect({
      {"'A' + 'B'", 2, "131", type::Float, {}},
      {"\"x\" + 'A'", 2, nullptr, 0, {"E2354 Incompatible operands used with operator '+' in expression '\"x\" + 'A''"}},
  });
}

// A chain of String literals joined by '+' folds into one literal, however long, as joining
// them one at a time gives it; the chain's text past the longest literal is one error, and a chain
// with anything but String literals in it is checked join by join.
TEST_F(SemanticFoldingTest, AChainOfStringLiteralsJoinsIntoOne) {
  // Starts with an empty literal, so the source has as many joins as terms: two terms of "a" give
  // "" + "a" + "a". The joined length is terms times the length of each.
  const auto chain = [](int terms, const std::string& each) {
    std::string text = "\"\"";
    for (int i = 0; i < terms; ++i) text += " + \"" + each + "\"";
    return text;
  };
  const std::string limit = "E2338 String literal contains more than 65535 characters";
  // Joins run from left to right. In s + "a" + "b" the variable comes first, so no two literals
  // are ever joined and the text stays; in "a" + "b" + s the literals meet first and fold.
  // Parentheses do not break a chain of literals.
  Expect({
      {"\"x\" + \"\" + \"yz\"", 0, "\"xyz\"", type::String, {}},
      {"\"x\" + (\"y\" + \"z\") + \"w\"", 2, "\"xyzw\"", type::String, {}},
      {"s + \"a\" + \"b\"", 2, "s + \"a\" + \"b\"", type::String, {}},
      {"\"a\" + \"b\" + s", 2, "\"ab\" + s", type::String, {}},
  });
  // The longest text allowed, one character per term, which also makes the check work through
  // 65535 joins.
  const std::string full = chain(65535, "a");
  const Outcome joined = Checked(kFoldDeclarations, full);
  ASSERT_TRUE(joined.ok);
  EXPECT_EQ(joined.text, "\"" + std::string(65535, 'a') + "\"");
  // One character more than the limit. The list holds a single error, not one for each join past
  // it.
  EXPECT_EQ(Checked(kFoldDeclarations, chain(65536, "a")).listed, Lines{limit});
  // 40000 terms of two characters make 80000, so it is the length of the text that counts and not
  // the number of terms.
  EXPECT_EQ(Checked(kFoldDeclarations, chain(40000, "ab")).listed, Lines{limit});
  // Joined one at a time (a chain of two), the same.
  EXPECT_EQ(Checked(kFoldDeclarations, "\"" + std::string(65535, 'a') + "\" + \"b\"").listed, Lines{limit});
}

}  // namespace
}  // namespace vm::compiler::testing
