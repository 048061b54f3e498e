// ICM transactions per second from a client process through the server program, its PCI link and
// the card driver's program to a simulated card (three processes, two socket round trips a
// transaction), beside the raw Unix-socket round trip between two processes from the shared
// benchmark support.
#include <benchmark/benchmark.h>

#include <string>

#include "ServerTransactions.h"
#include "platform/kernel/DeviceProtocol.h"
#include "v5VXLServer/links/TavrixPCI.h"

namespace {

using vm::com::Variant;

// The card's built-in responder answers a read with its request words.
void BM_IcmThroughServerToPciDriver(benchmark::State& state) {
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
    vm::vxl::bench::TimeServerTransactions(state, server.Get(), 1);
    vm::com::CallMethod(server.Get(), vm::host::setNullLink, {});
}
BENCHMARK(BM_IcmThroughServerToPciDriver)->UseRealTime();

}  // namespace
