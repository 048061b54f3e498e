// Round trips per second: an empty call on an object of a local server (the probe program,
// started through activation), next to the bare round trip of a few bytes over a Unix socket
// between two processes, which is the limit for this design.
#include "ProbeIds.h"

#include "platform/com/Com.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/profile/Registry.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace vm::com;
using namespace vm::com::testing;

void BM_EmptyCallRoundTrip(benchmark::State& state) {
  remote::InstallLocalActivator();
  const CLSID clsid = NewGuid();
  auto key = vm::profile::RegKey::Create(vm::profile::Hive::ClassesRoot,
                                         "CLSID\\" + GuidToString(clsid) + "\\LocalServer32");
  key->SetString("", "\"" + std::string(VM_PROBE_SERVER) + "\" --clsid=" + GuidToString(clsid) + " --idle-ms=200 --pause-ms=0");
  ComPtr<IDispatch> probe;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, probe.ReleaseAndGetVoidAddress()))) {
    state.SkipWithError("the probe server could not be started");
    return;
  }
  for (auto _ : state) {
    const HRESULT hr = CallMethod(probe.Get(), kProbeNothing, {});
    benchmark::DoNotOptimize(hr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyCallRoundTrip)->UseRealTime();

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
  // Private folders for the registry and the runtime folder, as the tests have.
  char folder[] = "/tmp/vm-comremote-bench-XXXXXX";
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
