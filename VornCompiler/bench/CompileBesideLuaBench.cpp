// The compiler on generated programs of every shape users write, beside `luac5.4 -p` on their Lua
// twins: 240,000 lines of Subroutines no one calls (declarations, expressions, loops, Select
// Case); the same Subroutines each called from a main part above them; the first shape with one
// undeclared name in its last Subroutine, and with a syntax error there (its Lua twin is the
// first shape's, as luac stops at an error); the same statements in a main part with no
// Subroutines; a cell's program as users write one (stations' globals, a main part calling their
// cycles, short Functions and Subs with remarks and blank lines); 100,000 Defines of one token and
// of an expression, and one String concatenation of 50,000 literals; 1,000,000 lines of the main
// part alone (by the compiler program and through the component) and of the first and of the
// second shape through the component, as the editor compiles; and 1,000,000-line main parts
// calling a Function of their own declared after them (once at their head, in every block, in the
// loop of each block of the main part alone, plain and labelled), by both. Each runs as a child
// process, ours and luac in turn kRuns times, both pinned to the processor the benchmark started
// on, and the figures are the medians of their processor time, lines per second and peak memory
// ("luac" figures left out when luac5.4 is not installed). "ratio" is the median of our lines per second over luac's in
// the same turn; "load" the one-minute load average when the runs ended (the machine's other work
// slows both alike, but not exactly).
#include "platform/sys/Folders.h"
#include "platform/testing/PrivateFolders.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 240'000;
constexpr int kComponentLines = 1'000'000;
constexpr int kRuns = 5;

// The statements of one Subroutine of the program and of the Lua function of its twin, `n` their
// number: the same statements line for line where the languages allow.
std::string VornStatements(int n) {
  const std::string k = std::to_string(n);
  return "  For index = 1 To count\n"
         "    total = total + table(index Mod 8 + 1) * " + k + " - (index Mod 3)\n"
         "    ratio = ratio + total / 4.5 - Sqrt(total * 1.5)\n"
         "  Next index\n"
         "  If total > 100 Then\n"
         "    ratio = total / 4.0\n"
         "  ElseIf total > 10 Then\n"
         "    ratio = ratio * 2\n"
         "  Else\n"
         "    ratio = 0\n"
         "  End If\n"
         "  Select Case index\n"
         "    Case 1, 2\n"
         "      label = \"low\"\n"
         "    Case 3 To 6\n"
         "      label = \"middle\"\n"
         "    Case Else\n"
         "      label = \"high\"\n"
         "  End Select\n"
         "  While index > 0\n"
         "    index = index - 1\n"
         "    counter = counter + index * 2 + 1\n"
         "  End While\n"
         "  Print \"total \"; total; \" ratio \"; ratio, label\n";
}

std::string LuaStatements(int n) {
  const std::string k = std::to_string(n);
  return "  for index = 1, count do\n"
         "    total = total + tbl[index % 8 + 1] * " + k + " - (index % 3)\n"
         "    ratio = ratio + total / 4.5 - math.sqrt(total * 1.5)\n"
         "  end\n"
         "  if total > 100 then\n"
         "    ratio = total / 4.0\n"
         "  elseif total > 10 then\n"
         "    ratio = ratio * 2\n"
         "  else\n"
         "    ratio = 0\n"
         "  end\n"
         "  if index == 1 or index == 2 then\n"
         "    label = \"low\"\n"
         "  elseif index >= 3 and index <= 6 then\n"
         "    label = \"middle\"\n"
         "  else\n"
         "    label = \"high\"\n"
         "  end\n"
         "  while index > 0 do\n"
         "    index = index - 1\n"
         "    counter = counter + index * 2 + 1\n"
         "  end\n"
         "  print(\"total \", total, \" ratio \", ratio, label)\n";
}

// The Subroutine and the Lua function, with `last` before their end (the error of one shape).
std::string VornBlock(int n, const std::string& last = {}) {
  return "Sub Work" + std::to_string(n) + "(ByVal count As Integer)\n"
         "  Dim index As Integer, total As Integer, ratio As Float, label As String\n"
         "  Dim table(1 To 8) As Integer = {1, 2, 3, 4, 5, 6, 7, 8}\n" +
         VornStatements(n) + last + "End Sub\n";
}

std::string LuaBlock(int n, const std::string& last = {}) {
  return "function work" + std::to_string(n) + "(count)\n"
         "  local index, total, ratio, label = 0, 0, 0.0, \"\"\n"
         "  local tbl = {1, 2, 3, 4, 5, 6, 7, 8}\n" +
         LuaStatements(n) + last + "end\n";
}

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// A program and its Lua twin.
struct Twin {
  std::string vorn;
  std::string lua;
};

enum class Shape {
  UncalledSubs,
  CalledBeforeTheirPlace,
  OneError,
  OneSyntaxError,
  MainPartAlone,
  LabelledMainPartAlone,
  CellProgram,
  Defines,
  ExpressionDefines,
  Concatenation,
  // Main parts calling a Function of the program's own, declared after them: once at their head
  // (blocks of an If and an assignment), in every such block, and in the loop of each block of
  // the main part alone, plain and labelled.
  CalledAtTheHead,
  CalledInEveryBlock,
  MainPartCalling,
  LabelledMainPartCalling
};

// Defines, and a main part using every tenth; the Lua twin's constants are globals.
constexpr int kDefines = 100'000;
// The terms of one String concatenation of literals, which the compiler folds; the Lua twin's is
// a table's, as luac takes no chain of `..` this long.
constexpr int kConcatenated = 50'000;

// A program as a machine's user writes one: per station a constant and a counter at the top, a
// main part calling the stations' cycles, then for each a Function and a Sub of a dozen lines with
// remarks and blank lines between them, calling each other.
std::string VornStation(int n) {
  const std::string k = std::to_string(n);
  return "' Station " + k + ": pick and place\n"
         "Function Place" + k + "(ByVal x As Float, ByVal y As Float) As Float\n"
         "  Dim reach As Float\n"
         "  ' distance from the station's origin\n"
         "  reach = Sqrt(x * x + y * y) + Station" + k + "Offset\n"
         "  If reach > 250.0 Then\n"
         "    Print \"station " + k + ": out of reach \"; reach\n"
         "    Place" + k + " = -1\n"
         "  Else\n"
         "    Place" + k + " = reach / 2\n"
         "  End If\n"
         "End Function\n"
         "\n"
         "Sub Cycle" + k + "(ByVal parts As Integer)\n"
         "  Dim i As Integer, where As Float, name As String\n"
         "  For i = 1 To parts\n"
         "    where = Place" + k + "(i * 10.0, i * 5.0)\n"
         "    name = \"part \" + \"" + k + "\"\n"
         "    Select Case i Mod 4\n"
         "      Case 0\n"
         "        counter = counter + 1\n"
         "      Case 1, 2\n"
         "        counter = counter - 1\n"
         "      Case Else\n"
         "        counter = 0\n"
         "    End Select\n"
         "    part" + k + "Count = part" + k + "Count + 1\n"
         "  Next i\n"
         "  Print name; \" done at \"; where\n"
         "End Sub\n"
         "\n";
}

std::string LuaStation(int n) {
  const std::string k = std::to_string(n);
  return "-- Station " + k + ": pick and place\n"
         "function place" + k + "(x, y)\n"
         "  local reach, result = 0.0, 0.0\n"
         "  -- distance from the station's origin\n"
         "  reach = math.sqrt(x * x + y * y) + station" + k + "Offset\n"
         "  if reach > 250.0 then\n"
         "    print(\"station " + k + ": out of reach \", reach)\n"
         "    result = -1\n"
         "  else\n"
         "    result = reach / 2\n"
         "  end\n"
         "return result end\n"
         "\n"
         "function cycle" + k + "(parts)\n"
         "  local where, name = 0.0, \"\"\n"
         "  for i = 1, parts do\n"
         "    where = place" + k + "(i * 10.0, i * 5.0)\n"
         "    name = \"part \" .. \"" + k + "\"\n"
         "    if i % 4 == 0 then\n"
         "      -- case 0\n"
         "        counter = counter + 1\n"
         "      elseif i % 4 == 1 or i % 4 == 2 then\n"
         "        counter = counter - 1\n"
         "      else\n"
         "        counter = 0\n"
         "    end\n"
         "    part" + k + "Count = part" + k + "Count + 1\n"
         "  end\n"
         "  print(name, \" done at \", where)\n"
         "end\n"
         "\n";
}

// The shape's program in at most `lines` lines.
Twin Generate(Shape shape, int lines) {
  Twin twin;
  if (shape == Shape::Defines || shape == Shape::ExpressionDefines) {
    twin.vorn = "Dim total As Integer\n";
    twin.lua = "total = 0\n";
    for (int n = 0; n < kDefines; ++n) {
      const std::string k = std::to_string(n);
      const std::string value = shape == Shape::Defines ? k : "(" + k + " * 2 + 1)";
      twin.vorn += "Define Limit" + k + " = " + value + "\n";
      twin.lua += "Limit" + k + " = " + value + "\n";
    }
    for (int n = 0; n < kDefines; n += 10) {
      twin.vorn += "total = total + Limit" + std::to_string(n) + "\n";
      twin.lua += "total = total + Limit" + std::to_string(n) + "\n";
    }
    return twin;
  }
  if (shape == Shape::Concatenation) {
    twin.vorn = "Dim s As String\ns = \"\"";
    twin.lua = "s = table.concat({\"\"";
    for (int n = 0; n < kConcatenated; ++n) {
      twin.vorn += " + \"a\"";
      twin.lua += ", \"a\"";
    }
    twin.vorn += "\nPrint s\n";
    twin.lua += "})\nprint(s)\n";
    return twin;
  }
  if (shape == Shape::CalledAtTheHead || shape == Shape::CalledInEveryBlock) {
    twin.vorn = "Dim x As Integer, y As Integer, w As Integer\n";
    twin.lua = "x, y, w = 0, 0, 0\n";
    const bool every = shape == Shape::CalledInEveryBlock;
    if (!every) {
      twin.vorn += "If x > 3 Then\n  y = Square(x)\nEnd If\n";
      twin.lua += "if x > 3 then\n  y = square(x)\nend\n";
    }
    const std::string vornBlock = every ? "If x > 3 Then\n  y = Square(x)\nEnd If\nw = w + 1\n"
                                        : "If x > 3 Then\n  y = x * x\nEnd If\nw = w + 1\n";
    const std::string luaBlock = every ? "if x > 3 then\n  y = square(x)\nend\nw = w + 1\n"
                                       : "if x > 3 then\n  y = x * x\nend\nw = w + 1\n";
    const std::string vornTail = "Function Square(ByVal n As Integer) As Integer\n  Square = n * n\nEnd Function\n";
    for (int written = Lines(twin.vorn) + Lines(vornTail); written + 4 <= lines; written += 4) {
      twin.vorn += vornBlock;
      twin.lua += luaBlock;
    }
    twin.vorn += vornTail;
    twin.lua += "function square(n)\n  return n * n\nend\n";
    return twin;
  }
  if (shape == Shape::MainPartAlone || shape == Shape::LabelledMainPartAlone || shape == Shape::MainPartCalling ||
      shape == Shape::LabelledMainPartCalling) {
    twin.vorn = "Dim counter As Integer, count As Integer = 8\n"
                "Dim index As Integer, total As Integer, ratio As Float, label As String\n"
                "Dim table(1 To 8) As Integer = {1, 2, 3, 4, 5, 6, 7, 8}\n";
    twin.lua = "counter, count = 0, 8\n"
               "index, total, ratio, label = 0, 0, 0.0, \"\"\n"
               "tbl = {1, 2, 3, 4, 5, 6, 7, 8}\n";
    // Lua holds at most 32,767 local variables in a function, each numeric for four: its twin
    // runs the statements in functions of kLuaGroup groups, called as they are defined.
    constexpr int kLuaGroup = 4000;
    // The labelled shape: each group of statements behind a label statement that a conditional
    // GoTo at its end jumps back to.
    const bool labelled = shape == Shape::LabelledMainPartAlone || shape == Shape::LabelledMainPartCalling;
    // The calling shapes: each block's loop calls a Function declared after the main part.
    const bool calling = shape == Shape::MainPartCalling || shape == Shape::LabelledMainPartCalling;
    const std::string vornTail = calling ? "Function Half(ByVal v As Float) As Float\n  Half = v / 2\nEnd Function\n" : "";
    const auto calls = [calling](std::string text, const std::string& builtIn, const std::string& own) {
      if (calling) text.replace(text.find(builtIn), builtIn.size(), own);
      return text;
    };
    const int each = Lines(VornStatements(1)) + (labelled ? 2 : 0);
    // Counted as the blocks go in: counting the text again for each took minutes for a million lines.
    int n = 1;
    for (int written = Lines(twin.vorn) + Lines(vornTail); written + each <= lines; ++n, written += each) {
      const std::string k = std::to_string(n);
      const std::string vorn = calls(VornStatements(n), "Sqrt(", "Half(");
      const std::string lua = calls(LuaStatements(n), "math.sqrt(", "half(");
      if (n % kLuaGroup == 1) twin.lua += "do (function()\n";
      if (labelled) {
        twin.vorn += "#Block" + k + "\n" + vorn + "  If counter < 0 Then GoTo Block" + k + "\n";
        twin.lua += "::block" + k + "::\n" + lua + "  if counter < 0 then goto block" + k + " end\n";
      } else {
        twin.vorn += vorn;
        twin.lua += lua;
      }
      if (n % kLuaGroup == 0) twin.lua += "end)() end\n";
    }
    if ((n - 1) % kLuaGroup != 0) twin.lua += "end)() end\n";
    twin.vorn += vornTail;
    if (calling) twin.lua += "function half(v)\n  return v / 2\nend\n";
    return twin;
  }
  if (shape == Shape::CellProgram) {
    // Each station: its two lines of globals, a call, and its modules.
    const int stations = (lines - 2) / (Lines(VornStation(1)) + 3);
    twin.vorn = "' Cell controller: generated\nDim counter As Integer\n";
    twin.lua = "-- Cell controller: generated\ncounter = 0\n";
    for (int n = 1; n <= stations; ++n) {
      const std::string k = std::to_string(n);
      twin.vorn += "Const Station" + k + "Offset = " + k + ".5\nDim part" + k + "Count As Integer\n";
      twin.lua += "station" + k + "Offset = " + k + ".5\npart" + k + "Count = 0\n";
    }
    for (int n = 1; n <= stations; ++n) {
      twin.vorn += "Cycle" + std::to_string(n) + " 3\n";
      twin.lua += "cycle" + std::to_string(n) + "(3)\n";
    }
    for (int n = 1; n <= stations; ++n) {
      twin.vorn += VornStation(n);
      twin.lua += LuaStation(n);
    }
    return twin;
  }
  const std::string vornHead = "Dim counter As Integer\n' generated\n";
  const std::string luaHead = "counter = 0\n-- generated\n";
  // The calls of the second shape, one line each above the blocks.
  const int calls = shape == Shape::CalledBeforeTheirPlace ? 1 : 0;
  const int blocks = (lines - Lines(vornHead) - 1) / (Lines(VornBlock(1)) + calls);
  twin.vorn = vornHead;
  twin.lua = luaHead;
  for (int n = 1; n <= blocks && calls != 0; ++n) {
    twin.vorn += "Work" + std::to_string(n) + " 1\n";
    twin.lua += "work" + std::to_string(n) + "(1)\n";
  }
  for (int n = 1; n <= blocks; ++n) {
    const bool last = n == blocks;
    twin.vorn += VornBlock(n, !last                          ? ""
                              : shape == Shape::OneError       ? "  undeclared = 1\n"
                              : shape == Shape::OneSyntaxError ? "  ratio = (ratio +\n"
                                                               : "");
    twin.lua += LuaBlock(n, last && shape == Shape::OneError ? "  undeclared = 1\n" : "");
  }
  return twin;
}

struct Child {
  bool ok = false;  // ended by itself
  int status = -1;  // its exit status
  double seconds = 0;  // processor time, user and system
  double megabytes = 0;  // peak resident memory
};

// Runs the program with its arguments, output thrown away, on the one processor given (none:
// -1), with the system's folders below `foldersBelow` where one is given, and reads its resource
// use.
Child Run(const std::vector<std::string>& command, int processor, const fs::path& foldersBelow = {}) {
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // In the child alone: pointed there in this process, the folders would outlive the row that
    // removes them, and every vornc row after it, its temporary folder gone, would keep the
    // program's words in memory (30 to 40 MB more at 1,000,000 lines).
    try {
      if (!foldersBelow.empty()) vm::testing::PointFoldersBelow(foldersBelow);
    } catch (...) {
      _exit(124);
    }
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (processor >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor, &one);
      if (sched_setaffinity(0, sizeof(one), &one) != 0) _exit(125);
    }
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Child child;
  child.ok = WIFEXITED(status);
  child.status = child.ok ? WEXITSTATUS(status) : -1;
  child.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  child.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return child;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `shape` of `lines` lines compiled by the compiler program, or through the component, beside
// luac on its twin; the exit status a compilation of the shape gives (1: the program's error).
void CompileBesideLua(benchmark::State& state, Shape shape, int lines, bool component) {
  // Without its temporary folder vornc keeps the program's words in memory: its figures would not
  // be those of a user's run.
  if (!component && !fs::is_directory(vm::sys::TempFolder())) {
    state.SkipWithError(("no temporary folder " + vm::sys::TempFolder().string()).c_str());
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("vorn-compile-lua-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path vorn = folder / "generated.vrn";
  const fs::path lua = folder / "generated.lua";
  const fs::path compiled = folder / "generated.mex";
  int programLines = 0;
  {
    const Twin twin = Generate(shape, lines);
    programLines = Lines(twin.vorn);
    std::ofstream(vorn) << twin.vorn;
    std::ofstream(lua) << twin.lua;
  }
  // A child's peak counts every page of this process it was forked from: the generated texts'
  // memory goes back to the system first, or the larger twins' would stand as the peak of both
  // compilers (at exec the peak carries over from the copy of this process that the child was).
  malloc_trim(0);
  std::vector<std::string> ourCommand =
      component ? std::vector<std::string>{VORN_COMPONENT_PROGRAM, VORN_BENCH_SYMBOLS, vorn.string(), compiled.string()}
                : std::vector<std::string>{VORNC_PROGRAM, "--symbols", VORN_BENCH_SYMBOLS, "-o", compiled.string(),
                                           vorn.string()};
  if (shape == Shape::Concatenation) {
    // The folded String's length fits the variable's.
    ourCommand.insert(ourCommand.begin() + 1, {"--option", "Default string size in characters=65535"});
  }
  const int expected = shape == Shape::OneError || shape == Shape::OneSyntaxError ? 1 : 0;
  const int runs = component ? 3 : kRuns;
  std::vector<double> ourSeconds, ourPeaks, theirSeconds, theirPeaks, ratios;
  // Both compilers on the processor this process started on, one after the other.
  const int processor = sched_getcpu();
  bool ok = true;
  for (auto _ : state) {
    for (int run = 0; run < runs && ok; ++run) {
      const Child ours = Run(ourCommand, processor, component ? folder : fs::path());
      ok = ours.ok && ours.status == expected && ours.seconds > 0;
      if (!ok) break;
      ourSeconds.push_back(ours.seconds);
      ourPeaks.push_back(ours.megabytes);
      const Child theirs = Run({"luac5.4", "-p", lua.string()}, processor);
      if (theirs.ok && theirs.status == 0 && theirs.seconds > 0) {
        theirSeconds.push_back(theirs.seconds);
        theirPeaks.push_back(theirs.megabytes);
        ratios.push_back(theirs.seconds / ours.seconds);
      }
    }
    state.SetIterationTime(ok ? Median(ourSeconds) : 0);
  }
  if (!ok) {
    state.SkipWithError("the compilation of the generated program did not end as expected");
  } else {
    state.counters["lines"] = programLines;
    state.counters["lines/s"] = programLines / Median(ourSeconds);
    state.counters["peak MB"] = Median(ourPeaks);
    if (!theirSeconds.empty()) {
      state.counters["luac lines/s"] = programLines / Median(theirSeconds);
      state.counters["luac peak MB"] = Median(theirPeaks);
      state.counters["ratio"] = Median(ratios);
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
  }
  fs::remove_all(folder);
}

// The first keeps the name the earlier runs of this benchmark had.
void BM_Compile240kLinesBesideLua(benchmark::State& state) { CompileBesideLua(state, Shape::UncalledSubs, kLines, false); }
void BM_CalledBeforeTheirPlaceBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::CalledBeforeTheirPlace, kLines, false);
}
void BM_OneErrorBesideLua(benchmark::State& state) { CompileBesideLua(state, Shape::OneError, kLines, false); }
void BM_OneSyntaxErrorBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::OneSyntaxError, kLines, false);
}
void BM_MainPartAloneBesideLua(benchmark::State& state) { CompileBesideLua(state, Shape::MainPartAlone, kLines, false); }
void BM_CellProgramBesideLua(benchmark::State& state) { CompileBesideLua(state, Shape::CellProgram, kLines, false); }
void BM_MainPartAlone1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::MainPartAlone, kComponentLines, false);
}
void BM_LabelledMainPartAlone1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::LabelledMainPartAlone, kComponentLines, false);
}
void BM_ComponentMainPartAlone1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::MainPartAlone, kComponentLines, true);
}
void BM_DefinesBesideLua(benchmark::State& state) { CompileBesideLua(state, Shape::Defines, 0, false); }
void BM_ExpressionDefinesBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::ExpressionDefines, 0, false);
}
// The main parts calling a Function of their own, 1,000,000 lines by the compiler program and
// through the component.
void BM_CalledAtTheHead1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::CalledAtTheHead, kComponentLines, false);
}
void BM_CalledInEveryBlock1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::CalledInEveryBlock, kComponentLines, false);
}
void BM_MainPartCalling1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::MainPartCalling, kComponentLines, false);
}
void BM_LabelledMainPartCalling1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::LabelledMainPartCalling, kComponentLines, false);
}
void BM_ComponentCalledAtTheHead1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::CalledAtTheHead, kComponentLines, true);
}
void BM_ComponentCalledInEveryBlock1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::CalledInEveryBlock, kComponentLines, true);
}
void BM_ComponentMainPartCalling1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::MainPartCalling, kComponentLines, true);
}
void BM_ComponentLabelledMainPartCalling1MBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::LabelledMainPartCalling, kComponentLines, true);
}
void BM_ConcatenationBesideLua(benchmark::State& state) { CompileBesideLua(state, Shape::Concatenation, 0, false); }
void BM_Component1MLinesBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::UncalledSubs, kComponentLines, true);
}
void BM_Component1MCalledBeforeTheirPlaceBesideLua(benchmark::State& state) {
  CompileBesideLua(state, Shape::CalledBeforeTheirPlace, kComponentLines, true);
}

BENCHMARK(BM_Compile240kLinesBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CalledBeforeTheirPlaceBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OneErrorBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OneSyntaxErrorBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_MainPartAloneBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CellProgramBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_MainPartAlone1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LabelledMainPartAlone1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ComponentMainPartAlone1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DefinesBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ExpressionDefinesBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CalledAtTheHead1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_CalledInEveryBlock1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_MainPartCalling1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LabelledMainPartCalling1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ComponentCalledAtTheHead1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ComponentCalledInEveryBlock1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ComponentMainPartCalling1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ComponentLabelledMainPartCalling1MBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ConcatenationBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Component1MLinesBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Component1MCalledBeforeTheirPlaceBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
