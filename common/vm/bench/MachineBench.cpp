// Instructions per second of the machine: one task, and eight tasks sharing it, each running a
// loop of 30 no-ops and a jump (with a counter that ends the run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "common/vm/ImageFormat.h"
#include "common/vm/Opcodes.h"
#include "common/vm/VirtualMachine.h"
#include "common/vm/testing/ImageAssembler.h"
#include "common/vm/testing/ScriptedVmHost.h"

namespace {

using namespace vm::vvm;

constexpr uint32_t kNops = 30;
// The eight beyond the no-ops are the counter's seven and the closing jump. The loop is thus 38
// words long, and start + kLoopInstructions is the index of the kOpStopTask behind it.
constexpr uint32_t kLoopInstructions = kNops + 8;
constexpr uint32_t kTurns = 20000;

// Task 0 starts the others; every task counts its loops in its own global and stops the
// program after kTurns loops.
testing::ImageParts Program(uint32_t tasks) {
    testing::ImageParts p;
    p.globalWords = tasks;
    for (uint32_t t = 1; t < tasks; ++t) p.code.push_back(Instruction(kOpRunTask, t));
    p.tasks.clear();
    for (uint32_t t = 0; t < tasks; ++t) {
        const auto start = static_cast<uint32_t>(p.code.size());
        // Task 0 enters at 0 to run the kOpRunTask words first, while its loop jumps back to
        // start, past them. With eight tasks its loop starts at 7 and task 1 at 7 + 39 = 46.
        p.tasks.push_back(t == 0 ? 0 : start);
        p.code.insert(p.code.end(), kNops, Instruction(kOpNop));
        // The address is pushed before the value because kOpStore pops the value first. The
        // subtraction gives zero when the counter reaches kTurns, and the conditional jump then
        // leaves the loop.
        p.code.insert(p.code.end(), {Instruction(kOpPushGlobalAddress, t), Instruction(kOpPushGlobal, t),
                                     Instruction(kOpAddOperand, 1), Instruction(kOpStore), Instruction(kOpPushGlobal, t),
                                     Instruction(kOpSubtractOperand, kTurns), Instruction(kOpJumpIfFalse, start + kLoopInstructions),
                                     Instruction(kOpJump, start), Instruction(kOpStopTask, 0)});
    }
    return p;
}

void Run(benchmark::State& state, uint32_t tasks) {
    testing::ScriptedVmHost host;
    std::vector<uint32_t> memory(0x40000);
    VirtualMachine vm(host);
    vm.Attach(memory, MachineParameters{});
    vm.ReadControllerCounts();
    host.files["bench.mex"] = testing::AssembleImage(Program(tasks));
    const std::vector<uint32_t> name = testing::PackName("bench.mex");
    if (vm.vm_control(kCommandLoad, 10, reinterpret_cast<const int32_t*>(name.data())) != 0) {
        state.SkipWithError("load failed");
        return;
    }
    // Eight full tasks make 8 * 20000 * 38 = 6080000 instructions per iteration, which would
    // overflow 32 bits after some 700 iterations.
    uint64_t instructions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The exit test is for equality: a counter left at 20000 would step to 20001 and run on.
        // Clearing is kept out of the timed part.
        std::fill_n(memory.begin() + vm.Layout().globalData, tasks, 0);
        state.ResumeTiming();
        vm.vm_control(kCommandRun, 0, nullptr);
        vm.vm_schedule();
        // Takes what each task counted, so a task stopped short adds the loops it finished and no
        // more.
        for (uint32_t t = 0; t < tasks; ++t) instructions += uint64_t{memory[vm.Layout().globalData + t]} * kLoopInstructions;
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_OneTask(benchmark::State& state) { Run(state, 1); }
void BM_EightTasks(benchmark::State& state) { Run(state, 8); }

BENCHMARK(BM_OneTask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightTasks)->Unit(benchmark::kMillisecond);

}  // namespace
