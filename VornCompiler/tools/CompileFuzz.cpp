// A random-program driver for the compiler, run by hand (not in the tests):
//   build/test/bin/vorn_compile_fuzz [seconds] [seed]
//   build/test/bin/vorn_compile_fuzz show SEED     prints the program of one seed
// Compiles programs of four kinds until the time is up: token soup (keywords, operators,
// brackets, literals, Defines and line continuations in any order), one construct nested or chained to a
// random depth of up to 100,000, a sample program with random bytes changed, and declarations
// that use one another in long chains and cycles (Subs and Functions calling the next, by
// reference or by value, structures holding the next, constants defined by the next) declared in
// any order, and main parts of statements in any order. Every program goes through a syntax check, a whole compilation, a compilation that
// lets go of each statement once coded (a unit at a time), the same with each unit assembled as
// soon as it is coded and the main part in the most portions, and the editor's expression parse. A
// crash, a sanitizer report or a difference between the compilations' bytes or diagnostics
// is the finding; the driver prints the seed of the program that was running.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "VornCompiler/CharStream.h"
#include "VornCompiler/CodeGenerator.h"
#include "VornCompiler/Compiler.h"
#include "VornCompiler/Parser.h"

namespace {

const std::vector<std::string> kTokens = {
    "If", "Then", "Else", "ElseIf", "End If", "For", "To", "Step", "Next", "While", "End While", "Repeat", "Until",
    "Loop", "End Loop", "Select Case", "Case", "Case Else", "End Select", "Sub", "End Sub", "Function",
    "End Function", "Task", "End Task", "Event", "End Event", "Dim", "Const", "As", "Integer", "Float", "String",
    "Structure", "End Structure", "Print", "Input", "Using", "Option", "CFormatting", "Return", "GoTo", "GoSub",
    "Exit", "Continue", "IIf", "Not", "And", "Or", "Xor", "AndAlso", "OrElse", "Mod", "Controller", "->", "::", ".",
    "(", ")", "[", "]", "{", "}", ",", ";", ":", "=", "<>", "<", "<=", ">", ">=", "+", "-", "*", "/", "\\", "^",
    "~", "!", "#", "_\n", "\n", "'comment\n", "x", "y", "a", "s", "F", "1", "0", "2.5", "1e400", "1e-400", "0x1F",
    "16#FF", "T#1h", "\"text\"", "'c'", "\"%x\"", "99999999999999999999", "Define", "Define D = ", "D"};

// Openers and closers of the constructs a program can nest without limit.
struct Nest {
  const char* head;     // the text before the innermost part, repeated
  const char* middle;   // the innermost part
  const char* tail;     // the text after it, repeated
  const char* prefix;   // the program text before the construct
};
const std::vector<Nest> kNests = {
    {"(", "1", ")", "x = "},
    {"F(", "1", ")", "x = "},
    {"a(", "1", ")", "x = "},
    {"IIf(x, 1, ", "2", ")", "x = "},
    {"{", "1", "}", "Dim b(2) As Integer = "},
    {"-", "1", "", "x = "},
    {"Not ", "1", "", "x = "},
    {"x + _\n", "1", "", "x = "},
    {"x ^ ", "1", "", "x = "},
    {"x AndAlso ", "1", "", "x = "},
    {"\"a\" + ", "\"b\"", "", "s = "},
    {"", "s", ".m", "x = "},
    {"Controller->", "Controller", "", "x = "},
    {".", "m", "", "x = "},
    {"a[", "1", "]", "x = "},
    {"If x Then\n", "x = 1\n", "End If\n", ""},
    {"For x = 1 To 2\n", "", "Next x\n", ""},
    {"While x\n", "", "End While\n", ""},
    {"Select Case x\nCase 1\n", "", "End Select\n", ""},
    {"If x Then ", "x = 1", "", ""},
    {"Sub S\n", "", "End Sub\n", ""},
    {"Repeat\n", "", "Until x\n", ""},
    {"Structure T\n", "", "End Structure\n", ""},
};

const char kSample[] =
    "Dim x As Integer, y As Float, s As String, a(10) As Integer\n"
    "Option CFormatting = 1\n"
    "For x = 1 To 10\n  a(x) = x * 2 + 1\n  If a(x) > 5 Then\n    y = y + a(x) / 3\n  ElseIf x = 2 Then\n"
    "    s = s + \"b\"\n  End If\nNext x\n"
    "Select Case x\n  Case 1, 2 To 4\n    Print x Using(\"%x\")\n  Case Else\n    Print y Using(6, 2)\nEnd Select\n"
    "While x > 0\n  x = x - 1\nEnd While\nPrint F(3); s\nG s\n"
    "Function F(k As Integer) As Integer\n  Dim t As Integer, u As String\n  Const C = 2\n  If k > C Then\n"
    "    Dim v As Float\n    v = k / C\n    t = v\n  End If\n  F = IIf(k > 1, k * 2, 1) + t + Len(u)\nEnd Function\n"
    "Sub G(ByRef r As String)\n  Dim n As Integer, w(3) As String, idle As Integer\n  For n = 1 To 3\n"
    "    w(n) = r + Str(n)\n  Next n\n  GoTo Out\n#Out\n  r = Left(w(2), 1) + Mid(r, 1, 1)\nEnd Sub\n";

std::string Soup(std::mt19937_64& random) {
  std::string text;
  const size_t count = random() % 400;
  for (size_t i = 0; i < count; ++i) {
    text += kTokens[random() % kTokens.size()];
    text += ' ';
  }
  return text;
}

std::string Nested(std::mt19937_64& random) {
  const Nest& nest = kNests[random() % kNests.size()];
  static const size_t kDepths[] = {10, 200, 256, 512, 3500, 4095, 4096, 4097, 20000, 102399, 102400, 102401, 200000};
  const size_t depth = kDepths[random() % std::size(kDepths)];
  std::string text = "Dim x As Integer, s As String, a(10) As Integer\n";
  text += nest.prefix;
  for (size_t i = 0; i < depth; ++i) text += nest.head;
  text += nest.middle;
  for (size_t i = 0; i < depth; ++i) text += nest.tail;
  text += "\nFunction F(k As Integer) As Integer\n  F = k\nEnd Function\n";
  return text;
}

// A chain of `length` declarations, each using the next (the last one using the first when the
// chain is a cycle), declared in forward, backward or shuffled order, and a main part using the
// first: the length of a chain of uses is the program's, not its nesting.
std::string Ordered(std::mt19937_64& random) {
  static const size_t kLengths[] = {2, 10, 1000, 10000, 30000};
  const size_t length = kLengths[random() % std::size(kLengths)];
  const bool cycle = random() % 4 == 0;
  const auto next = [&](size_t i) { return std::to_string(i + 1 < length ? i + 1 : 0); };
  std::vector<std::string> declarations;
  std::string main;
  switch (random() % 4) {
    case 0:
      main = "S0\n";
      for (size_t i = 0; i < length; ++i) {
        const bool last = i + 1 == length && !cycle;
        declarations.push_back("Sub S" + std::to_string(i) + "()\n  " + (last ? "Print 1" : "S" + next(i)) +
                               "\nEnd Sub\n");
      }
      break;
    case 1: {
      // Passed by reference, by value (checked in its place after its head) or as the option
      // says, one way for the whole chain or each Function its own.
      static const char* const kPassing[] = {"ByRef ", "ByVal ", ""};
      const size_t way = random() % 4;
      main = "Dim x As Integer\nx = F0(1)\n";
      for (size_t i = 0; i < length; ++i) {
        const bool last = i + 1 == length && !cycle;
        const char* passing = kPassing[way < 3 ? way : random() % 3];
        declarations.push_back("Function F" + std::to_string(i) + "(" + passing + "k As Integer) As Integer\n  F" +
                               std::to_string(i) + " = " + (last ? "k" : "F" + next(i) + "(k) + 1") +
                               "\nEnd Function\n");
      }
      break;
    }
    case 2:
      main = "Option VornV5.5Keywords = 1\nDim v As T0\n";
      for (size_t i = 0; i < length; ++i) {
        const bool last = i + 1 == length && !cycle;
        declarations.push_back("Structure T" + std::to_string(i) + "\n  m As " +
                               (last ? std::string("Integer") : "T" + next(i)) + "\nEnd Structure\n");
      }
      break;
    default:
      // A circle of constants is refused at the first, but each one after it quotes the whole
      // rest of the circle again: a circle is kept short.
      main = "Print C0\n";
      for (size_t i = 0; i < length; ++i) {
        const bool last = i + 1 == length && !(cycle && length <= 10);
        declarations.push_back("Const C" + std::to_string(i) + " = " + (last ? "1" : "C" + next(i) + " + 1") + "\n");
      }
      break;
  }
  switch (random() % 3) {
    case 0: break;
    case 1: std::reverse(declarations.begin(), declarations.end()); break;
    default: std::shuffle(declarations.begin(), declarations.end(), random); break;
  }
  // Constants stand before the statements that use them; modules after them.
  std::string text;
  const bool constants = declarations.front().rfind("Const", 0) == 0;
  if (!constants) text = main;
  for (const std::string& declaration : declarations) text += declaration;
  if (constants) text += main;
  return text;
}

// A main part of statements drawn from a few forms over a handful of names, in any order: each
// name declared anywhere (before its uses, after them, twice or never), labels jumped to from
// before and after (by conditional jumps too, labels together and a label followed by a jump,
// labels inside blocks, GoSub), temporaries of both kinds, Option statements, a name of the built-in table
// and one declared again, errors of the parse and of the checks, and a Sub it may call.
std::string MainPart(std::mt19937_64& random) {
  static const char* const kForms[] = {
      "v% = v@ + 3\n", "s% = s@ + \"a\"\n",
      "Select Case v% * 2\n  Case 1, 2\n    v@ = 2\n  Case Else\n    v@ = 3\nEnd Select\n", "#L%\n", "GoTo L%\n",
      "For v% = 1 To 3\n  v@ = v@ + v%\nNext v%\n", "Print v%; s@\n", "v% = _platform\n", "v% = C@\n",
      "If v% > 2 Then\n  Dim inner% As Integer\n  inner% = v@\nEnd If\n", "v% = t@(2) : v@ = 1\n",
      "If v% < 2 Then GoTo L@\n", "#L%\nGoTo L@\n", "If v% > 1 Then v@ = 2\n", "#L%\n#L@\n",
      "If v% > 0 Then\n  #L%\n  v@ = v@ + 1\n  If v@ < 3 Then GoTo L%\nEnd If\n", "If v% < 0 Then GoSub L@\n",
  };
  // Forms met seldom: each changes how much of the main part can be taken as it is read.
  static const char* const kRare[] = {
      "Select Case s% + \"a\"\n  Case \"a\"\n    v@ = 1\nEnd Select\n", "Option Base 1\n",
      "Dim _platform As Integer\n", "Show v%\n", "v% = nothing\n", "v% = (1 +\n", "Dim v% As Integer\n",
      "Dim s% As String\n", "Dim t%(1 To 3) As Integer = {1, 2, 3}\n", "Const C% = 4\n",
      "Define D% = v@ + 1\n", "Define D% = v@ + _\n", "v% = D@\n",
  };
  // Most programs declare every name first.
  std::string text;
  if (random() % 4 != 0) {
    for (char n = '0'; n < '4'; ++n) {
      text += std::string("Dim v") + n + " As Integer, s" + n + " As String, t" + n + "(1 To 3) As Integer\nConst C" + n +
              " = " + n + "\n";
    }
  }
  const size_t count = 1 + random() % 300;
  for (size_t i = 0; i < count; ++i) {
    std::string form = random() % 30 == 0 ? kRare[random() % std::size(kRare)] : kForms[random() % std::size(kForms)];
    for (char& c : form) {
      if (c == '%' || c == '@') c = static_cast<char>('0' + random() % 4);
    }
    text += form;
  }
  if (random() % 2 == 0) text += "Sub Show(ByVal x As Integer)\n  Print x\nEnd Sub\n";
  return text;
}

std::string Mutated(std::mt19937_64& random) {
  std::string text = kSample;
  const size_t changes = 1 + random() % 8;
  for (size_t i = 0; i < changes; ++i) {
    const size_t at = random() % text.size();
    switch (random() % 3) {
      case 0: text[at] = static_cast<char>(random() % 256); break;
      case 1: text.erase(at, 1 + random() % 8); break;
      default: text.insert(at, kTokens[random() % kTokens.size()]); break;
    }
    if (text.empty()) text = "x";
  }
  return text;
}

// The bytes and diagnostics of a compilation of the text; `assembled`: each unit assembled once
// its code is made, the main part's code in a portion at every place it may be cut.
std::string Compiled(vm::compiler::CCompiler& engine, const std::string& text, bool byUnits, bool assembled = false) {
  std::ostringstream output;
  vm::compiler::CCharStream source(text);
  engine.CodeGenerator().ReleaseExpressionsOnceCoded(byUnits);
  engine.ObjectWriter().ReleaseInstructionsOnceAssembled(assembled);
  engine.CodeGenerator().SetMainPortionInstructions(assembled ? 1 : 1 << 15);
  engine.SetStreams(&source, &output);
  engine.Compile(true);
  engine.SetStreams(nullptr, nullptr);
  engine.Diagnostics().Print(output);
  return output.str();
}

// False when the two compilations differ.
bool CompileAll(vm::compiler::CCompiler& engine, const std::string& text) {
  std::ostringstream output;
  vm::compiler::CCharStream source(text);
  engine.SetStreams(&source, &output);
  engine.Compile(false);
  engine.SetStreams(nullptr, nullptr);
  const std::string whole = Compiled(engine, text, false);
  const bool same = whole == Compiled(engine, text, true) && whole == Compiled(engine, text, true, true);
  engine.Parser().ParseExpressionText(text);
  return same;
}

}  // namespace

std::string Program(uint64_t seed) {
  std::mt19937_64 random(seed);
  switch (random() % 5) {
    case 0: return Soup(random);
    case 1: return Nested(random);
    case 2: return Ordered(random);
    case 3: return MainPart(random);
    default: return Mutated(random);
  }
}

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "show") {
    std::fputs(Program(std::strtoull(argv[2], nullptr, 10)).c_str(), stdout);
    return 0;
  }
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10)
                                 : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::printf("vorn_compile_fuzz: %ld s, seed %llu\n", seconds, static_cast<unsigned long long>(seed));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  vm::compiler::CCompiler engine;
  uint64_t programs = 0;
  while (std::chrono::steady_clock::now() < end) {
    const uint64_t programSeed = seed + programs;
    const std::string text = Program(programSeed);
    std::fprintf(stderr, "\rprogram %llu (seed %llu)   ", static_cast<unsigned long long>(programs),
                 static_cast<unsigned long long>(programSeed));
    if (!CompileAll(engine, text)) {
      std::printf("\nseed %llu: the unit order's compilation differs from the whole program's\n",
                  static_cast<unsigned long long>(programSeed));
      return 1;
    }
    ++programs;
  }
  std::printf("\n%llu programs compiled, none crashed\n", static_cast<unsigned long long>(programs));
  return 0;
}
