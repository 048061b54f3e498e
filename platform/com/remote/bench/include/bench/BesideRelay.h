#pragma once
// A path's round trips timed in turns with the bare relay (bench/Relay.h), in rounds of `trips` of
// each, the two taking turns to go first: a burst of load on the machine hits both alike. Each
// benchmark iteration is a round; its time is the path's trips' (so items_per_second is theirs),
// and the relay's figures carry the prefix relay_, with relay_ratio the path's rate over the
// relay's and p99_per_relay_p99 their 99th percentiles' ratio; the first trips of the rounds are
// given again apart (first_, relay_first_), with their medians' ratio. Both sides first make
// `warmUp` round trips untimed.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/Relay.h"
#include "bench/RoundTripTimes.h"
#include "platform/com/remote/HopTrace.h"
#include "platform/testing/ProcessTimes.h"

namespace vm::bench {

// `trip` makes one round trip of the path and says whether it was right; `road` is the path's
// processes (not this one), whose use is reported beside the relay's.
template <typename Trip>
void TimeBesideRelay(benchmark::State& state, Trip&& trip, const std::vector<std::string>& road, Relay& relay,
                     int trips, int warmUp) {
    for (int i = 0; i < warmUp; ++i) {
        if (!trip() || !relay.Trip()) {
            state.SkipWithError("the warm-up failed");
            return;
        }
    }
    const std::vector<std::string> relayRoad = relay.Processes();
    RoundTripTimes ours;
    RoundTripTimes theirs;
    // The first trip of each round again apart: it follows a pause, the other side's round (every
    // other round: as the sides take turns to go first, the rest follow a round of their own side).
    RoundTripTimes oursFirst;
    RoundTripTimes theirsFirst;
    vm::testing::GroupUse ourUse;
    vm::testing::GroupUse relayUse;
    // What both sides' processes have spent, read at each end of either side's round, ours first:
    // each round then follows the same work (the other side's round and the same readings), not
    // the reading of its own processes, which for a server's many threads is the larger one.
    const auto readBoth = [&] { return std::pair{vm::testing::UseOf(road), vm::testing::UseOf(relayRoad)}; };
    // One side's round: its trips, and what they cost its processes (this one's included).
    const auto round = [&](bool relaySide) {
        const auto both = readBoth();
        const vm::testing::GroupUse before = relaySide ? both.second : both.first;
        const double startSeconds = (relaySide ? theirs : ours).Seconds();
        namespace hoptrace = vm::ipc::hoptrace;
        for (int i = 0; i < trips; ++i) {
            RoundTripTimes& times = relaySide ? theirs : ours;
            hoptrace::Reached(relaySide ? (i == 0 ? hoptrace::kBaselineFirstTripBegin : hoptrace::kBaselineTripBegin)
                                        : (i == 0 ? hoptrace::kFirstTripBegin : hoptrace::kTripBegin));
            times.Begin();
            const bool done = relaySide ? relay.Trip() : trip();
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
                state.SkipWithError(relaySide ? "the relay failed" : "a trip failed");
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
    ReportUse(state, {}, ourUse, count);
    ReportUse(state, {}, relayUse, count, "relay_");
    state.counters["relay_per_second"] = theirs.Seconds() > 0 ? count / theirs.Seconds() : 0.0;
    state.counters["relay_ratio"] = ours.Seconds() > 0 ? theirs.Seconds() / ours.Seconds() : 0.0;
    const double relayP99 = state.counters["relay_p99_us"];
    state.counters["p99_per_relay_p99"] = relayP99 > 0 ? state.counters["p99_us"] / relayP99 : 0.0;
    const double relayFirstMedian = state.counters["relay_first_median_us"];
    state.counters["first_median_per_relay_first_median"] =
        relayFirstMedian > 0 ? state.counters["first_median_us"] / relayFirstMedian : 0.0;
}

}  // namespace vm::bench
