/*
 * Checks that the recursive lock counts its holder's locks and stays closed to other threads until
 * each has been undone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sys/Sync.h"

namespace {

TEST(RecursiveMutex, TheHolderTakesItAgainOthersWait) {
  vm::sys::RecursiveMutex mutex;
  std::lock_guard outer(mutex);
  {
    std::lock_guard inner(mutex);
    EXPECT_EQ(mutex.Depth(), 2);
    EXPECT_TRUE(mutex.HeldByCurrentThread());
  }
  EXPECT_EQ(mutex.Depth(), 1);
  // Starts as true, so the final check fails if the thread never stored its result.
  std::atomic<bool> otherGot{true};
  std::thread other([&] {
    // Tried from another thread, because the holder itself would get the lock again.
    otherGot = mutex.try_lock();
    if (otherGot) mutex.unlock();
    EXPECT_FALSE(mutex.HeldByCurrentThread());
  });
  other.join();
  EXPECT_FALSE(otherGot);
}

TEST(RecursiveMutex, ReleasedAfterAsManyUnlocks) {
  vm::sys::CriticalSection section;
  section.lock();
  section.lock();
  section.unlock();
  section.unlock();
  EXPECT_FALSE(section.HeldByCurrentThread());
  std::atomic<bool> otherGot{false};
  std::thread other([&] {
    otherGot = section.try_lock();
    if (otherGot) section.unlock();
  });
  other.join();
  EXPECT_TRUE(otherGot);
}

}  // namespace
