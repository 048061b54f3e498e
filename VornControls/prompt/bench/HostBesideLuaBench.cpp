// Compiled programs on the host's program machine (the command prompt's), beside their twins on
// Lua 5.4: the workloads the controller's machine is timed on too. Each is compiled for the host
// platform and run to its end by the machine on this thread, its window output kept; the figure is
// this thread's processor time over the run, "lua s" the processor time of `lua5.4` on the twin,
// and "ratio" ours over Lua's. Both keep to the first processor the benchmark may use.
#include <benchmark/benchmark.h>

#include <string>

#include "BesideLua.h"
#include "RecordingWindow.h"
#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/prompt/HostMachine.h"
#include "platform/sys/Clock.h"

namespace {

using vm::vvm::testing::LuaTwinWorkload;

void BM_Host(benchmark::State& state, const LuaTwinWorkload& workload) {
    vm::vorn::CHostMachine& machine = vm::vorn::CHostMachine::Instance();
    vm::vvm::testing::TimeBesideLua(state, workload, vm::vorn::kHostPlatform,
                                    [&](const std::string& image, double* seconds, std::string* printed) {
                                        vm::vorn::testing::RecordingWindow window;
                                        const uint64_t before = vm::sys::ThreadCpuUs();
                                        machine.RunProgram(image, nullptr, window);
                                        *seconds = static_cast<double>(vm::sys::ThreadCpuUs() - before) / 1e6;
                                        *printed = window.text;
                                        std::erase(*printed, '\r');
                                        return std::string();
                                    });
}

// The host's machine holds the program file and 1,024 words beside it: its sieve has fewer flags
// and more rounds, the same work as the controller's.
constexpr int kSieveFlags = 1000;
constexpr int kSieveRounds = 2457;

const bool kRegistered = [] {
    for (const LuaTwinWorkload& workload : vm::vvm::testing::LuaTwinWorkloads(kSieveFlags, kSieveRounds))
        benchmark::RegisterBenchmark((std::string("BM_Host/") + workload.name).c_str(), BM_Host, workload)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseManualTime();
    return true;
}();

}  // namespace
