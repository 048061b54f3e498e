// The controller's symbol-table file: records of every class, the writers' line ends, the built-in
// names, the checks of "Validate symbol table", and how a failed load blocks compilation.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

class SymbolTableTest : public TreeTest {
 protected:
  // Writes `text` as a symbol-table file and loads it; returns what the load answered.
  bool Load(const std::string& text) {
    path_ = vm::testing::MakeTempFolder("symbols") / "Controller.sym";
    EXPECT_TRUE(vm::sys::ReplaceFileContent(path_, text));
    return C().LoadSymbolTable(path_.string());
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> listed;
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      const CDiagnostic& d = C().Diagnostics().At(i);
      listed.push_back(std::to_string(d.Code()) + " " + d.Text());
    }
    return listed;
  }
  CTask& Predefined() { return *Program().PredefinedTask(); }
  template <class T>
  T* Found(CScope& scope, const char* name, int32_t expectedKind) {
    CSymbol* found = scope.Find(name);
    EXPECT_TRUE(found != nullptr && found->Kind() == expectedKind) << name;
    return found != nullptr && found->Kind() == expectedKind ? static_cast<T*>(found) : nullptr;
  }
  static std::string ValueText(const CDataSymbol& constant) {
    const auto* list = static_cast<const COperation*>(constant.Initialiser());
    if (list == nullptr || list->Operand(0) == nullptr || !list->Operand(0)->IsLeaf()) return "<none>";
    return static_cast<const CLeaf*>(list->Operand(0))->Text();
  }
  // The names of the predefined task's entries that came from the file (built-ins excluded).
  std::vector<std::string> FileEntries() {
    std::vector<std::string> names;
    for (CNode* n = Predefined().Head(); n != nullptr; n = n->Next()) {
      if (n->IsDeclaration() && (n->Flags() & nodeflag::KeywordMark) == 0) names.push_back(static_cast<CSymbol*>(n)->Name());
    }
    return names;
  }

  fs::path path_;
};

constexpr char kRecords[] =
    "Gravity Constant Float 0 9.81\r\n"
    "Greeting CONSTANT string 0 hello\r\n"
    "#TIMER Event Void 0 513 7\r\n"
    "OLD_MACRO Define Void 0 3 a b c\r\n"
    // alias, N1, minimum, N2, flags, keyword, call group, 2 parameter types, 1 value type
    "MoveAbs VML 0 Ma 2 1 1 11 412 1 194 1 2\r\n"
    // any number of parameters: exactly one type word, then the value type of N2 = 0 (none)
    "Wait VML 0 - -1 0 0 4 77 0 2\r\n"
    "Next Constant Integer 0 5\r\n";

TEST_F(SymbolTableTest, RecordsOfEveryClassAreEnteredWithTheirData) {
  ASSERT_TRUE(Load(kRecords)) << ::testing::PrintToString(Listed());
  EXPECT_TRUE(Listed().empty());

  CConstant* gravity = Found<CConstant>(Predefined(), "gravity", kind::Constant);
  ASSERT_NE(gravity, nullptr);
  EXPECT_EQ(gravity->TypeCode(), type::Float);
  EXPECT_EQ(ValueText(*gravity), "9.81");
  EXPECT_EQ(static_cast<const COperation*>(gravity->Initialiser())->Operand(0)->TypeCode(), type::Float);
  EXPECT_EQ(gravity->Flags(), nodeflag::System | 0x10u);
  CConstant* greeting = Found<CConstant>(Predefined(), "Greeting", kind::Constant);
  ASSERT_NE(greeting, nullptr);
  EXPECT_EQ(greeting->TypeCode(), type::String);
  EXPECT_EQ(static_cast<const CLeaf*>(static_cast<const COperation*>(greeting->Initialiser())->Operand(0))->TokenId(),
            tok::StringLiteral);

  // Events live in the root, named without the file's prefix character.
  EXPECT_EQ(Predefined().Find("TIMER"), nullptr);
  CEvent* timer = Found<CEvent>(Program(), "TIMER", kind::Event);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Name(), "TIMER");
  EXPECT_EQ(timer->TaskNumber(), 2);
  EXPECT_EQ(timer->Priority(), 1);
  EXPECT_EQ(timer->EventValue(), 7);
  EXPECT_EQ(timer->Flags(), nodeflag::System);
  EXPECT_EQ(timer->Parent(), &Program());

  CVmlApi* move = Found<CVmlApi>(Predefined(), "MOVEABS", kind::VmlApi);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->ParameterCount(), 2);
  EXPECT_EQ(move->MinimumParameterCount(), 1);
  EXPECT_EQ(move->ResultCount(), 1);
  EXPECT_EQ(move->CommandFlags(), 11u);
  EXPECT_EQ(move->Identifier(), 412);
  EXPECT_EQ(move->CallGroup(), 1);
  EXPECT_EQ(move->ParameterFlags(0), 194u);
  EXPECT_EQ(move->ParameterType(0), type::Integer);
  EXPECT_EQ(move->ParameterType(1), type::Float);
  EXPECT_EQ(move->ResultType(0), type::Integer);
  EXPECT_EQ(move->Flags(), nodeflag::System);
  // The alias is a second entry right after the command, and the lookup answers with the command.
  ASSERT_NE(move->Next(), nullptr);
  ASSERT_EQ(move->Next()->Kind(), kind::VmlApi);
  const auto* alias = static_cast<const CVmlApi*>(move->Next());
  EXPECT_EQ(alias->Name(), "Ma");
  EXPECT_TRUE(alias->IsAbbreviation());
  EXPECT_EQ(alias->Identifier(), 412);
  EXPECT_EQ(alias->ParameterFlags(1), 1u);
  EXPECT_EQ(Predefined().Find("ma"), move);

  CVmlApi* wait = Found<CVmlApi>(Predefined(), "Wait", kind::VmlApi);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->ParameterCount(), -1);
  EXPECT_EQ(wait->ParameterType(5), type::Integer);
  EXPECT_EQ(wait->ResultCount(), 0);
  EXPECT_EQ(wait->Identifier(), 77);
  // The record after it starts where the one type word ended; the Define's words were skipped.
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{"Gravity", "Greeting", "MoveAbs", "Ma", "Wait", "Next"}));
  CConstant* next = Found<CConstant>(Predefined(), "Next", kind::Constant);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(ValueText(*next), "5");
}

// The three writers end their lines differently, and one ends the text with a NUL. A record of an
// unknown class loses only the rest of its own line in every form.
TEST_F(SymbolTableTest, EveryWritersLineEndsReadAlike) {
  struct Case {
    const char* writer;
    const char* lineEnd;
    bool endsWithNul;
  };
  const Case cases[] = {
      {"CR LF", "\r\n", false},
      {"LF CR with a NUL", "\n\r", true},
      {"CR LF CR", "\r\n\r", false},
      {"LF", "\n", false},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const char* line : {"A Constant Integer 0 1", "Odd Label Void 0 9 9 9", "B Constant Integer 0 2",
                             "#E1 Event Void 0 258 0"}) {
      text += std::string(line) + c.lineEnd;
    }
    // Nothing after a NUL is read.
    if (c.endsWithNul) text += std::string(1, '\0') + "C Constant Integer 0 3" + c.lineEnd;
    EXPECT_FALSE(Load(text)) << c.writer;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"2105 Unexpected symbol class 'Label' in file '" + path_.string() + "'"}))
        << c.writer;
    EXPECT_EQ(FileEntries(), (std::vector<std::string>{"A", "B"})) << c.writer;
    EXPECT_NE(Program().Find("E1"), nullptr) << c.writer;
  }
}

TEST_F(SymbolTableTest, BuiltInNamesFollowTheFileAndThePlatform) {
  ASSERT_TRUE(Load("_pi Constant Float 0 3.14\r\n"));
  struct Expected {
    const char* name;
    int32_t typeCode;
    const char* value;
  };
  const Expected builtIns[] = {
      {"_true", type::Integer, "1"},        {"_false", type::Integer, "0"},
      {"_minInt", type::Integer, "-2147483648"}, {"_maxInt", type::Integer, "2147483647"},
      {"_tskTerminated", type::Integer, "0"}, {"_tskRunning", type::Integer, "1"},
      {"_tskSuspended", type::Integer, "2"}, {"_tskWaiting", type::Integer, "4"},
      {"Null", type::Integer, "0"},         {"_ver", type::String, "Version 13.8"},
      {"_platform", type::Integer, "12"},
  };
  for (const Expected& e : builtIns) {
    CConstant* found = Found<CConstant>(Predefined(), e.name, kind::Constant);
    if (found == nullptr) continue;
    EXPECT_EQ(found->TypeCode(), e.typeCode) << e.name;
    EXPECT_EQ(ValueText(*found), e.value) << e.name;
    EXPECT_EQ(found->Flags(), nodeflag::System | nodeflag::KeywordMark) << e.name;
  }
  // The file's own "_pi" stays; without a file the engine writes pi to 16 digits.
  EXPECT_EQ(ValueText(*Found<CConstant>(Predefined(), "_pi", kind::Constant)), "3.14");
  CCompiler fresh;
  const auto* pi = static_cast<const CConstant*>(fresh.Program().PredefinedTask()->Find("_pi"));
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(ValueText(*pi), "3.141592653589793");

  CStructure* controller = Found<CStructure>(Predefined(), "Controller", kind::Structure);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->Flags(), nodeflag::System | nodeflag::KeywordMark);
  const auto* bus = static_cast<const CMember*>(controller->Find("nBus"));
  const auto* node = static_cast<const CMember*>(controller->Find("nNode"));
  ASSERT_TRUE(bus != nullptr && node != nullptr);
  EXPECT_EQ(bus->TypeCode(), type::Integer);
  EXPECT_EQ(bus->Address(), 0);
  EXPECT_EQ(node->Address(), 1);

  C().SetPlatform(3);
  EXPECT_EQ(ValueText(*Found<CConstant>(Predefined(), "_platform", kind::Constant)), "3");
}

TEST_F(SymbolTableTest, ValidationReportsEveryFaultAndTheLoadGoesOn) {
  SetOption(opt::ValidateSymbolTable, 1);
  const std::string text =
      "_platform Constant Integer 0 99\r\n"
      "9Lives Constant Integer 0 9\r\n"
      "Twice Constant Integer 0 1\r\n"
      "Twice Constant Integer 0 2\r\n"
      "While Constant Integer 0 3\r\n"
      "Opt VML 0 - 2 1 0 4 10 0 2 2\r\n"
      "Grouped VML 0 - 1 1 0 4 11 1 2\r\n"
      "Fine VML 0 - 2 1 0 4 12 1 2 2\r\n"
      "#LATE Event Void 0 2 0\r\n"
      "#EARLY Event Void 0 256 0\r\n";
  EXPECT_FALSE(Load(text));
  EXPECT_EQ(Listed(), (std::vector<std::string>{
                          "2106 Predefined symbol '9Lives' is lexically incorrect",
                          "2106 Predefined symbol 'Twice' multiply declared",
                          "2106 Predefined symbol 'While' shares name with a reserved word",
                          "2106 Predefined VML symbol 'Opt' has an optional parameter but no call group",
                          "2106 Predefined VML symbol 'Grouped' has a call group but no optional parameter",
                          "2106 Predefined symbol '_platform' multiply declared",
                          "2105 Event 'LATE' does not have an enumeration and a priority defined",
                          "2105 Event 'EARLY' does not have an enumeration and a priority defined",
                      }));
  // Every record was entered all the same, and both "_platform" entries stand.
  EXPECT_NE(Predefined().Find("9Lives"), nullptr);
  EXPECT_NE(Program().Find("EARLY"), nullptr);
  int32_t platforms = 0;
  for (CNode* n = Predefined().Head(); n != nullptr; n = n->Next()) {
    platforms += n->IsDeclaration() && static_cast<CSymbol*>(n)->Name() == "_platform" ? 1 : 0;
  }
  EXPECT_EQ(platforms, 2);

  // Without validation the same file loads cleanly.
  SetOption(opt::ValidateSymbolTable, 0);
  EXPECT_TRUE(Load(text));
}

// Counts come from the controller: a count beyond the words left, or negative other than -1, sizes
// nothing. The record is dropped with an error and reading goes on with the next line.
TEST_F(SymbolTableTest, BadCountsAndMissingFilesAreErrorsNotCrashes) {
  const std::string text =
      "Huge VML 0 - 2000000000 0 0 4 1 0 2\r\n"
      "Negative VML 0 - -5 0 0 4 2 0\r\n"
      "Values VML 0 - 0 0 999999 4 3 0\r\n"
      "Macro Define Void 0 -2 x\r\n"
      "Word VML 0 - two 0 0 4 4 0\r\n"
      "Kept Constant Integer 0 1\r\n"
      "Short VML 0 - 3 0 0 4 5 0 2";
  EXPECT_FALSE(Load(text));
  const std::string in = " in file '" + path_.string() + "'";
  EXPECT_EQ(Listed(), (std::vector<std::string>{
                          "2105 Badly formed record 'Huge'" + in,
                          "2105 Badly formed record 'Negative'" + in,
                          "2105 Badly formed record 'Values'" + in,
                          "2105 Badly formed record 'Macro'" + in,
                          "2105 Badly formed record 'Word'" + in,
                          "2105 Badly formed record 'Short'" + in,
                      }));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{"Kept"}));

  // A file that does not open leaves the built-in names and one error.
  EXPECT_FALSE(C().LoadSymbolTable((path_.parent_path() / "missing.sym").string()));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"2105 Symbol table file '" + (path_.parent_path() / "missing.sym").string() +
                                                "' would not open"}));
  EXPECT_TRUE(FileEntries().empty());
  EXPECT_NE(Predefined().Find("_true"), nullptr);
}

// A failed load is the result of every compilation until a load succeeds.
TEST_F(SymbolTableTest, AFailedLoadBlocksCompilationUntilALoadSucceeds) {
  const auto compile = [&](const std::string& source) {
    CCharStream stream(source);
    std::ostringstream output;
    C().SetStreams(&stream, &output);
    C().Compile(true);
    C().SetStreams(nullptr, nullptr);
    return Listed();
  };
  ASSERT_FALSE(Load("Odd Label Void 0\r\n"));
  const std::vector<std::string> loadErrors = Listed();
  ASSERT_EQ(loadErrors.size(), 1u);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(compile("Print 1 +\nWhile\n"), loadErrors) << round;
    EXPECT_EQ(User().Head(), nullptr) << "nothing is parsed";
  }
  ASSERT_TRUE(Load("Gravity Constant Float 0 9.81\r\n"));
  EXPECT_TRUE(compile("Print Gravity\n").empty());
  ASSERT_NE(User().Head(), nullptr);
  EXPECT_EQ(compile("Print 1 +\n"), (std::vector<std::string>{"2216 Expected <expression> found <end of line>"}));
}

}  // namespace
}  // namespace vm::compiler::testing
