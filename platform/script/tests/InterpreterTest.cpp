/*
 * Checks the script interpreter by running small script texts and reading back the globals and
 * errors they leave. Runner parses each text and hands the program to one interpreter that lives
 * as long as the Runner, so a test can set up state in one run and use it in the next. Most tests
 * walk a table of rows, with a fresh Runner per row so that no global or error carries over. The
 * others run one longer script that stores its findings in globals, which are then compared as
 * text. Line numbers in errors count from zero.
 */
#include <gtest/gtest.h>

#include "Convert.h"
#include "Interpreter.h"
#include "Lexer.h"
#include "Parser.h"
#include "platform/script/ScriptText.h"
#include "platform/sys/Clock.h"

namespace vm::script::detail {
namespace {

// Pairs an interpreter with the error of its latest run. Globals and procedures build up in the
// interpreter from one Run to the next; use a new Runner where a test must start empty.
class Runner {
 public:
  // The hooks are default-constructed, so these tests supply no host behaviour of their own.
  Runner() : in_(InterpreterHooks{}) {}
  // Runs the text; the error number, or 0.
  int Run(const std::string& text) {
    // The program dies when Run returns, yet a later Run can call a procedure declared in this
    // one. The interpreter must therefore not depend on this object staying alive.
    Program prog;
    SyntaxError syntax;
    // The whole text is parsed before any of it runs, so a syntax error on the last line still
    // means that no statement took effect. Globals from earlier runs stay as they were.
    if (!ParseProgram(text, prog, syntax)) {
      // The syntax error is put into the runtime error's shape so that error() serves both kinds.
      // The values go in by position and must follow the order in which ScriptError takes them.
      error_ = ScriptError{syntax.number, syntax.description, {}, false, syntax.line, nullptr, 0};
      return syntax.number;
    }
    // Clears what an earlier failed run left, so that error() describes this run alone.
    error_ = {};
    if (in_.Run(prog, error_)) return 0;
    // Callers read 0 as success, so a failed run has to carry a nonzero number.
    return error_.number;
  }
  // Looks a global up by its lower-cased name, because script names ignore case. A name that was
  // never created gives a default Value, which the tests read as Empty, so isEmpty() alone does
  // not tell "never assigned" from "assigned Empty". The result is a copy and outlives later runs.
  Value Get(const std::string& name) {
    const Value* v = in_.FindGlobal(Lower(name));
    return v ? *v : Value();
  }
  // A missing global comes out as an empty text here, so tests that expect a variable to be
  // untouched ask Get(...).isEmpty() instead.
  std::string Str(const std::string& name) { return ToString(Get(name)); }
  const ScriptError& error() const { return error_; }
  // Lets a test adjust the interpreter before Run, such as lowering its step limit.
  Interpreter& in() { return in_; }

 private:
  Interpreter in_;
  // Holds either a syntax error or a runtime error, whichever ended the last run.
  ScriptError error_;
};

TEST(ScriptExpressions, OperatorsFollowTheLanguageCoercionRules) {
  struct Case {
    const char* expr;
    // Checked apart from the text because the text hides the type: "3" + 4 and an Integer sum of 7
    // would both print as 7.
    const char* type;
    const char* text;
  } cases[] = {
      {"1 + 2", "Integer", "3"},
      {"32767 + 1", "Long", "32768"},
      {"2147483647 + 1", "Double", "2147483648"},
      {"\"3\" + 4", "Double", "7"},
      {"\"a\" + \"b\"", "String", "ab"},
      {"Empty + \"x\"", "String", "x"},
      {"Empty + Empty", "Integer", "0"},
      {"1 & 2", "String", "12"},
      {"\"v\" & Null", "String", "v"},
      {"7 \\ 2", "Integer", "3"},
      {"7.5 \\ 2", "Long", "4"},
      {"-7 Mod 3", "Integer", "-1"},
      {"7 / 2", "Double", "3.5"},
      {"2 ^ 10", "Double", "1024"},
      {"-2 ^ 2", "Double", "-4"},
      {"2 ^ -1", "Double", "0.5"},
      {"1 + 2 * 3 - 4 / 2", "Double", "5"},
      {"\"a\" & 1 + 2", "String", "a3"},
      {"True + True", "Integer", "-2"},
      {"Not True", "Boolean", "False"},
      {"Not 0", "Integer", "-1"},
      {"5 And 3", "Integer", "1"},
      {"5 Or 8", "Integer", "13"},
      {"True Xor False", "Boolean", "True"},
      {"1 = 1.0", "Boolean", "True"},
      {"\"10\" = 10", "Boolean", "True"},
      {"10 = \"10\"", "Boolean", "True"},
      {"\"abc\" < \"abd\"", "Boolean", "True"},
      {"\"B\" < \"a\"", "Boolean", "True"},
      {"Empty = 0", "Boolean", "True"},
      {"Empty = \"\"", "Boolean", "True"},
      {"Null = 1", "Null", ""},
      {"Null And False", "Boolean", "False"},
      {"Null Or True", "Boolean", "True"},
      {"Not 1 = 2", "Boolean", "True"},
      {"Nothing Is Nothing", "Boolean", "True"},
      {"0.1 + 0.2", "Double", "0.3"},
      {"1E20", "Double", "1E+20"},
      {"1 / 3", "Double", "0.333333333333333"},
      {"-(-32768)", "Long", "32768"},
      {"\"M\"&100", "String", "M100"},
      {"(1)&2", "String", "12"},
      {"1 + &H10", "Integer", "17"},
      {"&17", "Integer", "15"},
  };
  for (const auto& c : cases) {
    Runner r;
    // A failed assertion leaves the whole test, so the rows after it do not run; there would be no
    // x worth comparing.
    ASSERT_EQ(r.Run(std::string("x = ") + c.expr), 0) << c.expr << ": " << r.error().description;
    const Value v = r.Get("x");
    EXPECT_EQ(TypeNameOf(v), c.type) << c.expr;
    // Null has no text to compare, so for those rows the type check is the whole test and the
    // empty text column is unused.
    if (!v.isNull()) {
      EXPECT_EQ(ToString(v), c.text) << c.expr;
    }
  }
}

// Read as numbers, 10 < 5 would be False, so the True for "lt" shows that two variables of
// different kinds are not converted to each other. In "eq = s = 5" the first sign assigns and the
// second compares.
TEST(ScriptExpressions, ComparingAStringVariableWithANumberVariablePutsNumbersFirst) {
  Runner r;
  ASSERT_EQ(r.Run("s = \"5\" : n = 10\nlt = n < s\neq = s = 5\n"), 0) << r.error().description;
  EXPECT_EQ(r.Str("lt"), "True");  // a number is less than any string
  EXPECT_EQ(r.Str("eq"), "True");  // a literal converts the variable
}

// Several rows join the results of a few calls into one text: StrComp gives 0, 1 and -1, read as
// "01-1". Halves round to the even neighbour, so CInt(2.5) is 2 and CInt(3.5) is 4. Int goes down
// while Fix cuts towards zero, giving -3 and -2 for -2.5. Hex shows the width of its argument: -1
// is a 16-bit Integer, hence FFFF, and CLng(-1) gives eight digits. Positions count from 1 at the
// start of the text, even when InStr begins its search at 4.
TEST(ScriptBuiltins, StringConversionAndTestFunctions) {
  struct Case {
    const char* expr;
    const char* text;
  } cases[] = {
      {"CInt(2.5)", "2"},
      {"CInt(3.5)", "4"},
      {"CLng(\"&H10\")", "16"},
      {"CDbl(\" 1.5 \")", "1.5"},
      {"CBool(\"true\")", "True"},
      {"CStr(True)", "True"},
      {"Int(-2.5)", "-3"},
      {"Fix(-2.5)", "-2"},
      {"Abs(-3)", "3"},
      {"Sgn(-0.5)", "-1"},
      {"Round(2.5)", "2"},
      {"Round(1.2345, 2)", "1.23"},
      {"Len(\"hello\")", "5"},
      {"Left(\"hello\", 2) & Right(\"hello\", 2)", "helo"},
      {"Left(\"hi\", 10)", "hi"},
      {"Mid(\"abcdef\", 2, 3)", "bcd"},
      {"Mid(\"abcdef\", 4)", "def"},
      {"Mid(\"abc\", 9)", ""},
      {"InStr(\"abcabc\", \"c\")", "3"},
      {"InStr(4, \"abcabc\", \"c\")", "6"},
      {"InStr(1, \"ABC\", \"b\", 1)", "2"},
      {"InStr(\"abc\", \"z\")", "0"},
      {"InStrRev(\"abcabc\", \"c\")", "6"},
      {"InStrRev(\"abcabc\", \"c\", 5)", "3"},
      {"UCase(\"aBc\") & LCase(\"aBc\")", "ABCabc"},
      {"\"[\" & Trim(\"  x  \") & LTrim(\" y \") & RTrim(\" z \") & \"]\"", "[xy  z]"},
      {"Replace(\"a.b.c\", \".\", \"-\")", "a-b-c"},
      {"Replace(\"a.b.c\", \".\", \"\", 1, 1)", "ab.c"},
      {"Replace(\"aXbx\", \"x\", \"-\", 1, -1, 1)", "a-b-"},
      {"Join(Split(\"a,b,c\", \",\"), \"|\")", "a|b|c"},
      {"UBound(Split(\"a b\"))", "1"},
      {"UBound(Split(\"\"))", "-1"},
      {"UBound(Split(\"a,b,c\", \",\", 2))", "1"},
      {"LBound(Array(1, 2))", "0"},
      {"Chr(65) & Asc(\"B\")", "A66"},
      {"Hex(255) & \" \" & Hex(-1) & \" \" & Hex(CLng(-1))", "FF FFFF FFFFFFFF"},
      {"\"[\" & Space(2) & String(3, \"ab\") & \"]\"", "[  aaa]"},
      {"StrComp(\"a\", \"A\", 1) & StrComp(\"a\", \"B\") & StrComp(\"A\", \"B\")", "01-1"},
      {"IsNumeric(\"12abc\") & IsNumeric(\" 12 \") & IsNumeric(\"&HFF\")", "FalseTrueTrue"},
      {"IsEmpty(Empty) & IsNull(Null) & IsObject(Nothing) & IsArray(Array())", "TrueTrueTrueTrue"},
      {"TypeName(Nothing) & TypeName(Empty) & TypeName(Array()) & TypeName(1.5)", "NothingEmptyVariant()Double"},
      {"VarType(\"s\") & VarType(1)", "82"},
      {"Len(vbCrLf) & Len(vbTab) & Len(vbLf)", "211"},
  };
  for (const auto& c : cases) {
    Runner r;
    ASSERT_EQ(r.Run(std::string("x = ") + c.expr), 0) << c.expr << ": " << r.error().description;
    EXPECT_EQ(r.Str("x"), c.text) << c.expr;
  }
}

// Each row ends in one uncaught error and pins its number, wording and line. Dim a(2) gives the
// highest index, not the size, so 3 is the first index outside. In the row with CStr(Null), Null +
// "a" passes quietly as Null and it is the second statement that raises 94. Calling an unknown
// name with an argument is a type mismatch, whereas an undeclared variable under Option Explicit
// is error 500.
TEST(ScriptErrors, RuntimeErrorsCarryNumberTextAndLine) {
  struct Case {
    const char* text;
    int number;
    const char* description;
    int line;
  } cases[] = {
      {"x = 1\nx = 1 / 0", 11, "Division by zero", 1},
      {"x = CInt(40000)", 6, "Overflow", 0},
      {"Dim a(2)\na(3) = 1", 9, "Subscript out of range: 'a'", 1},
      {"x = Foo(1)", 13, "Type mismatch: 'Foo'", 0},
      {"Option Explicit\nDim y\ny = 1\nz = 1", 500, "Variable is undefined: 'z'", 3},
      {"x = \"abc\" * 2", 13, "Type mismatch", 0},
      {"Set x = 5", 424, "Object required: '5'", 0},
      {"x = Nothing\n", 91, "Object variable not set", 0},
      {"y = 1\nx = y.Name", 424, "Object required: 'y'", 1},
      {"Sub S(a)\nEnd Sub\nS 1, 2", 450, "Wrong number of arguments or invalid property assignment: 'S'", 2},
      {"x = Left(\"a\")", 450, "Wrong number of arguments or invalid property assignment: 'Left'", 0},
      {"x = CreateObject(\"Some.Object\")", 70, "Permission denied", 0},
      {"GetObject \"x\"", 70, "Permission denied", 0},
      {"Execute \"x = 1\"", 70, "Permission denied", 0},
      {"Const A = 1\nA = 2", 501, "Illegal assignment: 'A'", 1},
      {"Err.Raise 1000, \"src\", \"custom text\"", 1000, "custom text", 0},
      {"x = Mid(\"abc\", 0)", 5, "Invalid procedure call or argument", 0},
      {"x = Null + \"a\" : y = CStr(Null)", 94, "Invalid use of Null", 0},
      {"For Each v In 5\nNext", 451, "Object not a collection: '5'", 0},
      {"Dim m(2, 3)\nReDim Preserve m(3, 3)", 9, "Subscript out of range: 'm'", 1},
      {"Dim m(2, 3)\nReDim Preserve m(2)", 9, "Subscript out of range: 'm'", 1},
      {"Dim m(2, 3)\nx = m(1)", 9, "Subscript out of range: 'm'", 1},
      {"Dim m(2, 3)\nm(1, 4) = 0", 9, "Subscript out of range: 'm'", 1},
      {"Dim m(2, 3)\nx = UBound(m, 3)", 9, "Subscript out of range", 1},
      {"Dim m(2, 3)\nx = Join(m)", 13, "Type mismatch", 1},
      {"x = DateAdd(\"fortnight\", 1, #2026-01-01#)", 5, "Invalid procedure call or argument", 0},
      {"x = CDate(\"soon\")", 13, "Type mismatch", 0},
      {"x = DateAdd(\"yyyy\", 9000, #2026-01-01#)", 6, "Overflow", 0},
      {"x = 1\nWith x\nEnd With", 424, "Object required: 'x'", 1},
  };
  for (const auto& c : cases) {
    Runner r;
    // Expectations rather than assertions, so one wrong row still lets the remaining rows report.
    EXPECT_EQ(r.Run(c.text), c.number) << c.text;
    EXPECT_EQ(r.error().description, c.description) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
  }
}

// The three texts fail for different reasons: a day that does not exist, a missing closing sign,
// and words that form no date. They are caught while parsing, unlike CDate("soon"), which fails
// only when it runs.
TEST(ScriptSyntax, AnInvalidDateLiteralIsASyntaxErrorAtItsLine) {
  for (const char* text : {"x = 1\ny = #2026-02-30#", "x = 1\ny = #2026-01-01", "x = 1\ny = #soon#"}) {
    Runner r;
    EXPECT_EQ(r.Run(text), 1002) << text;
    EXPECT_EQ(r.error().line, 1) << text;
    EXPECT_TRUE(r.Get("x").isEmpty()) << text;  // nothing ran
  }
}

// Dim m(2, 3) holds 3 x 4 = 12 elements, and each gets i * 10 + j, a value that reveals its own
// position. Growing the last dimension to 5 must leave those values at their indexes, so "kept"
// collects the coordinates of any element that moved. A ReDim without Preserve may even change the
// number of dimensions, as the step to m(1, 1, 1) shows.
TEST(ScriptArrays, SeveralDimensionsAndPreserveOnTheLast) {
  Runner r;
  ASSERT_EQ(r.Run("Dim m(2, 3)\n"
                  "For i = 0 To 2 : For j = 0 To 3 : m(i, j) = i * 10 + j : Next : Next\n"
                  "ReDim Preserve m(2, 5)\n"
                  "m(2, 5) = \"new\"\n"
                  "kept = \"\"\n"
                  "For i = 0 To 2 : For j = 0 To 3 : If m(i, j) <> i * 10 + j Then kept = kept & i & j & \" \"\n"
                  "Next : Next\n"
                  "ub1 = UBound(m, 1) : ub2 = UBound(m, 2) : lb2 = LBound(m, 2)\n"
                  "gap = IsEmpty(m(1, 4))\n"
                  "n = 0 : first = Empty\n"
                  "For Each v In m : n = n + 1 : If IsEmpty(first) Then first = v\nNext\n"
                  "copy = m : copy(0, 0) = -1 : orig = m(0, 0)\n"
                  "ReDim m(1, 1, 1) : m(1, 1, 1) = 7 : three = m(1, 1, 1) & UBound(m, 3)\n"
                  "Dim v1(2) : v1(2) = \"c\" : ReDim Preserve v1(4) : one = v1(2) & UBound(v1)\n"),
            0)
      << r.error().description;
  EXPECT_EQ(r.Str("kept"), "");  // every element kept its value
  // Three bounds read as one text: 2 for the first dimension, 5 for the grown one, and 0 as the
  // lower bound.
  EXPECT_EQ(r.Str("ub1") + r.Str("ub2") + r.Str("lb2"), "250");
  // m(1, 4) came into being with the ReDim and was never assigned.
  EXPECT_EQ(r.Str("gap"), "True");
  // For Each visits the elements of both dimensions, unassigned ones included: 3 x 6 = 18.
  EXPECT_EQ(r.Str("n"), "18");
  EXPECT_EQ(r.Str("first"), "0");
  EXPECT_EQ(r.Str("orig"), "0");  // arrays are values
  // The element 7 followed by the third dimension's upper bound, 1.
  EXPECT_EQ(r.Str("three"), "71");
  EXPECT_EQ(r.Str("one"), "c4");
}

// DateDiff counts the boundaries crossed, not the time elapsed: 31 January to 1 February is one
// month. DateAdd keeps to the target month, so 31 January plus a month is 28 February. DateSerial
// carries instead: month 13 is next January, and day 0 of March is the last of February. Day zero
// is 30 December 1899 and prints as a time alone, which is why 23:00 the day before plus 90
// minutes reads 12:30:00 AM.
TEST(ScriptDates, LiteralsArithmeticAndFunctions) {
  struct Case {
    const char* expr;
    const char* type;
    const char* text;
  } cases[] = {
      {"DateDiff(\"d\", #2026-01-01#, #2026-03-01#)", "Long", "59"},
      {"DateDiff(\"m\", #2026-01-31#, #2026-02-01#)", "Long", "1"},
      {"DateDiff(\"yyyy\", #12/31/2025#, #1/1/2026#)", "Long", "1"},
      {"DateDiff(\"h\", #2026-01-01 10:00#, #2026-01-01 13:30#)", "Long", "3"},
      {"DateDiff(\"d\", #2026-03-01#, #2026-01-01#)", "Long", "-59"},
      {"DateDiff(\"ww\", #2026-01-03#, #2026-01-04#)", "Long", "1"},  // Saturday to Sunday
      {"DateAdd(\"m\", 1, #2026-01-31#)", "Date", "2/28/2026"},
      {"DateAdd(\"yyyy\", 1, #2/29/2024#)", "Date", "2/28/2025"},
      {"DateAdd(\"d\", -1, #2026-03-01#)", "Date", "2/28/2026"},
      {"DateAdd(\"h\", 36, #2026-01-01#)", "Date", "1/2/2026 12:00:00 PM"},
      {"DateAdd(\"n\", 90, #1899-12-29 23:00#)", "Date", "12:30:00 AM"},
      {"Year(#2026-07-04#) & \"-\" & Month(#2026-07-04#) & \"-\" & Day(#2026-07-04#)", "String", "2026-7-4"},
      {"Hour(#1/1/2026 1:45:30 PM#) & \":\" & Minute(#1/1/2026 1:45:30 PM#) & \":\" & Second(#1/1/2026 1:45:30 PM#)",
       "String", "13:45:30"},
      {"Weekday(#2026-01-01#)", "Integer", "5"},
      {"Weekday(#2026-01-01#, 2)", "Integer", "4"},
      {"CDate(\"2026-01-01\") + 1", "Date", "1/2/2026"},
      {"#2026-03-01# - #2026-01-01#", "Double", "59"},
      {"#2026-03-01# - 1", "Date", "2/28/2026"},
      {"#2026-01-01# < #2026-01-02#", "Boolean", "True"},
      {"DateSerial(2026, 13, 1)", "Date", "1/1/2027"},
      {"DateSerial(2026, 3, 0)", "Date", "2/28/2026"},
      {"TimeSerial(13, 5, 0)", "Date", "1:05:00 PM"},
      {"VarType(#2026-01-01#)", "Integer", "7"},
      {"IsDate(\"2026-02-30\") & IsDate(\"2026-02-28\") & IsDate(#2026-01-01#) & IsDate(3)", "String",
       "FalseTrueTrueFalse"},
      {"CLng(#2026-01-01#)", "Long", "46023"},
      {"Year(Null)", "Null", ""},
  };
  for (const auto& c : cases) {
    Runner r;
    ASSERT_EQ(r.Run(std::string("x = ") + c.expr), 0) << c.expr << ": " << r.error().description;
    const Value v = r.Get("x");
    EXPECT_EQ(TypeNameOf(v), c.type) << c.expr;
    if (!v.isNull()) {
      EXPECT_EQ(ToString(v), c.text) << c.expr;
    }
  }
}

// Now, Date and Time read the process clock's calendar, so a test sets the day.
TEST(ScriptDates, NowDateAndTimeFollowTheProcessClock) {
  vm::sys::ManualClock clock;
  // Puts the manual clock in place for this scope. It is declared after the clock it refers to, so
  // it is destroyed first and never outlives it.
  vm::sys::ScopedClock use(clock);
  clock.SetCalendar(1781524800);  // 15 June 2026, 12:00 UTC: the same day in every time zone
  Runner r;
  // "whole" holds because Date has no time part and so equals Now with its fraction cut off.
  // "first" holds because Time is only a fraction of a day, below 1.
  ASSERT_EQ(r.Run("y = Year(Now) : m = Month(Date) : d = Day(Now)\n"
                  "whole = (Date = Int(Now)) : t = TypeName(Time) : first = (Time < 1)\n"
                  "before = DateDiff(\"d\", #2026-06-01#, Date)\n"),
            0)
      << r.error().description;
  EXPECT_EQ(r.Str("y") + "-" + r.Str("m") + "-" + r.Str("d"), "2026-6-15");
  EXPECT_EQ(r.Str("whole"), "True");
  EXPECT_EQ(r.Str("t"), "Date");
  EXPECT_EQ(r.Str("first"), "True");
  // From 1 June to 15 June.
  EXPECT_EQ(r.Str("before"), "14");
  // One day of 86400 seconds further on. The same interpreter must then see the 16th, which shows
  // that the date is read again and not kept from the earlier run.
  clock.SetCalendar(1781524800 + 86400);
  ASSERT_EQ(r.Run("after = Day(Date)"), 0);
  EXPECT_EQ(r.Str("after"), "16");
}

// On a one-line If, statements joined by colons belong to the branch they stand in, so "c = 1 : d
// = 2" runs as a pair and the pair after Else is skipped. With two Ifs on one line the Else
// belongs to the inner one: a is 2, so a > 1 holds, a > 5 does not, and g becomes 2. A Null
// condition counts as not true and takes the Else branch.
TEST(ScriptStatements, IfAndSelectChooseTheRightBranch) {
  Runner r;
  ASSERT_EQ(r.Run("a = 2\n"
                  "If a = 1 Then\n b = \"one\"\nElseIf a = 2 Then\n b = \"two\"\nElse\n b = \"other\"\nEnd If\n"
                  "If a > 1 Then c = 1 : d = 2 Else c = 3 : d = 4\n"
                  "If a > 5 Then e = 1 Else e = 2 : f = 3\n"
                  "If a > 1 Then If a > 5 Then g = 1 Else g = 2\n"
                  "Select Case a * 2\n Case 1, 2, 3\n  h = \"low\"\n Case 4\n  h = \"four\"\n Case Else\n  h = \"high\"\nEnd Select\n"
                  "Select Case \"X\"\n Case \"x\"\n  i = 1\n Case Else\n  i = 2\nEnd Select\n"
                  "If Null Then j = 1 Else j = 2\n"),
            0)
      << r.error().description;
  EXPECT_EQ(r.Str("b"), "two");
  EXPECT_EQ(r.Str("c") + r.Str("d"), "12");
  EXPECT_EQ(r.Str("e") + r.Str("f"), "23");
  EXPECT_EQ(r.Str("g"), "2");
  EXPECT_EQ(r.Str("h"), "four");
  EXPECT_EQ(r.Str("i"), "2");  // binary comparison: case matters
  EXPECT_EQ(r.Str("j"), "2");
}

// Covers where each loop tests its condition. A For whose start is already past its end runs no
// pass, so t is never assigned. A Do with its test at the bottom runs once even if the test
// already holds, taking d2 from 10 to 11. Exit For leaves only the innermost loop, so m grows once
// for each of the three outer passes.
TEST(ScriptStatements, LoopsRunTheRightNumberOfTimesAndExit) {
  Runner r;
  ASSERT_EQ(r.Run("s = \"\"\n"
                  "For i = 10 To 1 Step -3 : s = s & i & \",\" : Next\n"
                  "For k = 1 To 0 : t = \"never\" : Next\n"
                  "n = 0\nFor i2 = 1 To 100\n If i2 > 4 Then Exit For\n n = n + 1\nNext\n"
                  "w = \"\"\nFor Each p In Split(\"x y z\")\n w = w & p\nNext\n"
                  "d1 = 0\nDo While d1 < 3\n d1 = d1 + 1\nLoop\n"
                  "d2 = 10\nDo\n d2 = d2 + 1\nLoop Until d2 >= 5\n"
                  "d3 = 0\nDo\n d3 = d3 + 1\n If d3 = 7 Then Exit Do\nLoop\n"
                  "d4 = 0\nWhile d4 < 4\n d4 = d4 + 2\nWend\n"
                  "d5 = 0\nDo Until d5 = 2 : d5 = d5 + 1 : Loop\n"
                  "m = 0\nFor a = 1 To 3\n For b = 1 To 3\n  If b = 2 Then Exit For\n  m = m + 1\n Next\nNext\n"
                  "f = 0\nFor x = 0 To 1 Step 0.25 : f = f + 1 : Next\n"),
            0)
      << r.error().description;
  // The next value would be -2, which is below the end value 1.
  EXPECT_EQ(r.Str("s"), "10,7,4,1,");
  EXPECT_TRUE(r.Get("t").isEmpty());
  EXPECT_EQ(r.Str("n"), "4");
  EXPECT_EQ(r.Str("w"), "xyz");
  EXPECT_EQ(r.Str("d1"), "3");
  EXPECT_EQ(r.Str("d2"), "11");
  EXPECT_EQ(r.Str("d3"), "7");
  EXPECT_EQ(r.Str("d4"), "4");
  EXPECT_EQ(r.Str("d5"), "2");
  EXPECT_EQ(r.Str("m"), "3");
  // The end value counts: 0, 0.25, 0.5, 0.75 and 1.
  EXPECT_EQ(r.Str("f"), "5");
}

// Inside a function its bare name reads and writes the result, while the name with arguments calls
// it again: Twice sets 21 and doubles it, and Fact recurses. "Early g" passes a variable that does
// not exist yet, and the assignment through the parameter creates it in the caller. SetLocal
// changes glob because that global was set before the call, whereas loc had no global to refer to.
TEST(ScriptStatements, ProceduresPassByReferenceByDefaultAndByValueOnRequest) {
  Runner r;
  ASSERT_EQ(r.Run("Sub Bump(x)\n x = x + 1\nEnd Sub\n"
                  "Sub Keep(ByVal x)\n x = x + 1\nEnd Sub\n"
                  "Function Fact(n)\n If n <= 1 Then\n  Fact = 1\n  Exit Function\n End If\n Fact = n * Fact(n - 1)\nEnd Function\n"
                  "Function Twice(v)\n Twice = v\n Twice = Twice * 2\nEnd Function\n"
                  "Sub Early(x)\n x = 1\n Exit Sub\n x = 2\nEnd Sub\n"
                  "a = 1 : Bump a\n"
                  "b = 1 : Keep b\n"
                  "c = 1 : Bump (c)\n"
                  "d = 1 : Call Bump(d)\n"
                  "e = Fact(5)\n"
                  "f = Twice(21)\n"
                  "Early g\n"
                  "Sub SetLocal()\n loc = 5\n glob = 6\nEnd Sub\n"
                  "glob = 0\nSetLocal\n"
                  "arr = Array(1, 2)\ncopy = arr\ncopy(0) = 9\n"
                  "Dim dyn()\nReDim dyn(1)\ndyn(1) = \"kept\"\nReDim Preserve dyn(3)\nub = UBound(dyn)\nkept = dyn(1)\n"),
            0)
      << r.error().description;
  EXPECT_EQ(r.Str("a"), "2");
  EXPECT_EQ(r.Str("b"), "1");
  EXPECT_EQ(r.Str("c"), "1");  // parentheses pass a copy
  EXPECT_EQ(r.Str("d"), "2");
  EXPECT_EQ(r.Str("e"), "120");
  EXPECT_EQ(r.Str("f"), "42");
  EXPECT_EQ(r.Str("g"), "1");
  EXPECT_TRUE(r.Get("loc").isEmpty());  // undeclared names in a procedure are local
  EXPECT_EQ(r.Str("glob"), "6");
  EXPECT_EQ(r.Str("arr(0)").size(), 0u);
  // Get takes a variable's name and not an expression, so a single element has to be read from the
  // array value itself.
  EXPECT_EQ(ToString(r.Get("arr").array().items[0]), "1");  // arrays are copied on assignment
  EXPECT_EQ(r.Str("ub"), "3");
  EXPECT_EQ(r.Str("kept"), "kept");
}

// Under Resume Next a failing statement is skipped and Err keeps its number until it is cleared.
// The setting belongs to the main script and is not taken over by the procedure: CInt("abc") ends
// Fails at once, and the caller resumes after the call. On Error GoTo 0 also empties Err, hence n4
// is 0.
TEST(ScriptStatements, OnErrorResumeNextRecordsTheErrorAndContinues) {
  Runner r;
  ASSERT_EQ(r.Run("On Error Resume Next\n"
                  "x = 1 / 0\n"
                  "n1 = Err.Number : d1 = Err.Description\n"
                  "Err.Clear\n"
                  "n2 = Err.Number\n"
                  "Sub Fails()\n y = CInt(\"abc\")\n after = 1\nEnd Sub\n"
                  "Fails\n"
                  "n3 = Err.Number\n"
                  "reached = True\n"
                  "On Error GoTo 0\n"
                  "n4 = Err.Number\n"),
            0)
      << r.error().description;
  EXPECT_EQ(r.Str("n1"), "11");
  EXPECT_EQ(r.Str("d1"), "Division by zero");
  EXPECT_EQ(r.Str("n2"), "0");
  EXPECT_EQ(r.Str("n3"), "13");  // the procedure stopped at its error; the caller went on
  EXPECT_TRUE(r.Get("after").isEmpty());
  EXPECT_EQ(r.Str("reached"), "True");
  EXPECT_EQ(r.Str("n4"), "0");

  // With handling switched off again, the division must end the run and return its number, and y
  // must stay unassigned.
  Runner again;
  EXPECT_EQ(again.Run("On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0\ny = 2"), 11);
  EXPECT_TRUE(again.Get("y").isEmpty());
}

// The install scripts rely on this: their simulated run sets Simulate in one Execute and then runs
// the script in another. Here the function arrives in a second run and reads the global of the
// first.
TEST(ScriptStatements, GlobalsAndProceduresSurviveFromOneRunToTheNext) {
  Runner r;
  ASSERT_EQ(r.Run("Simulate=true\n"), 0);
  ASSERT_EQ(r.Run("Function Mode()\n If Simulate Then Mode = \"sim\" Else Mode = \"real\"\nEnd Function\n"), 0);
  ASSERT_EQ(r.Run("m = Mode()\n"), 0) << r.error().description;
  EXPECT_EQ(r.Str("m"), "sim");
}

// Resume Next must not swallow this error, or a runaway loop would simply go on. The loops with
// empty bodies matter too: going round has to use up steps even when there is no statement inside.
TEST(ScriptLimits, ARunawayLoopStopsAtTheStepBudgetEvenUnderResumeNext) {
  const char* loops[] = {
      "Do\nLoop",
      "While True : Wend",
      "On Error Resume Next\nDo\n x = x + 1\nLoop",
      "For i = 1 To 10 Step 0 : Next",
      "Sub Spin()\n Do : Loop\nEnd Sub\nOn Error Resume Next\nSpin\nafter = 1",
  };
  for (const char* text : loops) {
    Runner r;
    // Set before the run and far below what an endless loop needs, so that each row ends quickly.
    r.in().SetStepLimit(10'000);
    EXPECT_EQ(r.Run(text), kErrStepLimit) << text;
    EXPECT_EQ(r.error().description, "Script stopped: it ran longer than its step limit") << text;
    // Concerns the last row: the error passes through Spin and also ends the main script, despite
    // Resume Next there.
    EXPECT_TRUE(r.Get("after").isEmpty()) << text;
  }
}

TEST(ScriptLimits, DeepNestingInsideDeepRecursionStopsWithOutOfStackSpace) {
  // Each call nests 60 expressions; 100 calls deep that is far beyond the nesting budget.
  std::string expr = "F(n - 1)";
  // Each pass adds one pair of parentheses and one "+ 1", so a call of F returns the inner call's
  // result plus 60.
  for (int i = 0; i < 60; ++i) expr = "(" + expr + " + 1)";
  const std::string f = "Function F(n)\n If n > 0 Then F = " + expr + " Else F = 0\nEnd Function\n";
  Runner r;
  // Nesting and call depth must draw on a common budget, since 60 levels or a few calls alone are
  // accepted, as the F(3) run shows.
  EXPECT_EQ(r.Run(f + "On Error Resume Next\nx = F(100)"), kErrOutOfStack);
  Runner shallow;
  EXPECT_EQ(shallow.Run(f + "x = F(3)"), 0) << shallow.error().description;
  // F(3), F(2) and F(1) add 60 each and F(0) gives 0.
  EXPECT_EQ(shallow.Str("x"), "180");
}

// Each call nests only a little here, so it is the number of open calls that hits the limit.
// Resume Next must not hide it: the assignment to y would otherwise run.
TEST(ScriptLimits, EndlessRecursionStopsWithOutOfStackSpace) {
  Runner r;
  EXPECT_EQ(r.Run("Function F(n)\n F = F(n + 1)\nEnd Function\nOn Error Resume Next\nx = F(1)\ny = 1"), kErrOutOfStack);
  EXPECT_TRUE(r.Get("y").isEmpty());
}

// The quoted form must be a single expression that gives the text back unchanged. Quotes inside
// would otherwise end the literal early, and a script literal cannot run across a line break, so
// both need treatment. The text with a quote, a line break and a statement behind them combines
// the two: it must arrive in x as plain characters.
TEST(ScriptText, AQuotedTextEvaluatesToItselfAndNeverBecomesCode) {
  EXPECT_EQ(QuoteScriptString("/machines/#Mill/Mill.bmc"), "\"/machines/#Mill/Mill.bmc\"");
  const std::string texts[] = {
      "",
      "plain",
      "/opt/a \"quoted\" dir/x.mop",
      "\"",
      "\"\nx = 1 : ini.SaveINI \"/etc/passwd\" '",
      "line1\r\nline2\n",
      "it's",
  };
  for (const auto& text : texts) {
    Runner r;
    ASSERT_EQ(r.Run("x = " + QuoteScriptString(text) + "\n"), 0) << text << ": " << r.error().description;
    EXPECT_EQ(r.Str("x"), text);
  }
}

}  // namespace
}  // namespace vm::script::detail
