// The machine information view and the machine status strip on the offscreen display: they
// register with the application's information manager, show what it passes them, and leave it
// when they go; the error indicator opens its report and shows itself pressed until it closes; a
// control's prompt in the status bar goes at the idle pass once the pointer has left the controls.
#include "ControlsFixture.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/shell/displays/CDlgMachineStatus.h"
#include "VELDMARK/shell/displays/CMachineInfoView.h"

#include <QHelpEvent>
#include <QLabel>
#include <QTest>

class InfoDisplaysTest : public ControlsTest {
 protected:
  CInfoManager& Manager() { return app_->InfoManager(); }
};

TEST_F(InfoDisplaysTest, TheMachineInfoViewShowsWhatTheManagerPassesAndLeavesWithItsBar) {
  NewFrame();
  veld::CtlCore* core = app_->Core();
  core->currentTool = 4;
  auto* bar = new CMachineInfoBar(*frame_);
  ASSERT_EQ(bar->CreateInfoBar(Manager()), 1);
  EXPECT_EQ(bar->Id(), kMachineInfoBarId);
  EXPECT_EQ(bar->windowTitle(), QStringLiteral("Machine Info"));
  EXPECT_EQ(Manager().DisplayCount(), 1u);
  frame_->show();
  Pump();
  CMachineInfoView* view = bar->View();
  EXPECT_EQ(view->size(), QSize(240, 180));
  Manager().Refresh(core);
  Pump();
  EXPECT_EQ(view->Model().Value(0), "04");
  EXPECT_EQ(MachineInfoLabels()[7], "   of");
  // Tool tips by place: the tool, the spindle speed, the time row, the program lines.
  EXPECT_EQ(view->TipIdAt(view->CellRect(0).center()), 32835);
  EXPECT_EQ(view->TipIdAt(view->CellRect(3).center()), 32838);
  EXPECT_EQ(view->TipIdAt(view->CellRect(kInfoTimeCell).center()), 32844);
  EXPECT_EQ(view->TipIdAt(view->CellRect(kInfoLinesCell).center()), 32842);
  EXPECT_EQ(view->TipIdAt(QPoint(0, 0)), 32850);
  delete bar;
  EXPECT_EQ(Manager().DisplayCount(), 0u);
}

TEST_F(InfoDisplaysTest, TheStripShowsTheEffectiveFeedAndTheIndicatorReportsUntilClosed) {
  NewFrame();
  veld::CtlCore* core = app_->Core();
  core->feeds.maxFeed = 120;
  core->feedOverride = 1.5;
  core->spindleOverride = 1.0;
  core->statusWord.store(veld::kStFeedOverride);
  auto* strip = new CDlgMachineStatus(core);
  ASSERT_EQ(strip->Create(Manager()), 1);
  frame_->PlaceBottomBar(strip, QStringLiteral("Machine Status"));
  frame_->show();
  Pump();
  // The first refresh passes every value; then a feed of 100 with the override 1.5.
  Manager().Refresh(core);
  strip->Model().FeedChanged(100, 0);
  Pump();
  EXPECT_EQ(strip->FeedLabel()->text(), QStringLiteral("120.0"));
  EXPECT_EQ(strip->Indicator()->text(), QStringLiteral("Press for Error Report"));

  QTest::mouseClick(strip->Indicator(), Qt::LeftButton);
  CErrorWnd* report = strip->Indicator()->Report();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Text(), "No Errors to Report");
  EXPECT_TRUE(report->isVisible());
  EXPECT_NE(strip->Indicator()->Style() & kLabelSunken, 0u);
  // Placed above the indicator.
  EXPECT_EQ(report->geometry().bottom() + 1, strip->Indicator()->mapToGlobal(QPoint(0, 0)).y());
  QTest::keyClick(report, Qt::Key_Escape);
  Pump();
  EXPECT_EQ(strip->Indicator()->Report(), nullptr);
  EXPECT_EQ(strip->Indicator()->Style() & kLabelSunken, 0u);
  EXPECT_NE(strip->Indicator()->Style() & kLabelRaised, 0u);

  // An emergency stop: the letters, white on red.
  core->interlocks.store(0x1);
  Manager().Refresh(core);
  Pump();
  EXPECT_EQ(strip->Indicator()->text(), QStringLiteral("E "));
  EXPECT_EQ(strip->Indicator()->Look().backgroundRef, 0x0000FFu);
  delete strip;
  EXPECT_EQ(Manager().DisplayCount(), 0u);
}

TEST_F(InfoDisplaysTest, TheStripsPromptGoesAtTheIdlePassOnceThePointerLeftItsControls) {
  NewFrame();
  auto* strip = new CDlgMachineStatus(app_->Core());
  ASSERT_EQ(strip->Create(Manager()), 1);
  frame_->PlaceBottomBar(strip, QStringLiteral("Machine Status"));
  frame_->show();
  Pump();
  QWidget* feed = strip->FeedLabel();
  const QPoint onFeed = feed->mapTo(strip, feed->rect().center());
  // The caption "FR" before the feed's value is no control.
  QLabel* caption = nullptr;
  for (QLabel* label : strip->findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("FR")) caption = label;
  }
  ASSERT_NE(caption, nullptr);
  struct Case {
    const char* name;
    QPoint at;  // in the strip; none: away from every window
    bool promptStays;
  };
  const Case cases[] = {
      {"over the control", onFeed, true},
      {"over another control", strip->Gauge(kIdQueueGauge)->mapTo(strip, QPoint(5, 5)), true},
      {"over a caption", caption->mapTo(strip, caption->rect().center()), false},
      {"away", QPoint(), false},
  };
  for (const Case& c : cases) {
    PointAt(strip, onFeed);
    QHelpEvent help(QEvent::ToolTip, feed->rect().center(), feed->mapToGlobal(feed->rect().center()));
    QCoreApplication::sendEvent(feed, &help);
    ASSERT_EQ(MessagePane(), "Displays the current commanded feed rate, including override factors");
    if (c.at.isNull()) {
      PointAway();
    } else {
      PointAt(strip, c.at);
    }
    strip->Dispatch({kMsgBarIdle, 0, 6});
    strip->Dispatch({kMsgBarIdle, 0, 6});
    EXPECT_EQ(MessagePane(), c.promptStays ? "Displays the current commanded feed rate, including override factors" : "Ready")
        << c.name;
  }
}
