// Compiled programs on the host's program machine (the command prompt's), beside their twins on
// Lua 5.4: the workloads the controller's machine is timed on too. Each is compiled for the host
// platform and run to its end by the machine on this thread, its window output kept; the figure is
// this thread's processor time over the run, "lua s" the processor time of `lua5.4` on the twin,
// and "ratio" ours over Lua's. Both keep to the first processor the benchmark may use.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BesideLua.h"
#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/prompt/HostMachine.h"
#include "VorncDriver.h"
#include "platform/sys/Clock.h"

namespace {

namespace fs = std::filesystem;
using vm::vvm::testing::LuaTwinWorkload;

// The prompt's window as the machine sees it: what the program printed, no keys.
class KeptOutput final : public vm::vorn::CHostPromptWindow {
public:
    bool OutputCharacter(char c) override {
        if (c != '\r') text += c;
        return true;
    }
    bool WriteText(std::string_view message) override {
        text += message;
        return true;
    }
    bool ClearWindow() override { return true; }
    void Beep() override {}
    int TakePendingKey() override { return 0; }

    std::string text;
};

void BM_Host(benchmark::State& state, const LuaTwinWorkload& workload) {
    if (!vm::vvm::testing::PinToOneProcessor()) {
        state.SkipWithError("cannot keep to one processor");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("vorn-host-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "program.vrn";
    const fs::path image = folder / "program.mex";
    std::ofstream(source) << workload.vorn;
    std::ostringstream out, err;
    if (vm::compiler::RunVornc({"--platform", std::to_string(vm::vorn::kHostPlatform), "-o", image.string(),
                                source.string()},
                               out, err) != 0) {
        state.SkipWithError(("the program does not compile: " + out.str() + err.str()).c_str());
        fs::remove_all(folder);
        return;
    }
    vm::vorn::CHostMachine& machine = vm::vorn::CHostMachine::Instance();
    vm::vvm::testing::TimeBesideLua(state, workload, folder.string(), [&](double* seconds, std::string* printed) {
        KeptOutput window;
        const uint64_t before = vm::sys::ThreadCpuUs();
        machine.RunProgram(image.string(), nullptr, window);
        *seconds = static_cast<double>(vm::sys::ThreadCpuUs() - before) / 1e6;
        *printed = window.text;
        return std::string();
    });
    fs::remove_all(folder);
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
