// What every round-trip benchmark of a process boundary shares: the bare round trip of a few
// bytes over a Unix socket between two processes, the limit for any design that crosses one, the
// same over a TCP connection on loopback (the limit for a link to a controller on Ethernet), and a
// main that gives the run private folders for the registry and the runtime folder, as the tests
// have.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/ProcessTimes.h"
#include "bench/Relay.h"
#include "bench/RoundTripTimes.h"
#include "platform/com/remote/UnixSocket.h"

namespace {

void BM_RawUnixSocketRoundTrip(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t echo = ::fork();
  if (echo == 0) {
    ::close(fds[0]);
    char buffer[16];
    while (vm::ipc::ReadAll(fds[1], buffer, 16) && vm::ipc::WriteAll(fds[1], buffer, 16)) {
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  char buffer[16] = {};
  vm::bench::RoundTripTimes times;
  const std::vector<std::string> echoProcess = {std::to_string(echo)};
  const vm::testing::GroupUse before = vm::testing::UseOf(echoProcess);
  for (auto _ : state) {
    times.Begin();
    vm::ipc::WriteAll(fds[0], buffer, 16);
    vm::ipc::ReadAll(fds[0], buffer, 16);
    times.End();
  }
  const vm::testing::GroupUse after = vm::testing::UseOf(echoProcess);
  ::close(fds[0]);
  ::waitpid(echo, nullptr, 0);
  state.SetItemsProcessed(state.iterations());
  times.Report(state);
  vm::bench::ReportUse(state, before, after);
}
BENCHMARK(BM_RawUnixSocketRoundTrip)->UseRealTime();

// The same few bytes through a relay process to the echo and back (bench/Relay.h).
void BM_RawUnixSocketRelayRoundTrip(benchmark::State& state) {
  vm::bench::Relay relay;
  if (!relay.Started()) {
    state.SkipWithError("the relay could not be started");
    return;
  }
  vm::bench::RoundTripTimes times;
  const vm::testing::GroupUse before = vm::testing::UseOf(relay.Processes());
  for (auto _ : state) {
    times.Begin();
    relay.Trip();
    times.End();
  }
  const vm::testing::GroupUse after = vm::testing::UseOf(relay.Processes());
  state.SetItemsProcessed(state.iterations());
  times.Report(state);
  vm::bench::ReportUse(state, before, after);
}
BENCHMARK(BM_RawUnixSocketRelayRoundTrip)->UseRealTime();

void BM_RawTcpRoundTrip(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  const pid_t echo = ::fork();
  if (echo == 0) {
    const int peer = ::accept(listener, nullptr, nullptr);
    const int on = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char buffer[16];
    while (vm::ipc::ReadAll(peer, buffer, 16) && vm::ipc::WriteAll(peer, buffer, 16)) {
    }
    ::_exit(0);
  }
  ::close(listener);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    state.SkipWithError("no connection");
    ::kill(echo, SIGKILL);
  } else {
    char buffer[16] = {};
    for (auto _ : state) {
      vm::ipc::WriteAll(client, buffer, 16);
      vm::ipc::ReadAll(client, buffer, 16);
    }
    state.SetItemsProcessed(state.iterations());
  }
  ::close(client);
  ::waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_RawTcpRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/vm-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string root = folder;
  for (const char* name : {"VELD_RUNTIME_DIR", "VELD_HKCU_DIR", "VELD_HKLM_DIR", "VELD_TEMP_DIR", "VELD_COMMON_APPDATA",
                           "VELD_USER_CONFIG_DIR"}) {
    const std::string path = root + "/" + name;
    std::filesystem::create_directories(path);
    ::setenv(name, path.c_str(), 1);
  }
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
