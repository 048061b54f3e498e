/*
 * Tests the IF, WHILE and DO keywords by running small programs made of Line records. Run reads a
 * line, hands a keyword to nc_flow_step and runs a plain line's body unless the modal state says
 * to skip. The keywords act through that skip state, the condition stack and the next line number.
 * The counts in reads show where control went and ran shows which marked lines took effect, so
 * skipping can be told from jumping. Between programs the modal state and the line position have
 * to be reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "FlowFixture.h"
#include "VELDMARK/interpreter/NcFlow.h"

namespace veld::flowtest {
namespace {

// One program line: its keyword, whether its condition is false (read when the line is
// reached), and what the line does when it is not skipped.
struct Line {
  int keyword = 0;
  std::function<bool()> conditionFalse = [] { return false; };
  std::function<void()> body = [] {};
};

class FlowTest : public ::testing::Test {
 protected:
  // Runs the lines through the loop the interpreter uses: read, apply the keyword, skip or run.
  // Answers 0 or the first flow error; stops after 1000 lines read.
  int Run(const std::vector<Line>& program) {
    reads.assign(program.size(), 0);
    for (int guard = 0; guard < 1000; ++guard) {
      // The end is tested before a line is taken, so a jump or a step past the last line ends the
      // run and no index goes out of range.
      if (nc_sub_peek_next(&f.obj) >= static_cast<int>(program.size())) return 0;
      const int index = nc_sub_next_line(&f.obj);
      ++reads[index];
      const Line& line = program[index];
      nc_modal_begin_line(f.modal);
      // Keywords are applied even inside a skipped region, which lets nested blocks be matched
      // with their closing keywords. The condition is evaluated there as well.
      if (line.keyword != 0) {
        nc_modal_set_flow(f.modal, line.keyword, line.conditionFalse() ? 1 : 0);
        const int rc = nc_flow_step(&f.obj);
        if (rc != 0) {
          errorLine = index;
          return rc;
        }
      } else if (f.modal->current.skip == 0) {
        line.body();
      }
    }
    // Reached when 1000 lines did not finish the program; -1 keeps an endless loop apart from a
    // normal end.
    return -1;
  }
  Line Kw(int keyword, bool cf = false) { return Line{keyword, [cf] { return cf; }, [] {}}; }
  Line Mark(int id) {
    return Line{0, [] { return false; }, [this, id] { ran.push_back(id); }};
  }
  Interp f;
  std::vector<int> reads;
  std::vector<int> ran;
  int errorLine = -1;
};

TEST_F(FlowTest, WhileRunsItsBodyWhileTheConditionHoldsAndRereadsTheWhileLine) {
  int var100 = 0;
  std::vector<Line> program = {
      Line{kNcFlowWhile, [&] { return !(var100 < 3); }, [] {}},
      Line{0, [] { return false; }, [&] { ++var100; }},
      Kw(kNcFlowEndWhile),
      Mark(9),
  };
  ASSERT_EQ(Run(program), 0);
  // The WHILE line sees 0, 1, 2 and then 3, so it is read four times and the body runs three
  // times.
  EXPECT_EQ(var100, 3);
  EXPECT_EQ(reads[0], 4);
  EXPECT_EQ(reads[1], 4);  // read every time, skipped on the last pass
  EXPECT_EQ(ran, (std::vector<int>{9}));
  EXPECT_TRUE(f.modal->conditions->empty());
}

TEST_F(FlowTest, DoWhileRunsOnceWithAFalseConditionAndRepeatsWithATrueOne) {
  int passes = 0;
  std::vector<Line> program = {
      Kw(kNcFlowDo),
      Line{0, [] { return false; }, [&] { ++passes; }},
      Line{kNcFlowDoWhile, [&] { return passes >= 2; }, [] {}},
  };
  // After the first pass 1 >= 2 is false, so the condition holds and the loop repeats; after the
  // second pass it ends.
  ASSERT_EQ(Run(program), 0);
  EXPECT_EQ(passes, 2);
  passes = 0;
  nc_modal_reset(f.modal);
  nc_sub_reset(&f.obj);
  program[2] = Kw(kNcFlowDoWhile, true);
  ASSERT_EQ(Run(program), 0);
  EXPECT_EQ(passes, 1);
}

TEST_F(FlowTest, ConditionalBranches) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> lines;  // keyword (0: a marked line), condition false
    std::vector<int> expected;                // indexes of the marked lines that ran
  };
  const Case cases[] = {
      {"false IF runs the ELSE branch",
       {{kNcFlowIf, true}, {0, 0}, {kNcFlowElse, 0}, {0, 0}, {kNcFlowEndIf, 0}, {0, 0}},
       {3, 5}},
      {"true IF and true ELSEIF run only the IF branch",
       {{kNcFlowIf, false}, {0, 0}, {kNcFlowElseIf, false}, {0, 0}, {kNcFlowElse, 0}, {0, 0},
        {kNcFlowEndIf, 0}},
       {1}},
      {"false IF, true ELSEIF",
       {{kNcFlowIf, true}, {0, 0}, {kNcFlowElseIf, false}, {0, 0}, {kNcFlowElse, 0}, {0, 0},
        {kNcFlowEndIf, 0}},
       {3}},
      {"false IF nested in a running IF runs its ELSE",
       {{kNcFlowIf, false}, {kNcFlowIf, true}, {0, 0}, {kNcFlowElse, 0}, {0, 0},
        {kNcFlowEndIf, 0}, {kNcFlowEndIf, 0}},
       {4}},
      {"true IF nested in a skipped IF runs neither branch",
       {{kNcFlowIf, true}, {kNcFlowIf, false}, {0, 0}, {kNcFlowElse, 0}, {0, 0},
        {kNcFlowEndIf, 0}, {kNcFlowEndIf, 0}, {0, 0}},
       {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nc_modal_reset(f.modal);
    nc_sub_reset(&f.obj);
    ran.clear();
    std::vector<Line> program;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // A marked line uses its own index as its id, which is why expected lists positions in the
      // program.
      program.push_back(c.lines[i].first != 0 ? Kw(c.lines[i].first, c.lines[i].second)
                                              : Mark(static_cast<int>(i)));
    }
    ASSERT_EQ(Run(program), 0);
    EXPECT_EQ(ran, c.expected);
  }
}

TEST_F(FlowTest, DoLoopInsideASkippedRegionIsReadOnce) {
  std::vector<Line> program = {Kw(kNcFlowIf, true), Kw(kNcFlowDo), Mark(2),
                               Kw(kNcFlowDoWhile, false), Kw(kNcFlowEndIf), Mark(5)};
  ASSERT_EQ(Run(program), 0);
  // The DOWHILE condition holds, so a loop that was running would jump back and raise the counts
  // above 1.
  EXPECT_EQ(reads, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(ran, (std::vector<int>{5}));
}

TEST_F(FlowTest, KeywordsWithoutTheirOpeningKeywordAreInvalidSyntax) {
  const std::vector<std::vector<int>> programs = {
      {kNcFlowEndIf},
      {kNcFlowElse},
      {kNcFlowElseIf},
      {kNcFlowEndWhile},
      {kNcFlowIf, kNcFlowElse, kNcFlowElse},
      {kNcFlowWhile, kNcFlowEndIf},
  };
  for (const auto& keywords : programs) {
    nc_modal_reset(f.modal);
    nc_sub_reset(&f.obj);
    std::vector<Line> program;
    // WHILE gets a false condition, so the ENDIF after it stands in a skipped region and must
    // still be reported.
    for (int k : keywords) program.push_back(Kw(k, k == kNcFlowWhile));
    EXPECT_EQ(Run(program), 1061);
    // The last keyword is the faulty one: with IF, ELSE, ELSE the error belongs to index 2.
    EXPECT_EQ(errorLine, static_cast<int>(keywords.size()) - 1);
  }
}

}  // namespace
}  // namespace veld::flowtest
