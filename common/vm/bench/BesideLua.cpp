/*
 * Times programs on a machine against Lua twins of the same work, in processor time rather than
 * elapsed time. TimeBesideLua pins the thread to one processor and makes a scratch folder; TimeIn
 * compiles the program there, repeats the machine's run, then repeats the twin through RunLuaTwin.
 * The printed result ties the two sides together: outputs that disagree, between runs or between
 * the sides, end in an error. A twin that cannot run costs only the Lua figures, since the
 * machine's time is reported first.
 */
#include "BesideLua.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "VorncDriver.h"

namespace vm::vvm::testing {

namespace {

// Each sum is at most 1000002 + 9000000 and so fits 32 bits, and it is not negative, so Lua's %
// and //, which round down, agree with a division that truncates. By hand: i = 1 gives 3, i = 2
// gives 3 + 6 - 0 = 9.
const LuaTwinWorkload kArithmetic = {"arithmetic",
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

// The remainder taken in each call keeps a + b at or below 1000002 + 1000000, so the sum stays
// within 32 bits.
const LuaTwinWorkload kCalls = {"calls",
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

// Each a(i) ends as i * 45150, since 1 + 2 + ... + 300 = 45150, so the largest is 45150000. Their
// sum is 22597575000, too much for 32 bits, hence the Mod at each step. The twin fills its table
// with zeros first because Lua cannot add to a missing element.
const LuaTwinWorkload kArrays = {"arrays",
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

// s is emptied each time it reaches 60 characters, and each time adds 7 to n: 200000 steps hold
// 3333 full strings, so the result is 23331. The 20 characters left at the end add nothing.
const LuaTwinWorkload kStrings = {"strings",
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
const LuaTwinWorkload kMandelbrot = {"mandelbrot",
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

// User plus system time of the child processes that have ended and been waited for. It is a
// running total for the whole process, so a caller takes the difference of two readings.
double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

std::pair<double, std::string> RunLuaTwin(const std::string& script) {
    // Read before the child starts, since the twins of earlier runs are already in the total.
    const double before = ChildrenSeconds();
    // The shell's own time counts with Lua's. Its complaint about a missing lua5.4 goes to
    // /dev/null, and the failure shows up as a nonzero exit status below.
    FILE* pipe = popen(("lua5.4 " + script + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string printed;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    // pclose waits for the shell, and only then does the child's time enter RUSAGE_CHILDREN; a
    // reading taken before it would miss this run.
    const int status = pclose(pipe);
    if (status != 0) return {-1, {}};
    return {ChildrenSeconds() - before, printed};
}

namespace {

// A sieve of Eratosthenes over `flags` flags, `rounds` times: array reads in an If, array writes
// in a While inside a For. The program's variables are globals, and so are the twin's, as a Lua
// user writes a script's variables (only Lua's loop variables are local).
LuaTwinWorkload SieveWorkload(int flags, int rounds) {
    // The size goes into both texts as a literal, so the loops compare with a constant and not
    // with a variable.
    const std::string n = std::to_string(flags);
    const std::string r = std::to_string(rounds);
    // With 10 flags, i = 2 clears 4, 6, 8 and 10, i = 3 clears 6 and 9, i = 5 clears 10, and the
    // count is 4 (2, 3, 5, 7). The flags and the count are set afresh in every round, so more
    // rounds add time but do not change the result.
    return {"sieve",
            "Dim flags(" + n + ") As Integer, i As Integer, k As Integer, count As Integer, r As Integer\n"
            "For r = 1 To " + r + "\n"
            "  count = 0\n"
            "  For i = 1 To " + n + "\n"
            "    flags(i) = 1\n"
            "  Next i\n"
            "  For i = 2 To " + n + "\n"
            "    If flags(i) = 1 Then\n"
            "      count = count + 1\n"
            "      k = i + i\n"
            "      While k <= " + n + "\n"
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
            "for r = 1, " + r + " do\n"
            "  count = 0\n"
            "  for i = 1, " + n + " do\n"
            "    flags[i] = 1\n"
            "  end\n"
            "  for i = 2, " + n + " do\n"
            "    if flags[i] == 1 then\n"
            "      count = count + 1\n"
            "      k = i + i\n"
            "      while k <= " + n + " do\n"
            "        flags[k] = 0\n"
            "        k = k + i\n"
            "      end\n"
            "    end\n"
            "  end\n"
            "end\n"
            "print(count)\n"};
}

}  // namespace

// The sieve is built on each call because its text depends on the arguments; the others are fixed
// texts.
std::vector<LuaTwinWorkload> LuaTwinWorkloads(int sieveFlags, int sieveRounds) {
    return {kArithmetic, kCalls, kArrays, SieveWorkload(sieveFlags, sieveRounds), kStrings, kMandelbrot};
}

namespace {

// Keeps the calling thread, and the threads and processes it starts from now on, to the first
// processor it may run on.
bool PinToOneProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // 0 stands for the calling thread. The call also fails when the kernel's processor mask is
    // wider than cpu_set_t.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        // A process may be confined to, say, processors 4 to 7: asking for 0 would then fail, so
        // the first one in the allowed mask, 4, is taken.
        if (!CPU_ISSET(processor, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        // Threads and child processes inherit this mask when they are created. It stays after the
        // benchmark; a later call from this thread finds one allowed processor and picks it again.
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    return false;
}

// The workload compiled for `platform` into `folder`: the image's path, or an error's text in
// *error.
std::string Compile(const LuaTwinWorkload& workload, uint32_t platform, const std::filesystem::path& folder,
                    std::string* error) {
    const std::filesystem::path source = folder / "program.vrn";
    const std::filesystem::path image = folder / "program.mex";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(source) << workload.vorn;
    std::ostringstream out, err;
    if (vm::compiler::RunVornc({"--platform", std::to_string(platform), "-o", image.string(), source.string()}, out,
                               err) != 0)
        *error = "the program does not compile: " + out.str() + err.str();
    // Returned after a failure as well, so the caller must look at *error first.
    return image.string();
}

// TimeBesideLua in the folder.
void TimeIn(benchmark::State& state, const LuaTwinWorkload& workload, uint32_t platform,
            const std::filesystem::path& folder, const MachineRun& run, int runs) {
    std::string error;
    const std::string image = Compile(workload, platform, folder, &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The least of a few runs on each side: other work on the processor only ever adds time.
    double seconds = -1;
    std::string printed;
    for (int n = 0; n < runs; ++n) {
        double runSeconds = 0;
        std::string runPrinted;
        error = run(image, &runSeconds, &runPrinted);
        // Every workload prints its result: a run that printed nothing, or another result, did
        // not run the program to its end.
        if (error.empty() && (runPrinted.empty() || (n != 0 && runPrinted != printed)))
            error = "the runs differ: " + printed + " / " + runPrinted;
        // Leaves before the loop over state, so a faulty run reports no time.
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        printed = runPrinted;
        // The first run replaces the -1, then a smaller time wins: 0.42, 0.40, 0.45 gives 0.40.
        if (seconds < 0 || runSeconds < seconds) seconds = runSeconds;
    }
    // The runs are already over: the loop does no work and hands the same least time to each
    // iteration, however many the library asks for. The library uses this time when the benchmark
    // is registered with UseManualTime.
    for (auto _ : state) state.SetIterationTime(seconds);
    state.counters["cpu s"] = seconds;

    const std::string script = (folder / "program.lua").string();
    std::ofstream(script) << workload.lua;
    double luaSeconds = -1;
    for (int n = 0; n < runs; ++n) {
        const auto [runSeconds, luaPrinted] = RunLuaTwin(script);
        // A failure here is no error: the loop ends, and the Lua figures are left out or rest on
        // the runs that succeeded before.
        if (runSeconds < 0) break;
        // The whole output is compared, line ends included, which is why a MachineRun must give
        // its text without carriage returns.
        if (luaPrinted != printed) {
            state.SkipWithError(("the twins differ: " + printed + " / " + luaPrinted).c_str());
            return;
        }
        if (luaSeconds < 0 || runSeconds < luaSeconds) luaSeconds = runSeconds;
    }
    // Excludes both a twin that gave no time (-1) and a reading of 0, which would divide by zero.
    // A ratio of 3 means the machine took three times Lua's processor time.
    if (luaSeconds > 0) {
        state.counters["lua s"] = luaSeconds;
        state.counters["ratio"] = seconds / luaSeconds;
    }
}

}  // namespace

void TimeBesideLua(benchmark::State& state, const LuaTwinWorkload& workload, uint32_t platform, const MachineRun& run,
                   int runs) {
    // Must come before the runs, or threads and processes already started would keep the wider
    // mask.
    if (!PinToOneProcessor()) {
        state.SkipWithError("cannot keep to one processor");
        return;
    }
    // The process id keeps two benchmarks running at once from overwriting each other's program
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vorn-beside-lua-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TimeIn(state, workload, platform, folder, run, runs);
    // TimeIn has several early returns; as a separate function it lets this one line clean up
    // after each of them.
    std::filesystem::remove_all(folder);
}

}  // namespace vm::vvm::testing
