// Compiled programs on the program machine of a running simulated controller, beside their twins
// on Lua 5.4: an arithmetic loop, Function calls, array loops, a sieve, string building and a
// fixed-point Mandelbrot. Each workload is compiled by the compiler, written into the controller's
// file store and loaded as a host loads it, then run to its end by the controller's own machine thread; the
// figure is that thread's processor time over the run, and "lua s" the processor time of
// `lua5.4` on the twin (left out when lua5.4 is not installed). "ratio" is ours over Lua's. Both
// print their result; a twin that prints another result is an error. The controller and Lua keep
// to the first processor the benchmark may use.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BesideLua.h"
#include "HostedController.h"
#include "platform/testing/ProcessTimes.h"

namespace {

using vm::vvm::testing::LuaTwinWorkload;

constexpr double kRunLimitSeconds = 120;
constexpr int kRuns = 3;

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

void BM_Program(benchmark::State& state, const LuaTwinWorkload& workload) {
    vm::vvm::testing::TimeBesideLua(
        state, workload, vm::simvanta::kPlatform,
        [&](const std::string& path, double* seconds, std::string* printed) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            return RunInController(image, workload.name, seconds, printed);
        },
        kRuns);
}

const bool kRegistered = [] {
    for (const LuaTwinWorkload& workload : vm::vvm::testing::LuaTwinWorkloads())
        benchmark::RegisterBenchmark((std::string("BM_Program/") + workload.name).c_str(), BM_Program, workload)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
    return true;
}();

}  // namespace
