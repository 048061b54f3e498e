/*
 * Checks the waits of the control core against a fake driver and a scripted UI port: the spindle's
 * start delay, the wait for the axes before a pause, and the driver check that may close the
 * application. Tests steer the core by replacing driver slots with small functions and then read
 * what the driver, shell and port recorded. The last test runs status polling, publishing and
 * broadcasting on separate threads over one core.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "platform/sys/Clock.h"

namespace veld::test {
namespace {

// The port is installed globally by pointer, so TearDown withdraws it before the member goes. The
// driver and interpreter are declared ahead of the core that is built from them.
struct CtlWaitTest : ::testing::Test {
  void SetUp() override { SetUiPort(&ui); }
  void TearDown() override { SetUiPort(nullptr); }
  ScriptedUiPort ui;
  FakeDriver driver;
  FakeInterpreter interp;
  SteppingCore s{driver, interp, 1, 1};
};

TEST_F(CtlWaitTest, SpindleSwitchedOffMustWaitItsStartDelayBeforeItStartsAgain) {
  // Sleeping moves this clock forward, so the wait ends without real time passing.
  vm::sys::ManualClock clock(100000, /*sleepAdvances=*/true);
  vm::sys::ScopedClock useClock(clock);
  Bits512_Set(&s.core.validOutputs, 0, true);
  s.core.spindleStartWait = 3000;
  ASSERT_EQ(ctl_set_output(&s.core, 0, true), 1);
  EXPECT_EQ(clock.NowMs(), 100000u);  // nothing to wait for yet
  ASSERT_EQ(ctl_set_output(&s.core, 0, false), 1);
  clock.Advance(500);
  ASSERT_EQ(ctl_set_output(&s.core, 0, true), 1);
  // Switched off at 100000 and asked again at 100500, the output has 2500 ms left to wait. The
  // upper bound leaves 100 ms for the step of the wait loop.
  EXPECT_GE(clock.NowMs(), 103000u);  // waited until 3000 ms after the switch-off
  EXPECT_LT(clock.NowMs(), 103100u);
  ASSERT_EQ(driver.outputs.size(), 3u);
  EXPECT_EQ(driver.outputs[2], std::make_pair(0, 1));
  // The wait showed its progress box (it lasted longer than the box's delay).
  ASSERT_EQ(ui.ProgressBoxes().size(), 1u);
  EXPECT_EQ(ui.ProgressBoxes()[0].message, "Waiting for Spindle to Start...");
}

int g_movingPolls = 0;
// Polls one and two report the requested axes as moving and the third reports none, so a wait
// takes exactly three polls.
int StopsAfterTwoPolls(CtlCore*, int mask) { return ++g_movingPolls < 3 ? mask : 0; }

TEST_F(CtlWaitTest, WaitAndPauseWaitsForTheAxesThenEntersThePause) {
  FakeShell shell;
  ctl_set_shell(&shell);
  EXPECT_FALSE(ctl_wait_and_pause(&s.core, "Change the tool"));  // no pause capability
  s.core.capabilities = kCapPause;
  g_movingPolls = 0;
  ctl_set_slot<kSlotAxesMoving>(&driver.table, &StopsAfterTwoPolls);
  EXPECT_TRUE(ctl_wait_and_pause(&s.core, "Change the tool"));
  EXPECT_EQ(g_movingPolls, 3);
  // The status was refreshed once per poll.
  EXPECT_EQ(driver.Count(kSlotUpdateStatus), 3);
  EXPECT_EQ(shell.messages, std::vector<std::string>{"Change the tool"});
  EXPECT_EQ(shell.pauses, std::vector<std::string>{"Program Paused"});

  // With an operator stop set, the call returns false and adds no second pause.
  ctl_set_status_code(&s.core, kCtlOperatorStop);
  EXPECT_FALSE(ctl_wait_and_pause(&s.core, nullptr));
  EXPECT_EQ(shell.pauses.size(), 1u);
}

TEST_F(CtlWaitTest, UnrecoverableControllerClosesTheApplication) {
  // Static, so that the lambda can read it without a capture and still convert to a plain function
  // pointer.
  static int check = 1;
  ctl_set_slot<kSlotPeriodicCheck>(&driver.table, [](CtlCore*) { return check; });
  driver.resetResult = 0;
  EXPECT_EQ(ctl_driver_check(&s.core), 1);
  ASSERT_EQ(ui.PostedMessages().size(), 1u);
  EXPECT_EQ(ui.PostedMessages()[0].wparam, kCmdAppExit);
  driver.resetResult = 1;
  ctl_driver_check(&s.core);
  EXPECT_EQ(ui.PostedMessages().size(), 1u);  // a reset that works keeps it open
}

// The status poller reads positions (slot 1) while the run thread publishes and a display
// thread broadcasts.
int MovePositions(CtlCore* core) {
  for (int i = 0; i < core->axisCount; ++i) {
    core->axes[i].pos += 0.001;
    core->axes[i].positionChanged = 1;
  }
  return 1;
}

TEST_F(CtlWaitTest, PollerRunThreadAndBroadcasterShareTheCore) {
  s.core.axes = std::make_unique<CtlAxis[]>(3);
  s.core.publisher = std::make_unique<PosPublisher>();
  auto* client = new CPosClient;
  ASSERT_TRUE(s.core.publisher->AddClient(client, 3, "XYZ", nullptr, nullptr, nullptr, nullptr));
  client->SetEnabled(true);
  ctl_set_slot<kSlotUpdateStatus>(&driver.table, &MovePositions);
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    for (int i = 0; i < 3000; ++i) {
      ctl_update_status(&s.core);
      ctl_set_status_flag(&s.core, kStHomed, (i & 1) != 0);
    }
    // The poller's end also ends the other two loops.
    stop = true;
  });
  std::thread display([&] {
    while (!stop.load()) s.core.publisher->Broadcast();
  });
  while (!stop.load()) {
    ctl_publish_if_dirty(&s.core);
    (void)ctl_status(&s.core);
  }
  poller.join();
  display.join();
  // Changes made after the run thread's last publish are still pending here. With them, 3000 steps
  // of 0.001 give 3.0, apart from rounding.
  ctl_publish_if_dirty(&s.core);
  double pos[4];
  s.core.publisher->GetPositions(pos);
  EXPECT_NEAR(pos[0], 3.0, 1e-6);
}

}  // namespace
}  // namespace veld::test
