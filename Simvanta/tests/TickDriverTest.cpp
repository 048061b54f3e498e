// The tick drivers on a recording tick source: the real period on a manual clock, ticks on demand
// with the profiler pass awaited, and ticks back to back until a condition holds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Simvanta/TickDriver.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace {

using namespace vm::simvanta;

// Signals the profiler on every third tick and records the passes it was asked to wait for.
class RecordingSource : public TickSource {
public:
    void RunTick() override {
        ++ticks;
        if (ticks % 3 == 0) ++signals;
    }
    uint64_t ProfilerSignals() const override { return signals.load(); }
    void WaitForProfilerPass(uint64_t signal) override { waitedFor.push_back(signal); }
    std::atomic<int> ticks{0};
    std::atomic<uint64_t> signals{0};
    std::vector<uint64_t> waitedFor;
};

TEST(TickDriver, RealTickKeepsTheEightMillisecondPeriodOnTheProcessClock) {
    vm::sys::ManualClock clock(1000);
    vm::sys::ScopedClock use(clock);
    RealTick tick;
    RecordingSource source;
    vm::sys::Event stop(true, false);
    tick.Attach(&source);
    std::thread housekeeper([&] { tick.Run(stop); });
    clock.WaitForWaiters(1);
    clock.Advance(7);
    clock.WaitForWaiters(1);
    EXPECT_EQ(source.ticks.load(), 0);
    clock.Advance(1);
    clock.WaitForWaiters(1);
    EXPECT_EQ(source.ticks.load(), 1);
    clock.Advance(16);
    // Two deadlines passed at once: the driver ticks for each it has not made up yet.
    while (source.ticks.load() < 3) clock.WaitForWaiters(1);
    stop.Set();
    housekeeper.join();
    tick.Detach();
    EXPECT_EQ(source.ticks.load(), 3);
}

TEST(TickDriver, ManualTickRunsOnTheCallerAndAwaitsEachProfilerPass) {
    ManualTick tick;
    RecordingSource source;
    EXPECT_EQ(tick.advance(2), 0) << "no controller attached";
    tick.Attach(&source);
    EXPECT_EQ(tick.advance(7), 7);
    EXPECT_EQ(source.ticks.load(), 7);
    EXPECT_EQ(source.waitedFor, (std::vector<uint64_t>{1, 2}));
    tick.Detach();
    EXPECT_EQ(tick.advance(1), 0);
}

TEST(TickDriver, TurboTickRunsUntilTheConditionOrTheTickLimit) {
    TurboTick tick;
    RecordingSource source;
    vm::sys::Event stop(true, false);
    tick.Attach(&source);
    std::thread housekeeper([&] { tick.Run(stop); });
    EXPECT_TRUE(tick.run_until([&] { return source.ticks.load() >= 50; }, 1000000));
    EXPECT_FALSE(tick.run_until([] { return false; }, 20));
    stop.Set();
    housekeeper.join();
    tick.Detach();
    EXPECT_GE(source.ticks.load(), 70);
    EXPECT_FALSE(tick.run_until([] { return false; }, 20)) << "returns at once once detached";
}

}  // namespace
