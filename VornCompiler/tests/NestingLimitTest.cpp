// Programs nested past what the compiler reads: each gives one error on the line where the limit
// was met and the compilation ends; the compiler never runs out of stack. Programs just inside
// the limits compile.
#include <string>
#include <vector>

#include "SemanticFixture.h"

namespace vm::compiler::testing {
namespace {

std::string Repeat(const std::string& text, int count) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// `count` terms joined by the operator, one term a line continued with "_".
std::string Chain(const std::string& term, const std::string& joiner, int count) {
  std::string out = term;
  for (int i = 1; i < count; ++i) out += " " + joiner + " _\n  " + term;
  return out;
}

constexpr char kExpression[] = "Expression too complex";
constexpr char kBlocks[] = "Blocks nested too deeply";

struct Case {
  std::string name;
  std::string source;
  int line;          // the line of the error, 0 when the program compiles
  const char* text;  // the error's text
};

std::vector<Case> Cases() {
  const int deep = 20000;     // past the nesting limit
  const int nested = 4096;     // blocks: each holds a statement list, one level more
  const int longest = 102400;  // operands in a chain: past this the expression is too tall
  const std::string declarations = "Dim i As Integer, f As Float, s As String, a(10) As Integer\n";
  const int first = 2;  // the line after the declarations
  std::vector<Case> cases = {
      {"brackets", declarations + "i = " + Repeat("(", deep) + "1" + Repeat(")", deep) + "\n", first, kExpression},
      {"brackets inside the limit",
       declarations + "i = " + Repeat("(", nested) + "1" + Repeat(")", nested) + "\n", 0, ""},
      {"If blocks", declarations + Repeat("If i Then\n", deep) + Repeat("End If\n", deep), first + nested + 1, kBlocks},
      {"If blocks inside the limit", declarations + Repeat("If i Then\n", nested) + Repeat("End If\n", nested), 0, ""},
      {"single-line Ifs", declarations + Repeat("If i Then ", deep) + "i = 1\n", first, kBlocks},
      {"For blocks", declarations + Repeat("For i = 1 To 2\n", deep) + Repeat("Next i\n", deep), first + nested + 1,
       kBlocks},
      {"While blocks", declarations + Repeat("While i\n", deep) + Repeat("End While\n", deep), first + nested + 1, kBlocks},
      {"Select blocks", declarations + Repeat("Select Case i\nCase 1\n", deep) + Repeat("End Select\n", deep),
       first + 2 * nested + 2, kBlocks},
      {"sum continued over lines", declarations + "i = " + Chain("i", "+", longest + 10) + "\n", first + longest,
       kExpression},
      {"sum inside the limit", declarations + "i = " + Chain("i", "+", 100000) + "\n", 0, ""},
      {"powers", declarations + "f = " + Chain("f", "^", longest + 10) + "\n", first + longest, kExpression},
      // "i = i AndAlso ..." reads as (i = i) AndAlso ...: the comparison is one level more.
      {"AndAlso", declarations + "i = " + Chain("i", "AndAlso", longest + 10) + "\n", first + longest - 1,
       kExpression},
      {"string sum", declarations + "s = " + Chain("s", "+", longest + 10) + "\n", first + longest, kExpression},
      {"string sum inside the limit", declarations + "s = " + Chain("s", "+", 100000) + "\n", 0, ""},
      {"500 brackets of generated code", declarations + "i = " + Repeat("(", 500) + "1" + Repeat(")", 500) + "\n", 0,
       ""},
      {"600 strings joined", declarations + "Print " + Chain("\"x\"", "+", 600) + "\n", 0, ""},
      {"unary minus", declarations + "i = " + Repeat("-", deep) + "1\n", first, kExpression},
      {"Not", declarations + "i = " + Repeat("Not ", deep) + "1\n", first, kExpression},
      {"unary minus inside the limit", declarations + "i = " + Repeat("- ", nested) + "1\n", 0, ""},
      {"function calls", declarations + "i = " + Repeat("Twice(", deep) + "1" + Repeat(")", deep) + "\n", first,
       kExpression},
      {"function calls inside the limit",
       declarations + "i = " + Repeat("Twice(", nested / 2 - 1) + "1" + Repeat(")", nested / 2 - 1) + "\n", 0, ""},
      {"indexes", declarations + "i = " + Repeat("a(", deep) + "1" + Repeat(")", deep) + "\n", first, kExpression},
      {"IIf", declarations + "i = " + Repeat("IIf(i, 1, ", deep) + "1" + Repeat(")", deep) + "\n", first, kExpression},
      {"index brackets", declarations + "i = a" + Repeat("[", deep) + "1" + Repeat("]", deep) + "\n", first,
       kExpression},
      {"members", declarations + "i = s" + Repeat(".m", longest + 10) + "\n", first, kExpression},
      {"redirections", declarations + "i = Controller" + Repeat("->Controller", longest + 10) + "\n", first,
       kExpression},
      {"braces", declarations + "Dim b(2) As Integer = " + Repeat("{", 100000) + "1" + Repeat("}", 100000) + "\n",
       first, kExpression},
      {"With members", declarations + "i = " + Repeat(".", deep) + "m\n", first, kExpression},
  };
  for (Case& c : cases) c.source += "Function Twice(x As Integer) As Integer\n  Twice = 2 * x\nEnd Function\n";
  return cases;
}

class NestingLimitTest : public SemanticTest {};

TEST_F(NestingLimitTest, DeepProgramsGiveOneErrorOnTheirLineOrCompile) {
  for (const Case& c : Cases()) {
    const std::vector<std::string> listed = Compile(c.source);
    std::vector<std::string> limits;
    for (int32_t i = 0; i < C().Diagnostics().Count(); ++i) {
      const CDiagnostic& d = C().Diagnostics().At(i);
      if (d.Code() == kDiagInternal) limits.push_back(std::to_string(d.Line()) + " " + d.Text());
    }
    if (c.line == 0) {
      std::vector<std::string> errors;
      for (const std::string& d : listed) {
        if (d[0] == 'E') errors.push_back(d);
      }
      EXPECT_EQ(errors, std::vector<std::string>{}) << c.name;
      continue;
    }
    EXPECT_EQ(limits, std::vector<std::string>{std::to_string(c.line) + " " + c.text}) << c.name;
    EXPECT_EQ(listed.size(), 1u) << c.name << ": nothing is reported after the limit";
  }
}

// The limits hold for the syntax check and for the editor's expression parse as well, and the
// next compilation starts afresh.
TEST_F(NestingLimitTest, TheSyntaxCheckAndTheNextCompilationAreUnaffected) {
  const std::string deep = "x = " + Repeat("(", 5000) + "1" + Repeat(")", 5000) + "\n";
  EXPECT_EQ(Check(deep), std::vector<std::string>{"2100 1 Expression too complex"});
  EXPECT_EQ(C().Parser().ParseExpressionText(Repeat("(", 5000) + "1" + Repeat(")", 5000)), nullptr);
  EXPECT_NE(C().Parser().ParseExpressionText(Repeat("(", 4000) + "1" + Repeat(")", 4000)), nullptr);
  EXPECT_EQ(Dump(C().Parser().ParseExpressionText("(1 + 2)").get()), "(+ 1 2)");
  EXPECT_EQ(Compile("Dim x As Integer\nx = ((1))\n"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vm::compiler::testing
