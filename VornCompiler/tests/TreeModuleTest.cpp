/*
 * Tests what a module gathers while its code is made (temporaries, data pairs and data size), and
 * how instructions hold their operands. The fixture builds a fresh engine for each TEST_F case,
 * and most cases hang a Sub, Function or Task under the user task, call it directly and read back
 * its list or counts. The bool passed to the temporary methods picks one of two separate stacks:
 * true for numeric ones named $n0, $n1 and on, false for string ones named $s0, $s1 and on. The
 * order of requests and releases therefore decides which node comes back.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "TreeFixture.h"

namespace vm::compiler::testing {
namespace {

// The names of a module's list, joined by blanks.
std::string Names(const CModule& module) {
  std::string joined;
  for (const CNode* n = module.Head(); n != nullptr; n = n->Next()) {
    if (!joined.empty()) joined += ' ';
    // A Return has no name, so a marker stands in for it. Any other node is cast to a symbol
    // unchecked, so a module passed here may hold only symbols and Returns.
    joined += n->Kind() == kind::Return ? std::string("<return>") : static_cast<const CSymbol*>(n)->Name();
  }
  return joined;
}

TEST_F(TreeTest, TemporariesAreReusedLikeAStack) {
  CSubroutine& sub = *Make<CSubroutine>(User(), "S");
  CTemporary* n0 = sub.GetTemporary(true, C());
  CTemporary* n1 = sub.GetTemporary(true, C());
  sub.ReleaseTemporary(true);
  // With $n0 and $n1 in use, the release above frees the later one, so this request gets $n1 back
  // and no third node is made: in use and allocated both stay at 2.
  CTemporary* again = sub.GetTemporary(true, C());
  EXPECT_EQ(n0->Name(), "$n0");
  EXPECT_EQ(again, n1);
  EXPECT_EQ(again->Name(), "$n1");
  EXPECT_EQ(Names(sub), "$n0 $n1");
  // The lookup ignores case: the node is named $n1 and asked for as $N1.
  EXPECT_EQ(sub.Find("$N1"), n1);
  EXPECT_EQ(sub.TemporariesInUse(true), 2);
  EXPECT_EQ(sub.TemporariesAllocated(true), 2);
  EXPECT_EQ(n0->Parent(), &sub);
  EXPECT_EQ(n0->Line(), 0);
  EXPECT_TRUE(n0->IsNumeric());
  EXPECT_EQ(n0->SizeInWords(), 1);

  // Released down to none, the next requests walk the same temporaries again.
  for (int i = 0; i < 3; ++i) sub.ReleaseTemporary(true);  // one release more than requests
  // Two were in use and three releases were made. The extra one must leave the count at zero; if
  // it went to -1, the requests that follow would no longer start at $n0.
  EXPECT_EQ(sub.GetTemporary(true, C()), n0);
  EXPECT_EQ(sub.GetTemporary(true, C()), n1);
  EXPECT_EQ(sub.GetTemporary(true, C())->Name(), "$n2");
}

TEST_F(TreeTest, TemporariesStandAfterTheParametersInTheirOrder) {
  // The size is set before any string temporary is requested, since s0 is expected to take its
  // element size of 40 from this option.
  SetOption(opt::StringSize, 40);
  CFunction& f = *Make<CFunction>(User(), "F");
  Make<CReturnVariable>(f, "F");
  Make<CParameter>(f, "a");
  Make<CParameter>(f, "b");
  Make<CVariable>(f, "local");
  CTemporary* s0 = f.GetTemporary(false, C());
  f.GetTemporary(true, C());
  f.GetTemporary(false, C());
  f.GetTemporary(true, C());
  // The requests came as string, numeric, string, numeric, yet the numeric ones stand together
  // ahead of the string ones, after the last parameter and before the local variable.
  // ParameterCount must still be 2 with the temporaries next to the parameters.
  EXPECT_EQ(Names(f), "F a b $n0 $n1 $s0 $s1 local");
  EXPECT_EQ(f.ParameterCount(), 2);
  EXPECT_EQ(f.ReturnVariable()->Name(), "F");
  EXPECT_TRUE(s0->IsString());
  EXPECT_EQ(s0->ElementSize(), 40);
  // Forty bytes would fill ten words of four bytes; a string temporary takes one word more than
  // that.
  EXPECT_EQ(s0->SizeInWords(), 11);

  // A Sub without parameters whose list begins with a declaration.
  CSubroutine& sub = *Make<CSubroutine>(User(), "S");
  Make<CVariable>(sub, "d");
  Add<CReturn>(sub, &sub);
  sub.GetTemporary(false, C());
  sub.GetTemporary(true, C());
  // With no parameter to stand behind, the temporaries go to the front of the list, here in the
  // order they were requested, string first.
  EXPECT_EQ(Names(sub), "$s0 $n0 d <return>");
  EXPECT_EQ(sub.ParameterCount(), 0);
  EXPECT_EQ(sub.ReturnVariable(), nullptr);

  CSubroutine& empty = *Make<CSubroutine>(User(), "E");
  empty.GetTemporary(true, C());
  EXPECT_EQ(Names(empty), "$n0");
}

TEST_F(TreeTest, DataPairsAndDataSizes) {
  CTask& task = *Make<CTask>(User(), "T");
  CSubroutine& sub = *Make<CSubroutine>(User(), "S");
  for (int32_t v : {1, 2, 3, 4, 5}) task.AddDataPair(v, v * 10);
  EXPECT_EQ(task.DataPairCount(), 5);
  int32_t a = 0;
  int32_t b = 0;
  task.DataPair(4, a, b);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 50);
  // The valid indexes are 0 to 4. Reading at the count itself throws and does not return a default
  // pair.
  EXPECT_THROW(task.DataPair(5, a, b), CDiagnostic);
  // A shift moves the data of every pair, those kept in the module itself and those beside it,
  // and never the tables.
  task.ShiftDataPairs(100);
  for (int32_t i = 0; i < 5; ++i) {
    task.DataPair(i, a, b);
    // The first value of pair i was i + 1, so after the shift by 100 pair 0 reads 101 and pair 4
    // reads 105, while the second values keep 10 to 50.
    EXPECT_EQ(a, i + 101) << i;
    EXPECT_EQ(b, (i + 1) * 10) << i;
  }

  CVariable words(nullptr, 1, "w");
  words.SetElementCount(6);
  task.AddData(words, Program());
  sub.AddData(words, Program());
  EXPECT_EQ(task.DataSize(), 6);
  EXPECT_EQ(sub.DataSize(), 6);
  // Both modules added six words, but the program's total is 6 and not 12, because the Sub's words
  // count only in the Sub.
  EXPECT_EQ(Program().GlobalDataSize(), 6);  // only the task's data is global
}

// A module holds what its checks and code make of it (temporaries, data pairs, data size) only from
// the first of them on, and none again after a reset: a long program's Subs wait for their code
// with their heads alone, so a head stays small.
TEST_F(TreeTest, AModuleHoldsWhatItsCodeMakesOnlyOnceMade) {
  // An upper limit, so a smaller head passes. A new member in the head of a Sub or its bases
  // counts against it even for modules that have no code yet.
  EXPECT_LE(sizeof(CSubroutine), 136u);
  CTask& task = *Make<CTask>(User(), "T");
  CSubroutine& sub = *Make<CSubroutine>(User(), "S");
  // Reads every count of a module that has made nothing. Each must answer zero without the storage
  // behind it, and even pair 0 must be refused.
  const auto nothingMade = [](const CModule& m) {
    int32_t a = 0;
    int32_t b = 0;
    EXPECT_EQ(m.DataSize(), 0) << m.Name();
    EXPECT_EQ(m.DataPairCount(), 0) << m.Name();
    EXPECT_EQ(m.DataValueCount(), 0) << m.Name();
    EXPECT_THROW(m.DataPair(0, a, b), CDiagnostic) << m.Name();
    for (const bool numeric : {true, false}) {
      EXPECT_EQ(m.TemporariesInUse(numeric), 0) << m.Name();
      EXPECT_EQ(m.TemporariesAllocated(numeric), 0) << m.Name();
    }
  };
  nothingMade(task);
  nothingMade(sub);
  // A release or a shift before anything is made changes nothing.
  sub.ReleaseTemporary(true);
  sub.ShiftDataPairs(4);
  nothingMade(sub);
  EXPECT_EQ(sub.GetTemporary(true, C())->Name(), "$n0");
  // Taking a numeric temporary creates the storage for both kinds, or at least must not make the
  // string count read as used.
  EXPECT_EQ(sub.TemporariesInUse(false), 0);

  CVariable words(nullptr, 1, "w");
  words.SetElementCount(3);
  // The task is still untouched here, while the Sub already holds $n0 from above, so the reset is
  // tried on a module with one kind of temporary and on one with both.
  for (CModule* m : {static_cast<CModule*>(&task), static_cast<CModule*>(&sub)}) {
    m->AddData(words, Program());
    m->AddDataPair(7, 70);
    m->GetTemporary(false, C());
    m->ResetModule(C());
    nothingMade(*m);
    // Numbering starts over after a reset: the string temporary taken before it was $s0 too, and
    // the next one is not $s1.
    EXPECT_EQ(m->GetTemporary(false, C())->Name(), "$s0") << m->Name();
  }
}

TEST(TreeOperands, EqualityByKind) {
  const auto i = [](int32_t v) { return CNumberOperand::Integer(v); };
  const auto f = [](float v) { return CNumberOperand::Float(v); };
  const auto text = [](int32_t k, const char* t) { return CTextOperand(k, t); };
  EXPECT_TRUE(Equal(*i(5), *i(5)));
  EXPECT_FALSE(Equal(*i(5), *i(6)));
  // Operands of different kinds are unequal even when their numbers are the same.
  EXPECT_FALSE(Equal(*i(0), *f(0.0f)));
  EXPECT_TRUE(Equal(*f(0.1f), *f(static_cast<float>(0.1))));
  EXPECT_TRUE(Equal(text(operandkind::String, "a"), text(operandkind::String, "a")));
  EXPECT_FALSE(Equal(text(operandkind::String, "a"), text(operandkind::String, "A")));
  // Identifier operands do not compare equal even with the same text, unlike string operands, so
  // code that compares operands can't use this to tell that two names match.
  EXPECT_FALSE(Equal(text(operandkind::Identifier, "a"), text(operandkind::Identifier, "a")));
  // Asking an operand for a value of another kind gives an empty text or zero and does not throw.
  EXPECT_EQ(i(7)->TextValue(), "");
  EXPECT_EQ(text(operandkind::String, "x").IntValue(), 0);
}

TEST_F(TreeTest, InstructionsCopyTheirOperandsAndConvertLeaves) {
  CAssembler block(&User(), 1);
  auto original = std::make_unique<CInstructionNode>(&block, 9, tok::FirstInstruction + 5);
  // The reference stays valid after the unique_ptr is moved into the block below, since only the
  // ownership moves and the node stays where it is.
  CInstructionNode& node = *original;
  CInstruction& first = node.Instruction();
  first.AddOperandFrom(CLeaf("counter", tok::Identifier));
  first.AddOperandFrom(CLeaf("16#FFFFFFFF", tok::IntegerLiteral));
  first.AddOperandFrom(CLeaf("2.5", tok::FloatLiteral));
  first.AddOperandFrom(CLeaf("hi\n", tok::StringLiteral));
  first.AddOperandFrom(CLeaf("4294967297", tok::IntegerLiteral));  // truncated to 32 bits: 1
  first.AddOperandFrom(CLeaf("If", tok::If));                       // adds nothing
  first.AddBoolOperand(true);
  first.SetAddress(12);
  node.SetFlags(0x40);
  node.SetTrailingComment("note");
  node.SetLeadingComments(std::make_unique<CRemark>(nullptr, 8, "above"));
  block.Append(std::move(original));
  EXPECT_EQ(node.Parent(), &block);
  EXPECT_EQ(first.Line(), 9);
  // Seven operands were offered and six are held, because the If keyword added none. The boolean
  // therefore sits at index 5 and reads as 1.
  ASSERT_EQ(first.OperandCount(), 6);
  EXPECT_EQ(first.Operand(0)->OperandKind(), operandkind::Identifier);
  EXPECT_EQ(first.Operand(1)->IntValue(), -1);
  EXPECT_FLOAT_EQ(first.Operand(2)->FloatValue(), 2.5f);
  EXPECT_EQ(first.Operand(3)->TextValue(), "hi\n");
  EXPECT_EQ(first.Operand(4)->IntValue(), 1);
  EXPECT_EQ(first.Operand(5)->IntValue(), 1);
  // Reading past the end gives null, whereas setting past the end throws, as the last line of this
  // test checks.
  EXPECT_EQ(first.Operand(6), nullptr);

  {
    CInstruction copy(first);
    EXPECT_EQ(copy.Line(), 9);
    EXPECT_EQ(copy.Address(), 12);
    EXPECT_EQ(copy.InstructionKind(), tok::FirstInstruction + 5);
    ASSERT_EQ(copy.OperandCount(), 6);
    // The copy has operand objects of its own. If it shared them, the changes below would show in
    // the first instruction and both would own the same objects.
    EXPECT_NE(copy.Operand(3), first.Operand(3));
    copy.SetStringOperand(3, "changed");
    copy.SetIntOperand(1, 4);
    copy.SetFloatOperand(2, 1.0f);
    copy.SetOperandFrom(0, CLeaf("'A'", tok::CharacterLiteral));
    copy.RemoveOperand(5);
    EXPECT_EQ(copy.OperandCount(), 5);
  }
  // The copy's changes and its destruction leave the first instruction's operands as they were.
  EXPECT_EQ(first.Operand(3)->TextValue(), "hi\n");
  EXPECT_EQ(first.Operand(1)->IntValue(), -1);
  EXPECT_EQ(first.Operand(0)->TextValue(), "counter");
  EXPECT_EQ(first.OperandCount(), 6);
  EXPECT_THROW(first.SetIntOperand(6, 0), CDiagnostic);
}

}  // namespace
}  // namespace vm::compiler::testing
