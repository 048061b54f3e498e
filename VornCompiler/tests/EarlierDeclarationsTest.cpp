// Names declared twice, as the walk of the whole program finds them and as each module's walk
// finds them when its body is read: the counts kept per declaration, and the errors of long
// programs whose Subs are compiled one at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VornCompiler/Declarations.h"
#include "VornCompiler/EarlierDeclarations.h"
#include "VorncDriver.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

// One step on the declarations a, b and c: what is done, to which, with which count.
struct Step {
  char what;  // 'r' Reached (then Settle), 's' Set, 'f' Forget, 'c' Clear
  int which;
  int32_t levels;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<int32_t> expected;  // Levels of a, b and c afterwards
};

TEST(EarlierDeclarationsTest, CountsStandUntilForgottenOrCleared) {
  const std::vector<Case> cases = {
      {"none reached", {}, {-1, -1, -1}},
      {"reached with none and with two", {{'r', 0, 0}, {'r', 2, 2}}, {0, -1, 2}},
      {"forgotten", {{'r', 0, 0}, {'r', 1, 0}, {'r', 2, 1}, {'f', 0, 0}, {'f', 2, 0}}, {-1, 0, -1}},
      {"a later walk replaces the count", {{'r', 0, 0}, {'r', 1, 3}, {'s', 0, 2}, {'s', 1, 0}}, {2, 0, -1}},
      {"set again after forgotten", {{'r', 1, 0}, {'f', 1, 0}, {'s', 1, 1}}, {-1, 1, -1}},
      {"forgotten after set", {{'r', 1, 0}, {'s', 1, 1}, {'f', 1, 0}}, {-1, -1, -1}},
      {"forgetting one not reached", {{'r', 1, 0}, {'f', 0, 0}}, {-1, 0, -1}},
      {"cleared", {{'r', 0, 0}, {'r', 1, 1}, {'s', 2, 0}, {'c', 0, 0}}, {-1, -1, -1}},
      {"reached again after clearing", {{'r', 0, 1}, {'c', 0, 0}, {'r', 0, 0}}, {0, -1, -1}},
  };
  // The declarations looked at, among others that the walk meets too.
  std::vector<std::unique_ptr<CDataSymbol>> nodes;
  for (int i = 0; i < 7; ++i) nodes.push_back(std::make_unique<CVariable>(nullptr, 1, "v"));
  const CNode* const declarations[] = {nodes[1].get(), nodes[3].get(), nodes[5].get()};
  for (const Case& c : cases) {
    CEarlierDeclarations earlier;
    // The walk meets the others, in an order of its own.
    for (const int other : {6, 0, 4, 2}) earlier.Reached(nodes[static_cast<size_t>(other)].get(), 0);
    bool reaching = true;
    for (const Step& step : c.steps) {
      const CNode* declaration = declarations[step.which];
      if (step.what != 'r' && reaching) earlier.Settle();
      reaching = step.what == 'r';
      if (step.what == 'r') earlier.Reached(declaration, step.levels);
      if (step.what == 's') earlier.Set(declaration, step.levels);
      if (step.what == 'f') earlier.Forget(declaration);
      if (step.what == 'c') earlier.Clear();
    }
    earlier.Settle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(earlier.Levels(declarations[i]), c.expected[static_cast<size_t>(i)]) << c.name << " " << i;
  }
}

// The errors vornc reports for the program, a line each.
std::string ErrorsReported(const std::string& program) {
  const fs::path folder = vm::testing::MakeTempFolder("earlier-declarations");
  EXPECT_TRUE(vm::sys::ReplaceFileContent(folder / "program.vrn", program));
  std::ostringstream out, err;
  EXPECT_EQ(RunVornc({"-o", (folder / "program.mex").string(), (folder / "program.vrn").string()}, out, err), 1);
  EXPECT_EQ(err.str(), "");
  std::istringstream printed(out.str());
  std::string errors;
  for (std::string line; std::getline(printed, line);) {
    if (line.rfind("Error ", 0) == 0) errors += line + "\n";
  }
  return errors;
}

// Many Subs, a few of them named as something declared before them, one with a local named as
// its parameter, each called from the main part before its place or not at all.
TEST(EarlierDeclarationsTest, ManySubsCompiledOneAtATimeReportEachNameDeclaredTwice) {
  for (const bool called : {false, true}) {
    std::string program = "Dim total As Integer\nDim Work7 As Integer\n";
    if (called) program += "Work400 1\nWork3 2\n";
    const int head = called ? 4 : 2;
    for (int i = 0; i < 500; ++i) {
      const std::string name = i == 250 ? "Work7" : "Work" + std::to_string(i);
      program += "Sub " + name + "(ByVal count As Integer)\n";
      program += i == 400 ? "  Dim count As Integer\n" : "  Dim index As Integer\n";
      program += "  total = total + count\nEnd Sub\n";
    }
    const auto lineOf = [&](int sub, int inside) { return std::to_string(head + sub * 4 + inside + 1); };
    const std::string expected = "Error 2301 - Multiple declaration of 'Work7' on line " + lineOf(7, 0) + "\n" +
                                 "Error 2301 - Multiple declaration of 'Work7' on line " + lineOf(250, 0) + "\n" +
                                 "Error 2301 - Multiple declaration of 'count' on line " + lineOf(400, 1) + "\n";
    EXPECT_EQ(ErrorsReported(program), expected) << called;
  }
}

}  // namespace
}  // namespace vm::compiler::testing
