#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "TreeFixture.h"

namespace vm::compiler::testing {
namespace {

struct LiteralValueCase {
  const char* text;
  double value;
};

TEST(TreeLiterals, ValuesOfEveryLiteralForm) {
  const LiteralValueCase cases[] = {
      // Radix forms: the digits as an unsigned 32-bit number, taken as signed.
      {"16#FF", 255},
      {"16#ff", 255},
      {"2#1010", 10},
      {"8#17", 15},
      {"16#FFFFFFFF", -1},
      {"16#1_0000", 65536},
      {"36#Z", 35},
      {"0x1F", 31},
      {"0XffFF_ffFF", -1},
      {"0101", 5},
      {"0", 0},
      {"0.25", 0.25},
      {"1_000", 1000},
      {"12.5e2", 1250},
      {"-7", -7},
      {"-16#10", -16},
      {"2#1012", 5},      // reading stops at the first character that is no digit of the radix
      {"99#12", 0},       // no such radix
      // Durations in milliseconds.
      {"t#1h30m", 5400000},
      {"time#1.5s", 1500},
      {"T#250ms", 250},
      {"t#2m5", 120000},
      {"TIME#1d", 86400000},
      {"t#1MS", 1},
      {"t#0.4ms", 0},
      {"t#2.5ms", 3},
      {"t#1_000ms", 1000},
      {"t#5x3s", 0},      // an unknown unit ends the reading
      // Addresses in signed 32-bit arithmetic.
      {"ip#10.0.0.1", 167772161},
      {"IP#192.168.0.1", -1062731775},
      {"ip#255.255.255.255", -1},
  };
  for (const auto& k : cases) EXPECT_DOUBLE_EQ(CLeaf::LiteralValue(k.text), k.value) << k.text;
  EXPECT_DOUBLE_EQ(CLeaf("16#FF", tok::IntegerLiteral).Value(), 255);
}

// Plain decimal integers take a short reading; it must give the very double the general one
// gives, at its edges too: the longest short number, the first past it, one a double rounds and
// a negative zero.
TEST(TreeLiterals, PlainDecimalIntegersReadExactlyAsTheGeneralReading) {
  const LiteralValueCase cases[] = {
      {"7", 7},
      {"2147483647", 2147483647.0},
      {"2147483648", 2147483648.0},
      {"-2147483649", -2147483649.0},
      {"999999999999999", 999999999999999.0},
      {"1000000000000000", 1e15},
      {"9007199254740993", 9007199254740992.0},  // rounded to the even neighbour
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"12abc", 12},
      {"1_5", 15},
      {"00", 0},
      {"010", 2},
  };
  for (const auto& k : cases) EXPECT_EQ(CLeaf::LiteralValue(k.text), k.value) << k.text;
  EXPECT_FALSE(std::signbit(CLeaf::LiteralValue("0")));
  EXPECT_TRUE(std::signbit(CLeaf::LiteralValue("-0")));
  EXPECT_EQ(CLeaf::LiteralValue(std::string(400, '1')), HUGE_VAL);
  EXPECT_EQ(CLeaf("42", tok::IntegerLiteral).Value(), 42);
}

TEST(TreeExpressions, EqualComparesStructureAndNamesWithoutCase) {
  const auto call = [](int32_t id) { return Op(id, Name("x"), Op(op::BracketList, Int("1"))); };
  EXPECT_TRUE(Equal(Name("Abc").get(), Name("aBC").get()));
  EXPECT_FALSE(Equal(Int("1").get(), Int("01").get()));
  EXPECT_TRUE(Equal(call(op::CallOrIndex).get(), call(op::CallOp).get()));
  EXPECT_TRUE(Equal(call(op::IndexOp).get(), call(op::CallOrIndex).get()));
  EXPECT_FALSE(Equal(call(op::CallOp).get(), call(op::IndexOp).get()));
  EXPECT_FALSE(Equal(Op(op::Add, Name("a"), Name("b")).get(), Op(op::Add, Name("b"), Name("a")).get()));
  EXPECT_FALSE(Equal(Op(op::Add, Name("a")).get(), Op(op::Add, Name("a"), Name("b")).get()));
  EXPECT_FALSE(Equal(Name("a").get(), Op(op::Add, Name("a")).get()));
  EXPECT_TRUE(NotEqual(Name("a").get(), nullptr));
  EXPECT_TRUE(Equal(nullptr, nullptr));
}

TEST(TreeExpressions, OperandsOwnershipAndTheRepeatedLastValue) {
  auto list = Op(op::ValueList, Int("1"), Int("2"), Int("3"));
  EXPECT_EQ(list->Operand(0)->Parent(), list.get());
  EXPECT_EQ(list->Operand(5), nullptr);
  list->SetFlags(exprflag::RepeatLast);
  EXPECT_EQ(list->Operand(5), list->Operand(2));
  EXPECT_EQ(Op(op::ValueList)->Operand(0), nullptr);
  list->ClearFlags(exprflag::RepeatLast);
  EXPECT_EQ(list->Operand(3), nullptr);

  list->SetOperand(1, Name("b"));
  list->SetOperand(1, nullptr);  // ignored
  list->AddOperand(nullptr);     // ignored
  EXPECT_EQ(static_cast<CLeaf*>(list->Operand(1))->Text(), "b");
  EXPECT_EQ(list->Operand(1)->Parent(), list.get());
  list->RemoveOperand(0);
  ASSERT_EQ(list->OperandCount(), 2);
  EXPECT_EQ(static_cast<CLeaf*>(list->Operand(0))->Text(), "b");
  auto taken = list->ReleaseOperand(1);
  EXPECT_EQ(taken->Parent(), nullptr);
  list->SetOperand(1, Op(op::Negate, std::move(taken)));
  EXPECT_EQ(static_cast<COperation*>(list->Operand(1))->OperatorId(), op::Negate);
  EXPECT_THROW(list->SetOperand(2, Int("9")), CDiagnostic);
}

TEST(TreeExpressions, CloneIsDeepAndKeepsFlagsTypesAndTemporaries) {
  CVariable temporaryA(nullptr, 0, "$n0");
  CVariable temporaryB(nullptr, 0, "$n1");
  auto call = Op(op::CallOrIndex, Name("Sub1"), Op(op::BracketList, Int("1"), Name("v")));
  call->SetFlags(exprflag::CallStatement);
  call->SetTypeCode(type::Float);
  // The first operand passed through a temporary: one temporary travels with the copy.
  call->Operand(0)->SetFlags(exprflag::ThroughTemporary);
  call->AllocateTemporaries(2);
  call->SetTemporary(0, &temporaryA);
  call->SetTemporary(1, &temporaryB);
  auto copy = call->Clone();
  ASSERT_FALSE(copy->IsLeaf());
  auto* c = static_cast<COperation*>(copy.get());
  EXPECT_TRUE(Equal(c, call.get()));
  EXPECT_EQ(c->Flags(), exprflag::CallStatement);
  EXPECT_EQ(c->TypeCode(), type::Float);
  EXPECT_NE(c->Operand(1), call->Operand(1));
  EXPECT_EQ(c->Operand(1)->Parent(), c);
  EXPECT_EQ(c->Temporary(0), &temporaryA);
  EXPECT_EQ(c->Temporary(1), nullptr);
  call.reset();  // the copy stands alone
  EXPECT_EQ(static_cast<CLeaf*>(static_cast<COperation*>(c->Operand(1))->Operand(1))->Text(), "v");
}

// A call's temporaries, one for each argument, read as none taken until one is, however the
// list is made and whatever its operands do after.
TEST(TreeExpressions, TemporariesListedReadAsNoneTakenUntilOneIs) {
  CVariable temporary(nullptr, 0, "$n0");
  const auto list = [] { return Op(op::BracketList, Int("1"), Name("v"), Name("w")); };
  const struct {
    const char* name;
    int32_t listed;      // the count AllocateTemporaries is given (-1: none listed)
    int32_t taken;       // the place of the temporary taken (-1: none)
    int32_t change;      // 1: an operand added after, -1: one removed after, 0: none
    int32_t count;       // TemporaryCount after
  } cases[] = {
      {"none listed", -1, -1, 0, 0},
      {"one for each operand, none taken", 3, -1, 0, 3},
      {"one for each operand, the last taken", 3, 2, 0, 3},
      {"fewer than the operands", 2, 1, 0, 2},
      {"more than the operands", 5, 4, 0, 5},
      {"an operand added after", 3, -1, 1, 3},
      {"an operand removed after", 3, -1, -1, 3},
      {"taken, then an operand added", 3, 0, 1, 3},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto operation = list();
    if (each.listed >= 0) operation->AllocateTemporaries(each.listed);
    if (each.taken >= 0) operation->SetTemporary(each.taken, &temporary);
    if (each.change > 0) operation->AddOperand(Int("4"));
    if (each.change < 0) operation->RemoveOperand(0);
    EXPECT_EQ(operation->TemporaryCount(), each.count);
    for (int32_t i = 0; i < each.count; ++i) {
      EXPECT_EQ(operation->Temporary(i), i == each.taken ? &temporary : nullptr) << i;
    }
    EXPECT_THROW(operation->Temporary(each.count), CDiagnostic);
    EXPECT_THROW(operation->Temporary(-1), CDiagnostic);
    if (each.listed >= 0) EXPECT_THROW(operation->SetTemporary(each.count, &temporary), CDiagnostic);
    // A copy lists as many, and carries none that no operand passed through.
    auto copy = operation->Clone();
    const auto* c = static_cast<const COperation*>(copy.get());
    EXPECT_EQ(c->TemporaryCount(), each.count);
    for (int32_t i = 0; i < each.count; ++i) EXPECT_EQ(c->Temporary(i), nullptr) << i;
    // Listed again, none is taken.
    if (each.listed >= 0) {
      operation->AllocateTemporaries(operation->OperandCount());
      EXPECT_EQ(operation->TemporaryCount(), operation->OperandCount());
      for (int32_t i = 0; i < operation->OperandCount(); ++i) EXPECT_EQ(operation->Temporary(i), nullptr) << i;
    }
  }
}

TEST(TreeExpressions, LeafClassesAndOperatorStrengths) {
  EXPECT_TRUE(CLeaf("1", tok::IntegerLiteral).IsLiteral());
  EXPECT_TRUE(CLeaf("'a'", tok::CharacterLiteral).IsLiteral());
  EXPECT_FALSE(CLeaf("a", tok::Identifier).IsLiteral());
  for (int32_t id : {42, 64, 67, 90, 115, 150, 227, 236, 240, 502, 504}) EXPECT_TRUE(CLeaf("k", id).IsIntrinsic()) << id;
  for (int32_t id : {41, 68, 72, 151, 226, 241, 496, 505}) EXPECT_FALSE(CLeaf("k", id).IsIntrinsic()) << id;
  EXPECT_TRUE(Op(op::DottedList)->IsArgumentList());
  EXPECT_FALSE(Op(op::EmptyElement)->IsArgumentList());
  EXPECT_TRUE(Op(op::BraceList)->IsValueList());
  EXPECT_FALSE(Op(op::EmptyElement)->IsValueList());
  // Each level binds tighter than the one after it.
  const int32_t strongestFirst[] = {op::Qualify, op::ValueList, op::CallOp, op::Not, op::Power, op::Modulo,
                                    op::Subtract, op::GreaterEqual, op::NotEqual, op::And, op::Xor, op::AndAlso,
                                    op::OrElse, op::Arrow};
  for (size_t i = 1; i < std::size(strongestFirst); ++i) {
    EXPECT_GT(Precedence(strongestFirst[i - 1]), Precedence(strongestFirst[i])) << strongestFirst[i];
  }
  EXPECT_TRUE(IsNumericType(type::Time));
  EXPECT_FALSE(IsNumericType(type::String));
}

}  // namespace
}  // namespace vm::compiler::testing
