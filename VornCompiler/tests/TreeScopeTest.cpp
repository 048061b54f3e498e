#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TreeFixture.h"

namespace vm::compiler::testing {
namespace {

std::unique_ptr<CVariable> Variable(std::string name) { return std::make_unique<CVariable>(nullptr, 1, std::move(name)); }

TEST(TreeNames, HashAndComparisonIgnoreTheCaseOfLettersOnly) {
  EXPECT_EQ(NameHash(""), 5381u);
  EXPECT_EQ(NameHash("a"), 5381u * 33u + 'a');
  EXPECT_EQ(NameHash("MyAxis"), NameHash("myaxis"));
  EXPECT_NE(NameHash("ab"), NameHash("ba"));
  EXPECT_NE(NameHash("\xC4"), NameHash("\xE4"));  // only A-Z are lowered
  EXPECT_TRUE(SameName("Startup", "STARTUP"));
  EXPECT_FALSE(SameName("x_", "x"));
  CVariable v(nullptr, 1, "Speed");
  EXPECT_EQ(v.Hash(), NameHash("speed"));
  EXPECT_EQ(v.SetName("Feed"), NameHash("FEED"));
}

// Bucket counts seen after each insertion, as a compact run: "5x15 13x..." for n insertions.
std::string Growth(CCompiler& c, int insertions) {
  CStructure scope(nullptr, 1, "S");
  std::string runs;
  int32_t buckets = -1;
  int count = 0;
  for (int i = 0; i < insertions; ++i) {
    auto* v = Variable("v" + std::to_string(i)).release();
    scope.Append(std::unique_ptr<CNode>(v));
    scope.Insert(v, c);
    if (scope.BucketCount() != buckets) {
      if (buckets != -1) runs += std::to_string(buckets) + "x" + std::to_string(count) + " ";
      buckets = scope.BucketCount();
      count = 0;
    }
    ++count;
  }
  runs += std::to_string(buckets) + "x" + std::to_string(count);
  // Every entry is still found after the moves.
  for (int i = 0; i < insertions; ++i) EXPECT_NE(scope.Find("V" + std::to_string(i)), nullptr) << i;
  EXPECT_EQ(scope.SymbolCount(), insertions);
  return runs;
}

TEST_F(TreeTest, TablesGrowThroughPrimesUnderTheHashOptions) {
  // Defaults (initial 5, threshold 3, no maximum): the 16th insertion (15 / 5 = 3) rehashes first.
  EXPECT_EQ(Growth(C(), 400), "5x15 13x24 37x72 109x216 317x73");
  SetOption(opt::HashMaximumSize, 7);
  EXPECT_EQ(Growth(C(), 60), "5x15 7x45");
  SetOption(opt::HashMaximumSize, 0);
  SetOption(opt::HashInitialSize, 8);  // stored as the next prime, 11
  SetOption(opt::HashResizeThreshold, 2);
  EXPECT_EQ(Growth(C(), 60), "11x22 19x16 37x22");  // 11 * 2 = 22 -> 19, 19 * 2 = 38 -> 37
}

// A settled Sub keeps its parameters alone, found by walking its list with no table: it finds
// what the table found (the first entry of a name, nothing linked but not entered), and the next
// entry makes the table again as the first entry makes it.
TEST_F(TreeTest, AScopeSearchingItsOwnListFindsWhatItsTableFound) {
  auto* sub = Make<CSubroutine>(User(), "Work");
  auto* a = Make<CParameter>(*sub, "a");
  auto* b = Make<CParameter>(*sub, "B");
  Make<CParameter>(*sub, "b");
  sub->ForgetEntries();
  ASSERT_TRUE(sub->FindInOwnList());
  EXPECT_EQ(sub->BucketCount(), 0);
  EXPECT_EQ(sub->SymbolCount(), 3);
  EXPECT_EQ(sub->Find("A"), a);
  EXPECT_EQ(sub->Find("b"), b);
  EXPECT_EQ(sub->Find("c"), nullptr);
  // A body read again links its statements and declarations after them, each entered by its
  // reader: one linked and not entered yet is not found.
  Add<CRemark>(*sub, sub, "' again");
  auto* later = Add<CVariable>(*sub, sub, "Later");
  EXPECT_EQ(sub->Find("later"), nullptr);
  EXPECT_EQ(sub->Find("b"), b);
  sub->Insert(later, C());
  EXPECT_EQ(sub->BucketCount(), 5);  // the table's initial size, as on a first entry
  EXPECT_EQ(sub->SymbolCount(), 4);
  EXPECT_EQ(sub->Find("LATER"), later);
  EXPECT_EQ(sub->Find("b"), b);
  EXPECT_EQ(sub->Find("a"), a);

  // A temporary is linked among the parameters and entered at once.
  auto* head = Make<CSubroutine>(User(), "Head");
  auto* p = Make<CParameter>(*head, "p");
  Make<CParameter>(*head, "q");
  head->ForgetEntries();
  ASSERT_TRUE(head->FindInOwnList());
  CTemporary* temporary = head->GetTemporary(true, C());
  EXPECT_EQ(head->SymbolCount(), 3);
  EXPECT_EQ(head->Find(temporary->Name()), temporary);
  EXPECT_EQ(head->Find("P"), p);
  EXPECT_NE(head->Find("Q"), nullptr);

  // A list holding a statement, or more than kListedEntries declarations, keeps its table.
  auto* statements = Make<CSubroutine>(User(), "Statements");
  auto* x = Make<CParameter>(*statements, "x");
  Add<CRemark>(*statements, statements, "' kept");
  EXPECT_FALSE(statements->FindInOwnList());
  EXPECT_EQ(statements->BucketCount(), 5);
  EXPECT_EQ(statements->Find("x"), x);
  auto* many = Make<CSubroutine>(User(), "Many");
  for (int32_t i = 0; i <= CScope::kListedEntries; ++i) Make<CParameter>(*many, "m" + std::to_string(i));
  EXPECT_FALSE(many->FindInOwnList());
  EXPECT_EQ(many->SymbolCount(), CScope::kListedEntries + 1);
  EXPECT_NE(many->Find("m8"), nullptr);
}

TEST_F(TreeTest, FindFollowsTheMatchingRulesOfEachKind) {
  CTask& scope = User();
  auto* first = Make<CVariable>(scope, "Count");
  Make<CConstant>(scope, "COUNT");
  auto* startup = Declare(scope, std::make_unique<CStartup>(&scope, 1));
  // Nodes of kinds a table never yields, even when entered.
  auto* block = Declare(scope, std::make_unique<CScope>(&scope, 1, kind::Loop, "Blocky"));
  auto* option = Declare(scope, std::make_unique<CScope>(&scope, 1, kind::Option, "Opt"));
  auto* none = Declare(scope, std::make_unique<CScope>(&scope, 1, kind::None, "Nameless"));
  EXPECT_EQ(scope.Find("count"), first);
  for (const char* spelling : {"STARTUP", "startup", "Startup"}) EXPECT_EQ(scope.Find(spelling), startup) << spelling;
  EXPECT_EQ(scope.Find("Start"), nullptr);
  EXPECT_EQ(scope.Find(block->Name()), nullptr);
  EXPECT_EQ(scope.Find(option->Name()), nullptr);
  EXPECT_EQ(scope.Find(none->Name()), nullptr);
  EXPECT_EQ(scope.Find(*Name("COUNT")), first);
}

TEST_F(TreeTest, AbbreviatedCommandsMatchTheirFullEntryUnlessRefused) {
  CTask& table = *Program().PredefinedTask();
  auto* full = Make<CVmlApi>(table, "Mov");
  full->SetIdentifier(12);
  auto* abbreviation = Make<CVmlApi>(table, "MOV");  // same name, abbreviation entry after its primary
  abbreviation->SetIdentifier(12);
  abbreviation->SetAbbreviation(true);
  auto* lone = Make<CVmlApi>(table, "Vel");
  lone->SetIdentifier(40);
  auto* loneShort = Make<CVmlApi>(table, "Ve");
  loneShort->SetIdentifier(41);
  loneShort->SetAbbreviation(true);
  // "Mov" is found at its own entry first; looking past it only the abbreviation's rule remains.
  EXPECT_EQ(table.Find("mov"), full);
  EXPECT_EQ(table.Find("ve"), loneShort);
  loneShort->AddFlags(nodeflag::NoAbbreviation);
  EXPECT_EQ(table.Find("ve"), nullptr);
  EXPECT_EQ(table.Find("vel"), lone);
}

TEST_F(TreeTest, AnAbbreviationEntryStandsForTheCommandBeforeIt) {
  CTask& table = *Program().PredefinedTask();
  auto* primary = Make<CVmlApi>(table, "Position");
  primary->SetIdentifier(7);
  // Entered only under its short name, directly after its primary entry.
  auto* shortName = Make<CVmlApi>(table, "Pos");
  shortName->SetIdentifier(7);
  shortName->SetAbbreviation(true);
  EXPECT_EQ(table.Find("POS"), primary);
  shortName->SetIdentifier(8);  // not the same command: the abbreviation answers for itself
  EXPECT_EQ(table.Find("POS"), shortName);
}

TEST_F(TreeTest, SymbolsPrintTheirNameAliasesTheirPrimaryEntry) {
  CTask& table = *Program().PredefinedTask();
  // The name as a symbol writes it (a module's own Print writes its contents).
  const auto printed = [&](const CSymbol& n) {
    std::ostringstream out;
    n.CSymbol::Print(out, C(), false);
    return out.str();
  };
  const auto system = [](CVmlApi* command, int32_t id, uint32_t flags) {
    command->SetIdentifier(id);
    command->SetCommandFlags(flags);
    command->SetFlags(nodeflag::System);
    return command;
  };
  system(Make<CVmlApi>(table, "Other"), 4, 0);
  system(Make<CVmlApi>(table, "MoveAbs"), 5, 0);
  CVmlApi* alias = system(Make<CVmlApi>(table, "Ma"), 5, vmlflag::Alias);
  CVmlApi* orphan = system(Make<CVmlApi>(table, "Lonely"), 6, vmlflag::Alias);
  auto* event = Make<CEvent>(Program(), "Estop");
  auto* variable = Make<CVariable>(User(), "MixedCase");
  auto* nameless = Make<CEvent>(Program(), "");
  nameless->SetKind(kind::None);  // an Event whose name was missing

  // Conversions on (the defaults): commands and events in upper case.
  EXPECT_EQ(printed(*alias), "MOVEABS");
  EXPECT_EQ(printed(*orphan), "LONELY");
  EXPECT_EQ(printed(*event), "ESTOP");
  EXPECT_EQ(printed(*variable), "MixedCase");
  EXPECT_EQ(printed(*nameless), "");
  SetOption(opt::VmlUppercase, 0);
  EXPECT_EQ(printed(*alias), "MoveAbs");
  SetOption(opt::VmlUppercase, 1);
  SetOption(opt::ApplyConversions, 0);
  EXPECT_EQ(printed(*event), "Estop");
}

// A small program: a global in "ParentTask", a Sub with a local and a parameter, a structure
// type, a predefined constant and a predefined event in the root.
class LookupTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    predefinedConstant_ = Make<CConstant>(*Program().PredefinedTask(), "_axisCount");
    rootEvent_ = Make<CEvent>(Program(), "Estop");
    point_ = Make<CStructure>(User(), "Point");
    x_ = Make<CMember>(*point_, "X");
    global_ = Make<CVariable>(User(), "Total");
    p_ = Make<CVariable>(User(), "P");
    p_->SetType(Name("point"));
    sub_ = Make<CSubroutine>(User(), "Work");
    parameter_ = Make<CParameter>(*sub_, "n");
    local_ = Make<CVariable>(*sub_, "total");  // hides the global inside the Sub
    statement_ = Add<CReturn>(*sub_, sub_);
    iif_ = Make<CVariable>(User(), "IIf");
  }

  CSymbol* Resolved(std::unique_ptr<CExpression> e, const CNode* context = nullptr) {
    return Resolve(context != nullptr ? context : statement_, e.get(), true);
  }

  CConstant* predefinedConstant_ = nullptr;
  CEvent* rootEvent_ = nullptr;
  CStructure* point_ = nullptr;
  CMember* x_ = nullptr;
  CVariable* global_ = nullptr;
  CVariable* p_ = nullptr;
  CSubroutine* sub_ = nullptr;
  CParameter* parameter_ = nullptr;
  CVariable* local_ = nullptr;
  CReturn* statement_ = nullptr;
  CVariable* iif_ = nullptr;
};

TEST_F(LookupTest, LookupSearchesTheModuleThenEachEnclosingScope) {
  EXPECT_EQ(Lookup(statement_, "TOTAL", true), local_);
  EXPECT_EQ(Lookup(statement_, "n", true), parameter_);
  EXPECT_EQ(Lookup(statement_, "_AXISCOUNT", true), predefinedConstant_);
  EXPECT_EQ(Lookup(statement_, "estop", true), rootEvent_);
  EXPECT_EQ(Lookup(statement_, "ParentTask", true), Program().OutermostTask());
  EXPECT_EQ(Lookup(statement_, "_axisCount", false), nullptr);
  EXPECT_EQ(Lookup(statement_, "Missing", true), nullptr);
  // A module's own context is the scope around it.
  EXPECT_EQ(Lookup(sub_, "Total", false), global_);
  EXPECT_EQ(Lookup(&Program(), "Total", true), nullptr);
  EXPECT_EQ(LookupSpelling(statement_, "WORK"), "Work");
  EXPECT_EQ(LookupSpelling(statement_, "nothing"), "nothing");
}

TEST_F(LookupTest, ResolveFollowsMembersQualificationsCallsAndIIf) {
  EXPECT_EQ(Resolved(Op(op::Member, Name("p"), Name("x"))), x_);
  EXPECT_EQ(Resolved(Op(op::Member, Name("p"), Name("y"))), nullptr);
  // A member access on a variable that is not a structure resolves to the variable.
  EXPECT_EQ(Resolved(Op(op::Member, Name("n"), Name("x"))), parameter_);
  EXPECT_EQ(Resolved(Op(op::Member, Name("p"), Int("3"))), p_);
  EXPECT_EQ(Resolved(Op(op::Qualify, Name("work"), Name("TOTAL")), global_), local_);
  EXPECT_EQ(Resolved(Op(op::Qualify, Name("work"))), sub_);
  EXPECT_EQ(Resolved(Op(op::Qualify, Name("total"), Name("x"))), nullptr);  // not a module
  EXPECT_EQ(Resolved(Op(op::Qualify, Name("work"), Op(op::Member, Name("a"), Name("b")))), nullptr);
  EXPECT_EQ(Resolved(Op(op::Qualify, Name("work"), Name("P"))), nullptr);  // no outer search
  EXPECT_EQ(Resolved(Op(op::Arrow, Name("whatever"), Name("total"))), local_);
  EXPECT_EQ(Resolved(Op(op::CallOrIndex, Name("work"), Op(op::BracketList, Int("1")))), sub_);
  EXPECT_EQ(Resolved(Op(op::IndexOp, Op(op::Qualify, Name("work"), Name("n")), Op(op::IndexList, Int("0")))),
            parameter_);
  EXPECT_EQ(Resolved(Op(op::CallOp, Op(op::Member, Name("p"), Name("x")))), x_);
  auto iif = std::make_unique<CLeaf>("IIf", tok::IIf);
  EXPECT_EQ(Resolved(Op(op::CallOrIndex, iif->Clone(), Op(op::BracketList, Name("c"), Name("total"), Name("n")))),
            local_);
  EXPECT_EQ(Resolved(Op(op::CallOrIndex, iif->Clone(), Op(op::BracketList, Name("c"), Name("total")))), nullptr);
  EXPECT_EQ(Resolved(Op(op::Add, Name("total"), Int("1"))), nullptr);
  EXPECT_EQ(Resolved(Int("42")), nullptr);
}

TEST_F(LookupTest, ModulesAreFoundByLineAndCountedInPreOrder) {
  User().SetLine(1);
  User().SetEndLine(100);
  sub_->SetLine(10);
  sub_->SetEndLine(20);
  auto* task = Make<CTask>(User(), "Mover");
  task->SetLine(30);
  task->SetEndLine(60);
  auto* nested = Make<CFunction>(*task, "F");
  nested->SetLine(40);
  nested->SetEndLine(50);
  EXPECT_EQ(FindModuleAt(&User(), 15), sub_);
  EXPECT_EQ(FindModuleAt(&User(), 45), nested);
  EXPECT_EQ(FindModuleAt(&User(), 55), task);
  EXPECT_EQ(FindModuleAt(&User(), 25), &User());
  EXPECT_EQ(FindModuleAt(&User(), 101), nullptr);
  EXPECT_EQ(FindModuleAt(&User(), 0), nullptr);

  EXPECT_EQ(ModuleCount(&User()), 3);
  const std::vector<CNode*> order = {sub_, task, nested};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ModuleAt(&User(), i), order[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(ModuleAt(&User(), 3), nullptr);
  EXPECT_EQ(ModuleAt(&User(), -1), nullptr);
  // From the root: the predefined task, "ParentTask", then the root's event and the user's modules.
  EXPECT_EQ(ModuleCount(&Program()), 6);
}

TEST(TreeNameTables, WriteAndReadTheSymbolTableWords) {
  const auto written = [](std::ostream& (*write)(std::ostream&, int32_t), int32_t index) {
    std::ostringstream out;
    write(out, index);
    return out.str();
  };
  EXPECT_EQ(written(WriteSymbolClass, 10), "VML");
  EXPECT_EQ(written(WriteSymbolClass, 15), "Shutdown");
  EXPECT_EQ(written(WriteSymbolClass, 16), "");
  EXPECT_EQ(written(WriteSymbolClass, -1), "");
  EXPECT_EQ(written(WriteType, 4), "SizedString");
  EXPECT_EQ(written(WriteType, 12), "");
  EXPECT_EQ(written(WriteDefaultParameterKind, 2), "Axis array");
  EXPECT_EQ(written(WriteDefaultParameterKind, 7), "");

  const auto read = [](std::istream& (*reader)(std::istream&, int32_t&), const char* text) {
    std::istringstream in(text);
    int32_t index = -1;
    reader(in, index);
    return index;
  };
  EXPECT_EQ(read(ReadType, "string"), 3);
  EXPECT_EQ(read(ReadType, "Str"), 12);
  EXPECT_EQ(read(ReadType, "  boolean rest"), 11);
  EXPECT_EQ(read(ReadType, ""), 12);
  EXPECT_EQ(read(ReadSymbolClass, "drivemacro"), 14);
  EXPECT_EQ(read(ReadSymbolClass, "Shutdowns"), 16);
  // One word of at most 15 characters: the rest is left for the next read.
  std::istringstream in("VariableVariableX Task");
  int32_t index = 0;
  ReadSymbolClass(in, index);
  EXPECT_EQ(index, 16);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "eX");
}

}  // namespace
}  // namespace vm::compiler::testing
