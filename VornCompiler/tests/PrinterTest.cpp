// The source printer: a program parsed by a syntax check and written back under the listing
// options. Expressions and statements are tables of source → printed text; the layout rules
// (comment column, indentation, blank lines, grouped order) are checked on whole programs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ParserFixture.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

class PrinterTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    // Plain layout unless a case says otherwise: source order, brackets only where needed.
    SetOption(opt::ReorderDeclarations, 0);
  }
  // The program as printed after a syntax check that must find no error.
  std::string Format(const std::string& source) {
    const std::vector<std::string> listed = Check(source);
    EXPECT_TRUE(listed.empty()) << source << ": " << (listed.empty() ? "" : listed[0]);
    std::ostringstream out;
    C().PrintProgram(out);
    return out.str();
  }

  struct Case {
    const char* source;
    const char* printed;  // without the last line end
  };
  void ExpectPrinted(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Format(c.source), std::string(c.printed) + "\n") << c.source;
  }
};

TEST_F(PrinterTest, BracketsFollowTheBracketingMethod) {
  struct Row {
    int32_t method;
    const char* source;
    const char* printed;
  };
  const Row rows[] = {
      // Equal strength keeps brackets only around a second operand.
      {0, "x = a - (b - c)", "x = a - (b - c)"},
      {5, "x = a - (b - c)", "x = a - (b - c)"},
      {0, "x = (a - b) - c", "x = a - b - c"},
      {5, "x = (a - b) - c", "x = a - b - c"},
      // A weaker operation inside a stronger one always needs them.
      {0, "x = (a + b) * c", "x = (a + b) * c"},
      {0, "x = -(a + b)", "x = -(a + b)"},
      // The methods bracket every operation up to their threshold inside another one.
      {3, "x = (a < b) And (c > d)", "x = (a < b) And (c > d)"},
      {0, "x = (a < b) And (c > d)", "x = a < b And c > d"},
      {1, "x = a And b Or c", "x = a And b Or c"},
      {2, "x = a And b Or c", "x = (a And b) Or c"},
      {3, "x = a * b + c", "x = a * b + c"},
      {4, "x = a * b + c", "x = (a * b) + c"},
      // Not, Bool and calls bring their own brackets.
      {3, "x = Not (a < b)", "x = Not(a < b)"},
      {3, "x = f(a < b, c)", "x = f(a < b, c)"},
  };
  for (const Row& r : rows) {
    SetOption(opt::BracketingMethod, r.method);
    EXPECT_EQ(Format(r.source), std::string(r.printed) + "\n") << "method " << r.method << ": " << r.source;
  }
  SetOption(opt::BracketingMethod, 3);
  EXPECT_EQ(Format("If (a < b) And (c > d) Then\nEnd If\n"), "If (a < b) And (c > d) Then\nEnd If\n");
  SetOption(opt::BracketingMethod, 0);
  EXPECT_EQ(Format("If (a < b) And (c > d) Then\nEnd If\n"), "If a < b And c > d Then\nEnd If\n");
}

TEST_F(PrinterTest, OperatorsListsAndLiterals) {
  SetOption(opt::BracketingMethod, 0);
  ExpectPrinted({
      {"x = Not a", "x = Not(a)"},
      {"x = ~a", "x = ~a"},
      {"x = a + -b", "x = a - b"},
      {"x = a - -b", "x = a + b"},
      {"x = a ^ b \\ c % d / e", "x = a ^ b \\ c % d / e"},
      {"x = a <> b", "x = a <> b"},
      {"x = p->q", "x = p->q"},
      {"x = p.q.r", "x = p.q.r"},
      {"x = M::y", "x = M::y"},
      {"x = \"say \\\"hi\\\"\"", "x = \"say \\\"hi\\\"\""},
      {"x = 1, , 3;", "x = 1, , 3;"},
      {"Dim v(3) = 1, 2, 3", "Dim v(3) = {1, 2, 3}"},
      {"Dim w(2) = 1, 2;", "Dim w(2) = {1, 2;}"},
      {"Dim s = {1, 2}", "Dim s = {1, 2}"},
      {"Dim t(1 To 3, 4) As Float", "Dim t(1 To 3, 4) As Float"},
      {"Dim u As String * 20", "Dim u As String * 20"},
      {"Dim a, b As Integer", "Dim a, b As Integer"},
      {"Const k = 5", "Const k = 5"},
  });
  // "Bool" is a keyword of the newer language only (compilations put the mode's presets back).
  SetOption(opt::Vorn55Keywords, 1);
  ExpectPrinted({{"x = Bool a", "x = Bool(a)"}});
  // An operator the printer does not know is named as such.
  COperation unknown(op::Arrow + 1000, Name("a"));
  std::ostringstream out;
  unknown.Print(out, C(), nullptr);
  EXPECT_EQ(out.str(), "UNDEFINED");
}

TEST_F(PrinterTest, ConversionsModerniseLegacyForms) {
  SetOption(opt::LegacyKeywords, 1);
  struct Row {
    const char* source;
    const char* converted;
    const char* asWritten;
  };
  const Row rows[] = {
      {"Cmd a, b", "Cmd(a, b)", "Cmd a, b"},
      {"x = 0x1F", "x = 16#1F", "x = 0x1F"},
      {"x = 0101", "x = 2#101", "x = 0101"},
      {"x = 7", "x = 7", "x = 7"},
      {"x = .5 + 2.", "x = 0.5 + 2.0", "x = .5 + 2."},
      {"x = ik + rk + tm + te", "x = InKey + ReadKey + Terminal + Time", "x = ik + rk + tm + te"},
      {"wt = 5", "Wait(5)", "wt = 5"},
      {"Wait = t", "Wait(t)", "Wait = t"},
      {"x = iNkEy", "x = InKey", "x = iNkEy"},
      {"x = a[1]", "x = a(1)", "x = a[1]"},
  };
  for (const Row& r : rows) {
    SetOption(opt::ApplyConversions, 1);
    EXPECT_EQ(Format(r.source), std::string(r.converted) + "\n") << r.source;
    SetOption(opt::ApplyConversions, 0);
    EXPECT_EQ(Format(r.source), std::string(r.asWritten) + "\n") << r.source;
  }
}

TEST_F(PrinterTest, StatementsAndBlocks) {
  SetOption(opt::BracketingMethod, 0);
  SetOption(opt::ApplyConversions, 0);
  ExpectPrinted({
      {"While a\n  b = 1\nwend", "While a\n  b = 1\nWend"},
      {"while a\nend while", "While a\nEnd While"},
      {"Loop\n  Exit Loop\nendl", "Loop\n  Exit Loop\nEndl"},
      {"Repeat\n  Continue\nUntil a > 1", "Repeat\n  Continue\nUntil a > 1"},
      {"For i = 1 To n Step 2\nNext", "For i = 1 To n Step 2\nNext i"},
      {"For i = 1 To n\nNext j", "For i = 1 To n\nNext j"},
      {"Critical\nEnd Critical", "Critical\nEnd Critical"},
      {"Critical (m)\n  Beep #1\nEnd Critical", "Critical(m)\n  Beep #1\nEnd Critical"},
      {"If a Then\n  b\nElseIf c Then\nElse\n  d\nEndIf", "If a Then\n  b\nElseIf c Then\nElse\n  d\nEndIf"},
      {"If a Then b : c Else d", "If a Then b: c Else d"},
      {"If a Then b Else", "If a Then b Else"},
      {"Select Case n\n  Case 1, 2 To 3\n    a = 1\n  Case 4\n  Case Else\n    a = 2\nEnd Select",
       "Select Case n\n  Case 1, 2 To 3\n    a = 1\n\n  Case 4\n\n  Case Else \n    a = 2\nEnd Select"},
      {"Print #1 Hex a Using(b, c); d,", "Print #1 Hex a Using(b, c); d,"},
      {"Input #(2) a", "Input #2 a"},
      {"Line a, b, c", "Line a, b, c"},
      {"Locate 1, 2", "Locate 1, 2"},
      {"Cls", "Cls"},
      {"GoTo There\nGoSub There\nReturn\n#There", "GoTo There\nGoSub There\nReturn\n#There"},
      {"Option Base 1", "Option Base 1"},
      {"Option 33 1", "Option 33 1"},
      {"Define TWICE = ( a  +  \"x\" )", "Define TWICE = ( a  +  \"x\" )"},
  });
  // A Define's tokens past the 127th column and texts longer than 127 characters keep their text
  // and the blanks between them; a Define of no tokens prints none.
  const std::string body = "a  +  \"" + std::string(200, 'x') + "\" *  b";
  EXPECT_EQ(Format("Define FAR =" + std::string(130, ' ') + body), "Define FAR = " + body + "\n");
  EXPECT_EQ(Format("Define NONE ="), "Define NONE = \n");
  SetOption(opt::Vorn55Keywords, 1);
  EXPECT_EQ(Format("Structure P\n  X As Float, Y ' y\nEnd Structure"),
            "Structure P\n  X As Float, Y" + std::string(16, ' ') + "' y\nEnd Structure\n");
  SetOption(opt::CaseSeparation, 0);
  EXPECT_EQ(Format("Select Case n\nCase 1\nCase 2\nEnd Select"), "Select Case n\n  Case 1\n  Case 2\nEnd Select\n");
  SetOption(opt::SingleLineIfToBlock, 1);
  EXPECT_EQ(Format("If a Then b Else c ' note"), "If a Then\n  b\nElse\n  c\nEnd If" + std::string(25, ' ') + "' note\n");
}

TEST_F(PrinterTest, AssemblerInstructionsPrintWithoutAName) {
  SetOption(opt::InlineAssembler, 1);
  EXPECT_EQ(Format("Assembler\n  `pushv 0x10 \"s\" ' sixteen\n  `dup\nEnd Assembler\n"),
            "Assembler\n  <?> 16 \"s\"" + std::string(19, ' ') + "' sixteen\n  <?>\nEnd Assembler\n");
}

// Comments sit at the comment column; a line that already reaches it moves the comment on to the
// next multiple of 8 beyond the column.
TEST_F(PrinterTest, CommentsAlignAtTheCommentColumn) {
  const std::string wide = "x = a123456789 + b123456789 + c123456789";
  ASSERT_EQ(wide.size(), 40u);
  const std::string printed = Format(wide + " ' far\nx = 1 ' near\n");
  std::istringstream lines(printed);
  std::string far, near;
  std::getline(lines, far);
  std::getline(lines, near);
  // c = 32 - 40 - 1 = -9: 8 - (9 mod 8) = 7 blanks.
  EXPECT_EQ(far, wide + std::string(7, ' ') + "' far");
  EXPECT_EQ(far.find('\''), 47u);
  EXPECT_EQ(near.find('\''), 31u) << near;

  SetOption(opt::CommentColumn, 10);
  EXPECT_EQ(Format("x = 12345 ' c\n"), "x = 12345" + std::string(8, ' ') + "' c\n");  // c = 0: 8 blanks
  // Header comments, blank lines before comment groups, leading comments of declarations.
  SetOption(opt::CommentColumn, 16);
  EXPECT_EQ(Format("While a ' head\n  b = 1\n  ' one\n  ' two\n  c = 2 ' tail\nEnd While ' end\n"),
            "While a        ' head\n  b = 1\n\n  ' one\n  ' two\n  c = 2        ' tail\nEnd While      ' end\n");
  EXPECT_EQ(Format("x = 1\n' about d\nDim d\n"), "x = 1\n\n' about d\nDim d\n");
}

TEST_F(PrinterTest, IndentationFollowsTheDepth) {
  SetOption(opt::IndentationDepth, 3);
  EXPECT_EQ(Format("Sub S(a, ByRef b())\n  If a Then\n    Dim q, r\n  End If\nEnd Sub\n"),
            "Sub S(a, ByRef b())\n   If a Then\n      Dim q, r\n   End If\nEnd Sub\n");
  SetOption(opt::IndentationDepth, 0);
  EXPECT_EQ(Format("Loop\n  Loop\n    x = 1\n  End Loop\nEnd Loop\n"), "Loop\nLoop\nx = 1\nEnd Loop\nEnd Loop\n");
}

TEST_F(PrinterTest, SourceOrderSeparatesModulesAndKinds) {
  SetOption(opt::ModuleSeparation, 2);
  EXPECT_EQ(Format("Dim a\nx = 1\nSub S()\nEnd Sub\nFunction F(v) As Float\n  F = v\nEnd Function\n"
                   "Task T\nEnd Task\nEvent E\nEnd Event\nStartup\nEnd Startup\n' end\n"),
            "Dim a\n\nx = 1\n\n\nSub S()\nEnd Sub\n\n\nFunction F(v) As Float\n  F = v\nEnd Function\n\n\n"
            "Task T\nEnd Task\n\n\nEvent E\nEnd Event\n\n\nStartup\nEnd Startup\n\n' end\n");
}

// With "Reorder declarations" the declarations of each module come grouped by kind; a comment at
// the very end stays at the end, and nothing of the predefined text is written.
TEST_F(PrinterTest, GroupedOrderRegroupsEachModule) {
  SetOption(opt::ReorderDeclarations, 1);
  SetOption(opt::ModuleSeparation, 1);
  C().AddPredefinedText("Dim hidden", false);
  EXPECT_EQ(Format("Sub S()\n  x = 1\n  Dim b\nEnd Sub\nx = 2\nDim a\nConst k = 1\nOption Base 0\n' last\n"),
            "Option Base 0\n\nConst k = 1\n\nDim a\n\nx = 2\n\nSub S()\n  Dim b\n\n  x = 1\nEnd Sub\n' last\n");
  SetOption(opt::ReorderDeclarations, 0);
  EXPECT_EQ(Format("Dim a\n"), "Dim a\n");
}

TEST_F(PrinterTest, SystemNodesAreNeverPrinted) {
  for (const int32_t reorder : {0, 1}) {
    SetOption(opt::ReorderDeclarations, reorder);
    ASSERT_TRUE(Check("Dim a\nx = 1\n").empty());
    Make<CVariable>(User(), "internal")->SetFlags(nodeflag::System);
    std::ostringstream out;
    C().PrintProgram(out);
    EXPECT_EQ(out.str(), "Dim a\n\nx = 1\n") << reorder;
  }
}

// Names from the controller's symbol table print as the controller declares them, and its commands
// take their modern call form.
TEST_F(PrinterTest, ControllerNamesAndCommandForms) {
  const auto path = vm::testing::MakeTempFolder("printer") / "Controller.sym";
  ASSERT_TRUE(vm::sys::ReplaceFileContent(path,
                                          "Cmd VML 0 - 2 2 0 4 30 0 2 2\r\n"
                                          "MoveAxes VML 0 - 1 1 0 4 31 2 130\r\n"
                                          "adc VML 0 - 1 1 1 3 32 0 2 1\r\n"
                                          "#Estop Event Void 0 513 0\r\n"));
  ASSERT_TRUE(C().LoadSymbolTable(path.string()));
  SetOption(opt::LegacyKeywords, 1);
  ExpectPrinted({
      {"CMD a, b", "CMD(a, b)"},
      {"x = cmd.1", "x = CMD(1)"},
      {"x = cmd.1.2", "x = CMD(1, 2)"},
      {"x = cmd[1]", "x = CMD[1]"},
      {"moveaxes[1, 2]", "MOVEAXES[1, 2]"},
      {"x = ADC3 + _PI", "x = ADC(3) + _pi"},
      {"Event ESTOP\nEnd Event", "Event ESTOP\nEnd Event"},
  });
  SetOption(opt::VmlUppercase, 0);
  ExpectPrinted({{"x = cmd.1", "x = Cmd(1)"}, {"Event ESTOP\nEnd Event", "Event Estop\nEnd Event"}});
  SetOption(opt::ApplyConversions, 0);
  ExpectPrinted({{"x = cmd.1", "x = cmd.1"}, {"x = ADC3", "x = ADC3"}, {"Event ESTOP\nEnd Event", "Event ESTOP\nEnd Event"}});

  // The signature of a command: its parameter and result types.
  const auto signature = [&](const char* name) {
    std::ostringstream out;
    Program().PredefinedTask()->Find(name)->Print(out, C(), false);
    return out.str();
  };
  EXPECT_EQ(signature("Cmd"), "Cmd(Integer, Integer)");
  EXPECT_EQ(signature("MoveAxes"), "MoveAxes(Integer())");
  EXPECT_EQ(signature("adc"), "adc(Integer) = Float");
}

}  // namespace
}  // namespace vm::compiler::testing
