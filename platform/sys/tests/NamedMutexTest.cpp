/*
 * Exercises mutexes shared by name between objects, threads and processes, with a helper program
 * playing the other process. Helper runs it to its end and returns its exit code, while
 * Process::Start keeps one alive that holds a mutex until it is killed. A lock result of Abandoned
 * means that the mutex was taken but its last holder ended without unlocking; a proper Unlock
 * clears that state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Process.h"

namespace {

using vm::sys::LockResult;
using vm::sys::NamedMutex;

// Returns -1 when there is no exit code, for instance because the program did not start, so this
// cannot pass for the 0 or 1 the tests expect.
int Helper(std::initializer_list<std::string> args) {
  auto code = vm::sys::RunProcess(vm::sys::ProgramFolder() / "vm_sys_test_helper", args);
  return code.value_or(-1);
}

TEST(NamedMutex, ASecondProcessCannotTakeAHeldMutex) {
  auto mutex = NamedMutex::Open("ZELVANE0SERIAL");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(Helper({"try-lock", "ZELVANE0SERIAL"}), 0);  // free: the other process takes it
  // Acquired, not Abandoned, also shows that the helper released the mutex properly before it
  // exited.
  ASSERT_EQ(mutex->Lock(), LockResult::Acquired);
  EXPECT_EQ(Helper({"try-lock", "ZELVANE0SERIAL"}), 1);
  EXPECT_EQ(Helper({"try-lock", "ZELVANE1SERIAL"}), 0);  // other names are independent
  ASSERT_TRUE(mutex->Unlock());
  EXPECT_EQ(Helper({"try-lock", "ZELVANE0SERIAL"}), 0);
}

TEST(NamedMutex, AHolderThatDiedLeavesItAbandonedNeverHanging) {
  ASSERT_EQ(Helper({"lock-and-die", "Tavrix0x300"}), 0);
  // The holder is already gone and this process had not opened the name before, so the abandoned
  // state has to outlive the process that left it.
  auto mutex = NamedMutex::Open("Tavrix0x300");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->TryLock(), LockResult::Abandoned);
  ASSERT_TRUE(mutex->Unlock());
  EXPECT_EQ(mutex->Lock(), LockResult::Acquired);  // released properly: no longer abandoned
  mutex->Unlock();
  EXPECT_EQ(Helper({"try-lock", "Tavrix0x300"}), 0);
}

TEST(NamedMutex, AWaiterBlockedOnAnotherProcessIsReleasedWhenThatProcessDies) {
  const auto marker = vm::sys::TempFolder() / "holder-ready";
  // A marker left by an earlier run would end the loop below before the holder is ready.
  std::filesystem::remove(marker);
  auto holder = vm::sys::Process::Start(vm::sys::ProgramFolder() / "vm_sys_test_helper",
                                        {"hold", "TVXPCI1", marker.string()});
  ASSERT_TRUE(holder);
  // The marker appears once the helper is ready. Checking TryWait in each round makes a helper
  // that ended early fail the test instead of leaving the loop spinning.
  while (!std::filesystem::exists(marker)) {
    ASSERT_FALSE(holder->TryWait()) << "the holder ended early";
    std::this_thread::yield();
  }
  auto mutex = NamedMutex::Open("TVXPCI1");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->TryLock(), LockResult::TimedOut);
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    result = static_cast<int>(mutex->Lock());  // blocks on the holder
    mutex->Unlock();
  });
  // The waiter may or may not have reached Lock by now. The result is Abandoned either way, so the
  // test does not depend on that timing.
  holder->Kill();
  waiter.join();
  // A death by signal is reported as 128 plus the signal number, here 9 for SIGKILL, so 137.
  EXPECT_EQ(holder->Wait(), 128 + 9);
  EXPECT_EQ(static_cast<LockResult>(result.load()), LockResult::Abandoned);
  EXPECT_EQ(mutex->TryLock(), LockResult::Acquired);  // let go properly this time
  mutex->Unlock();
}

TEST(NamedMutex, AThreadThatEndsHoldingItLeavesItAbandoned) {
  auto mutex = NamedMutex::Open("ZELVANE1ICM");
  ASSERT_TRUE(mutex);
  std::thread([&] {
    EXPECT_EQ(mutex->Lock(), LockResult::Acquired);
    EXPECT_EQ(mutex->Lock(), LockResult::Acquired);
  }).join();  // ends holding two levels
  // Whoever takes an abandoned mutex starts with one level, not the two the ended thread had, so
  // the first Unlock succeeds and the second has nothing to release.
  std::thread([&] {
    EXPECT_EQ(mutex->TryLock(), LockResult::Abandoned);
    EXPECT_TRUE(mutex->Unlock());
    EXPECT_FALSE(mutex->Unlock());
  }).join();
  EXPECT_EQ(mutex->TryLock(), LockResult::Acquired);
  EXPECT_EQ(Helper({"try-lock", "ZELVANE1ICM"}), 1);
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_EQ(Helper({"try-lock", "ZELVANE1ICM"}), 0);
}

TEST(NamedMutex, ExistsWhileAnyProcessHasItOpen) {
  const std::string name = "USB\\VID_1234&PID_0001\\5&2a";  // a device key, as outside text
  EXPECT_FALSE(NamedMutex::Exists(name));
  // The helper's "exists" exits with 0 for yes and 1 for no.
  EXPECT_EQ(Helper({"exists", name}), 1);
  {
    // The mutex is never locked here: having it open is enough for the name to exist, and leaving
    // the scope ends that.
    auto mutex = NamedMutex::Open(name);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(NamedMutex::Exists(name));
    EXPECT_EQ(Helper({"exists", name}), 0);
  }
  EXPECT_FALSE(NamedMutex::Exists(name));
  EXPECT_EQ(Helper({"exists", name}), 1);
}

TEST(NamedMutex, OpenElsewhereSeesOnlyOtherProcesses) {
  const std::string name = "vid_1234&pid_0001#5&2a";
  EXPECT_FALSE(NamedMutex::OpenElsewhere(name));
  {
    // Two objects of the name in one process must still not count as being open elsewhere.
    auto mine = NamedMutex::Open(name);
    auto again = NamedMutex::Open(name);
    ASSERT_TRUE(mine && again);
    EXPECT_FALSE(NamedMutex::OpenElsewhere(name));  // this process only
    EXPECT_TRUE(NamedMutex::Exists(name));          // which Exists counts
    EXPECT_EQ(Helper({"elsewhere", name}), 0);      // the helper sees this process
    EXPECT_FALSE(NamedMutex::OpenElsewhere(name));  // asking did not drop this process's mark
  }
  EXPECT_EQ(Helper({"elsewhere", name}), 1);
  const auto marker = vm::sys::TempFolder() / "peer-ready";
  std::filesystem::remove(marker);
  auto holder = vm::sys::Process::Start(vm::sys::ProgramFolder() / "vm_sys_test_helper", {"hold", name, marker.string()});
  ASSERT_TRUE(holder);
  while (!std::filesystem::exists(marker)) {
    ASSERT_FALSE(holder->TryWait()) << "the holder ended early";
    std::this_thread::yield();
  }
  EXPECT_TRUE(NamedMutex::OpenElsewhere(name));
  // An object opened here must not hide the one in the other process.
  auto mine = NamedMutex::Open(name);
  EXPECT_TRUE(NamedMutex::OpenElsewhere(name));
  holder->Kill();
  // Returns once the holder has ended, so the query below cannot meet a process that is still
  // dying.
  holder->Wait();
  EXPECT_FALSE(NamedMutex::OpenElsewhere(name));  // a dead process holds nothing
}

TEST(NamedMutex, IsRecursiveForItsHolderAndExcludesOtherThreads) {
  auto a = NamedMutex::Open("VeldmarkAppMutex");
  auto b = NamedMutex::Open("VeldmarkAppMutex");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Lock(), LockResult::Acquired);
  // Levels are counted per name, not per object, so the thread now holds two and needs two Unlock
  // calls, one through each object here.
  EXPECT_EQ(b->Lock(), LockResult::Acquired);  // same thread, another object of the name
  std::atomic<int> other{-1};
  // Ownership belongs to a thread, so each attempt needs a new one. It unlocks what it took,
  // because ending while holding would leave the mutex abandoned for the next attempt.
  auto tryFromOtherThread = [&] {
    std::thread t([&] {
      other = static_cast<int>(b->TryLock());
      if (vm::sys::Taken(static_cast<LockResult>(other.load()))) b->Unlock();
    });
    t.join();
    return static_cast<LockResult>(other.load());
  };
  EXPECT_EQ(tryFromOtherThread(), LockResult::TimedOut);
  EXPECT_TRUE(a->Unlock());
  EXPECT_EQ(tryFromOtherThread(), LockResult::TimedOut);  // one level still held
  EXPECT_EQ(Helper({"try-lock", "VeldmarkAppMutex"}), 1);
  EXPECT_TRUE(b->Unlock());
  EXPECT_FALSE(b->Unlock());  // not held any more
  EXPECT_EQ(tryFromOtherThread(), LockResult::Acquired);
}

TEST(NamedMutex, LockForTimesOutOnTheManualClock) {
  auto mutex = NamedMutex::Open("ZELVANE0ICM");
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->Lock(), LockResult::Acquired);
  vm::sys::ManualClock clock(0);
  vm::sys::ScopedClock use(clock);
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    auto mine = NamedMutex::Open("ZELVANE0ICM");
    result = static_cast<int>(mine->LockFor(20));
  });
  // Waiting for the waiter before each step makes sure it started its 20 ms at time 0. Steps of 5
  // reach 20 in four rounds, and this works whether LockFor sleeps once or in shorter pieces.
  while (clock.NowMs() < 20) {
    clock.WaitForWaiters(1);
    clock.Advance(5);
  }
  waiter.join();
  EXPECT_EQ(static_cast<LockResult>(result.load()), LockResult::TimedOut);
  mutex->Unlock();
}

TEST(NamedMutex, NamesAreEncodedIntoSafeFileNames) {
  struct Case {
    const char* name;
    const char* file;
  };
  // An escaped byte becomes '%' and two hex digits: '.' is 2E, '/' is 2F, a space 20 and a
  // backslash 5C. The empty name becomes a lone '%', so there is still a file name to use.
  const Case cases[] = {
      {"ZELVANE0ICM", "ZELVANE0ICM"},
      {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
      {"a b\\c", "a%20b%5Cc"},
      {"", "%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vm::sys::EncodeObjectName(c.name), c.file);
  }
  // The names differ only in their 300th character. Cutting them to 200 would make them equal, so
  // the shortened form has to depend on the whole name.
  const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
  EXPECT_LE(vm::sys::EncodeObjectName(longA).size(), 200u);
  EXPECT_NE(vm::sys::EncodeObjectName(longA), vm::sys::EncodeObjectName(longB));

  // The separator is encoded, so the lock file stays inside the mutex folder instead of landing
  // one level up.
  auto mutex = NamedMutex::Open("../escape");
  ASSERT_TRUE(mutex);
  const auto folder = vm::sys::RuntimeFolder() / "mutex";
  EXPECT_TRUE(std::filesystem::exists(folder / "%2E%2E%2Fescape.lock"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
