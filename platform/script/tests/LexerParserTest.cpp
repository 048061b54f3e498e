/*
 * Checks the two stages before execution: Tokenize, which turns script text into typed tokens, and
 * ParseProgram, which builds the statements and procedures. Nothing is run, so the names in the
 * sample scripts need not exist. Both stages report failure by returning false and filling an
 * error with a number, a description and a line counted from zero.
 */
#include <gtest/gtest.h>

#include "Lexer.h"
#include "Parser.h"

namespace vm::script::detail {
namespace {

// A failure is recorded but does not stop the caller, which then gets whatever tokens were
// produced.
std::vector<Token> Lex(const std::string& text) {
  std::vector<Token> toks;
  LexError err;
  EXPECT_TRUE(Tokenize(text, toks, err)) << err.description;
  return toks;
}

// Decimal literals go by size: 32767 is an Integer, 32768 a Long, and 3000000000 no longer fits a
// Long and becomes a Double. Hex literals go by bit pattern: &HFFFF fills 16 bits and reads as -1,
// while a trailing ampersand forces a Long and gives 65535.
TEST(ScriptLexer, NumberLiteralsTakeTheSmallestFittingType) {
  struct Case {
    const char* text;
    VType type;
    double value;
  } cases[] = {
      {"12", VType::Integer, 12},          {"32767", VType::Integer, 32767},
      {"32768", VType::Long, 32768},       {"3000000000", VType::Double, 3e9},
      {"&HFF", VType::Integer, 255},       {"&HFFFF", VType::Integer, -1},
      {"&HFFFF&", VType::Long, 65535},     {"&H10000", VType::Long, 65536},
      {"&HFFFFFFFF", VType::Long, -1},     {"&O17", VType::Integer, 15},
      {"1.5", VType::Double, 1.5},         {".25", VType::Double, 0.25},
      {"1E3", VType::Double, 1000},        {"2.5e-1", VType::Double, 0.25},
  };
  for (const auto& c : cases) {
    const auto toks = Lex(c.text);
    ASSERT_EQ(toks[0].kind, Tok::Number) << c.text;
    const Value& v = toks[0].value;
    EXPECT_EQ(v.type(), c.type) << c.text;
    // Reads through the accessor that matches the actual type. The integers all fit a double
    // exactly, so the comparison loses nothing.
    double got = v.type() == VType::Integer ? v.integer() : v.type() == VType::Long ? v.longValue() : v.doubleValue();
    EXPECT_EQ(got, c.value) << c.text;
  }
}

TEST(ScriptLexer, StringsCommentsContinuationsAndLines) {
  const auto toks = Lex("s = \"say \"\"hi\"\"\" ' comment\r\nx = 1 + _\n  2 : Rem note\ny.Rem = 3");
  ASSERT_EQ(toks[2].kind, Tok::String);
  EXPECT_EQ(toks[2].text, "say \"hi\"");
  // The comment leaves no token, and the two-character line ending gives a single Newline.
  EXPECT_EQ(toks[3].kind, Tok::Newline);
  // The continued line keeps counting lines: "2" stands on line 2.
  size_t i = 4;
  while (!(toks[i].kind == Tok::Number && toks[i].text == "2")) ++i;
  EXPECT_EQ(toks[i].line, 2);
  EXPECT_EQ(toks[i + 1].kind, Tok::Colon);
  EXPECT_EQ(toks[i + 2].kind, Tok::Newline);  // "Rem note" is a comment
  // After a dot, Rem is a member name.
  EXPECT_EQ(toks[i + 5].text, "Rem");
  EXPECT_EQ(toks[i + 5].line, 3);
}

// An unclosed string is reported where it starts. A hex prefix without digits is a syntax error,
// while one with more than 32 bits is an overflow, number 6.
TEST(ScriptLexer, MalformedInputIsReportedWithItsLine) {
  struct Case {
    const char* text;
    int number;
    int line;
  } cases[] = {
      {"x = 1\ns = \"open", 1033, 1},
      {"x = 1\n\nx = 5 $ 3", 1032, 2},
      {"x = &H", 1002, 0},
      {"x = &H1FFFFFFFF", 6, 0},
  };
  for (const auto& c : cases) {
    std::vector<Token> toks;
    LexError err;
    EXPECT_FALSE(Tokenize(c.text, toks, err)) << c.text;
    EXPECT_EQ(err.number, c.number) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
  }
}

// One text strings together the statement forms, so a failure is located by the line in the
// message. Success says only that the grammar accepts them.
TEST(ScriptParser, AcceptsTheStatementForms) {
  const char* text =
      "Option Explicit\n"
      "Dim a, b(3), c()\n"
      "Const K = 5, S = \"x\"\n"
      "ReDim Preserve c(2)\n"
      "a = 1 : b(0) = a\n"
      "Set a = Nothing\n"
      "If a Is Nothing Then a = 2 Else a = 3\n"
      "If a = 1 Then\n a = 2\nElseIf a = 2 Then\n a = 3\nElse\n a = 4\nEnd If\n"
      "Select Case a\n Case 1, 2\n  a = 0\n Case Else\n  a = 1\nEnd Select\n"
      "For i = 10 To 1 Step -2 : Next\n"
      "For Each v In c\n If v Then Exit For\nNext\n"
      "Do While a < 3\n a = a + 1\nLoop\n"
      "Do\n Exit Do\nLoop Until a\n"
      "While False\nWend\n"
      "On Error Resume Next\nOn Error GoTo 0\n"
      "Call Foo(1, 2)\n"
      "Foo 1, (2)\n"
      "obj.Method \"a\", b\n"
      "obj.Prop(1) = 5\n"
      "obj.Child(0).KP = 12\n"
      "Dim m(2, 3) : ReDim Preserve m(2, 5) : m(1, 2) = #2026-01-01#\n"
      "With obj\n .Name = \"X\" : .Child(0).KP = .Size + 1\n With .Child(1) : .KI = 2 : End With\n .Run 1, 2\nEnd With\n"
      "With obj: .Name = \"X\": End With\n"
      "Sub Foo(ByVal x, ByRef y)\n Exit Sub\nEnd Sub\n"
      "Private Function Bar()\n Bar = 1\n Exit Function\nEnd Function\n";
  Program prog;
  SyntaxError err;
  ASSERT_TRUE(ParseProgram(text, prog, err)) << err.description << " line " << err.line;
  EXPECT_TRUE(prog.optionExplicit);
  // Foo and Bar are gathered apart from the main body.
  EXPECT_EQ(prog.procedures.size(), 2u);
}

TEST(ScriptParser, ParenthesisedFirstArgumentIsPartOfTheArgumentList) {
  // "Foo (1) + 2, 3" calls Foo with two arguments, the first being (1) + 2.
  Program prog;
  SyntaxError err;
  ASSERT_TRUE(ParseProgram("Foo (1) + 2, 3", prog, err)) << err.description;
  ASSERT_EQ(prog.body.size(), 1u);
  const Stmt& s = *prog.body[0];
  EXPECT_EQ(s.kind, Stmt::Kind::Call);
  ASSERT_EQ(s.args.size(), 2u);
  // A Binary node shows that the parentheses were taken as an operand of the sum and not as the
  // complete argument list.
  EXPECT_EQ(s.args[0]->kind, Expr::Kind::Binary);
}

TEST(ScriptParser, SyntaxErrorsNameTheProblemAndTheLine) {
  struct Case {
    const char* text;
    int number;
    const char* description;
    int line;
  } cases[] = {
      {"x = 1\nIf x Then\n y = 1\n", 1014, "Expected 'End'", 3},
      {"If x\n", 1017, "Expected 'Then'", 0},
      {"x = \n", 1023, "Expected expression", 0},
      {"x = 1 2\n", 1025, "Expected end of statement", 0},
      {"Exit Do\n", 1039, "Invalid 'exit' statement", 0},
      {"For i = 1\nNext\n", 1013, "Expected 'To'", 0},
      {"Do\nx = 1\n", 1019, "Expected 'Loop'", 2},
      {"Class C\nEnd Class\n", 1024, "Expected statement", 0},
      {"Sub A\nSub B\nEnd Sub\nEnd Sub\n", 1024, "Expected statement", 1},
      {"Sub A\nEnd Sub\nSub a\nEnd Sub\n", 1041, "Name redefined", 3},
      {"Select Case x\nCase Else\nCase 1\nEnd Select\n", 1022, "Expected 'Select'", 2},
      {"x = (1 + 2\n", 1006, "Expected ')'", 0},
      {"Dim 5\n", 1010, "Expected identifier", 0},
      {".Name = 1\n", 1024, "Expected statement", 0},  // a member without a With block
      {"x = .Name\n", 1023, "Expected expression", 0},
      {"With obj\n.Name = 1\n", 1014, "Expected 'End'", 2},
      {"With obj\nEnd If\n", 1002, "Syntax error", 1},
  };
  for (const auto& c : cases) {
    Program prog;
    SyntaxError err;
    EXPECT_FALSE(ParseProgram(c.text, prog, err)) << c.text;
    EXPECT_EQ(err.number, c.number) << c.text;
    EXPECT_EQ(err.description, c.description) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
  }
}

// This text has no operand and no closing parenthesis, so it is invalid at any depth. What matters
// is that the parser gives up and returns, since one level of recursion per parenthesis could
// exhaust the native stack.
TEST(ScriptParser, DeeplyNestedInputFailsInsteadOfOverflowingTheStack) {
  std::string text = "x = ";
  for (int i = 0; i < 100000; ++i) text += "(";
  Program prog;
  SyntaxError err;
  EXPECT_FALSE(ParseProgram(text, prog, err));
}

}  // namespace
}  // namespace vm::script::detail
