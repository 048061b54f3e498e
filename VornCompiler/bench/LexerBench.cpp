// Scanner throughput: a generated program of 1,000,000 lines (declarations, loops, expressions,
// strings, comments and numeric literals of every form) scanned to its end; reports tokens and
// characters per second.
#include <benchmark/benchmark.h>

#include <string>

#include "VornCompiler/Lexer.h"

namespace {

using vm::compiler::CCharStream;
using vm::compiler::CLexer;

// Cycles through the twelve sample lines by index modulo their count. For 1,000,000 lines that is
// 83,333 full rounds plus the first four, so the text ends inside an open For, which matters to a
// parser but not to a token scan.
std::string MakeProgram(int lines) {
  static const char* const kLines[] = {
      "Dim counter As Integer, limit(10) As Float",
      "Const Scale = 1_000, Mask = 0x1F, Flags = 2#1010, Big = 16#FFFF",
      "For counter = 1 To limit Step 2 ' walk the table",
      "  total = total + counter * 2.5E-3 - (offset Mod 7) / 0.125",
      "  Print \"value: \\41\"; total, 'x'",
      "Next counter",
      "While elapsed < T#1h30m15s And address <> IP#192.168.0.10",
      "  If speed >= 1.5 Then speed = speed - .25 Else speed = 0",
      "End While",
      "Rem a remark that runs to the end of its line",
      "/* a block comment */ result = Sqrt(x ^ 2 + y ^ 2)",
      "Select Case mode : Case 1, 2 : Print \"one or two\" : Case Else : Print mode : End Select",
  };
  std::string text;
  const int count = static_cast<int>(std::size(kLines));
  for (int i = 0; i < lines; ++i) {
    text += kLines[i % count];
    text += '\n';
  }
  return text;
}

void BM_ScanMillionLines(benchmark::State& state) {
  // Static, so the text is built once, before the timed loop, even when the library calls this
  // function again with another iteration count.
  static const std::string program = MakeProgram(1'000'000);
  int64_t tokens = 0;
  for (auto _ : state) {
    // Each pass needs a fresh stream and lexer because the last one ran to the end of its input.
    CCharStream input(program);
    CLexer lexer;
    lexer.SetStream(&input);
    int32_t id = 0;
    std::string text;
    do {
      lexer.NextToken(id, text);
      // The end-of-file token is counted too, one per pass.
      ++tokens;
    } while (id != vm::compiler::tok::EndOfFile);
    benchmark::DoNotOptimize(text);
  }
  // The token count already spans all passes, while the program size covers one and is multiplied
  // by the iterations.
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["chars/s"] = benchmark::Counter(
      static_cast<double>(program.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Must be kept equal to the count given to MakeProgram.
  state.counters["lines"] = 1'000'000;
}

BENCHMARK(BM_ScanMillionLines)->Unit(benchmark::kMillisecond);

}  // namespace
