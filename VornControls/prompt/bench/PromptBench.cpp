// Loop iterations per second of a counting loop typed at the prompt: compiled by the prompt's own
// path and run on the host machine, with one task and with two tasks sharing the machine. The
// figure is the counter label "loops/s".
#include <benchmark/benchmark.h>

#include <string>

#include "VornControls/prompt/CommandPromptCtrl.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassTable.h"
#include "platform/testing/HermeticFolders.h"

namespace {

using vm::vorn::CCommandPromptCtrl;

constexpr int kLoops = 200000;

std::string OneTask() {
    return "Dim i As Integer\nFor i = 1 To " + std::to_string(kLoops) + " : Next i\n";
}

// Each task counts half of the loops; the first waits for the second to finish.
std::string TwoTasks() {
    const std::string half = std::to_string(kLoops / 2);
    return "Dim i As Integer, done As Integer\nRun Other\nFor i = 1 To " + half +
           " : Next i\nWhile done = 0 : Wend\n\nTask Other\n  Dim j As Integer\n  For j = 1 To " + half +
           " : Next j\n  done = 1\nEnd Task\n";
}

void RunLoops(benchmark::State& state, const std::string& program) {
    vm::testing::MakeTempFolder("prompt-bench");
    if (vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY) != S_OK) {
        state.SkipWithError("the compiler library cannot be registered");
        return;
    }
    vm::com::ApartmentScope apartment;
    CCommandPromptCtrl prompt;
    if (prompt.setCompiler(13) != 0) {
        state.SkipWithError("no compiler");
        return;
    }
    for (auto _ : state) {
        prompt.Edit().Clear();
        prompt.CompileAndRun(program);
        prompt.WaitForRun();
    }
    if (prompt.Text().find("Error") != std::string::npos) state.SkipWithError(prompt.Text().c_str());
    state.counters["loops/s"] =
        benchmark::Counter(static_cast<double>(kLoops), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PromptLoopOneTask(benchmark::State& state) { RunLoops(state, OneTask()); }
void BM_PromptLoopTwoTasks(benchmark::State& state) { RunLoops(state, TwoTasks()); }

BENCHMARK(BM_PromptLoopOneTask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PromptLoopTwoTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
