// The code generator on whole compilations: module endings and prologues, the increment forms,
// calls, operators by type, terminal items, the static data of tasks, the refused Axis-call
// statement, and the label table the assembler relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "SemanticFixture.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Listing.h"
#include "VornCompiler/ObjectWriter.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

class CodeGenerationTest : public SemanticTest {
 protected:
  // The list as the generator made it: no optimiser, and the texts recorded before the writer
  // turns literals into constant-pool forms.
  void SetUp() override {
    SemanticTest::SetUp();
    SetOption(opt::OptimisationLevel, 0);
    C().KeepInstructionTexts(true);
  }
  // Compiles the program and returns its instructions as text, without the `line` markers.
  Lines Generated(const std::string& source) {
    const Lines listed = Compile(source);
    EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [](const std::string& d) { return d[0] == 'E'; }))
        << source << (listed.empty() ? "" : listed[0]);
    return Code(false);
  }
  Lines Code(bool withLines) {
    Lines code;
    for (const std::string& text : C().InstructionTexts()) {
      if (!withLines && text.rfind("line ", 0) == 0) continue;
      code.push_back(text);
    }
    return code;
  }
  // The instructions from the first that starts with `from`, `count` of them.
  static Lines Slice(const Lines& code, const std::string& from, size_t count) {
    const auto at = std::find_if(code.begin(), code.end(), [&](const std::string& s) { return s.rfind(from, 0) == 0; });
    if (at == code.end()) return {"<no " + from + ">"};
    return Lines(at, at + static_cast<std::ptrdiff_t>(std::min<size_t>(count, static_cast<size_t>(code.end() - at))));
  }
};

TEST_F(CodeGenerationTest, ModulesEndWhereTheirStatementsEnd) {
  EXPECT_EQ(Generated("Dim x As Integer\nx = 2\n"), (Lines{"label 0", "pusha.g 0", "pushv 2", "move", "exittask 0"}));
  // The statements before a Task end with the main program's ending, right before the Task's
  // entry label; the list ends with the Task's own ending.
  const Lines code = Generated("Dim x As Integer\nx = 2\nRun Worker\nTask Worker\n  x = 3\nEnd Task\n");
  EXPECT_EQ(code, (Lines{"label 0", "pusha.g 0", "pushv 2", "move", "runtask 1", "exittask 0", "label 1",
                         "pusha.g 0", "pushv 3", "move", "exittask 1"}));
  // Events return, Startup starts the main task, Functions return their value.
  const Lines modules = Generated(
      "Dim s As String\ns = Name()\nStartup\n  Run Worker\nEnd Startup\nTask Worker\nEnd Task\n"
      "Function Name() As String\n  Name = \"a\"\nEnd Function\n");
  EXPECT_EQ(Slice(modules, "label 1", 3), (Lines{"label 1", "runtask 1", "runtask 0"}));
  EXPECT_EQ(modules.back(), "retv.s");
}

TEST_F(CodeGenerationTest, ASubroutineCopiesItsParametersFromTheLastToTheFirst) {
  const Lines code = Generated(
      "Scale 4, 5\nSub Scale(ByVal a As Integer, ByVal b As Integer)\n  Dim c As Integer\n  c = a * b\nEnd Sub\n");
  EXPECT_EQ(Slice(code, "incsp", 4), (Lines{"incsp", "pushv 4", "pushv 5", "call 1 2"}));
  EXPECT_EQ(Slice(code, "label 1", 6), (Lines{"label 1", "alloc 3", "pusha.l 1", "rmove", "pusha.l 0", "rmove"}));
  EXPECT_EQ(code.back(), "ret");
  // One by-value argument: incsp, the argument, call with count 1.
  EXPECT_EQ(Slice(Generated("Go 7\nSub Go(ByVal n As Integer)\nEnd Sub\n"), "incsp", 3),
            (Lines{"incsp", "pushv 7", "call 1 1"}));
}

TEST_F(CodeGenerationTest, ByReferenceArgumentsPassAddressesAndValuesGoThroughATemporary) {
  const Lines code = Generated("Dim t As Integer\nBump t\nBump 7\nSub Bump(ByRef v As Integer)\n  v = v + 1\nEnd Sub\n");
  EXPECT_EQ(Slice(code, "incsp", 3), (Lines{"incsp", "pusha.g 1", "call 1 1"}));
  EXPECT_EQ(Slice(code, "pushv 7", 4), (Lines{"pushv 7", "pusha.g 0", "tmpinit", "call 1 1"}));
  // The parameter holds the address: the increment works through it.
  EXPECT_EQ(Slice(code, "pushv.l 0", 2), (Lines{"pushv.l 0", "inc.i 1"}));
}

TEST_F(CodeGenerationTest, AssignmentsOfAVariablePlusALiteralBecomeIncrements) {
  struct Case {
    const char* statement;
    Lines code;
  };
  const Case cases[] = {
      {"x = x + 1", {"pusha.g 0", "inc.i 1"}},
      {"x = 3 + x", {"pusha.g 0", "inc.i 3"}},
      {"x = x - 2", {"pusha.g 0", "dec.i 2"}},
      {"x = x + -4", {"pusha.g 0", "dec.i 4"}},
      {"x = x - -4", {"pusha.g 0", "inc.i 4"}},
      {"x = x + y", {"pusha.g 0", "pushv.g 1", "incv.i"}},
      {"x = x - y", {"pusha.g 0", "pushv.g 1", "decv.i"}},
      {"f = f + 2", {"pusha.g 2", "inc.f 2"}},
      {"f = f + 0.5", {"pusha.g 2", "pushv 0.5", "incv.f"}},
      {"f = f - x", {"pusha.g 2", "pushv.g 0", "cast.f.i", "decv.f"}},
      {"x = y + 1", {"pusha.g 0", "pushv.g 1", "pushv 1", "add.i.i", "move"}},
      {"f = x", {"pusha.g 2", "pushv.g 0", "cast.f.i", "move"}},  // converted by the analysis
  };
  for (const Case& c : cases) {
    Lines code = Generated(std::string("Dim x As Integer, y As Integer, f As Float\n") + c.statement + "\n");
    ASSERT_GE(code.size(), 2u) << c.statement;
    EXPECT_EQ(Lines(code.begin() + 1, code.end() - 1), c.code) << c.statement;
  }
}

// The machine's string move and String PRINT take a string variable's address: storage and
// literals give their own, any other String value goes through a temporary (ref.s); Strings and
// arrays of a task get their headers laid out (init.l) even without an initial value.
TEST_F(CodeGenerationTest, StringsReachTheMachineAsStringVariables) {
  struct Case {
    const char* statement;
    Lines code;
  };
  const Case cases[] = {
      {"Print s", {"pusha.g 0", "put.s 1"}},
      {"Print \"ab\"", {"pusha \"ab\"", "put.s 1"}},
      {"Print a(1)", {"pushv 1", "pusha.g 34", "indexa.s", "put.s 1"}},
      {"Print s + t", {"pushs.g 0", "pushs.g 17", "add.s.s", "ref.s", "put.s 1"}},
      {"Print Chr(i)", {"pushv.g 71", "put.c 1"}},  // a Character is its code
      {"Print Left(s, 1)", {"pushs.g 0", "pushv 1", "left.s", "ref.s", "put.s 1"}},
      {"t = s", {"pusha.g 17", "pusha.g 0", "move.s"}},
      {"t = \"ab\"", {"pusha.g 17", "pusha \"ab\"", "move.s"}},
      {"t = Chr(i)", {"pusha.g 17", "pushv.g 71", "cast.s.c", "ref.s", "move.s"}},
      {"t = s + t", {"pusha.g 17", "pushs.g 0", "pushs.g 17", "add.s.s", "ref.s", "move.s"}},
  };
  for (const Case& c : cases) {
    const Lines code =
        Generated(std::string("Dim s As String, t As String, a(2) As String, i As Integer\n") + c.statement + "\n");
    ASSERT_GE(code.size(), 4u) << c.statement;
    EXPECT_EQ(code[1], "init.l 1") << c.statement;
    EXPECT_EQ(Lines(code.begin() + 2, code.end() - 1), c.code) << c.statement;
  }
}

TEST_F(CodeGenerationTest, OperatorsTakeTheSuffixOfTheirOperandTypes) {
  struct Case {
    const char* expression;
    const char* target;
    Lines code;
  };
  const Case cases[] = {
      {"i And j", "i", {"pushv.g 0", "pushv.g 1", "and.i.i"}},
      {"i + 2.5", "f", {"pushv.g 0", "pushv 2.5", "add.i.f"}},
      {"f * i", "f", {"pushv.g 2", "pushv.g 0", "mul.f.i"}},
      {"s = \"abc\"", "i", {"pushs.g 3", "pushv \"abc\"", "eq.s.s"}},
      // A String value is moved through a temporary string variable, as the machine's move takes one.
      {"s + \"!\"", "s", {"pushs.g 3", "pushv \"!\"", "add.s.s", "ref.s"}},
      {"-f", "f", {"pushv.g 2", "neg.f"}},
      {"Not i", "i", {"pushv.g 0", "not.i"}},
      {"i > 1 AndAlso j > 2", "i",
       {"pushv.g 0", "pushv 1", "gt.i.i", "jumpz 1", "pushv.g 1", "pushv 2", "gt.i.i", "jumpz 1", "pushv 1",
        "jump 2", "label 1", "pushv 0", "label 2"}},
  };
  SetOption(opt::CompatibilityMode, 6000);
  for (const Case& c : cases) {
    const Lines code = Generated(std::string("Dim i As Integer, j As Integer, f As Float, s As String\n") + c.target +
                                 " = " + c.expression + "\n");
    ASSERT_GE(code.size(), 5u) << c.expression;
    // label 0, init.l (the String's header), the target's address, the value, the move, exittask 0.
    EXPECT_EQ(code[1], "init.l 1") << c.expression;
    EXPECT_EQ(Lines(code.begin() + 3, code.end() - 2), c.code) << c.expression;
  }
}

// Every Input item gives the machine a prompt by its address under the variable's address: its
// own constant or "?".
TEST_F(CodeGenerationTest, InputWithoutAPromptPushesAQuestionMark) {
  EXPECT_EQ(Generated("Dim i As Integer\nInput i\n"),
            (Lines{"label 0", "pusha \"?\"", "pusha.g 0", "get.i 0", "exittask 0"}));
  EXPECT_EQ(Generated("Dim f As Float\nInput #2 \"Rate\", f\n"),
            (Lines{"label 0", "pushv 2", "pusha \"Rate\"", "pusha.g 0", "get.f 160", "exittask 0"}));
}

TEST_F(CodeGenerationTest, TaskVariablesWithConstantInitialisersGetStaticDataAndTables) {
  Generated("Dim rate As Float = 1.5\nDim names(1 To 2) As String = {\"a\", \"b\"}\nDim plain As Integer\n"
            "plain = 1\n");
  const CModule* main = C().CodeGenerator().Modules()[0];
  ASSERT_EQ(main->DataPairCount(), 2);
  int32_t offset = 0;
  int32_t table = 0;
  main->DataPair(0, offset, table);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(table & 0xFFFFFF, 0);
  EXPECT_EQ(table >> 24, 1) << "initialised from its table";
  EXPECT_EQ(C().DataTables().Table(0), (std::vector<uint32_t>{0x02000000u | 0u}));
  EXPECT_EQ(C().ConstantPool().Words()[0], std::bit_cast<uint32_t>(1.5f));
  // The array: its dimension, then the elements' count with the fill code, then their tables.
  main->DataPair(1, offset, table);
  EXPECT_EQ(offset, 1);
  const std::vector<uint32_t>& array = C().DataTables().Table(C().DataTables().Count() - 1);
  ASSERT_EQ(array.size(), 6u);
  EXPECT_EQ(array[0], 0x05000001u);
  EXPECT_EQ((std::vector<uint32_t>{array[1], array[2], array[3]}), (std::vector<uint32_t>{1, 2, 0x04000002u}));
  EXPECT_EQ(Code(false).front(), "label 0");
  EXPECT_EQ(Code(false)[1], "init.l 1");
}

// A routine's frame holds what the stack held before, so its Strings and arrays (its String
// result too) get their headers from its record on every call, after the frame is allocated;
// a routine with only plain locals has no record and stays out of the module list.
TEST_F(CodeGenerationTest, RoutineStringsAndArraysAreLaidOutOnEveryCall) {
  const Lines code = Generated(
      "Dim r As String\nr = Join(2)\nPlain\n"
      "Function Join(ByVal n As Integer) As String\n  Dim c As Integer\n  Dim s As String\n"
      "  Dim a(1 To 2) As Integer\n  s = \"x\"\n  Join = s\nEnd Function\n"
      "Sub Plain()\n  Dim k As Integer\n  k = 1\nEnd Sub\n");
  const CPtrList<CModule>& modules = C().CodeGenerator().Modules();
  ASSERT_EQ(modules.Count(), 2);
  const CModule& join = *modules[1];
  EXPECT_EQ(join.Name(), "Join");
  // The main program's record (one pair) comes first: Join's is at 1 + 3.
  EXPECT_EQ(Slice(code, "label 1", 3), (Lines{"label 1", "alloc " + std::to_string(join.DataSize()), "init.l 4"}));
  EXPECT_EQ(Slice(code, "label 2", 3), (Lines{"label 2", "alloc 1", "pusha.l 0"}));
  ASSERT_EQ(join.DataPairCount(), 3) << "the result, s and a; not n or c";
  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < join.DataPairCount(); ++i) {
    int32_t offset = 0, table = 0;
    join.DataPair(i, offset, table);
    offsets.push_back(offset);
    EXPECT_EQ(table >> 24, 0) << "headers only: values are code";
  }
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 19, 36})) << "after the 17-word result, n and c";
}

TEST_F(CodeGenerationTest, AnAxisCallCommandUsedAsAStatementIsRefused) {
  const std::string path = std::string(VORNC_GOLDEN_DIR) + "/../symbols/controller.tbl";
  ASSERT_TRUE(C().LoadSymbolTable(path));
  SetOption(opt::CompatibilityMode, 6000);
  EXPECT_EQ(Compile("DoGo 2\n"), (Lines{"E2319 VML API 'DoGo' is not callable"}));
  const Lines code = Code(false);
  EXPECT_TRUE(std::none_of(code.begin(), code.end(), [](const std::string& s) { return s.rfind("callvml", 0) == 0; }));
  // Its write form has a call.
  Compile("DoGo(1) = 2\n");
  EXPECT_EQ(Slice(Code(false), "callvml", 1), (Lines{"callvml 218 3 0 1 1 0 0"}));
}

TEST_F(CodeGenerationTest, LineTrackingLeavesTheListAloneAndEveryLabelIsDefinedOnce) {
  const std::string source =
      "Dim i As Integer\nFor i = 1 To 3\n  If i = 2 Then Exit For\nNext\nWhile i > 0\n  i = i - 1\nWend\n"
      "Select Case i\n  Case 1\n    i = 2\n  Case Else\n    i = 3\nEnd Select\n";
  Lines first;
  for (const int32_t mode : {0, 1, 2}) {
    SetOption(opt::LineTracking, mode);
    Generated(source);
    if (mode == 0) first = Code(true);
    else EXPECT_EQ(Code(true), first) << "mode " << mode;
  }
  // Every number the generator gave out has exactly one label; every jump assembles.
  std::vector<int32_t> defined(static_cast<size_t>(C().CodeGenerator().LabelCount()), 0);
  const CInstructionList& list = Program().Instructions();
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
    if (list.Kind(n) == 253) ++defined.at(static_cast<size_t>(list.IntOperand(n, 0)));
  }
  EXPECT_TRUE(std::all_of(defined.begin(), defined.end(), [](int32_t n) { return n == 1; }));
  CObjectWriter writer(&C());
  const int32_t words = writer.Assemble(false);
  ASSERT_FALSE(C().Diagnostics().HasError());
  EXPECT_EQ(writer.Assemble(true), words);
}

// The command-line compiler lets each statement give up its expressions once its code is
// generated, each module's statements go once the module's code is out (declarations, labels and
// the blocks that hold them stay), and the instruction list go once the writer has made the
// program's words. Every program still compiles to the same instructions, words and diagnostics
// as with all kept: a GoTo back into a Critical block generates the block's condition again,
// Case ranges and For limits are read while their statement is generated, a Sub's code calls a
// Function whose code follows, a task's statements end before the Sub declared inside it, and
// the watch window lists a variable declared in a block.
TEST_F(CodeGenerationTest, StatementsThatGiveUpTheirExpressionsOnceCodedCompileToTheSameProgram) {
  const std::vector<std::string> programs = {
      "Dim i As Integer\nCritical\n  #Inside\n  i = i + 1\nEnd Critical\nIf i < 3 Then GoTo Inside\n",
      "Dim i As Integer, f As Float\nFor i = 1 To 8 Step 2\n  f = f + i / 2\nNext i\n"
      "Select Case i\n  Case 1, 2\n    f = 1\n  Case 3 To 6\n    f = 2\n  Case Else\n    f = 3\nEnd Select\n",
      "Dim i As Integer\nRepeat\n  i = i + 1\n  If i = 2 Then\n    Continue Repeat\n  ElseIf i > 5 Then\n    Exit Repeat\n"
      "  Else\n    i = i * 2\n  End If\nUntil i > 10\nWhile i > 0\n  i = i - 1\nWend\n",
      "Dim i As Integer, f As Float, s As String\nPrint \"count\"; i, f\nPrint #2 Hex i\nInput \"rate\"; f\n"
      "Input #1 s\nLine 3\nLocate 10, 2\nCls\nBeep\nBol #1\n",
      "Dim total As Integer\nAdd 2\nAdd 3\nSub Add(ByVal n As Integer)\n  Dim table(1 To 3) As Integer = {1, 2, 3}\n"
      "  total = total + table(n) * Twice(n)\nEnd Sub\nFunction Twice(ByVal n As Integer) As Integer\n"
      "  Twice = n * 2\nEnd Function\n",
      "Dim total As Integer\ntotal = 1\nTask Worker\n  Dim k As Integer\n  k = 1\n  If k > 0 Then\n"
      "    Dim inner As Integer\n    inner = k\n  End If\n  While k < 5\n    k = k + 1\n    If k > 3 Then GoTo Done\n"
      "  End While\n  #Done\n  Bump k\n  Helper\n  Sub Bump(ByVal n As Integer)\n    total = total + n\n  End Sub\n"
      "End Task\nSub Helper()\n  #Again\n  total = total - 1\n  If total > 0 Then GoTo Again\nEnd Sub\n",
  };
  for (const std::string& program : programs) {
    C().CodeGenerator().ReleaseExpressionsOnceCoded(false);
    C().ObjectWriter().ReleaseInstructionsOnceAssembled(false);
    const Lines keptList = Compile(program);
    EXPECT_TRUE(std::none_of(keptList.begin(), keptList.end(), [](const std::string& d) { return d[0] == 'E'; }))
        << program << keptList[0];
    const Lines keptCode = Code(true);
    const std::vector<uint32_t> keptWords = C().ObjectWriter().Code();
    ASSERT_FALSE(Program().Instructions().Empty());
    C().CodeGenerator().ReleaseExpressionsOnceCoded(true);
    C().ObjectWriter().ReleaseInstructionsOnceAssembled(true);
    EXPECT_EQ(Compile(program), keptList) << program;
    EXPECT_EQ(Code(true), keptCode) << program;
    EXPECT_EQ(C().ObjectWriter().Code(), keptWords) << program;
    EXPECT_TRUE(Program().Instructions().Empty()) << program;
    EXPECT_EQ(Program().LabelCount(), 0) << program;
  }
  C().ObjectWriter().ReleaseInstructionsOnceAssembled(false);
  // With the switch off the statements and their expressions are kept; with it on only the
  // declarations (without a variable's initial value), labels and the blocks that hold one stay,
  // the rest are gone.
  const std::string program =
      "Dim i As Integer = 1\nWhile i < 2\n  i = i + 1\nWend\nIf i > 1 Then\n  #Back\n  i = 0\nEnd If\ni = 5\n";
  C().CodeGenerator().ReleaseExpressionsOnceCoded(false);
  Compile(program);
  std::vector<CNode*> nodes = Statements();
  ASSERT_EQ(nodes.back()->Kind(), kind::Assignment);
  EXPECT_NE(static_cast<CAssignment*>(nodes.back())->Value(), nullptr);
  ASSERT_EQ(nodes[nodes.size() - 3]->Kind(), kind::While);
  const auto* loop = static_cast<CConditionalBlock*>(nodes[nodes.size() - 3]);
  EXPECT_NE(loop->Condition(), nullptr);
  EXPECT_NE(static_cast<CAssignment*>(loop->Head())->Target(), nullptr);
  ASSERT_EQ(nodes.front()->Kind(), kind::Variable);
  EXPECT_NE(static_cast<CDataSymbol*>(nodes.front())->Initialiser(), nullptr);

  C().CodeGenerator().ReleaseExpressionsOnceCoded(true);
  Compile(program);
  nodes = Statements();
  std::vector<int32_t> kinds;
  for (const CNode* n : nodes) {
    if (n->Kind() != kind::Remark) kinds.push_back(n->Kind());
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{kind::Variable, kind::If}));
  EXPECT_EQ(static_cast<CDataSymbol*>(nodes.front())->Initialiser(), nullptr);
  const CNode* branch = nodes.back()->Body()->Head();
  ASSERT_NE(branch, nullptr);
  ASSERT_NE(branch->Body()->Head(), nullptr);
  EXPECT_EQ(branch->Body()->Head()->Kind(), kind::Label);
  EXPECT_EQ(static_cast<const CConditionalBlock*>(branch)->Condition(), nullptr);
  C().CodeGenerator().ReleaseExpressionsOnceCoded(false);
}

TEST_F(CodeGenerationTest, TheNextCompilationStartsItsLabelsAndPoolAgain) {
  const std::string source = "Dim f As Float\nf = 2.5\n";
  Generated(source);
  CObjectWriter(&C()).Assemble(false);
  EXPECT_EQ(C().ConstantPool().WordCount(), 1);
  const Lines again = Generated(source);
  EXPECT_EQ(again, (Lines{"label 0", "pusha.g 0", "pushv 2.5", "move", "exittask 0"}));
  EXPECT_EQ(C().ConstantPool().WordCount(), 1) << "emptied when the compilation starts";
  EXPECT_EQ(C().CodeGenerator().LabelCount(), 1);
}

}  // namespace
}  // namespace vm::compiler::testing
