/*
 * Checks that a thread runs under its name, that a join can time out and be repeated, and that a
 * priority does not keep a thread from running.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace {

TEST(Thread, RunsNamedAndJoinsWithATimeOutOnTheClock) {
  vm::sys::ManualClock clock(0);
  vm::sys::ScopedClock use(clock);
  vm::sys::Event stop(true, false);
  std::string seenName;
  vm::sys::Thread thread;
  ASSERT_TRUE(thread.Start("VeldServiceThreadLongName", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seenName = name;
    stop.Wait();
  }, vm::sys::Priority::Highest));
  // A second Start is refused while the first thread still waits on stop, and leaves that thread
  // running.
  EXPECT_FALSE(thread.Start("again", [] {}));
  EXPECT_TRUE(thread.Running());

  std::atomic<bool> joined{true};
  std::thread joiner([&] { joined = thread.Join(1000); });
  clock.WaitForWaiters(1);
  clock.Advance(1000);
  joiner.join();
  EXPECT_FALSE(joined);  // still running after its time-out

  // A join that timed out leaves the thread joinable, so it can be released and joined again.
  stop.Set();
  EXPECT_TRUE(thread.Join());
  EXPECT_FALSE(thread.Running());
  EXPECT_EQ(seenName, "VeldServiceThre");  // the system keeps 15 bytes
}

TEST(Thread, PriorityHintsNeverFailTheThread) {
  for (auto priority : {vm::sys::Priority::Lowest, vm::sys::Priority::Normal,
                        vm::sys::Priority::TimeCritical}) {
    std::atomic<bool> ran{false};
    vm::sys::Thread thread;
    // Raising a priority may need rights the process lacks; the thread has to start all the same.
    ASSERT_TRUE(thread.Start("p", [&] { ran = true; }, priority));
    EXPECT_TRUE(thread.Join());
    EXPECT_TRUE(ran);
  }
}

}  // namespace
