/*
 * Checks how the registry of worker threads waits for its workers at shutdown, and what it tells
 * the progress display meanwhile. Scripted handles and a recording progress stand in for threads
 * and window, so pass counts, percentages and the order of calls can be compared exactly without
 * real delays. The last test runs a real thread that reports its end through an event.
 */
#include "VELDMARK/shell/WorkerThreads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {
namespace {

// Ends after a given number of timed-out waits; never sleeps.
class CountingHandle : public WorkerHandle {
 public:
  // The count is of failed waits: 2 answers false, false, true, so three waits in all; 0 ends on
  // the first wait, and a negative count is never used up.
  explicit CountingHandle(int waitsBeforeEnd) : left_(waitsBeforeEnd) {}
  bool WaitEnded(uint32_t timeoutMs) override {
    lastTimeout = timeoutMs;
    ++waits;
    if (left_ < 0) return false;  // never ends
    if (left_ == 0) return true;
    --left_;
    return false;
  }
  int waits = 0;
  uint32_t lastTimeout = 0;

 private:
  int left_;
};

class RecordingProgress : public ShutdownProgress {
 public:
  void Begin(const std::string& text, bool cancelAllowed) override {
    log.push_back("begin " + text + (cancelAllowed ? " cancel" : ""));
  }
  void ShowCancel(bool shown) override { log.push_back(shown ? "show" : "hide"); }
  void Update(int percent) override {
    percents.push_back(percent);
    // The stop is pressed from inside an update, since the wait blocks the test's own thread; 0
    // leaves it unpressed, and once set it stays set.
    if (cancelAfterUpdates > 0 && static_cast<int>(percents.size()) >= cancelAfterUpdates) cancelled = true;
  }
  bool Cancelled() override { return cancelled; }
  void End() override { log.push_back("end"); }

  std::vector<std::string> log;
  std::vector<int> percents;
  int cancelAfterUpdates = 0;
  bool cancelled = false;
};

TEST(WorkerThreadsTest, NothingRegisteredShowsNoProgress) {
  WorkerThreads workers;
  RecordingProgress progress;
  EXPECT_EQ(workers.WaitForThreads(progress), 0u);
  EXPECT_TRUE(progress.log.empty());
}

TEST(WorkerThreadsTest, WaitsForEveryWorkerOneSecondAtATime) {
  WorkerThreads workers;
  auto first = std::make_shared<CountingHandle>(2);
  auto second = std::make_shared<CountingHandle>(0);
  EXPECT_EQ(workers.RegisterThread(first), 1);
  EXPECT_EQ(workers.RegisterThread(second), 1);
  RecordingProgress progress;
  EXPECT_EQ(workers.WaitForThreads(progress), 0u);
  EXPECT_EQ(first->waits, 3);
  EXPECT_EQ(second->waits, 1);
  EXPECT_EQ(first->lastTimeout, 1000u);
  EXPECT_EQ(progress.log, (std::vector<std::string>{"begin Shutting down... cancel", "hide", "hide", "end"}));
  // One update per wait, in steps of 5: three waits for the first worker and one for the second.
  EXPECT_EQ(progress.percents, (std::vector<int>{5, 10, 15, 20}));
  EXPECT_EQ(workers.Count(), 0u);
}

TEST(WorkerThreadsTest, StuckWorkerCanBeStoppedAndStopReturnsAfterElevenWaits) {
  WorkerThreads workers;
  workers.RegisterThread(std::make_shared<CountingHandle>(0));
  auto stuck = std::make_shared<CountingHandle>(-1);
  workers.RegisterThread(stuck);
  RecordingProgress progress;
  progress.cancelAfterUpdates = 25;
  // The result counts the workers still running when the wait was stopped.
  EXPECT_EQ(workers.WaitForThreads(progress), 1u);
  // The first worker ended at once (stop hidden); the stop button comes back on the 12th pass.
  ASSERT_GE(progress.log.size(), 3u);
  EXPECT_EQ(progress.log[1], "hide");
  EXPECT_EQ(progress.log[2], "show");
  EXPECT_EQ(progress.log.back(), "end");
  // Of the 25 updates before the stop, one went to the first worker.
  EXPECT_EQ(stuck->waits, 24);
  EXPECT_EQ(progress.percents[19], 0);  // wraps at 100
  EXPECT_EQ(workers.Count(), 0u);
}

TEST(WorkerThreadsTest, RealThreadEndingOnExitEventIsJoined) {
  vm::sys::Event exitEvent(true, false);
  auto ended = std::make_shared<vm::sys::Event>(true, false);
  vm::sys::Thread worker;
  ASSERT_TRUE(worker.Start("worker", [&exitEvent, ended] {
    exitEvent.Wait();
    ended->Set();
  }));
  WorkerThreads workers;
  workers.RegisterThread(MakeEventWorkerHandle(ended));
  // Must come before the wait: the worker sets its end event only after this one, and this
  // progress never cancels.
  exitEvent.Set();
  RecordingProgress progress;
  EXPECT_EQ(workers.WaitForThreads(progress), 0u);
  EXPECT_TRUE(worker.Join(5000));
}

}  // namespace
}  // namespace veld
