#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "LexerFixture.h"
#include "VornCompiler/CompileEx.h"
#include "VornCompiler/ExpandedText.h"

namespace vm::compiler::testing {
namespace {

struct DefineCase {
  const char* name;
  const char* source;
  const char* expanded;
  const char* diagnostics = "";
};

TEST_F(CompilerTest, DefinePassExpandsAndKeepsEveryLine) {
  const DefineCase cases[] = {
      {"with =", "Define X = 10\ny = X + 1\n", "Define X = 10\ny = 10 + 1\n"},
      {"without =", "Define X 10\ny = X\n", "Define X 10\ny = 10\n"},
      {"names ignore case", "Define Speed = 3\nv = SPEED*speed\n", "Define Speed = 3\nv = 3*3\n"},
      {"redefinition", "Define X = 1\nDefine X = 2\ny = X\n", "Define X = 1\nDefine X = 2\ny = 2\n",
       "2109 Redefinition of Define 'X'@2"},
      {"function of itself", "Define X = X + 1\ny = X\n", "Define X = + 1\ny = + 1\n",
       "2110 Define 'X' is a function of itself@1"},
      {"expanded at definition", "Define P = Q\nDefine Q = 1\nDefine R = P\na = R + P\n",
       "Define P = Q\nDefine Q = 1\nDefine R = 1\na = 1 + Q\n"},
      {"literals in a body", "Define S = \"a\\22b\" + 'c'\nx = S\n",
       "Define S = \"a\\\"b\" +  'c'\nx = \"a\\\"b\" +  'c'\n"},
      {"comments", "Define X = 1   ' one\nRem note\ny = X 'two\n",
       "Define X = 1   ' one\n   'note\ny = 1 'two\n"},
      {"block comment across lines", "a = 1\nb = 2 /* x\ny\nz */ + 3\nc = 4\n",
       "a = 1\nb = 2 + 3\n\n\nc = 4\n"},
      {"words kept apart after a long comment", "Print LongName/*\n*/x\n", "Print LongName x\n\n"},
      {"gaps and blank lines kept", "  x  =  1  \n\n\ty\n", "  x  =  1  \n\n y\n"},
      {"no final line end", "a\nb", "a\nb"},
      {"unterminated string ends its line", "x = \"abc\ny = 1\n", "x = \"abc\"\ny = 1\n",
       "2150 Unterminated string '\"abc'@1"},
      {"continuation kept", "x = 1 + _\n  2\n", "x = 1 + _\n  2\n"},
      // A Define ends with its line: a continuation in it is refused at its line and left out, and
      // the next line stays a line of its own, also after an unused Define.
      {"a Define's body ended by a continuation", "Dim x As Integer\nDefine A = 100 + _\n20\nx = A\n",
       "Dim x As Integer\nDefine A = 100 +\n20\nx = 100 +\n",
       "2111 Line continuation in Define 'A': a Define ends at the end of its line@2"},
      {"an unused Define ended by a continuation", "Define B = 1 + _\nPrint 55\n", "Define B = 1 +\nPrint 55\n",
       "2111 Line continuation in Define 'B': a Define ends at the end of its line@1"},
      {"a continuation within a Define's body", "Define C = 1 _ + 2 ' note\ny = C\n", "Define C = 1   + 2 ' note\ny = 1   + 2\n",
       "2111 Line continuation in Define 'C': a Define ends at the end of its line@1"},
      {"a continuation for a Define's name", "Define _\nD = 1\n", "Define\nD = 1\n",
       "2111 Line continuation in Define: a Define ends at the end of its line@1"},
      {"a body's block comment across lines", "Define E = 1 /* a\n*/ + 2\ny = E\n", "Define E = 1+ 2\n\ny = 1+ 2\n"},
      {"Define without a name", "Define\nx = 1\n", "Define\nx = 1\n"},
      {"Define of a keyword", "Define If = 1\nIf\n", "Define If = 1\nIf\n"},
  };
  CCompiler c;
  for (const DefineCase& k : cases) {
    EXPECT_EQ(c.RunDefinePass(k.source), k.expanded) << k.name;
    EXPECT_EQ(DiagnosticsOf(c), k.diagnostics) << k.name;
  }
}

// Until the first Define a line may be copied whole instead of being read token by token; after
// one every line is read. Each line below, placed after an empty line and after a Define that it
// does not use, comes out the same and gives the same diagnostics both ways.
TEST_F(CompilerTest, LinesCopiedWholeComeOutAsReadTokenByToken) {
  using namespace std::string_view_literals;
  const std::string_view lines[] = {
      "x = 1",  "End Sub", "End  Sub", "End Sub  ", "End ", "Select  Case x", "Select Case x",
      "   ", "  x  =  1", "x = 1 ", "\tx = 1", "x = 1\r", "x\0y"sv, "x = \x7f", "x = \xa0y", "\xc3\xa9 = 1",
      "x = 1e5", "x = 1e", "x = 1ex", "x = 0x", "x = 0xG", "x = 0x1F", "x = 1.e5", "x = .5e3", "x = 5.",
      "x = .5", "a = 1.5.2", "a.5 = b", "x = 00110", "x = 0_1", "x = 0.5_5", "x = 2#101", "x = 37#1",
      "x = 16#FF", "d = T#5s", "d = T#5q", "a = IP#1.2.3.4", "a = IP#1.2", "A1 = IN5 + OUT3", "Rem hi", "rem",
      "x = 1 Rem note", "REMARK = 1", "x = y ' c", "c = 'a'", "s = \"a\\41\"", "s = \"open",
      "Define Q 3", "define", "DEFINE R = 1", "Defined = 2", "x = 1 + _", "x = a_b + _c", "_x = 1",
      "`nop", "/* c */ x", "x */ y", "a = b / c * d", "a = b /c", "If a <> b Then c = d Else e = f",
      "Print a; b, c", "x = Not a And b Or c Xor d", "x = -1 ^ 2 \\ 3 % 4", "a->b = c::d", "x = {1, 2}",
      "Label1:", "GoTo Label1", "s = \"a  b\"", "s = \"it's #_ /* \" + \"y\"", "s = \"\"", "s = \"a\\\\b\"",
      "s = \"\xc3\xa9\"", "s = \"tab\there\"", "s = \"nul\0\" + 1"sv, "Print \"a\";  b", "x = a.b.c(1)(2)",
      "x = $ @ ? ! ~ & |",
      "LongIdentifierWithDigits123AndMoreLongIdentifierWithDigits123AndMore = 0",
  };
  CCompiler c;
  for (const std::string_view line : lines) {
    for (const char* end : {"\n", ""}) {
      const std::string copied = c.RunDefinePass("\n" + std::string(line) + end);
      const std::string copiedDiagnostics = DiagnosticsOf(c);
      const std::string read = c.RunDefinePass("Define Zq9 1\n" + std::string(line) + end);
      EXPECT_EQ(copied.substr(copied.find('\n')), read.substr(read.find('\n'))) << line;
      EXPECT_EQ(copiedDiagnostics, DiagnosticsOf(c)) << line;
    }
  }
}

// Nothing survives from one pass to the next, and every source line gives one line.
TEST_F(CompilerTest, EachPassStartsWithoutDefines) {
  CCompiler c;
  EXPECT_EQ(c.RunDefinePass("Define X = 1\n"), "Define X = 1\n");
  EXPECT_EQ(c.RunDefinePass("y = X\n"), "y = X\n");
  std::string source;
  for (int i = 0; i < 500; ++i) source += i % 3 == 0 ? "/* a\n b */ x = 1\n" : "Print \"t\" ' c\n";
  const std::string expanded = c.RunDefinePass(source);
  EXPECT_EQ(std::count(expanded.begin(), expanded.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
}

// Defines that double each other, or one large Define used over and over, end the pass with an
// error instead of taking all memory.
TEST_F(CompilerTest, DefinesThatGrowWithoutBoundEndThePass) {
  CCompiler c;
  std::string doubling = "Define Twice0 = x x\n";
  for (int i = 1; i <= 40; ++i) {
    const std::string previous = "Twice" + std::to_string(i - 1);
    doubling += "Define Twice" + std::to_string(i) + " = " + previous + " " + previous + "\n";
  }
  doubling += "y = Twice40\n";
  c.RunDefinePass(doubling);
  EXPECT_EQ(DiagnosticsOf(c), "2100 Define 'Twice16' expands to more than 65536 tokens@17");

  std::string repeated = "Define B =";
  for (int i = 0; i < 60000; ++i) repeated += " x";
  repeated += "\n";
  for (int i = 0; i < 2000; ++i) repeated += "y = B\n";
  c.RunDefinePass(repeated);
  const std::string diagnostics = DiagnosticsOf(c);
  EXPECT_EQ(diagnostics.rfind("2100 The program expands to more than 64 MB through its Defines@", 0), 0u) << diagnostics;
}

// Defines naming one another in a chain as long as the program, either way: each named before
// it is defined (expanded through the whole chain when a later Define takes the first), or each
// defined by the one before. Through vornc's path, the chain's value reaches the statement.
TEST_F(CompilerTest, LongChainsOfDefinesExpand) {
  const int count = 100000;
  const auto name = [](int i) { return "D_" + std::to_string(i); };
  std::string namedFirst;
  for (int i = 0; i < count; ++i) {
    namedFirst += "Define " + name(i) + " = " + (i + 1 < count ? name(i + 1) : "7") + "\n";
  }
  namedFirst += "Define B = " + name(0) + "\nPrint B\n";
  std::string definedFirst = "Define " + name(0) + " = 7\n";
  for (int i = 1; i < count; ++i) definedFirst += "Define " + name(i) + " = " + name(i - 1) + "\n";
  definedFirst += "Print " + name(count - 1) + "\n";
  for (const std::string& source : {namedFirst, definedFirst}) {
    CCompiler c;
    const std::string expanded = c.RunDefinePass(source);
    EXPECT_EQ(DiagnosticsOf(c), "");
    EXPECT_EQ(expanded.substr(expanded.rfind('\n', expanded.size() - 2) + 1), "Print 7\n");
  }
}

// The compilation of a program runs the Define pass; its diagnostics reach the list.
TEST_F(CompilerTest, CompilationRunsTheDefinePass) {
  CCompiler c;
  CompileEx(c, true, "Define A = A\nDefine B = 1\nDefine B = 2\n", "", 0);
  std::ostringstream printed;
  c.Diagnostics().Print(printed);
  EXPECT_EQ(printed.str(),
            "Error 2110 - Define 'A' is a function of itself on line 1\n"
            "Warning 2109 - Redefinition of Define 'B' on line 3\n"
            "1 errors and 1 warnings\n");
}

// The pass's output against its source: chunks written in turn ("|" between them, "~<n><c>" for n
// of a character); while they repeat the source nothing is copied, and the first difference
// copies what was repeated before it.
TEST(ExpandedText, RepeatsTheSourceUntilTheFirstDifference) {
  const struct {
    const char* source;
    const char* chunks;
    bool same;
    const char* text;
  } cases[] = {
      {"a = 1\n", "a|~1 |=| 1|\n", true, "a = 1\n"},
      {"", "", true, ""},
      {"abc", "ab", false, "ab"},
      {"abc", "abc|d", false, "abcd"},
      {"a  b", "a|~3 |b", false, "a   b"},
      {"a  b", "a|~2 |c", false, "a  c"},
      {"x = X + 1\n", "x = |10| + 1\n", false, "x = 10 + 1\n"},
      {"ab", "", false, ""},
      {"", "a", false, "a"},
      {"abc", "b|bc", false, "bbc"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.source) + " <- " + each.chunks);
    CExpandedText output(each.source);
    std::string written;
    std::string_view rest = each.chunks;
    while (!rest.empty()) {
      const size_t bar = std::min(rest.find('|'), rest.size());
      const std::string_view chunk = rest.substr(0, bar);
      rest.remove_prefix(std::min(bar + 1, rest.size()));
      if (chunk.size() == 3 && chunk[0] == '~') {
        output.Append(static_cast<size_t>(chunk[1] - '0'), chunk[2]);
        written.append(static_cast<size_t>(chunk[1] - '0'), chunk[2]);
      } else if (chunk.size() == 1) {
        output.PushBack(chunk[0]);
        written += chunk;
      } else {
        output.Append(chunk);
        written += chunk;
      }
      EXPECT_EQ(output.Size(), written.size());
    }
    EXPECT_EQ(output.SameAsSource(), each.same);
    EXPECT_EQ(output.Text(), each.text);
    EXPECT_EQ(written, each.text);
    EXPECT_EQ(output.Take(), each.text);
  }
}

}  // namespace
}  // namespace vm::compiler::testing
