#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

#include <vector>

namespace {

using vm::sys::ManualClock;

TEST(Ticks, CompareAcrossTheWrap) {
  struct Case {
    uint32_t a, b;
    bool after;
  };
  const Case cases[] = {
      {10, 5, true},          {5, 10, false},         {7, 7, false},
      {3, 0xFFFFFFF0u, true},  // 3 is 19 ms after the wrap
      {0xFFFFFFF0u, 3, false}, {0x80000000u, 1, true}, {0x80000001u, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vm::sys::TickIsAfter(c.a, c.b), c.after) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(vm::sys::TickElapsed(0xFFFFFFF0u, 3), 19u);
}

// Single instances with threads stop them from their destructors at exit, after function-local
// statics made later than they were are already gone: the process clock must outlive them all.
TEST(ProcessClock, OutlivesObjectsThatWaitAsTheProcessEnds) {
  const auto helper = vm::sys::ProgramFolder() / "vm_sys_test_helper";
  EXPECT_EQ(vm::sys::RunProcess(helper, {"wait-at-exit"}), 0);
}

TEST(Ticks, TickCountFollowsTheInstalledClockAndWraps) {
  ManualClock clock(0xFFFFFFFFull - 4);
  vm::sys::ScopedClock use(clock);
  const uint32_t start = vm::sys::TickCount();
  clock.Advance(10);
  const uint32_t later = vm::sys::TickCount();
  EXPECT_LT(later, start);  // wrapped
  EXPECT_TRUE(vm::sys::TickIsAfter(later, start));
  EXPECT_EQ(vm::sys::TickElapsed(start, later), 10u);
}

TEST(ManualClock, SleepReturnsOnlyWhenTimeIsAdvancedPastIt) {
  ManualClock clock(1000);
  vm::sys::ScopedClock use(clock);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    vm::sys::SleepMs(8);
    woke = true;
  });
  clock.WaitForWaiters(1);
  clock.Advance(7);
  EXPECT_FALSE(woke);
  EXPECT_EQ(clock.Waiters(), 1u);
  clock.Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.NowMs(), 1008u);
}

TEST(ManualClock, DrivesAPeriodicThreadOneTickAtATime) {
  // The shape of every periodic worker: wait on the stop event for one period, then tick.
  ManualClock clock(0);
  vm::sys::ScopedClock use(clock);
  vm::sys::Event stop(true, false);
  std::atomic<int> ticks{0};
  std::vector<uint64_t> tickTimes;
  std::thread worker([&] {
    while (!stop.Wait(8)) {
      tickTimes.push_back(vm::sys::NowMs());
      ++ticks;
    }
  });
  for (int i = 1; i <= 10; ++i) {
    clock.WaitForWaiters(1);
    EXPECT_EQ(ticks, i - 1);
    clock.Advance(8);
  }
  clock.WaitForWaiters(1);  // the tenth tick is done and the worker waits again
  EXPECT_EQ(ticks, 10);
  stop.Set();
  worker.join();
  ASSERT_EQ(tickTimes.size(), 10u);
  for (size_t i = 0; i < tickTimes.size(); ++i) EXPECT_EQ(tickTimes[i], 8 * (i + 1));
}

TEST(Clock, MicrosecondsFollowTheSameClock) {
  const uint64_t us = vm::sys::NowUs(), ms = vm::sys::NowMs();
  EXPECT_LE(us / 1000, ms);
  EXPECT_GE(us / 1000 + 1000, ms);
  ManualClock clock(42);
  vm::sys::ScopedClock use(clock);
  EXPECT_EQ(vm::sys::NowUs(), 42000u);
}

TEST(ManualClock, SleepAdvancesWhenAskedTo) {
  ManualClock clock(0, true);
  clock.SleepMs(250);
  clock.SleepMs(250);
  EXPECT_EQ(clock.NowMs(), 500u);
  clock.Set(100);  // never back
  EXPECT_EQ(clock.NowMs(), 500u);
}

TEST(ScopedClock, RestoresTheRealClock) {
  {
    ManualClock clock(5);
    vm::sys::ScopedClock use(clock);
    EXPECT_EQ(&vm::sys::GetClock(), &clock);
  }
  EXPECT_NE(dynamic_cast<vm::sys::RealClock*>(&vm::sys::GetClock()), nullptr);
}

}  // namespace

namespace vm::sys {
namespace {

TEST(ManualClock, TheCalendarMovesWithTheClockAndMayBeSetBack) {
  ManualClock clock(5000);
  EXPECT_EQ(clock.CalendarSeconds(), ManualClock::kCalendarStart);
  clock.Advance(2999);
  EXPECT_EQ(clock.CalendarSeconds(), ManualClock::kCalendarStart + 2);
  clock.SetCalendar(100);
  clock.Advance(1000);
  EXPECT_EQ(clock.CalendarSeconds(), 101);
  ScopedClock scoped(clock);
  EXPECT_EQ(CalendarSeconds(), 101);
}

// A clock that goes while a thread still waits on it ends the process with a message, each time
// (the wait would otherwise use it after it is gone, and only now and then).
TEST(ManualClockDeathTest, GoingWhileAThreadWaitsOnItEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* clock = new ManualClock(0);
        std::thread([clock] {
          WakeSignal signal;
          clock->WaitUntil(signal, 100);
        }).detach();
        clock->WaitForWaiters(1);
        delete clock;
      },
      "destroyed while 1 thread");
}

}  // namespace
}  // namespace vm::sys
