// Declarations used before their place, in chains as long as the program: a main part calling
// the first of 10,000 Subs each calling the next, declared below it; Functions chained the same
// way; structures each holding the next; constants defined by the next; a chain that closes on
// itself. The program text is flat, so no nesting limit sees the chain: each compiles through
// vornc, and what a declaration tells its users (a parameter written by its Sub) is known at
// each use, however the declarations are ordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.h"
#include "VornCompiler/NodeHeap.h"
#include "VorncDriver.h"
#include "platform/sys/Files.h"
#include "platform/testing/HermeticFolders.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

enum class Order { Forward, Backward };

// `count` declarations made by `each` (of the index), the first using the second and so on,
// declared in the order given; `main` before them (or after them, for constants).
std::string Chain(int count, Order order, const std::string& main, bool mainLast,
                  const std::function<std::string(int)>& each) {
  std::vector<std::string> declarations;
  for (int i = 0; i < count; ++i) declarations.push_back(each(i));
  if (order == Order::Backward) std::reverse(declarations.begin(), declarations.end());
  std::string text = mainLast ? "" : main;
  for (const std::string& declaration : declarations) text += declaration;
  if (mainLast) text += main;
  return text;
}

struct VorncRun {
  int code;
  std::string printed;
  bool written;
};

// vornc on the program, writing the compiled program; structures need the later keywords.
VorncRun Vornc(const std::string& program) {
  const fs::path folder = vm::testing::MakeTempFolder("forward-use");
  EXPECT_TRUE(vm::sys::ReplaceFileContent(folder / "program.vrn", program));
  const std::vector<std::string> args = {"--option", "Compatibility mode=6000", "-o", (folder / "program.mex").string(), (folder / "program.vrn").string()};
  std::ostringstream out, err;
  const int code = RunVornc(args, out, err);
  EXPECT_EQ(err.str(), "");
  return VorncRun{code, out.str(), fs::exists(folder / "program.mex")};
}

std::string Sub(int i, int count, bool cycle) {
  const bool last = i + 1 == count;
  const std::string body = last ? (cycle ? "S0" : "Print 1") : "S" + std::to_string(i + 1);
  return "Sub S" + std::to_string(i) + "()\n  " + body + "\nEnd Sub\n";
}

TEST_F(CompilerTest, ChainsOfUsesBeforeTheDeclarationCompile) {
  const struct {
    const char* name;
    std::string program;
  } cases[] = {
      {"10,000 Subs each calling the next", Chain(10000, Order::Forward, "S0\n", false,
                                                  [](int i) { return Sub(i, 10000, false); })},
      {"10,000 Subs calling round in a circle", Chain(10000, Order::Forward, "S0\n", false,
                                                      [](int i) { return Sub(i, 10000, true); })},
      {"5,000 Functions each calling the next",
       Chain(5000, Order::Forward, "Dim x As Integer\nx = F0(1)\n", false,
             [](int i) {
               const std::string name = "F" + std::to_string(i);
               const std::string value = i + 1 == 5000 ? "k" : "F" + std::to_string(i + 1) + "(k) + 1";
               return "Function " + name + "(k As Integer) As Integer\n  " + name + " = " + value +
                      "\nEnd Function\n";
             })},
      {"20,000 structures each holding the next",
       Chain(20000, Order::Forward, "Dim v As T0\n", false,
             [](int i) {
               const std::string member = i + 1 == 20000 ? "Integer" : "T" + std::to_string(i + 1);
               return "Structure T" + std::to_string(i) + "\n  m As " + member + "\nEnd Structure\n";
             })},
      {"10,000 constants each defined by the next",
       Chain(10000, Order::Forward, "Print C0\n", true,
             [](int i) {
               const std::string value = i + 1 == 10000 ? "1" : "C" + std::to_string(i + 1) + " + 1";
               return "Const C" + std::to_string(i) + " = " + value + "\n";
             })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VorncRun run = Vornc(c.program);
    EXPECT_EQ(run.code, 0) << run.printed.substr(0, 2000);
    EXPECT_TRUE(run.written);
  }
}

// A structure that holds itself through a chain of others is refused once, on the line of the
// member that closes the circle, whichever way the chain is declared.
TEST_F(CompilerTest, AStructureHoldingItselfThroughAChainIsRefused) {
  const auto structure = [](int i) {
    const std::string member = "T" + std::to_string(i + 1 == 5000 ? 0 : i + 1);
    return "Structure T" + std::to_string(i) + "\n  m As " + member + "\nEnd Structure\n";
  };
  for (const Order order : {Order::Forward, Order::Backward}) {
    const VorncRun run = Vornc(Chain(5000, order, "Dim v As T0\n", false, structure));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.printed.find("Error 2392 - Declaration 'T"), std::string::npos) << run.printed.substr(0, 2000);
    EXPECT_FALSE(run.written);
  }
}

// A constant defined through itself has no value: it is refused, not given the text of its own
// definition.
TEST_F(CompilerTest, AConstantDefinedThroughItselfIsRefused) {
  EXPECT_EQ(Vornc("Const A = B + 1\nConst B = A + 1\nPrint A\nConst C = C\n").printed,
            "Error 2392 - Declaration 'A' references itself on line 2\n"
            "Warning 2371 - Default terminal used in 'Print A' on line 3\n"
            "Error 2392 - Declaration 'C' references itself on line 4\n"
            "2 errors and 1 warnings\n");
}

// A cycle of constants each defined by the next is refused once; the constants after the one
// that closes it fail with it, and none takes a copy of the value text of those it names (each
// would hold all before it: the tree grew with the square of the cycle's length).
TEST_F(CompilerTest, ALongCycleOfConstantsIsRefusedOnce) {
  const auto constant = [](int i) {
    return "Const C" + std::to_string(i) + " = C" + std::to_string(i + 1 == 3000 ? 0 : i + 1) + " + 1\n";
  };
  for (const Order order : {Order::Forward, Order::Backward}) {
    SCOPED_TRACE(order == Order::Forward ? "forward" : "backward");
    const size_t before = nodeheap::LiveBytes();
    nodeheap::ResetPeak();
    const VorncRun run = Vornc(Chain(3000, order, "Print C0\n", true, constant));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(std::count(run.printed.begin(), run.printed.end(), '\n'), 3) << run.printed.substr(0, 2000);
    EXPECT_NE(run.printed.find("Error 2392 - Declaration 'C"), std::string::npos) << run.printed.substr(0, 2000);
    EXPECT_FALSE(run.written);
    EXPECT_LT(nodeheap::PeakBytes() - before, size_t{16} << 20);
  }
}

// A Sub that writes its parameter is checked before a call above it passes a constant: the
// constant goes through a temporary, as when the Sub is declared first.
TEST_F(CompilerTest, AParameterWrittenBelowIsKnownAtACallAbove) {
  const std::string sub = "Sub Clear(ByRef x As Integer)\n  x = 0\nEnd Sub\n";
  const std::string call = "Clear 5\n";
  const VorncRun before = Vornc(call + sub);
  EXPECT_EQ(before.code, 0);
  EXPECT_NE(before.printed.find("Warning 2340 - Temporary used to pass '5' to parameter 'x' in call of 'Clear' on line 1"),
            std::string::npos)
      << before.printed;
}

}  // namespace
}  // namespace vm::compiler::testing
