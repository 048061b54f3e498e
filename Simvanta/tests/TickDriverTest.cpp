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
    uint32_t QuietTicks() override { return quiet.load(); }
    std::atomic<int> ticks{0};
    std::atomic<uint32_t> quiet{0};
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

// The real tick attached on a manual clock, with no housekeeper thread: nothing but the calls a
// test makes runs its deadlines.
class RealTickBehindItsDeadlines : public ::testing::Test {
protected:
    void SetUp() override { tick.Attach(&source); }
    void TearDown() override { tick.Detach(); }

    vm::sys::ManualClock clock{1000};
    vm::sys::ScopedClock use{clock};
    RealTick tick;
    RecordingSource source;
};

// A keyword that waits for the tick's answer, or a request, while the housekeeper has not had its
// turn (a loaded computer keeps it off the processor): each deadline passed is kept on the calling
// thread, once and in order, and nothing runs ahead of its deadline.
TEST_F(RealTickBehindItsDeadlines, RunsTheDeadlinesThatPassedOnTheThreadThatWaitsForThem) {
    const struct {
        uint64_t advance;
        int ticks;
    } steps[] = {{0, 0}, {7, 0}, {1, 1}, {0, 1}, {8, 2}, {3, 2}, {5, 3}, {24, 6}, {4, 6}};
    for (const auto& step : steps) {
        clock.Advance(step.advance);
        tick.RunDue();
        EXPECT_EQ(source.ticks.load(), step.ticks) << "at " << clock.NowMs();
    }
    // The profiler passes the ticks signal are awaited there, as on the housekeeper.
    EXPECT_EQ(source.waitedFor, (std::vector<uint64_t>{1, 2}));
}

// A request served while the housekeeper has not had its turn finds the controller as if each
// tick had run on its deadline: the ticks it missed run first, on the request's thread.
TEST_F(RealTickBehindItsDeadlines, ARequestFindsEveryTickTheHousekeeperMissedRun) {
    clock.Advance(7);
    tick.MakeUp();
    EXPECT_EQ(source.ticks.load(), 0);
    clock.Advance(33);  // five deadlines passed
    tick.MakeUp();
    EXPECT_EQ(source.ticks.load(), 5);
    tick.MakeUp();
    EXPECT_EQ(source.ticks.load(), 5) << "nothing run twice";
}

// The real tick on a manual clock, on its housekeeper thread.
class QuietTickTest : public ::testing::Test {
protected:
    // The housekeeper's start with the source answering `quiet`.
    void Start(uint32_t quiet) {
        source.quiet = quiet;
        tick.Attach(&source);
        housekeeper = std::thread([&] { tick.Run(stop); });
        clock.WaitForWaiters(1);
    }
    void TearDown() override {
        stop.Set();
        if (housekeeper.joinable()) housekeeper.join();
        tick.Detach();
    }
    // Moves the clock on by `deadlines` periods, one at a time, each time until the housekeeper
    // waits again.
    void Pass(int deadlines) {
        for (int i = 0; i < deadlines; ++i) {
            clock.Advance(TickDriver::kPeriodMs);
            clock.WaitForWaiters(1);
        }
    }
    // Until the housekeeper has run `count` ticks in all.
    void AwaitTicks(int count) {
        while (source.ticks.load() < count) clock.WaitForWaiters(1);
    }

    vm::sys::ManualClock clock{1000};
    vm::sys::ScopedClock use{clock};
    RealTick tick;
    RecordingSource source;
    vm::sys::Event stop{true, false};
    std::thread housekeeper;
};

TEST_F(QuietTickTest, AQuietControllersTicksWaitForACatchUpThatRunsEachDeadlinePassed) {
    Start(1000);
    Pass(10);
    EXPECT_EQ(source.ticks.load(), 0) << "the housekeeper slept through ten deadlines";
    tick.CatchUp();
    EXPECT_EQ(source.ticks.load(), 10) << "made up on the caller, before it goes on";
    // After a catch-up the next tick keeps its deadline, quiet or not; then the ticks wait again.
    clock.Advance(TickDriver::kPeriodMs);
    AwaitTicks(11);
    Pass(3);
    EXPECT_EQ(source.ticks.load(), 11);
    tick.CatchUp();
    EXPECT_EQ(source.ticks.load(), 14);
    tick.CatchUp();
    EXPECT_EQ(source.ticks.load(), 14) << "nothing owed twice";
}

// A keyword that comes to wait on the tick while the housekeeper sleeps through quiet deadlines:
// the deadlines passed are made up on the waiting thread, and the housekeeper keeps the next.
TEST_F(QuietTickTest, AWaitOnTheTickMakesUpAQuietSleepAndTheNextDeadlineIsKept) {
    Start(1000);
    Pass(4);
    EXPECT_EQ(source.ticks.load(), 0);
    tick.RunDue();
    EXPECT_EQ(source.ticks.load(), 4);
    clock.Advance(TickDriver::kPeriodMs);
    AwaitTicks(5);
}

TEST_F(QuietTickTest, AQuietSleepEndsAtItsLimitAndAtTheFirstTickThatIsNotQuiet) {
    Start(1000);
    // The quiet ticks, and the one after them on its deadline.
    const int longest = static_cast<int>(RealTick::kMaxQuietTicks) + 1;
    clock.Advance(uint64_t{TickDriver::kPeriodMs} * static_cast<uint64_t>(longest) - 1);
    clock.WaitForWaiters(1);
    EXPECT_EQ(source.ticks.load(), 0);
    clock.Advance(1);
    AwaitTicks(longest);
    EXPECT_EQ(source.ticks.load(), longest) << "the longest sleep, made up";
    // What changes the answer comes with a catch-up (a host request that arms a timer): after the
    // next tick two are quiet, and the third, which something is due in, keeps its deadline.
    source.quiet = 2;
    tick.CatchUp();
    clock.Advance(TickDriver::kPeriodMs);
    AwaitTicks(longest + 1);
    Pass(2);
    EXPECT_EQ(source.ticks.load(), longest + 1);
    clock.Advance(TickDriver::kPeriodMs);
    AwaitTicks(longest + 4);
    EXPECT_EQ(source.ticks.load(), longest + 4);
    // Not quiet: every deadline has its tick again.
    source.quiet = 0;
    tick.CatchUp();
    for (int n = longest + 5; n <= longest + 7; ++n) {
        clock.Advance(TickDriver::kPeriodMs);
        AwaitTicks(n);
    }
    EXPECT_EQ(source.ticks.load(), longest + 7);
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
