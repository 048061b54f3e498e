// What every round-trip benchmark of a process boundary shares: the bare round trip of a few
// bytes over a Unix socket between two processes, the limit for any design that crosses one,
// and a main that gives the run private folders for the registry and the runtime folder, as the
// tests have.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
  for (auto _ : state) {
    vm::ipc::WriteAll(fds[0], buffer, 16);
    vm::ipc::ReadAll(fds[0], buffer, 16);
  }
  ::close(fds[0]);
  ::waitpid(echo, nullptr, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawUnixSocketRoundTrip)->UseRealTime();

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
