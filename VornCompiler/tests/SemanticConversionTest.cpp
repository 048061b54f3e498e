// Implicit conversions: literals remade in the target's type within its range, other values
// wrapped in Int, Float or Chr, and the errors of a value of the wrong kind or shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// Takes the value of a parsed "probe = ..." assignment, asks the semantic engine to convert it to
// a wanted type and shape, and compares three things: the printed result, its type code and the
// listed diagnostics. Table rows go through the fixture class, which parses the shared
// declarations below afresh for each row. Tests that need their own declarations, a declared size
// or a check other than conversion call the engine directly on the probe. Options are set ahead of
// the rows they govern and hold until the test changes them. One test runs a whole compilation
// instead, because it needs the line of each error.
constexpr char kConversionDeclarations[] =
    "Dim i As Integer\nDim f As Float\nDim s As String\nDim n(3) As Integer\nDim t As Time\n"
    "Structure Point\n  X As Float, Y As Float\nEnd Structure\nStructure Other\n  Z As Float\nEnd Structure\n"
    "Dim p As Point\nDim q As Point\nDim o As Other\n";

// One row of a conversion table. The type is compared just when a result is expected, so failing
// rows put 0 there. The list is compared in both cases, so {} states that the conversion is
// silent.
struct ConversionCase {
  const char* expression;
  // The type code handed to ConvertTo. For type::Structure it does not say which structure is
  // meant; that comes from the declaration named two fields down.
  int32_t target;
  bool scalar;
  const char* declaration;  // the declaration receiving the value ("" for none)
  const char* text;         // null: no result
  int32_t type;
  Lines listed;
};

// A 1 and 399 zeros, that is 10^399, while the largest double is about 1.8 * 10^308. The string
// must outlive the tables, as they hold a pointer into its characters.
const std::string kFourHundredDigitsText = "1" + std::string(399, '0');
// Rows hold plain character pointers, hence this second form. Objects of one source file are
// initialised in the order of their definitions, so this must stay below the string it points
// into.
const char* const kFourHundredDigits = kFourHundredDigitsText.c_str();

class SemanticConversionTest : public SemanticTest {
 protected:
  // Uses EXPECT checks throughout, so a failing row does not stop the rows after it; the trace
  // names the expression that failed.
  void Expect(const std::vector<ConversionCase>& cases) {
    for (const ConversionCase& c : cases) {
      SCOPED_TRACE(c.expression);
      // Parses again for each row. Rows with an empty list follow rows with warnings, so the table
      // relies on each parse starting a new list.
      const Outcome o = Converted(kConversionDeclarations, c.expression, c.target, c.scalar, c.declaration);
      EXPECT_EQ(o.ok, c.text != nullptr);
      // After a failed conversion the outcome holds an empty text and type -1, which would not
      // match the 0 such rows carry.
      if (c.text != nullptr) {
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.type, c.type);
      }
      EXPECT_EQ(o.listed, c.listed);
    }
  }
};

// Literals are remade and the warning says "will lose", since the value is known. Variables are
// wrapped in a cast and the warning says "may lose". A Time target takes the Integer cast but
// keeps type Time on the result, so "f" prints as Int(f) with type::Time. An expression that
// already has the wanted type passes through as it stands.
TEST_F(SemanticConversionTest, NumbersBecomeTheTargetTypeWithTheirPrecisionWarnings) {
  // 16777216 is 2^24, the last point up to which a 32-bit float holds all whole numbers, so
  // 16777217 draws the warning and 16777216 does not. 0.1 is inexact in binary too but stays
  // silent, as does 1e-400, which is too small rather than too large. 1e39 passes the float limit
  // of about 3.4e38, and 2147483648 is one more than the largest Integer.
  Expect({
      {"2.5", type::Integer, true, "", "2", type::Integer,
       {"W2339 Implicit cast of '2.5' to Integer will lose precision"}},
      {"2.0", type::Integer, true, "", "2", type::Integer, {}},
      {"16777217", type::Float, true, "", "16777217", type::Float,
       {"W2339 Implicit cast of '16777217' to Float will lose precision"}},
      {"16777216", type::Float, true, "", "16777216", type::Float, {}},
      {"0.1", type::Float, true, "", "0.1", type::Float, {}},
      {"1e39", type::Float, true, "", nullptr, 0, {"E2323 Float '1e39' out of range"}},
      {"2147483648", type::Integer, true, "", nullptr, 0, {"E2322 Integer '2147483648' out of range"}},
      // Beyond the range of a double as well.
      {"1e400", type::Float, true, "", nullptr, 0, {"E2323 Float '1e400' out of range"}},
      {"1e400", type::Integer, true, "", nullptr, 0, {"E2322 Integer '1e400' out of range"}},
      {kFourHundredDigits, type::Integer, true, "", nullptr, 0,
       {std::string("E2322 Integer '") + kFourHundredDigits + "' out of range"}},
      {kFourHundredDigits, type::Float, true, "", nullptr, 0,
       {std::string("E2323 Float '") + kFourHundredDigits + "' out of range"}},
      {"1e-400", type::Float, true, "", "1e-400", type::Float, {}},
      {"f", type::Integer, true, "", "Int(f)", type::Integer,
       {"W2339 Implicit cast of 'f' to Integer may lose precision"}},
      {"i", type::Float, true, "", "Float(i)", type::Float, {"W2339 Implicit cast of 'i' to Float may lose precision"}},
      {"i + 1", type::Integer, true, "", "i + 1", type::Integer, {}},
      {"f", type::Time, true, "", "Int(f)", type::Time, {"W2339 Implicit cast of 'f' to Time may lose precision"}},
      {"90", type::Time, true, "", "90", type::Time, {}},
      {"s", type::Integer, true, "", nullptr, 0, {"E2343 Expected <integer> found 's'"}},
      {"s", type::Float, true, "", nullptr, 0, {"E2367 Expected <float> found 's'"}},
      {"s", type::Time, true, "", nullptr, 0, {"E2390 Expected <time> found 's'"}},
  });
}

// A literal beyond the range of a double is reported on its own line by a whole compilation.
TEST_F(SemanticConversionTest, LiteralsBeyondADoubleGiveTheRangeErrorOnTheirLine) {
  Compile("Dim f As Float, i As Integer\nf = 1\nf = 1e400\ni = " + kFourHundredDigitsText + "\nf = -1E+400\n");
  std::vector<std::string> errors;
  // Reads the diagnostics directly, because Listed() leaves out the line number this test is
  // about.
  for (int32_t n = 0; n < C().Diagnostics().Count(); ++n) {
    const CDiagnostic& d = C().Diagnostics().At(n);
    if (d.IsError()) errors.push_back(std::to_string(d.Code()) + " " + std::to_string(d.Line()));
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"2323 3", "2322 4", "2323 5"}));
}

// A false third column asks for a whole array. Arrays are not converted element by element: "i"
// may become Float(i) for a scalar Float, but the Integer array "n" is refused for Float, Time and
// String arrays and passes just for an Integer one.
TEST_F(SemanticConversionTest, ShapesMustMatch) {
  Expect({
      {"i", type::Integer, false, "", nullptr, 0, {"E2328 Expected <array> found 'i'"}},
      {"n", type::Integer, true, "", nullptr, 0, {"E2362 Expected <scalar> found 'n'"}},
      {"n", type::Integer, false, "", "n", type::Integer, {}},
      {"n", type::Float, false, "", nullptr, 0, {"E2329 Expected <float array> found 'n'"}},
      {"n", type::Time, false, "", nullptr, 0, {"E2391 Expected <time array> found 'n'"}},
      {"n", type::String, false, "", nullptr, 0, {"E2372 Expected <string array> found 'n'"}},
  });
}

TEST_F(SemanticConversionTest, StringsTakeCharactersOnlyWhenPromoted) {
  SetOption(opt::PromoteCharsToString, 1);
  Expect({
      {"'A'", type::String, true, "", "\"A\"", type::String, {}},
      {"s", type::String, true, "", "s", type::String, {}},
      {"i", type::String, true, "", nullptr, 0, {"E2337 Expected <string> found 'i'"}},
  });
  // The same literal that became "A" above is now refused. The message puts its own quotes round
  // the literal's, which gives the doubled quotes.
  SetOption(opt::PromoteCharsToString, 0);
  Expect({{"'A'", type::String, true, "", nullptr, 0, {"E2337 Expected <string> found ''A''"}}});
}

// A call of Chr gives a Character, or with "Chr returns string" a String: either way a String
// target takes it as it stands.
TEST_F(SemanticConversionTest, ACharacterCallBecomesAStringThroughChr) {
  SetOption(opt::PromoteCharsToString, 1);
  for (const int32_t chrReturnsString : {1, 0}) {
    SetOption(opt::ChrReturnsString, chrReturnsString);
    CAssignment* probe = Probe("Dim i As Integer\n", "Chr(i)");
    // ValueOf reads through the probe, so a failed parse has to end the test here.
    ASSERT_NE(probe, nullptr);
    CChecked result = S().ConvertTo(probe, type::String, true, ValueOf(probe), nullptr, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(S().Printed(result.Get(), probe), "Chr(i)");
    // The node keeps the type the call has by itself. With the option at 0 the result is a
    // Character although a String was asked for, so a caller cannot assume that the result's type
    // equals the target.
    EXPECT_EQ(result->TypeCode(), chrReturnsString != 0 ? type::String : type::Character);
  }
  EXPECT_EQ(Listed(), Lines{});
}

// Nine characters go to a String of four: the error is listed, yet the conversion still gives a
// result. An error in the list therefore does not imply an empty result.
TEST_F(SemanticConversionTest, AStringLiteralMustFitItsDeclaration) {
  CAssignment* probe = Probe("Dim s4 As String * 4\n", "\"abcdefghi\"");
  ASSERT_NE(probe, nullptr);
  // Looked up after the probe is parsed, since the parse is what declares it. The cast relies on
  // the name being that of a variable.
  auto* s4 = static_cast<CDataSymbol*>(User().Find(std::string_view("s4")));
  ASSERT_NE(s4, nullptr);
  s4->SetElementSize(4);  // its size, as the declaration check gives it
  CChecked result = S().ConvertTo(probe, type::String, true, ValueOf(probe), nullptr, s4);
  // The literal stands: the code generator cuts it.
  EXPECT_TRUE(result);
  // The message shows the first eight of the nine characters and then dots.
  EXPECT_EQ(Listed(), Lines{"E2338 String literal 'abcdefgh...' too large to fit in 's4'"});

  probe = Probe("Dim s4 As String * 4\n", "\"abcd\"");
  // The source was parsed again, so the symbol is looked up again and its size set once more.
  s4 = static_cast<CDataSymbol*>(User().Find(std::string_view("s4")));
  s4->SetElementSize(4);
  // Four characters in a String of four fit: the limit itself is allowed.
  EXPECT_TRUE(S().ConvertTo(probe, type::String, true, ValueOf(probe), nullptr, s4));
  EXPECT_EQ(Listed(), Lines{});
}

// With "p" as the receiver, Point is wanted: "q" passes, "o" is a structure of another type (2381)
// and "i" is no structure at all (2382). Without a receiver there is no type to compare with, so
// "o" passes.
TEST_F(SemanticConversionTest, StructuresMustBeOfTheTargetsType) {
  Expect({
      {"q", type::Structure, true, "p", "q", type::Structure, {}},
      {"o", type::Structure, true, "p", nullptr, 0, {"E2381 Expected variable of type 'Point', found 'o'"}},
      {"i", type::Structure, true, "p", nullptr, 0, {"E2382 Expected <structure> found 'i'"}},
      {"o", type::Structure, true, "", "o", type::Structure, {}},
  });
}

// Level 0 is silent and level 2 turns the warning into an error. The cast is made in both cases,
// so the level changes the report and not the result.
TEST_F(SemanticConversionTest, PrecisionWarningsFollowTheirLevel) {
  SetOption(opt::PrecisionLossWarning, 0);
  Expect({{"f", type::Integer, true, "", "Int(f)", type::Integer, {}}});
  SetOption(opt::PrecisionLossWarning, 2);
  Expect({{"f", type::Integer, true, "", "Int(f)", type::Integer,
           {"E2339 Implicit cast of 'f' to Integer may lose precision"}}});
}

TEST_F(SemanticConversionTest, NumericScalarAndConstantChecks) {
  CAssignment* probe = Probe(kConversionDeclarations, "s");
  // The checks below take both the operand and its checked form, so CheckExpression has to run
  // first.
  CChecked checked = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
  EXPECT_FALSE(S().CheckNumeric(probe, ValueOf(probe), checked.Get(), nullptr));
  EXPECT_EQ(Listed(), Lines{"E2307 Expected <value> found 's'"});
  // A new probe before each failing check keeps its list down to that check's own error.
  probe = Probe(kConversionDeclarations, "s");
  checked = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
  EXPECT_FALSE(S().CheckConstant(probe, ValueOf(probe), checked.Get()));
  EXPECT_EQ(Listed(), Lines{"E2310 Expected <constant> found 's'"});

  probe = Probe(kConversionDeclarations, "n");
  checked = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
  EXPECT_FALSE(S().CheckScalarOperand(probe, ValueOf(probe), checked.Get(), nullptr));
  EXPECT_EQ(Listed(), Lines{"E2362 Expected <scalar> found 'n'"});

  probe = Probe(kConversionDeclarations, "3");
  checked = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
  // Both checks run on the same checked value, so the first must leave it usable for the second.
  // The list after them shows that success reports nothing.
  EXPECT_TRUE(S().CheckNumeric(probe, ValueOf(probe), checked.Get(), nullptr));
  EXPECT_TRUE(S().CheckConstant(probe, ValueOf(probe), checked.Get()));
  EXPECT_EQ(Listed(), Lines{});
}

}  // namespace
}  // namespace vm::compiler::testing
