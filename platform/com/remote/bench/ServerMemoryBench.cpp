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

#include "platform/testing/ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vm::com;
using namespace vm::com::testing;

constexpr auto kSettle = std::chrono::seconds(5);

// The process's resident memory in MB.
double ResidentMB(long pid) { return vm::testing::ResidentKiB(pid) / 1024.0; }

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

// Runs `load` against a new server, watching its peak, and reports its memory 5 s after.
void Measure(benchmark::State& state, const std::function<bool(const Server&)>& load) {
  for (auto _ : state) {
    const Server server = StartServer();
    if (!server.keeper) {
      state.SkipWithError("the probe server could not be started");
      return;
    }
    const double before = ResidentMB(server.pid);
    std::atomic<bool> done{false};
    double peak = before;
    std::thread watch([&] {
      while (!done) {
        peak = std::max(peak, ResidentMB(server.pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool loaded = load(server);
    done = true;
    watch.join();
    std::this_thread::sleep_for(kSettle);
    const double after = ResidentMB(server.pid);
    if (!loaded) {
      state.SkipWithError("the load failed");
      return;
    }
    state.counters["before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["after_MB"] = after;
    state.counters["kept_MB"] = after - before;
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
    const std::uint32_t frame = 60u << 20;
    const std::uint8_t announce[] = {std::uint8_t(frame), std::uint8_t(frame >> 8), std::uint8_t(frame >> 16),
                                     std::uint8_t(frame >> 24)};
    const std::vector<std::uint8_t> body(48u << 20, 'h');
    std::vector<vm::ipc::UniqueFd> hogs;
    for (int i = 0; i < 4; ++i) {
      hogs.push_back(vm::ipc::ConnectUnixSocket(remote::SocketPathForClass(server.clsid)));
      if (!hogs.back().Valid() || !vm::ipc::WriteAll(hogs.back().Get(), announce, sizeof(announce)) ||
          !vm::ipc::WriteAll(hogs.back().Get(), body.data(), body.size()))
        return false;
    }
    for (const auto& hog : hogs) {
      for (int unread = -1; ::ioctl(hog.Get(), SIOCOUTQ, &unread) == 0 && unread != 0;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  });
}
BENCHMARK(BM_ServerMemoryAfterUnfinishedFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
