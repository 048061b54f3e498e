// The compiler program on a generated program of 240,000 lines (declarations, expressions, loops,
// Subroutines, Select Case), beside `luac5.4 -p` on its Lua twin: each runs as a child process,
// the two in turn kRuns times, and the figures are the medians of their processor time, lines per
// second and peak memory ("luac" figures left out when luac5.4 is not installed). "ratio" is the
// median of our lines per second over luac's in the same turn; "load" the one-minute load average
// when the runs ended (the machine's other work slows both alike, but not exactly).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 240'000;
constexpr int kRuns = 5;

// One Subroutine of the program and the Lua function of the twin, `n` their number; both have
// the same statements line for line where the languages allow.
std::string VornBlock(int n) {
  const std::string k = std::to_string(n);
  return "Sub Work" + k + "(ByVal count As Integer)\n"
         "  Dim index As Integer, total As Integer, ratio As Float, label As String\n"
         "  Dim table(1 To 8) As Integer = {1, 2, 3, 4, 5, 6, 7, 8}\n"
         "  For index = 1 To count\n"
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
         "  Print \"total \"; total; \" ratio \"; ratio, label\n"
         "End Sub\n";
}

std::string LuaBlock(int n) {
  const std::string k = std::to_string(n);
  return "function work" + k + "(count)\n"
         "  local index, total, ratio, label = 0, 0, 0.0, \"\"\n"
         "  local tbl = {1, 2, 3, 4, 5, 6, 7, 8}\n"
         "  for index = 1, count do\n"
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
         "  print(\"total \", total, \" ratio \", ratio, label)\n"
         "end\n";
}

// The program text, with its blocks after `head`, as many as fit in kLines.
template <class Block>
std::string Generate(const std::string& head, Block block) {
  std::string text = head;
  for (int n = 1;; ++n) {
    const std::string next = block(n);
    const auto lines = [](const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); };
    if (lines(text) + lines(next) > kLines) break;
    text += next;
  }
  return text;
}

struct Child {
  bool ok = false;
  double seconds = 0;  // processor time, user and system
  double megabytes = 0;  // peak resident memory
};

// Runs the program with its arguments, output thrown away, and reads its resource use.
Child Run(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Child child;
  child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

void BM_Compile240kLinesBesideLua(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("vorn-compile-lua-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path vorn = folder / "generated.vrn";
  const fs::path lua = folder / "generated.lua";
  std::ofstream(vorn) << Generate("Dim counter As Integer\n' generated\n", VornBlock);
  std::ofstream(lua) << Generate("counter = 0\n-- generated\n", LuaBlock);
  std::vector<double> ourSeconds, ourPeaks, theirSeconds, theirPeaks, ratios;
  bool ok = true;
  for (auto _ : state) {
    for (int run = 0; run < kRuns && ok; ++run) {
      const Child ours =
          Run({VORNC_PROGRAM, "--symbols", VORN_BENCH_SYMBOLS, "-o", (folder / "generated.mex").string(), vorn.string()});
      ok = ours.ok && ours.seconds > 0;
      if (!ok) break;
      ourSeconds.push_back(ours.seconds);
      ourPeaks.push_back(ours.megabytes);
      const Child theirs = Run({"luac5.4", "-p", lua.string()});
      if (theirs.ok && theirs.seconds > 0) {
        theirSeconds.push_back(theirs.seconds);
        theirPeaks.push_back(theirs.megabytes);
        ratios.push_back(theirs.seconds / ours.seconds);
      }
    }
    state.SetIterationTime(ok ? Median(ourSeconds) : 0);
  }
  if (!ok) {
    state.SkipWithError("vornc failed on the generated program");
  } else {
    state.counters["lines/s"] = kLines / Median(ourSeconds);
    state.counters["peak MB"] = Median(ourPeaks);
    if (!theirSeconds.empty()) {
      state.counters["luac lines/s"] = kLines / Median(theirSeconds);
      state.counters["luac peak MB"] = Median(theirPeaks);
      state.counters["ratio"] = Median(ratios);
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load"] = load[0];
  }
  fs::remove_all(folder);
}

BENCHMARK(BM_Compile240kLinesBesideLua)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
