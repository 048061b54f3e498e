/*
 * Pins down how events behave when waited on alone, several at once through WaitAny, and when
 * shared by name. A timeout of 0 turns a wait into a poll, so the single-threaded cases need no
 * clock. The timed cases install a ManualClock before starting the waiter thread, use
 * WaitForWaiters(1) to learn that it is on the clock, and only then move time or set an event.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ThreadWaits.h"

namespace {

using vm::sys::Event;
using vm::sys::kWaitTimeout;
using vm::sys::ManualClock;

TEST(Event, ManualResetStaysSetAutoResetIsTakenOnce) {
  // The first argument selects manual reset and the second the initial state, so `manual` starts
  // clear and `automatic` starts set.
  Event manual(true, false);
  Event automatic(false, true);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));

  EXPECT_TRUE(automatic.IsSet());
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
  automatic.Set();
  automatic.Set();  // setting twice still wakes one waiter
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
}

TEST(WaitAny, ReturnsTheIndexOfTheSetEventLowestFirst) {
  Event stop(true, false), work(false, false), other(false, false);
  EXPECT_EQ(vm::sys::WaitAny({&stop, &work, &other}, 0), kWaitTimeout);
  other.Set();
  EXPECT_EQ(vm::sys::WaitAny({&stop, &work, &other}, 0), 2);
  EXPECT_FALSE(other.IsSet());  // taken
  work.Set();
  stop.Set();
  // With both set, the lower index wins, so a stop event listed first takes priority over pending
  // work.
  EXPECT_EQ(vm::sys::WaitAny({&stop, &work, &other}, 0), 0);
  EXPECT_TRUE(stop.IsSet());  // manual reset: not taken
  EXPECT_TRUE(work.IsSet());  // not looked at: still set
  stop.Reset();
  EXPECT_EQ(vm::sys::WaitAny({&stop, &work, &other}, 0), 1);
}

TEST(WaitAny, TimesOutOnTheManualClockWithoutSleeping) {
  ManualClock clock(500);
  vm::sys::ScopedClock use(clock);
  Event a(true, false), b(false, false);
  std::atomic<int> result{-2};
  std::thread waiter([&] { result = vm::sys::WaitAny({&a, &b}, 100); });
  // The waiter has to fix its deadline at 500 + 100 = 600 before time moves. If it started after
  // the first Advance, its deadline would be 699 and the second Advance would leave it blocked in
  // join.
  clock.WaitForWaiters(1);
  clock.Advance(99);
  EXPECT_EQ(result, -2);
  clock.Advance(1);
  waiter.join();
  EXPECT_EQ(result, kWaitTimeout);
}

TEST(WaitAny, WakesWhenAnotherThreadSetsAnEvent) {
  ManualClock clock(0);
  vm::sys::ScopedClock use(clock);
  Event a(true, false), b(false, false);
  std::atomic<int> result{-2};
  std::thread waiter([&] { result = vm::sys::WaitAny({&a, &b}, 1000); });
  clock.WaitForWaiters(1);
  b.Set();
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(b.IsSet());
  // Time never moved, so only the Set can have ended the wait. No waiter may stay registered on
  // the clock afterwards.
  EXPECT_EQ(clock.NowMs(), 0u);
  EXPECT_EQ(clock.Waiters(), 0u);
}

// A wait without a deadline holds no clock: the thread of an object that outlives a clock a test
// installed for a while (a process-wide worker) still waits, and wakes, after that clock is gone.
TEST(WaitAny, AWaitWithoutADeadlineHoldsNoClock) {
  Event work(false, false);
  std::atomic<pid_t> waiterId{0};
  std::atomic<int> result{-2};
  // Declared outside the block so that the thread outlives the clock and is joined after the clock
  // is gone.
  std::thread waiter;
  {
    ManualClock clock(0);
    vm::sys::ScopedClock use(clock);
    waiter = std::thread([&] {
      waiterId = vm::testing::CurrentThreadId();
      result = vm::sys::WaitAny({&work}, vm::sys::kInfinite);
    });
    // A wait without a deadline does not show up in WaitForWaiters, so the thread's futex sleep is
    // observed instead. The id is 0 until the thread has stored its own.
    EXPECT_TRUE(vm::testing::Eventually(
        [&] { return waiterId != 0 && vm::testing::ThreadSleepsIn(waiterId, SYS_futex); }));
  }  // a wait that held the clock would end the process here
  work.Set();
  waiter.join();
  EXPECT_EQ(result, 0);
}

TEST(Event, AutoResetReleasesExactlyOneOfTwoWaiters) {
  Event gate(false, false);
  std::atomic<int> released{0};
  std::thread t1([&] { released += gate.Wait() ? 1 : 0; });
  std::thread t2([&] { released += gate.Wait() ? 1 : 0; });
  gate.Set();
  while (released.load() == 0) std::this_thread::yield();
  // Setting an auto-reset event that is still set adds nothing, so the second Set has to follow
  // the first release. Otherwise both could wake a single thread and the other join would hang.
  gate.Set();
  t1.join();
  t2.join();
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(gate.IsSet());
}

TEST(NamedEvents, OneEventPerNameWhileHeld) {
  // Starts as true so that the first expectation proves the call wrote it.
  bool existed = true;
  auto first = vm::sys::OpenNamedEvent("QOVAVeldAppExit", true, false, &existed);
  EXPECT_FALSE(existed);
  auto second = vm::sys::OpenNamedEvent("QOVAVeldAppExit", false, true, &existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(second->IsManualReset());  // kind and state stay as created
  EXPECT_FALSE(second->IsSet());
  first->Set();
  EXPECT_TRUE(vm::sys::FindNamedEvent("QOVAVeldAppExit")->Wait(0));
  EXPECT_EQ(vm::sys::FindNamedEvent("qovaveldappexit"), nullptr);  // names are case-sensitive
  // Both references must go before the name is free. The next open then creates a new, clear
  // event, although the old one was left set.
  first.reset();
  second.reset();
  EXPECT_EQ(vm::sys::FindNamedEvent("QOVAVeldAppExit"), nullptr);
  EXPECT_FALSE(vm::sys::OpenNamedEvent("QOVAVeldAppExit", true, false)->IsSet());
}

}  // namespace
