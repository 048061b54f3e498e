// Round trips per second: an empty call on an object of a local server (the probe program,
// started through activation), and a byte array sent to it and given back (as a client's bulk
// controller requests travel, up to the server's longest), next to the bare round trip of a few
// bytes over a Unix socket between two processes, which is the limit for this design.
#include "ProbeIds.h"

#include "bench/RoundTripTimes.h"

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

// A probe server of its own, registered and started through activation; null (and the benchmark
// skipped) when it cannot be.
ComPtr<IDispatch> StartProbe(benchmark::State& state) {
  remote::InstallLocalActivator();
  const CLSID clsid = NewGuid();
  auto key = vm::profile::RegKey::Create(vm::profile::Hive::ClassesRoot,
                                         "CLSID\\" + GuidToString(clsid) + "\\LocalServer32");
  key->SetString("", "\"" + std::string(VM_PROBE_SERVER) + "\" --clsid=" + GuidToString(clsid) + " --idle-ms=200 --pause-ms=0");
  ComPtr<IDispatch> probe;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, probe.ReleaseAndGetVoidAddress()))) {
    state.SkipWithError("the probe server could not be started");
    return nullptr;
  }
  return probe;
}

void BM_EmptyCallRoundTrip(benchmark::State& state) {
  const ComPtr<IDispatch> probe = StartProbe(state);
  if (!probe) return;
  vm::bench::RoundTripTimes times;
  for (auto _ : state) {
    times.Begin();
    const HRESULT hr = CallMethod(probe.Get(), kProbeNothing, {});
    times.End();
    benchmark::DoNotOptimize(hr);
  }
  state.SetItemsProcessed(state.iterations());
  times.Report(state);
}
BENCHMARK(BM_EmptyCallRoundTrip)->UseRealTime();

// A byte array of the argument's size made, sent and given back, as a client makes each request.
void BM_ByteArrayEchoRoundTrip(benchmark::State& state) {
  const ComPtr<IDispatch> probe = StartProbe(state);
  if (!probe) return;
  const ULONG bytes = static_cast<ULONG>(state.range(0));
  vm::bench::RoundTripTimes times;
  for (auto _ : state) {
    times.Begin();
    Variant back;
    const HRESULT hr = CallMethod(probe.Get(), kProbeEcho, {Variant::Array(SafeArrayCreateVector(VT_I1, 0, bytes))}, &back);
    times.End();
    if (FAILED(hr) || back.vt != (VT_ARRAY | VT_I1) || SafeArrayTotalCount(back.parray) != bytes) {
      state.SkipWithError("the array did not come back");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  times.Report(state);
}
// 32767 bytes: the longest request the server takes.
BENCHMARK(BM_ByteArrayEchoRoundTrip)->Arg(16)->Arg(32767)->UseRealTime();

}  // namespace
