// Round trips per second: an empty call on an object of a local server (the probe program,
// started through activation), next to the bare round trip of a few bytes over a Unix socket
// between two processes, which is the limit for this design.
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

}  // namespace
