// The memory a local server (the probe program, started through activation) holds 5 s after large
// transfers have gone, against its own figure before them, with a keeper client connected
// throughout: 8 clients making 3 calls of a 24 MiB array each, and 4 connections that send 48 MiB of
// 60 MiB frames and close. Each row gives the server's resident memory before, at its peak and
// after, in MB; "kept" is after less before.
#include "ProbeIds.h"

#include "platform/com/Com.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/profile/Registry.h"

#include "bench/MemoryAfterLoad.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vm::com;
using namespace vm::com::testing;

struct Server {
  CLSID clsid{};
  ComPtr<IDispatch> keeper;
  long pid = 0;
};

// A probe server of its own with its keeper connected; no keeper when it cannot be started.
Server StartServer() {
  remote::InstallLocalActivator();
  Server server;
  server.clsid = NewGuid();
  auto key = vm::profile::RegKey::Create(vm::profile::Hive::ClassesRoot,
                                         "CLSID\\" + GuidToString(server.clsid) + "\\LocalServer32");
  key->SetString("", "\"" + std::string(VM_PROBE_SERVER) + "\" --clsid=" + GuidToString(server.clsid) +
                         " --idle-ms=200 --pause-ms=0");
  if (FAILED(CoCreateInstance(server.clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              server.keeper.ReleaseAndGetVoidAddress())))
    return {};
  Variant pid;
  if (FAILED(CallMethod(server.keeper.Get(), kProbePid, {}, &pid))) return {};
  server.pid = pid.lVal;
  return server;
}

// Runs `load` against a new server, and reports its memory 5 s after.
void Measure(benchmark::State& state, const std::function<bool(const Server&)>& load) {
  for (auto _ : state) {
    const Server server = StartServer();
    if (!server.keeper) {
      state.SkipWithError("the probe server could not be started");
      return;
    }
    if (!vm::bench::MeasureMemoryAfterLoad(state, static_cast<pid_t>(server.pid), [&] { return load(server); })) return;
  }
}

// 8 clients, each with an object of its own, make 3 calls each of a 24 MiB array, at once.
void BM_ServerMemoryAfterLargeCalls(benchmark::State& state) {
  Measure(state, [](const Server& server) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&] {
        ComPtr<IDispatch> probe;
        if (FAILED(CoCreateInstance(server.clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                    probe.ReleaseAndGetVoidAddress()))) {
          ++failed;
          return;
        }
        for (int call = 0; call < 3; ++call) {
          Variant back;
          const ULONG bytes = 24u << 20;
          if (FAILED(CallMethod(probe.Get(), kProbeEcho, {Variant::Array(SafeArrayCreateVector(VT_I1, 0, bytes))}, &back)) ||
              back.vt != (VT_ARRAY | VT_I1) || SafeArrayTotalCount(back.parray) != bytes)
            ++failed;
        }
      });
    }
    for (auto& client : clients) client.join();
    return failed == 0;
  });
}
BENCHMARK(BM_ServerMemoryAfterLargeCalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 4 connections send 48 MiB of a 60 MiB frame each and close once the server has read it.
void BM_ServerMemoryAfterUnfinishedFrames(benchmark::State& state) {
  Measure(state, [](const Server& server) {
    return vm::bench::SendUnfinishedFrames(remote::SocketPathForClass(server.clsid), 4, 60u << 20, 48u << 20);
  });
}
BENCHMARK(BM_ServerMemoryAfterUnfinishedFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
