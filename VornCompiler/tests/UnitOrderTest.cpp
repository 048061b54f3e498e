// A compilation for the code alone takes the program a unit at a time (each module of the outer
// level with everything in it): the same bytes and diagnostics as the whole program's, with the
// tree never holding more than one unit's statements beside the declarations that stay.
#include <gtest/gtest.h>

#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/InstructionList.h"
#include "VornCompiler/NodeHeap.h"
#include "VornCompiler/ObjectWriter.h"
#include "VornCompiler/Program.h"

namespace vm::compiler::testing {
namespace {

struct Compiled {
  std::string bytes;
  std::string diagnostics;
  size_t peakBytes = 0;  // the node heap's most, beyond what the compiler held before
  size_t keptBytes = 0;  // what it holds after
  int32_t deferred = 0;  // bodies checked in their place after their heads were checked before it
  int32_t readAgain = 0;  // bodies checked before their place, let go and read again in it
  // What the writer's buffers for a unit's assembly hold after the compile, and held at most at
  // the end of a unit's emitting pass; what the instruction list holds after the compile.
  size_t unitBuffers = 0;
  size_t unitBufferPeak = 0;
  size_t instructionBytes = 0;
  int32_t mainPortions = 0;  // the portions the main part's code went to the writer in
  size_t numberedNodes = 0;  // the nodes the code generator kept numbers for beside the tree
};

// A compilation by a new compiler; `byUnits` lets each statement go once its code is made,
// which takes the unit order, and `assembled` each unit's instructions once its words are made.
// `portions`: the main part's code goes to the writer in portions at every place it may (as a long
// main part's does every few tens of thousands of instructions).
Compiled CompileOnce(const std::string& source, bool byUnits, bool assembled, int32_t option, int32_t value,
                     bool portions = false) {
  CCompiler c;
  if (option >= 0) EXPECT_EQ(c.AccessOption(static_cast<uint32_t>(option), &value), 0) << option;
  if (portions) c.CodeGenerator().SetMainPortionInstructions(1);
  c.CodeGenerator().ReleaseExpressionsOnceCoded(byUnits);
  c.ObjectWriter().ReleaseInstructionsOnceAssembled(assembled);
  CCharStream input(source);
  std::ostringstream output(std::ios::binary);
  std::ostringstream diagnostics;
  c.SetStreams(&input, &output);
  const size_t before = nodeheap::LiveBytes();
  nodeheap::ResetPeak();
  c.Compile(true);
  c.SetStreams(nullptr, nullptr);
  c.Diagnostics().Print(diagnostics);
  return Compiled{output.str(),
                  diagnostics.str(),
                  nodeheap::PeakBytes() - before,
                  nodeheap::LiveBytes() - before,
                  c.Semantic().BodiesDeferred(),
                  c.Semantic().BodiesReadAgain(),
                  c.ObjectWriter().UnitBufferBytes(),
                  c.ObjectWriter().UnitBufferPeak(),
                  c.Program().Instructions().HeldBytes(),
                  c.ObjectWriter().MainPortions(),
                  c.CodeGenerator().NumberedNodes()};
}

// The same; a compilation by units is made three times, its units assembled with the instructions
// kept, one at a time, and with the main part in the most portions, which must give the same bytes
// and diagnostics.
Compiled Compile(const std::string& source, bool byUnits, int32_t option = -1, int32_t value = 0) {
  const Compiled kept = CompileOnce(source, byUnits, false, option, value);
  if (!byUnits) return kept;
  const Compiled assembled = CompileOnce(source, true, true, option, value);
  EXPECT_EQ(assembled.bytes, kept.bytes) << source.substr(0, 2000);
  EXPECT_EQ(assembled.diagnostics, kept.diagnostics) << source.substr(0, 2000);
  const Compiled portions = CompileOnce(source, true, true, option, value, true);
  EXPECT_EQ(portions.bytes, kept.bytes) << source.substr(0, 2000);
  EXPECT_EQ(portions.diagnostics, kept.diagnostics) << source.substr(0, 2000);
  return kept;
}

// `generate(many)` compiled unit by unit gives the whole program's bytes and reports, and beyond
// the declarations that stay its tree holds at its peak at most `slack` bytes more than for
// `generate(few)`: what is held does not grow with the program. `out` takes both compiles of `many`.
struct WholeAndUnits {
  Compiled whole;
  Compiled units;
};
void ExpectHeldAsForFewer(std::string (*generate)(int), int few, int many, size_t leastBytes, size_t slack,
                          WholeAndUnits* out) {
  const Compiled whole = Compile(generate(many), false);
  const Compiled small = Compile(generate(few), true);
  const Compiled large = Compile(generate(many), true);
  *out = WholeAndUnits{whole, large};
  ASSERT_EQ(whole.diagnostics.find("Error"), std::string::npos) << whole.diagnostics;
  ASSERT_GT(whole.bytes.size(), leastBytes);
  EXPECT_EQ(large.bytes, whole.bytes);
  EXPECT_EQ(large.diagnostics, whole.diagnostics);
  EXPECT_LE(large.peakBytes - large.keptBytes, small.peakBytes - small.keptBytes + slack)
      << "peak " << large.peakBytes << ", kept " << large.keptBytes;
}

// Subs and Functions called before and after their declarations, a task with a Sub inside. A
// body used before its place is checked there, as in the whole program: the main program uses
// two, each unit the one two places before it.
std::string ManyUnits(int units) {
  std::string text = "Dim total As Integer\nDim name As String\ntotal = Step1(2)\nShow0 total\n";
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    if (i % 2 == 0) {
      text += "Sub Show" + n + "(ByVal v As Integer)\n  Dim k As Integer\n  For k = 1 To v\n    total = total + k * " + n +
              "\n  Next k\n  If total > 100 Then\n    name = \"high\"\n  Else\n    name = \"low\"\n  End If\n" +
              (i >= 2 ? "  Show" + std::to_string(i - 2) + " k\n" : "") + "End Sub\n";
    } else {
      text += "Function Step" + n + "(ByVal v As Integer) As Integer\n  Select Case v\n    Case 1, 2\n      Step" + n +
              " = v * 2\n    Case Else\n      Step" + n + " = v - 1\n  End Select\n" +
              (i >= 3 ? "  Step" + n + " = Step" + n + " + Step" + std::to_string(i - 2) + "(v)\n" : "") +
              "End Function\n";
    }
  }
  return text + "Task Cell\n  Dim parts As Integer = 3\n  Count parts\n  Sub Count(ByVal p As Integer)\n    total = total + p\n"
                "  End Sub\nEnd Task\n";
}

TEST_F(CompilerTest, TheUnitOrderHoldsOneUnitsStatementsAtATime) {
  // Beyond the declarations that stay, the tree holds as much for 240 units as for 30.
  WholeAndUnits compiled;
  ExpectHeldAsForFewer(ManyUnits, 30, 240, 1000u, 1024, &compiled);
  // The statements went: what stays is a small part of the whole tree.
  EXPECT_LT(compiled.units.keptBytes * 2, compiled.whole.peakBytes);
}

// A main part calling each of `units` Subs and Functions before its place, with `last` before the
// end of the last unit: each Sub writes its ByRef parameter (the constant a call passes goes
// through a temporary) and has a local never used and one read before any value (the usage
// report of a body checked before its place).
std::string CalledBeforeTheirPlace(int units, const std::string& last = {}) {
  std::string text = "Dim total As Integer\n";
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    text += i % 2 == 0 ? "Show" + n + " 3\n" : "total = total + Step" + n + "(2)\n";
  }
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    const std::string end = i + 1 == units ? last : "";
    if (i % 2 == 0) {
      text += "Sub Show" + n + "(ByRef v As Integer)\n  Dim unused As Integer\n  Dim unread As Integer\n" +
              "  Dim k As Integer\n  For k = 1 To v\n    total = total + k * " + n + " + unread\n  Next k\n  v = 0\n" +
              end + "End Sub\n";
    } else {
      text += "Function Step" + n + "(ByVal v As Integer) As Integer\n  Select Case v\n    Case 1\n      Step" + n +
              " = v * " + n + "\n    Case Else\n      Step" + n + " = v - 1\n  End Select\n" + end + "End Function\n";
    }
  }
  return text;
}

// Bodies a main part calls before their place are let go once checked and read again for their
// code: the tree never holds them all, as the whole program's does (beside its main part, which
// is a tenth of it).
TEST_F(CompilerTest, TheUnitOrderLetsABodyCalledBeforeItsPlaceGo) {
  const Compiled whole = Compile(CalledBeforeTheirPlace(200), false);
  const Compiled units = Compile(CalledBeforeTheirPlace(200), true);
  ASSERT_EQ(whole.diagnostics.find("Error"), std::string::npos) << whole.diagnostics;
  ASSERT_NE(whole.diagnostics.find("Warning 2368 - Variable 'unread'"), std::string::npos) << whole.diagnostics;
  ASSERT_NE(whole.diagnostics.find("Warning 2303 - Variable 'unused'"), std::string::npos) << whole.diagnostics;
  EXPECT_EQ(units.bytes, whole.bytes);
  EXPECT_EQ(units.diagnostics, whole.diagnostics);
  EXPECT_LT(units.peakBytes * 2, whole.peakBytes) << "units " << units.peakBytes << ", whole " << whole.peakBytes;
}

// A long main part's code is one unit, far larger than the units after it. Its words go to the
// store a few thousand at a time as they are made, its relocations and line pairs are taken
// without the slack of growing in steps, and none of the buffers keeps the main part's size for
// the units after it and the end of the compile.
TEST_F(CompilerTest, TheUnitOrderKeepsNothingOfALongMainPartsCodeAfterItsAssembly) {
  constexpr int kFew = 100;
  constexpr int kMany = 3000;
  const Compiled few = CompileOnce(CalledBeforeTheirPlace(kFew), true, true, -1, 0);
  const Compiled many = CompileOnce(CalledBeforeTheirPlace(kMany), true, true, -1, 0);
  ASSERT_EQ(many.diagnostics.find("Error"), std::string::npos) << many.diagnostics;
  ASSERT_GT(many.bytes.size(), few.bytes.size() * 10);
  // At most the words waiting for the store (16 KiB) and the small vectors of a unit.
  constexpr size_t kHeldAfter = size_t{20} << 10;
  EXPECT_LE(few.unitBuffers, kHeldAfter);
  EXPECT_LE(many.unitBuffers, kHeldAfter);
  // At the main part's assembly, at most 28 bytes for each of its statements beside those.
  EXPECT_LE(many.unitBufferPeak, few.unitBufferPeak + 28 * (kMany - kFew) + kHeldAfter);
}

// A Sub or Function whose parameters are all passed by value, called before its place, is checked
// there by its head alone and in its place whole, its body read once: the whole program's bytes
// and diagnostics. A call by reference, an Option statement that could change the options in
// between, a call by reference meeting a module being checked (what it knows of the module then
// depends on the order) and errors past the limit keep the whole check before the place.
TEST_F(CompilerTest, TheUnitOrderChecksABodyCalledByValueInItsPlace) {
  const struct {
    const char* name;
    const char* source;
    int32_t deferred;  // the bodies the unit order checked in their place only
    int32_t maxErrors;
  } cases[] = {
      {"Subs and Functions called by value",
       "Dim total As Integer\nShow 3\ntotal = total + Twice(2)\nSub Show(ByVal v As Integer)\n  Dim k As Integer\n"
       "  For k = 1 To v\n    total = total + Twice(k)\n  Next k\n  Later total\nEnd Sub\n"
       "Function Twice(ByVal n As Integer) As Integer\n  Twice = n * 2\nEnd Function\nSub Later(ByVal t As Integer)\n"
       "  Dim unused As Integer\n  Print t\nEnd Sub\n",
       3, 0},
      {"a String Function and a Sub without parameters",
       "Dim s As String\ns = Named(2)\nBlank\nFunction Named(ByVal n As Integer) As String\n  Named = Str(n) + \"x\"\n"
       "End Function\nSub Blank()\n  s = \"\"\nEnd Sub\n",
       2, 0},
      {"recursion by value", "Dim r As Integer\nr = Fact(5)\nFunction Fact(ByVal n As Integer) As Integer\n"
                             "  If n <= 1 Then\n    Fact = 1\n  Else\n    Fact = n * Fact(n - 1)\n  End If\nEnd Function\n",
       1, 0},
      {"diagnostics of the head and of a parameter on one line",
       "Dim v As Integer, total As Integer\n_pi 1\nSub _pi(ByVal total As Integer)\n  total = v\nEnd Sub\n", 1, 0},
      {"an error in a body checked in its place",
       "Dim a As Integer\nOne 1\nTwo 2\nSub One(ByVal n As Integer)\n  a = nothing + n\nEnd Sub\n"
       "Sub Two(ByVal n As Integer)\n  a = n\nEnd Sub\n",
       2, 0},
      {"by reference", "Dim a As Integer\nBump a\nSub Bump(ByRef x As Integer)\n  x = x + 1\nEnd Sub\n", 0, 0},
      {"passing left to the option", "Dim a As Integer\nBump a\nSub Bump(x As Integer)\n  x = x + 1\nEnd Sub\n", 0, 0},
      {"an Option statement after a call",
       "Dim a As Integer\nOne 1\nOption Base 1\nSub One(ByVal n As Integer)\n  Dim t(2) As Integer = {4, 5}\n"
       "  a = t(1) + n\nEnd Sub\n",
       0, 0},
      {"an Option statement in a module", "Dim a As Integer\nOne 1\nSub One(ByVal n As Integer)\n  a = n\nEnd Sub\n"
                                          "Sub Two()\n  Option Base 1\nEnd Sub\n",
       0, 0},
      {"a call by reference meeting a module being checked",
       "Dim a As Integer\nFirst 1\nPing a\nSub First(ByVal n As Integer)\n  Ping a\nEnd Sub\n"
       "Sub Ping(ByRef x As Integer)\n  If x < 3 Then\n    Pong x\n  End If\nEnd Sub\nSub Pong(ByRef y As Integer)\n"
       "  y = y + 1\n  Ping y\nEnd Sub\n",
       0, 0},
      {"errors past the limit", "Dim a As Integer\nS0 1\nS1 1\nS2 1\nS3 1\nSub S0(ByVal n As Integer)\n  a = none0\n"
                                "End Sub\nSub S1(ByVal n As Integer)\n  a = none1\nEnd Sub\nSub S2(ByVal n As Integer)\n"
                                "  a = none2\nEnd Sub\nSub S3(ByVal n As Integer)\n  a = none3\nEnd Sub\n",
       0, 2},
      {"wrong argument counts and types in the main part's calls",
       "Dim a As Integer\nOne 1, 2\nOne \"x\"\nOne\nOne 3\nSub One(ByVal n As Integer)\n  a = n\nEnd Sub\n", 1, 0},
      {"a head checked before its place and called again below it",
       "Dim a As Integer\nOne 1\nTwo\nSub One(ByVal n As Integer)\n  a = a + n\nEnd Sub\nSub Two()\n  One a\n  One 2\n"
       "End Sub\n",
       2, 0},
      {"a Function in an expression, an unused local in its body",
       "Dim a As Integer\na = 1 + Half(4) * 2\nFunction Half(ByVal n As Integer) As Integer\n  Dim spare As Integer\n"
       "  Half = n / 2\nEnd Function\n",
       1, 0},
      {"a head checked before its place beside a Sub no one calls",
       "Dim a As Integer\nOne 1\nSub One(ByVal n As Integer)\n  a = n\nEnd Sub\nSub Unused(ByVal n As Integer)\n  a = n\n"
       "End Sub\n",
       1, 0},
      {"a head checked before its place beside a structure passed by reference",
       "Option CompatibilityMode = 6000\nStructure Point\n  x As Integer\nEnd Structure\nDim p As Point\nOne 1\nMove p\n"
       "Sub One(ByVal n As Integer)\n"
       "  p.x = n\nEnd Sub\nSub Move(ByRef q As Point)\n  q.x = q.x + 1\nEnd Sub\n",
       1, 0},
      {"heads checked before their places, then an error past the limit in the main part",
       "Dim a As Integer\nOne 1\nTwo 2\na = none0\na = none1\na = none2\nSub One(ByVal n As Integer)\n  a = n\nEnd Sub\n"
       "Sub Two(ByVal n As Integer)\n  a = n\nEnd Sub\n",
       0, 2},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const int32_t option = each.maxErrors > 0 ? opt::MaxErrors : -1;
    const Compiled whole = Compile(each.source, false, option, each.maxErrors);
    const Compiled units = Compile(each.source, true, option, each.maxErrors);
    EXPECT_EQ(units.bytes, whole.bytes);
    EXPECT_EQ(units.diagnostics, whole.diagnostics);
    EXPECT_EQ(units.deferred, each.deferred);
  }
}

// The unit order's compilation, which gives the whole program's bytes and diagnostics.
Compiled CompiledAsTheWholeProgram(const std::string& source) {
  const Compiled whole = Compile(source, false);
  Compiled units = Compile(source, true);
  EXPECT_EQ(units.bytes, whole.bytes);
  EXPECT_EQ(units.diagnostics, whole.diagnostics);
  return units;
}

// `count` Subs taking their parameter by reference, each calling the next, declared below it, and
// a main part calling the first: the chain is checked ahead of every place.
std::string ChainByReference(int count) {
  std::string text = "Dim total As Integer\nS0 total\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "Sub S" + n + "(ByRef v As Integer)\n  Dim k As Integer\n  For k = 1 To 3\n    v = v + k * " + n + "\n  Next k\n" +
            (i + 1 < count ? "  S" + std::to_string(i + 1) + " v\n" : "  Print v\n") + "End Sub\n";
  }
  return text;
}

// A Sub or Function taking a parameter by reference, checked before its place, is held whole for
// it while few such bodies are held: its check there stands, its body read once, with the whole
// program's bytes and diagnostics. Past the bound the body whose place comes last is let go and
// read again in its place, so that a main part calling many ahead holds a few at a time.
TEST_F(CompilerTest, TheUnitOrderHoldsABodyCalledByReferenceForItsPlace) {
  const size_t held = CSemantic::kHeldBodies;
  const struct {
    const char* name;
    std::string source;
    int32_t readAgain;
  } cases[] = {
      {"a chain of calls by reference", ChainByReference(20), 0},
      {"a chain as long as the bodies held", ChainByReference(static_cast<int>(held)), 0},
      {"a chain longer than the bodies held", ChainByReference(static_cast<int>(held) + 8), 8},
      {"the main part calling each Sub and Function above it", CalledBeforeTheirPlace(40), 0},
      {"the main part calling more than are held", CalledBeforeTheirPlace(2 * (static_cast<int>(held) + 5)), 5},
      {"a Sub calling a later one by reference, in its place",
       "Dim a As Integer\nSub One()\n  Two a\n  Two a\nEnd Sub\nSub Two(ByRef x As Integer)\n  Dim q As Integer\n"
       "  x = x + 1\nEnd Sub\n",
       0},
      {"a constant passed by reference to a body that writes it",
       "Dim a As Integer\nBump 3\nBump a\nSub Bump(ByRef x As Integer)\n  x = x + 1\n  a = x\nEnd Sub\n", 0},
      {"a Function by reference calling itself",
       "Dim r As Integer, n As Integer = 5\nr = Fact(n)\nFunction Fact(ByRef k As Integer) As Integer\n"
       "  Dim m As Integer\n  If k <= 1 Then\n    Fact = 1\n  Else\n    m = k - 1\n    Fact = k * Fact(m)\n  End If\n"
       "End Function\n",
       0},
      {"an error in a body held", "Dim a As Integer\nOne a\nSub One(ByRef x As Integer)\n  x = nothing\nEnd Sub\n", 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(CompiledAsTheWholeProgram(each.source).readAgain, each.readAgain);
  }
}

// A program with an error is checked once, a unit at a time as a clean one: the whole program's
// diagnostics, with the tree never holding all the units' bodies. An error of the parse stands
// as it was reported, its body read again saying nothing new; a parse abandoned at a limit is
// checked no further, as in the whole program.
TEST_F(CompilerTest, TheUnitOrderChecksOnAfterAnError) {
  const struct {
    const char* name;
    std::string (*program)(int units);
    const char* error;
  } cases[] = {
      {"an undeclared name in the last unit",
       [](int units) { return CalledBeforeTheirPlace(units, "  total = undeclared + 1\n"); }, "Error 2304"},
      {"an undeclared name in the main part",
       [](int units) { return "total = undeclared\n" + CalledBeforeTheirPlace(units); }, "Error 2304"},
      {"an undeclared name in each unit", [](int units) {
         std::string text = "Dim a As Integer\n";
         for (int i = 0; i < units; ++i) {
           const std::string n = std::to_string(i);
           text += "Sub S" + n + "()\n  Dim k As Integer\n  For k = 1 To 3\n    a = a + k * " + n + "\n  Next k\n  a = nothing" + n +
                   "\nEnd Sub\n";
         }
         return text;
       }, "Error 2304"},
      {"a syntax error in the last unit, called before its place",
       [](int units) { return CalledBeforeTheirPlace(units, "  total = (total +\n"); }, "Error 2216"},
      {"a syntax error in the main part",
       [](int units) { return "total = total * )\n" + CalledBeforeTheirPlace(units); }, "Error 22"},
      {"a syntax error in a body beside an undeclared name in it",
       [](int units) { return CalledBeforeTheirPlace(units, "  total = nothing + (1 *\n  total = nothing\n"); }, "Error 2304"},
      {"a syntax error in every unit", [](int units) {
         std::string text = "Dim a As Integer\n";
         for (int i = 0; i < units; ++i) {
           const std::string n = std::to_string(i);
           text += "Sub S" + n + "()\n  Dim k As Integer\n  For k = 1 To 3\n    a = a + k * " + n + "\n  Next k\n  a = a +* " + n +
                   "\n  a = nothing" + n + "\nEnd Sub\n";
         }
         return text;
       }, "Error 2216"},
      {"a parse abandoned at the nesting limit in the last unit",
       [](int units) {
         return CalledBeforeTheirPlace(units, "  total = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n");
       }, "Error 2100"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Compiled whole = Compile(each.program(200), false);
    const Compiled units = Compile(each.program(200), true);
    ASSERT_NE(whole.diagnostics.find(each.error), std::string::npos) << whole.diagnostics;
    EXPECT_EQ(units.bytes, "");
    EXPECT_EQ(units.diagnostics, whole.diagnostics);
    EXPECT_LT(units.peakBytes * 2, whole.peakBytes) << "units " << units.peakBytes << ", whole " << whole.peakBytes;
  }
}

// Subs and Functions of `locals` variables each (one in a block, one read before any value, one
// never used), with temporaries, a Constant and a label that stay.
std::string UnitsWithLocals(int units, int locals) {
  std::string text = "Dim total As Integer\nDim name As String\n";
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    std::string dims, sum;
    for (int l = 0; l < locals; ++l) {
      dims += "  Dim v" + std::to_string(l) + " As Integer\n";
      sum += " + v" + std::to_string(l);
    }
    if (i % 2 == 0) {
      text += "Sub Show" + n + "(ByVal v As Integer)\n" + dims + "  Dim s As String, unread As Float\n  Const Stride = " + n +
              "\n  For v0 = 1 To v Step Stride + 1\n    If v0 > 2 Then\n      Dim inner As Integer\n      inner = v0\n" +
              "      total = total + inner" + sum + "\n    End If\n  Next v0\n  s = name + Str(v)\n  name = s\n" +
              "  GoTo Done" + n + "\n  total = 0\n#Done" + n + "\n  Print total; name\nEnd Sub\n";
    } else {
      text += "Function Step" + n + "(ByRef t As String) As Integer\n" + dims + "  Dim parts(1 To 2) As String = {\"a\", \"b\"}\n  parts(1) = t\n" +
              "  Step" + n + " = Len(parts(2) + Left(t, 1))" + sum + "\nEnd Function\n";
    }
  }
  return text;
}

TEST_F(CompilerTest, TheUnitOrderLetsASubsDataGoWithItsCode) {
  const std::string source = UnitsWithLocals(100, 12);
  const Compiled whole = Compile(source, false);
  const Compiled few = Compile(UnitsWithLocals(100, 1), true);
  const Compiled many = Compile(source, true);
  ASSERT_EQ(whole.diagnostics.find("Error"), std::string::npos) << whole.diagnostics;
  ASSERT_NE(whole.diagnostics.find("Warning 2368"), std::string::npos) << whole.diagnostics;
  EXPECT_EQ(many.bytes, whole.bytes);
  EXPECT_EQ(many.diagnostics, whole.diagnostics);
  // What stays of a unit does not grow with its variables.
  EXPECT_LE(many.keptBytes, few.keptBytes + 1024) << "12 variables a unit kept " << many.keptBytes
                                                   << " bytes, 1 variable " << few.keptBytes;
}

// Programs of every shape the unit order meets, clean or not: the same output, diagnostics and
// their order as the whole program's.
TEST_F(CompilerTest, TheUnitOrderGivesTheWholeProgramsResults) {
  const struct {
    const char* name;
    const char* source;
  } cases[] = {
      {"empty", ""},
      {"comment only", "' nothing\n"},
      {"no module", "Dim a As Integer\na = 2\nPrint a\n"},
      {"only modules", "Sub One()\n  Print \"one\"\nEnd Sub\n' between\n\nSub Two()\n  One\nEnd Sub\n"},
      {"forward calls", "Dim t As Integer\nt = Twice(3)\nEarly t\nSub Early(ByRef v As Integer)\n  v = v + Twice(v)\n"
                        "End Sub\nFunction Twice(ByVal n As Integer) As Integer\n  Dim unused As Integer\n"
                        "  Twice = n * 2\nEnd Function\nSub Never()\n  Dim z As Integer\nEnd Sub\n"},
      {"head-line comment and continued head",
       "Dim t As Integer\nShow 1, _\n  2\nSub Show(ByVal a As Integer, _\n  ByVal b As Integer) ' shows\n  t = a + b\n"
       "End Sub\nFunction F() As Integer Rem result\n  F = t\nEnd Function\n"},
      {"recursion and return paths", "Dim r As Integer\nr = Fact(5)\nFunction Fact(ByVal n As Integer) As Integer\n"
                                     "  If n <= 1 Then\n    Fact = 1\n  Else\n    Fact = n * Fact(n - 1)\n  End If\n"
                                     "End Function\nFunction NoValue(ByVal n As Integer) As Integer\n  Dim q As Integer\n"
                                     "  q = n\nEnd Function\n"},
      {"tasks, event, startup, labels",
       "Dim c As Integer\nGoSub Work\n#Work\nc = c + Bump(2)\nReturn\nFunction Bump(ByVal n As Integer) As Integer\n"
       "  Bump = n + c\nEnd Function\nTask Feeder\n  Dim feeds(1 To 3) As String = {\"a\", \"b\", \"c\"}\n  Helper 2\n"
       "  Run Loader\n  Sub Helper(ByVal n As Integer)\n    Dim t As Integer\n    t = n * 2\n    c = c + t\n  End Sub\n"
       "End Task\nTask Loader\n  Critical\n    c = c + 1\n  End Critical\n  TaskSuspend Feeder\nEnd Task\n"
       "Event TIMER\n  c = 0\nEnd Event\nStartup\n  Run Feeder\nEnd Startup\n"},
      {"labelled event", "Dim c As Integer\n#TIMER\nc = c + 1\nReturn\nSub S()\n  c = 2\nEnd Sub\n"},
      {"error in a later unit", "Dim a As Integer\na = 1\nSub One()\n  a = 2\nEnd Sub\nSub Two()\n  a = nothing + 1\nEnd Sub\n"},
      {"syntax error inside a body", "Dim a As Integer\nSub One()\n  a = (2 +\nEnd Sub\nSub Two()\n  a = 3\nEnd Sub\n"},
      {"syntax error between bodies", "Dim a As Integer\nSub One()\n  a = 1\nEnd Sub\na = 2 )\nSub Two()\n  a = 3\n"
                                      "End Sub\n"},
      {"statement after a module", "Dim a As Integer\nSub One()\n  a = 1\nEnd Sub\na = 5\n"},
      {"multiple declarations in a main part taken as it is read",
       "Dim a As Integer\nDim b As Integer\na = 1\nDim A As Float\nConst b = 2\nIf a > 0 Then\n  Dim a As Integer\n"
       "  Dim c As Integer\n  Dim c As Integer\nEnd If\nDim c As Integer\nPrint a; c\nDim One As Integer\nSub One()\n"
       "  Dim One As Integer\nEnd Sub\nFunction c() As Integer\nEnd Function\n"},
      {"multiple declarations across units", "Sub One()\nEnd Sub\nSub One()\nEnd Sub\nSub Three(ByVal a As Integer)\n"
                                             "  Dim b As Integer\n  Dim b As Float\nEnd Sub\n"},
      {"Option statements", "Option Base 1\nDim t(3) As Integer = {1, 2, 3}\nOne\nSub One()\n"
                            "  Dim u(2) As Integer = {4, 5}\n  u(1) = t(2)\nEnd Sub\nOption Base 0\nSub Two()\nEnd Sub\n"},
      {"Option inside a body", "Dim a As Integer\nSub One()\n  Option Base 1\n  a = 1\nEnd Sub\nSub Two()\n  a = 2\nEnd Sub\n"},
      {"Define entries", "Define Scale = 1000\nDefine Offset = Scale / 2\nDim a As Integer\nOne\nSub One()\n"
                         "  a = Offset + Scale\nEnd Sub\n"},
      {"head on the body's line", "Dim a As Integer\nSub One() : a = 1\nEnd Sub\nSub Two()\n  a = 2\nEnd Sub\n"},
      {"unclosed body", "Dim a As Integer\nSub One()\n  a = 1\nSub Two()\n  a = 2\nEnd Sub\n"},
      {"a later task's data named through it",
       "Dim total As Integer\ntotal = Feeder::feeds + 1\nShow 2\nSub Show(ByVal v As Integer)\n  Dim k As Integer\n"
       "  k = v + Feeder::feeds\n  total = k\nEnd Sub\nTask Feeder\n  Dim pad As Integer\n  Dim feeds As Integer = 3\n"
       "  feeds = feeds - 1\nEnd Task\n"},
      {"an open array parameter bounded by a later call",
       "Sub Fill(ByRef a() As Integer)\n  a(1) = 2\nEnd Sub\nSub User()\n  Dim t(3) As Integer\n  Fill t\nEnd Sub\n"},
      {"usage of the data of Subs and Functions",
       "Dim total As Integer\nConst Big = 100\ntotal = Twice(3)\nShow total\nSub Show(ByVal v As Integer)\n"
       "  Dim unusedLocal As Integer\n  Dim readOnly As Integer\n  Const LocalC = 5\n  Const UnusedC = 6\n  Dim k As Integer\n"
       "  total = readOnly + LocalC\n  For k = 1 To v\n    If k > 2 Then\n      Dim inner As Integer\n"
       "      Dim innerUnused As String\n      inner = k\n    End If\n  Next k\nEnd Sub\n"
       "Function Twice(ByVal n As Integer) As Integer\n  Dim neverRead As Integer\n  Dim w As String\n"
       "  Twice = n * 2 + Len(w)\nEnd Function\nSub Unused()\n  Dim q As Integer\nEnd Sub\n"
       "Task Cell\n  Dim idle As Integer\n  total = Cell2\nEnd Task\nFunction Cell2() As Integer\n  Dim c As Integer\n"
       "  Cell2 = Cell::idle + c\nEnd Function\n"},
      {"Subs with nothing to report keeping their constants",
       "Dim t As Integer\nt = 1\nSub Quiet(ByVal v As Integer)\n  Const Two = 2\n  Dim k As Integer\n"
       "  For k = 1 To v\n    If k > 1 Then\n      Const Inner = 3\n      t = t + Inner * Two\n    End If\n  Next k\n"
       "End Sub\nSub Later()\n  Const Unread = 4\n  Quiet 4\nEnd Sub\nFunction Calm(ByVal n As Integer) As Integer\n"
       "  Calm = n + t\nEnd Function\n"},
      {"locals start at zero", "Option ZeroLocals 1\nDim t As Integer\nt = F(1)\nFunction F(ByVal n As Integer) As Integer\n"
                               "  Dim r As Integer\n  Dim unused As Integer\n  F = r + n\nEnd Function\n"},
      {"unused declarations are errors", "Option DeclarationUnused 2\nDim t As Integer\nt = F(1)\n"
                                         "Function F(ByVal n As Integer) As Integer\n  Dim unused As Integer\n  F = n\n"
                                         "End Function\n"},
      {"an error in a Sub called before its place",
       "Dim a As Integer\nOne\nTwo\nSub One()\n  Dim u As Integer\n  a = nothing\nEnd Sub\nSub Two()\n  Dim w As Integer\n"
       "  a = 2\nEnd Sub\n"},
      {"an Option statement in a Sub called before its place",
       "Dim a As Integer\nOne\nSub One()\n  Option Base 1\n  Dim t(2) As Integer = {4, 5}\n  a = t(1)\nEnd Sub\n"
       "Sub Two()\n  a = 2\nEnd Sub\n"},
      {"a Sub called before its place calling itself with a constant",
       "Dim a As Integer\nClear 5\nSub Clear(ByRef x As Integer)\n  If x > 0 Then\n    Clear 3\n  End If\n  x = 0\n"
       "End Sub\n"},
      {"chains of calls before their place", "Dim a As Integer\nOne\nSub One()\n  Two a\n  a = Three(a)\nEnd Sub\n"
                                             "Sub Two(ByRef v As Integer)\n  v = Three(1)\nEnd Sub\n"
                                             "Function Three(ByVal n As Integer) As Integer\n  Dim q As Integer\n"
                                             "  Three = n + q\nEnd Function\n"},
      {"a body read again with temporaries among its parameters",
       "Dim s As String\ns = Join(\"a\", \"b\")\nFunction Join(ByVal x As String, ByVal y As String) As String\n"
       "  Join = x + y + Mid(x + y, 1, 1)\nEnd Function\nSub Late()\n  s = Join(s, \"c\")\nEnd Sub\n"},
      {"one name twice among a Sub's parameters", "Dim a As Integer\nOne 1, 2\nSub One(ByVal n As Integer, ByVal N As Float)\n"
                                                   "  a = n\nEnd Sub\nSub Two()\n  One 3, 4\nEnd Sub\n"},
      {"inline assembler", "Option InlineAssembler = 1\nDim a As Integer\nOne\nSub One()\n  a = 1\n  Assembler\n"
                           "  `nop\n  End Assembler\nEnd Sub\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    CompiledAsTheWholeProgram(each.source);
  }
  // Past the error limit, and under a mode whose presets the first attempt writes.
  std::string many = "Dim a As Integer\n";
  for (int i = 0; i < 40; ++i) many += "Sub S" + std::to_string(i) + "()\n  a = nothing" + std::to_string(i) + "\nEnd Sub\n";
  for (const auto& [option, value] : {std::pair{opt::MaxErrors, 3}, std::pair{opt::CompatibilityMode, 6000}}) {
    SCOPED_TRACE(option);
    const Compiled whole = Compile(many, false, option, value);
    const Compiled units = Compile(many, true, option, value);
    EXPECT_EQ(units.diagnostics, whole.diagnostics);
  }
  // The usage report of the units whose data went before its end, under the options it reads.
  const std::string locals = UnitsWithLocals(6, 3);
  for (const auto& [option, value] :
       {std::pair{opt::ZeroLocals, 1}, std::pair{opt::DeclarationUnusedWarning, 0},
        std::pair{opt::DeclarationUnusedWarning, 2}, std::pair{opt::GlobalWarningLevel, 2}}) {
    SCOPED_TRACE(std::to_string(option) + " = " + std::to_string(value));
    const Compiled whole = Compile(locals, false, option, value);
    const Compiled units = Compile(locals, true, option, value);
    EXPECT_EQ(units.bytes, whole.bytes);
    EXPECT_EQ(units.diagnostics, whole.diagnostics);
  }
}

// A main part of `blocks` blocks of statements and no module: a For loop over an array, an If
// chain holding a declaration, a Select Case through a temporary, a While loop, a label jumped to
// from after it, and declarations between the statements.
std::string MainPartAlone(int blocks) {
  std::string text = "Dim total As Integer, ratio As Float, label As String\nDim table(1 To 4) As Integer = {1, 2, 3, 4}\n";
  for (int i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i);
    text += "Dim k" + n + " As Integer\n#Again" + n + "\nFor k" + n + " = 1 To 4\n  total = total + table(k" + n + ") * " + n +
            "\nNext k" + n + "\nIf total > 100 Then\n  Dim part" + n + " As Integer = 7\n  total = total / part" + n +
            "\nElseIf total > 10 Then\n  ratio = ratio + total / 4.5\nElse\n  ratio = 0\nEnd If\nSelect Case total Mod 9\n"
            "  Case 1, 2\n    label = \"low\"\n  Case 3 To 6\n    label = \"middle\"\n  Case Else\n    label = \"high\"\n"
            "End Select\nWhile total > 50\n  total = total - 3\nEnd While\nIf total < 0 Then\n  GoTo Again" + n + "\nEnd If\n"
            "Print \"total \"; total; \" ratio \"; ratio, label\n";
  }
  return text;
}

// The main part's statements are checked and coded as the parse reads them and go once coded,
// beside the declarations: the tree holds as much for 400 blocks as for 40 beyond those.
TEST_F(CompilerTest, TheUnitOrderLetsTheMainPartsStatementsGoAsTheyAreRead) {
  WholeAndUnits compiled;
  ExpectHeldAsForFewer(MainPartAlone, 40, 400, 10000u, 4096, &compiled);
  EXPECT_LT(compiled.units.peakBytes * 4, compiled.whole.peakBytes)
      << "units " << compiled.units.peakBytes << ", whole " << compiled.whole.peakBytes;
}

// A main part alone of `blocks` blocks with no label statement: a loop, a choice, a Select Case
// through a temporary and a print each, as most long main parts are.
std::string PlainMainPart(int blocks) {
  std::string text = "Dim total As Integer, ratio As Float, label As String\nDim table(1 To 4) As Integer = {1, 2, 3, 4}\n";
  for (int i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i);
    text += "For total = 1 To 4\n  ratio = ratio + table(total) * " + n + "\nNext total\nIf ratio > 100 Then\n  ratio = 0\n"
            "End If\nSelect Case total Mod 9\n  Case 1, 2\n    label = \"low" + n + "\"\n  Case Else\n    label = \"high\"\n"
            "End Select\nPrint \"total \"; total; \" ratio \"; ratio, label\n";
  }
  return text;
}

// The plain main part's blocks, each behind a label statement that a conditional GoTo at its end
// jumps back to.
std::string LabelledMainPart(int blocks) {
  const std::string plain = PlainMainPart(1);
  const std::string head = plain.substr(0, plain.find("For"));
  std::string text = head;
  for (int i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i);
    const std::string block = PlainMainPart(1).substr(head.size());
    text += "#Block" + n + "\n" + block + "If total < 0 Then GoTo Block" + n + "\n";
  }
  return text;
}

// A long main part's code goes to the writer in portions of a few tens of thousands of instructions
// as its statements are coded: the most a unit's assembly holds does not grow with the main
// part, and the program is the whole program's, byte for byte.
TEST_F(CompilerTest, TheUnitOrderAssemblesALongMainPartInPortions) {
  const Compiled few = CompileOnce(PlainMainPart(300), true, true, -1, 0);
  const Compiled many = CompileOnce(PlainMainPart(6000), true, true, -1, 0);
  const Compiled whole = CompileOnce(PlainMainPart(6000), false, false, -1, 0);
  ASSERT_EQ(many.diagnostics.find("Error"), std::string::npos) << many.diagnostics;
  EXPECT_EQ(many.bytes, whole.bytes);
  EXPECT_EQ(many.diagnostics, whole.diagnostics);
  EXPECT_GT(many.mainPortions, 6);
  // Portions of at most about 32,768 instructions: their buffers at most some 400 KiB.
  EXPECT_LE(many.unitBufferPeak, size_t{400} << 10);
  EXPECT_LE(few.unitBufferPeak, size_t{400} << 10);
  // Blocks behind label statements that the block's last statement jumps back to: the portions end
  // with the label's jump still to come.
  const Compiled labelled = CompileOnce(LabelledMainPart(6000), true, true, -1, 0);
  const Compiled labelledWhole = CompileOnce(LabelledMainPart(6000), false, false, -1, 0);
  ASSERT_EQ(labelled.diagnostics.find("Error"), std::string::npos) << labelled.diagnostics;
  EXPECT_EQ(labelled.bytes, labelledWhole.bytes);
  EXPECT_EQ(labelled.diagnostics, labelledWhole.diagnostics);
  EXPECT_GT(labelled.mainPortions, 6);
  EXPECT_LE(labelled.unitBufferPeak, size_t{400} << 10);
  // What stays of a label statement once its portion is written is the label itself (its name and
  // number) and the writer's address for it: no entry beside it in the code generator's tables.
  EXPECT_LE(labelled.numberedNodes, many.numberedNodes);
  EXPECT_LT(labelled.numberedNodes, 16u);
}

// Main parts cut into a portion at every place one may be cut (statement by statement where nothing
// joins them) give the whole program's bytes: data laid out before and after a cut, temporaries
// that a later statement adds ahead of the data the portions before it address, label statements
// jumped to back from later portions and ahead within one, a label a jump goes on from (which the
// whole list's jump threading follows from other portions), labels inside blocks and one GoSub
// calls back, a labelled event, statements on one line, a Critical block, code that cannot go on,
// no data to initialise, and every optimisation level and line tracking mode.
TEST_F(CompilerTest, TheUnitOrderCodesAMainPartInPortionsAsTheWholeProgram) {
  std::string grown = "Dim a As Integer, f As Float\n";
  for (int i = 0; i < 4; ++i) grown += "For a = 1 To 3\n  f = f + a\nNext a\n";
  grown += "For a = 1 To 2\n  Dim b As Integer\n  For b = 1 To 2\n    Select Case a + b\n      Case 2\n        f = f * 2\n"
           "    End Select\n  Next b\nNext a\nDim c As Integer = 7\nc = c + a\nPrint a; f; c\n";
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"temporaries added after portions", grown},
      {"labels jumped to back and ahead",
       "Dim a As Integer\na = 1\n#Top\na = a + 1\nPrint a\nIf a < 5 Then\n  GoTo Top\nEnd If\nGoTo Later\na = 9\n#Later\n"
       "a = a + 2\nPrint a\nIf a < 20 Then\n  GoTo Top\nEnd If\nPrint a\n"},
      {"a label a jump goes on from",
       "Dim a As Integer\na = 1\nGoTo Start\n#Back\nGoTo Done\n#Start\na = a + 1\nPrint a\nIf a < 5 Then\n  GoTo Back\n"
       "End If\n#Done\nPrint a\n"},
      {"a labelled event and statements on one line",
       "Dim c As Integer\nc = 1 : c = c + 1 : Print c\n#TIMER\nc = c + 1\nPrint c : c = 0\nReturn\n"},
      {"a Critical block", "Dim c As Integer\nc = 1\nCritical\n  c = c + 1\nEnd Critical\nPrint c\n"},
      {"code that cannot go on", "Dim c As Integer\nc = 1\nPrint c\nEnd\nc = 2\nPrint c\n"},
      {"no data to initialise", "Print 1\nPrint 2.5; \"x\"\nPrint 3\n"},
      {"declarations with initial values between statements", MainPartAlone(3)},
      {"a plain main part", PlainMainPart(3)},
      {"labelled blocks jumped back to at their ends", LabelledMainPart(3)},
      {"labels at a portion's end, jumped to back and ahead across portions",
       "Dim a As Integer\na = 1\n#First\n#Second\na = a + 1\nIf a < 3 Then GoTo First\nIf a < 5 Then GoTo Second\n"
       "If a < 7 Then GoTo Ahead\nPrint a\n#Ahead\na = a + 1\nIf a < 9 Then GoTo First\nPrint a\n"},
      {"a label followed by a jump, jumped to from later portions",
       "Dim a As Integer\na = 1\nGoTo Start\n#Hop\nGoTo Start\n#Start\na = a + 1\nPrint a\nIf a < 5 Then GoTo Hop\n"
       "a = a + 1\nIf a < 8 Then\n  GoTo Hop\nEnd If\nPrint a\n"},
      {"a label before a line of its own and If end labels at cuts",
       "Dim a As Integer\na = 1\n#Top\n\na = a + 1\nIf a > 2 Then\n  a = a + 1\nEnd If\n#Mid\nIf a > 3 Then a = a + 2\n"
       "Print a\nIf a < 9 Then GoTo Mid\nIf a < 12 Then GoTo Top\nPrint a\n"},
      {"a label nothing jumps to", "Dim a As Integer\na = 1\n#Unused\na = a + 1\nPrint a\na = a + 2\nPrint a\n"},
      {"labels nothing jumps to after a jump and after an If",
       "Dim a As Integer\na = 1\nGoTo Over\n#Unused\na = 2\n#Over\nPrint a\nIf a > 0 Then a = 3\n#Idle\nPrint a\n"
       "If a > 1 Then\n  GoTo Last\nEnd If\n#Quiet\na = a + 1\n#Last\nPrint a\n"},
      {"a label jumped to only from code that cannot go on",
       "Dim a As Integer\na = 1\n#Top\na = a + 1\nPrint a\nEnd\nGoTo Top\nPrint a\n"},
      {"labels inside blocks, jumped to within them and back from later portions",
       "Dim a As Integer\na = 1\nIf a > 0 Then\n  #Inside\n  a = a + 1\n  If a < 4 Then GoTo Inside\nEnd If\n"
       "While a < 9\n  #Looped\n  a = a + 2\n  If a Mod 3 = 0 Then GoTo Looped\nWend\nPrint a\n"
       "If a < 12 Then GoTo Inside\nPrint a\n"},
      {"a label called back by GoSub from later portions",
       "Dim a As Integer\na = 1\nIf a < 0 Then\n  #Show\n  Print a\n  Return\nEnd If\na = a + 1\nGoSub Show\n"
       "If a < 4 Then GoSub Show\na = a + 2\nGoSub Show\nPrint a\n"},
  };
  const std::pair<int32_t, int32_t> settings[] = {{opt::OptimisationLevel, 0}, {opt::OptimisationLevel, 1},
                                                  {opt::OptimisationLevel, 2}, {opt::OptimisationLevel, 3},
                                                  {opt::OptimisationLevel, 4}, {opt::LineTracking, 0},
                                                  {opt::LineTracking, 2}};
  for (const auto& each : cases) {
    for (const auto& [option, value] : settings) {
      SCOPED_TRACE(std::string(each.name) + ", option " + std::to_string(option) + " = " + std::to_string(value));
      const Compiled whole = CompileOnce(each.source, false, false, option, value);
      const Compiled portions = CompileOnce(each.source, true, true, option, value, true);
      ASSERT_EQ(whole.diagnostics.find("Error"), std::string::npos) << whole.diagnostics;
      EXPECT_EQ(portions.bytes, whole.bytes);
      EXPECT_EQ(portions.diagnostics, whole.diagnostics);
    }
  }
}

// Main parts whose statements cannot all be taken as they are read (a name declared further on,
// an Option statement after the others, a String temporary, what the parse reports) and those
// that can: the whole program's bytes and diagnostics.
TEST_F(CompilerTest, TheUnitOrderCodesTheMainPartAsTheWholeProgram) {
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"declarations between statements, temporaries", MainPartAlone(6)},
      {"a label jumped to from before and after it",
       "Dim a As Integer\na = 1\nGoTo Later\n#Earlier\na = a + 1\n#Later\na = a + 2\nIf a < 9 Then\n  GoTo Earlier\n"
       "End If\nPrint a\n"},
      {"a labelled event after statements",
       "Dim c As Integer\nc = 1\n#TIMER\nc = c + 1\nReturn\n#Other\nc = 2\nGoTo Other\n"},
      {"a Sub called before and after its place",
       "Dim a As Integer\na = 1\nPrint a\nShow a\nPrint a\nSub Show(ByVal v As Integer)\n  a = a + v\nEnd Sub\n"
       "Sub Again()\n  Show 2\nEnd Sub\n"},
      {"a Function called in the middle of the main part",
       "Dim a As Integer, b As Float\nb = 2.5\na = Twice(3) + 1\nSelect Case a\n  Case 7\n    b = 1\nEnd Select\n"
       "Function Twice(ByVal n As Integer) As Integer\n  Twice = n * 2\nEnd Function\n"},
      {"a variable declared after its first use", "Dim a As Integer\na = 1\nb = a + 1\nDim b As Integer\nPrint a; b\n"},
      {"a Constant naming the next one", "Const First = Second + 1\nConst Second = 2\nDim a As Integer\na = First\nPrint a\n"},
      {"a declaration naming the next in its statement",
       "Dim a As Integer = 1\nDim c As Integer = e, e As Integer = 4\nPrint a; c\n"},
      {"a declaration's later name naming the next in its statement",
       "Dim a As Integer = 1\nDim b As Integer = 2, c As Integer = e, e As Integer = 4\nPrint a; c\n"},
      {"a Constant's later name naming the next in its statement",
       "Dim a As Integer\nConst P = 1, Q = R + P, R = 3\na = Q\nPrint a\n"},
      {"a String Select", "Dim a As Integer\nDim s As String\na = 2\ns = \"x\"\nSelect Case s\n  Case \"x\"\n    a = 3\n"
                          "  Case Else\n    a = 4\nEnd Select\nPrint a; s\n"},
      {"a String temporary after the first statement held",
       "Dim a As Integer\nDim s As String\nDim t(1 To 2) As String = {\"p\", \"q\"}\na = 1\nShow a\n"
       "Select Case s + \"x\"\n  Case \"x\"\n    a = 2\nEnd Select\nSub Show(ByVal v As Integer)\n  a = v\nEnd Sub\n"},
      {"leading Option statements", "Option Base 1\nOption ZeroLocals 1\nDim t(3) As Integer = {1, 2, 3}\nDim u As Float\n"
                                    "Select Case t(1)\n  Case 1\n    u = 2\nEnd Select\nPrint t(1); u\n"},
      {"an Option statement after other statements",
       "Dim a(3) As Integer\na(1) = 2\nOption Base 1\nDim b(2) As Integer = {1, 2}\nPrint a(1); b(1)\n"},
      {"an Option statement in a module", "Dim a As Integer\na = 1\nSub One()\n  Option Base 1\n  a = 2\nEnd Sub\n"},
      {"a built-in name", "Dim a As Integer\na = _platform\nPrint a\n"},
      {"a built-in name declared again next", "Dim a As Integer\na = _platform\nDim _platform As Integer\nPrint a\n"},
      {"a built-in name declared again later",
       "Dim a As Integer\na = _platform\nPrint a\nDim _platform As Integer\nPrint a\n"},
      {"a multiple declaration", "Dim a As Integer\na = 1\nDim a As Float\nPrint a\n"},
      {"a structure", "Option CompatibilityMode = 6000\nStructure Point\n  x As Integer\n  name As String\nEnd Structure\nDim p As Point\nDim q As Integer\n"
                      "q = 3\np.x = q\np.name = \"p\"\nPrint p.x; p.name\n"},
      {"an error between statements", "Dim a As Integer\na = 1\na = nothing\na = 2\nPrint a\n"},
      {"a syntax error after statements", "Dim a As Integer\na = 1\nPrint a\na = (a +\nPrint a\n"},
      {"statements and errors on one line", "Dim a As Integer\na = 1 : a = nothing : a = (2\nPrint a\n"},
      {"a syntax error on the line of the first statement held",
       "Dim a As Integer\na = 1\nShow a : a = 2 : a = (2\nSub Show(ByVal v As Integer)\n  a = v\nEnd Sub\n"},
      {"a statement after a module", "Dim a As Integer\na = 1\nSub One()\n  a = 2\nEnd Sub\na = 5\n"},
      {"a task run from the main part", "Dim c As Integer\nc = 1\nRun Feeder\nTask Feeder\n  c = c + 1\nEnd Task\n"},
      {"a parse abandoned after statements",
       "Dim a As Integer\na = 1\nPrint a\na = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\nPrint a\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    CompiledAsTheWholeProgram(each.source);
  }
  // Errors past the limit in the main part: which are dropped depends on the order of reports.
  std::string many = "Dim a As Integer\n";
  for (int i = 0; i < 20; ++i) many += "a = " + std::to_string(i) + "\na = nothing" + std::to_string(i) + "\n";
  const Compiled whole = Compile(many, false, opt::MaxErrors, 3);
  const Compiled units = Compile(many, true, opt::MaxErrors, 3);
  EXPECT_EQ(units.diagnostics, whole.diagnostics);
}

// A main part held from a call of a Sub declared further on.
struct HeldMainPart {
  const char* name;
  std::string source;
  bool clean;  // compiles without an error, its code made
};

// Each main part compiles unit by unit as the whole program does, with code only when clean.
void ExpectEachAsTheWholeProgram(std::span<const HeldMainPart> cases) {
  for (const HeldMainPart& each : cases) {
    SCOPED_TRACE(each.name);
    const Compiled whole = CompiledAsTheWholeProgram(each.source);
    EXPECT_EQ(whole.diagnostics.find("Error") == std::string::npos, each.clean) << whole.diagnostics;
    EXPECT_EQ(whole.bytes.empty(), !each.clean);
  }
}

// Main parts held from a call of a Sub declared further on, each statement let go as soon as its
// code is made: calls with wrong arguments, to unknown Subs, through temporaries and by reference,
// Functions in expressions, and the order of the reports of the main part and of the Subs.
TEST_F(CompilerTest, TheUnitOrderCodesAHeldMainPartAsTheWholeProgram) {
  const std::string later = "Dim a As Integer, f As Float\nDim t(1 To 3) As Integer\nDim p As String\n";
  const std::string subs =
      "Sub Move(ByRef q() As Integer, ByVal by As Integer)\n  q(1) = q(1) + by\nEnd Sub\n"
      "Sub Bump(ByRef v As Integer)\n  v = v + 1\nEnd Sub\n"
      "Sub Show(ByVal v As Integer, ByRef s As String)\n  Print v; s\nEnd Sub\n"
      "Function Half(ByVal v As Float) As Float\n  Half = v / 2\nEnd Function\n";
  const HeldMainPart cases[] = {
      {"calls by value and by reference", later + "Show 1, p\nMove t, 2\nBump a\nShow a, p\n" + subs, true},
      {"arguments through temporaries", later + "Bump 3\nBump a + 1\nMove t, a\nBump a * 2\nPrint a\n" + subs, true},
      {"a Function in expressions",
       later + "f = Half(3) + Half(a)\nIf Half(f) > 1 Then\n  Bump a\nElse\n  Move t, 1\nEnd If\nPrint f\n" + subs, true},
      {"labels, declarations and remarks among held statements",
       later + "Bump a\n' between\n#Again\nBump a\nDim b As Integer = 2\nIf a < 3 Then\n  GoTo Again\nEnd If\n"
               "GoSub Tail\nPrint a; b\n#Tail\nMove t, b\nReturn\n" + subs,
       true},
      {"wrong argument counts and types",
       later + "Show 1\nShow 1, p, 3\nMove a, 1\nBump \"text\"\nf = Half()\nBump a\n" + subs, false},
      {"unknown Subs among calls", later + "Bump a\nMissing 3\nf = Absent(2) + Half(4)\nBump a\n" + subs, false},
      {"errors in the main part and in the Subs",
       later + "Bump a\nBump nothing1\nShow 2\n" + subs +
           "Sub Broken()\n  a = nothing2\n  Bump a\nEnd Sub\nSub Fine()\n  Bump a\nEnd Sub\n",
       false},
  };
  ExpectEachAsTheWholeProgram(cases);
}

// Main parts held from a call of a Sub declared further on whose statements are read again from
// the text one at a time after the parse, each checked, coded and let go before the next is read:
// calls with expressions, Functions and Defines in them, remarks, empty lines, continued lines and
// statements sharing a line, blocks, labels, jumps and declarations among them, a declaration a
// check meets before its place, an Option statement after them, a String temporary, wrong calls
// and errors of the parse and of the checks in the main part and in the Subs.
TEST_F(CompilerTest, TheUnitOrderReadsAHeldMainPartAgainAsTheWholeProgram) {
  const std::string later = "Dim a As Integer, f As Float\nDim p As String\n";
  const std::string subs =
      "Sub Put(ByVal v As Integer, ByVal w As Float)\n  Print v; w\nEnd Sub\n"
      "Sub Bump(ByRef v As Integer)\n  v = v + 1\nEnd Sub\n"
      "Sub Show(ByVal v As Integer, ByRef s As String)\n  Print v; s\nEnd Sub\n"
      "Function Half(ByVal v As Float) As Float\n  Half = v / 2\nEnd Function\n";
  const HeldMainPart cases[] = {
      {"calls with expressions, remarks, empty and continued lines",
       later + "Put a * 2 + 1, Half(a + 3) * f\n\nPut (a + 1) Mod 3, f / 2 ' halves\nBump a : Put a, 1.5 : Show a, p\n"
               "' between\nPut a, _\n  Half(2)\n' above\nDim b As Integer = 4\nPut a + b, f\n' above again\nPut b, f\n"
               "Dim c As Integer\nPut c, Half(Half(f + b))\n" + subs,
       true},
      {"Defines in the statements read again",
       "Define Twice = a * 2\n" + later + "Put Twice, 1\nPut Twice + 1, Half(Twice)\nDefine Shown = Show a, p\nShown\n"
                                        "Put 3, Twice\n" + subs,
       true},
      {"blocks among the statements read again",
       later + "Put 1, 2\nIf a > 1 Then\n  Put a, f\nElse\n  Bump a\nEnd If\nFor a = 1 To 3\n  Put a, Half(a)\nNext a\n"
               "Select Case a\n  Case 1\n    Bump a\n  Case Else\n    Put a, f\nEnd Select\nWhile a > 0\n  a = a - 1\nEnd While\n"
               "Put a, f\n" + subs,
       true},
      {"a label, a jump back and a jump ahead",
       later + "Put 1, 2\n#Top\nBump a\nIf a < 3 Then\n  GoTo Top\nEnd If\nPut a, f\nGoSub Tail\nPut a, Half(f)\n#Tail\n"
               "Put a, 1\nReturn\n" + subs,
       true},
      {"a declaration a Sub checked before its place reads",
       later + "Put 1, 2\nAdd a\nPut a, f\nDim late As Integer = 5\nPut late, f\n" + subs +
           "Sub Add(ByRef v As Integer)\n  v = v + late\nEnd Sub\n",
       true},
      {"a variable declared after its first use", later + "Put 1, 2\nb = a + 1\nPut b, f\nDim b As Integer\nPut b, 1\n" + subs,
       true},
      {"an Option statement after the calls",
       later + "Put 1, 2\nBump a\nOption Base 1\nDim u(2) As Integer = {1, 2}\nPut u(1), f\n" + subs, true},
      {"a String temporary", later + "Put 1, 2\nShow a, p + \"x\"\nPut a, f\n" + subs, true},
      {"wrong argument counts and types",
       later + "Put 1, 2\nPut 1\nPut 1, 2, 3\nShow \"x\", 1\nf = Half()\nPut a, f\n" + subs, false},
      {"errors of the checks in the main part and in the Subs",
       later + "Put 1, 2\nPut nothing1, f\nBump a\nPut a, nothing3\n" + subs + "Sub Broken()\n  a = nothing2\nEnd Sub\n", false},
      {"an error of the parse among the calls",
       later + "Put 1, 2\nPut a, f\nBump (a +\nPut a, Half(f)\nShow a, p\n" + subs, false},
  };
  ExpectEachAsTheWholeProgram(cases);
}

// A main part of `calls` calls of 100 Subs declared further on, with expressions for arguments (a
// Function among them), some with a remark or two to a line, and the Subs.
std::string CallsAboveTheirSubs(int calls) {
  std::string text = "Dim total As Integer, ratio As Float\n";
  for (int i = 0; i < calls; ++i) {
    const std::string n = std::to_string(i);
    const std::string sub = "Work" + std::to_string(i % 100);
    text += i % 3 == 0   ? sub + " total * 2 + " + n + ", Half(ratio + " + n + ") ' call " + n + "\n"
            : i % 3 == 1 ? sub + " (total + " + n + ") Mod 7, ratio / 4 : ratio = ratio + 1\n"
                         : sub + " " + n + ", Half(Half(" + n + ".5))\n";
  }
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    text += "Sub Work" + n + "(ByVal v As Integer, ByVal w As Float)\n  total = total + v * " + n +
            "\n  ratio = ratio + w\nEnd Sub\n";
  }
  return text + "Function Half(ByVal v As Float) As Float\n  Half = v / 2\nEnd Function\n";
}

// The statements held after a call of a Sub declared further on are read again from the text one
// at a time once the parse is over, each let go with its code: beyond the declarations that stay,
// the tree holds as much for 1,600 calls as for 200.
TEST_F(CompilerTest, TheUnitOrderHoldsNoTreeOfAHeldMainPart) {
  WholeAndUnits compiled;
  ExpectHeldAsForFewer(CallsAboveTheirSubs, 200, 1600, 10000u, 4096, &compiled);
}

// Main parts held from a call of a Function declared after them, each `blocks` blocks long: a call at
// the head of the plain main part, a call in every short block, the plain and the labelled main
// part with a call in each block's loop.
const char* const kTwiceBelow = "Function Twice(ByVal n As Integer) As Integer\n  Twice = n * 2\nEnd Function\n";

// The text with a call of Twice in place of the first `table(total)` of each block.
std::string CallingTwice(std::string text) {
  for (size_t at = text.find("table(total)"); at != std::string::npos; at = text.find("table(total)", at)) {
    text.replace(at, 12, "Twice(total)");
  }
  return text + kTwiceBelow;
}

std::string CalledAtTheHead(int blocks) {
  std::string text = PlainMainPart(blocks);
  text.insert(text.find("For"), "total = Twice(1)\n");
  return text + kTwiceBelow;
}

std::string CalledInEveryShortBlock(int blocks) {
  std::string text = "Dim x As Integer, y As Integer, w As Integer\n";
  for (int i = 0; i < blocks; ++i) text += "If x > 3 Then\n  y = Twice(x)\nEnd If\nw = w + " + std::to_string(i) + "\n";
  return text + kTwiceBelow;
}

std::string PlainCallingInEachBlock(int blocks) { return CallingTwice(PlainMainPart(blocks)); }
std::string LabelledCallingInEachBlock(int blocks) { return CallingTwice(LabelledMainPart(blocks)); }

// After the first call of a Function declared further on, each block statement of the main part,
// jumps back to a label among them, is let go as the parse reads it and read again to be coded:
// beyond the declarations that stay (the labels), the tree holds as much for 160 blocks as for 20.
TEST_F(CompilerTest, TheUnitOrderHoldsNoBlockOfAMainPartAfterACall) {
  const struct {
    const char* name;
    std::string (*generate)(int);
  } shapes[] = {
      {"one call at the head", CalledAtTheHead},
      {"a call in every short block", CalledInEveryShortBlock},
      {"a call in each block's loop", PlainCallingInEachBlock},
      {"labelled blocks jumped back to, a call in each", LabelledCallingInEachBlock},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    WholeAndUnits compiled;
    ExpectHeldAsForFewer(shape.generate, 20, 160, 1000u, 4096, &compiled);
  }
}

// `count` Subs of the same shape, numbered, each `body` with its number for "#".
std::string Repeated(int count, const std::string& body) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string one = body;
    for (size_t at = one.find('#'); at != std::string::npos; at = one.find('#', at)) one.replace(at, 1, std::to_string(i));
    text += one;
  }
  return text;
}

// A Sub or Function whose name no unit after its own reads goes whole once its code is made, its
// head too (a long program's Subs that no one calls, or that only the main part above them calls):
// the report still names it in its place when no call used it, the writer still writes its data
// record, and every other one stays for what names it.
TEST_F(CompilerTest, TheUnitOrderLetsARoutineNoLaterUnitNamesGoWhole) {
  constexpr int kUnits = 40;
  const std::string local = "  Dim label As String, table(1 To 4) As Integer\n  label = \"x\"\n  table(1) = count\n";
  const struct {
    const char* name;
    std::string program;
    bool letGo;  // what the Subs kept: less than a word a Sub
  } cases[] = {
      {"Subs no one calls, with a String and an array each",
       "Dim counter As Integer\n" + Repeated(kUnits, "Sub Work#(ByVal count As Integer)\n" + local + "End Sub\n"), true},
      {"an unused parameter and a local read before it is set, between Subs kept",
       "Dim counter As Integer\nKept0 1\n" +
           Repeated(kUnits, "Sub Work#(ByVal count As Integer, ByVal spare As Integer)\n  Dim late As Integer\n"
                            "  counter = late + count\nEnd Sub\nSub Kept#(ByVal v As Integer)\n  counter = v\nEnd Sub\n") +
           "Sub Last()\n  Kept1 2\nEnd Sub\n",
       false},
      {"Subs called from the main part above them",
       "Dim counter As Integer\n" + Repeated(kUnits, "Work# 1\n") +
           Repeated(kUnits, "Sub Work#(ByVal count As Integer)\n" + local + "End Sub\n"),
       true},
      {"Subs the main part above them calls by reference, with a local never used and one read before set",
       "Dim counter As Integer\n" + Repeated(kUnits, "Work# counter\n") +
           Repeated(kUnits, "Sub Work#(ByRef count As Integer)\n  Dim unused As Integer, unread As Integer\n"
                            "  count = count + unread\nEnd Sub\n"),
       true},
      {"Subs the main part and a Sub below them call",
       "Dim counter As Integer\n" + Repeated(kUnits, "Work# 1\n") +
           Repeated(kUnits, "Sub Work#(ByVal count As Integer)\n" + local + "End Sub\n") + "Sub Last()\n" +
           Repeated(kUnits, "  Work# 2\n") + "End Sub\n",
       false},
      {"Subs the main part calls, each calling the next below it",
       "Dim counter As Integer\n" + Repeated(kUnits, "Work# 1\n") +
           Repeated(kUnits, "Sub Work#(ByVal count As Integer)\n  Link# count\nEnd Sub\nSub Link#(ByVal c As Integer)\n"
                            "  counter = c\nEnd Sub\n"),
       false},
      {"Functions the main part above them uses in expressions",
       "Dim counter As Integer\n" + Repeated(kUnits, "counter = counter + Value#(3)\n") +
           Repeated(kUnits, "Function Value#(ByVal count As Integer) As Integer\n  Value# = count * 2\nEnd Function\n"),
       false},
      {"Subs called from the main part above them between Subs no one calls",
       "Dim counter As Integer\n" + Repeated(kUnits, "Work# 1\n") +
           Repeated(kUnits, "Sub Spare#()\n  counter = #\nEnd Sub\nSub Work#(ByVal count As Integer)\n" + local +
                                "End Sub\n"),
       true},
      {"a call from the main part above with an argument too many",
       "Dim counter As Integer\n" + Repeated(kUnits, "Work# 1\n") + "Work1 1, 2\n" +
           Repeated(kUnits, "Sub Work#(ByVal count As Integer)\n" + local + "End Sub\n"),
       false},
      {"Functions used in expressions by the Sub below them",
       "Dim counter As Integer\n" +
           Repeated(kUnits, "Function Value#(ByVal count As Integer) As Integer\n  Value# = count * 2\nEnd Function\n"
                            "Sub Use#()\n  counter = counter + Value#(3)\nEnd Sub\n"),
       false},
      {"Subs passed a structure by reference",
       "Option CompatibilityMode = 6000\nStructure Point\n  x As Integer\n  y As Integer\nEnd Structure\nDim p As Point\n" +
           Repeated(kUnits, "Sub Move#(ByRef q As Point)\n  q.x = q.x + #\nEnd Sub\nSub Call#()\n  Move# p\nEnd Sub\n"),
       false},
      {"Subs taking an open array",
       "Dim values(1 To 3) As Integer\n" + Repeated(kUnits, "Sub Sum#(ByRef v() As Integer)\n  v(1) = #\nEnd Sub\n"),
       false},
      {"a Sub whose name a variable of another repeats",
       "Dim counter As Integer\n" + Repeated(kUnits, "Sub Work#()\n  Dim Other# As Integer\n  Other# = 1\n  counter = Other#\n"
                                                     "End Sub\nSub Other#()\nEnd Sub\n"),
       false},
      {"an error in the last Sub",
       "Dim counter As Integer\n" + Repeated(kUnits, "Sub Work#(ByVal count As Integer)\n" + local + "End Sub\n") +
           "Sub Broken()\n  undeclared = 1\nEnd Sub\n",
       false},
  };
  for (const auto& c : cases) {
    const Compiled whole = Compile(c.program, false);
    const Compiled units = Compile(c.program, true);
    const Compiled assembled = CompileOnce(c.program, true, true, -1, 0);
    EXPECT_EQ(units.bytes, whole.bytes) << c.name;
    EXPECT_EQ(units.diagnostics, whole.diagnostics) << c.name;
    EXPECT_EQ(assembled.bytes, whole.bytes) << c.name;
    EXPECT_EQ(assembled.diagnostics, whole.diagnostics) << c.name;
    if (c.letGo) {
      EXPECT_NE(whole.bytes, "") << c.name;
      EXPECT_LT(assembled.keptBytes, static_cast<size_t>(kUnits) * 8) << c.name << ": " << whole.diagnostics;
    }
  }
}

// A Sub the main part above it calls keeps its head from the end of its parse until its own code
// is made: the module, its parameters and their types. At the peak, when all of them wait at
// once, each Sub of a long program holds no more of the tree than that beyond what a short one
// holds: a parameter of a simple type holds nothing for the dimensions, structure or initialiser
// it does not have.
TEST_F(CompilerTest, TheUnitOrderHoldsLittleForEachHeadWaitingForItsCode) {
  constexpr int kFew = 20;
  constexpr int kMany = 420;
  const std::string body = "  Dim index As Integer, total As Integer\n  For index = 1 To 3\n    total = total + index\n"
                           "  Next index\n";
  const struct {
    const char* name;
    std::string head;  // "#" the Sub's number
    std::string call;  // of each Sub, from the main part
    size_t bytes;      // the most a Sub may hold: its module, its parameters and their types
  } cases[] = {
      {"one Integer by value", "Sub Work#(ByVal count As Integer)", "Work# 1", 136 + 104 + 32},
      {"two by value", "Sub Work#(ByVal count As Integer, ByVal ratio As Float)", "Work# 1, 2.5",
       136 + 2 * (104 + 32)},
      // Its result beside its parameter, and its module's code data (its data size and
      // temporaries), which the check of the call before the Function's place makes.
      {"a Function in an expression", "Function Work#(ByVal count As Integer) As Integer",
       "counter = counter + Work#(2)", 136 + 2 * (104 + 32) + 56},
  };
  for (const auto& c : cases) {
    const auto program = [&](int count) {
      return "Dim counter As Integer\n" + Repeated(count, c.call + "\n") +
             Repeated(count, c.head + "\n" + body + (c.head[0] == 'F' ? "  Work# = total\nEnd Function\n" : "End Sub\n"));
    };
    const Compiled whole = Compile(program(kMany), false);
    // Each unit's instructions assembled as soon as made, as the component and vornc compile.
    const Compiled few = CompileOnce(program(kFew), true, true, -1, 0);
    const Compiled many = CompileOnce(program(kMany), true, true, -1, 0);
    ASSERT_EQ(whole.diagnostics.find("Error"), std::string::npos) << c.name << ": " << whole.diagnostics;
    EXPECT_EQ(many.bytes, whole.bytes) << c.name;
    EXPECT_EQ(many.diagnostics, whole.diagnostics) << c.name;
    const size_t each = (many.peakBytes - few.peakBytes) / (kMany - kFew);
    EXPECT_LE(each, c.bytes) << c.name << ": peak " << many.peakBytes << " for " << kMany << ", " << few.peakBytes
                             << " for " << kFew;
  }
}

// A program the unit order cannot take exactly as the whole program's run takes it goes whole,
// and the statistics say why after their own message; one it takes says nothing more. Under a
// writer that keeps the instructions the units are coded but not assembled.
TEST_F(CompilerTest, TheStatisticsSayWhyAProgramWasNotTakenAUnitAtATime) {
  const struct {
    const char* name;
    const char* source;
    bool assembled;
    const char* reason;  // the message after the statistics; null: none
  } cases[] = {
      {"a main part alone", "Dim a As Integer\na = 2\nPrint a\n", true, nullptr},
      {"Subs after the main part", "Dim a As Integer\nOne\nSub One()\n  a = 1\nEnd Sub\n", true, nullptr},
      {"an open array parameter bounded by a later call",
       "Sub Fill(ByRef a() As Integer)\n  a(1) = 2\nEnd Sub\nSub User()\n  Dim t(3) As Integer\n  Fill t\nEnd Sub\n", true,
       "Compiled as the whole program: a later call gave an open array parameter its bounds"},
      {"a jump in a main part taken as read", "Dim c As Integer\nGoSub Work\n#Work\nc = c + 1\nReturn\nSub S()\n  c = 2\nEnd Sub\n",
       true, "Main part held whole: a statement taken as it was read may differ"},
      {"a later task's data named through it",
       "Dim total As Integer\ntotal = Feeder::feeds + 1\nShow 2\nSub Show(ByVal v As Integer)\n  Dim k As Integer\n"
       "  k = v + Feeder::feeds\n  total = k\nEnd Sub\nTask Feeder\n  Dim pad As Integer\n  Dim feeds As Integer = 3\n"
       "  feeds = feeds - 1\nEnd Task\n",
       true, "Compiled as the whole program: a unit's phase threw a diagnostic"},
      {"the instructions kept", "Dim a As Integer\nOne\nSub One()\n  a = 1\nEnd Sub\n", false, nullptr},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    CCompiler c;
    Write(c, opt::ShowStatistics, 1);
    c.CodeGenerator().ReleaseExpressionsOnceCoded(true);
    c.ObjectWriter().ReleaseInstructionsOnceAssembled(each.assembled);
    CCharStream input(each.source);
    std::ostringstream output(std::ios::binary);
    c.SetStreams(&input, &output);
    c.Compile(true);
    c.SetStreams(nullptr, nullptr);
    std::vector<std::string> messages;
    for (int32_t i = 0; i < c.Diagnostics().Count(); ++i) {
      if (c.Diagnostics().At(i).Code() == 0) messages.push_back(c.Diagnostics().At(i).Text());
    }
    ASSERT_FALSE(c.Diagnostics().HasError());
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Compilation statistics - ", 0), 0u) << messages[0];
    if (each.reason == nullptr) {
      EXPECT_EQ(messages.size(), 1u) << messages.back();
      EXPECT_EQ(c.UnitsRefusal(), nullptr);
    } else {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[1], each.reason);
    }
    // Either road gives the other's bytes.
    EXPECT_EQ(Compile(each.source, true).bytes, Compile(each.source, false).bytes);
  }
}

}  // namespace
}  // namespace vm::compiler::testing
