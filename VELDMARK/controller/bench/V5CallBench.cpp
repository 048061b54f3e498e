// Cost of one operation of the controller-control path once the thread's instance exists: the
// connection check, one reference on the thread's instance and one dispatch call by fixed id.
#include <benchmark/benchmark.h>

#include "FakeVornControl.h"
#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/core/CtlLog.h"

namespace {

void BM_GetPos(benchmark::State& state) {
  veld::testing::FakeVornControl control;
  control.SetRecording(false);
  GetLog().SetLogMask(0);  // the API trace is not formatted when nobody keeps it
  GetLog().SetFaultMask(0);
  veld::CTVXWrapperV5 wrapper;
  if (wrapper.Connect(3, 0) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  double position = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(wrapper.GetPos(0, &position));
  }
  wrapper.Disconnect();
}
BENCHMARK(BM_GetPos);

void BM_SetVectorA(benchmark::State& state) {
  veld::testing::FakeVornControl control;
  control.SetRecording(false);
  GetLog().SetLogMask(0);
  GetLog().SetFaultMask(0);
  veld::CTVXWrapperV5 wrapper;
  if (wrapper.Connect(3, 0) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  const std::int32_t axes[] = {0, 1, 2};
  const double positions[] = {1.0, 2.0, 3.0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(wrapper.SetVectorA(3, axes, positions));
  }
  wrapper.Disconnect();
}
BENCHMARK(BM_SetVectorA);

}  // namespace

BENCHMARK_MAIN();
