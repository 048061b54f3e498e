// ICM transactions per second to the simulated controller: the simulated link called in this
// process, and a client process through the server program and its simulated link. The raw
// Unix-socket round trip beside them comes from the shared benchmark support. The idle benchmark
// reports the share of one core an idle controller (8 ms tick) takes over 10 s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/VornServer.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "v5VXLServer/links/Simvanta.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace {

using vm::com::Variant;

// Keyword 0 (the build), one reply word.
void BM_IcmThroughSimvantaLink(benchmark::State& state) {
    vm::vxl::Cv5Simvanta link(0);
    uint8_t reply[4] = {};
    for (auto _ : state) {
        vm::vorn::ICMFrontStruct h;
        h.nKeywordId = 0;
        h.nReplyBytes = 4;
        h.pReply = reply;
        if (link.transmitICMCommand(&h, 0) != 0 || reply[0] != 0xE0) {
            state.SkipWithError("transaction failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcmThroughSimvantaLink)->UseRealTime();

void BM_IcmThroughServerToSimvanta(benchmark::State& state) {
    vm::vxl::testing::ServerProcess process(VXL_SERVER_PROGRAM);
    vm::com::ComPtr<IDispatch> server;
    if (!process.Started() ||
        FAILED(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                server.ReleaseAndGetVoidAddress())) ||
        FAILED(vm::com::CallMethod(server.Get(), vm::host::setSimvantaLink, {Variant(SHORT{0}), Variant(SHORT{0})}))) {
        state.SkipWithError("the server program could not be reached");
        return;
    }
    std::vector<uint8_t> reply;
    for (auto _ : state) {
        if (FAILED(vm::vxl::testing::Transact(server.Get(), 0, {}, 4, &reply)) || reply.size() != 4 || reply[0] != 0xE0) {
            state.SkipWithError("transaction failed");
            return;
        }
    }
    vm::com::CallMethod(server.Get(), vm::host::setNullLink, {});
    server.Reset();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcmThroughServerToSimvanta)->UseRealTime();

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// With the real 8 ms tick and nothing to do: the process's CPU time over 10 s of wall time. The
// controller is the process's one, as the server has it (a process holds one at a time).
void BM_IdleControllerCpuShare(benchmark::State& state) {
    for (auto _ : state) {
        vm::vxl::Cv5Simvanta link(0);
        const double before = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["core_percent"] = 100.0 * (ProcessCpuSeconds() - before) / wall;
    }
}
BENCHMARK(BM_IdleControllerCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();


}  // namespace
