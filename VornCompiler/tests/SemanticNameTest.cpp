// Names in expressions: declarations found by lookup, functions without arguments, constants,
// indexing with constant offsets, structure members, the scope operator, redirections, legacy
// I/O words and the dotted form of controller commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// One program serves both Expect and Probe. Its shape decides the cases: b ends at 3, so index 4
// is the first one out of range; Gn needs one argument where Fn needs none; x exists only inside
// Proc and T, so the main program reaches it through the scope operator.
constexpr char kNameDeclarations[] =
    "Dim i As Integer\nDim f As Float\nDim s As String\nConst k = 5\nDim when As Time\n"
    "Dim a(0 To 1, 0 To 2) As Integer\nDim b(0 To 3) As Integer\n"
    "Structure Point\n  X As Float, Y As Float\nEnd Structure\nDim p As Point\n"
    "Dim c As Controller\nDim d As Controller\n"
    "Function Fn() As Float\n  Fn = 1\nEnd Function\nFunction Gn(v As Integer) As Integer\n  Gn = v\nEnd Function\n"
    "Sub Proc()\n  Dim x As Integer\nEnd Sub\n"
    "Task T\n  Dim x As Integer\nEnd Task\n";

// For a failing case text is null and type is written as 0, which Expect does not compare. The
// diagnostics in listed are compared either way, so a case can demand both a result and a warning.
struct NameCase {
  const char* expression;
  const char* text;  // null: no result
  int32_t type;
  Lines listed;
};

class SemanticNameTest : public SemanticTest {
 protected:
  // Checks each expression against the same declarations. The result's text is the checked tree
  // printed back, so it shows what the check changed: k + 1 comes out as 6, and b(f) as b(Int(f)).
  void Expect(const std::vector<NameCase>& cases, const std::string& declarations = kNameDeclarations) {
    for (const NameCase& c : cases) {
      SCOPED_TRACE(c.expression);
      const Outcome o = Checked(declarations, c.expression);
      EXPECT_EQ(o.ok, c.text != nullptr);
      if (c.text != nullptr) {
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.type, c.type);
      }
      EXPECT_EQ(o.listed, c.listed);
    }
  }
};

TEST_F(SemanticNameTest, NamesResolveToWhatTheyDeclare) {
  // The message adds "in '...'" when the name is part of a larger expression, as with zz + 1, and
  // drops it when the name stands alone. The braces case quotes 'probe = {1, 2}' because the
  // expression is checked as the right side of an assignment to probe.
  Expect({
      {"i", "i", type::Integer, {}},
      {"k", "5", type::Integer, {}},
      {"k + 1", "6", type::Integer, {}},
      {"Fn", "Fn()", type::Float, {}},
      {"Gn", nullptr, 0, {"E2315 Incorrect number of parameters in 'Gn'"}},
      {"zz", nullptr, 0, {"E2304 Identifier 'zz' not found"}},
      {"zz + 1", nullptr, 0, {"E2304 Identifier 'zz' not found in 'zz + 1'"}},
      {"Proc", nullptr, 0, {"E2309 Expected <variable> found 'Proc'"}},
      {"Is", nullptr, 0, {"E2376 'Is' operator used outside a Case block"}},
      {"{1, 2}", nullptr, 0, {"E2394 Unexpected '{' in 'probe = {1, 2}'"}},
      {"_pi", "3.141592653589793", type::Float, {}},
      // A Time value is read as an Integer.
      {"when", "when", type::Integer, {}},
      {"when + 1", "when + 1", type::Integer, {}},
  });
}

TEST_F(SemanticNameTest, IndexingChecksCountsBoundsAndScalars) {
  // A constant index is compared with the bounds here, while b(i) passes because its value is
  // unknown at compile time. A Float index is converted with a warning and a String index is
  // refused. The bare array name is accepted and has its element type.
  Expect({
      {"b(4)", nullptr, 0, {"E2322 Integer '4' out of range in 'b(4)'"}},
      {"b(i)", "b(i)", type::Integer, {}},
      {"b(f)", "b(Int(f))", type::Integer, {"W2339 Implicit cast of 'f' to Integer may lose precision"}},
      {"b(s)", nullptr, 0, {"E2343 Expected <integer> found 's' in 'b(s)'"}},
      {"i(1)", nullptr, 0, {"E2317 Attempt to index scalar 'i'"}},
      {"a(1)", nullptr, 0, {"E2316 Number of indices in 'a(1)' does not match declaration 'a'"}},
      {"b", "b", type::Integer, {}},
  });
}

// For a 2×3 array with bounds 0, a(1, 2) lies 5 elements in: the word after the 1 + 2 × 2 header
// words and 5 elements of 1 word.
TEST_F(SemanticNameTest, ConstantIndexingAppendsTheElementsWordOffsetFromLevelTwo) {
  // Both levels check the same expression. Level 1 expects just the array and its single index
  // list, two operands in all; level 2 expects a third operand holding the precomputed offset,
  // together with the ConstantIndex flag.
  for (int32_t level : {1, 2}) {
    SetOption(opt::OptimisationLevel, level);
    CAssignment* probe = Probe(kNameDeclarations, "a(1, 2)");
    ASSERT_NE(probe, nullptr);
    CChecked result = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
    ASSERT_TRUE(result) << level;
    const auto* index = static_cast<const COperation*>(result.Get());
    EXPECT_EQ(index->OperatorId(), op::IndexOp);
    EXPECT_NE(index->Operand(0)->Flags() & exprmark::ByReference, 0u);
    EXPECT_NE(index->Flags() & exprmark::Variable, 0u);
    if (level == 1) {
      EXPECT_EQ(index->OperandCount(), 2) << "nothing appended below level 2";
      EXPECT_EQ(index->Flags() & exprmark::ConstantIndex, 0u);
      continue;
    }
    ASSERT_EQ(index->OperandCount(), 3);
    EXPECT_NE(index->Flags() & exprmark::ConstantIndex, 0u);
    // The first index varies fastest: 1 + 2 × 2 = 5 elements precede a(1, 2), and adding the 5
    // header words gives 10.
    EXPECT_EQ(static_cast<const CLeaf*>(index->Operand(2))->Text(), "10");
    // A String element takes its characters in words plus one: 64 characters are 17 words.
    probe = Probe(kNameDeclarations, "a(1, 0)");
    // The declaration is changed between Probe and CheckExpression, so the offset has to come from
    // the symbol's type and element size at the time of the check. Done after the check, the
    // change would come too late to affect the result.
    auto* declared = static_cast<CDataSymbol*>(User().Find(std::string_view("a")));
    declared->SetTypeCode(type::String);
    declared->SetElementSize(64);
    result = S().CheckExpression(probe, ValueOf(probe), true, nullptr, nullptr);
    ASSERT_TRUE(result);
    // With 4 characters to a word, 64 / 4 + 1 = 17 words for an element. a(1, 0) lies one element
    // in, not three, because the first index varies fastest, so the offset is 17 + 5 = 22.
    EXPECT_EQ(static_cast<const CLeaf*>(static_cast<const COperation*>(result.Get())->Operand(2))->Text(),
              std::to_string(17 * 1 + 5));
  }
}

TEST_F(SemanticNameTest, MembersScopeAndRedirection) {
  // Messages name the side that is wrong: i->d blames the left operand and c->i the right one. An
  // array has to be indexed before a member can follow, so b.X stops at b. c.nBus resolves
  // although the program declares no such member.
  Expect({
      {"p.X", "p.X", type::Float, {}},
      {"p.Z", nullptr, 0, {"E2304 Identifier 'Z' not found in 'p.Z'"}},
      {"i.X", nullptr, 0, {"E2382 Expected <structure> found 'i' in 'i.X'"}},
      {"b.X", nullptr, 0, {"E2400 Expected <indexing> after 'b'"}},
      {"p.Integer", nullptr, 0, {"E2383 Expected <member> found 'Integer' in 'p.Integer'"}},
      {"k.X", nullptr, 0, {"E2309 Expected <variable> found 'k' in 'k.X'"}},
      {"T::x", "T::x", type::Integer, {}},
      {"T::nope", nullptr, 0, {"E2304 Identifier 'nope' not found in 'T::nope'"}},
      {"Proc::x", nullptr, 0, {"E2336 Expected <static module> found 'Proc' in 'Proc::x'"}},
      {"Nowhere::x", nullptr, 0, {"E2304 Identifier 'Nowhere' not found in 'Nowhere::x'"}},
      {"T::3", nullptr, 0, {"E2383 Expected <member> found '3' in 'T::3'"}},
      {"c->d", "c->d", type::Structure, {}},
      {"i->d", nullptr, 0, {"E2385 Expected <redirect> found 'i' in 'i->d'"}},
      {"c->i", nullptr, 0, {"E2386 Expected <redirect/VML API> found 'i' in 'c->i'"}},
      {"c.nBus", "c.nBus", type::Integer, {}},
  });
}

TEST_F(SemanticNameTest, AStringLiteralIsAtMostItsLimitLong) {
  // The two lengths sit on either side of the limit. The quotes are not counted, so 65535
  // characters between them still pass and one more fails.
  for (const size_t length : {size_t{65535}, size_t{65536}}) {
    const Outcome o = Checked("", "\"" + std::string(length, 'a') + "\"");
    EXPECT_EQ(o.ok, length == 65535);
    EXPECT_EQ(o.listed, length == 65535 ? Lines{} : Lines{"E2338 String literal contains more than 65535 characters"});
  }
}

TEST_F(SemanticNameTest, AssignmentTargetsMustBeVariables) {
  struct Case {
    const char* source;
    Lines listed;
  };
  // Each source ends with the assignment under test, which is why Statements().back() finds it.
  // The second one assigns to F outside the function, where the name does not stand for the return
  // value.
  for (const Case& c : std::vector<Case>{
           {"Const k = 5\nk = 1\n", {"E2309 Expected <variable> found 'k'"}},
           {"Function F() As Float\n  F = 0\nEnd Function\nF = 1\n", {"E2309 Expected <variable> found 'F'"}},
       }) {
    SCOPED_TRACE(c.source);
    Check(c.source);
    auto* assignment = static_cast<CAssignment*>(Statements().back());
    EXPECT_EQ(S().CheckAssignmentTarget(assignment, nullptr), nullptr);
    EXPECT_EQ(Listed(), c.listed);
  }
  // An operation where a variable is wanted.
  CAssignment* probe = Probe("", "1 + 2");
  // The third argument is false here and true in the indexing test. With false, a computed value
  // such as 1 + 2 gives no result and E2397.
  EXPECT_FALSE(S().CheckExpression(probe, ValueOf(probe), false, nullptr, nullptr));
  EXPECT_EQ(Listed(), Lines{"E2397 Expected <variable/VML API> found '1 + 2'"});

  // A variable assigned is written; a function's name inside it sets its return value.
  Check("Dim i As Integer\ni = 1\nFunction F() As Float\n  F = 2\nEnd Function\n");
  // Index 0 is the Dim, so index 1 is the assignment to i.
  auto* first = static_cast<CAssignment*>(Statements()[1]);
  CSymbol* resolved = nullptr;
  CExpression* target = S().CheckAssignmentTarget(first, &resolved);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(target->Flags() & exprmark::ByReference, 0u);
  EXPECT_NE(target->Flags() & exprmark::AssignmentTarget, 0u);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->Name(), "i");
  EXPECT_NE(resolved->Flags() & nodemark::Written, 0u);
  // The function's statements hang under its own module node, not in the main list, so the first
  // assignment is found by walking from Head.
  auto* function = static_cast<CModule*>(User().Find(std::string_view("F")));
  CNode* inside = function->Head();
  while (inside != nullptr && inside->Kind() != kind::Assignment) inside = inside->Next();
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(S().CheckAssignmentTarget(static_cast<CAssignment*>(inside), &resolved), nullptr);
  // The same name that was refused as a target outside F resolves to the return variable inside
  // it, and the statement is marked SetsReturn.
  EXPECT_EQ(resolved->Kind(), kind::ReturnVariable);
  EXPECT_NE(inside->Flags() & nodemark::SetsReturn, 0u);
  EXPECT_EQ(Listed(), Lines{});
}

TEST_F(SemanticNameTest, ControllerCommandsLegacyWordsAndTheDottedForm) {
  // ADC3 is split into the command adc and the argument 3 before lookup, so the error names 'adc'
  // but quotes the word as written.
  SetOption(opt::LegacyKeywords, 1);
  // Without the commands in the symbol table a legacy word is an unknown name, and the check goes on.
  Expect({{"ADC3 + i", nullptr, 0, {"E2304 Identifier 'adc' not found in 'ADC3'"}}}, "Dim i As Integer\n");

  // Loaded after the first Expect, which depends on adc being unknown. TIMER is listed both as a
  // command and as an event, which sets up the last case below.
  LoadSymbols(
      "adc VML 0 - 1 1 1 1 30 0 2 1\r\n"
      "GetPos VML 0 - 1 0 1 1 373 1 2 1\r\n"
      "TIMER VML 0 - 0 0 1 1 40 0 2\r\n"
      "#TIMER Event Void 0 1025 0\r\n");
  SetOption(opt::LegacyParameterWarning, 1);
  // ADC3 is rewritten as the call adc(3), while GetPos.1 keeps its dotted form and only gains a
  // warning. An unknown name before the dot is reported as such, without the legacy warning.
  Expect(
      {
          {"ADC3", "adc(3)", type::Float,
           {"W2371 Consult help file on how to avoid using the legacy keyword 'ADC3'"}},
          {"GetPos", "GetPos", type::Float, {}},
          {"GetPos.1", "GetPos.1", type::Float, {"W2371 Legacy parameters used in 'GetPos.1'"}},
          {"Nothing.1", nullptr, 0, {"E2304 Identifier 'Nothing' not found in 'Nothing.1'"}},
          // An event that is also a command's name is the command.
          {"TIMER", "TIMER", type::Integer, {}},
      },
      "Dim i As Integer\nEvent TIMER\nEnd Event\n");
}

}  // namespace
}  // namespace vm::compiler::testing
