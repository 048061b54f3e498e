// The controller manager's recursive section: left completely for a power-delay sleep, so that
// another thread can work meanwhile, and taken again to the same depth.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "VELDMARK/controller/TvxSection.h"
#include "platform/sys/Clock.h"

namespace veld::testing {
namespace {

TEST(TvxSection, SleepingOwnerLetsAnotherThreadInAndReturnsAtItsDepth) {
  vm::sys::ManualClock clock(0, false);
  vm::sys::ScopedClock scoped(clock);
  TvxSection section;
  std::atomic<bool> otherDone{false};
  std::atomic<bool> ownerBack{false};

  std::thread owner([&] {
    std::lock_guard outer(section);
    std::lock_guard inner(section);
    section.SleepOutside(1500);
    ownerBack = true;
    // Still held twice: another thread cannot get in until both holders end.
    std::thread probe([&] { EXPECT_FALSE(section.try_lock()); });
    probe.join();
  });
  clock.WaitForWaiters(1);  // the owner sleeps
  {
    std::lock_guard other(section);  // not blocked by the sleeping owner
    otherDone = true;
  }
  EXPECT_FALSE(ownerBack.load());
  clock.Advance(1500);
  owner.join();
  EXPECT_TRUE(otherDone.load());
  EXPECT_TRUE(ownerBack.load());
  EXPECT_TRUE(section.try_lock());
  section.unlock();
}

TEST(TvxSection, ReleaseAllByANonOwnerChangesNothing) {
  TvxSection section;
  section.lock();
  int depth = -1;
  std::thread other([&] { depth = section.ReleaseAll(); });
  other.join();
  EXPECT_EQ(depth, 0);
  std::thread probe([&] { EXPECT_FALSE(section.try_lock()); });
  probe.join();
  section.unlock();
}

}  // namespace
}  // namespace veld::testing
