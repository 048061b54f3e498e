// Built-in functions, pseudo-variables and commands: argument checks, result types and folding
// (one table of expression, options and the literal or diagnostics it gives), the text Str
// gives a number, the built-in commands with task names and EventPriority's list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;
using Options = std::vector<std::pair<int32_t, int32_t>>;

// All rows of the fold table are checked against these variables. The array a states its own lower
// bound, so LBound(a) is 2, while g(3, 4) gives upper bounds only and takes its lower ones from
// the ArrayBase option: with that at 1, LBound(g, 2) is expected to be 1.
constexpr char kDeclarations[] =
    "Dim i As Integer\nDim j As Integer\nDim f As Float\nDim s As String\nDim t As Time\n"
    "Dim a(2 To 9) As Integer\nDim g(3, 4) As Float\n";

// Rows are filled by position, so the field order matters, and the last two fields can be left
// off. A literal in text means the call was folded, a call in text means it was kept, with or
// without a diagnostic, and null means the check as a whole must fail.
struct FoldCase {
  const char* expression;
  Options options;
  const char* text;  // the result as printed; null: no result; "~": compare `near` instead
  // Compared only when there is a result, so rows with a null text simply carry 0.
  int32_t type;
  // The complete list in the order reported; an empty one demands that nothing is reported.
  Lines listed;
  // Read only for rows marked "~", where floating-point rounding makes an exact text unreliable:
  // Sin(30) has to come within 1e-15 of 0.5.
  double near = 0;
  double tolerance = 0;
};

class SemanticBuiltInTest : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    // Each row names all the diagnostics it expects but uses few of the declared variables, so
    // warnings about the unused ones would upset the comparison.
    SetOption(opt::DeclarationUnusedWarning, 0);
  }

  void Expect(const std::vector<FoldCase>& cases) {
    for (const FoldCase& c : cases) {
      SCOPED_TRACE(c.expression);
      // These four go back to fixed values before each row, because rows share one fixture and a
      // row that sets one of them must not change the result of the next.
      SetOption(opt::OptimisationLevel, 2);
      SetOption(opt::OptionalParameterWarning, 0);
      SetOption(opt::ChrReturnsString, 0);
      SetOption(opt::TransformTelegram, 0);
      // Applied after the defaults so that the row's own value wins. This is how the same Chr(65)
      // can be expected as a String in one row and as a Character in another.
      for (const auto& [id, value] : c.options) SetOption(id, value);
      const Outcome o = Checked(kDeclarations, c.expression);
      // Success is not the same as silence. Asin(2) reports E2323 yet must still succeed as a
      // Float call, whereas Shift(5) has the wrong number of arguments and must give no result at
      // all.
      EXPECT_EQ(o.ok, c.text != nullptr);
      // The conversion to std::string compares the characters; two plain pointers would be
      // compared by address.
      if (c.text != nullptr && std::string(c.text) == "~") {
        // The folded result arrives as printed text, so it is turned back into a number before the
        // comparison. The text is streamed too, to show all its digits on failure.
        EXPECT_NEAR(CLeaf::LiteralValue(o.text), c.near, c.tolerance) << o.text;
        EXPECT_EQ(o.type, c.type);
      } else if (c.text != nullptr) {
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.type, c.type);
      }
      // Outside the branches on purpose: the diagnostics are compared for rows with and without a
      // result.
      EXPECT_EQ(o.listed, c.listed);
    }
  }
};

TEST_F(SemanticBuiltInTest, ConstantArgumentsFoldAndBadOnesLeaveTheCall) {
  const Options chrString{{opt::ChrReturnsString, 1}};
  // A kept call prints with its defaults filled in, while a diagnostic quotes the source: Mid(s,
  // 2) gains the length 2147483647 and InStr(s, "x") gains the start 1. Text positions count from
  // 1 and from the start of the whole text, so InStr(3, "ABCABC", "BC") is 5. Folding IIf keeps
  // the type common to both branches, which is why IIf(1, 2, 3.5) prints 2 but is a Float.
  Expect({
      // Angles are in degrees.
      {"Sin(30)", {}, "~", type::Float, {}, 0.5, 1e-15},
      {"Cos(60)", {}, "~", type::Float, {}, 0.5, 1e-15},
      {"Atan2(1, 0)", {}, "~", type::Float, {}, 90, 1e-13},
      {"Acos(-1)", {}, "~", type::Float, {}, 180, 1e-13},
      {"Atan2(0, 0)", {}, "Atan2(0, 0)", type::Float, {"E2365 Result indeterminate in 'Atan2(0, 0)'"}},
      {"Asin(2)", {}, "Asin(2)", type::Float, {"E2323 Float out of range in 'Asin(2)'"}},
      {"Sqrt(-1)", {}, "Sqrt(-1)", type::Float, {"E2323 Float out of range in 'Sqrt(-1)'"}},
      {"Log(0)", {}, "Log(0)", type::Float, {"E2323 Float out of range in 'Log(0)'"}},
      {"Sqrt(16)", {}, "4", type::Float, {}},
      {"Log10(1000)", {}, "3", type::Float, {}},
      {"Exp(0)", {}, "1", type::Float, {}},
      {"Frac(-2.75)", {}, "-0.75", type::Float, {}},
      {"Pow(2, 10)", {}, "1024", type::Float, {}},
      {"Exp(1000)", {}, "Exp(1000)", type::Float, {"E2323 Float 'Exp(1000)' out of range"}},
      {"Sin(f)", {}, "Sin(f)", type::Float, {}},
      {"Sin(s)", {}, nullptr, 0, {"E2367 Expected <float> found 's' in 'Sin(s)'"}},
      // Whole numbers.
      {"Int(-2.7)", {}, "-2", type::Integer, {}},
      {"Round(-2.5)", {}, "-3", type::Integer, {}},
      {"Round(2.4)", {}, "2", type::Integer, {}},
      {"Int(3e10)", {}, "Int(3e10)", type::Integer, {"E2322 Integer 'Int(3e10)' out of range"}},
      {"Int(i)", {}, "i", type::Integer, {}},
      {"Int(Val(s))", {}, "Val(s)", type::Integer, {}},
      {"Round(f)", {}, "Round(f)", type::Integer, {}},
      {"Float(3)", {}, "3", type::Float, {}},
      {"Float(f)", {}, "f", type::Float, {}},
      {"Abs(-4)", {}, "4", type::Integer, {}},
      {"Abs(-2.5)", {}, "2.5", type::Float, {}},
      {"Sgn(-0.1)", {}, "-1", type::Integer, {}},
      {"Shift(-1, 28)", {}, "15", type::Integer, {}},
      {"Shift(1, -31)", {}, "-2147483648", type::Integer, {}},
      {"Shift(5, 32)", {}, "0", type::Integer, {}},
      {"Rotate(1, 1)", {}, "-2147483648", type::Integer, {}},
      {"Rotate(1, -33)", {}, "2", type::Integer, {}},
      {"Rotate(7, 64)", {}, "7", type::Integer, {}},
      {"Shift(5)", {}, nullptr, 0, {"E2315 Incorrect number of parameters in 'Shift(5)'"}},
      {"Shift(3000000000, 1)", {}, nullptr, 0,
       {"E2322 Integer '3000000000' out of range in 'Shift(3000000000, 1)'"}},
      // Characters and texts.
      {"Chr(65)", chrString, "\"A\"", type::String, {}},
      {"Chr(65)", {}, "'A'", type::Character, {}},
      {"Chr(300)", {}, "Chr(300)", type::Character, {"E2324 Character out of range in 'Chr(300)'"}},
      {"Chr(i)", chrString, "Chr(i)", type::String, {}},
      {"Str(123456)", {}, "\"123456\"", type::String, {}},
      {"Str(1234567)", {}, "\"1.234567e+06\"", type::String, {}},
      {"Str(12345678)", {}, "\"1.234568e+07\"", type::String, {}},
      {"Str(0.5)", {}, "\"0.5\"", type::String, {}},
      {"Str(-2.25)", {}, "\"-2.25\"", type::String, {}},
      {"Str(0.0123456789)", {}, "\"0.0123457\"", type::String, {}},
      {"Len(\"abc\")", {}, "3", type::Integer, {}},
      {"Val(\"16#FF\")", {}, "255", type::Float, {}},
      {"Asc(\"A\")", {}, "65", type::Integer, {}},
      {"Asc(\"\")", {}, "Asc(\"\")", type::Integer, {"E2313 Bad parameter '\"\"' in 'Asc(\"\")'"}},
      {"Left(\"ABCDEF\", 2)", {}, "\"AB\"", type::String, {}},
      {"Right(\"ABCDEF\", 10)", {}, "\"ABCDEF\"", type::String, {}},
      {"Left(\"AB\", -1)", {}, "Left(\"AB\", -1)", type::String, {"E2313 Bad parameter '-1' in 'Left(\"AB\", -1)'"}},
      {"Mid(\"ABCDEF\", 2)", {}, "\"BCDEF\"", type::String, {}},
      {"Mid(\"ABCDEF\", 2, 3)", {}, "\"BCD\"", type::String, {}},
      {"Mid(\"ABC\", 9)", {}, "\"\"", type::String, {}},
      {"Mid(\"ABCDEF\", 0)", {}, "Mid(\"ABCDEF\", 0, 2147483647)", type::String,
       {"E2313 Bad parameter '0' in 'Mid(\"ABCDEF\", 0)'"}},
      {"Mid(s, 2)", {}, "Mid(s, 2, 2147483647)", type::String, {}},
      {"Mid(s, , 2)", {}, nullptr, 0, {"E2313 Bad parameter '' in 'Mid(s, , 2)'"}},
      {"InStr(\"ABCABC\", \"BC\")", {}, "2", type::Integer, {}},
      {"InStr(3, \"ABCABC\", \"BC\")", {}, "5", type::Integer, {}},
      {"InStr(\"\", \"x\")", {}, "0", type::Integer, {}},
      {"InStr(\"abc\", \"\")", {}, "1", type::Integer, {}},
      {"InStr(9, \"abc\", \"c\")", {}, "0", type::Integer, {}},
      {"InStr(s, \"x\")", {}, "InStr(1, s, \"x\")", type::Integer, {}},
      // Array bounds.
      {"UBound(a)", {}, "9", type::Integer, {}},
      {"LBound(a)", {}, "2", type::Integer, {}},
      {"UBound(g, 2)", {}, "4", type::Integer, {}},
      {"LBound(g, 2)", {{opt::ArrayBase, 1}}, "1", type::Integer, {}},
      {"UBound(a, 2)", {}, "UBound(a, 2)", type::Integer, {"E2313 Bad parameter '2' in 'UBound(a, 2)'"}},
      {"UBound(i)", {}, nullptr, 0, {"E2328 Expected <array> found 'i' in 'UBound(i)'"}},
      {"UBound(a, i)", {}, "UBound(a, i)", type::Integer, {}},
      // IIf: one type for both branches, folded on a constant condition.
      {"IIf(1, 2, 3.5)", {}, "2", type::Float, {}},
      {"IIf(0, \"a\", \"b\")", {}, "\"b\"", type::String, {}},
      {"IIf(j, i, 2)", {}, "IIf(j, i, 2)", type::Integer, {}},
      {"IIf(j, t, t)", {}, "IIf(j, t, t)", type::Integer, {}},
      {"IIf(j, 1)", {}, nullptr, 0, {"E2315 Incorrect number of parameters in 'IIf(j, 1)'"}},
      {"IIf(j, , 1)", {}, nullptr, 0, {"E2313 Bad parameter '' in 'IIf(j, , 1)'"}},
      // Keywords without arguments, their defaults and their replacements.
      {"Time", {}, "Time", type::Integer, {}},
      {"InKey", {{opt::OptionalParameterWarning, 1}}, "InKey", type::Character,
       {"W2371 Default terminal used in 'InKey'"}},
      {"InKey(2)", {{opt::OptionalParameterWarning, 1}}, "InKey(2)", type::Character, {}},
      {"IPend", {{opt::OptionalParameterWarning, 1}}, "IPend(Bank)", type::Integer,
       {"W2371 Default bank used in 'IPend'"}},
      {"TM", {{opt::LegacyKeywords, 1}}, "Terminal", type::Integer,
       {"W2371 Consult help file on how to avoid using the legacy keyword 'TM'"}},
      {"CvtFlt2Ieee(f)", {{opt::TransformTelegram, 1}}, "CvtFlt2Int(f)", type::Integer, {}},
      {"CvtIeee2Flt(i)", {}, "CvtIeee2Flt(i)", type::Float, {}},
      {"Run", {}, nullptr, 0, {"E2318 Intrinsic command 'Run' called as a function"}},
  });
}

// The form is chosen from the value before rounding: 999999.96 is below a million and rounds to a
// plain 1000000, while 1234567 takes an exponent. Below one the plain form keeps seven places
// after the point, not seven digits, so 0.0123456789 gives 0.0123457. Trailing zeros are dropped,
// so 9999999.5 rounds up to 1e+07.
TEST_F(SemanticBuiltInTest, NumbersBecomeTextWithSevenSignificantDigits) {
  const std::pair<double, const char*> cases[] = {
      {123456, "123456"},        {1234567, "1.234567e+06"},   {12345678, "1.234568e+07"},
      {0.5, "0.5"},              {-2.25, "-2.25"},            {0.0123456789, "0.0123457"},
      {0, "0"},                  {100, "100"},                {0.0001, "0.0001"},
      // Four zeros after the point still read plainly; five take the exponent form.
      {0.00001234, "0.0000123"}, {-0.000012345678, "-0.0000123"}, {0.000001234, "1.234e-06"},
      {1e100, "1e+100"},         {9999999.5, "1e+07"},        {0.99999996, "1"},
      {999999.96, "1000000"},    {1.5, "1.5"},                {-1e-9, "-1e-09"},
  };
  // The text is bare here; the quotes seen in the Str rows belong to the String literal that the
  // folded call becomes.
  for (const auto& [value, text] : cases) EXPECT_EQ(CSemantic::FormatNumber(value), text) << value;
}

// Whole programs: the commands, task names, pseudo-variables and EventPriority's list.
class SemanticCommandTest : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    SetOption(opt::DeclarationUnusedWarning, 0);
    // One statement can then report more than one error, as EventPriority 16, 64, 3, i does below
    // with an unrecognised event and an unknown name.
    SetOption(opt::ErrorsPerStatement, 3);
    LoadSymbols(
        "#TIMER Event Void 0 1025 0\r\n"
        "#INPUT Event Void 0 1538 0\r\n");
  }
  // Copies the checker's list into a vector so that one comparison covers its length, its values
  // and their order.
  std::vector<int32_t> Priorities() {
    std::vector<int32_t> masks;
    for (int32_t i = 0; i < S().EventPriorities().Count(); ++i) masks.push_back(S().EventPriorities()[i]);
    return masks;
  }
};

// All the commands stand in one program, so an error in one statement must not stop the checks of
// those after it. The tasks are declared at the end, which means that Run Worker and Run Startup
// also prove that a task name is found before its declaration.
TEST_F(SemanticCommandTest, CommandsCheckTheirArgumentsAndTaskNames) {
  SetOption(opt::OptionalParameterWarning, 1);
  // With this on, Troff and WT are accepted as keywords and draw only the warning about legacy
  // use.
  SetOption(opt::LegacyKeywords, 1);
  const Lines listed = Compile(
      "Dim i As Integer\nDim f As Float\n"
      "Run Worker\n"           // 3
      "Run Startup\n"          // 4
      "End Worker, Missing\n"  // 5
      "TaskSuspend i\n"        // 6
      "TaskPriority Worker, 2.5\n"
      "Axes 0, 40\n"           // 8
      "Shift i, 2\n"
      "Shift f, 1\n"           // 10
      "Rotate 5, 1\n"
      "Troff\n"                // 12
      "WT 10\n"
      "Wait\n"                 // 14
      "Pause \"x\"\n"
      "Time 5\n"               // 16
      "Nop 1\n"               // 17
      "Axes 1, , 3\n"
      "EventPriority 16, , 64\n"  // 19
      "Task Worker\nEnd Task\n"
      "Startup\nEnd Startup\n");
  // The statements missing from this list matter as much as those in it: Run Worker, Run Startup
  // and Shift i, 2 must pass silently, and End Worker, Missing complains about the second name
  // only. As commands, Shift and Rotate need an Integer variable as first argument, so f fails for
  // its type and 5 for not being a variable.
  EXPECT_EQ(listed, (Lines{
                        "E2304 Identifier 'Missing' not found in 'End Worker, Missing'",
                        "E2321 Expected <task name> found 'i' in 'TaskSuspend i'",
                        "W2339 Implicit cast of '2.5' to Integer will lose precision",
                        "W2371 Default parameter set in 'Axes 0, 40'",
                        "E2322 Integer '40' out of range",
                        "E2343 Expected <integer> found 'f' in 'Shift f, 1'",
                        "E2309 Expected <variable> found '5' in 'Rotate 5, 1'",
                        "W2371 Consult help file on how to avoid using the legacy keyword 'Troff'",
                        "W2371 Consult help file on how to avoid using the legacy keyword 'WT'",
                        "E2315 Incorrect number of parameters in 'Wait'",
                        "E2307 Expected <value> found '\"x\"' in 'Pause \"x\"'",
                        "E2318 Intrinsic function 'Time' called as a command in 'Time 5'",
                        "E2315 Incorrect number of parameters in 'Nop 1'",
                        "W2371 Default parameter set in 'Axes 1, , 3'",
                        "E2313 Bad parameter '' in 'Axes 1, , 3'",
                        "E2313 Bad parameter '' in 'EventPriority 16, , 64'",
                    }));
  // Run names the task, so the usage report no longer calls it unused.
  EXPECT_NE(User().Find(std::string_view("Worker"))->Flags() & nodemark::Used, 0u);
}

// IIf can stand on the left of an assignment when both branches are variables of one type. A
// literal branch is refused, and so is a Time next to an Integer, although IIf(j, t, t) reads as
// an Integer in the table above.
TEST_F(SemanticCommandTest, PseudoVariablesTakeOneIntegerValue) {
  SetOption(opt::OptionalParameterWarning, 1);
  const Lines listed = Compile(
      "Dim i As Integer\nDim j As Integer\nDim c As Integer\nDim t As Time\n"
      "Time = 2.5\n"          // 5
      "Bank = 2\n"
      "Time = 1, 2\n"         // 7
      "Sin = 3\n"
      "IIf(c, i, j) = 5\n"    // 9
      "IIf(c, i, 3) = 5\n"
      "IIf(c, i, t) = 5\n"    // 11
      "IIf(c, i, j) = 1, 2\n");
  EXPECT_EQ(listed, (Lines{
                        "W2339 Implicit cast of '2.5' to Integer will lose precision",
                        "W2371 Default parameter set in 'Bank = 2'",
                        "E2331 Too many RHS's in assignment to 'Time'",
                        "E2318 Intrinsic function 'Sin' is written to in 'Sin = 3'",
                        "E2381 Types of 'i' and '3' are incompatible",
                        "E2381 Types of 'i' and 't' are incompatible",
                        "E2331 Too many RHS's in assignment to 'IIf(c, i, j)'",
                    }));
  const auto* assigned = static_cast<CAssignment*>(Statements()[8]);
  // The target has to yield the chosen variable itself and not its value, or the store would have
  // nowhere to go.
  EXPECT_NE(assigned->Target()->Flags() & exprmark::ByReference, 0u);
  EXPECT_NE(assigned->Target()->Flags() & exprmark::Variable, 0u);
}

TEST_F(SemanticCommandTest, EventPriorityFillsTheListOnce) {
  // The unrecognised 3 and the undeclared i are reported one by one without dropping the entries
  // before them. The second statement is refused for being a second one, although its argument is
  // valid.
  const Lines listed = Compile("EventPriority 16, 64, 3, i\nEventPriority 16\n");
  EXPECT_EQ(listed, (Lines{
                        "E2399 The event enumeration '3' has not been recognised",
                        "E2304 Identifier 'i' not found in 'EventPriority 16, 64, 3, i'",
                        "E2398 Multiple call of EventPriority encountered",
                    }));
  // Both valid entries survive in source order, and the refused second statement neither clears
  // the list nor adds another 16.
  EXPECT_EQ(Priorities(), (std::vector<int32_t>{16, 64}));

  // Each compilation starts with an empty list; without EventPriority it stays empty for the code
  // generator's default order.
  EXPECT_EQ(Compile("Dim i As Integer\ni = 1\n"), Lines{});
  EXPECT_TRUE(Priorities().empty());
  // Having just been assigned 16 does not make m a constant; the argument has to be known at
  // compile time.
  EXPECT_EQ(Compile("Dim m As Integer\nm = 16\nEventPriority m\n"),
            (Lines{"E2310 Expected <constant> found 'm'"}));
}

}  // namespace
}  // namespace vm::compiler::testing
