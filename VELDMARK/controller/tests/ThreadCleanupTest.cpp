/*
 * Checks that a thread's cleanup callbacks run newest first, once, and at the latest when their
 * thread ends. The callbacks append letters to one mutex-guarded string, so a test reads the order
 * as text such as "BA"; each test empties the string first because the tests share it.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "VELDMARK/controller/ThreadCleanup.h"

namespace veld {
namespace {

std::mutex g_orderMutex;
std::string g_order;

void Note(char c) {
  std::lock_guard lock(g_orderMutex);
  g_order += c;
}
void CleanupA() { Note('A'); }
void CleanupB() { Note('B'); }
void CleanupC() { Note('C'); }

std::string TakeOrder() {
  std::lock_guard lock(g_orderMutex);
  // Reading also empties the string, so a second call gives "" unless a callback has run in
  // between.
  return std::exchange(g_order, {});
}

TEST(ThreadCleanup, CallbacksRunLastRegisteredFirstAndOnlyOnce) {
  TakeOrder();
  EXPECT_TRUE(AddThreadCleanupFn(&CleanupA));
  EXPECT_TRUE(AddThreadCleanupFn(&CleanupB));
  EXPECT_FALSE(AddThreadCleanupFn(&CleanupA));  // already listed: one entry stays
  RunThreadCleanupFns();
  EXPECT_EQ(TakeOrder(), "BA");
  RunThreadCleanupFns();
  EXPECT_EQ(TakeOrder(), "");
  EXPECT_TRUE(AddThreadCleanupFn(&CleanupA));  // the list is empty again
  RunThreadCleanupFns();
  EXPECT_EQ(TakeOrder(), "A");
}

TEST(ThreadCleanup, EachThreadRunsItsOwnListOnItself) {
  TakeOrder();
  std::thread::id ranOn;
  std::thread worker([&] {
    CThreadCleanupGuard guard;
    AddThreadCleanupFn(&CleanupC);
    ranOn = std::this_thread::get_id();
  });
  // Taken before join, because a joined std::thread no longer reports the id of the thread it ran.
  const std::thread::id workerId = worker.get_id();
  worker.join();
  EXPECT_EQ(ranOn, workerId);
  EXPECT_EQ(TakeOrder(), "C");
  RunThreadCleanupFns();  // nothing of the worker's list is left here
  EXPECT_EQ(TakeOrder(), "");
}

TEST(ThreadCleanup, AThreadWithoutGuardStillRunsItsListAtItsEnd) {
  TakeOrder();
  std::thread([] {
    AddThreadCleanupFn(&CleanupA);
    AddThreadCleanupFn(&CleanupB);
  }).join();
  EXPECT_EQ(TakeOrder(), "BA");
}

}  // namespace
}  // namespace veld
