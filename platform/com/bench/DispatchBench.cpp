// Costs of late-bound calls: name lookup and invoke through a table of the controller
// control's size, and a call carried to an owner thread.
#include "platform/com/Apartment.h"
#include "platform/com/Com.h"
#include "platform/com/DispatchTable.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace vm::com;

// Every numbered property shares one Get and Put pair, so the benchmarks measure the dispatch path
// and not the member's own work.
class BenchBox final : public ComObject<BenchBox, DispatchImpl<BenchBox>> {
 public:
  static const DispatchTable& GetDispatchTable() {
    // Built once, on the first call, and shared by all boxes; later calls pay only for the
    // static's initialisation check.
    static const DispatchTable table = [] {
      std::vector<DispMember> rows;
      for (int i = 1; i <= 1144; ++i)
        rows.push_back({"Member" + std::to_string(i), i, DispKind::Property, {VT_I2}, VT_R4, Bind<&BenchBox::Get>(),
                        Bind<&BenchBox::Put>()});
      rows.push_back({"AboutBox", DISPID_ABOUTBOX, DispKind::Method, {}, VT_EMPTY, nullptr, nullptr});
      return DispatchTable(std::move(rows));
    }();
    return table;
  }
  FLOAT Get(SHORT axis) { return static_cast<FLOAT>(axis) * 0.5f; }
  void Put(SHORT, FLOAT value) { last = value; }
  FLOAT last = 0;
};

void BM_GetIDsOfNames(benchmark::State& state) {
  auto box = MakeObject<BenchBox>();
  // Differs in case from the row "Member938", so finding id 938 depends on names matching without
  // regard to case.
  std::string name = "member938";
  LPOLESTR names[1] = {name.data()};
  DISPID id = 0;
  for (auto _ : state) {
    box->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_GetIDsOfNames);

void BM_InvokePropertyGet(benchmark::State& state) {
  auto box = MakeObject<BenchBox>();
  VARIANT axis;
  VariantInit(&axis);
  axis.vt = VT_I2;
  axis.iVal = 3;
  // One positional argument and no named ones; axis 3 makes Get return 1.5 in fltVal.
  DISPPARAMS params{&axis, nullptr, 1, 0};
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    box->Invoke(938, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.fltVal);
  }
}
BENCHMARK(BM_InvokePropertyGet);

void BM_InvokeOnOwnerThread(benchmark::State& state) {
  std::shared_ptr<Apartment> owner;
  std::atomic<bool> ready{false}, stop{false};
  std::thread ownerThread([&] {
    ApartmentScope scope;
    owner = scope.Get();
    // Set only after owner is assigned, so the benchmark thread, which spins on ready, never reads
    // owner while it is being written.
    ready = true;
    scope.Get()->PumpUntil([&] { return stop.load(); });
  });
  while (!ready) std::this_thread::yield();
  for (auto _ : state) benchmark::DoNotOptimize(owner->Run([] { return S_OK; }));
  stop = true;
  // PumpUntil checks its condition only after a call or a Wake, so without this the owner could
  // sleep on and join would hang.
  owner->Wake();
  ownerThread.join();
}
// The calling thread blocks while the owner works, so its CPU time would understate the round
// trip.
BENCHMARK(BM_InvokeOnOwnerThread)->UseRealTime();

}  // namespace
