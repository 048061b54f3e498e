#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/JogMonitor.h"
#include "platform/sys/Clock.h"

namespace veld {
namespace {

TEST(JogActionQueue, GrowsInsteadOfOverwritingAndKeepsTheOrderAcrossTheWrap) {
  JogActionQueue queue;
  JogAction action;
  // Move the read index away from 0 first, so that growing has to unwrap the ring.
  for (int i = 0; i < 20; ++i) queue.Push({kJogKeyDown, i});
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue.Pop(&action));
  for (int i = 0; i < 40; ++i) queue.Push({kJogKeyRepeat, i});
  EXPECT_GE(queue.Capacity(), 41u);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(queue.Pop(&action)) << i;
    EXPECT_EQ(action.key, i);
  }
  EXPECT_FALSE(queue.Pop(&action));
}

TEST(JogActionQueue, TheThirtyThirdActionGrowsTheQueue) {
  JogActionQueue queue;
  for (int i = 0; i < 31; ++i) queue.Push({kJogKeyDown, i});
  EXPECT_EQ(queue.Capacity(), 32u);
  queue.Push({kJogKeyDown, 31});
  queue.Push({kJogKeyDown, 32});
  EXPECT_EQ(queue.Capacity(), 36u);
  JogAction action;
  ASSERT_TRUE(queue.Peek(&action));
  EXPECT_EQ(action.key, 0);
  EXPECT_EQ(queue.Size(), 33u);
}

class JogMonitorTest : public ::testing::Test {
 protected:
  void SetWord(uint32_t word) {
    std::atomic_ref<uint32_t>(core.inputStates.w[2]).store(word);
  }
  // Lets the monitor scan once per 10 ms for the given time.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) {
      clock.Advance(10);
      clock.WaitForWaiters(1);
    }
  }
  std::vector<std::pair<int, int>> Drain() {
    std::vector<std::pair<int, int>> actions;
    int key = 0;
    while (int action = monitor.PopAction(&key)) actions.emplace_back(action, key);
    return actions;
  }

  vm::sys::ManualClock clock{1000};
  vm::sys::ScopedClock useClock{clock};
  CtlCore core;
  CJogMonitor monitor;
};

TEST_F(JogMonitorTest, HoldingAJogKeyGivesDownThenARepeatEvery150MsThenUp) {
  EXPECT_TRUE(monitor.Enable(&core, true));
  EXPECT_FALSE(monitor.Enable(&core, true));
  clock.WaitForWaiters(1);
  EXPECT_FALSE(monitor.HasWork());
  SetWord(1u << 3);
  EXPECT_TRUE(monitor.HasWork());
  Run(460);  // scans up to 460 ms after the press
  SetWord(0);
  Run(20);
  const std::vector<std::pair<int, int>> expected = {
      {kJogKeyDown, 3}, {kJogKeyRepeat, 3}, {kJogKeyRepeat, 3}, {kJogKeyRepeat, 3},
      {kJogKeyUp, 3}};
  EXPECT_EQ(Drain(), expected);
  EXPECT_TRUE(monitor.Enable(&core, false));
}

TEST_F(JogMonitorTest, ASecondJogKeyReleasesTheFirstAndFurtherKeysReportTheirOwnCodes) {
  monitor.Enable(&core, true);
  clock.WaitForWaiters(1);
  SetWord(1u << 5);
  Run(10);
  SetWord((1u << 5) | (1u << 2));
  Run(10);
  SetWord((1u << 5) | (1u << 2) | (1u << 16) | (1u << 25));
  Run(10);
  SetWord((1u << 5) | (1u << 2) | (1u << 25));
  Run(10);
  int key = -1;
  EXPECT_EQ(monitor.PeekAction(&key), kJogKeyDown);
  EXPECT_EQ(key, 5);
  const std::vector<std::pair<int, int>> expected = {
      {kJogKeyDown, 5}, {kJogKeyUp, 5},    {kJogKeyDown, 2},
      {kJogKeyDown, 16}, {kJogKeyDown, 25}, {kJogKeyUp, 16}};
  EXPECT_EQ(Drain(), expected);
  // Disabled, the monitor scans no more.
  monitor.Enable(&core, false);
  SetWord(0);
  clock.Advance(100);
  EXPECT_EQ(monitor.PopAction(&key), 0);
}

}  // namespace
}  // namespace veld
