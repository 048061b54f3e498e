// Whole compilations: a generated program of 1,000,000 lines (declarations, loops, If and Select
// blocks, calls of Subroutines, Functions and controller commands, expressions, Print items)
// compiled to a file. Reports lines per second and the process's peak memory, beside Python's
// bytecode compiler on an equivalent generated program (run in a child process on the same machine;
// left out when python3 is not there).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "VornCompiler/CompileEx.h"
#include "VornCompiler/Compiler.h"

namespace {

constexpr int kLines = 1'000'000;

// One pass of the loop body of both programs: the same statements, line for line where the
// languages allow.
const char* const kVornBody[] = {
    "For index = 1 To 8",
    "  total = total + table(index) * 2 - (index Mod 3)",
    "Next index",
    "If total > 100 Then",
    "  ratio = total / 4.0",
    "ElseIf total > 10 Then",
    "  ratio = Sqrt(total * 1.5)",
    "Else",
    "  ratio = 0",
    "End If",
    "Select Case index",
    "  Case 1, 2",
    "    label = \"low\"",
    "  Case 3 To 6",
    "    label = \"middle\"",
    "  Case Else",
    "    label = \"high\"",
    "End Select",
    "While index > 0",
    "  index = index - 1",
    "  Scale total, index",
    "Wend",
    "Print \"total \"; total; \" ratio \"; ratio, label",
    "DoPLCDefault 3",
    "ratio = GetPos(0) + Twice(index)",
};

const char* const kPythonBody[] = {
    "for index in range(1, 9):",
    "    total = total + table[index - 1] * 2 - (index % 3)",
    "if total > 100:",
    "    ratio = total / 4.0",
    "elif total > 10:",
    "    ratio = math.sqrt(total * 1.5)",
    "else:",
    "    ratio = 0",
    "match index:",
    "    case 1 | 2:",
    "        label = \"low\"",
    "    case _ if 3 <= index <= 6:",
    "        label = \"middle\"",
    "    case _:",
    "        label = \"high\"",
    "while index > 0:",
    "    index = index - 1",
    "    scale(total, index)",
    "print(\"total \", total, \" ratio \", ratio, label)",
    "plc_default(3)",
    "ratio = get_pos(0) + twice(index)",
};

template <size_t N>
std::string Generate(const char* const (&head)[3], const char* const (&body)[N], const char* const (&tail)[6]) {
  std::string text;
  int lines = 0;
  const auto add = [&](const char* line) {
    text += line;
    text += '\n';
    ++lines;
  };
  for (const char* line : head) add(line);
  while (lines + static_cast<int>(N) + 6 <= kLines) {
    for (const char* line : body) add(line);
  }
  while (lines + 6 < kLines) add("total = total + 1");
  for (const char* line : tail) add(line);
  return text;
}

std::string VornProgram() {
  const char* const head[] = {"Dim total As Integer, index As Integer, ratio As Float, label As String",
                              "Dim table(1 To 8) As Integer = {1, 2, 3, 4, 5, 6, 7, 8}", "' generated"};
  const char* const tail[] = {"Sub Scale(ByVal a As Integer, ByVal b As Integer)", "  total = a * b + 1", "End Sub",
                              "Function Twice(ByVal n As Integer) As Integer", "  Twice = n * 2", "End Function"};
  return Generate(head, kVornBody, tail);
}

std::string PythonProgram() {
  const char* const head[] = {"import math", "total, index, ratio, label = 0, 0, 0.0, \"\"",
                              "table = [1, 2, 3, 4, 5, 6, 7, 8]"};
  const char* const tail[] = {"def scale(a, b):", "    global total", "    total = a * b + 1", "def twice(n):",
                              "    return n * 2", "# generated"};
  return Generate(head, kPythonBody, tail);
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Python's compile() of the program in a child: its seconds and peak megabytes, or 0 and 0.
std::pair<double, double> PythonCompile(const std::filesystem::path& file) {
  const std::string command =
      "python3 -c 'import resource, sys, time\n"
      "src = open(sys.argv[1]).read()\n"
      "t = time.perf_counter()\n"
      "compile(src, \"generated\", \"exec\")\n"
      "print(time.perf_counter() - t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)' " +
      file.string() + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {0, 0};
  double seconds = 0, megabytes = 0;
  if (std::fscanf(pipe, "%lf %lf", &seconds, &megabytes) != 2) seconds = megabytes = 0;
  pclose(pipe);
  return {seconds, megabytes};
}

void BM_CompileMillionLines(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorn-compile-bench";
  std::filesystem::create_directories(folder);
  const std::string source = VornProgram();
  // The symbol table of the compiler's tests names the controller commands the program calls.
  vm::compiler::CCompiler compiler;
  compiler.LoadSymbolTable(VORN_BENCH_SYMBOLS);
  int32_t off = 0;
  compiler.AccessOption(static_cast<uint32_t>(vm::compiler::opt::PrecisionLossWarning), &off);
  for (auto _ : state) {
    vm::compiler::CompileEx(compiler, true, source, (folder / "generated.mex").string(), 0);
  }
  if (compiler.Diagnostics().HasError()) {
    state.SkipWithError(("the generated program does not compile: " + compiler.Diagnostics().At(0).Text()).c_str());
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["peak MB"] = PeakMegabytes();

  const std::filesystem::path python = folder / "generated.py";
  std::ofstream(python) << PythonProgram();
  const auto [seconds, megabytes] = PythonCompile(python);
  if (seconds > 0) {
    state.counters["python lines/s"] = static_cast<double>(kLines) / seconds;
    state.counters["python peak MB"] = megabytes;
  }
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_CompileMillionLines)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
