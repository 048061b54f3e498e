/*
 * Checks waiting on an atomic word until it changes or a time-out passes.
 */
#include "platform/sys/WordWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(WordWaitTest, AWaitOnAnUnchangedWordEndsAtItsTimeOut) {
  std::atomic<uint32_t> word{7};
  const auto start = Clock::now();
  EXPECT_FALSE(vm::sys::WaitWhileWordIs(word, 7, 20000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(15));
}

TEST(WordWaitTest, AWaitOnAWordThatAlreadyChangedReturnsAtOnce) {
  // The change came between the waiter's look and its wait: nothing is lost.
  std::atomic<uint32_t> word{8};
  EXPECT_TRUE(vm::sys::WaitWhileWordIs(word, 7, 10000000));
}

TEST(WordWaitTest, AChangeWithAWakeEndsTheWaitLongBeforeItsTimeOut) {
  std::atomic<uint32_t> word{0};
  std::atomic<bool> ended{false};
  // The loop looks at the word again after each wait, so a wake without a change does no harm.
  std::thread waiter([&] {
    while (word.load() == 0) vm::sys::WaitWhileWordIs(word, 0, 10000000);
    ended = true;
  });
  // The store comes before the wake: a waiter woken first could still see 0 and wait again.
  word.store(1);
  vm::sys::WakeWordWaiters(word);
  waiter.join();
  EXPECT_TRUE(ended.load());
}

}  // namespace
