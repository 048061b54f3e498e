// The position display on the offscreen display, its poll thread driven by the injectable clock:
// a moved axis redraws only its changed characters, double clicks ask the main window for Goto or
// Set Position, and the frame's destruction stops the poller.
#include "ControlsFixture.h"

#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/shell/displays/CWndPosView.h"

#include <QTest>
#include <QTimer>

#include <set>

#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

class PosViewTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    exit_ = vm::sys::OpenNamedEvent(veld::kAppExitEventName, true, false);
    exit_->Reset();
  }
  void TearDown() override {
    // The poller ends before the core it reads.
    exit_->Set();
    if (bar_ != nullptr && bar_->View() != nullptr && bar_->View()->Poller() != nullptr) {
      bar_->View()->Poller()->Join(vm::sys::kInfinite);
    }
    ControlsTest::TearDown();
    exit_->Reset();
  }
  // kind: the core's controller kind, when given.
  CWndPosView& NewView(int kind = -1) {
    NewFrame();
    core_ = app_->Core();
    if (kind >= 0) core_->controllerKind = static_cast<std::uint8_t>(kind);
    core_->axisCount = 3;
    core_->axes = std::make_unique<veld::CtlAxis[]>(3);
    std::snprintf(core_->axisLetters, sizeof core_->axisLetters, "XYZ");
    core_->rotaryFactor = 50;
    core_->publisher = std::make_unique<veld::PosPublisher>();
    for (int id : {kCmdSetPosition, kCmdGotoPosition}) frame_->OnCommand(id, [this, id] { commands_.push_back(id); });
    bar_ = new CWndPos(*frame_);
    EXPECT_EQ(bar_->CreateView(), 1);
    frame_->show();
    Pump();
    return *bar_->View();
  }
  // One poll period on the clock, then the window's share of the work.
  void Step() {
    clock_.Advance(StatusPoller::kPeriodMs);
    clock_.WaitForWaiters(1);
    Pump();
  }

  vm::sys::ManualClock clock_{0};
  vm::sys::ScopedClock use_{clock_};
  std::shared_ptr<vm::sys::Event> exit_;
  veld::CtlCore* core_ = nullptr;
  CWndPos* bar_ = nullptr;
  std::vector<int> commands_;
};

TEST_F(PosViewTest, AMovedAxisRedrawsOnlyItsChangedCharacters) {
  CWndPosView& view = NewView();
  EXPECT_EQ(bar_->Id(), kPosBarId);
  EXPECT_EQ(bar_->windowTitle(), QStringLiteral("Position"));
  EXPECT_EQ(view.Width(), 12);
  EXPECT_EQ(core_->publisher->ClientCount(), 1);
  clock_.WaitForWaiters(1);
  Step();
  EXPECT_EQ(view.RowText(0), "X  0.0000 in");
  EXPECT_EQ(view.RowText(2), "Z  0.0000 in");
  view.TakeRedrawnCells();

  // X moves to 1.5: the cells of "1.5" in row 0, nothing else.
  core_->axes[0].pos = 1.5;
  core_->axes[0].positionChanged.store(1);
  Step();
  EXPECT_EQ(view.RowText(0), "X  1.5000 in");
  EXPECT_EQ(view.TakeRedrawnCells(), (std::vector<PosCell>{{0, 3}, {0, 5}}));
  EXPECT_EQ(view.CellRect(0, 3), QRect(3 + 3 * view.CharWidth(), 3, view.CharWidth(), 20));
  // The same position again: nothing is redrawn.
  core_->axes[0].positionChanged.store(1);
  Step();
  EXPECT_TRUE(view.TakeRedrawnCells().empty());
  // Millimetres: every axis row.
  veld::ctl_set_units(core_, 1);
  Step();
  EXPECT_EQ(view.RowText(0), "X  38.100 mm");
  EXPECT_EQ(view.RowText(1), "Y   0.000 mm");
  std::set<int> rows;
  for (const PosCell& cell : view.TakeRedrawnCells()) rows.insert(cell.row);
  EXPECT_EQ(rows, (std::set<int>{0, 1, 2}));
}

// The simulation at rest: the poller leaves the periods out until the program does something on
// its UI thread, then looks at once and shows what changed.
TEST_F(PosViewTest, AtRestThePollerWaitsUntilTheProgramDoesSomething) {
  CWndPosView& view = NewView(veld::kCtlKindSimulation);
  StatusPoller* poller = view.Poller();
  ASSERT_NE(poller, nullptr);
  clock_.WaitForWaiters(1);
  for (int i = 0; i < 40 && !poller->Quiet(); ++i) Step();
  ASSERT_TRUE(poller->Quiet());
  EXPECT_EQ(view.RowText(0), "X  0.0000 in");
  const std::uint64_t passes = poller->Passes();
  Step();
  EXPECT_EQ(poller->Passes(), passes);

  // Set from the UI thread, as a dialog would, then any message.
  core_->axes[0].pos = 2.0;
  core_->axes[0].positionChanged.store(1);
  vm::ui::PostMessage(view.Handle(), vm::ui::kMsgUser + 1);
  // The pass shows the change before it counts itself: both are waited for.
  ASSERT_TRUE(PumpUntil([&] { return view.RowText(0) == "X  2.0000 in" && poller->Passes() != passes; }));
  EXPECT_EQ(poller->Passes(), passes + 1);
  EXPECT_EQ(clock_.NowMs() % StatusPoller::kPeriodMs, 0u);
  clock_.WaitForWaiters(1);
  Step();
  EXPECT_EQ(poller->Passes(), passes + 2) << "the periods come back";
}

TEST_F(PosViewTest, DoubleClicksAskForGotoOrSetPosition) {
  CWndPosView& view = NewView();
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
  EXPECT_EQ(commands_, (std::vector<int>{kCmdGotoPosition, kCmdSetPosition}));
}

TEST_F(PosViewTest, TheFramesDestructionStopsThePoller) {
  CWndPosView& view = NewView();
  clock_.WaitForWaiters(1);
  StatusPoller* poller = view.Poller();
  ASSERT_NE(poller, nullptr);
  // The poller sees the request at its next pass: the clock moves on while the frame waits.
  QTimer::singleShot(0, [this] { clock_.Advance(StatusPoller::kPeriodMs); });
  frame_->DestroyWindow();
  EXPECT_TRUE(poller->Stopped());
  EXPECT_EQ(poller->EndCode(), StatusPoller::kEndStopped);
  // Stopped already: a second call answers at once.
  EXPECT_EQ(view.StopPolling(5000), 1);
}

TEST_F(PosViewTest, StopPollingGivesUpWhenThePollerDoesNotStop) {
  CWndPosView& view = NewView();
  clock_.WaitForWaiters(1);
  // The clock stands still: the poller never reaches its next pass.
  EXPECT_EQ(view.StopPolling(30), 0);
  EXPECT_FALSE(view.Poller()->Stopped());
}

TEST_F(PosViewTest, WithoutAPublisherThereIsNoPositionDisplay) {
  NewFrame();
  app_->Core()->publisher.reset();
  auto* bar = new CWndPos(*frame_);
  EXPECT_EQ(bar->CreateView(), 0);
  EXPECT_EQ(bar->View(), nullptr);
  delete bar;
}
