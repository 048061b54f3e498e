// What the engine answers a program editor: the meaning of a word under the cursor, the members
// after "." and "::", and the words that complete a prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ParserFixture.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kProgram[] =
    "Dim a As Integer\n"                          // 1
    "Structure Point\n"                           // 2
    "  X As Float, Y As Float\n"                  // 3
    "End Structure\n"                             // 4
    "Dim origin As Point\n"                       // 5
    "Const Rate = 2.5\n"                          // 6
    "Task Feeder\n"                               // 7
    "  Dim count As Integer\n"                    // 8
    "  count = Twice(a) + Rate\n"                 // 9
    "End Task\n"                                  // 10
    "Function Twice(v As Integer) As Integer\n"   // 11
    "  Twice = v * 2\n"                           // 12
    "End Function\n"                              // 13
    "Event Tick\n"                                // 14
    "  Dim ticks As Integer\n"                    // 15
    "End Event\n";                                // 16

// Loads the controller's symbol table before each test, so that command names such as GetPos
// resolve beside the names of the checked program. A failed ASSERT in SetUp keeps GoogleTest from
// running the test body.
class EditorQueriesTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    // The table lies in a "symbols" folder beside the golden folder. A trailing slash in the macro
    // would break this, since parent_path would then strip only the slash.
    const fs::path table = fs::path(VORNC_GOLDEN_DIR).parent_path() / "symbols" / "controller.tbl";
    ASSERT_TRUE(C().LoadSymbolTable(table.string()));
    SetOption(opt::CompatibilityMode, 6000);
  }
  // Splits a list answer into entries without their newlines; the newline that ends the list adds
  // no empty entry.
  static std::vector<std::string> Lines(const std::string& list) {
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(EditorQueriesTest, SymbolInfoOfNamesAndBuiltInWords) {
  ASSERT_EQ(std::vector<std::string>{}, Check(kProgram));
  // Gives the option a known value before the queries run, so that the last check can tell whether
  // one of them left it changed.
  SetOption(opt::ApplyConversions, 0);
  using namespace symbolclass;
  // The position is the one-based column just after the declared name: in "  Dim count As Integer"
  // the name fills columns 7 to 11, giving 12. Names from the symbol table and built-in constants
  // have line and position 0. Language words have -1 for both and no class, as a failed lookup
  // does, so only the text tells those two apart.
  struct Case {
    const char* expression;
    int32_t line;
    const char* declaration;
    int32_t declarationLine;
    int32_t position;
    int32_t classAndFlags;
  } cases[] = {
      {"a", 9, "Dim a As Integer", 1, 6, Variable | IsVariable},
      {"A", 9, "Dim a As Integer", 1, 6, Variable | IsVariable | Respelled},
      {"count", 9, "Dim count As Integer", 8, 12, Variable | IsVariable},
      {"count", 12, "", -1, -1, None},  // declared in another module
      {"Feeder::count", 12, "Dim count As Integer", 8, 12, Variable | IsVariable | Respelled},
      {"origin.X", 9, "X As Float", 3, 4, Respelled},
      {"Rate", 9, "Const Rate = 2.5", 6, 11, Constant},
      {"Feeder", 9, "Task Feeder", 7, 12, Task},
      {"Tick", 1, "Event Tick", 14, 11, Event},
      // Inside the function its name is the return variable: the function is shown.
      {"Twice", 12, "Function Twice(v As Integer) As Integer", 11, 15, Function},
      {"GetPos", 9, "GETPOS(Integer)", 0, 0, ControllerCommand},
      {"GetPos.DoStop", 9, "DOSTOP(Integer)", 0, 0, ControllerCommand},
      {"_pi", 9, "Const _pi As Float = 3.141592653589793", 0, 0, Constant},
      {"Print", 9, "Print [#<terminal>] [<output-expression> [, ...]]", -1, -1, None},
      {"print", 9, "Print [#<terminal>] [<output-expression> [, ...]]", -1, -1, None},
      {"iif", 9, "IIf(<condition>, <true-expression>, <false-expression>)", -1, -1, None},
      {"DInt", 9, "DInt", -1, -1, None},
      {"Bank", 9, "Bank = <expression> or Bank()", -1, -1, None},
      {"nothing", 9, "", -1, -1, None},
      {"a", 40, "", -1, -1, None},  // no module holds the line
  };
  for (const Case& c : cases) {
    // The line belongs in the trace because one expression occurs at several lines: "count" is
    // found at 9 and not at 12.
    SCOPED_TRACE(std::string(c.expression) + " at " + std::to_string(c.line));
    const CCompiler::SymbolInfo info = C().GetSymbolInfo(c.expression, c.line);
    EXPECT_EQ(c.declaration, info.declaration);
    EXPECT_EQ(c.declarationLine, info.line);
    EXPECT_EQ(c.position, info.position);
    EXPECT_EQ(c.classAndFlags, info.classAndFlags);
  }
  // The queries leave the printer's conversions as they were.
  EXPECT_EQ(0, C().Option(opt::ApplyConversions));
}

TEST_F(EditorQueriesTest, MembersAfterFullStopAndDoubleColon) {
  ASSERT_EQ(std::vector<std::string>{}, Check(kProgram));
  const std::string point = "Member,X As Float\nMember,Y As Float\n";
  // The separator must suit the name: "origin::" and "Feeder." list nothing, while a structure's
  // variable or the structure itself works even without the full stop.
  struct Case {
    const char* expression;
    std::string list;
  } cases[] = {
      {"origin.", point},  {"origin", point},  {"Point", point},   {"origin::", ""},
      {"Feeder::", "Variable,Dim count As Integer\n"},             {"Feeder.", ""},
      {"Tick::", "Variable,Dim ticks As Integer\n"},               {"Twice::", ""},
      {"a.", ""},          {"nothing.", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.list, C().GetMembers(9, c.expression)) << c.expression;
  EXPECT_EQ("", C().GetMembers(40, "origin."));
}

TEST_F(EditorQueriesTest, SymbolListsByPrefixAndFlags) {
  ASSERT_EQ(std::vector<std::string>{}, Check(kProgram));
  struct Case {
    int32_t line;
    int32_t flags;
    const char* prefix;
    std::string list;
  } cases[] = {
      // One line for the word, though "?" is another spelling of it.
      {9, 1, "pr", "Keyword,Print\n"},
      {9, 1, "PR", "Keyword,Print\n"},
      {9, 1, "ti", "Keyword,Time\nEvent,Event Tick\n"},
      {9, 2, "", "Keyword,Integer\nKeyword,Float\nKeyword,String\nKeyword,Time\nStructure,Structure Point\n"
                   "Structure,Structure Controller\n"},
      {9, 16, "f", "Task,Task Feeder\n"},
      {9, 8, "", "Event,Event TIMER\n"},
      {9, 4, "getb", "VML API,GETBUSSTATE(Integer)\nVML API,GETBUSNODE(Integer)\n"},
      {9, 4, "pos", ""},  // a legacy spelling
      {9, 1, "co", "Keyword,Const\nKeyword,Continue\nKeyword,Cos\nVariable,Dim count As Integer\n"},
      {12, 1, "co", "Keyword,Const\nKeyword,Continue\nKeyword,Cos\n"},
      {40, 1, "ra", ""},
      {9, 1, "ra", "Constant,Const Rate = 2.5\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.list, C().GetSymbolList(c.line, c.flags, c.prefix)) << c.line << " " << c.flags << " " << c.prefix;
  }
  // Words and structures of the v5.5 language only with its keywords.
  auto listed = [&](const char* line) {
    // The list is fetched anew on each call, so the same lambda shows the effect of an option
    // changed in between. Expecting a count of 1 also rules out duplicates.
    const std::vector<std::string> lines = Lines(C().GetSymbolList(9, 1, "e"));
    return std::count(lines.begin(), lines.end(), line);
  };
  EXPECT_EQ(1, listed("Keyword,Echo"));
  EXPECT_EQ(1, listed("Keyword,EventPriority"));
  SetOption(opt::Vorn55Keywords, 0);
  EXPECT_EQ(0, listed("Keyword,Echo"));
  EXPECT_EQ(0, listed("Keyword,EventPriority"));
  // "End" must stay, which shows that the option removes single words and does not empty the list.
  EXPECT_EQ(1, listed("Keyword,End"));
  // Compared with the same query in the table above, Time and both structures are gone, the
  // program's own Point included.
  EXPECT_EQ("Keyword,Integer\nKeyword,Float\nKeyword,String\n", C().GetSymbolList(9, 2, ""));
}

// Whatever the editor passes as the text under the cursor, the queries answer (from what reads as
// an expression: "a(" still means a) and report nothing.
TEST_F(EditorQueriesTest, MalformedTextsFindNothing) {
  ASSERT_EQ(std::vector<std::string>{}, Check(kProgram));
  // Counted after the check, so that only diagnostics raised by the queries themselves can make a
  // difference.
  const int32_t diagnostics = C().Diagnostics().Count();
  for (const char* text : {"", "(((", "a(", "\"open", "origin..", "::", ".", "Feeder::::", "1.2.3", "a +", "{", "'x",
                           "origin.X.Y.", "#", "->", "Feeder::count.", "a b c", "\x01\xff"}) {
    SCOPED_TRACE(text);
    C().GetSymbolInfo(text, 9);
    C().GetMembers(9, text);
    // 31 is 1 + 2 + 4 + 8 + 16, the flags that the list test above passes one at a time.
    C().GetSymbolList(9, 31, text);
  }
  EXPECT_EQ(diagnostics, C().Diagnostics().Count());
  EXPECT_EQ("", C().GetSymbolInfo("(((", 9).declaration);
  EXPECT_EQ("Dim a As Integer", C().GetSymbolInfo("a(", 9).declaration);
}

// A command's short spelling from the symbol table finds the command, flagged as abbreviated; the
// completion lists offer the command once, under its full name.
TEST_F(EditorQueriesTest, ShortSpellingsOfCommands) {
  const fs::path path = vm::testing::MakeTempFolder("symbols") / "Controller.sym";
  // "Pn" in this row is the short spelling that the test looks up, in lower case, as "pn".
  ASSERT_TRUE(vm::sys::ReplaceFileContent(path, "Position VML 0 Pn 2 2 1 3 41 0 2 2 1\r\n"));
  ASSERT_TRUE(C().LoadSymbolTable(path.string()));
  SetOption(opt::Abbreviations, 1);
  ASSERT_EQ(std::vector<std::string>{}, Check("Dim a As Integer\n"));
  const CCompiler::SymbolInfo info = C().GetSymbolInfo("pn", 1);
  EXPECT_EQ(symbolclass::ControllerCommand | symbolclass::Abbreviated, info.classAndFlags);
  EXPECT_EQ("POSITION(Integer, Integer) = Float", info.declaration);
  // The mask keeps the low sixteen bits, so a flag above them cannot fail this comparison of the
  // class.
  EXPECT_EQ(symbolclass::ControllerCommand, C().GetSymbolInfo("position", 1).classAndFlags & 0xFFFF);
  // The prefix "p" fits both "Position" and "Pn", yet one entry is expected.
  EXPECT_EQ("VML API,POSITION(Integer, Integer) = Float\n", C().GetSymbolList(1, symbollist::Commands, "p"));
}

}  // namespace
}  // namespace vm::compiler::testing
