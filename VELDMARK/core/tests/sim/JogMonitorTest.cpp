/*
 * Checks the ring buffer of jog actions, the monitor that turns input bits into down, repeat and
 * up actions, and the rule deciding which axes may jog. The monitor tests write a word of input
 * bits, move a manual clock in scan-sized steps and then drain the queue, so the order of actions
 * is exact. The key state test needs no monitor: it sets the core's fields directly and counts
 * warnings through its own shell.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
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
  // Forty waiting actions must leave at least one slot spare, so a capacity of exactly 40 would
  // fail.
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
  // Peek leaves the action in place, so the size below is still 33.
  ASSERT_TRUE(queue.Peek(&action));
  EXPECT_EQ(action.key, 0);
  EXPECT_EQ(queue.Size(), 33u);
}

class JogMonitorTest : public ::testing::Test {
 protected:
  // Bit n of this word is reported as key n. The store is atomic because the monitor may be
  // reading the word at the same time.
  void SetWord(uint32_t word) {
    std::atomic_ref<uint32_t>(core.inputStates.w[2]).store(word);
  }
  // Lets the monitor scan once per 10 ms for the given time.
  void Run(int ms) {
    // Waiting for the waiter to return after each step lets one scan finish before the next
    // begins. A time that is no multiple of 10 is rounded up: 15 runs two steps.
    for (int t = 0; t < ms; t += 10) {
      clock.Advance(10);
      clock.WaitForWaiters(1);
    }
  }
  std::vector<std::pair<int, int>> Drain() {
    std::vector<std::pair<int, int>> actions;
    // PopAction returns 0 on an empty queue, which ends the loop.
    int key = 0;
    while (int action = monitor.PopAction(&key)) actions.emplace_back(action, key);
    return actions;
  }

  // Members are destroyed in reverse order, so the monitor goes before the core it scans and the
  // clock it waits on.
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
  // The clock has not moved since the press, so this answer cannot depend on a new scan.
  EXPECT_TRUE(monitor.HasWork());
  // Down comes with the scan at 10 ms, the repeats at 160, 310 and 460 ms; 450 ms would give only
  // two.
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
  // Key 5 stays held to the end, yet after its up action it must not be reported down again.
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
  // Keys 2 and 25 are still held, so one more scan would queue their up actions.
  SetWord(0);
  clock.Advance(100);
  EXPECT_EQ(monitor.PopAction(&key), 0);
}

}  // namespace
}  // namespace veld

namespace veld {
namespace {

class WarningShell : public CtlShell {
 public:
  int warnings = 0;
  void RequestHomingWarning() override { ++warnings; }
};

TEST(JogKeyState, LimitsInterlockAndTheHomingRule) {
  WarningShell shell;
  ctl_set_shell(&shell);
  CtlCore core;
  // Bit 0 is X. A set bit in `positiveLimit` means the positive end was hit, and one in
  // `directions` means negative travel; `expected` is the mask of axes that may move.
  struct Case {
    uint32_t interlocks;
    uint8_t onLimit;
    uint8_t positiveLimit;
    int noJogUntilHomed;
    bool homed;
    int axes;
    int directions;
    int expected;
    int warnings;
  } cases[] = {
      {0, 0, 0, 0, false, 0x7, 0x0, 0x7, 0},
      {1, 0, 0, 0, true, 0x7, 0x0, 0x0, 0},    // interlock bit 0: nothing
      {0, 0x1, 0x1, 0, false, 0x3, 0x0, 0x2, 0},  // X on its positive limit, moving positive
      {0, 0x1, 0x1, 0, false, 0x3, 0x1, 0x3, 0},  // ... moving negative: away from it
      {0, 0x2, 0x0, 0, false, 0x2, 0x2, 0x0, 0},  // Y on its negative limit, moving negative
      {0, 0x0, 0x0, 1, false, 0x7, 0x0, 0x0, 1},  // not homed: ask to home first
      {0, 0x0, 0x0, 1, true, 0x7, 0x0, 0x7, 0},   // homed
      {0, 0x1, 0x0, 1, false, 0x3, 0x0, 0x1, 0},  // not homed, X leaving its negative limit
  };
  for (const Case& c : cases) {
    shell.warnings = 0;
    core.interlocks.store(c.interlocks);
    core.limitHitAxes.store(c.onLimit);
    core.limitHitDirection.store(c.positiveLimit);
    core.noJogUntilHomed = c.noJogUntilHomed;
    core.statusWord.store(c.homed ? kStHomed : 0);
    EXPECT_EQ(ctl_jog_key_state(&core, c.axes, c.directions), c.expected);
    EXPECT_EQ(shell.warnings, c.warnings);
  }
  // The shell is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  ctl_set_shell(nullptr);
}

}  // namespace
}  // namespace veld
