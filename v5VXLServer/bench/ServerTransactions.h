// What the benchmarks through the server program share: reaching the server (registered and
// started through activation, as a client does) and timing ICM transactions through its current
// link, with the median and 99th percentile of their round trips.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "bench/BesideRelay.h"
#include "bench/Relay.h"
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

// One ICM transaction through the server's current link: keyword 5, one request word
// {1, 0, 0, 0}, one reply word whose first byte must be `answer`.
class ServerTransaction {
 public:
    ServerTransaction(IDispatch* server, uint8_t answer) : server_(server), answer_(answer) {
        vm::vorn::ICMFrontStruct h;
        h.nKeywordId = 5;
        h.nRequestBytes = 4;
        h.nReplyBytes = 4;
        vm::vorn::EncodeICMFrontStruct(h, bytes_);
    }

    // False when the transaction failed or its answer was wrong.
    bool Run() {
        using vm::com::Variant;
        Variant header = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vm::vorn::kICMFrontStructBytes));
        std::memcpy(header.parray->pvData, bytes_, sizeof bytes_);
        Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, 4));
        static_cast<uint8_t*>(data.parray->pvData)[0] = 1;
        const HRESULT hr = vm::com::CallMethod(server_, vm::host::transmitICMCommand,
                                               {header, Variant::ByRef(VT_VARIANT, &data), Variant(LONG{0})});
        return SUCCEEDED(hr) && static_cast<const uint8_t*>(data.parray->pvData)[0] == answer_;
    }

 private:
    IDispatch* server_;
    uint8_t answer_;
    uint8_t bytes_[vm::vorn::kICMFrontStructBytes];
};

// The server and the programs behind it: the processes of this run's private runtime folder.
inline std::vector<std::string> ServerRoad() {
    const char* runtime = std::getenv("VELD_RUNTIME_DIR");
    const std::set<std::string> found =
        vm::testing::SessionProcesses(std::string("VELD_RUNTIME_DIR=") + (runtime ? runtime : ""));
    return std::vector<std::string>(found.begin(), found.end());
}

inline void TimeServerTransactions(benchmark::State& state, IDispatch* server, uint8_t answer) {
    ServerTransaction transaction(server, answer);
    vm::bench::RoundTripTimes times;
    const std::vector<std::string> road = ServerRoad();
    const vm::testing::GroupUse before = vm::testing::UseOf(road);
    for (auto _ : state) {
        times.Begin();
        const bool done = transaction.Run();
        times.End();
        if (!done) {
            state.SkipWithError("transaction failed");
            return;
        }
    }
    const vm::testing::GroupUse after = vm::testing::UseOf(road);
    state.SetItemsProcessed(state.iterations());
    times.Report(state);
    vm::bench::ReportUse(state, before, after);
}

// The same transactions beside the bare relay (bench/BesideRelay.h). The relay's processes share
// this one's environment: they are not the server's.
inline void TimeServerTransactionsBesideRelay(benchmark::State& state, IDispatch* server, uint8_t answer,
                                              vm::bench::Relay& relay, int trips, int warmUp) {
    ServerTransaction transaction(server, answer);
    const std::vector<std::string> relayRoad = relay.Processes();
    std::vector<std::string> road = ServerRoad();
    std::erase_if(road, [&](const std::string& pid) {
        return std::find(relayRoad.begin(), relayRoad.end(), pid) != relayRoad.end();
    });
    vm::bench::TimeBesideRelay(state, [&] { return transaction.Run(); }, road, relay, trips, warmUp);
}

}  // namespace vm::vxl::bench
