// The analysis as a whole compilation runs it: the walk and its marks, declarations checked at
// their first use, the severity of warnings, events and labelled events, and the options it
// leaves as it found them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr char kEvents[] =
    "#TIMER Event Void 0 1025 0\r\n"
    "#XPOS Event Void 0 513 3\r\n";

using SemanticWalkTest = SemanticTest;

// An own level of 1 follows the global level; 0 is never reported and 2 is always an error.
TEST_F(SemanticWalkTest, WarningsTakeTheirSeverityFromTheirOwnAndTheGlobalLevel) {
  const char* expected[3][3] = {
      // own level 0, 1, 2 under the global levels 0, 1, 2
      {"", "", "E"},
      {"", "W", "E"},
      {"", "E", "E"},
  };
  for (int32_t global = 0; global <= 2; ++global) {
    for (int32_t own = 0; own <= 2; ++own) {
      SetOption(opt::GlobalWarningLevel, global);
      SetOption(opt::LegacyFeatureWarning, own);
      Check("x = 1\n");
      S().Warn(Statements()[0], opt::LegacyFeatureWarning, 2371, "text");
      const Lines listed = Listed();
      const std::string severity = listed.empty() ? "" : listed[0].substr(0, 1);
      EXPECT_EQ(severity, expected[global][own]) << "global " << global << ", own " << own;
    }
  }
}

TEST_F(SemanticWalkTest, ADeclarationUsedBeforeItsPlaceIsCheckedOnce) {
  SetOption(opt::MaxTasks, 1);
  Check("Dim x As Integer\nTask Late\nEnd Task\n");
  CNode* first = Statements()[0];
  CSymbol* found = S().LookUp(first, "Late", true);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->Flags() & nodemark::Checked, 0u);
  EXPECT_EQ(Listed(), Lines{"E2333 The declaration of 'Late' exceeds the 1 task allowed"});
  S().CheckStatements(first);
  EXPECT_EQ(Listed(), Lines{"E2333 The declaration of 'Late' exceeds the 1 task allowed"});
}

TEST_F(SemanticWalkTest, EventsTakeTheirDataAndLabelledEventsAreListed) {
  LoadSymbols(kEvents);
  EXPECT_EQ(Compile("#TIMER\nEvent XPOS\nEnd Event\n"),
            Lines{"W2371 Use 'Event TIMER' instead of '#TIMER'"});
  ASSERT_EQ(S().Handlers().Count(), 1);
  const CSemantic::Handler& handler = S().Handlers()[0];
  EXPECT_EQ(handler.label->Name(), "TIMER");
  EXPECT_EQ(handler.event, Program().Find(std::string_view("TIMER")));
  EXPECT_NE(handler.label->Flags() & nodemark::Used, 0u);
  auto* event = static_cast<CEvent*>(User().Find(std::string_view("XPOS")));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->TaskNumber(), 2);
  EXPECT_EQ(event->Priority(), 1);
  EXPECT_EQ(event->EventValue(), 3);
  EXPECT_NE(event->Flags() & nodemark::Used, 0u);

  // The next compilation starts with an empty handler list.
  EXPECT_EQ(Compile("Dim x As Integer\nx = 1\n"), Lines{});
  EXPECT_EQ(S().Handlers().Count(), 0);
}

TEST_F(SemanticWalkTest, MessagesQuoteTheProgramAsWrittenAndConversionsComeBack) {
  SetOption(opt::ApplyConversions, 1);
  SetOption(opt::DeclarationUnusedWarning, 0);
  EXPECT_EQ(Compile("Dim x As Integer\nSub S()\nEnd Sub\nx = 0x1F\n"),
            Lines{"E2377 Statement 'x = 0x1F' present after a module declaration"});
  EXPECT_EQ(C().Option(opt::ApplyConversions), 1);
}

TEST_F(SemanticWalkTest, IsTakesTheSelectorsTypeInsideACase) {
  Check("Dim s As String\nSelect Case s\nCase Is > \"a\"\nEnd Select\n");
  auto* select = static_cast<CSelect*>(Statements()[1]);
  ASSERT_TRUE(S().CheckExpression(select, select->Condition(), true, nullptr, nullptr));
  auto* item = static_cast<CCase*>(select->Head());
  ASSERT_EQ(item->Kind(), kind::Case);
  CExpression* comparison = item->Range(0).Upper();
  CChecked checked = S().CheckExpression(item, comparison, true, nullptr, nullptr);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->TypeCode(), type::Boolean);
  EXPECT_NE(checked->Flags() & exprmark::IsComparison, 0u);
  EXPECT_EQ(static_cast<COperation*>(checked.Get())->Operand(0)->TypeCode(), type::String);
  EXPECT_EQ(Listed(), Lines{});
}

TEST_F(SemanticWalkTest, AVariableWrittenFromAnotherModuleIsMarked) {
  Check("Task T\n  Dim x As Integer\n  Dim y As Integer\n  y = 1\nEnd Task\nT::x = 1\n");
  CSymbol* resolved = nullptr;
  ASSERT_NE(S().CheckAssignmentTarget(static_cast<CAssignment*>(Statements()[1]), &resolved), nullptr);
  ASSERT_NE(resolved, nullptr);
  EXPECT_NE(resolved->Flags() & nodemark::WrittenElsewhere, 0u);
  EXPECT_NE(resolved->Flags() & nodemark::Written, 0u);
  // Written from its own module: not elsewhere.
  auto* task = static_cast<CTask*>(User().Find(std::string_view("T")));
  CNode* inside = task->Head();
  while (inside->Kind() != kind::Assignment) inside = inside->Next();
  ASSERT_NE(S().CheckAssignmentTarget(static_cast<CAssignment*>(inside), &resolved), nullptr);
  EXPECT_EQ(resolved->Name(), "y");
  EXPECT_EQ(resolved->Flags() & nodemark::WrittenElsewhere, 0u);
}

// A program whose every module check fails still compiles to its list, and the engine compiles
// the next program as if nothing had happened.
TEST_F(SemanticWalkTest, ErrorsNeverStopTheWalkNorTheEngine) {
  SetOption(opt::MaxTasks, 1);
  SetOption(opt::ModuleNesting, 0);
  SetOption(opt::ErrorsPerStatement, 3);
  // Modules nobody runs or calls are not what this program is about.
  SetOption(opt::DeclarationUnusedWarning, 0);
  LoadSymbols(kEvents);
  EXPECT_EQ(Compile("Task A\n  Sub Inner()\n  End Sub\n  Task B\n  End Task\nEnd Task\nEvent E\nEnd Event\n"
                    "Startup\nEnd Startup\nSub S()\n  Startup\n  End Startup\nEnd Sub\n"),
            (Lines{"E2333 The declaration of 'A' exceeds the 1 task allowed",
                   "E2333 The declaration of 'B' exceeds the 1 task allowed",
                   "E2378 Task 'B' is not declared at the outer level",
                   "E2300 Invalid event name 'E'",
                   "E2378 Startup 'Startup' is not declared at the outer level"}));
  SetOption(opt::MaxTasks, 4);
  EXPECT_EQ(Compile("Task A\nEnd Task\n"), Lines{});
}

}  // namespace
}  // namespace vm::compiler::testing
