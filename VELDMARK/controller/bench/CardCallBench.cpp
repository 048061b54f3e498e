// The processor time a controller call costs on the card's road, as ./run.sh --card runs it: the
// components and the card driver registered as run.sh registers them (the driver program with the
// simulated controller behind its second-generation card, started by the first opener), and the
// manager's wrapper on the card's fast link calling what the manager's idle service pass calls
// every 20 ms: the poll's reads (the raw inputs and the first two analogue channels of the
// demonstration mill, made as one) and the move-buffer identifier of the first axis. Over a fixed
// number of such polls the time on a processor of this process (the client, its log included)
// and of every program the road started (the driver and its card, and any other) is summed and
// reported per call as the counter cpu_us_per_call, beside the same run's baselines: the same
// calls each made on its own (as the pass made them before its reads were made as one), and the
// raw round trip of a few bytes over a Unix socket between two processes, whose cpu_us_per_trip
// counts both of its processes the same way.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "platform/testing/ProcessTimes.h"

namespace {

constexpr int kPolls = 2000;
constexpr int kCallsPerPoll = 4;
constexpr std::int32_t kRawInputs = 280;  // the first input bank's long of the dual-port memory
constexpr std::int32_t kFirstAnalogue = 272;  // the first analogue channel's word

// Runs a program with this process's environment; true when it ended with status 0.
bool Run(std::vector<std::string> args) {
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The threads of the other processes of this run's private runtime folder, by process.
struct Road {
  long long clientNs = 0;
  vm::testing::SessionThreads processes;
};

Road ReadRoad(const std::string& marker) {
  Road road;
  road.clientNs = vm::testing::ThisProcessNs();
  road.processes = vm::testing::ReadSessionThreads(marker);
  return road;
}

// What each program of the road spent between the two readings, by program name, in
// microseconds (a thread or process that started in between counts whole; one that ended in
// between is not seen).
std::map<std::string, double> Spent(const Road& before, const Road& after) {
  std::map<std::string, double> us{{"client", static_cast<double>(after.clientNs - before.clientNs) / 1000.0}};
  for (const auto& [pid, threads] : vm::testing::SpentBetween(before.processes, after.processes)) {
    double spent = 0;
    for (const auto& [id, time] : threads) spent += static_cast<double>(time.ns) / 1000.0;
    us[vm::testing::ProcessName(pid)] += spent;
  }
  return us;
}

// together: the poll's reads made as one (ReadTogether), as the pass makes them; otherwise each on
// its own.
void StatusPolls(benchmark::State& state, bool together) {
  const char* runtime = std::getenv("VELD_RUNTIME_DIR");
  if (runtime == nullptr || !Run({VELD_REGISTER_PROGRAM}) ||
      !Run({TAVRIXPCI_PROGRAM, "--register", "--cards", "2", "--simvanta", "0"})) {
    state.SkipWithError("the components or the card driver could not be registered");
    return;
  }
  veld::CTVXWrapperV5 wrapper;
  // The card's fast link, as the manager connects on the demonstration card mill.
  if (wrapper.Connect(3, 0) != 0) {
    state.SkipWithError("the card could not be reached");
    return;
  }
  std::int32_t word = 0;
  // The first calls start the driver and its controller.
  for (int warm = 0; warm < 50; ++warm) wrapper.GetMoveBufferID(0, &word);
  std::int32_t results[3] = {};
  std::uint16_t analogue[2] = {};
  const auto reads = [&] {
    results[0] = wrapper.GetDPRLong(kRawInputs, &word);
    results[1] = wrapper.GetDPRWord(kFirstAnalogue, &analogue[0]);
    results[2] = wrapper.GetDPRWord(kFirstAnalogue + 1, &analogue[1]);
  };
  const std::string marker = std::string("VELD_RUNTIME_DIR=") + runtime;
  const Road before = ReadRoad(marker);
  int failures = 0;
  for (auto _ : state) {
    if (together) {
      wrapper.ReadTogether(reads);
    } else {
      reads();
    }
    for (const std::int32_t result : results)
      if (result != 0) ++failures;
    if (wrapper.GetMoveBufferID(0, &word) != 0) ++failures;
  }
  const Road after = ReadRoad(marker);
  wrapper.Disconnect();
  if (failures != 0) {
    state.SkipWithError("a call failed");
    return;
  }
  const double calls = static_cast<double>(state.iterations()) * kCallsPerPoll;
  double total = 0;
  for (const auto& [name, us] : Spent(before, after)) {
    state.counters["cpu_us_per_call " + name] = us / calls;
    total += us;
  }
  state.counters["cpu_us_per_call"] = total / calls;
  state.SetItemsProcessed(static_cast<int64_t>(calls));
}

void BM_StatusPollsOnTheCard(benchmark::State& state) { StatusPolls(state, true); }
BENCHMARK(BM_StatusPollsOnTheCard)->Iterations(kPolls)->UseRealTime();

void BM_StatusPollsOnTheCardEachCallOnItsOwn(benchmark::State& state) { StatusPolls(state, false); }
BENCHMARK(BM_StatusPollsOnTheCardEachCallOnItsOwn)->Iterations(kPolls)->UseRealTime();

}  // namespace
