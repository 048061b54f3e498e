#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/host/ZelvaneMutex.h"

namespace vm::host {
namespace {

// True when another thread can take the mutex right now (it is not held by anyone).
bool FreeForOtherThread(CZelvaneMutex& mutex) {
    std::atomic<bool> got{false};
    std::thread t([&] {
        // A scoped holder on another thread would block if the mutex were held; probe with a
        // helper thread that takes and releases it, bounded by a join on a worker that may block.
        CTakeMutex lock(&mutex, true);
        got = true;
    });
    t.join();
    return got;
}

TEST(CTakeMutexTest, NullMutexCountsLevelsAndReleasesNothing) {
    CTakeMutex lock(nullptr, true);
    EXPECT_EQ(lock.GetCount(), 1);
    EXPECT_EQ(lock.TakeOneMore(), -1);
    EXPECT_EQ(lock.GetCount(), 2);
    lock.GiveBackOne();  // nothing to give back without a mutex
    EXPECT_EQ(lock.GetCount(), 2);
}

TEST(CTakeMutexTest, WithoutTakeFlagHoldsNothing) {
    CZelvaneMutex mutex;
    {
        CTakeMutex lock(&mutex, false);
        EXPECT_EQ(lock.GetCount(), 0);
        EXPECT_TRUE(FreeForOtherThread(mutex));
    }
}

TEST(CTakeMutexTest, ReleasesEveryLevelItTookOnDestruction) {
    CZelvaneMutex mutex;
    {
        CTakeMutex lock(&mutex, true);
        EXPECT_EQ(lock.TakeOneMore(), 0);
        EXPECT_EQ(lock.TakeOneMore(), 0);
        EXPECT_EQ(lock.GetCount(), 3);
        lock.GiveBackOne();
        EXPECT_EQ(lock.GetCount(), 2);
    }
    EXPECT_TRUE(FreeForOtherThread(mutex));
}

TEST(CTakeMutexTest, RecursiveForTheOwningThreadAndExcludesOthers) {
    CZelvaneMutex mutex;
    std::atomic<int> stage{0};
    std::atomic<bool> otherInside{false};
    CTakeMutex outer(&mutex, true);
    std::thread other([&] {
        stage = 1;
        CTakeMutex lock(&mutex, true);
        otherInside = true;
    });
    while (stage.load() == 0) std::this_thread::yield();
    {
        CTakeMutex inner(&mutex, true);  // same thread: taken again without blocking
        EXPECT_EQ(inner.GetCount(), 1);
    }
    EXPECT_FALSE(otherInside.load());  // still held by the outer level
    outer.GiveBackOne();
    other.join();
    EXPECT_TRUE(otherInside.load());
}

TEST(CTakeMutexTest, RebindGivesBackTheOldMutexAndHoldLockTakesTheNewOne) {
    CZelvaneMutex first;
    CZelvaneMutex second;
    CTakeMutex lock(&first, true);
    lock.TakeOneMore();
    lock.HoldLock(&second);
    EXPECT_EQ(lock.GetMutex(), &second);
    EXPECT_EQ(lock.GetCount(), 1);
    EXPECT_TRUE(FreeForOtherThread(first));
    lock.HoldLock(&second);  // already held: no second level
    EXPECT_EQ(lock.GetCount(), 1);
}

}  // namespace
}  // namespace vm::host

namespace vm::host {
namespace {

TEST(CZelvaneMutexTest, NamedMutexesOfOneNameExcludeEachOther) {
    CZelvaneMutex a("ZKTGlobalUSBList");
    CZelvaneMutex b("ZKTGlobalUSBList");
    EXPECT_TRUE(a.IsCrossProcess());
    EXPECT_FALSE(CZelvaneMutex().IsCrossProcess());
    EXPECT_FALSE(CZelvaneMutex("").IsCrossProcess());

    std::atomic<bool> otherInside{false};
    std::atomic<bool> started{false};
    CTakeMutex held(&a, true);
    EXPECT_EQ(held.TakeOneMore(), 0);  // recursive for its holder
    std::thread other([&] {
        started = true;
        CTakeMutex lock(&b, true);
        otherInside = true;
    });
    while (!started.load()) std::this_thread::yield();
    EXPECT_FALSE(otherInside.load());
    held.GiveBackOne();
    EXPECT_FALSE(otherInside.load());
    held.GiveBackOne();
    other.join();
    EXPECT_TRUE(otherInside.load());
}

}  // namespace
}  // namespace vm::host
