// The helpers that let a test see a thread wait for a lock, and hold the superuser to file
// permissions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ThreadWaits.h"
#include "platform/testing/WithoutFileRights.h"

namespace vm::testing {
namespace {

namespace fs = std::filesystem;

TEST(ThreadSleepsIn, TellsAThreadWaitingForAHeldMutexFromARunningOne) {
  std::mutex lock;
  std::unique_lock<std::mutex> held(lock);
  std::atomic<pid_t> waiter{0};
  std::atomic<bool> took{false};
  std::thread thread([&] {
    waiter = CurrentThreadId();
    std::lock_guard<std::mutex> hold(lock);
    took = true;
  });
  ASSERT_TRUE(Eventually([&] { return waiter != 0 && ThreadSleepsIn(waiter, SYS_futex); }));
  EXPECT_FALSE(took);
  held.unlock();
  thread.join();
  EXPECT_TRUE(took);
  EXPECT_FALSE(ThreadSleepsIn(CurrentThreadId(), SYS_futex));  // it runs, reading this
}

TEST(ScopedWithoutFileRights, AClosedFolderRefusesANewFileToAnyUserUntilTheHolderEnds) {
  const fs::path folder = MakeTempFolder("closed");
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // A thread that was already running keeps its own rights (one started meanwhile would take the
  // starting thread's).
  std::promise<void> go;
  std::future<bool> other = std::async(std::launch::async, [&folder, ready = go.get_future()]() mutable {
    ready.wait();
    return std::ofstream(folder / "other").is_open();
  });
  {
    ScopedWithoutFileRights without;
    ASSERT_TRUE(without.Held());
    EXPECT_FALSE(std::ofstream(folder / "refused").is_open());
    go.set_value();
    EXPECT_EQ(other.get(), ::geteuid() == 0);
  }
  EXPECT_EQ(std::ofstream(folder / "after").is_open(), ::geteuid() == 0);
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace vm::testing
