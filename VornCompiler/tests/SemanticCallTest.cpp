// Calls through whole compilations and single checks: the temporaries of ByRef arguments and
// their return, what a call marks written, controller-command marks (telegram data, several axes)
// and severities, and the texts of the misuse report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

using Lines = std::vector<std::string>;

// A few commands of the kinds the call checks tell apart (flags 1 read, 2 write, 4 command).
constexpr char kCommands[] =
    "GetPos VML 0 - 1 0 1 1 373 1 2 1\r\n"
    "SetPos VML 0 - 1 0 1 2 373 1 2 1\r\n"
    "SetSpeed VML 0 - 1 1 1 2 374 0 2 1\r\n"
    "GetBusNode VML 0 - 1 0 1 1 890 6 2 2\r\n"
    "DoAbort VML 0 - 0 0 0 4 1 0\r\n"
    "Flags VML 0 - 0 0 1 0 2 0 2\r\n";

// The tests compile a short program and then look into the checked tree: CallOn goes from a source
// line to its call, and Argument from the call to one of its arguments. Inserting a line into a
// test program therefore shifts the numbers passed to CallOn.
class SemanticCallTest : public SemanticTest {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    SetOption(opt::DeclarationUnusedWarning, 0);
    // Some statements below are expected to report two errors or warnings, such as DoAbort = 1, so
    // the limit has to leave room for them.
    SetOption(opt::ErrorsPerStatement, 3);
  }
  // The call expression of the statement on the line (counting from 1) of the user's program.
  COperation* CallOn(int32_t line) {
    for (CNode* n : Statements()) {
      if (n->Line() != line) continue;
      if (n->Kind() == kind::Call) return static_cast<COperation*>(static_cast<CCallStatement*>(n)->CallExpression());
      if (n->Kind() == kind::Assignment) {
        // An assignment's value is a list, and only its first entry is returned. The casts are
        // unchecked, so the line asked for must have a call as its first value.
        return static_cast<COperation*>(static_cast<COperation*>(static_cast<CAssignment*>(n)->Value())->Operand(0));
      }
    }
    // ADD_FAILURE records the failure but does not leave the function, hence the null returned
    // after it.
    ADD_FAILURE() << "no call on line " << line;
    return nullptr;
  }
  static CExpression* Argument(COperation* call, int32_t index) {
    // Operand 0 of a call is what is called and operand 1 is the list of arguments, which are
    // counted from 0.
    return static_cast<COperation*>(call->Operand(1))->Operand(index);
  }
};

// A temporary is needed when an argument that is not a matching variable meets a ByRef parameter
// that the module writes. The modules stand after the calls, so what they write has to be known
// before the calls are checked.
TEST_F(SemanticCallTest, ByRefArgumentsThatNeedATemporaryGetOneForTheCallOnly) {
  SetOption(opt::TemporaryUsedWarning, 1);
  const Lines listed = Compile(
      "Dim f As Float\nDim i As Integer\n"
      "Set 5, f\n"           // 3: the literal to a written parameter; the variable needs none
      "Set f, Twice(i)\n"    // 4: the inner call's temporary is not the outer one's
      "Read 5\n"             // 5: a constant to a parameter nobody writes needs none
      "Sub Set(a As Float, b As Float)\n  a = 1\n  b = 2\nEnd Sub\n"
      "Sub Read(a As Float)\nEnd Sub\n"
      "Function Twice(v As Float) As Float\n  v = v * 2\n  Twice = v\nEnd Function\n");
  // The order shows how nested calls are handled: i is converted and given its temporary for Twice
  // first, and only then does the result of Twice get one for b.
  EXPECT_EQ(listed, (Lines{"W2340 Temporary used to pass '5' to parameter 'a' in call of 'Set'",
                           "W2339 Implicit cast of 'i' to Float may lose precision",
                           "W2340 Temporary used to pass 'i' to parameter 'v' in call of 'Twice'",
                           "W2340 Temporary used to pass 'Twice(i)' to parameter 'b' in call of 'Set'"}));
  COperation* first = CallOn(3);
  ASSERT_NE(first, nullptr);
  const auto* list = static_cast<const COperation*>(first->Operand(1));
  // The list keeps one slot for each argument, so slot numbers match argument numbers, and a slot
  // stays null where no temporary is needed, as for f here.
  ASSERT_EQ(list->TemporaryCount(), 2);
  ASSERT_NE(list->Temporary(0), nullptr);
  EXPECT_EQ(static_cast<const CSymbol*>(list->Temporary(0))->Name(), "$n0");
  EXPECT_EQ(list->Temporary(1), nullptr);
  EXPECT_NE(Argument(first, 0)->Flags() & exprmark::NeedsTemporary, 0u);
  // Set assigns to b, so passing f counts as a write to f itself; the mark is on the declared
  // symbol, not on the argument.
  EXPECT_NE(User().Find(std::string_view("f"))->Flags() & nodemark::Written, 0u);

  // The outer call holds $n0 while its second argument's call takes $n1, and both come back.
  COperation* outer = CallOn(4);
  ASSERT_NE(outer, nullptr);
  const auto* outerList = static_cast<const COperation*>(outer->Operand(1));
  auto* inner = static_cast<COperation*>(Argument(outer, 1));
  const auto* innerList = static_cast<const COperation*>(inner->Operand(1));
  ASSERT_NE(outerList->Temporary(1), nullptr);
  ASSERT_NE(innerList->Temporary(0), nullptr);
  // Both slots are expected to name $n0. The call of Twice gives its temporary back when its check
  // ends, and the outer call asks for one for the result only after that, so the same variable
  // serves twice.
  EXPECT_EQ(static_cast<const CSymbol*>(innerList->Temporary(0))->Name(), "$n0");
  EXPECT_EQ(static_cast<const CSymbol*>(outerList->Temporary(1))->Name(), "$n0");
  EXPECT_EQ(User().TemporariesInUse(true), 0);
  EXPECT_EQ(User().TemporariesAllocated(true), 1);
  // Read never writes its parameter, so the constant is passed without a temporary and the slot
  // stays empty.
  EXPECT_EQ(static_cast<const COperation*>(CallOn(5)->Operand(1))->Temporary(0), nullptr);
}

TEST_F(SemanticCallTest, ACallThatFailsGivesItsTemporariesBack) {
  // With these warnings off, the list below holds just the two errors.
  SetOption(opt::TemporaryUsedWarning, 0);
  // Each failing call took a temporary before its error; a leak would number the next one $n1.
  EXPECT_EQ(Compile("Dim s As String\nThree 1, , 3\nThree 1, 2, s\nThree 1, 2, 3\n"
                    "Sub Three(a As Float, b As Float, c As Float)\n  a = b + c\nEnd Sub\n"),
            (Lines{"E2313 Parameter 'b' missing in call 'Three 1, , 3'",
                   "E2367 Expected <float> found 's' in 'Three 1, 2, s'"}));
  EXPECT_EQ(User().TemporariesInUse(true), 0);
  const auto* list = static_cast<const COperation*>(CallOn(4)->Operand(1));
  ASSERT_NE(list->Temporary(0), nullptr);
  EXPECT_EQ(static_cast<const CSymbol*>(list->Temporary(0))->Name(), "$n0");
}

TEST_F(SemanticCallTest, ArgumentsMatchTheirParameters) {
  // Keeps the temporaries visible in the diagnostics, so the empty list for Take f also proves
  // that a matching variable is passed directly.
  SetOption(opt::TemporaryUsedWarning, 1);
  struct Case {
    const char* call;
    Lines listed;
  };
  // Whole declares values() and uses one index, so row fits and the two-dimensional grid does not.
  // A bracketed list repeats the call for its elements only as the sole argument of Take; among
  // the three arguments of Wide it is a bad parameter.
  const Case cases[] = {
      {"Take f", {}},
      {"Take i", {"W2339 Implicit cast of 'i' to Float may lose precision",
                  "W2340 Temporary used to pass 'i' to parameter 'x' in call of 'Take'"}},
      {"Take f + 1", {"W2340 Temporary used to pass 'f + 1' to parameter 'x' in call of 'Take'"}},
      {"Take", {"E2315 Incorrect number of parameters in 'Take'"}},
      {"Take 1, 2", {"E2315 Incorrect number of parameters in 'Take 1, 2'"}},
      {"Wide(, , f)", {"E2313 Parameters 'a' and 'b' missing in call 'Wide(, , f)'"}},
      {"Whole grid", {"E2316 Dimensions of 'grid' incompatible with usage in 'Whole'"}},
      {"Whole row", {}},
      {"Whole f", {"E2328 Expected <array> found 'f' in 'Whole f'"}},
      // The call is made for each element: the constants need temporaries one by one.
      {"Take([1, 2])",
       {"W2340 Temporary used to pass '1' to parameter 'x' in call of 'Take'",
        "W2340 Temporary used to pass '2' to parameter 'x' in call of 'Take'"}},
      {"Wide(1, [1, 2], 3)", {"E2313 Bad parameter '[1, 2]' in 'Wide(1, [1, 2], 3)'"}},
      {"f", {"E2319 Variable 'f' is not callable"}},
  };
  const std::string declarations =
      "Dim f As Float\nDim i As Integer\nDim grid(2, 2) As Float\nDim row(3) As Float\n";
  // Take and Whole assign to their parameters, which is what makes a literal or a converted value
  // need a temporary. Wide has an empty body, so its cases are about missing and bad arguments
  // alone.
  const std::string modules =
      "Sub Take(x As Float)\n  x = 1\nEnd Sub\nSub Wide(a, b, c)\nEnd Sub\n"
      "Sub Whole(values() As Float)\n  values(1) = 0\nEnd Sub\n";
  for (const Case& c : cases) {
    EXPECT_EQ(Compile(declarations + c.call + "\n" + modules), c.listed) << c.call;
  }
}

TEST_F(SemanticCallTest, WhatACallMarks) {
  Check("Dim f As Float\nDim t As Time\nSub Set(a As Float)\n  a = 1\nEnd Sub\nSub Keep(w As Time)\nEnd Sub\n"
        "Set f\nKeep t\n");
  // A Sub with its body counts as one statement here, so after two declarations and two Subs the
  // calls are at indexes 4 and 5.
  const std::vector<CNode*> nodes = Statements();
  // A variable passed to a parameter the Subroutine writes is written.
  S().CheckStatement(nodes[4]);
  // The mark is looked for on the declaration of f, which is statement 0.
  EXPECT_NE(nodes[0]->Flags() & nodemark::Written, 0u);
  // A Time passed by reference travels as the Time it is.
  S().CheckStatement(nodes[5]);
  auto* keep = static_cast<COperation*>(static_cast<CCallStatement*>(nodes[5])->CallExpression());
  EXPECT_EQ(Argument(keep, 0)->TypeCode(), type::Time);
  EXPECT_EQ(Argument(keep, 0)->Flags() & exprmark::TimeAsInteger, 0u);
  // Keep t is written without brackets but has the same tree as a bracketed call: a call operator
  // over a bracket list.
  EXPECT_EQ(keep->OperatorId(), op::CallOp);
  EXPECT_EQ(static_cast<COperation*>(keep->Operand(1))->OperatorId(), op::BracketList);
  EXPECT_EQ(Listed(), Lines{});

  // By value a Time read as an integer is passed as the Time it is, too.
  Check("Dim t As Time\nSub Keep(ByVal w As Time)\nEnd Sub\nKeep t\n");
  S().CheckStatement(Statements()[2]);
  keep = static_cast<COperation*>(static_cast<CCallStatement*>(Statements()[2])->CallExpression());
  EXPECT_EQ(Argument(keep, 0)->TypeCode(), type::Time);
  EXPECT_EQ(Argument(keep, 0)->Flags() & exprmark::TimeAsInteger, 0u);
}

// A mark needs both the option switched on and a code for the value's type. The first case sets
// both codes with the option off and expects no marks; 0x40000 is code 4 in the upper half, so
// only Float values are marked, and 0x1 marks only Integers.
TEST_F(SemanticCallTest, ControllerValuesCarryTelegramMarksWhenTheTargetTransformsThem) {
  LoadSymbols(kCommands);
  const std::string program = "Dim f As Float\nDim n As Integer\nf = GetPos(1)\nSetPos(2) = f\nn = GetBusNode(3)\n";
  struct Case {
    int32_t transform;  // option 22
    int32_t codes;      // integer code | float code << 16
    bool floatMarked;
    bool integerMarked;
  };
  const Case cases[] = {{0, 0x10001, false, false}, {1, 0, false, false}, {1, 0x40000, true, false},
                        {1, 0x1, false, true}};
  for (const Case& c : cases) {
    // AccessOption takes the value through a pointer, so it gets a local copy instead of the
    // constant case.
    int32_t codes = c.codes;
    ASSERT_EQ(C().AccessOption(static_cast<uint32_t>(opt::DataTransformationCodes), &codes), 0);
    SetOption(opt::TransformTelegram, c.transform);
    ASSERT_EQ(Compile(program), Lines{}) << c.codes;
    const auto marked = [](const CExpression* e, uint32_t mark) { return (e->Flags() & mark) != 0; };
    COperation* read = CallOn(3);
    EXPECT_EQ(marked(read, exprmark::TelegramRead), c.floatMarked) << c.codes;
    // The axis is an Integer argument sent to the controller.
    EXPECT_EQ(marked(Argument(read, 0), exprmark::TelegramWrite), c.integerMarked) << c.codes;
    // CallOn does not fit this line, because the value assigned to SetPos(2) is the variable f and
    // not a call. Index 3 follows two declarations and the GetPos line.
    auto* write = static_cast<CAssignment*>(Statements()[3]);
    EXPECT_EQ(marked(static_cast<COperation*>(write->Value())->Operand(0), exprmark::TelegramWrite), c.floatMarked);
    // GetBusNode returns an Integer, so its result follows the integer code while the result of
    // GetPos follows the float code.
    EXPECT_EQ(marked(CallOn(5), exprmark::TelegramRead), c.integerMarked) << c.codes;
  }
}

TEST_F(SemanticCallTest, ControllerCommandCountsAndSeverities) {
  LoadSymbols(kCommands);
  SetOption(opt::OptionalParameterWarning, 1);
  struct Case {
    int32_t mismatchLevel;  // option 46
    const char* statement;
    Lines listed;
  };
  // Option 46 sets how a wrong number of values is reported: 0 is silent, 1 warns and 2 is an
  // error. Two axes with one value are too few, unless a closing semicolon accepts the shortage;
  // the same semicolon after a full count is itself an error. Leaving the axes out is only a
  // warning for SetPos but an error for SetSpeed.
  const Case cases[] = {
      {1, "SetPos(1) = 1, 2, 3", {"W2331 Too many RHS's in 'SetPos(1) = 1, 2, 3'"}},
      {2, "SetPos(1) = 1, 2, 3", {"E2331 Too many RHS's in 'SetPos(1) = 1, 2, 3'"}},
      {0, "SetPos(1) = 1, 2, 3", {}},
      {1, "SetPos([1, 2]) = 1", {"W2380 Too few RHS's in 'SetPos([1, 2]) = 1'"}},
      {1, "SetPos([1, 2]) = 1;", {}},
      {2, "SetPos(1) = 1;", {"E2334 Unexpected semi-colon in 'SetPos(1) = 1;'"}},
      {1, "SetPos = 1, 2", {"W2371 Default axes used in 'SetPos'"}},
      {1, "SetSpeed = 1", {"E2315 Incorrect number of parameters in 'SetSpeed'"}},
      {1, "n = GetBusNode", {"W2371 Default node used in 'GetBusNode'"}},
      {1, "n = GetPos([0, 1, 2])", {"W2339 Implicit cast of 'GetPos' to Integer may lose precision"}},
      {1, "n = GetPos([0, 1], 2)", {"E2315 Incorrect number of parameters in 'GetPos([0, 1], 2)'"}},
      {1, "n = GetPos([0], [1])", {"E2315 Incorrect number of parameters in 'GetPos([0], [1])'"}},
      {1, "n = GetPos(, )", {"E2315 Incorrect number of parameters in 'GetPos(, )'"}},
      {1, "n = Flags", {"E2318 VML API function 'Flags' called as a function"}},
      {1, "Flags = 1", {"E2318 VML API function 'Flags' is written to"}},
      // The count is checked before the role: a command takes no values.
      {1, "DoAbort = 1", {"W2331 Too many RHS's in 'DoAbort = 1'", "E2318 VML API command 'DoAbort' is written to"}},
      {1, "SetPos 1", {"E2318 VML API write only function 'SetPos' called as a command in 'SetPos 1'"}},
  };
  for (const Case& c : cases) {
    // Set for each case, since the level would otherwise carry over from the one before.
    SetOption(opt::LhsRhsMismatchWarning, c.mismatchLevel);
    EXPECT_EQ(Compile(std::string("Dim n As Integer\n") + c.statement + "\n"), c.listed)
        << c.statement << " at " << c.mismatchLevel;
  }
  // The several-axes read is an Integer whatever the command's type.
  Compile("Dim n As Integer\nn = GetPos([0, 1])\n");
  COperation* read = CallOn(2);
  // GetPos on a single axis is a Float, so the type here comes from the bracketed list of axes and
  // not from the command.
  EXPECT_EQ(read->TypeCode(), type::Integer);
  EXPECT_NE(read->Flags() & exprmark::SeveralAxesRead, 0u);
}

TEST_F(SemanticCallTest, TheMisuseReportNamesWhatWasMisused) {
  // The calls below all report against the same statement, so its limit is set far above what they
  // add up to.
  SetOption(opt::ErrorsPerStatement, 100);
  Check("Dim v As Integer\nSub S()\nEnd Sub\nv = 1\n");
  CNode* statement = Statements()[2];
  // The marks choose the wording: AssignmentTarget gives "is written to", StatementCall a use as a
  // command, and 0 a use as a function. A null symbol makes the expression's own keyword decide
  // what is named. The lambda owns the expression and lends it to CheckMisuse for the one call.
  const auto misuse = [&](CSymbol* symbol, std::unique_ptr<CExpression> expression, uint32_t marks) {
    expression->SetFlags(marks);
    // Empties the list first, so that entry 0 belongs to this call and not to an earlier one.
    C().Diagnostics().Truncate(0);
    EXPECT_FALSE(S().CheckMisuse(statement, symbol, expression.get()));
    const Lines listed = Listed();
    // If nothing was reported, an empty text makes the comparison fail cleanly instead of reading
    // past the end of the list.
    return listed.empty() ? std::string() : listed[0];
  };
  const auto leaf = [](const char* text, int32_t token) { return std::make_unique<CLeaf>(text, token); };
  CSymbol* sub = User().Find(std::string_view("S"));
  CSymbol* variable = User().Find(std::string_view("v"));
  EXPECT_EQ(misuse(sub, leaf("S", tok::Identifier), exprmark::AssignmentTarget),
            "E2318 Subroutine 'S' is written to in 'v = 1'");
  // The leaf is spelled s although the symbol is S: the message repeats the spelling used in the
  // expression, not the declared one.
  EXPECT_EQ(misuse(sub, leaf("s", tok::Identifier), 0), "E2318 Subroutine 's' called as a function");
  EXPECT_EQ(misuse(variable, leaf("v", tok::Identifier), exprmark::StatementCall), "E2319 Variable 'v' is not callable");
  // Built-in keywords by their set: Sin (139) is a function, Run (65) a command, Then (19) neither.
  EXPECT_EQ(misuse(nullptr, leaf("Sin", 139), exprmark::StatementCall), "E2318 Intrinsic function 'Sin' called as a command");
  EXPECT_EQ(misuse(nullptr, leaf("Run", 65), 0), "E2318 Intrinsic command 'Run' called as a function");
  EXPECT_EQ(misuse(nullptr, leaf("Then", tok::Then), exprmark::AssignmentTarget),
            "E2318 Reserved word 'Then' is written to in 'v = 1'");
  // A full call, unlike a bare name, adds its own text to the message, so this one ends with in
  // 'Run(1)' where the leaf above has no such ending.
  auto call = std::make_unique<COperation>(op::CallOp, leaf("Run", 65),
                                           std::make_unique<COperation>(op::BracketList, leaf("1", tok::IntegerLiteral)));
  EXPECT_EQ(misuse(nullptr, std::move(call), 0), "E2318 Intrinsic command 'Run' called as a function in 'Run(1)'");
}

}  // namespace
}  // namespace vm::compiler::testing
