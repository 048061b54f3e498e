// The constant pool, the data-table list and the assembler: word contents and indexes, bucket
// growth, and the words each instruction kind assembles to, on hand-built instruction lists.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "VornCompiler/ConstantPool.h"
#include "VornCompiler/ObjectWriter.h"

namespace vm::compiler::testing {
namespace {

using Words = std::vector<uint32_t>;

uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

class ConstantPoolTest : public TreeTest {
 protected:
  CConstantPool& Pool() {
    if (pool_ == nullptr) {
      pool_ = std::make_unique<CConstantPool>(C());
      pool_->Reset();
    }
    return *pool_;
  }
  Words Contents() { return Words(Pool().Words().begin(), Pool().Words().end()); }

 private:
  std::unique_ptr<CConstantPool> pool_;
};

TEST_F(ConstantPoolTest, EqualValuesShareOneEntryAndStringsArePackedFourToAWord) {
  EXPECT_EQ(Pool().AddInteger(5), 0);
  EXPECT_EQ(Pool().AddInteger(5), 0);
  EXPECT_EQ(Pool().AddFloat(FloatBits(5.0f)), 1) << "the float 5.0 is another word";
  EXPECT_EQ(Pool().AddString(""), 2);
  EXPECT_EQ(Pool().AddString("ABCDE"), 3);
  EXPECT_EQ(Pool().AddString("ABCDE"), 3);
  EXPECT_EQ(Pool().AddString("ABCDF"), 6);
  EXPECT_EQ(Pool().AddInteger(-1), 9);
  EXPECT_EQ(Contents(), (Words{5, FloatBits(5.0f), 0, 5 | (5 << 16), 0x44434241, 0x45, 5 | (5 << 16), 0x44434241,
                               0x46, 0xFFFFFFFF}));
}

TEST_F(ConstantPoolTest, FloatsAreStoredSoThatTheIntegerWriterGivesTheTargetPattern) {
  // Code 4 is the DSP float format: 1.0 is 0 there (the integer converter leaves the word alone).
  int32_t codes = 4 << 16;  // integer code 0, float code 4
  ASSERT_EQ(C().AccessOption(static_cast<uint32_t>(opt::DataTransformationCodes), &codes), 0);
  EXPECT_EQ(Pool().AddFloat(FloatBits(1.0f)), 0);
  EXPECT_EQ(Pool().AddFloat(FloatBits(-1.0f)), 1);
  EXPECT_EQ(Contents(), (Words{0x00000000, 0xFF800000}));
}

TEST_F(ConstantPoolTest, OfTwoEntriesOfOneKeyThatHoldAValueTheEarlierIsFound) {
  // The string's key (its hash) is its own header word, 8 | (8 << 16): the integer entered first
  // has the same key, and a string's words begin with the header too.
  const std::string text("ABIAh\t\x15\x10", 8);
  const uint32_t header = 8 | (8 << 16);
  SetOption(opt::HashInitialSize, 3);
  SetOption(opt::HashResizeThreshold, 3);
  SetOption(opt::HashMaximumSize, 0);
  EXPECT_EQ(Pool().AddInteger(static_cast<int32_t>(header)), 0);
  EXPECT_EQ(Pool().AddString(text), 1) << "one word is no string of eight bytes";
  for (int32_t i = 0; i < 20; ++i) Pool().AddInteger(1000 + i);  // the buckets grow, the chains are made again
  EXPECT_GT(Pool().BucketCount(), 3);
  EXPECT_EQ(Pool().AddInteger(static_cast<int32_t>(header)), 0) << "the string's header holds it too, later";
  EXPECT_EQ(Pool().AddString(text), 1);
}

TEST_F(ConstantPoolTest, BucketsGrowToAPrimeAndAResetStartsAgain) {
  SetOption(opt::HashInitialSize, 3);
  SetOption(opt::HashResizeThreshold, 3);
  SetOption(opt::HashMaximumSize, 0);
  for (int32_t i = 0; i < 9; ++i) Pool().AddInteger(i * 100);
  EXPECT_EQ(Pool().BucketCount(), 3);
  Pool().AddInteger(900);  // the tenth entry: 9 / 3 reaches the threshold
  EXPECT_EQ(Pool().BucketCount(), 7);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Pool().AddInteger(i * 100), i) << "still found after the rehash";
  SetOption(opt::HashMaximumSize, 5);
  Pool().Reset();
  for (int32_t i = 0; i < 40; ++i) Pool().AddInteger(i);
  EXPECT_EQ(Pool().BucketCount(), 5);
  EXPECT_EQ(Pool().AddInteger(77), 40);
  Pool().Reset();
  EXPECT_EQ(Pool().WordCount(), 0);
  EXPECT_EQ(Pool().AddString("x"), 0);
}

TEST(DataTableListTest, EqualTablesShareAnOffset) {
  CDataTableList tables;
  EXPECT_EQ(tables.Intern({1, 2, 3}), 0);
  EXPECT_EQ(tables.Intern({4}), 3);
  EXPECT_EQ(tables.Intern({1, 2, 3}), 0);
  EXPECT_EQ(tables.Intern({1, 2}), 4);
  EXPECT_EQ(tables.Count(), 3);
  EXPECT_EQ(tables.WordCount(), 6);
  tables.Reset();
  EXPECT_EQ(tables.Intern({9}), 0);
}

class AssemblerTest : public TreeTest {
 protected:
  // The index of the new instruction in the program's list.
  int32_t Add(int32_t kind, std::initializer_list<int32_t> operands = {}) {
    const int32_t instruction = List().Append(kind);
    for (const int32_t value : operands) List().AddIntOperand(instruction, value);
    return instruction;
  }
  CInstructionList& List() { return Program().Instructions(); }
  // Both passes; the words, or nothing when the sizing pass reported an error.
  Words Assemble(int32_t labels = 8) {
    Program().BuildLabelTable(labels);
    CObjectWriter writer(&C());
    const int32_t sized = writer.Assemble(false);
    if (C().Diagnostics().HasError()) return {};
    EXPECT_EQ(writer.Assemble(true), sized);
    return writer.Code();
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      const CDiagnostic& d = C().Diagnostics().At(i);
      listed.push_back(std::to_string(d.Code()) + " line " + std::to_string(d.Line()) + ": " + d.Text());
    }
    return listed;
  }
  static uint32_t Op(int32_t kind) { return static_cast<uint32_t>(kind - 257) << 24; }
};

TEST_F(AssemblerTest, OperandsAreEncodedByKind) {
  Add(322, {0x20, 3});                // ioctl
  Add(412, {10, 7});                  // set 10 with its second operand
  Add(412, {4, 7});
  Add(268, {10});                     // pusha.l 10
  Add(257);                           // nop
  Add(330, {1, 2});                   // get.c
  EXPECT_EQ(Assemble(), (Words{(65u << 24) | 0x2003, Op(412) | ((7 << 8) + 10), Op(412) | 4, Op(268) | 10, Op(257),
                               Op(330) | 0x102}));
}

TEST_F(AssemblerTest, JumpsAndCallsCarryTheAddressOfTheirLabel) {
  Add(253, {1});        // label 1 at 0
  Add(273, {2});        // jump 2 (defined later)
  Add(286, {1, 3});     // call label 1 with 3 parameters: two words
  Add(257);
  Add(253, {2});        // label 2 at 4
  Add(275, {1});        // jumpz 1
  EXPECT_EQ(Assemble(), (Words{Op(273) | 4, Op(286) | 3, Op(286) | 0, Op(257), Op(275) | 0}));
  EXPECT_EQ(List().Address(Program().LabelInstruction(2)), 4);
}

TEST_F(AssemblerTest, InlineWordsOfMemfillAndTheThirdWordOfCallvml) {
  const int32_t fill = Add(281);  // memfill of three float literals
  List().AddIntOperand(fill, 3);
  List().AddIntOperand(fill, 1);
  for (const float value : {1.0f, -1.0f, 2.0f}) List().AddFloatOperand(fill, value);
  Add(290, {373, 2, 1, 1, 0, 0x08 | 0x04 | 0x01, 5, 0x0F});  // callvml with a third word
  Add(290, {374, 0, 0, 2, 0, 0x01, 9});                      // extra byte ignored without 0x04
  int32_t codes = 4 << 16;  // float words in the DSP format
  ASSERT_EQ(C().AccessOption(static_cast<uint32_t>(opt::DataTransformationCodes), &codes), 0);
  EXPECT_EQ(Assemble(), (Words{Op(281) | 3 | (1 << 23), 0x00000000, 0xFF800000, 0x01000000,
                               Op(290) | (1 << 20) | (2 << 16) | 373, (1u << 24) | (0x0D << 8) | 5, 0x0F,
                               Op(290) | 374, (2u << 24) | (0x01 << 8)}));
}

TEST_F(AssemblerTest, LiteralPseudoInstructionsBecomeConstantPoolForms) {
  CInstruction pushed(254);
  pushed.AddStringOperand("abc");
  const int32_t text = Program().AppendInstruction(pushed);
  Add(254, {42});
  Add(255, {42});
  CInstruction move(256);
  move.AddFloatOperand(2.5f);
  Program().AppendInstruction(move);
  C().ConstantPool().Reset();
  EXPECT_EQ(Assemble(), (Words{Op(449) | 0, Op(269) | 2, Op(270) | 2, Op(488) | 3}));
  EXPECT_EQ(List().Kind(text), 449);
  EXPECT_EQ(C().ConstantPool().WordCount(), 4);
}

TEST_F(AssemblerTest, LineWordsFollowTheLineTrackingMode) {
  Add(445, {12});
  Add(273, {0});
  Add(253, {0});
  SetOption(opt::LineTracking, 0);
  EXPECT_EQ(Assemble(), (Words{Op(445) | 12, Op(273) | 2}));
  SetOption(opt::LineTracking, 1);
  EXPECT_EQ(Assemble(), (Words{Op(273) | 1}));
}

TEST_F(AssemblerTest, WhatCannotBeAssembledIsReportedNotWritten) {
  Add(445, {7});
  Add(297);                  // no instruction of that kind
  Add(268, {1 << 24});       // a data offset beyond 24 bits
  Add(281, {1 << 23, 0});
  CInstruction named(254);
  named.AddOperandFrom(CLeaf("counter", 496));  // an identifier is no constant
  Program().AppendInstruction(named);
  Add(273, {5});             // label 5 is never defined
  Add(273, {99});            // beyond the label table
  Add(253, {99});            // a label the table cannot hold
  SetOption(opt::LineTracking, 1);
  EXPECT_EQ(Assemble(), Words{});
  EXPECT_EQ(Listed(), (std::vector<std::string>{
                          "2100 line 7: Instruction '<?>' not recognised during assembly",
                          "2100 line 7: Operand 16777216 of 'pusha.l 16777216' does not fit in 24 bits",
                          "2100 line 7: Count 8388608 of 'memfill 8388608 0' does not fit",
                          "2100 line 7: Instruction 'pushv counter' not recognised during assembly",
                          "2100 line 7: Label 5 of 'jump 5' is not defined",
                          "2100 line 7: Label 99 of 'jump 99' is not defined",
                          "2100 line 7: Label 99 is outside the label table",
                      }));
}

}  // namespace
}  // namespace vm::compiler::testing
