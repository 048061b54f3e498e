#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VornCompiler/Expression.h"
#include "VornCompiler/InstructionList.h"
#include "VornCompiler/Modules.h"
#include "VornCompiler/Tokens.h"

namespace vm::compiler::testing {
namespace {

constexpr int32_t kNop = 257;

// One operand as "kind:value" for comparing a whole instruction at once.
std::string Operands(const CInstructionList& list, int32_t n) {
  std::string text;
  for (int32_t i = 0; i < list.OperandCount(n); ++i) {
    if (!text.empty()) text += ' ';
    switch (list.OperandKind(n, i)) {
      case operandkind::Integer: text += "i:" + std::to_string(list.IntOperand(n, i)); break;
      case operandkind::Float: text += "f:" + std::to_string(list.FloatOperand(n, i)); break;
      case operandkind::String: text += "s:" + std::string(list.TextOperand(n, i)); break;
      case operandkind::Identifier: text += "n:" + std::string(list.TextOperand(n, i)); break;
      default: text += "?"; break;
    }
  }
  return text;
}

// Operands of every kind, in place and out of line; a run that is no longer the last one moves
// when its instruction gains an operand, and its neighbours keep theirs.
TEST(InstructionList, OperandsInPlaceAndOutOfLine) {
  CInstructionList list;
  const int32_t one = list.Append(kNop);
  list.AddIntOperand(one, -5);
  const int32_t two = list.Append(kNop + 1);
  list.AddFloatOperand(two, 2.5f);
  list.AddStringOperand(two, "text");
  const int32_t three = list.Append(kNop + 2);
  for (int32_t v = 1; v <= 9; ++v) list.AddIntOperand(three, v);
  CInstruction copied(kNop + 3);
  copied.AddOperandFrom(CLeaf("counter", tok::Identifier));
  copied.AddIntOperand(7);
  const int32_t four = list.Append(copied);

  list.AddIntOperand(one, 6);      // the in-place operand moves out of line with the second
  list.AddIntOperand(two, 8);      // a run in the middle moves to the end
  list.AddIntOperand(three, 10);
  EXPECT_EQ(Operands(list, one), "i:-5 i:6");
  EXPECT_EQ(Operands(list, two), "f:2.500000 s:text i:8");
  EXPECT_EQ(Operands(list, three), "i:1 i:2 i:3 i:4 i:5 i:6 i:7 i:8 i:9 i:10");
  EXPECT_EQ(Operands(list, four), "n:counter i:7");
  EXPECT_EQ(list.Kind(four), kNop + 3);

  // Values of the other kinds read as nothing; a missing operand has no kind.
  EXPECT_EQ(list.IntOperand(two, 0), 0);
  EXPECT_EQ(list.FloatOperand(two, 1), 0.0f);
  EXPECT_EQ(list.TextOperand(one, 0), "");
  EXPECT_EQ(list.OperandKind(one, 2), 0);
  EXPECT_EQ(list.OperandKind(one, -1), 0);
  EXPECT_TRUE(Equal(list.Operand(two, 1), COperand(operandkind::String, "text")));
  EXPECT_EQ(list.Operand(four, 0).TextValue(), "counter");

  list.SetIntOperand(three, 9, 100);
  list.SetFloatOperand(two, 1, 0.5f);  // a string operand becomes a float
  list.RemoveOperand(three, 0);
  list.RemoveOperand(one, 1);
  EXPECT_EQ(Operands(list, three), "i:2 i:3 i:4 i:5 i:6 i:7 i:8 i:9 i:100");
  EXPECT_EQ(Operands(list, two), "f:2.500000 f:0.500000 i:8");
  EXPECT_EQ(Operands(list, one), "i:-5");

  const int32_t lone = list.Append(kNop);
  list.AddIntOperand(lone, 3);
  list.RemoveOperand(lone, 0);
  EXPECT_EQ(list.OperandCount(lone), 0);
  list.AddStringOperand(lone, "again");
  EXPECT_EQ(Operands(list, lone), "s:again");

  // Equal texts are held once, whichever kind of operand names them.
  const int32_t same = list.Append(kNop);
  list.AddStringOperand(same, "text");
  CInstruction named(kNop);
  named.AddOperandFrom(CLeaf("text", tok::Identifier));
  const int32_t name = list.Append(named);
  EXPECT_EQ(list.TextOperand(same, 0).data(), list.TextOperand(name, 0).data());
  EXPECT_EQ(list.OperandKind(name, 0), operandkind::Identifier);
  EXPECT_EQ(Operands(list, same), "s:text");

  // What lies outside an instruction or the kinds is an internal error, not a crash.
  EXPECT_THROW(list.SetIntOperand(lone, 1, 0), CDiagnostic);
  EXPECT_THROW(list.RemoveOperand(one, 1), CDiagnostic);
  EXPECT_THROW(list.Append(0x10000), CDiagnostic);
  EXPECT_THROW(list.SetKind(one, -1), CDiagnostic);
  EXPECT_THROW(list.AddOperand(one, COperand()), CDiagnostic);
}

// Two integers of 24 and 8 bits (a call's label and its argument count) stay in the record: a
// long main part's calls take no memory out of line. A change that no longer fits moves them out of
// line; every change reads back as made, and the instruction after keeps its operands.
TEST(InstructionList, TwoSmallIntegersStayInTheirRecord) {
  using Change = void (*)(CInstructionList&, int32_t);
  struct Case {
    const char* what;
    int32_t first;
    int32_t second;
    Change change;
    const char* operands;
    bool inPlace;
  };
  const Change none = [](CInstructionList&, int32_t) {};
  const Case cases[] = {
      {"a call", 5, 1, none, "i:5 i:1", true},
      {"the largest", 0xFFFFFF, 255, none, "i:16777215 i:255", true},
      {"a first of 25 bits", 1 << 24, 1, none, "i:16777216 i:1", false},
      {"a second of 9 bits", 5, 256, none, "i:5 i:256", false},
      {"a negative first", -1, 1, none, "i:-1 i:1", false},
      {"a negative second", 1, -1, none, "i:1 i:-1", false},
      {"a float second", 5, 1, [](CInstructionList& l, int32_t n) { l.SetFloatOperand(n, 1, 1.5f); },
       "i:5 f:1.500000", false},
      {"a third", 5, 1, [](CInstructionList& l, int32_t n) { l.AddIntOperand(n, 7); }, "i:5 i:1 i:7", false},
      {"a text third", 5, 1, [](CInstructionList& l, int32_t n) { l.AddStringOperand(n, "x"); }, "i:5 i:1 s:x", false},
      {"the first set within", 5, 1, [](CInstructionList& l, int32_t n) { l.SetIntOperand(n, 0, 99); }, "i:99 i:1",
       true},
      {"the second set within", 5, 1, [](CInstructionList& l, int32_t n) { l.SetIntOperand(n, 1, 200); }, "i:5 i:200",
       true},
      {"the first set beyond", 5, 1, [](CInstructionList& l, int32_t n) { l.SetIntOperand(n, 0, 1 << 24); },
       "i:16777216 i:1", false},
      {"the second set beyond", 5, 1, [](CInstructionList& l, int32_t n) { l.SetIntOperand(n, 1, 300); }, "i:5 i:300",
       false},
      {"the first removed", 5, 1, [](CInstructionList& l, int32_t n) { l.RemoveOperand(n, 0); }, "i:1", true},
      {"the second removed", 5, 1, [](CInstructionList& l, int32_t n) { l.RemoveOperand(n, 1); }, "i:5", true},
      {"both removed, then two", 5, 1,
       [](CInstructionList& l, int32_t n) {
         l.RemoveOperand(n, 1);
         l.RemoveOperand(n, 0);
         l.AddIntOperand(n, 8);
         l.AddIntOperand(n, 9);
       },
       "i:8 i:9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CInstructionList list;
    const int32_t n = list.Append(kNop);
    list.AddIntOperand(n, c.first);
    list.AddIntOperand(n, c.second);
    const int32_t after = list.Append(kNop + 1);
    list.AddIntOperand(after, 7);
    list.AddIntOperand(after, 2);
    c.change(list, n);
    EXPECT_EQ(Operands(list, n), c.operands);
    EXPECT_EQ(Operands(list, after), "i:7 i:2");
    // Nothing out of line: the list holds what one instruction of one operand holds.
    CInstructionList lone;
    lone.AddIntOperand(lone.Append(kNop), 1);
    EXPECT_EQ(list.HeldBytes() == lone.HeldBytes(), c.inPlace) << list.HeldBytes();
    EXPECT_THROW(list.SetIntOperand(n, list.OperandCount(n), 0), CDiagnostic);
  }
}

// A list over several chunks: removal marks, the walk steps over the marks, compaction closes the
// gaps in order and reports each move, and a cleared list starts again from index 0.
TEST(InstructionList, RemovalAndCompactionOverSeveralChunks) {
  CInstructionList list;
  constexpr int32_t kCount = 300'000;  // a chunk of 262,144 and part of a second
  for (int32_t i = 0; i < kCount; ++i) {
    const int32_t n = list.Append(kNop + i % 7);
    ASSERT_EQ(n, i);
    list.AddIntOperand(n, i);
    if (i % 1000 == 0) list.AddIntOperand(n, -i);
  }
  for (int32_t i = 0; i < kCount; i += 3) list.Remove(i);
  list.Remove(4);  // removing twice counts once
  list.Remove(4);
  EXPECT_EQ(list.Count(), kCount - (kCount + 2) / 3 - 1);
  EXPECT_EQ(list.First(), 1);
  EXPECT_EQ(list.Next(2), 5);
  EXPECT_EQ(list.Previous(5), 2);
  EXPECT_EQ(list.Last(), kCount - 1);
  EXPECT_EQ(list.Previous(1), kNoInstruction);

  int32_t moves = 0;
  bool ordered = true;
  int32_t lastTo = -1;
  list.Compact([&](int32_t from, int32_t to) {
    ++moves;
    ordered = ordered && to < from && to > lastTo && list.IntOperand(to, 0) == from;
    lastTo = to;
  });
  EXPECT_TRUE(ordered);
  EXPECT_EQ(moves, list.Count());  // every kept instruction lies behind a gap
  int32_t expected = 0;
  int32_t walked = 0;
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n), ++walked) {
    while (expected % 3 == 0 || expected == 4) ++expected;
    ASSERT_EQ(n, walked);
    ASSERT_EQ(list.IntOperand(n, 0), expected);
    ASSERT_EQ(list.Kind(n), kNop + expected % 7);
    ASSERT_EQ(list.OperandCount(n), expected % 1000 == 0 ? 2 : 1);
    ++expected;
  }
  EXPECT_EQ(walked, list.Count());

  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Append(kNop), 0);
  EXPECT_EQ(list.Address(0), -1);
}

// A last pass gives back the records behind it: what lies ahead (operands in place, out of line
// and texts) still reads right, and the cleared list starts again.
TEST(InstructionList, ReleasingTheRecordsBehindAForwardWalk) {
  CInstructionList list;
  constexpr int32_t kCount = 600'000;  // two whole chunks and part of a third
  for (int32_t i = 0; i < kCount; ++i) {
    const int32_t n = list.Append(kNop + i % 7);
    list.AddIntOperand(n, i);
    if (i % 5000 == 0) list.AddStringOperand(n, "text " + std::to_string(i % 3));
  }
  int32_t walked = 0;
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n), ++walked) {
    list.ReleaseBefore(n);
    ASSERT_EQ(list.IntOperand(n, 0), n);
    ASSERT_EQ(list.Kind(n), kNop + n % 7);
    if (n % 5000 == 0) {
      ASSERT_EQ(list.TextOperand(n, 1), "text " + std::to_string(n % 3));
    }
  }
  EXPECT_EQ(walked, kCount);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Append(kNop), 0);
  list.AddStringOperand(0, "again");
  EXPECT_EQ(list.TextOperand(0, 0), "again");
}

// Addresses come with the first SetAddress: none before it, none for instructions appended after
// it, and compaction carries them with their instructions.
TEST(InstructionList, AddressesAreKeptBesideTheRecords) {
  CInstructionList list;
  for (int32_t i = 0; i < 6; ++i) list.Append(kNop);
  EXPECT_EQ(list.Address(0), -1);
  for (int32_t i = 0; i < 6; ++i) list.SetAddress(i, 10 * i);
  list.Append(kNop);
  EXPECT_EQ(list.Address(5), 50);
  EXPECT_EQ(list.Address(6), -1) << "appended after the addresses were given";
  list.Remove(1);
  list.Remove(3);
  list.Compact();
  std::vector<int32_t> addresses;
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) addresses.push_back(list.Address(n));
  EXPECT_EQ(addresses, (std::vector<int32_t>{0, 20, 40, 50, -1}));
  list.Clear();
  list.Append(kNop);
  EXPECT_EQ(list.Address(0), -1);
}

// A list that holds one unit's code at a time starts again after each: after a unit far larger
// than those that follow (a long main part) it keeps no more than a small unit needs, its records'
// pages and its operands out of line given back, and the next unit's instructions read as written
// on the pages given back.
TEST(InstructionList, StartingAgainAfterALargeUnitKeepsWhatASmallOneNeeds) {
  struct Case {
    int32_t records;
    int32_t operands;  // each record's integer operands: two or more lie out of line
  };
  const Case cases[] = {{40, 2}, {100'000, 2}, {200'000, 3}, {300'000, 0}, {600'000, 1}};
  constexpr size_t kSmallUnitBytes = size_t{68} << 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    CInstructionList list;
    for (int32_t i = 0; i < c.records; ++i) {
      const int32_t n = list.Append(kNop + i % 7);
      for (int32_t k = 0; k < c.operands; ++k) list.AddIntOperand(n, i + k);
    }
    list.Restart();
    EXPECT_LE(list.HeldBytes(), kSmallUnitBytes);
    // The next unit fills the first chunk's pages again, those given back among them.
    constexpr int32_t kNext = 20'000;
    for (int32_t i = 0; i < kNext; ++i) {
      const int32_t n = list.Append(kNop + i % 5);
      list.AddIntOperand(n, -i);
      list.AddIntOperand(n, i);
    }
    int32_t read = 0;
    for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n), ++read) {
      ASSERT_EQ(list.Kind(n), kNop + n % 5);
      ASSERT_EQ(Operands(list, n), "i:" + std::to_string(-n) + " i:" + std::to_string(n));
    }
    EXPECT_EQ(read, kNext);
  }
}

}  // namespace
}  // namespace vm::compiler::testing
