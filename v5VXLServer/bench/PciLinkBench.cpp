// ICM transactions per second from a client process through the server program, its PCI link and
// the card driver's program to a simulated card (three processes, two socket round trips a
// transaction), timed in turns with the bare relay between three processes carrying the same
// bytes on each hop, and beside the raw Unix-socket round trips from the shared benchmark support;
// and a second relay timed the same way, beside the first.
#include <benchmark/benchmark.h>

#include <string>

#include "ServerTransactions.h"
#include "bench/BesideRelay.h"
#include "bench/Relay.h"
#include "platform/kernel/DeviceProtocol.h"
#include "v5VXLServer/links/TavrixPCI.h"

namespace {

using vm::com::Variant;

// The bytes of each hop of one transaction, frame headers included, in the order of the trip: the
// client's call, the link's request to the driver, the driver's answer, the server's answer.
constexpr vm::bench::Relay::Sizes kTransactionHops{88, 33, 37, 48};
// Rounds of this many transactions, then as many relay trips (or the other way round): a few
// milliseconds of each, short against a burst of the machine's other load, and long enough that
// each side's processes run as they do in a stream of transactions. Both sides first make
// kWarmUpTrips untimed.
constexpr int kTripsPerRound = 25;
constexpr int kRounds = 400;
constexpr int kWarmUpTrips = 250;

// The card's built-in responder answers a read with its request words.
void BM_IcmThroughServerToPciDriver(benchmark::State& state) {
    // Forked before the client's threads start.
    vm::bench::Relay relay(kTransactionHops);
    if (!relay.Started()) {
        state.SkipWithError("the relay could not be started");
        return;
    }
    if (!vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                           std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\" --idle-ms 300 --cards 1")) {
        state.SkipWithError("the driver could not be registered");
        return;
    }
    auto server = vm::vxl::bench::ReachServer(state);
    if (!server) return;
    if (FAILED(vm::com::CallMethod(server.Get(), vm::host::setTavrixPCI1Link, {Variant(SHORT{0}), Variant(SHORT{0})}))) {
        state.SkipWithError("the server's PCI link could not be set");
        return;
    }
    vm::vxl::bench::TimeServerTransactionsBesideRelay(state, server.Get(), 1, relay, kTripsPerRound, kWarmUpTrips);
    vm::com::CallMethod(server.Get(), vm::host::setNullLink, {});
}
BENCHMARK(BM_IcmThroughServerToPciDriver)->UseManualTime()->Iterations(kRounds);

// A second bare relay, timed in the same turns with the first: what the comparison gives for two
// paths that do the same, run to run (the spread of its relay_ratio and p99_per_relay_p99 is the
// host's, not a path's).
void BM_SecondRelayBesideRelay(benchmark::State& state) {
    vm::bench::Relay relay(kTransactionHops);
    vm::bench::Relay second(kTransactionHops);
    if (!relay.Started() || !second.Started()) {
        state.SkipWithError("the relays could not be started");
        return;
    }
    vm::bench::TimeBesideRelay(state, [&] { return second.Trip(); }, second.Processes(), relay, kTripsPerRound,
                               kWarmUpTrips);
}
BENCHMARK(BM_SecondRelayBesideRelay)->UseManualTime()->Iterations(kRounds);

}  // namespace
