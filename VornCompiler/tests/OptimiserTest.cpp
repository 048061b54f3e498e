// The optimiser: its pattern table on instruction lists written by hand, the dead-code pass,
// jump threading (cycles included), the label search, and the levels on whole compilations.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "SemanticFixture.h"
#include "VornCompiler/InstructionKinds.h"
#include "VornCompiler/Listing.h"
#include "VornCompiler/Optimiser.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler::testing {
namespace {

// A list before one pass and after it.
struct Case {
  const char* before;
  const char* after;
};

class OptimiserTest : public SemanticTest {
 protected:
  // Each list through one pass; the pass reports a change exactly when the list changed.
  void ExpectPass(std::span<const Case> cases, bool (COptimiser::*pass)()) {
    for (const Case& c : cases) {
      Build(c.before);
      const std::string start = Listed();
      const bool changed = (O().*pass)();
      EXPECT_EQ(Listed(), c.after) << c.before;
      EXPECT_EQ(changed, start != c.after) << c.before;
    }
  }
  // Replaces the program's list with "mnemonic operand ...; ..." (a number with a point is a
  // float, one in double quotes a string) and builds its label table.
  void Build(const std::string& text) {
    Program().Reset(C());
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ';');) {
      std::istringstream words(item);
      std::string mnemonic;
      if (!(words >> mnemonic)) continue;
      CInstructionList& list = Program().Instructions();
      const int32_t instruction = list.Append(KindOf(mnemonic));
      for (std::string operand; words >> operand;) {
        if (operand[0] == '"') list.AddStringOperand(instruction, operand.substr(1, operand.size() - 2));
        else if (operand.find('.') != std::string::npos) list.AddFloatOperand(instruction, std::stof(operand));
        else list.AddIntOperand(instruction, std::stoi(operand));
      }
    }
    Program().BuildLabelTable(16);
  }
  std::string Listed() {
    std::string text;
    const CInstructionList& list = Program().Instructions();
    for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) {
      if (!text.empty()) text += "; ";
      text += InstructionText(list, n, C());
    }
    return text;
  }
  static int32_t KindOf(const std::string& mnemonic) {
    for (int32_t k = ins::Label; k <= ins::Cvt2neutralI; ++k) {
      const char* name = MnemonicOf(k);
      if (name != nullptr && mnemonic == name) return k;
    }
    ADD_FAILURE() << "no instruction " << mnemonic;
    return ins::Nop;
  }
  COptimiser& O() { return C().Optimiser(); }

  // The list a whole compilation leaves at a level, without line markers.
  std::vector<std::string> Optimised(const std::string& source, int32_t level) {
    SetOption(opt::OptimisationLevel, level);
    C().KeepInstructionTexts(true);
    const std::vector<std::string> listed = Compile(source);
    for (const std::string& d : listed) EXPECT_NE(d[0], 'E') << d;
    std::vector<std::string> code;
    for (const std::string& text : C().InstructionTexts()) {
      if (text.rfind("line ", 0) != 0) code.push_back(text);
    }
    return code;
  }
};

// Each row: the list before and after one peephole pass; a rewrite's result is matched again.
TEST_F(OptimiserTest, ThePeepholePatterns) {
  const Case cases[] = {
      {"pushv 1; pushv 1; eq.i.i; jumpz 3; nop", "nop"},
      {"pushv 1.5; pushv 1.5; eq.f.f; jumpz 3", ""},
      {"pushv \"a\"; pushv \"a\"; eq.s.s; jumpz 3; nop", "nop"},
      {"pushv \"a\"; pushv \"b\"; eq.s.s; jumpz 3", "pushv \"a\"; pushv \"b\"; eq.s.s; jumpz 3"},
      {"pushv 2; pow.i.i", "dup1; mul.i.i"},
      {"pushv 2; pow.f.i", "dup1; mul.f.f"},
      {"pushv 3; pow.i.i", "pushv 3; pow.i.i"},
      {"pushv 0; eq.i.i; jumpz 4", "jumpnz 4"},
      {"pushv 0; eq.i.i; jumpnz 4", "jumpz 4"},
      {"pushv 0.0; eq.f.f", "not.f"},
      {"pushv 0; eq.f.i", "not.f"},
      {"pushv 0.0; ne.i.f", "affirm.i"},
      {"pushv 0; ne.f.i; jumpz 2", "affirm.f; jumpz 2"},
      {"pushv 0; ne.i.i; jumpz 2", "jumpz 2"},
      {"pushv 1; eq.i.i", "pushv 1; eq.i.i"},
      {"pushv 5; jumpnz 2; nop", "jump 2; nop"},
      {"pushv 0; jumpz 2; nop", "jump 2; nop"},
      {"pushv 0; jumpnz 2; nop", "nop"},
      {"pushv 5; jumpz 2; nop", "nop"},
      {"pushv 7; move", "directmove 7"},
      {"pusha \"ab\"; move.s", "directmove \"ab\""},
      {"not.i; jumpnz 2", "jumpz 2"},
      {"affirm.i; jumpnz 2", "jumpnz 2"},
      {"jumpz 1; jump 2; label 1", "jumpnz 2; label 1"},
      {"jumpnz 1; jump 2; label 1", "jumpz 2; label 1"},
      {"jumpz 1; jump 2; label 3", "jumpz 1; jump 2; label 3"},
      {"jump 1; line 4; label 3; label 1; nop", "line 4; label 3; label 1; nop"},
      {"jump 1; nop; label 1", "jump 1; nop; label 1"},
      {"line 1; label 2; line 2; nop", "label 2; line 2; nop"},
      {"line 1; line 2; line 3", "line 3"},
      {"line 1; nop; line 2", "line 1; nop; line 2"},
      {"pusha.l 10; inca 1; inca 2; inca 3", "pusha.l 16"},
      {"pusha.g 4; inca 2; deref", "pushv.g 6"},
      {"nop; inca 1; inca 2", "nop; inca 3"},
      {"pusha.g 4; deref", "pushv.g 4"},
      {"pusha.l 4; deref", "pushv.l 4"},
      {"pushv 4; div.i.i", "pushv 0.25; mul.i.f"},
      {"pushv 0.5; div.i.f", "pushv 2; mul.i.f"},
      {"pushv 8; div.f.i", "pushv 0.125; mul.f.f"},
      {"pushv 0; div.f.f", "pushv 0; div.f.f"},
      {"pushv 0.0; div.i.i", "pushv 0; div.i.i"},
      {"cast.i.f; move", "move.i.f"},
      {"cast.f.i; move", "move.f.i"},
      {"cast.f.i; move.s", "cast.f.i; move.s"},
  };
  ExpectPass(cases, &COptimiser::Peephole);
  // The reciprocal is a float literal.
  Build("pushv 4; div.i.i");
  O().Peephole();
  EXPECT_EQ(Program().Instructions().OperandKind(Program().Instructions().First(), 0), operandkind::Float);
}

TEST_F(OptimiserTest, DeadCodeGoesUpToTheNextReferencedLabel) {
  const Case cases[] = {
      // Never taken: test and jump go, and the label nobody else names.
      {"pushv 1; jumpz 3; nop; label 3; nop", "nop; nop"},
      // Always taken: a jump; the code up to its label goes, then the jump to the next line.
      {"pushv 0; jumpz 3; nop; label 3; nop", "label 3; nop"},
      {"jump 1; nop; line 7; label 2; nop; label 1; nop", "label 1; nop"},
      {"jump 1; nop; label 2; nop; label 1; jump 2", "jump 1; label 2; nop; label 1; jump 2"},
      {"ret; nop; label 4; jump 4", "ret; label 4; jump 4"},
      {"retv; nop", "retv"},
      {"exittask 0; nop; label 5; nop; label 6; call 5 0", "exittask 0; label 5; nop; call 5 0"},
      {"runtask 65535; nop", "runtask 65535"},
      {"runtask 3; nop", "runtask 3; nop"},
      {"forinit.i 2; label 1; nop; label 2; forinc.i 1", "forinit.i 2; label 1; nop; label 2; forinc.i 1"},
  };
  ExpectPass(cases, &COptimiser::RemoveDeadCode);
}

TEST_F(OptimiserTest, JumpsAreThreadedAndCyclesEnd) {
  const Case cases[] = {
      {"jump 1; label 1; line 3; jump 2; label 2; nop", "jump 2; label 1; line 3; jump 2; label 2; nop"},
      {"jumpz 1; label 1; jump 2; label 2; jump 3; label 3; nop",
       "jumpz 3; label 1; jump 3; label 2; jump 3; label 3; nop"},
      // A jump to a label followed by a jump to that same label stays.
      {"jump 1; label 1; jump 1", "jump 1; label 1; jump 1"},
      // Cycles of two and three jumps: every target stays a label of the cycle.
      {"jump 1; label 1; jump 2; label 2; jump 1", "jump 2; label 1; jump 1; label 2; jump 1"},
      {"jump 1; label 1; jump 2; label 2; jump 3; label 3; jump 1",
       "jump 3; label 1; jump 1; label 2; jump 1; label 3; jump 1"},
      // A label that is gone ends the chain.
      {"jump 9; nop", "jump 9; nop"},
  };
  ExpectPass(cases, &COptimiser::ThreadJumps);
  // Level 4 repeats until nothing changes, and ends on cycles too.
  for (const char* cycle : {"label 0; jump 1; label 1; jump 2; label 2; jump 1",
                            "label 0; jump 1; label 1; jump 2; label 2; jump 3; label 3; jump 1"}) {
    SetOption(opt::OptimisationLevel, 4);
    Build(cycle);
    O().Optimise();
    EXPECT_NE(Listed(), "") << cycle;
  }
}

TEST_F(OptimiserTest, TheLabelSearchWidensAroundItsHint) {
  const std::vector<int32_t> labels{5, 3, 9, 3, 7};
  int32_t hint = -1;
  EXPECT_TRUE(COptimiser::IsReferenced(9, labels, hint));
  EXPECT_EQ(hint, 2);
  EXPECT_TRUE(COptimiser::IsReferenced(7, labels, hint));
  EXPECT_EQ(hint, 4);
  EXPECT_TRUE(COptimiser::IsReferenced(3, labels, hint));
  EXPECT_EQ(hint, 3) << "the nearer of the two";
  EXPECT_TRUE(COptimiser::IsReferenced(5, labels, hint));
  EXPECT_EQ(hint, 0);
  EXPECT_FALSE(COptimiser::IsReferenced(11, labels, hint));
  EXPECT_EQ(hint, 0);
  EXPECT_FALSE(COptimiser::IsReferenced(1, {}, hint));
}

TEST_F(OptimiserTest, LevelsOnWholeCompilations) {
  const std::string source = "Dim i As Integer\nIf i = 0 Then\n  i = 1\nEnd If\n";
  const std::vector<std::string> generated = Optimised(source, 0);
  EXPECT_EQ(generated, (std::vector<std::string>{"label 0", "pushv.g 0", "pushv 0", "eq.i.i", "jumpz 1", "pusha.g 0",
                                                 "pushv 1", "move", "label 1", "exittask 0"}));
  // Level 1 removes nothing here (label 1 is jumped to) and rewrites no pattern.
  EXPECT_EQ(Optimised(source, 1), generated);
  // Level 2: eq with 0 becomes not.i, which merges with the jump.
  EXPECT_EQ(Optimised(source, 2), (std::vector<std::string>{"label 0", "pushv.g 0", "jumpnz 1", "pusha.g 0",
                                                            "directmove 1", "label 1", "exittask 0"}));
}

TEST_F(OptimiserTest, EntryLabelsOfTasksEventsAndStartupSurviveUncalledRoutinesGo) {
  const std::vector<std::string> code = Optimised(
      "Dim x As Integer\nRun Worker\nTask Worker\n  x = 2\n  End\n  x = 3\nEnd Task\nStartup\n  x = 4\nEnd Startup\n"
      "Sub Unused()\n  x = 5\nEnd Sub\n",
      2);
  EXPECT_EQ(code, (std::vector<std::string>{"label 0", "runtask 1", "exittask 0", "label 1", "pusha.g 0",
                                            "directmove 2", "exittask 1", "label 2", "pusha.g 0", "directmove 4",
                                            "runtask 0"}));
}

}  // namespace
}  // namespace vm::compiler::testing
