#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VornCompiler/CompilerPhase.h"
#include "VornCompiler/DiagnosticList.h"
#include "VornCompiler/Diagnostics.h"
#include "VornCompiler/Statements.h"

namespace vm::compiler::testing {
namespace {

std::unique_ptr<CDiagnostic> Error(int32_t code, int32_t line, const std::string& text = "e") {
  auto d = std::make_unique<CGeneral>(code, text);
  d->SetLine(line);
  return d;
}

std::unique_ptr<CDiagnostic> Warning(int32_t code, int32_t line) {
  auto d = std::make_unique<CGeneral>(code, "w", false);
  d->SetLine(line);
  return d;
}

std::string Printed(const CDiagnosticList& list) {
  std::ostringstream out;
  list.Print(out);
  return out.str();
}

TEST(Diagnostics, EachClassPrintsItsText) {
  struct Case {
    std::unique_ptr<CDiagnostic> diagnostic;
    const char* text;
  };
  Case cases[] = {
      {std::make_unique<CGeneral>(2104, "Too many errors"), "Too many errors"},
      {std::make_unique<CUnterminatedString>("\"abc"), "Unterminated string '\"abc'"},
      {std::make_unique<CBadNumber>("0x"), "Badly formed number '0x'"},
      {std::make_unique<CWithout>(2243, "End Loop", "Loop"), "'End Loop' without 'Loop'"},
      {std::make_unique<CExpectedFound>(2208, "End While", "End Loop"), "Expected 'End While' found 'End Loop'"},
      {std::make_unique<CExpectedFound>(2226, "End Sub", "<end of file>"), "Expected 'End Sub' found <end of file>"},
      {std::make_unique<CExpectedFound>(2216, "<expression>", ")"), "Expected <expression> found ')'"},
      {std::make_unique<CUnexpected>(2225, ","), "Unexpected ','"},
      {std::make_unique<COptionDiagnostic>(2345, "Option Frobnicate", ""), "Unrecognised option 'Frobnicate' specified"},
      {std::make_unique<COptionDiagnostic>(2346, "Option InitialiseStatically", "1"),
       "Unsupported option 'InitialiseStatically' specified"},
      {std::make_unique<COptionDiagnostic>(2347, "Option Base", "7"), "Bad value '7' specified for option 'Base'"},
      {std::make_unique<COptionDiagnostic>(2347, "Option Base", ""), "No value specified for option 'Base'"},
      {std::make_unique<COptionDiagnostic>(2348, "Option Base", "1"), "Option 'Base' set more than once"},
      // No blank, or a leading one: the whole text is the name.
      {std::make_unique<COptionDiagnostic>(2345, "Frobnicate", ""), "Unrecognised option 'Frobnicate' specified"},
      {std::make_unique<COptionDiagnostic>(2345, " x", ""), "Unrecognised option ' x' specified"},
      {std::make_unique<COptionDiagnostic>(2300, "Option Base", "1"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.diagnostic->Text(), c.text);
    // What a phase throws by value reaches the list as the same class.
    EXPECT_EQ(c.diagnostic->Clone()->Text(), c.text);
  }
}

TEST(DiagnosticList, PrintsEntriesAndTheCounts) {
  CDiagnosticList list;
  auto without = std::make_unique<CWithout>(2243, "End Loop", "Loop");
  without->SetLine(1);
  list.Add(std::move(without));
  list.Add(Warning(2303, 4));
  list.Add(std::make_unique<CGeneral>(0, "Compilation statistics - 1 seconds", false));
  list.Add(std::make_unique<CGeneral>(2333, "This platform does not support Vorn"));
  EXPECT_EQ(Printed(list),
            "Error 2243 - 'End Loop' without 'Loop' on line 1\n"
            "Warning 2303 - w on line 4\n"
            "Compilation statistics - 1 seconds\n"
            "Error 2333 - This platform does not support Vorn\n"
            "2 errors and 2 warnings\n")
      << "whatever is not an error counts as a warning, messages too";
}

// With a limit of 3, five errors keep the first three and one 2104, which sorts last; warnings and
// forced errors still get in.
TEST(DiagnosticList, ErrorsPastTheLimitBecomeOneTooManyErrors) {
  CDiagnosticList list;
  list.SetErrorLimit(3);
  for (int i = 1; i <= 5; ++i) list.Add(Error(2301, 10 + i, "error " + std::to_string(i)));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.ErrorCount(), 4);
  EXPECT_EQ(list.At(3).Code(), 2104);
  EXPECT_EQ(list.Add(Error(2301, 1)), 4) << "a dropped error answers the error count";
  EXPECT_EQ(list.Add(Warning(2303, 1)), 4);
  EXPECT_EQ(list.Add(Error(2100, 2), true), 5);
  EXPECT_EQ(list.ErrorCount(), 5);
  list.Sort();
  EXPECT_EQ(list.At(list.Count() - 1).Code(), 2104);
  EXPECT_EQ(list.At(0).Line(), 1);
  EXPECT_EQ(list.At(0).Code(), 2303);
}

// Lines ascending where both entries have one; the order of raising otherwise. The comparison is not
// a strict weak order for such mixtures, and the sort still gives one well-defined result.
TEST(DiagnosticList, SortsByLineAndKeepsTheOrderOfRaising) {
  CDiagnosticList list;
  list.Add(Error(2301, 7, "a"));
  list.Add(Error(2301, 3, "b"));
  list.Add(Error(2301, 3, "c"));
  list.Add(Error(2104, 1, "limit"));
  list.Add(Error(2301, 5, "d"));
  list.Sort();
  std::string order;
  for (int32_t i = 0; i < list.Count(); ++i) order += list.At(i).Text() + " ";
  EXPECT_EQ(order, "b c d a limit ");

  CDiagnosticList mixed;
  mixed.Add(Error(2301, 5, "five"));
  mixed.Add(Error(2100, 0, "none"));
  mixed.Add(Error(2301, 3, "three"));
  mixed.Sort();
  order.clear();
  for (int32_t i = 0; i < mixed.Count(); ++i) order += mixed.At(i).Text() + " ";
  EXPECT_EQ(order, "three five none ");
}

// A list with a line on every entry but 2104 is sorted in place where it stands in the order
// raised, by the merge where it was sorted before: both give the one order of its lines, ties in
// the order raised, and 2104 last.
TEST(DiagnosticList, SortsAListOfLinesAloneTheSameInPlaceAndByTheMerge) {
  const struct {
    const char* name;
    std::vector<std::pair<int32_t, std::string>> entries;  // line and text; "limit" is a 2104
    const char* order;
  } cases[] = {
      {"lines with ties", {{4, "a"}, {2, "b"}, {4, "c"}, {2, "d"}, {1, "e"}}, "e b d a c "},
      {"already in order", {{1, "a"}, {1, "b"}, {3, "c"}}, "a b c "},
      {"descending", {{9, "a"}, {5, "b"}, {2, "c"}}, "c b a "},
      {"too many errors with a line", {{6, "a"}, {1, "limit"}, {3, "b"}}, "b a limit "},
      {"too many errors without a line", {{6, "a"}, {0, "limit"}, {3, "b"}}, "b a limit "},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    CDiagnosticList list;
    for (const auto& [line, text] : each.entries) list.Add(Error(text == "limit" ? 2104 : 2301, line, text), true);
    std::string first, again;
    list.Sort();
    for (int32_t i = 0; i < list.Count(); ++i) first += list.At(i).Text() + " ";
    EXPECT_EQ(first, each.order);
    list.Sort();
    for (int32_t i = 0; i < list.Count(); ++i) again += list.At(i).Text() + " ";
    EXPECT_EQ(again, first);
  }
}

TEST(DiagnosticList, TruncateKeepsTheHeadAndRestartsTheCounts) {
  CDiagnosticList list;
  list.Add(Error(2105, 0));
  list.Add(Error(2106, 0));
  list.Add(Warning(2303, 1));
  list.Add(Error(2301, 2));
  list.Truncate(2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ErrorCount(), 2);
  EXPECT_EQ(list.WarningCount(), 0);
  list.Add(Error(2301, 0));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.At(1).Code(), 2106);
}

// Tens of thousands of warnings share a few texts: each text is held once, every entry prints
// its own, and a truncated list keeps only its kept entries' texts.
TEST(DiagnosticList, EqualTextsAreHeldOnce) {
  CDiagnosticList list;
  list.Add(Error(2105, 0, "the table"));
  for (int32_t i = 1; i <= 20'000; ++i) {
    auto d = std::make_unique<CGeneral>(2339, i % 2 == 0 ? "even" : "odd", false);
    d->SetLine(i);
    list.Add(std::move(d));
  }
  list.Add(std::make_unique<CExpectedFound>(2208, "End While", "End Loop"));
  EXPECT_EQ(list.TextCount(), 4u);
  EXPECT_EQ(list.At(1).Text(), "odd");
  EXPECT_EQ(list.At(20'000).Text(), "even");
  EXPECT_EQ(list.At(20'000).Line(), 20'000);
  EXPECT_FALSE(list.At(20'000).IsError());
  EXPECT_EQ(list.At(20'001).Text(), "Expected 'End While' found 'End Loop'");
  const std::string printed = Printed(list);
  EXPECT_NE(printed.find("Warning 2339 - odd on line 19999\nWarning 2339 - even on line 20000\n"), std::string::npos);
  list.Truncate(1);
  EXPECT_EQ(list.TextCount(), 1u);
  list.Add(Error(2301, 4, "later"));
  EXPECT_EQ(Printed(list), "Error 2105 - the table\nError 2301 - later on line 4\n2 errors and 0 warnings\n");
}

// A text around a name holds the texts around it once and the name as its pooled copy: each
// entry reads back, prints, sorts, truncates and moves with its own whole text.
TEST(DiagnosticList, TextsAroundNamesAreMadeWhenRead) {
  CDiagnosticList list;
  list.Add(Error(2105, 0, "the table"));
  for (int32_t i = 1; i <= 3'000; ++i) {
    auto d = std::make_unique<CAroundName>(2303, "Subroutine '", "Work" + std::to_string(i), "' declared but not used",
                                           false);
    d->SetLine(3'001 - i);
    list.Add(std::move(d));
  }
  auto error = std::make_unique<CAroundName>(2368, "Variable '", "x", "' used without having been initialised");
  error->SetLine(5);
  list.Add(std::move(error));
  EXPECT_EQ(list.TextCount(), 5u);  // the table's text and the two pairs around the names
  EXPECT_EQ(list.At(1).Text(), "Subroutine 'Work1' declared but not used");
  EXPECT_EQ(list.At(1).Line(), 3'000);
  EXPECT_FALSE(list.At(1).IsError());
  EXPECT_EQ(list.At(3'000).Text(), "Subroutine 'Work3000' declared but not used");
  EXPECT_EQ(list.At(3'001).Text(), "Variable 'x' used without having been initialised");
  EXPECT_TRUE(list.At(3'001).IsError());
  list.Sort();
  EXPECT_EQ(list.At(1).Text(), "Subroutine 'Work3000' declared but not used");
  const std::string printed = Printed(list);
  EXPECT_NE(printed.find("Warning 2303 - Subroutine 'Work2997' declared but not used on line 4\n"
                         "Warning 2303 - Subroutine 'Work2996' declared but not used on line 5\n"
                         "Error 2368 - Variable 'x' used without having been initialised on line 5\n"),
            std::string::npos);
  // Moved whole, as an engine swaps its list, and truncated to a few entries with their names.
  CDiagnosticList moved;
  std::swap(moved, list);
  moved.Truncate(3);
  EXPECT_EQ(moved.TextCount(), 3u);
  EXPECT_EQ(Printed(moved),
            "Error 2105 - the table\nWarning 2303 - Subroutine 'Work3000' declared but not used on line 1\n"
            "Warning 2303 - Subroutine 'Work2999' declared but not used on line 2\n3 errors and 0 warnings\n");
}

// Entries that share texts keep what differs between them: the code, the error flag, the text
// around a name and the name, the line. Raised three times over in turn, as a long program raises
// its warnings, each entry reads back, prints and sorts as itself.
TEST(DiagnosticList, EntriesSharingTextsKeepTheirOwnCodeFlagTextAndLine) {
  const struct {
    int32_t code;
    bool isError;
    const char* before;  // the whole text where there is no name
    const char* name;    // null: a text of its own
    const char* after;
    int32_t line;
  } cases[] = {
      {2339, false, "shared", nullptr, "", 40},
      {2340, false, "shared", nullptr, "", 10},
      {2301, true, "shared", nullptr, "", 30},
      {2301, false, "shared", nullptr, "", 30},
      {0, false, "shared", nullptr, "", 20},
      {2303, false, "Subroutine '", nullptr, "", 50},
      {2303, false, "Subroutine '", "Work1", "' declared but not used", 60},
      {2303, false, "Subroutine '", "Work2", "' declared but not used", 15},
      {2303, true, "Subroutine '", "Work1", "' declared but not used", 60},
      {2368, true, "Subroutine '", "Work1", "' declared but not used", 5},
      {2303, false, "Subroutine '", "Work1", "' used", 25},
      {2303, false, "Subroutine '", "", "' declared but not used", 35},
      {2303, false, "", "Work1", "", 45},
      {2110, true, "Work1", nullptr, "", 45},
  };
  constexpr int kRounds = 3;
  CDiagnosticList list;
  std::vector<std::pair<int32_t, std::string>> expected;  // line and printed line, in the order raised
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& c : cases) {
      std::unique_ptr<CDiagnostic> d;
      std::string text = c.before;
      if (c.name == nullptr) {
        d = std::make_unique<CGeneral>(c.code, c.before, c.isError);
      } else {
        d = std::make_unique<CAroundName>(c.code, c.before, c.name, c.after, c.isError);
        text = text + c.name + c.after;
      }
      const int32_t line = c.line + round;
      d->SetLine(line);
      list.Add(std::move(d));
      std::string printed = c.code == 0 ? "" : std::string(c.isError ? "Error " : "Warning ") + std::to_string(c.code) + " - ";
      expected.emplace_back(line, printed + text + " on line " + std::to_string(line) + "\n");
    }
  }
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
    std::string all;
    int32_t errors = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
      const auto& [line, printed] = expected[static_cast<size_t>(i)];
      const CGeneral entry = list.At(i);
      EXPECT_EQ(entry.Line(), line) << i;
      EXPECT_TRUE(printed.ends_with(entry.Text() + " on line " + std::to_string(line) + "\n")) << printed << entry.Text();
      EXPECT_EQ(printed.starts_with("Error " + std::to_string(entry.Code()) + " - "), entry.IsError()) << printed;
      errors += entry.IsError() ? 1 : 0;
      all += printed;
    }
    EXPECT_EQ(Printed(list), all + std::to_string(errors) + " errors and " + std::to_string(list.Count() - errors) +
                                 " warnings\n");
  };
  check("in the order raised");
  // By line, equal lines in the order raised.
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  list.Sort();
  check("sorted");
  list.Sort();
  check("sorted again");
}

// Each entry's place in the order raised outlives the sort that moves it: a later sort orders the
// entries without a line and those of one line by it, with the entries added since the sort after
// it and those kept by a truncation before the ones raised after it.
TEST(DiagnosticList, TheOrderRaisedOutlivesASort) {
  using Raised = std::vector<std::pair<int32_t, std::string>>;  // line, text
  struct Case {
    const char* name;
    Raised first;
    const char* firstSorted;
    int32_t keep;  // entries a truncation keeps after the first sort; -1: no truncation
    Raised later;
    const char* laterSorted;
  };
  // Kept by a truncation, the entries keep their places; those raised after it count theirs from
  // the first again, so one without a line comes before the kept entries raised later than it.
  const Case cases[] = {
      {"entries with and without a line added after the sort", {{4, "a"}, {2, "b"}, {4, "c"}, {0, "d"}}, "b a c d ",
       -1, {{4, "e"}, {0, "f"}, {1, "g"}}, "g b a c d e f "},
      {"a sorted list in place, entries added after it", {{5, "a"}, {3, "b"}, {5, "c"}, {1, "d"}}, "d b a c ", -1,
       {{0, "e"}, {5, "f"}}, "d b a c e f "},
      {"entries kept by a truncation", {{9, "a"}, {8, "b"}, {7, "c"}, {1, "d"}}, "d c b a ", 2, {{0, "e"}, {5, "f"}},
       "e d f c "},
  };
  const auto order = [](const CDiagnosticList& list) {
    std::string text;
    for (int32_t i = 0; i < list.Count(); ++i) text += list.At(i).Text() + " ";
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDiagnosticList list;
    for (const auto& [line, text] : c.first) list.Add(Error(2301, line, text), true);
    list.Sort();
    EXPECT_EQ(order(list), c.firstSorted);
    if (c.keep >= 0) list.Truncate(c.keep);
    for (const auto& [line, text] : c.later) list.Add(Error(2301, line, text), true);
    list.Sort();
    EXPECT_EQ(order(list), c.laterSorted);
  }
}

TEST_F(CompilerTest, ReportTakesTheNodesLineAndStopsAtErrorsPerStatement) {
  CCompiler compiler;
  CCompilerPhase phase(&compiler);
  CDiagnosticList& list = compiler.Diagnostics();
  CReturn node(nullptr, 9);
  EXPECT_TRUE(phase.Report(Error(2301, 0), &node));
  EXPECT_EQ(list.At(0).Line(), 9);
  EXPECT_EQ(node.ErrorCount(), 1);
  // "Errors per statement" is 1: the node's second error and any later warning are dropped.
  EXPECT_TRUE(phase.Report(Error(2304, 0), &node));
  EXPECT_FALSE(phase.Report(Warning(2303, 0), &node));
  EXPECT_EQ(list.Count(), 1);

  // A line of its own is kept; warnings do not count against the node; without a node, or with a
  // node of no line, the lexer's line (0 before any reading) is taken.
  CReturn other(nullptr, 4);
  EXPECT_FALSE(phase.Report(Warning(2303, 12), &other));
  EXPECT_EQ(other.ErrorCount(), 0);
  EXPECT_EQ(list.At(1).Line(), 12);
  phase.Report(Error(2301, 0), &other, true);
  EXPECT_EQ(list.At(2).Line(), compiler.CurrentLine());
  CReturn lineless(nullptr, 0);
  phase.Report(Error(2301, 0), &lineless);
  EXPECT_EQ(list.At(3).Line(), compiler.CurrentLine());
  phase.Report(Error(2301, 0));
  EXPECT_EQ(list.Count(), 5);
}

}  // namespace
}  // namespace vm::compiler::testing
