#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VELDMARK/controller/inprocess/CLogFile.h"
#include "VELDMARK/controller/inprocess/TVXSync.h"
#include "OlderCardFixture.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Process.h"

namespace veld::testing {
namespace {

namespace sys = vm::sys;

int TryLockElsewhere(const std::string& name) {
  return sys::RunProcess(sys::ProgramFolder() / "vm_sys_test_helper", {"try-lock", name}).value_or(-1);
}

// Whether another thread of this process could take the named mutex now.
bool FreeForAnotherThread(const std::string& name) {
  bool free = false;
  std::thread([&] {
    auto mutex = sys::NamedMutex::Open(name);
    ASSERT_TRUE(mutex);
    free = sys::Taken(mutex->TryLock());
    if (free) mutex->Unlock();
  }).join();
  return free;
}

TEST(CTVXSync, SameKeyExcludesOtherObjectsThreadsAndProcesses) {
  CTVXSync first("TAVRIX768");
  CTVXSync second("TAVRIX768");
  EXPECT_TRUE(first.IsCrossProcess());

  first.LockICM();
  EXPECT_EQ(first.GetICMLockCount(), 1);
  EXPECT_FALSE(FreeForAnotherThread("ZELVANETAVRIX768ICM"));
  EXPECT_EQ(TryLockElsewhere("ZELVANETAVRIX768ICM"), 1);  // held
  EXPECT_EQ(TryLockElsewhere("ZELVANETAVRIX768SERIAL"), 0);
  EXPECT_EQ(TryLockElsewhere("ZELVANETAVRIX769ICM"), 0);  // another card

  // A second object of the key waits on another thread until the first lets go.
  std::atomic<bool> released{false};
  std::atomic<bool> sawRelease{false};
  std::thread other([&] {
    second.LockICM();
    sawRelease = released.load();
    second.UnlockICM();
  });
  released = true;
  first.UnlockICM();
  other.join();
  EXPECT_TRUE(sawRelease);
  EXPECT_EQ(TryLockElsewhere("ZELVANETAVRIX768ICM"), 0);
}

TEST(CTVXSync, RecursiveForTheHolderAcrossObjectsOfOneKey) {
  CTVXSync outer("TAVRIX512");
  CTVXSync inner("TAVRIX512");
  outer.LockSerial();
  inner.LockSerial();  // the same thread: no deadlock
  EXPECT_EQ(outer.GetSerialLockCount(), 1);
  EXPECT_EQ(inner.GetSerialLockCount(), 1);
  inner.UnlockSerial();
  EXPECT_FALSE(FreeForAnotherThread("ZELVANETAVRIX512SERIAL"));
  outer.UnlockSerial();
  EXPECT_TRUE(FreeForAnotherThread("ZELVANETAVRIX512SERIAL"));
}

TEST(CTVXSync, DestroyingAnObjectHeldElsewhereStillLetsTheLockGo) {
  auto sync = std::make_unique<CTVXSync>("TAVRIX100");
  std::thread holder([&] { sync->LockICM(); });
  holder.join();  // the holding thread ended without giving the lock back
  sync.reset();   // not held by this thread: nothing is released, both mutexes close
  CTVXSync again("TAVRIX100");
  again.LockICM();  // the dead hold was let go
  EXPECT_EQ(again.GetICMLockCount(), 1);
  again.UnlockICM();

  // The destroying holder's own levels are given back.
  auto held = std::make_unique<CTVXSync>("TAVRIX101");
  held->LockICM();
  held->LockICM();
  held->LockSerial();
  held.reset();
  EXPECT_TRUE(FreeForAnotherThread("ZELVANETAVRIX101ICM"));
  EXPECT_TRUE(FreeForAnotherThread("ZELVANETAVRIX101SERIAL"));
}

TEST(CSerialLockHolder, ReleasesOnceWhicheverComesFirst) {
  EmptyPorts ports;
  CTVXStd card(0, 0x340, ports);
  {
    CSerialLockHolder hold(card);
    EXPECT_EQ(card.GetSync().GetSerialLockCount(), 1);
    EXPECT_FALSE(FreeForAnotherThread("ZELVANETAVRIX832SERIAL"));
    hold.Release();
    hold.Release();
    EXPECT_EQ(card.GetSync().GetSerialLockCount(), 0);
  }
  EXPECT_EQ(card.GetSync().GetSerialLockCount(), 0);
  EXPECT_TRUE(FreeForAnotherThread("ZELVANETAVRIX832SERIAL"));
}

TEST(TraceChar, MarksEachChangeOfDirection) {
  struct Step {
    uint8_t c;
    bool received;
    bool on;
    const char* text;
  } steps[] = {
      {'A', false, true, "\n<TX>A"}, {'B', false, true, "B"},          {'x', true, true, "\n<RX>x"},
      {'y', true, true, "y"},        {10, false, true, "\n<TX>[LF]\n"}, {13, false, true, "[CR]"},
      {127, false, false, "[DEL]"},  {0, false, true, "\n<TX>[0]"},    {200, true, false, "[200]"},
      {'z', true, true, "z"},
  };
  uint8_t direction = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(FormatTraceChar(s.c, s.received, s.on, direction), s.text) << int(s.c) << " " << s.received;
  }
}

TEST(CLogFile, FlagsAreKeptThoughNoFileCanBeNamed) {
  CLogFile log;
  int32_t flag = -1;
  EXPECT_EQ(log.SetReceiveTrace(1), 1062);
  EXPECT_EQ(log.GetReceiveTrace(&flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(log.SetSendTrace(1), 1062);
  EXPECT_EQ(log.GetSendTrace(&flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(log.SetTraceFile(), 1062);
  EXPECT_EQ(log.TraceString("text", false, true), 1028);
  log.TraceChar('a', false, true);  // dropped by the closed stream

  // The name is empty: a destination needs room for its NUL.
  char name[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(log.GetTraceFileName(std::span<char>(name, 0)), 1017);
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(log.GetTraceFileName(std::span<char>(name, 1)), 0);
  EXPECT_EQ(name[0], '\0');
}

}  // namespace
}  // namespace veld::testing
