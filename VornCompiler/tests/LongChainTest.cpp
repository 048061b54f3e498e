// Chains as long as the parser takes: member accesses (a.b.c…, with arguments, as a target, as a
// statement), the legacy dotted form of a controller command, members of structures, indexes and
// calls of calls, redirections, module qualifications, and a chain of operands each in error.
// Each shape is compiled on every road a compilation takes (the whole program, a unit at a time,
// each unit assembled at once with the main part in the most portions), checked for its syntax,
// printed back and parsed as the editor parses an expression, and gives its result or its errors
// on each. A chain walked again at each of its levels kept such programs busy for minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "SemanticFixture.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/ObjectWriter.h"
#include "VorncDriver.h"

namespace vm::compiler::testing {
namespace {

namespace fs = std::filesystem;

std::string Repeat(const std::string& text, int count) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Levels of a chain: with two tree levels to a step (a member with arguments), its expression
// stands just inside the tallest the parser takes (CParser::kMaxHeight).
constexpr int kLength = 50000;
// Structures of a chain of members, each holding the next.
constexpr int kStructures = 20000;

const char kDeclarations[] = "Dim x As Integer, i As Integer, s As String, a(10) As Integer, c As Controller\n";
const char kModules[] = "Sub Q()\nEnd Sub\nFunction F(k As Integer) As Integer\n  F = k\nEnd Function\n";
// The commands of the shared symbol table the chains use (tests/symbols/controller.tbl).
const char kSymbols[] =
    "GetPos VML 0 - 1 0 1 1 373 1 2 1\n"
    "DoStop VML 0 - 1 0 0 4 450 2 2\n";

// Structures T0 … T(count - 1), each holding an Integer and the next (the last an Integer).
std::string Structures(int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    const std::string next = k + 1 < count ? "T" + std::to_string(k + 1) : "Integer";
    text += "Structure T" + std::to_string(k) + "\n  p As Integer\n  m As " + next + "\nEnd Structure\n";
  }
  return text;
}

struct Shape {
  std::string name;
  std::string statement;  // the chain, after the declarations
  std::string expression;  // the chain as the editor parses it; empty where it is a statement
  std::string after;       // what the program declares after the chain
  std::vector<std::string> listed;  // the compilation's errors and warnings, in order
  std::string before = {};          // what it declares before the chain
  std::string printed = {};         // the chain as the printer writes it, where not as written
};

std::vector<Shape> Shapes() {
  const std::string members = Repeat(".m", kLength);
  const std::string redirections = Repeat("->c", kLength);
  const std::string sum = "Q" + Repeat(" + Q", kLength);
  const std::string notUsed = "W2303 Variable '";
  return {
      {"MemberChain", "x = s" + members, "s" + members, "",
       {notUsed + "i' declared but not used", notUsed + "a' declared but not used",
        notUsed + "c' declared but not used", "E2382 Expected <structure> found 's' in 's.m'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      {"MemberChainWithArguments", "x = s" + Repeat(".m(1)", kLength), "s" + Repeat(".m(1)", kLength), "",
       {notUsed + "i' declared but not used", notUsed + "a' declared but not used",
        notUsed + "c' declared but not used", "E2382 Expected <structure> found 's' in 's.m'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      {"MemberChainAssigned", "s" + members + " = 1", "", "",
       {notUsed + "x' declared but not used", notUsed + "i' declared but not used",
        notUsed + "a' declared but not used", notUsed + "c' declared but not used",
        "E2382 Expected <structure> found 's' in 's.m'", "W2303 Subroutine 'Q' declared but not used",
        "W2303 Function 'F' declared but not used"}},
      {"MemberChainAsStatement", "s" + members, "", "",
       {notUsed + "x' declared but not used", notUsed + "i' declared but not used",
        notUsed + "a' declared but not used", notUsed + "c' declared but not used",
        "E2382 Expected <structure> found 's' in 's.m'", "W2303 Subroutine 'Q' declared but not used",
        "W2303 Function 'F' declared but not used"}},
      {"LegacyDottedCommand", "x = GetPos" + members, "GetPos" + members, "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "a' declared but not used", notUsed + "c' declared but not used",
        "E2315 Incorrect number of parameters in 'GetPos" + members + "'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      {"LegacyDottedCommandAsStatement", "DoStop" + members, "", "",
       {notUsed + "x' declared but not used", notUsed + "i' declared but not used",
        notUsed + "s' declared but not used", notUsed + "a' declared but not used",
        notUsed + "c' declared but not used", "E2304 Identifier 'm' not found in 'DoStop" + members + "'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      {"StructureMembers", "x = w(i)" + Repeat(".m", kStructures), "w(i)" + Repeat(".m", kStructures),
       Structures(kStructures),
       {notUsed + "s' declared but not used", notUsed + "a' declared but not used",
        notUsed + "c' declared but not used", "W2303 Subroutine 'Q' declared but not used",
        "W2303 Function 'F' declared but not used"},
       "Dim w(2) As T0\n"},
      // The parser takes a(1) and finds no more of a statement.
      {"IndexesOfIndexes", "x = a" + Repeat("(1)", kLength), "a" + Repeat("(1)", kLength), "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "c' declared but not used", "E2261 Expected ':' found '('",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      {"IndexBrackets", "x = a" + Repeat("[1]", kLength), "a" + Repeat("[1]", kLength), "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "c' declared but not used",
        "E2316 Number of indices in 'a([1]" + Repeat(", 1", kLength - 1) + ")' does not match declaration 'a'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"},
       "", "x = a([1]" + Repeat(", 1", kLength - 1) + ")"},
      {"CallsOfCalls", "x = F" + Repeat("(1)", kLength), "F" + Repeat("(1)", kLength), "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "a' declared but not used", notUsed + "c' declared but not used", "E2261 Expected ':' found '('",
        "W2303 Subroutine 'Q' declared but not used"}},
      {"Redirections", "x = c" + redirections + "->GetPos(0)", "c" + redirections + "->GetPos(0)", "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "a' declared but not used",
        "E2387 Too many redirections in 'c" + redirections + "->GetPos(0)'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      // Without arguments as with them (the call's field holds 15).
      {"RedirectionsAsStatement", "c" + redirections + "->DoStop", "", "",
       {notUsed + "x' declared but not used", notUsed + "i' declared but not used",
        notUsed + "s' declared but not used", notUsed + "a' declared but not used",
        "E2387 Too many redirections in 'c" + redirections + "->DoStop'",
        "W2303 Subroutine 'Q' declared but not used", "W2303 Function 'F' declared but not used"}},
      {"ModuleQualifications", "x = Q" + Repeat("::Q", kLength), "Q" + Repeat("::Q", kLength), "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "a' declared but not used", notUsed + "c' declared but not used",
        "E2336 Expected <static module> found 'Q' in 'Q::Q'", "W2303 Subroutine 'Q' declared but not used",
        "W2303 Function 'F' declared but not used"}},
      // Each operand is a Sub: an error each, of which the statement takes the first.
      {"OperandsEachInError", "x = " + sum, sum, "",
       {notUsed + "i' declared but not used", notUsed + "s' declared but not used",
        notUsed + "a' declared but not used", notUsed + "c' declared but not used",
        "E2309 Expected <variable> found 'Q' in '" + sum + "'", "W2303 Function 'F' declared but not used"}},
  };
}

// Structures stand before the modules.
std::string Source(const Shape& shape) {
  return kDeclarations + shape.before + shape.statement + "\n" + shape.after + kModules;
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

// A diagnostic as the fixture lists it, with a long quotation cut.
std::string Shortened(const std::string& line) {
  return line.size() > 200 ? line.substr(0, 200) + "… (" + std::to_string(line.size()) + " characters)" : line;
}
std::vector<std::string> Shortened(const std::vector<std::string>& lines) {
  std::vector<std::string> shortened;
  for (const std::string& line : lines) shortened.push_back(Shortened(line));
  return shortened;
}

class LongChainTest : public SemanticTest, public ::testing::WithParamInterface<Shape> {
 protected:
  void SetUp() override {
    SemanticTest::SetUp();
    LoadSymbols(kSymbols);
  }

  struct Road {
    std::string bytes;
    std::vector<std::string> listed;
  };
  // A compilation for code; `byUnits`: a unit at a time; `assembled`: each unit assembled once
  // coded and the main part in a portion at every place it may be cut.
  Road CompileFor(const std::string& source, bool byUnits, bool assembled) {
    C().CodeGenerator().ReleaseExpressionsOnceCoded(byUnits);
    C().ObjectWriter().ReleaseInstructionsOnceAssembled(assembled);
    if (assembled) C().CodeGenerator().SetMainPortionInstructions(1);
    std::ostringstream bytes(std::ios::binary);
    CCharStream input(source);
    C().SetStreams(&input, &bytes);
    C().Compile(true);
    C().SetStreams(nullptr, nullptr);
    return Road{bytes.str(), Listed()};
  }
};

TEST_P(LongChainTest, GivesItsResultOnEveryRoad) {
  const Shape& shape = GetParam();
  const std::string source = Source(shape);

  const Road whole = CompileFor(source, false, false);
  EXPECT_EQ(Shortened(whole.listed), Shortened(shape.listed));
  if (whole.listed != shape.listed && whole.listed.size() == shape.listed.size()) {
    for (size_t k = 0; k < whole.listed.size(); ++k) {
      EXPECT_TRUE(whole.listed[k] == shape.listed[k]) << k << ": the quotations differ, " << whole.listed[k].size()
                                                      << " characters for " << shape.listed[k].size();
    }
  }
  const bool errors = std::any_of(shape.listed.begin(), shape.listed.end(), [](auto& d) { return d[0] == 'E'; });
  EXPECT_EQ(whole.bytes.empty(), errors) << "code only where nothing is in error";
  for (const bool assembled : {false, true}) {
    const Road units = CompileFor(source, true, assembled);
    EXPECT_TRUE(units.bytes == whole.bytes) << "a unit at a time, assembled " << assembled;
    EXPECT_TRUE(units.listed == whole.listed) << "a unit at a time, assembled " << assembled;
  }

  // The syntax check gives the parser's errors alone; where there is none, the program prints
  // back with the chain as written.
  std::vector<std::string> parseErrors;
  for (const std::string& d : shape.listed) {
    if (d[0] == 'E' && d.compare(1, 4, "2300") < 0) parseErrors.push_back(d);
  }
  Check(source);
  std::vector<std::string> checked;
  for (const std::string& d : Listed()) {
    if (d[0] == 'E') checked.push_back(d);
  }
  EXPECT_EQ(Shortened(checked), Shortened(parseErrors));
  if (parseErrors.empty()) {
    std::ostringstream printed;
    C().PrintProgram(printed);
    const std::string& line = shape.printed.empty() ? shape.statement : shape.printed;
    EXPECT_NE(printed.str().find("\n" + line + "\n"), std::string::npos) << Shortened(printed.str());
  }

  // The editor parses the chain as an expression (as far as it reads one).
  if (!shape.expression.empty()) EXPECT_NE(C().Parser().ParseExpressionText(shape.expression), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongChainTest, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<Shape>& info) { return info.param.name; });

// The fuzz driver's program: a member chain as long as the parser takes, through vornc as users
// run it: its one error, and no file.
TEST(LongChainProgramTest, VorncReportsAMemberChainOfAStringOnce) {
  const fs::path folder = vm::testing::MakeTempFolder("long-chain");
  const std::string chain = "s" + Repeat(".m", 100000);
  ASSERT_TRUE(vm::sys::ReplaceFileContent(folder / "program.vrn",
                                          "Dim x As Integer, s As String\nx = " + chain + "\nPrint x\n"));
  std::ostringstream out, err;
  EXPECT_EQ(RunVornc({"-o", (folder / "program.mex").string(), (folder / "program.vrn").string()}, out, err), 1);
  EXPECT_EQ(out.str(), "Error 2382 - Expected <structure> found 's' in 's.m' on line 2\n1 errors and 0 warnings\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(fs::exists(folder / "program.mex"));
}

}  // namespace
}  // namespace vm::compiler::testing
