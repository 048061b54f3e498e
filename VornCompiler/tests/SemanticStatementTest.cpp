// Statements through whole compilations: the If rewrite and dead branches, Select Case (overlaps,
// dead Cases, selector temporaries), For counters and their temporaries, jumps, Exit and
// Continue, a Function's return paths, the terminal statements and call statements that reach
// members and redirections.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// The listed diagnostics are the whole output of the compilation in order, so an extra warning
// fails a case just as an absent one does.
struct ProgramCase {
  std::string source;
  Lines listed;
};

class SemanticStatementTest : public SemanticTest {
 protected:
  // The base SetUp runs first and these options are set on top of it. Many programs here declare
  // variables they do not use, and a warning about those would upset the exact lists. Several
  // cases expect two diagnostics from one statement, DoAbort.1 for example.
  void SetUp() override {
    SemanticTest::SetUp();
    SetOption(opt::DeclarationUnusedWarning, 0);
    SetOption(opt::ErrorsPerStatement, 3);
  }

  // The declarations are put in front of each source, so every line they take moves the statements
  // down. Tests that look up a node or a diagnostic by line have to count them.
  void Expect(const std::vector<ProgramCase>& cases, const std::string& declarations = {}) {
    for (const ProgramCase& c : cases) {
      SCOPED_TRACE(c.source);
      EXPECT_EQ(Compile(declarations + c.source), c.listed);
    }
  }

  // The first statement of the user's program on the line (counting from 1).
  CNode* On(int32_t line) {
    // Searches the top level only; statements inside blocks are reached through Children. A block
    // is found by the line that opens it.
    for (CNode* n : Statements()) {
      if (n->Line() == line) return n;
    }
    // ADD_FAILURE records the failure without leaving the test, so the caller receives null.
    ADD_FAILURE() << "nothing on line " << line;
    return nullptr;
  }
  // Goes one level down, in source order. For an If or a Select the children are its branches, and
  // the statements are one level further down; for a loop they are the statements themselves.
  static std::vector<CNode*> Children(CNode* block) {
    std::vector<CNode*> nodes;
    for (CNode* n = block->Body()->Head(); n != nullptr; n = n->Next()) nodes.push_back(n);
    return nodes;
  }
  // Remarks are left out so that the position in the result is the position of the branch.
  static std::vector<bool> Dead(CNode* block) {
    std::vector<bool> dead;
    for (CNode* n : Children(block)) {
      if (n->Kind() != kind::Remark) dead.push_back((n->Flags() & nodemark::Dead) != 0);
    }
    return dead;
  }
};

TEST_F(SemanticStatementTest, AnIfThatAssignsOneOrZeroBecomesBoolOrNotFromLevelThree) {
  struct Case {
    int32_t level;
    const char* statement;
    const char* becomes;  // the statement on line 2 as printed; null: it stays an If
  };
  // The rewrite needs a single assignment in each branch, both to the same variable, one of 1 and
  // the other of 0. The null rows each break one condition: level 2, different targets, a value of
  // 2, no Else, and a second statement in a branch. The block form is treated like the one-line
  // form.
  const Case cases[] = {
      {3, "If x Then y = 1 Else y = 0", "y = Bool(x)"},
      {4, "If x > 2 Then y = 0 Else y = 1", "y = x <= 2"},  // Not(x > 2), folded
      {3, "If x Then y = 0 Else y = 1", "y = Not(x)"},
      {3, "If x Then\n  y = 1\nElse\n  y = 0\nEnd If", "y = Bool(x)"},
      {2, "If x Then y = 1 Else y = 0", nullptr},
      {3, "If x Then y = 1 Else z = 0", nullptr},
      {3, "If x Then y = 2 Else y = 0", nullptr},
      {3, "If x Then y = 1", nullptr},
      {3, "If x Then y = 1 : z = 1 Else y = 0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    SetOption(opt::OptimisationLevel, c.level);
    EXPECT_EQ(Compile(std::string("Dim x As Integer, y As Integer, z As Integer\n") + c.statement + "\n"), Lines{});
    CNode* standing = On(2);
    ASSERT_NE(standing, nullptr);
    if (c.becomes == nullptr) {
      EXPECT_EQ(standing->Kind(), kind::If);
      continue;
    }
    ASSERT_EQ(standing->Kind(), kind::Assignment);
    EXPECT_EQ(S().PrintedStatement(standing), c.becomes);
    // The rewritten assignment has to look like one that has already been through the check: its
    // statement carries Checked, and the expression built for it carries Generated.
    const auto* value = static_cast<const COperation*>(static_cast<CAssignment*>(standing)->Value())->Operand(0);
    EXPECT_NE(value->Flags() & exprmark::Generated, 0u);
    EXPECT_NE(standing->Flags() & nodemark::Checked, 0u);
    EXPECT_EQ(standing->Next(), nullptr) << "the If is gone from the list";
  }
}

TEST_F(SemanticStatementTest, ConstantConditionsMarkBranchesDeadFromLevelOne) {
  const std::string program =
      "Dim c As Integer, y As Integer\n"
      "If 1 Then\n  y = 1\nElseIf c Then\n  y = 2\nElse\n  y = 3\nEnd If\n"
      "If c Then\n  y = 1\nElseIf 0 Then\n  y = 2\nElseIf 5 Then\n  y = 3\nElse\n  y = 4\nEnd If\n";
  SetOption(opt::OptimisationLevel, 1);
  EXPECT_EQ(Compile(program), Lines{});
  EXPECT_EQ(Dead(On(2)), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Dead(On(9)), (std::vector<bool>{false, true, false, true}));
  SetOption(opt::OptimisationLevel, 0);
  EXPECT_EQ(Compile(program), Lines{});
  EXPECT_EQ(Dead(On(2)), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Dead(On(9)), (std::vector<bool>{false, false, false, false}));

  // Nothing but End If may follow an Else, and the ElseIf and the second Else are each reported. A
  // String is no condition, even though a comparison of Strings could be.
  Expect({
      {"Dim c As Integer\nIf c Then\n  c = 1\nElse\n  c = 2\nElseIf c Then\n  c = 3\nElse\n  c = 4\nEnd If\n",
       {"E2357 Unexpected 'ElseIf'", "E2358 Unexpected 'Else'"}},
      {"Dim s As String\nIf s Then\n  s = \"\"\nEnd If\n", {"E2307 Expected <value> found 's'"}},
  });
}

TEST_F(SemanticStatementTest, CaseItemsAreComparedWithTheEarlierOnes) {
  // Declares x and s and supplies the Select around the cases, so that a row shows only the Case
  // lines.
  const auto select = [](const std::string& cases) {
    return "Dim x As Integer, s As String\nx = 1\nSelect Case x\n" + cases + "End Select\n";
  };
  // A later item is compared with earlier constant items, and the wording follows the relation: 1
  // To 10 after 3 encloses it, 1 To 5 after 1 To 10 is enclosed, and 3 To 8 after 1 To 5 overlaps
  // at 3 to 5. Reversed ends count as the same range, so 10 To 1 equals 1 To 10. Items with Is or
  // a variable are not compared.
  Expect({
      {select("Case 3\nCase 1 To 10\n"), {"W2406 Case range '1 To 10' encloses '3'"}},
      {select("Case 1 To 10\nCase 1 To 5\n"), {"W2406 Case range '1 To 5' enclosed by '1 To 10'"}},
      {select("Case 1 To 5\nCase 1 To 10\n"), {}},  // a shared lower end is no conflict
      {select("Case 1 To 5\nCase 3 To 8\n"), {"W2406 Case range '3 To 8' overlaps '1 To 5'"}},
      {select("Case 4 To 8\nCase 1 To 5\n"), {"W2406 Case range '1 To 5' overlaps '4 To 8'"}},
      {select("Case 5\nCase 2, 5\n"), {"W2406 Case value '5' already used"}},
      {select("Case 10 To 1\nCase 1 To 10\n"), {"W2406 Case range '1 To 10' already used"}},
      {select("Case 8\nCase 1 To 5, 7\n"), {}},
      {select("Case Is > 5\nCase 6\n"), {}},
      {select("Case x\nCase x\n"), {}},
      {"Dim s As String\ns = \"c\"\nSelect Case s\nCase \"a\" To \"m\"\nCase \"c\"\nCase 5\nEnd Select\n",
       {"W2406 Case value '\"c\"' enclosed by '\"a\" To \"m\"'", "E2337 Expected <string> found '5'"}},
      {select("Case \"a\"\n"), {"E2307 Expected <value> found '\"a\"'"}},
  });
  // The option also sets the severity: 0 keeps silent, and 2 lists the same message as an error
  // instead of a warning.
  SetOption(opt::CaseExistsWarning, 0);
  Expect({{select("Case 5\nCase 5\n"), {}}});
  SetOption(opt::CaseExistsWarning, 2);
  Expect({{select("Case 5\nCase 5\n"), {"E2406 Case value '5' already used"}}});
}

TEST_F(SemanticStatementTest, CasesThatCanNeverBeChosenAreDead) {
  // Marking dead Cases does not depend on the warning: with it switched off the duplicates are
  // still found.
  SetOption(opt::CaseExistsWarning, 0);
  SetOption(opt::OptimisationLevel, 1);
  EXPECT_EQ(Compile("Dim x As Integer\nx = 1\nSelect Case x\n"
                    "Case 1\nCase 1\nCase 2, 1\nCase 3 To 4\nCase 4\nCase Else\nEnd Select\n"),
            Lines{});
  // A Case is dead only if every one of its items is already covered. The second Case 1 is, and so
  // is 4 after 3 To 4, but Case 2, 1 stays live because of the 2.
  EXPECT_EQ(Dead(On(3)), (std::vector<bool>{false, true, false, false, true, false}));

  // With a constant selector the outcome is known: only Case 2 matches, so the other Cases and the
  // Case Else are dead.
  const std::string constant =
      "Select Case 2\nCase 1\n  Print 1\nCase 2\n  Print 2\nCase 3\n  Print 3\nCase Else\n  Print 4\nEnd Select\n";
  // The Print statements name no terminal, and this option would otherwise let that be listed as a
  // warning.
  SetOption(opt::OptionalParameterWarning, 0);
  EXPECT_EQ(Compile(constant), Lines{});
  EXPECT_EQ(Dead(On(1)), (std::vector<bool>{true, false, true, true}));
  SetOption(opt::OptimisationLevel, 0);
  EXPECT_EQ(Compile(constant), Lines{});
  EXPECT_EQ(Dead(On(1)), (std::vector<bool>{false, false, false, false}));

  // Case Else has to come last and appear once. The selector has to be a single value, so an array
  // without an index is refused.
  Expect({
      {"Dim x As Integer\nx = 1\nSelect Case x\nCase Else\nCase Else\nCase 1\nEnd Select\n",
       {"E2360 Multiple 'Case Else'", "E2359 Statement 'Case 1' present after 'Case Else'"}},
      {"Dim x As Integer\nDim a(3) As Integer\nx = 1\nSelect Case a\nCase 1\nEnd Select\n",
       {"E2362 Expected <scalar> found 'a'"}},
  });
}

TEST_F(SemanticStatementTest, LoopAndSelectorTemporariesAreGivenBackForSiblingsToShare) {
  // The numbers at the right are the source lines that On uses below. The last For has no
  // assignment for its counter, which tests that the error path releases temporaries as well.
  EXPECT_EQ(Compile("Dim i As Integer, j As Integer, x As Integer, s As String\n"
                    "For i = 1 To 3\nNext\n"                                   // 2
                    "For j = 1 To 3\n  For i = 1 To 2\n  Next\nNext\n"         // 4
                    "Select Case x + 1\nCase 1\nEnd Select\n"                  // 8
                    "Select Case s + \"a\"\nCase \"b\"\nEnd Select\n"          // 11
                    "Select Case x\nCase 1\nEnd Select\n"                      // 14
                    "For Foo To 3\nNext\n"),                                   // 17
            (Lines{"E2369 Expected <assignment>, found 'Foo'"}));
  const auto* first = static_cast<CFor*>(On(2));
  const auto* outer = static_cast<CFor*>(On(4));
  // The inner loop is the first statement in the body of the outer one.
  const auto* inner = static_cast<CFor*>(Children(On(4))[0]);
  ASSERT_NE(first->LoopTemporary(), nullptr);
  EXPECT_EQ(outer->LoopTemporary(), first->LoopTemporary()) << "siblings share their temporaries";
  // The outer loop still holds its temporary while the inner one is checked, so sharing one would
  // let the inner loop overwrite a value the outer loop needs.
  EXPECT_NE(inner->LoopTemporary(), outer->LoopTemporary());
  const auto* numeric = static_cast<CSelect*>(On(8));
  const auto* text = static_cast<CSelect*>(On(11));
  ASSERT_NE(numeric->SelectorTemporary(), nullptr);
  ASSERT_NE(text->SelectorTemporary(), nullptr);
  // A String selector needs a temporary of String type, so it cannot take over the one used by a
  // loop or a numeric selector.
  EXPECT_TRUE(static_cast<const CDataSymbol*>(text->SelectorTemporary())->IsString());
  EXPECT_NE(text->Condition()->Flags() & exprmark::ByReference, 0u);
  EXPECT_EQ(static_cast<CSelect*>(On(14))->SelectorTemporary(), nullptr) << "a plain name needs none";
  // Loops and numeric selectors draw on the same temporaries, so this Select gets the one that the
  // first loop has given back.
  EXPECT_EQ(numeric->SelectorTemporary(), first->LoopTemporary());
  // Every path gave its temporaries back, the For with a bad counter too.
  EXPECT_EQ(User().TemporariesInUse(true), 0);
  EXPECT_EQ(User().TemporariesInUse(false), 0);
  // Allocation is counted apart from use: these totals remain after everything has been given
  // back, when the counts in use are both 0.
  EXPECT_EQ(User().TemporariesAllocated(true), 8);
  EXPECT_EQ(User().TemporariesAllocated(false), 1);
}

TEST_F(SemanticStatementTest, ForCountersLimitsAndTheVariableAfterNext) {
  const std::string declarations =
      "Dim i As Integer, j As Integer, f As Float, s As String, t As Time\nDim a(3) As Integer\n";
  // A Time counter is refused although a Time value reads as an Integer in expressions. An array
  // element may count, but not the whole array. The constant 2.5 "will" lose precision, where a
  // variable only "may". The name after Next has to be the counter, and it is quoted as the source
  // spells it.
  Expect(
      {
          {"For s = 1 To 3\nNext\n", {"E2381 For loop counter 's' is not of type Integer or Float"}},
          {"For t = 1 To 3\nNext\n", {"E2381 For loop counter 't' is not of type Integer or Float"}},
          {"For a = 1 To 3\nNext\n", {"E2362 Expected <scalar> found 'a'"}},
          {"For i = 1 To 2.5\nNext\n", {"W2339 Implicit cast of '2.5' to Integer will lose precision"}},
          {"For i = \"a\" To 3\nNext\n", {"E2343 Expected <integer> found '\"a\"'"}},
          {"For f = 0 To 1 Step 0.25\nNext f\n", {}},
          {"For a(1) = 1 To 3\nNext a(1)\n", {}},
          {"For i = 1 To 10\n  j = i\nNext J\n", {"E2370 Expected 'i', found 'J' in Next"}},
      },
      declarations);
  // 2370 points at the line of Next.
  EXPECT_EQ(Compile(declarations + "For i = 1 To 10\n  j = i\nNext j\n"),
            (Lines{"E2370 Expected 'i', found 'j' in Next"}));
  EXPECT_EQ(C().Diagnostics().At(0).Line(), 5);
  const auto* loop = static_cast<CFor*>(On(3));
  EXPECT_EQ(loop->Line(), 3);
  // The source has no Step, so the check supplies an Integer 1, and later users of the loop find a
  // step to work with.
  ASSERT_NE(loop->Step(), nullptr);
  EXPECT_EQ(S().Printed(loop->Step(), loop), "1");
  EXPECT_EQ(loop->Step()->TypeCode(), type::Integer);
}

TEST_F(SemanticStatementTest, LoopConditionsAndTheUntilLine) {
  EXPECT_EQ(Compile("Dim x As Integer, s As String\nRepeat\n  x = x + 1\nUntil s\nWhile 1\nWend\nLoop\nEnd Loop\n"
                    "Repeat\nUntil 0\nWhile x\nWend\nCritical\nEnd Critical\n"),
            (Lines{"E2307 Expected <value> found 's'"}));
  EXPECT_EQ(C().Diagnostics().At(0).Line(), 4) << "the Until line";
  EXPECT_EQ(On(2)->Line(), 2);
  const auto endless = [&](int32_t line) { return (On(line)->Flags() & nodemark::Endless) != 0; };
  EXPECT_TRUE(endless(5));
  EXPECT_TRUE(endless(7));
  EXPECT_TRUE(endless(9));
  EXPECT_FALSE(endless(11));
  const auto* critical = static_cast<CConditionalBlock*>(On(13));
  // Critical without an argument is given an Integer literal of -1 as its condition, so the
  // condition is not null after the check.
  ASSERT_NE(critical->Condition(), nullptr);
  EXPECT_EQ(critical->Condition()->TypeCode(), type::Integer);
  EXPECT_EQ(CLeaf::LiteralValue(static_cast<const CLeaf*>(critical->Condition())->Text()), -1);
}

TEST_F(SemanticStatementTest, JumpsStayInTheirModuleAndOutOfForLoops) {
  SetOption(opt::LegacyFeatureWarning, 1);
  // A jump may leave a For or stay within it, even out of a nested If, but may not enter one from
  // outside. Coming from another branch of the same If is still outside. A label has to be in the
  // module that jumps to it, so Sub Away cannot reach #Top.
  Expect(
      {
          {"GoTo Inside\nFor i = 1 To 3\n#Inside\nNext\n", {"E2332 Attempt to jump into a 'For' statement"}},
          {"For i = 1 To 3\n  GoTo Out\nNext\n#Out\n", {}},
          {"For i = 1 To 3\n  If i Then\n    GoTo Inside\n  End If\n  #Inside\nNext\n", {}},
          {"If i Then\n  GoTo Inside\nElse\n  For i = 1 To 3\n    #Inside\n  Next\nEnd If\n",
           {"E2332 Attempt to jump into a 'For' statement"}},
          {"GoTo Nowhere\n", {"E2304 Identifier 'Nowhere' not found"}},
          {"#Top\nSub Away()\n  GoTo Top\nEnd Sub\n", {"E2351 Label 'Top' not in the same module as its reference"}},
          {"#Top\nGoSub Top\nReturn\n",
           {"W2371 Use named subroutines to avoid using 'GoSub Top'", "W2371 Use named subroutines to avoid using 'Return'"}},
          {"Sub Away()\n  Return\nEnd Sub\n",
           {"E2378 Statement 'Return' not in the outermost level", "W2371 Use named subroutines to avoid using 'Return'"}},
      },
      "Dim i As Integer\n");
}

TEST_F(SemanticStatementTest, ExitAndContinueFindTheirTarget) {
  // Exit without a qualifier takes the nearest block, so the one inside While is fine and only the
  // later Exit Sub, outside a Sub, is reported. A qualifier has to fit the kind of module: Exit
  // Task inside a Sub finds no target.
  Expect(
      {
          {"Select Case i\nCase 1\n  Continue Select\nEnd Select\n", {"E2373 Block qualifier invalid in 'Continue Select'"}},
          {"Exit For\n", {"E2401 Enclosing loop for 'Exit For' not found"}},
          {"While i\n  Exit\nWend\nExit Sub\n", {"E2401 Enclosing module for 'Exit Sub' not found"}},
          {"Sub S()\n  While i\n    Exit Task\n  Wend\nEnd Sub\n", {"E2401 Enclosing module for 'Exit Task' not found"}},
          {"S\nSub S()\n  Exit Sub\nEnd Sub\n", {}},
          // Without a qualifier the nearest Select is the target, and Continue cannot continue it.
          {"While i\n  Select Case i\n  Case 1\n    Continue\n  End Select\nWend\n",
           {"E2373 Block qualifier invalid in 'Continue'"}},
      },
      "Dim i As Integer\n");
  EXPECT_EQ(Compile("Dim i As Integer\nWhile i\n  Select Case i\n  Case 1\n    Continue While\n    Exit Select\n"
                    "    Exit While\n  End Select\nWend\nExit Task\n"),
            Lines{});
  CNode* loop = On(2);
  CNode* select = Children(loop)[0];
  // The first child of the Select is Case 1, and its children are the three jumps in source order.
  const std::vector<CNode*> body = Children(Children(select)[0]);
  EXPECT_EQ(static_cast<CContinue*>(body[0])->Target(), loop) << "Continue While passes over the Select";
  EXPECT_EQ(static_cast<CContinue*>(body[1])->Target(), select);
  EXPECT_EQ(static_cast<CContinue*>(body[2])->Target(), loop);
  // At the outermost level the enclosing task is the user's program itself.
  EXPECT_EQ(static_cast<CContinue*>(On(10))->Target(), &User());
}

TEST_F(SemanticStatementTest, AFunctionMustSetItsResultOnEveryPath) {
  // Places the body inside F, and calls F from the main program. Text appended after the result,
  // such as Sub Store, lands behind End Function.
  const auto function = [](const std::string& body) {
    return "Dim x As Integer\nx = F\nFunction F() As Integer\n" + body + "End Function\n";
  };
  const Lines unset{"W2335 Return value not set for all paths through function 'F'"};
  // A While or For may run zero times, so an assignment inside does not count, even for 1 To 2.
  // Repeat runs at least once, and an endless loop is always entered. If needs an Else, and Select
  // a Case Else, with F set in each branch. Leaving the function or loop before the assignment
  // opens an unset path; leaving afterwards does not. Passing F to a ByRef parameter counts as
  // setting it.
  Expect({
      {function("  While x\n    F = 1\n  Wend\n"), unset},
      {function("  Loop\n    F = 1\n  End Loop\n"), {}},
      {function("  While 1\n    F = 1\n  Wend\n"), {}},
      {function("  Repeat\n    F = 1\n  Until x\n"), {}},
      {function("  For x = 1 To 2\n    F = 1\n  Next\n"), unset},
      {function("  If x Then\n    F = 1\n  Else\n    F = 2\n  End If\n"), {}},
      {function("  If x Then\n    F = 1\n  End If\n"), unset},
      {function("  If x Then\n    F = 1\n  ElseIf x > 1 Then\n    x = 0\n  Else\n    F = 2\n  End If\n"), unset},
      {function("  Select Case x\n  Case 1\n    F = 1\n  Case Else\n    F = 0\n  End Select\n"), {}},
      {function("  Select Case x\n  Case 1\n    F = 1\n  End Select\n"), unset},
      {function("  Critical\n    F = 1\n  End Critical\n"), {}},
      {function("  If x Then Exit Function\n  F = 1\n"), unset},
      {function("  F = 1\n  If x Then Exit Function\n"), {}},
      {function("  Loop\n    If x Then Exit Loop\n    F = 1\n  End Loop\n"), unset},
      {function("  Loop\n    F = 1\n    If x Then Exit Loop\n  End Loop\n"), {}},
      {function("  Loop\n    If x Then Exit Function\n    F = 1\n  End Loop\n"), unset},
      {function("  Store F\n") + "Sub Store(ByRef v As Integer)\n  v = 1\nEnd Sub\n", {}},
  });
  // With 0 an empty function passes, and with 2 the message becomes an error. A structure as the
  // result type is refused as well, and the check of the paths still runs after that error.
  SetOption(opt::FunctionReturnWarning, 0);
  Expect({{function(""), {}}});
  SetOption(opt::FunctionReturnWarning, 2);
  Expect({{function(""), {"E2335 Return value not set for all paths through function 'F'"}},
          {"Structure P\n  X As Float\nEnd Structure\nFunction G() As P\nEnd Function\n",
           {"E2407 Expected <simple type> found 'P'", "E2335 Return value not set for all paths through function 'G'"}}});
}

TEST_F(SemanticStatementTest, TerminalStatementsCheckTheirItems) {
  SetOption(opt::OptionalParameterWarning, 0);
  const std::string declarations =
      "Dim i As Integer, f As Float, s As String, t As Time\nDim a(3) As Integer\ni = 1\nf = 1\ns = \"\"\nt = 0\n";
  // Hex and Dec want an Integer and Sci a Float, so other numbers are cast with a warning. Integer
  // literals run from -2147483648 to 2147483647, with the minus taken into account. A second Using
  // argument gives decimals, so Print casts i to Float, whereas Input refuses them for an Integer
  // variable. Input takes one leading prompt, and a variable has to follow it.
  Expect(
      {
          {"Print Hex f\n", {"W2339 Implicit cast of 'f' to Integer may lose precision"}},
          {"Print Sci i, s, Dec f\n", {"W2339 Implicit cast of 'i' to Float may lose precision"}},
          {"Input Hex i\n", {"E2374 Modifier 'Hex' is only valid for output"}},
          {"Print f Using(\"%d\", 2)\n", {"E2344 Using clause bad in 'f Using(\"%d\", 2)'"}},
          {"Print f Using(5, -1)\n", {"E2322 Integer '-1' out of range"}},
          // A number printed as it stands must have a value of its type, as one assigned must.
          {"Print 1e400\n", {"E2323 Float '1e400' out of range"}},
          {"Print -1e400\n", {"E2323 Float '-1e400' out of range"}},
          {"Print 1" + std::string(400, '0') + "\n", {"E2322 Integer '1" + std::string(400, '0') + "' out of range"}},
          {"Print 99999999999\n", {"E2322 Integer '99999999999' out of range"}},
          {"Print 4294967296; i\n", {"E2322 Integer '4294967296' out of range"}},
          {"Print i; 2147483648\n", {"E2322 Integer '2147483648' out of range"}},
          {"Print 2147483647, -2147483648, 3.4e38\n", {}},
          {"Print f Using(5, \"x\")\n", {"E2307 Expected <value> found '\"x\"'"}},
          {"Print Sci f Using(5)\n", {"E2344 Using clause bad in 'Sci f Using(5)'"}},
          {"Print Hex f Using(5, 2)\n", {"E2344 Using clause bad in 'Hex f Using(5, 2)'"}},
          {"Print i Using(5, 2)\n", {"W2339 Implicit cast of 'i' to Float may lose precision"}},
          {"Print f Using(5, 2, 1)\n", {"E2344 Using clause bad in 'f Using(5, 2, 1)'"}},
          {"Print f Using(\"%5.2f\")\n", {"E2344 Using clause bad in 'f Using(\"%5.2f\")'"}},
          {"Print f Using(2.5)\n", {"W2339 Implicit cast of '2.5' to Integer will lose precision"}},
          {"Print a\n", {"E2362 Expected <scalar> found 'a'"}},
          {"Input \"a\", \"b\", i\n", {"E2309 Expected <variable> found '\"b\"'"}},
          {"Input \"a\" Using(5), i\n", {"E2375 Using field invalid in '\"a\" Using(5)'"}},
          {"Input i Using(5, 2)\n", {"E2344 Bad parameter '2' in 'i Using(5, 2)'"}},
          {"Input f Using(5, 2)\n", {}},
          {"Input t\n", {"E2381 Input variable 't' is not of type Integer or Float"}},
          {"Input 5\n", {"E2309 Expected <variable> found '5'"}},
          {"Input \"Value\"\n", {"E2379 Input statement has prompt '\"Value\"' but no matching variable"}},
          {"Input \"Value\", s\n", {}},
          {"Line #2 i, s\n", {}},
          {"Line #2 i, Hex s\n", {"E2374 Modifier 'Hex' is only valid for output"}},
          {"Locate 1\n", {"E2315 Incorrect number of parameters in 'Locate 1'"}},
          {"Locate 1, 2.5\n", {"W2339 Implicit cast of '2.5' to Integer will lose precision"}},
          {"Cls #s\n", {"E2343 Expected <integer> found 's'"}},
      },
      declarations);
  // A format string in Using is accepted only with this option on, and then only by Print; Input
  // still refuses it.
  SetOption(opt::CFormatStrings, 1);
  Expect({{"Print f Using(\"%5.2f\")\n", {}}, {"Input f Using(\"%5.2f\")\n", {"E2344 Using clause bad in 'f Using(\"%5.2f\")'"}}},
         declarations);
  // Cls names no terminal and is reported, while Beep #1 does name one. Zero decimals for an
  // Integer are dropped with a warning, unlike the 2 above, which was an error.
  SetOption(opt::OptionalParameterWarning, 1);
  SetOption(opt::LegacyFeatureWarning, 1);
  EXPECT_EQ(Compile(declarations + "Cls\nBeep #1\nInput #1 i Using(5, 0)\n"),
            (Lines{"W2371 Default terminal used in 'Cls'",
                   "W2371 Redundant number of decimals ignored in 'i Using(5, 0)'"}));
  const auto* input = static_cast<CPrint*>(On(9));
  EXPECT_EQ(input->Items()[0].UsingCount(), 1) << "the decimals are removed";
  // Input stores into its item, so the variable has to be passed by reference rather than read.
  EXPECT_NE(input->Items()[0].Expression()->Flags() & exprmark::ByReference, 0u);
}

TEST_F(SemanticStatementTest, CallStatementsReachMembersAndRedirections) {
  // Supplies the two commands that the cases call: DoAbort takes no parameter, and GetPos can only
  // be read.
  LoadSymbols(
      "DoAbort VML 0 - 0 0 0 4 1 0\r\n"
      "GetPos VML 0 - 1 0 1 1 373 1 2 1\r\n");
  SetOption(opt::LegacyParameterWarning, 1);
  const std::string declarations =
      "Structure Point\n  X As Float\nEnd Structure\nDim p As Point\nDim i As Integer\n"
      "Dim c As Controller\nDim d As Controller\n";
  // Redirections can be chained, and the command after the last arrow is checked as if called
  // directly, including its number of parameters. p.X is valid as an expression but cannot stand
  // as a statement. DoAbort.1 gets both the warning for the dotted form and the error, because the
  // 1 counts as a parameter.
  Expect(
      {
          {"c->DoAbort\n", {}},
          {"c->d->DoAbort\n", {}},
          {"c->DoAbort 1\n", {"E2315 Incorrect number of parameters in 'DoAbort 1'"}},
          {"c->GetPos\n", {"E2318 VML API read only function 'GetPos' called as a command"}},
          {"i->DoAbort\n", {"E2385 Expected <redirect> found 'i' in 'i->DoAbort'"}},
          {"DoAbort.1\n",
           {"W2371 Legacy parameters used in 'DoAbort.1'", "E2315 Incorrect number of parameters in 'DoAbort.1'"}},
          {"p.X\n", {"E2319 Member 'X' is not callable"}},
          {"i.X\n", {"E2382 Expected <structure> found 'i' in 'i.X'"}},
      },
      declarations);
}

}  // namespace
}  // namespace vm::compiler::testing
