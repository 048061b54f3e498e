// ICM transactions per second to the simulated controller: the simulated link called in this
// process, and a client process through the server program and its simulated link. The raw
// Unix-socket round trip beside them comes from the shared benchmark support. The idle benchmark
// reports the share of one core an idle controller (8 ms tick) takes over 10 s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/VornServer.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/profile/Registry.h"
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

// The tick body of an idle, running controller (no axes, no events, no errors), run by hand:
// the time per tick. Run it alone (--benchmark_filter=IdleTickBody): it builds a controller of
// its own, and a process holds one at a time.
void BM_IdleTickBody(benchmark::State& state) {
    auto tick = std::make_shared<vm::simvanta::ManualTick>();
    vm::simvanta::SimvantaOptions options;
    options.tick = tick;
    CSimvanta controller(options);
    tick->advance(1);  // the start the constructor asked for
    for (auto _ : state) tick->advance(1000);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IdleTickBody);

// One running tick with the 16 controllable axes the start allows: 8 servo axes on encoders and
// analog outputs 0 to 7 (the registry counts raised to 8 of each), 4 steppers on pulse/direction
// channels 0 to 3 and 4 local axes, every drive enabled, encoders 0 to 2 moving each tick. Run it
// alone (--benchmark_filter=SixteenAxisTick), as the idle tick body.
void BM_SixteenAxisTick(benchmark::State& state) {
    auto key = vm::profile::RegKey::Create(vm::profile::Hive::CurrentUser, vm::simvanta::kSimvantaRegistryKey);
    if (!key || !key->SetString("CountEncoders", "8") || !key->SetString("CountAnalogOutputs", "8")) {
        state.SkipWithError("no registry");
        return;
    }
    auto tick = std::make_shared<vm::simvanta::ManualTick>();
    vm::simvanta::SimvantaOptions options;
    options.tick = tick;
    CSimvanta controller(options);
    tick->advance(1);
    std::string failed;
    auto call = [&](uint16_t keyword, std::initializer_list<uint32_t> args) {
        const uint16_t status = controller.InternalCall(keyword, 0x81, std::vector<uint32_t>(args));
        if (status != 0 && failed.empty())
            failed = "keyword " + std::to_string(keyword) + " on axis " + std::to_string(*args.begin()) + " answered " +
                     std::to_string(status);
    };
    call(856, {1});
    for (uint32_t axis = 0; axis < 16; ++axis) {
        call(816, {axis, 0, 125});
        call(816, {axis, 1, 125});
        if (axis < 8) {
            call(844, {axis, axis});
            call(694, {axis, axis});
            call(871, {axis, axis});
        } else if (axis < 12) {
            call(872, {axis, axis - 8});
        }
        call(97, {axis, axis < 8 ? 1u : axis < 12 ? 2u : 5u});
    }
    call(856, {3});
    tick->advance(1);
    // The enables wait for the drive simulation: ticks run beside them, a millisecond apart so that
    // the keyword's own wait (on controller time) is not outrun.
    std::atomic<bool> enabling{true};
    std::thread ticker([&] {
        while (enabling.load()) {
            tick->advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (uint32_t axis = 0; axis < 16; ++axis) call(140, {axis, 1});
    enabling.store(false);
    ticker.join();
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    // The encoders move back and forth by 3 counts: the loops run within their error limits.
    int32_t counts = 0;
    for (auto _ : state) {
        counts = counts == 0 ? 3 : 0;
        for (int16_t encoder = 0; encoder < 3; ++encoder) controller.updateHardware(2, encoder, counts);
        tick->advance(1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SixteenAxisTick);

}  // namespace
