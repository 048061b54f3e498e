#pragma once
// The workloads the program machines are timed on beside Lua 5.4: each a program for the compiler
// and its twin for lua5.4, both printing the same result. An arithmetic loop, Function calls,
// array loops, a sieve, string building and a fixed-point Mandelbrot.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vm::vvm::testing {

struct LuaTwinWorkload {
    std::string name;
    std::string vorn;
    std::string lua;
};

// Every workload, in the order the benchmarks show them; the sieve runs `sieveRounds` times over
// `sieveFlags` flags (a machine's memory bounds the flags it can hold).
std::vector<LuaTwinWorkload> LuaTwinWorkloads(int sieveFlags = 8191, int sieveRounds = 300);

// Lua's processor time in seconds for the script at `script` and what it printed; a negative time
// when lua5.4 is not there or failed. The script runs on the processors of the calling process.
std::pair<double, std::string> RunLuaTwin(const std::string& script);

// One run of the compiled program at `image` on a machine: its processor time in seconds and what
// it printed (without carriage returns), or an error's text.
using MachineRun = std::function<std::string(const std::string& image, double* seconds, std::string* printed)>;

// The benchmark's figure for one workload. The benchmark keeps to the first processor it may use
// (the machine's threads and Lua's twin with it), compiles the workload for `platform`, and takes
// the least processor time of `runs` runs of the machine ("cpu s") and of the twin on lua5.4
// ("lua s", left out when lua5.4 is not installed), and "ratio", ours over Lua's. Every run must
// print the same, non-empty result.
void TimeBesideLua(benchmark::State& state, const LuaTwinWorkload& workload, uint32_t platform, const MachineRun& run,
                   int runs = 3);

}  // namespace vm::vvm::testing
