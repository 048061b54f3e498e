// ICM transactions per second over the Ethernet link: from the link to the fake controller on
// loopback (a thread of this process), and from a client process through the server program and
// its link to the same controller. The raw TCP and Unix-socket round trips beside them come from
// the shared benchmark support.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ServerTransactions.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/VornServer.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Process.h"
#include "v5VXLServer/links/WinsockController.h"
#include "v5VXLServer/testing/FakeEthernetController.h"

namespace {

using vm::com::Variant;

// Keyword 5 with one request word; the controller answers one word.
void BM_IcmThroughEthernetLink(benchmark::State& state) {
    vm::vxl::testing::FakeEthernetController controller;
    controller.SetAnswer(5, {42});
    vm::vxl::CWinsockController link(controller.AddressText().c_str());
    uint8_t request[4] = {1, 0, 0, 0};
    uint8_t reply[4] = {};
    for (auto _ : state) {
        vm::vorn::ICMFrontStruct h;
        h.nKeywordId = 5;
        h.nRequestBytes = 4;
        h.pRequest = request;
        h.nReplyBytes = 4;
        h.pReply = reply;
        if (link.transmitICMCommand(&h, 0) != 0 || reply[0] != 42) {
            state.SkipWithError("transaction failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcmThroughEthernetLink)->UseRealTime();

void BM_IcmThroughServerToEthernet(benchmark::State& state) {
    vm::vxl::testing::FakeEthernetController controller;
    controller.SetAnswer(5, {42});
    auto server = vm::vxl::bench::ReachServer(state);
    if (!server) return;
    if (FAILED(vm::com::CallMethod(server.Get(), vm::host::setEthernetControllerLink,
                                   {Variant(controller.AddressText().c_str())}))) {
        state.SkipWithError("the server's link could not be set");
        return;
    }
    vm::vxl::bench::TimeServerTransactions(state, server.Get(), 42);
    vm::com::CallMethod(server.Get(), vm::host::setNullLink, {});
}
BENCHMARK(BM_IcmThroughServerToEthernet)->UseRealTime();

}  // namespace
