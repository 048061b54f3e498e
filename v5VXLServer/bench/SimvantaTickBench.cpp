// The simulated controller's tick run by hand: the idle tick body and a tick with sixteen axes.
// Each builds a controller of its own, so these run in a program apart from the links' benchmarks,
// whose process keeps the controller the links share (a process holds one at a time).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "platform/profile/Registry.h"

namespace {

// The tick body of an idle, running controller (no axes, no events, no errors), run by hand:
// the time per tick. It builds a controller of its own, which is
// why it lives in a program without the links' process-wide one (a process holds one at a time).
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
// channels 0 to 3 and 4 local axes, every drive enabled, encoders 0 to 2 moving each tick. A controller of
// its own, as the idle tick body.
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

BENCHMARK_MAIN();
