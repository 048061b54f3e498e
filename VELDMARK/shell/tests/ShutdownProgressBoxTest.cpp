/*
 * Drives the shutdown progress box with a clock the tests supply, so its one second delay passes
 * without waiting. The box exists from Begin to End but stays hidden until an update finds the
 * delay over, and its stop button ends a wait for workers.
 */
#include "VELDMARK/shell/ShutdownProgressBox.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include "platform/ui/ProgressBox.h"
#include "platform/ui/testing/UiTest.h"

namespace veld {
namespace {

class ShutdownProgressBoxTest : public vm::ui::testing::UiTest {};

// Never ends, so only the stop button ends the wait.
class StuckWorker : public WorkerHandle {
 public:
  bool WaitEnded(uint32_t) override { return false; }
};

TEST_F(ShutdownProgressBoxTest, ShownAfterOneSecondAndStopButtonEndsTheWait) {
  std::uint32_t now = 5000;
  ShutdownProgressBox progress([&now] { return now; });
  progress.Begin("Shutting down...", true);
  ASSERT_NE(progress.Box(), nullptr);
  EXPECT_TRUE(progress.Box()->CancelVisible());
  progress.Update(5);
  EXPECT_FALSE(progress.Box()->isVisible());
  // From 5000 to 6000 is exactly 1000 milliseconds, which is already enough.
  now += 1000;
  progress.Update(10);
  EXPECT_TRUE(progress.Box()->isVisible());
  EXPECT_EQ(progress.Box()->Percent(), 10);

  progress.ShowCancel(false);
  EXPECT_FALSE(progress.Box()->CancelVisible());
  progress.ShowCancel(true);
  progress.Box()->CancelButton()->click();
  EXPECT_TRUE(progress.Cancelled());
  progress.End();
  EXPECT_EQ(progress.Box(), nullptr);
}

TEST_F(ShutdownProgressBoxTest, OperatorStopLeavesStuckWorkerBehind) {
  std::uint32_t now = 0;
  // Every reading moves the clock on by a second, so the box becomes due while the wait runs.
  ShutdownProgressBox progress([&now] { return now += 1000; });
  WorkerThreads workers;
  workers.RegisterThread(std::make_shared<StuckWorker>());
  // The operator presses stop once the box is on the screen.
  QTimer::singleShot(0, [&progress] {
    if (progress.Box()) progress.Box()->CancelButton()->click();
  });
  // Returns the one worker still running, yet the list is emptied, so the stuck worker is not
  // waited for again.
  EXPECT_EQ(workers.WaitForThreads(progress), 1u);
  EXPECT_EQ(workers.Count(), 0u);
}

}  // namespace
}  // namespace veld
