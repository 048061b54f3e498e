// What the engine answers a program editor: the meaning of a word under the cursor, the members
// after "." and "::", and the words that complete a prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ParserFixture.h"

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

class EditorQueriesTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    const fs::path table = fs::path(VORNC_GOLDEN_DIR).parent_path() / "symbols" / "controller.tbl";
    ASSERT_TRUE(C().LoadSymbolTable(table.string()));
    SetOption(opt::CompatibilityMode, 6000);
  }
  static std::vector<std::string> Lines(const std::string& list) {
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(EditorQueriesTest, SymbolInfoOfNamesAndBuiltInWords) {
  ASSERT_EQ(std::vector<std::string>{}, Check(kProgram));
  SetOption(opt::ApplyConversions, 0);
  using namespace symbolclass;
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
}

}  // namespace
}  // namespace vm::compiler::testing
