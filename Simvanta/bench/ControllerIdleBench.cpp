// The share of a core that the whole simulated controller takes while it idles on its real 8 ms
// tick with its eight axes and the system started, no program and no host: each of its threads'
// time on a processor over five seconds, from the scheduler's accounting, and their sum, beside a
// thread that does nothing but wake on the same 8 ms deadlines (what the tick costs the system
// before it does any work), with the ratio to it.
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Simvanta/Simvanta.h"
#include "Simvanta/TickDriver.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"
#include "platform/testing/ProcessTimes.h"

int main() {
    vm::simvanta::SimvantaOptions options;
    options.tick = std::make_shared<vm::simvanta::RealTick>();
    CSimvanta controller(options);
    vm::sys::Event stop(true, false);
    vm::sys::Thread baseline;
    baseline.Start("IdleBaseline", [&] {
        // The tick driver's own wait: deadlines a period apart on the process clock.
        uint64_t next = vm::sys::NowMs() + vm::simvanta::TickDriver::kPeriodMs;
        for (;;) {
            const uint64_t now = vm::sys::NowMs();
            if (stop.Wait(next > now ? static_cast<uint32_t>(next - now) : 0)) return;
            next += vm::simvanta::TickDriver::kPeriodMs;
        }
    });
    // The system start reaches the machine at the first tick; it then idles (no "default.mex").
    vm::sys::SleepMs(500);
    const auto before = vm::testing::ThreadTimesByName("self");
    const uint64_t start = vm::sys::NowMs();
    vm::sys::SleepMs(5000);
    const auto after = vm::testing::ThreadTimesByName("self");
    const double wallMs = static_cast<double>(vm::sys::NowMs() - start);
    stop.Set();
    baseline.Join();
    double controllerMs = 0;
    double baseMs = 0;
    for (const auto& [name, ns] : after) {
        const auto was = before.find(name);
        const double ms = static_cast<double>(ns - (was == before.end() ? 0 : was->second)) / 1e6;
        if (name == "IdleBaseline") {
            baseMs = ms;
        } else if (name.rfind("Simvanta", 0) == 0) {
            controllerMs += ms;
            std::printf("thread %s: %.2f %% of a core\n", name.c_str(), 100.0 * ms / wallMs);
        }
    }
    std::printf("idle controller, every thread: %.1f ms on a processor in %.0f ms (%.2f %% of a core)\n", controllerMs,
                wallMs, 100.0 * controllerMs / wallMs);
    std::printf("a thread that only wakes on the same 8 ms tick: %.1f ms (%.2f %% of a core)\n", baseMs,
                100.0 * baseMs / wallMs);
    if (baseMs > 0) std::printf("idle controller / waking thread: %.2f\n", controllerMs / baseMs);
    return 0;
}
