// What the benchmarks through the server program share: reaching the server (registered and
// started through activation, as a client does) and timing ICM transactions through its current
// link, with the median and 99th percentile of their round trips.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "bench/RoundTripTimes.h"
#include "common/host/VornServer.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Process.h"

namespace vm::vxl::bench {

// The server program's object; null (and the benchmark skipped) when it cannot be reached.
inline vm::com::ComPtr<IDispatch> ReachServer(benchmark::State& state) {
    vm::com::remote::InstallLocalActivator();
    vm::com::ComPtr<IDispatch> server;
    if (vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/RegServer"}).value_or(-1) != 0) {
        state.SkipWithError("the server program could not be registered");
        return nullptr;
    }
    if (FAILED(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                server.ReleaseAndGetVoidAddress()))) {
        state.SkipWithError("the server program could not be reached");
        return nullptr;
    }
    return server;
}

// Keyword 5, one request word {1, 0, 0, 0}, one reply word whose first byte must be `answer`.
inline void TimeServerTransactions(benchmark::State& state, IDispatch* server, uint8_t answer) {
    using vm::com::Variant;
    vm::vorn::ICMFrontStruct h;
    h.nKeywordId = 5;
    h.nRequestBytes = 4;
    h.nReplyBytes = 4;
    uint8_t bytes[vm::vorn::kICMFrontStructBytes];
    vm::vorn::EncodeICMFrontStruct(h, bytes);
    vm::bench::RoundTripTimes times;
    // The server and the programs behind it: the processes of this run's private runtime folder.
    const char* runtime = std::getenv("VELD_RUNTIME_DIR");
    const std::set<std::string> found =
        vm::testing::SessionProcesses(std::string("VELD_RUNTIME_DIR=") + (runtime ? runtime : ""));
    const std::vector<std::string> road(found.begin(), found.end());
    const vm::testing::GroupUse before = vm::testing::UseOf(road);
    for (auto _ : state) {
        times.Begin();
        Variant header = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vm::vorn::kICMFrontStructBytes));
        std::memcpy(header.parray->pvData, bytes, sizeof bytes);
        Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, 4));
        static_cast<uint8_t*>(data.parray->pvData)[0] = 1;
        const HRESULT hr = vm::com::CallMethod(server, vm::host::transmitICMCommand,
                                               {header, Variant::ByRef(VT_VARIANT, &data), Variant(LONG{0})});
        times.End();
        if (FAILED(hr) || static_cast<const uint8_t*>(data.parray->pvData)[0] != answer) {
            state.SkipWithError("transaction failed");
            return;
        }
    }
    const vm::testing::GroupUse after = vm::testing::UseOf(road);
    state.SetItemsProcessed(state.iterations());
    times.Report(state);
    vm::bench::ReportUse(state, before, after);
}

}  // namespace vm::vxl::bench
