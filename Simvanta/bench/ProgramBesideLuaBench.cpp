// Compiled programs on the program machine of a running simulated controller, beside their twins
// on Lua 5.4: an arithmetic loop, Function calls, array loops, a sieve, string building and a
// fixed-point Mandelbrot. Each workload is compiled by the compiler, written into the controller's
// file store and loaded as a host loads it, then run to its end by the controller's own machine thread; the
// figure is that thread's processor time over the run, and "lua s" the processor time of
// `lua5.4` on the twin (left out when lua5.4 is not installed). "ratio" is ours over Lua's. Both
// print their result; a twin that prints another result is an error.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostedController.h"
#include "VorncDriver.h"
#include "platform/testing/ProcessTimes.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRunLimitSeconds = 120;
constexpr int kRuns = 3;

struct Workload {
    const char* name;
    const char* vorn;
    const char* lua;
};

const Workload kArithmetic = {"arithmetic",
                              "Dim i As Integer, s As Integer\n"
                              "For i = 1 To 3000000\n"
                              "  s = (s + i * 3 - i \\ 7) Mod 1000003\n"
                              "Next i\n"
                              "Print s\n",
                              "local s = 0\n"
                              "for i = 1, 3000000 do\n"
                              "  s = (s + i * 3 - i // 7) % 1000003\n"
                              "end\n"
                              "print(s)\n"};

const Workload kCalls = {"calls",
                         "Dim i As Integer, s As Integer\n"
                         "For i = 1 To 1000000\n"
                         "  s = Advance(s, i)\n"
                         "Next i\n"
                         "Print s\n"
                         "Function Advance(a As Integer, b As Integer) As Integer\n"
                         "  Advance = (a + b) Mod 1000003\n"
                         "End Function\n",
                         "local function advance(a, b) return (a + b) % 1000003 end\n"
                         "local s = 0\n"
                         "for i = 1, 1000000 do s = advance(s, i) end\n"
                         "print(s)\n"};

const Workload kArrays = {"arrays",
                          "Dim a(1000) As Integer, i As Integer, j As Integer, s As Integer\n"
                          "For j = 1 To 300\n"
                          "  For i = 1 To 1000\n"
                          "    a(i) = a(i) + i * j\n"
                          "  Next i\n"
                          "Next j\n"
                          "For i = 1 To 1000\n"
                          "  s = (s + a(i)) Mod 1000003\n"
                          "Next i\n"
                          "Print s\n",
                          "local a = {}\n"
                          "for i = 1, 1000 do a[i] = 0 end\n"
                          "for j = 1, 300 do for i = 1, 1000 do a[i] = a[i] + i * j end end\n"
                          "local s = 0\n"
                          "for i = 1, 1000 do s = (s + a[i]) % 1000003 end\n"
                          "print(s)\n"};

// A sieve of Eratosthenes over 8,191 flags, 300 times: array reads in an If, array writes in a
// While inside a For. The program's variables are globals, and so are the twin's, as a Lua user
// writes a script's variables (only Lua's loop variables are local).
const Workload kSieve = {"sieve",
                         "Dim flags(8191) As Integer, i As Integer, k As Integer, count As Integer, r As Integer\n"
                         "For r = 1 To 300\n"
                         "  count = 0\n"
                         "  For i = 1 To 8191\n"
                         "    flags(i) = 1\n"
                         "  Next i\n"
                         "  For i = 2 To 8191\n"
                         "    If flags(i) = 1 Then\n"
                         "      count = count + 1\n"
                         "      k = i + i\n"
                         "      While k <= 8191\n"
                         "        flags(k) = 0\n"
                         "        k = k + i\n"
                         "      End While\n"
                         "    End If\n"
                         "  Next i\n"
                         "Next r\n"
                         "Print count\n",
                         "flags = {}\n"
                         "count = 0\n"
                         "k = 0\n"
                         "for r = 1, 300 do\n"
                         "  count = 0\n"
                         "  for i = 1, 8191 do\n"
                         "    flags[i] = 1\n"
                         "  end\n"
                         "  for i = 2, 8191 do\n"
                         "    if flags[i] == 1 then\n"
                         "      count = count + 1\n"
                         "      k = i + i\n"
                         "      while k <= 8191 do\n"
                         "        flags[k] = 0\n"
                         "        k = k + i\n"
                         "      end\n"
                         "    end\n"
                         "  end\n"
                         "end\n"
                         "print(count)\n"};

const Workload kStrings = {"strings",
                           "Dim i As Integer, n As Integer, s As String\n"
                           "For i = 1 To 200000\n"
                           "  s = s + Chr(65 + i Mod 26)\n"
                           "  If Len(s) >= 60 Then\n"
                           "    n = n + Len(Left(s, 7))\n"
                           "    s = \"\"\n"
                           "  End If\n"
                           "Next i\n"
                           "Print n\n",
                           "local n, s = 0, \"\"\n"
                           "for i = 1, 200000 do\n"
                           "  s = s .. string.char(65 + i % 26)\n"
                           "  if #s >= 60 then\n"
                           "    n = n + #string.sub(s, 1, 7)\n"
                           "    s = \"\"\n"
                           "  end\n"
                           "end\n"
                           "print(n)\n"};

// Fixed point with 12 fraction bits; 120 by 80 points, at most 200 iterations each. The machine's
// integer division truncates: Lua's twin truncates its floor division of negative numbers.
const Workload kMandelbrot = {"mandelbrot",
                              "Dim x As Integer, y As Integer, k As Integer, inside As Integer\n"
                              "Dim cr As Integer, ci As Integer, zr As Integer, zi As Integer, t As Integer\n"
                              "For y = 0 To 79\n"
                              "  For x = 0 To 119\n"
                              "    cr = x * 128 - 10240\n"
                              "    ci = y * 128 - 5120\n"
                              "    zr = 0\n"
                              "    zi = 0\n"
                              "    k = 0\n"
                              "    While k < 200 And zr * zr + zi * zi < 67108864\n"
                              "      t = (zr * zr - zi * zi) \\ 4096 + cr\n"
                              "      zi = (2 * zr * zi) \\ 4096 + ci\n"
                              "      zr = t\n"
                              "      k = k + 1\n"
                              "    End While\n"
                              "    If k = 200 Then inside = inside + 1\n"
                              "  Next x\n"
                              "Next y\n"
                              "Print inside\n",
                              "local inside = 0\n"
                              "for y = 0, 79 do\n"
                              "  for x = 0, 119 do\n"
                              "    local cr, ci = x * 128 - 10240, y * 128 - 5120\n"
                              "    local zr, zi, k = 0, 0, 0\n"
                              "    while k < 200 and zr * zr + zi * zi < 67108864 do\n"
                              "      local p, q = zr * zr - zi * zi, 2 * zr * zi\n"
                              "      local t = (p >= 0 and p // 4096 or -(-p // 4096)) + cr\n"
                              "      zi = (q >= 0 and q // 4096 or -(-q // 4096)) + ci\n"
                              "      zr = t\n"
                              "      k = k + 1\n"
                              "    end\n"
                              "    if k == 200 then inside = inside + 1 end\n"
                              "  end\n"
                              "end\n"
                              "print(inside)\n"};

double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lua's processor time for the script and what it printed; a negative time when lua5.4 is not
// there or failed.
std::pair<double, std::string> RunLua(const fs::path& script) {
    const double before = ChildrenSeconds();
    FILE* pipe = popen(("lua5.4 " + script.string() + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string printed;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    const int status = pclose(pipe);
    if (status != 0) return {-1, {}};
    return {ChildrenSeconds() - before, printed};
}

// Nanoseconds on a processor of this process's thread `name` (the scheduler's accounting); -1
// when there is no such thread.
long long ThreadNanoseconds(const std::string& name) {
    const auto times = vm::testing::ThreadTimesByName("self");
    const auto thread = times.find(name);
    return thread == times.end() ? -1 : thread->second;
}

// One run of the image in a controller of its own (a load writes the variables that have an
// initial value, the others keep what the last program left in memory): the machine thread's
// processor time from the run command to the scheduler's idle, and what the program printed
// (without its carriage returns). An error's text, or nothing.
std::string RunInController(const std::vector<uint8_t>& image, const std::string& name, double* seconds,
                            std::string* printed) {
    vm::simvanta::bench::HostedController controller(vm::simvanta::bench::HostedController::Ticks::kReal);
    if (!controller.Load(image, name + ".mex")) return "the program does not load";
    controller.Drain();
    std::string text;
    const long long before = ThreadNanoseconds("SimvantaVM");
    // The host looks in now and then, taking what the program printed: its polls would otherwise
    // share a pinned processor with the machine.
    const double wall = controller.Run(kRunLimitSeconds, [&] {
        text += controller.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const long long after = ThreadNanoseconds("SimvantaVM");
    if (wall < 0 || before < 0 || after < 0) return "the program does not run to its end";
    text += controller.Drain();
    for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
    *seconds = static_cast<double>(after - before) / 1e9;
    *printed = text;
    return {};
}

void BM_Program(benchmark::State& state, const Workload& workload) {
    const fs::path folder = fs::temp_directory_path() / ("vorn-run-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "program.vrn";
    const fs::path image = folder / "program.mex";
    std::ofstream(source) << workload.vorn;
    std::ostringstream out, err;
    if (vm::compiler::RunVornc(
            {"--platform", std::to_string(vm::simvanta::kPlatform), "-o", image.string(), source.string()}, out, err) !=
        0) {
        state.SkipWithError(("the program does not compile: " + out.str() + err.str()).c_str());
        fs::remove_all(folder);
        return;
    }
    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    // The least of a few runs on each side: other work on the processor only ever adds time.
    double seconds = -1;
    std::string printed;
    for (int run = 0; run < kRuns; ++run) {
        double runSeconds = 0;
        std::string runPrinted;
        std::string error = RunInController(bytes, workload.name, &runSeconds, &runPrinted);
        // Every workload prints its result: a run that printed nothing, or another result, did
        // not run the program to its end.
        if (error.empty() && (runPrinted.empty() || (run != 0 && runPrinted != printed)))
            error = "the runs differ: " + printed + " / " + runPrinted;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            fs::remove_all(folder);
            return;
        }
        printed = runPrinted;
        if (seconds < 0 || runSeconds < seconds) seconds = runSeconds;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.counters["cpu s"] = seconds;

    const fs::path script = folder / "program.lua";
    std::ofstream(script) << workload.lua;
    double luaSeconds = -1;
    for (int run = 0; run < kRuns; ++run) {
        const auto [runSeconds, luaPrinted] = RunLua(script);
        if (runSeconds < 0) break;
        if (luaPrinted != printed) {
            state.SkipWithError(("the twins differ: " + printed + " / " + luaPrinted).c_str());
            break;
        }
        if (luaSeconds < 0 || runSeconds < luaSeconds) luaSeconds = runSeconds;
    }
    if (luaSeconds > 0) {
        state.counters["lua s"] = luaSeconds;
        state.counters["ratio"] = seconds / luaSeconds;
    }
    fs::remove_all(folder);
}

BENCHMARK_CAPTURE(BM_Program, arithmetic, kArithmetic)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Program, calls, kCalls)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Program, arrays, kArrays)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Program, sieve, kSieve)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Program, strings, kStrings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_Program, mandelbrot, kMandelbrot)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
