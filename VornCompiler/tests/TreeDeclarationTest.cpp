#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TreeFixture.h"

namespace vm::compiler::testing {
namespace {

TEST(TreeDeclarations, SizeInWordsOfScalarsStringsArraysAndReferences) {
  const auto string = [](int32_t length) {
    auto s = std::make_unique<CVariable>(nullptr, 1, "s");
    s->SetType(std::make_unique<CLeaf>("String", tok::String));
    s->SetElementSize(length);
    return s;
  };
  EXPECT_EQ(string(64)->SizeInWords(), 17);
  EXPECT_EQ(string(65)->SizeInWords(), 18);
  EXPECT_EQ(string(0)->SizeInWords(), 1);

  CVariable array(nullptr, 1, "a");
  array.SetType(std::make_unique<CLeaf>("Integer", tok::Integer));
  // A scalar holds no dimensions: asking for one is the engine's fault, as past the last one.
  EXPECT_FALSE(array.IsArray());
  EXPECT_EQ(array.DimensionCount(), 0);
  EXPECT_THROW(array.Dimension(0), CGeneral);
  array.AddDimension(CRange(nullptr, Int("10")));
  EXPECT_EQ(array.Dimension(0).Upper()->IsLeaf(), true);
  EXPECT_THROW(array.Dimension(1), CGeneral);
  array.SetElementCount(10);
  EXPECT_EQ(array.SizeInWords(), 13);
  EXPECT_TRUE(array.IsArray());
  array.AddDimension(CRange(Int("1"), Int("2")));
  array.SetElementCount(20);
  EXPECT_EQ(array.SizeInWords(), 25);  // 20 + 2 * 2 + 1

  auto strings = string(10);  // four words an element: 10 / 4 + 1, and one for the part word
  strings->AddDimension(CRange(nullptr, Int("4")));
  strings->SetElementCount(4);
  EXPECT_EQ(strings->SizeInWords(), 19);  // 4 * 4 + 2 + 1

  CParameter byRef(nullptr, 1, "p");
  byRef.SetPassingMode(tok::ByRef);
  byRef.SetElementCount(-1);
  EXPECT_TRUE(byRef.IsByRef());
  EXPECT_TRUE(byRef.IsArray());
  EXPECT_EQ(byRef.SizeInWords(), 1);
  byRef.SetPassingMode(tok::ByVal);
  EXPECT_FALSE(byRef.IsByRef());
}

TEST(TreeDeclarations, TypeExpressionsGiveTheTypeCode) {
  CVariable v(nullptr, 1, "v");
  struct Case {
    std::unique_ptr<CExpression> type;
    int32_t code;
  } cases[] = {
      {std::make_unique<CLeaf>("Integer", tok::Integer), type::Integer},
      {std::make_unique<CLeaf>("float", tok::Float), type::Float},
      {std::make_unique<CLeaf>("Time", tok::Time), type::Time},
      {Name("Point"), type::Structure},
      {Op(op::Multiply, std::make_unique<CLeaf>("String", tok::String), Int("20")), type::String},
      {Op(op::Multiply, Name("Point"), Int("2")), type::Structure},
  };
  for (Case& k : cases) {
    v.SetType(std::move(k.type));
    EXPECT_EQ(v.TypeCode(), k.code);
  }
  v.SetType(Op(op::Multiply, std::make_unique<CLeaf>("String", tok::String), Int("20")));
  ASSERT_NE(v.SizedStringLength(), nullptr);
  EXPECT_EQ(static_cast<CLeaf*>(v.SizedStringLength())->Text(), "20");
  EXPECT_TRUE(v.IsString());
  v.SetType(Name("Point"));
  EXPECT_EQ(v.SizedStringLength(), nullptr);
  EXPECT_FALSE(v.IsStructureInstance());  // no structure found for it yet
  CStructure point(nullptr, 1, "Point");
  v.SetTypeDeclaration(&point);
  EXPECT_TRUE(v.IsStructureInstance());

  v.SetTypeCode(type::Float);
  ASSERT_NE(v.TypeExpression(), nullptr);
  EXPECT_EQ(static_cast<CLeaf*>(v.TypeExpression())->TokenId(), tok::Float);
  EXPECT_EQ(v.TypeExpression()->TypeCode(), type::Float);
  EXPECT_TRUE(v.IsNumeric());
  v.SetTypeCode(type::Boolean);  // stored, the expression left as it was
  EXPECT_EQ(v.TypeCode(), type::Boolean);
  EXPECT_EQ(static_cast<CLeaf*>(v.TypeExpression())->TokenId(), tok::Float);
}

TEST(TreeDeclarations, CommandParameterAndResultTypes) {
  CVmlApi any(nullptr, 1, "Out");
  any.SetCounts(1, -1, 1);
  any.SetParameterFlags(0, vmltype::Integer | vmltype::Float);
  any.SetResultFlags(0, vmltype::String);
  EXPECT_EQ(any.ParameterType(5), type::Float);  // Float is tested first
  EXPECT_EQ(any.ResultType(0), type::String);
  EXPECT_EQ(any.ResultType(1), type::Void);
  any.SetCommandFlags(vmlflag::NoResult);
  EXPECT_EQ(any.ResultType(0), type::Void);

  CVmlApi two(nullptr, 1, "Move");
  two.SetCounts(2, 2, 0);
  two.SetParameterFlags(1, vmltype::String | vmltype::Optional);
  EXPECT_EQ(two.ParameterType(0), type::Void);
  EXPECT_EQ(two.ParameterType(1), type::String);
  EXPECT_EQ(two.ParameterType(5), type::Void);
  EXPECT_EQ(two.ResultType(0), type::Void);
  EXPECT_THROW(two.SetParameterFlags(2, 0), CDiagnostic);

  two.SetIdentifier(33);
  two.SetCallGroup(4);
  two.SetAbbreviation(true);
  two.SetFlags(nodeflag::System);
  const CVmlApi copy(two);
  EXPECT_EQ(copy.Name(), "Move");
  EXPECT_EQ(copy.Hash(), two.Hash());
  EXPECT_EQ(copy.Identifier(), 33);
  EXPECT_EQ(copy.CallGroup(), 4);
  EXPECT_TRUE(copy.IsAbbreviation());
  EXPECT_EQ(copy.Flags(), nodeflag::System);
  EXPECT_EQ(copy.ParameterType(1), type::String);
  EXPECT_EQ(copy.ParameterFlags(1), vmltype::String | vmltype::Optional);
}

// A declaration holds a structure's declaration, dimensions and an initialiser only once one is
// given: a long program keeps a parameter of each of its Subs, and most have none of them. What
// is given stays as given beside the others, and clearing one keeps the rest.
TEST(TreeDeclarations, ADeclarationHoldsItsRarePartsOnlyOnceGiven) {
  EXPECT_LE(sizeof(CParameter), 104u);
  CStructure point(nullptr, 1, "Point");
  const auto held = [](const std::function<void(CDataSymbol&)>& change) {
    CParameter p(nullptr, 1, "p");
    p.SetType(std::make_unique<CLeaf>("Integer", tok::Integer));
    const size_t before = nodeheap::LiveBytes();
    change(p);
    return nodeheap::LiveBytes() - before;
  };
  // Nothing to hold: nothing made.
  EXPECT_EQ(held([](CDataSymbol& p) {
              p.SetTypeDeclaration(nullptr);
              p.SetInitialiser(nullptr);
              p.SetPassingMode(tok::ByRef);
              p.SetElementCount(-1);
            }),
            0u);
  const struct {
    const char* name;
    std::function<void(CDataSymbol&)> give;
    bool structure;
    int32_t dimensions;
    bool initialiser;
  } cases[] = {
      {"a structure", [&](CDataSymbol& p) { p.SetTypeDeclaration(&point); }, true, 0, false},
      {"a dimension", [](CDataSymbol& p) { p.AddDimension(CRange(nullptr, Int("4"))); }, false, 1, false},
      {"an initialiser", [](CDataSymbol& p) { p.SetInitialiser(Int("7")); }, false, 0, true},
      {"all three",
       [&](CDataSymbol& p) {
         p.SetInitialiser(Int("7"));
         p.AddDimension(CRange());
         p.AddDimension(CRange(Int("1"), Int("2")));
         p.SetTypeDeclaration(&point);
       },
       true, 2, true},
  };
  for (const auto& c : cases) {
    CParameter p(nullptr, 1, "p");
    p.SetType(Name("Point"));
    c.give(p);
    EXPECT_EQ(p.TypeDeclaration(), c.structure ? &point : nullptr) << c.name;
    EXPECT_EQ(p.IsStructureInstance(), c.structure) << c.name;
    EXPECT_EQ(p.DimensionCount(), c.dimensions) << c.name;
    EXPECT_EQ(p.IsArray(), c.dimensions != 0) << c.name;
    EXPECT_THROW(p.Dimension(c.dimensions), CGeneral) << c.name;
    ASSERT_EQ(p.Initialiser() != nullptr, c.initialiser) << c.name;
    if (c.initialiser) EXPECT_EQ(static_cast<CLeaf*>(p.Initialiser())->Text(), "7") << c.name;
    // Clearing the structure and the initialiser keeps the dimensions, and the other way round.
    p.SetTypeDeclaration(nullptr);
    p.SetInitialiser(nullptr);
    EXPECT_EQ(p.TypeDeclaration(), nullptr) << c.name;
    EXPECT_EQ(p.Initialiser(), nullptr) << c.name;
    EXPECT_EQ(p.DimensionCount(), c.dimensions) << c.name;
    if (c.dimensions == 2) EXPECT_EQ(static_cast<CLeaf*>(p.Dimension(1).Upper())->Text(), "2") << c.name;
    p.SetTypeDeclaration(&point);
    EXPECT_TRUE(p.IsStructureInstance()) << c.name;
    EXPECT_EQ(p.DimensionCount(), c.dimensions) << c.name;
  }
}

TEST_F(TreeTest, SetUpBuildsThePredefinedPart) {
  CProgram& root = Program();
  CTask* predefined = root.PredefinedTask();
  CTask* outer = root.OutermostTask();
  ASSERT_NE(predefined, nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(root.Head(), predefined);
  EXPECT_EQ(predefined->Next(), nullptr);
  EXPECT_EQ(predefined->Parent(), &root);
  EXPECT_EQ(predefined->Name(), "");
  EXPECT_EQ(predefined->Flags(), nodeflag::System);
  EXPECT_EQ(predefined->Head(), outer);
  EXPECT_EQ(outer->Parent(), predefined);
  EXPECT_EQ(outer->Flags(), nodeflag::System | nodeflag::KeywordMark);
  EXPECT_EQ(predefined->Find("parenttask"), outer);
  // Set up again: a new predefined part, the old one gone.
  Make<CVariable>(*predefined, "Old");
  root.SetUp(C());
  EXPECT_NE(root.PredefinedTask()->Head(), nullptr);
  EXPECT_EQ(root.PredefinedTask()->Find("Old"), nullptr);
  EXPECT_EQ(root.PredefinedTask()->Head()->Next(), nullptr);
}

TEST_F(TreeTest, ResetEmptiesOneCompilationAndKeepsThePredefinedPart) {
  CProgram& root = Program();
  CTask& predefined = *root.PredefinedTask();
  auto* full = Make<CVmlApi>(predefined, "Velocity");
  full->SetIdentifier(3);
  auto* shortName = Make<CVmlApi>(predefined, "Vel");
  shortName->SetIdentifier(3);
  shortName->SetAbbreviation(true);
  auto* builtIn = Make<CConstant>(predefined, "_axisCount");
  builtIn->SetFlags(nodeflag::System | nodeflag::KeywordMark);
  auto* event = Make<CEvent>(root, "Estop");
  event->SetFlags(0x400);

  Make<CVariable>(User(), "x");
  User().GetTemporary(true, C());
  User().AddDataPair(1, 2);
  CVariable sized(nullptr, 1, "w");
  User().AddData(sized, root);
  root.AddGlobalData(5);
  root.SetAuto(true);
  root.AppendInstruction(CInstruction(tok::FirstInstruction));
  root.BuildLabelTable(4);

  SetOption(opt::Abbreviations, 0);
  root.Reset(C());
  EXPECT_TRUE(User().IsEmpty());
  EXPECT_EQ(User().Find("x"), nullptr);
  EXPECT_EQ(User().DataPairCount(), 0);
  EXPECT_EQ(User().DataSize(), 0);
  EXPECT_EQ(User().TemporariesAllocated(true), 0);
  EXPECT_TRUE(root.Instructions().Empty());
  EXPECT_EQ(root.LabelCount(), 0);
  EXPECT_FALSE(root.HasAuto());
  EXPECT_EQ(root.GlobalDataSize(), 0);
  // Every predefined declaration keeps exactly the system flag; the refused abbreviation gains
  // the flag that hides it. The marks of the built-ins and "ParentTask" are gone until reloaded.
  EXPECT_EQ(builtIn->Flags(), nodeflag::System);
  EXPECT_EQ(User().Flags(), nodeflag::System);
  EXPECT_EQ(event->Flags(), nodeflag::System);
  EXPECT_EQ(full->Flags(), nodeflag::System);
  EXPECT_EQ(shortName->Flags(), nodeflag::System | nodeflag::NoAbbreviation);
  EXPECT_EQ(Lookup(&User(), "VEL", true), nullptr);
  EXPECT_EQ(Lookup(&User(), "velocity", true), full);
  EXPECT_EQ(Lookup(&User(), "_axisCount", true), builtIn);

  SetOption(opt::Abbreviations, 1);
  root.Reset(C());
  EXPECT_EQ(shortName->Flags(), nodeflag::System);
  EXPECT_EQ(Lookup(&User(), "VEL", true), full);  // the abbreviation stands for its command
}

TEST_F(TreeTest, EveryCompilationStartsFromThePredefinedPart) {
  auto* kept = Make<CConstant>(*Program().PredefinedTask(), "_kept");
  Make<CVariable>(User(), "left");
  Program().AppendInstruction(CInstruction(tok::FirstInstruction));
  CCharStream source("x = 1\n");
  std::ostringstream output;
  C().SetStreams(&source, &output);
  C().Compile(false);
  // Only what this compilation parsed is left in the user's task.
  ASSERT_NE(User().Head(), nullptr);
  EXPECT_EQ(User().Head()->Kind(), kind::Assignment);
  EXPECT_EQ(User().Head()->Next(), nullptr);
  EXPECT_TRUE(Program().Instructions().Empty());
  EXPECT_EQ(Lookup(&User(), "_KEPT", true), kept);
  EXPECT_EQ(Lookup(&User(), "left", true), nullptr);
}

// Appends `label number` to the list; returns its index.
int32_t AppendLabel(CInstructionList& list, int32_t number) {
  const int32_t instruction = list.Append(tok::FirstInstruction);
  list.AddIntOperand(instruction, number);
  return instruction;
}

TEST_F(TreeTest, LabelTableHoldsOnlyNumbersInsideIt) {
  CProgram& root = Program();
  CInstructionList& list = root.Instructions();
  const auto label = [&list](int32_t number) { return AppendLabel(list, number); };
  const int32_t seven = label(7);
  const int32_t zero = label(0);
  label(99999);  // a label number from inline assembler beyond the table
  label(-1);
  list.Append(tok::FirstInstruction + 1);
  root.BuildLabelTable(8);
  EXPECT_EQ(root.LabelCount(), 8);
  EXPECT_EQ(root.LabelInstruction(7), seven);
  EXPECT_EQ(root.LabelInstruction(0), zero);
  EXPECT_EQ(root.LabelInstruction(3), kNoInstruction);
  EXPECT_EQ(root.LabelInstruction(99999), kNoInstruction);
  EXPECT_EQ(root.LabelInstruction(-1), kNoInstruction);
  root.BuildLabelTable(0);
  EXPECT_EQ(root.LabelInstruction(7), kNoInstruction);
}

// A list of one unit's code at a time: the table answers for the unit's labels alone, by number,
// however far the numbers of the units before it went; a table built for an empty list has its
// size and no label.
TEST_F(TreeTest, LabelTableOfOneUnitAtATimeHoldsTheUnitsLabelsAlone) {
  CProgram& root = Program();
  CInstructionList& list = root.Instructions();
  const auto label = [&list](int32_t number) { return AppendLabel(list, number); };
  const int32_t entry = label(3);
  list.Append(tok::FirstInstruction + 4);
  const int32_t first = label(500);
  label(501);
  const int32_t later = label(501);  // the later of two equal labels holds the entry
  label(9999);  // beyond the table
  root.EnterLabels(600);
  EXPECT_EQ(root.LabelCount(), 600);
  EXPECT_EQ(root.LabelInstruction(3), entry);
  EXPECT_EQ(root.LabelInstruction(500), first);
  EXPECT_EQ(root.LabelInstruction(501), later);
  EXPECT_EQ(root.LabelInstruction(4), kNoInstruction);
  EXPECT_EQ(root.LabelInstruction(9999), kNoInstruction);

  root.RemoveInstruction(first);
  EXPECT_EQ(root.LabelInstruction(500), kNoInstruction);
  root.CompactInstructions();
  const int32_t moved = root.LabelInstruction(501);
  ASSERT_NE(moved, kNoInstruction);
  EXPECT_EQ(list.IntOperand(moved, 0), 501);
  EXPECT_EQ(root.LabelInstruction(3), list.First());

  root.ForgetInstructions();
  EXPECT_TRUE(list.Empty());
  for (const int32_t number : {3, 500, 501}) EXPECT_EQ(root.LabelInstruction(number), kNoInstruction) << number;
  // The next unit: a smaller count leaves the table as large, a larger one grows it.
  const int32_t next = label(700);
  root.EnterLabels(400);
  EXPECT_EQ(root.LabelCount(), 600);
  EXPECT_EQ(root.LabelInstruction(700), kNoInstruction) << "beyond the table";
  root.EnterLabels(800);
  EXPECT_EQ(root.LabelCount(), 800);
  EXPECT_EQ(root.LabelInstruction(700), next);
  EXPECT_EQ(root.LabelInstruction(501), kNoInstruction);

  root.ForgetInstructions();
  root.BuildLabelTable(900);
  EXPECT_EQ(root.LabelCount(), 900);
  EXPECT_EQ(root.LabelInstruction(700), kNoInstruction);
  // A table built for a list that holds labels has every one of them.
  const int32_t again = label(700);
  root.BuildLabelTable(900);
  EXPECT_EQ(root.LabelInstruction(700), again);
}

// The last unit of a long program holds a few of its million label numbers: the table built for it
// holds its labels alone and answers as a whole one would (the whole table took four bytes a
// number at the end of the code). A list that holds most of its numbers keeps a whole table.
TEST_F(TreeTest, LabelTableOfAFewOfManyNumbersHoldsTheListsLabelsAlone) {
  CProgram& root = Program();
  CInstructionList& list = root.Instructions();
  const auto label = [&list](int32_t number) { return AppendLabel(list, number); };
  constexpr int32_t kNumbers = 1'000'000;
  const int32_t entry = label(0);
  list.Append(tok::FirstInstruction + 4);
  label(kNumbers - 2);
  const int32_t later = label(kNumbers - 2);  // the later of two equal labels holds the entry
  const int32_t last = label(kNumbers - 1);
  label(kNumbers);  // beyond the table
  root.BuildLabelTable(kNumbers);
  EXPECT_FALSE(root.LabelTableWhole());
  EXPECT_EQ(root.LabelCount(), kNumbers);
  EXPECT_EQ(root.LabelInstruction(0), entry);
  EXPECT_EQ(root.LabelInstruction(kNumbers - 2), later);
  EXPECT_EQ(root.LabelInstruction(kNumbers - 1), last);
  EXPECT_EQ(root.LabelInstruction(1), kNoInstruction);
  EXPECT_EQ(root.LabelInstruction(kNumbers), kNoInstruction);
  root.RemoveInstruction(later);
  EXPECT_EQ(root.LabelInstruction(kNumbers - 2), kNoInstruction);
  root.CompactInstructions();
  EXPECT_EQ(list.IntOperand(root.LabelInstruction(kNumbers - 1), 0), kNumbers - 1);

  // Most of the numbers held: one entry for each.
  root.ForgetInstructions();
  std::vector<int32_t> held;
  for (int32_t number = 0; number < 16; ++number) {
    if (number % 3 != 1) held.push_back(label(number));
  }
  root.BuildLabelTable(16);
  EXPECT_TRUE(root.LabelTableWhole());
  for (int32_t number = 0, at = 0; number < 16; ++number) {
    EXPECT_EQ(root.LabelInstruction(number), number % 3 != 1 ? held[static_cast<size_t>(at++)] : kNoInstruction) << number;
  }
}

// The optimiser removes instructions and closes the gaps: a removed label leaves the table, and
// the labels after the gaps keep their entries on their own instructions.
TEST_F(TreeTest, RemovalAndCompactionKeepTheLabelTableOnItsInstructions) {
  CProgram& root = Program();
  CInstructionList& list = root.Instructions();
  const auto label = [&list](int32_t number) { return AppendLabel(list, number); };
  const int32_t gone = label(1);
  list.Append(tok::FirstInstruction + 4);
  const int32_t two = label(2);
  const int32_t dropped = list.Append(tok::FirstInstruction + 4);
  label(3);
  const int32_t again = label(3);  // the later of two equal labels holds the entry
  root.BuildLabelTable(4);
  EXPECT_EQ(root.LabelInstruction(3), again);

  root.RemoveInstruction(gone);
  root.RemoveInstruction(dropped);
  EXPECT_EQ(root.LabelInstruction(1), kNoInstruction);
  EXPECT_EQ(root.LabelInstruction(2), two);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.First(), gone + 1);
  EXPECT_EQ(list.Next(two), dropped + 1);
  EXPECT_EQ(list.Previous(dropped + 1), two);

  root.CompactInstructions();
  EXPECT_EQ(list.First(), 0);
  EXPECT_EQ(root.LabelInstruction(1), kNoInstruction);
  for (const int32_t number : {2, 3}) {
    const int32_t at = root.LabelInstruction(number);
    ASSERT_NE(at, kNoInstruction) << number;
    EXPECT_EQ(list.IntOperand(at, 0), number);
  }
  EXPECT_EQ(root.LabelInstruction(3), 3) << "still the later one";
  int count = 0;
  for (int32_t n = list.First(); n != kNoInstruction; n = list.Next(n)) ++count;
  EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace vm::compiler::testing
