// The status poller on the injectable clock: one pass every 100 ms (status read, positions
// published, display and information manager called), the inputs and outputs bars refreshed
// every 500 ms while the core runs and every 1000 ms otherwise, and its two ways to end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/shell/displays/StatusPoller.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace {

class StatusPollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exit_ = vm::sys::OpenNamedEvent(veld::kAppExitEventName, true, false);
    exit_->Reset();
    core_.axisCount = 1;
    core_.axes = std::make_unique<veld::CtlAxis[]>(1);
    core_.publisher = std::make_unique<veld::PosPublisher>();
  }
  void TearDown() override { exit_->Reset(); }

  StatusPoller::Hooks CountingHooks() {
    StatusPoller::Hooks hooks;
    hooks.started = [this] { ++started_; };
    hooks.update = [this] {
      std::lock_guard<std::mutex> hold(lock_);
      ++updates_;
      passed_.notify_all();
    };
    hooks.compare = [this] { ++compares_; };
    hooks.refreshBars = [this] {
      std::lock_guard<std::mutex> hold(lock_);
      bars_.push_back(vm::sys::NowMs());
    };
    return hooks;
  }
  std::vector<std::uint64_t> Bars() {
    std::lock_guard<std::mutex> hold(lock_);
    return bars_;
  }
  // Waits (bounded) until the poller has made `count` passes in all.
  bool WaitForUpdates(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return passed_.wait_for(hold, std::chrono::seconds(30), [&] { return updates_.load() >= count; });
  }
  // Moves the clock on one period and waits until the poller has made its next pass.
  void Step() {
    clock_.Advance(StatusPoller::kPeriodMs);
    clock_.WaitForWaiters(1);
  }

  vm::sys::ManualClock clock_{0};
  vm::sys::ScopedClock use_{clock_};
  std::shared_ptr<vm::sys::Event> exit_;
  veld::CtlCore core_;
  std::atomic<int> started_{0};
  std::atomic<int> updates_{0};
  std::atomic<int> compares_{0};
  std::mutex lock_;
  std::condition_variable passed_;
  std::vector<std::uint64_t> bars_;
};


TEST_F(StatusPollerTest, PassesEvery100MsAndRefreshesTheBarsByTheRunState) {
  core_.axes[0].pos = 2.5;
  core_.axes[0].positionChanged.store(1);
  StatusPoller poller(&core_, CountingHooks());
  ASSERT_TRUE(poller.Start());
  clock_.WaitForWaiters(1);
  EXPECT_EQ(started_.load(), 1);
  EXPECT_EQ(updates_.load(), 1);
  EXPECT_EQ(compares_.load(), 1);
  // The pass published the moved axis and took the position-refresh request.
  double positions[4];
  core_.publisher->GetPositions(positions);
  EXPECT_EQ(positions[0], 2.5);
  EXPECT_EQ(core_.refreshWanted.load(), 0);

  // Idle: the bars every 1000 ms.
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(poller.Passes(), 11u);
  EXPECT_EQ(updates_.load(), 11);
  EXPECT_EQ(Bars(), (std::vector<std::uint64_t>{0, 1000}));
  // Running: every 500 ms from the next refresh on.
  core_.statusWord.fetch_or(veld::kStRunning);
  for (int i = 0; i < 15; ++i) Step();
  EXPECT_EQ(Bars(), (std::vector<std::uint64_t>{0, 1000, 2000, 2500}));
  EXPECT_EQ(started_.load(), 1);

  // A stop request is seen at the top of the next pass.
  poller.RequestStop();
  EXPECT_FALSE(poller.Stopped());
  clock_.Advance(StatusPoller::kPeriodMs);
  ASSERT_TRUE(poller.Join(vm::sys::kInfinite));
  EXPECT_TRUE(poller.Stopped());
  EXPECT_EQ(poller.EndCode(), StatusPoller::kEndStopped);
  EXPECT_EQ(updates_.load(), 26);
}

// A machine at rest needs no pass until the program does something: after a second of resting
// passes the poller waits for a wake-up, the next bars refresh or a stop; a wake-up brings the
// 100 ms passes back at once, for at least another second.
TEST_F(StatusPollerTest, AtRestItWaitsForAWakeUpOrTheBarsAndPassesEveryPeriodAfterOne) {
  std::atomic<bool> rest{true};
  StatusPoller::Hooks hooks = CountingHooks();
  hooks.atRest = [&rest] { return rest.load(); };
  StatusPoller poller(&core_, std::move(hooks));
  ASSERT_TRUE(poller.Start());
  clock_.WaitForWaiters(1);
  // Resting passes every period for a second ...
  for (std::uint32_t i = 1; i < StatusPoller::kPassesBeforeQuiet; ++i) {
    EXPECT_FALSE(poller.Quiet());
    Step();
  }
  EXPECT_EQ(updates_.load(), 10);
  EXPECT_EQ(clock_.NowMs(), 900u);
  ASSERT_TRUE(poller.Quiet());
  // ... then one pass when the bars are due, and nothing at the periods between.
  Step();
  EXPECT_EQ(updates_.load(), 11);
  EXPECT_EQ(Bars(), (std::vector<std::uint64_t>{0, 1000}));
  Step();
  Step();
  EXPECT_EQ(clock_.NowMs(), 1200u);
  EXPECT_EQ(updates_.load(), 11);
  ASSERT_TRUE(poller.Quiet());

  // The program did something: a pass at once, then one every period until a second at rest.
  poller.Wake();
  ASSERT_TRUE(WaitForUpdates(12));
  clock_.WaitForWaiters(1);
  EXPECT_EQ(clock_.NowMs(), 1200u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_FALSE(poller.Quiet()) << i;
    Step();
  }
  EXPECT_EQ(updates_.load(), 21);
  EXPECT_EQ(Bars(), (std::vector<std::uint64_t>{0, 1000, 2000}));
  ASSERT_TRUE(poller.Quiet());

  // A pass not at rest restarts the count, and so does a wake-up between two passes.
  poller.Wake();
  ASSERT_TRUE(WaitForUpdates(22));
  clock_.WaitForWaiters(1);
  rest.store(false);
  for (int i = 0; i < 3; ++i) Step();
  rest.store(true);
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_FALSE(poller.Quiet());
  poller.Wake();
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(poller.Quiet()) << i;
    Step();
  }
  EXPECT_TRUE(poller.Quiet());
  EXPECT_EQ(updates_.load(), 40);

  // A stop request ends a quiet wait at once.
  const std::uint64_t now = clock_.NowMs();
  poller.RequestStop();
  ASSERT_TRUE(poller.Join(vm::sys::kInfinite));
  EXPECT_TRUE(poller.Stopped());
  EXPECT_EQ(poller.EndCode(), StatusPoller::kEndStopped);
  EXPECT_EQ(clock_.NowMs(), now);
  EXPECT_EQ(updates_.load(), 40);
}

TEST_F(StatusPollerTest, TheApplicationsExitEventEndsItWithoutWaitingForThePeriod) {
  StatusPoller poller(&core_, CountingHooks());
  ASSERT_TRUE(poller.Start());
  clock_.WaitForWaiters(1);
  exit_->Set();
  ASSERT_TRUE(poller.Join(vm::sys::kInfinite));
  EXPECT_EQ(poller.EndCode(), StatusPoller::kEndAppExit);
  EXPECT_FALSE(poller.Stopped());
  EXPECT_EQ(clock_.NowMs(), 0u);
  EXPECT_EQ(updates_.load(), 1);
}

}  // namespace
