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
#include <utility>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "bench/Relay.h"
#include "bench/RoundTripTimes.h"
#include "common/host/VornServer.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/HopTrace.h"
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

// The same transactions beside the bare relay (bench/Relay.h), in rounds of `trips` of each, the
// two taking turns to go first: a burst of load on the machine hits both alike. Each benchmark
// iteration is a round; its time is the transactions' (so items_per_second is theirs), and the
// relay's figures carry the prefix relay_, with relay_ratio the transactions' rate over the
// relay's and p99_per_relay_p99 their 99th percentiles' ratio; the first trips of the rounds are
// given again apart (first_, relay_first_), with their medians' ratio. Both sides first make
// `warmUp` round trips untimed.
inline void TimeServerTransactionsBesideRelay(benchmark::State& state, IDispatch* server, uint8_t answer,
                                              vm::bench::Relay& relay, int trips, int warmUp) {
    ServerTransaction transaction(server, answer);
    for (int i = 0; i < warmUp; ++i) {
        if (!transaction.Run() || !relay.Trip()) {
            state.SkipWithError("the warm-up failed");
            return;
        }
    }
    // The relay's processes share this one's environment: they are not the server's.
    const std::vector<std::string> relayRoad = relay.Processes();
    std::vector<std::string> road = ServerRoad();
    std::erase_if(road, [&](const std::string& pid) {
        return std::find(relayRoad.begin(), relayRoad.end(), pid) != relayRoad.end();
    });
    vm::bench::RoundTripTimes ours;
    vm::bench::RoundTripTimes theirs;
    // The first trip of each round again apart: it follows a pause, the other side's round (every
    // other round: as the sides take turns to go first, the rest follow a round of their own side).
    vm::bench::RoundTripTimes oursFirst;
    vm::bench::RoundTripTimes theirsFirst;
    vm::testing::GroupUse ourUse;
    vm::testing::GroupUse relayUse;
    // What both sides' processes have spent, read at each end of either side's round, ours first:
    // each round then follows the same work (the other side's round and the same readings), not
    // the reading of its own processes, which for the server's many threads is the larger one.
    const auto readBoth = [&] { return std::pair{vm::testing::UseOf(road), vm::testing::UseOf(relayRoad)}; };
    // One side's round: its trips, and what they cost its processes (this one's included).
    const auto round = [&](bool relaySide) {
        const auto both = readBoth();
        const vm::testing::GroupUse before = relaySide ? both.second : both.first;
        const double startSeconds = (relaySide ? theirs : ours).Seconds();
        namespace hoptrace = vm::ipc::hoptrace;
        for (int i = 0; i < trips; ++i) {
            vm::bench::RoundTripTimes& times = relaySide ? theirs : ours;
            hoptrace::Reached(relaySide ? (i == 0 ? hoptrace::kBaselineFirstTripBegin : hoptrace::kBaselineTripBegin)
                                        : (i == 0 ? hoptrace::kFirstTripBegin : hoptrace::kTripBegin));
            times.Begin();
            const bool done = relaySide ? relay.Trip() : transaction.Run();
            times.End();
            hoptrace::Reached(relaySide ? hoptrace::kBaselineTripEnd : hoptrace::kTripEnd);
            if (!done) return -1.0;
            if (i == 0) (relaySide ? theirsFirst : oursFirst).Add(times.Last());
        }
        const auto bothAfter = readBoth();
        const vm::testing::GroupUse after = relaySide ? bothAfter.second : bothAfter.first;
        vm::testing::GroupUse& use = relaySide ? relayUse : ourUse;
        use.ns += after.ns - before.ns;
        use.runs += after.runs - before.runs;
        return (relaySide ? theirs : ours).Seconds() - startSeconds;
    };
    bool relayFirst = false;
    for (auto _ : state) {
        double seconds = 0;
        for (const bool relaySide : {relayFirst, !relayFirst}) {
            const double spent = round(relaySide);
            if (spent < 0) {
                state.SkipWithError(relaySide ? "the relay failed" : "transaction failed");
                return;
            }
            if (!relaySide) seconds = spent;
        }
        state.SetIterationTime(seconds);
        relayFirst = !relayFirst;
    }
    const double count = static_cast<double>(ours.Count());
    state.SetItemsProcessed(static_cast<int64_t>(ours.Count()));
    ours.Report(state);
    theirs.Report(state, "relay_");
    oursFirst.Report(state, "first_");
    theirsFirst.Report(state, "relay_first_");
    vm::bench::ReportUse(state, {}, ourUse, count);
    vm::bench::ReportUse(state, {}, relayUse, count, "relay_");
    state.counters["relay_per_second"] = theirs.Seconds() > 0 ? count / theirs.Seconds() : 0.0;
    state.counters["relay_ratio"] = ours.Seconds() > 0 ? theirs.Seconds() / ours.Seconds() : 0.0;
    const double relayP99 = state.counters["relay_p99_us"];
    state.counters["p99_per_relay_p99"] = relayP99 > 0 ? state.counters["p99_us"] / relayP99 : 0.0;
    const double relayFirstMedian = state.counters["relay_first_median_us"];
    state.counters["first_median_per_relay_first_median"] =
        relayFirstMedian > 0 ? state.counters["first_median_us"] / relayFirstMedian : 0.0;
}

}  // namespace vm::vxl::bench
