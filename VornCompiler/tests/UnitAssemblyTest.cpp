// A compilation that lets go of each unit's instructions assembles the unit as soon as its code
// is made and keeps its words only: the program comes out byte for byte as the whole list's
// assembly makes it, whatever the optimiser removes across units (Subs no code calls, code after
// a loop that never ends, a Function whose end does not stop the dead-code walk) and whatever the
// constant pool's order, the line map and the labels of other units ask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/ObjectWriter.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

struct Assembled {
  std::string bytes;
  std::string diagnostics;
  bool byUnits = false;  // the units' words made the program
};

// A compilation for the code alone (statements let go once coded), its instructions kept to the
// end or let go a unit at a time.
Assembled Assemble(const std::string& source, bool letGo, int32_t level, int32_t lines) {
  CCompiler c;
  EXPECT_EQ(c.AccessOption(static_cast<uint32_t>(opt::OptimisationLevel), &level), 0);
  EXPECT_EQ(c.AccessOption(static_cast<uint32_t>(opt::LineTracking), &lines), 0);
  c.CodeGenerator().ReleaseExpressionsOnceCoded(true);
  c.ObjectWriter().ReleaseInstructionsOnceAssembled(letGo);
  CCharStream input(source);
  std::ostringstream output(std::ios::binary);
  std::ostringstream diagnostics;
  c.SetStreams(&input, &output);
  c.Compile(true);
  c.SetStreams(nullptr, nullptr);
  c.Diagnostics().Print(diagnostics);
  return Assembled{output.str(), diagnostics.str(), c.ObjectWriter().UnitsSettled()};
}

// Cross-unit calls both ways; a String Function, whose end the dead-code walk goes past; Subs no
// code calls: one with a loop (its code from the loop's label on stays), one without a label (it
// goes whole) that calls a Sub only it calls, one whose loop never ends before another no one
// calls; constants first met in code that goes and used again later; a label jumped to back.
const char* const kCrossUnits =
    "Dim total As Integer\nDim name As String\ntotal = Twice(3)\nShow total\nname = Named(2)\n"
    "Sub Show(ByVal v As Integer)\n  Print \"shown\"; v\nEnd Sub\n"
    "Function Named(ByVal v As Integer) As String\n  If v > 1 Then\n    Named = \"many\"\n  Else\n"
    "    Named = \"one\"\n  End If\nEnd Function\n"
    "Sub Unused1(ByVal v As Integer)\n  name = \"first met where code goes\"\n  total = 12345\n"
    "  For v = 1 To 3\n    total = total + v * 777\n  Next v\nEnd Sub\n"
    "Sub Unused2()\n  name = \"gone whole\"\n  total = 4242\n  Helper\nEnd Sub\n"
    "Sub Helper()\n  name = \"first met where code goes\"\n  total = 777\nEnd Sub\n"
    "Function Twice(ByVal v As Integer) As Integer\n  Twice = v * 2 + 12345 + 4242\nEnd Function\n"
    "Sub Forever()\n  While 1\n    total = total + 1\n  Wend\nEnd Sub\n"
    "Sub AfterForever()\n  Print \"never reached\"; 99\nEnd Sub\n"
    "Sub Last()\n  #Again\n  total = total - 1\n  If total > 0 Then GoTo Again\n  Print \"gone whole\"\nEnd Sub\n";

// A Sub no one calls right after the main program; one that only calls itself; a task with a Sub
// inside and a label; a Sub called only from the task.
const char* const kTaskAndRecursion =
    "Dim total As Integer\ntotal = 1\nRun Worker\n"
    "Sub Unused()\n  total = 5\n  While total > 0\n    total = total - 1\n  Wend\nEnd Sub\n"
    "Sub Self(ByVal n As Integer)\n  If n > 0 Then Self n - 1\nEnd Sub\n"
    "Task Worker\n  Dim k As Integer\n  k = 1\n  While k < 5\n    k = k + 1\n    If k > 3 Then GoTo Done\n  End While\n"
    "  #Done\n  Bump k\n  Helper\n  Sub Bump(ByVal n As Integer)\n    total = total + n\n  End Sub\nEnd Task\n"
    "Sub Helper()\n  #Again\n  total = total - 1\n  If total > 0 Then GoTo Again\nEnd Sub\n";

// A main program alone; Subs before any code calls them, each called once.
const char* const kMainAlone = "Dim i As Integer, f As Float\nFor i = 1 To 8 Step 2\n  f = f + i / 2\nNext i\n"
                               "Print \"done\"; f\n";

std::string EachCalledBeforeItsPlace(int count) {
  std::string text = "Dim total As Integer\n";
  for (int i = 0; i < count; ++i) text += "Work" + std::to_string(i) + " " + std::to_string(i) + "\n";
  for (int i = 0; i < count; ++i) {
    text += "Sub Work" + std::to_string(i) + "(ByVal v As Integer)\n  Dim s As String\n  s = \"w" +
            std::to_string(i % 7) + "\"\n  While v > 0\n    v = v - 1\n    total = total + v * " + std::to_string(i) +
            "\n  Wend\n  Print s; total\nEnd Sub\n";
  }
  return text;
}

// Subs in threes: one called, one no code calls with a loop (its code from the loop's label on
// stays), one no code calls without a label (it goes whole); each with constants of its own, so
// that the units' words come back from their store in several reads.
std::string CalledAmongUncalled(int count) {
  std::string text = "Dim total As Integer\n";
  for (int i = 0; i < count; i += 3) text += "Work" + std::to_string(i) + " " + std::to_string(i) + "\n";
  for (int i = 0; i < count; ++i) {
    const std::string k = std::to_string(1000 + 7 * i);
    text += "Sub Work" + std::to_string(i) + "(ByVal v As Integer)\n  total = total + " + k + "\n";
    if (i % 3 != 2) text += "  While v > 0\n    v = v - 1\n    total = total + v * " + k + "\n  Wend\n";
    text += "  Print \"w" + std::to_string(i % 5) + "\"; total\nEnd Sub\n";
  }
  return text;
}

TEST(UnitAssemblyTest, UnitsAssembledOneAtATimeGiveTheWholeListsBytes) {
  const std::vector<std::string> programs = {kCrossUnits, kTaskAndRecursion, kMainAlone, EachCalledBeforeItsPlace(40),
                                             CalledAmongUncalled(30)};
  for (const std::string& program : programs) {
    for (int32_t level = 0; level <= 4; ++level) {
      for (int32_t lines = 0; lines <= 2; ++lines) {
        const Assembled whole = Assemble(program, false, level, lines);
        const Assembled units = Assemble(program, true, level, lines);
        const std::string where = "level " + std::to_string(level) + ", line tracking " + std::to_string(lines) +
                                  "\n" + program.substr(0, 200);
        ASSERT_EQ(whole.diagnostics.find("Error"), std::string::npos) << whole.diagnostics << where;
        ASSERT_GT(whole.bytes.size(), 40u) << where;
        EXPECT_EQ(units.bytes, whole.bytes) << where;
        EXPECT_EQ(units.diagnostics, whole.diagnostics) << where;
        EXPECT_FALSE(whole.byUnits) << where;
        // The level that repeats its passes until nothing changes needs the whole list; a main
        // program alone goes in portions, its entry and initialisation the first two.
        EXPECT_EQ(units.byUnits, level <= 3) << where;
      }
    }
  }
}

// What the dead-code pass removes across units is removed: the program without the Subs no code
// calls is as long as the one whose Subs are called, less their code before their first label.
TEST(UnitAssemblyTest, SubsNoCodeCallsLeaveTheirCodeFromTheirFirstLabelOn) {
  const std::string head = "Dim total As Integer\ntotal = 1\n";
  const std::string looping = "Sub Looping()\n  total = 2\n  While total > 0\n    total = total - 1\n  Wend\nEnd Sub\n";
  const std::string plain = "Sub Plain()\n  total = 3\n  total = total * 5\nEnd Sub\n";
  const int32_t level = 2, lines = 1;
  const Assembled none = Assemble(head, true, level, lines);
  const Assembled uncalled = Assemble(head + looping + plain, true, level, lines);
  const Assembled called = Assemble(head + "Looping\nPlain\n" + looping + plain, true, level, lines);
  ASSERT_TRUE(uncalled.byUnits && called.byUnits && none.byUnits);
  EXPECT_EQ(uncalled.bytes, Assemble(head + looping + plain, false, level, lines).bytes);
  EXPECT_EQ(called.bytes, Assemble(head + "Looping\nPlain\n" + looping + plain, false, level, lines).bytes);
  // The plain Sub goes whole, the looping one keeps its loop: longer than none, shorter than all.
  EXPECT_GT(uncalled.bytes.size(), none.bytes.size());
  EXPECT_LT(uncalled.bytes.size() + 16, called.bytes.size());
}


// The temporary folder pointed elsewhere while it lives.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder) {
    if (const char* now = std::getenv("VELD_TEMP_DIR")) previous_ = now;
    setenv("VELD_TEMP_DIR", folder.c_str(), 1);
  }
  ~ScopedTempFolder() { setenv("VELD_TEMP_DIR", previous_.c_str(), 1); }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  std::string previous_;
};

// The units' words wait for the program in a temporary file, and so does the line map they
// settle to (400 Subs: more pairs than are held in memory at once, more words than are read back
// at once; 900 Subs, two of three cut or gone whole, in and across those reads); where no file can be made they wait in memory, and where the file cannot take them (a
// full disk) the program is made whole: the same bytes every way, never a program made of words
// the file did not keep.
TEST(UnitAssemblyTest, UnitsKeptInMemoryOrMadeWholeWhereTheTemporaryFileFailsGiveTheSameBytes) {
  for (const std::string& program : {std::string(kCrossUnits), EachCalledBeforeItsPlace(400), CalledAmongUncalled(900)}) {
    const int32_t level = 2, lines = 1;
    const Assembled whole = Assemble(program, false, level, lines);
    ASSERT_GT(whole.bytes.size(), 40u);
    const Assembled inFile = Assemble(program, true, level, lines);
    EXPECT_TRUE(inFile.byUnits);
    EXPECT_EQ(inFile.bytes, whole.bytes);
    {
      ScopedTempFolder missing((vm::testing::TestRoot() / "no such folder").string());
      const Assembled inMemory = Assemble(program, true, level, lines);
      EXPECT_TRUE(inMemory.byUnits);
      EXPECT_EQ(inMemory.bytes, whole.bytes);
      EXPECT_EQ(inMemory.diagnostics, whole.diagnostics);
    }
    Assembled full;
    {
      vm::testing::FileSizeLimit limit(64);
      ASSERT_TRUE(limit.Held());
      full = Assemble(program, true, level, lines);
    }
    EXPECT_FALSE(full.byUnits);
    EXPECT_EQ(full.bytes, whole.bytes);
    EXPECT_EQ(full.diagnostics, whole.diagnostics);
  }
}

}  // namespace
}  // namespace vm::compiler::testing
