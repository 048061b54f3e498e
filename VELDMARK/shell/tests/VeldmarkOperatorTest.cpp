// The operator's controls during a run on the demonstration mill of the simulation control, on
// the offscreen display: the panel's Feed Hold and Cycle Start, the position display through a
// tool change, and a verify with a tool in the spindle.
#include "AcceptanceSupport.h"
#include "FeedDisplays.h"
#include "VerifyDrawing.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "platform/profile/PrivateProfile.h"
#include "VELDMARK/shell/commands/CommandTable.h"
#include "VELDMARK/widgets/CODCheckBox.h"

#include <QAction>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The machine position of an axis in work coordinates.
double WorkPosition(const veld::CtlCore* core, int axis) { return core->axes[axis].pos - core->totalOffset[axis]; }

// Feed Hold on the operator panel during a long feed move stops the axes where they are (the
// simulation stops at once), the message bar shows the feedhold, nothing moves while it is held,
// and Cycle Start on the panel finishes the move where the program says. The move takes 3 s of
// real time at its feed: the simulated axes move with the clock.
TEST_F(VeldmarkAcceptance, FeedHoldOnThePanelStopsTheMoveAndCycleStartEndsItWhereTheProgramSays) {
  const std::string program = data_ + "LONGMOVE.NC";
  WriteText(program, "G90 G20\r\nG0 X0 Y0\r\nG1 X1 F20\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Moving, Held, Resumed } phase = Phase::Moving;
  double atHold = 0, held = 0, end = 0;
  double driftWhileHeld = 0;
  int heldPolls = 0;
  std::string prompt;
  std::vector<std::string> boxes;
  bool holdEnabled = false;
  bool exited = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    auto* panelBar = dynamic_cast<CPanelBar*>(frame.GetBar(FrameBar::Panel));
    ASSERT_TRUE(bar != nullptr && panelBar != nullptr && panelBar->Panel() != nullptr);
    CDlgPanel* panel = panelBar->Panel();
    StartRunsFromTheDialog();
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame, bar, panel] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      const std::uint32_t status = veld::ctl_status(core);
      switch (phase) {
        case Phase::Moving: {
          // Well inside the feed move: Feed Hold.
          if ((status & veld::kStRunning) == 0 || core->stopLine != 2) return;
          const double x = WorkPosition(core, 0);
          if (x < 0.1) return;
          f->UpdateCommandStates();
          holdEnabled = f->Command(cmd::kFeedhold) != nullptr && f->Command(cmd::kFeedhold)->isEnabled();
          atHold = x;
          QTest::mouseClick(panel->Button(kIdFeedHold), Qt::LeftButton);
          phase = Phase::Held;
          return;
        }
        case Phase::Held: {
          if ((status & veld::kStPaused) == 0 || !bar->ContinueButton()->isVisible()) return;
          const double x = WorkPosition(core, 0);
          if (heldPolls == 0) {
            held = x;
            prompt = bar->MessageButton()->State().Text();
          }
          driftWhileHeld = std::max(driftWhileHeld, std::fabs(x - held));
          if (++heldPolls < 25) return;  // a quarter of a second held
          QTest::mouseClick(panel->Button(kIdCycleStart), Qt::LeftButton);
          phase = Phase::Resumed;
          return;
        }
        case Phase::Resumed:
          if (exited || boxes.empty() || veld::ctl_run_in_progress()) return;
          end = WorkPosition(core, 0);
          exited = true;
          poll.stop();
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
      }
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  EXPECT_TRUE(holdEnabled) << "Machine > Feedhold is greyed during the run";
  ASSERT_EQ(phase, Phase::Resumed) << "the hold never showed";
  // Held at once, well before the end of the move, and held still.
  EXPECT_GE(held, atHold);
  EXPECT_LT(held, atHold + 0.2);
  EXPECT_LT(held, 0.9);
  EXPECT_EQ(driftWhileHeld, 0.0);
  EXPECT_EQ(prompt.rfind("Feedhold at Line 3", 0), 0u) << prompt;
  // Cycle Start finished the move where the program says.
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  EXPECT_NEAR(end, 1.0, 1e-9);
}

// While the simulation runs feed moves at F10 between rapid moves, both displays of the feed rate
// show that feed (the machine status strip's FR 10.0, the machine information window's Feed
// 10.00), never the rapid mark or the rapid rate, as on the card. Which move runs is told by where
// the axes are: X between 0.12 and 0.88 with Y at machine 0, where the run found it (the way back
// to X0 Y0 moves Y first); the simulated axes move with the clock, as the status poller reads them
// every 100 ms. The watch counts what the displays showed only once a later reading still finds
// the machine in the feed moves (FeedSamples). It looks from the window's thread, which on a
// loaded computer has stood still for over a second as the run started: the feed moves take 4.8 s.
TEST_F(VeldmarkAcceptance, TheFeedDisplaysShowTheFeedOfTheMovesTheSimulationRuns) {
  const std::string program = data_ + "FEEDMOVES.NC";
  WriteText(program, "G90 G20\r\nG0 X0.1\r\nG1 X0.5 F10\r\nG1 X0.9\r\nG0 Y0.5\r\nG0 X0 Y0\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::unique_ptr<FeedWatch> watch;
  std::vector<std::string> boxes;
  QTimer boxWatch;
  AnswerMessageBoxes(boxWatch, boxes);
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    watch = std::make_unique<FeedWatch>(frame, [](const veld::CtlCore& core) {
      const double x = WorkPosition(&core, 0);
      return x > 0.12 && x < 0.88 && std::fabs(core.axes[1].pos) < 0.01;
    });
    StartRunsFromTheDialog();
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    ExitWhenTheRunIsOver(poll, frame, [&] { return !boxes.empty() && QApplication::activeModalWidget() == nullptr; });
  };
  RunToItsOwnEnd(application, {program}, hooks);
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  ASSERT_TRUE(watch != nullptr);
  ASSERT_FALSE(watch->Samples().empty()) << "the feed moves were never seen for two passes";
  const FeedShown expected{"10.0", "10.00  "};
  for (const FeedShown& shown : watch->Samples()) EXPECT_EQ(shown, expected);
}

// After T1 M6 in a run the position display measures from the new tool's tip at once: while the
// program cuts at Z -0.05 with tool 1 (height 0.5) the display reads Z -0.0500, as it does after
// the run, and the machine itself stands the tool's height above that. (The cut along X takes
// 3 s, so that a loaded computer's display thread sees its second half.)
TEST_F(VeldmarkAcceptance, TheDisplayedZAfterAToolChangeInTheRunIsTheProgrammedZ) {
  const std::string program = data_ + "TOOLCUT.NC";
  WriteText(program, "G90 G20\r\nT1 M6\r\nG1 Z-0.05 F30\r\nG1 X0.5 F10\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> prompts;
  std::vector<std::string> boxes;
  std::optional<double> shownWhileCutting, shownAfter;
  double machineZWhileCutting = 0, workOffsetZ = 0;
  int settle = 0;
  bool exited = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    auto* display = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position));
    ASSERT_TRUE(bar != nullptr && display != nullptr && display->View() != nullptr);
    StartRunsFromTheDialog();
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame, bar, display] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      const std::uint32_t status = veld::ctl_status(core);
      if ((status & veld::kStPaused) != 0 && bar->ContinueButton()->isVisible()) {
        // The tool-change prompt: the tool is in, F5.
        prompts.push_back(bar->MessageButton()->State().Text());
        PressOnEditor(*f, QKeySequence(Qt::Key_F5));
        return;
      }
      // Line 4 cuts along X; past its middle the display has caught up with the cut.
      if ((status & veld::kStRunning) != 0 && core->stopLine == 3 && WorkPosition(core, 0) > 0.25) {
        shownWhileCutting = RowValue(display->View()->RowText(2));
        machineZWhileCutting = core->axes[2].pos;
        return;
      }
      if (exited || boxes.empty() || veld::ctl_run_in_progress()) return;
      if (++settle < 25) return;  // the display's next refreshes after the run
      shownAfter = RowValue(display->View()->RowText(2));
      workOffsetZ = core->totalOffset[2];
      exited = true;
      poll.stop();
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].rfind("Insert Tool 1 now (", 0), 0u) << prompts[0];
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  ASSERT_TRUE(shownWhileCutting.has_value()) << "the cut was not seen";
  EXPECT_DOUBLE_EQ(*shownWhileCutting, -0.05);
  ASSERT_TRUE(shownAfter.has_value());
  EXPECT_DOUBLE_EQ(*shownAfter, -0.05);
  // The demonstration mill's work offset on Z is -3; tool 1 is 0.5 high.
  EXPECT_NEAR(workOffsetZ, -2.5, 1e-9);
  EXPECT_NEAR(machineZWhileCutting, -2.55, 1e-9);
}

// A verify draws the tool's tip whatever tool the spindle holds: DEMO.NC verified with tool 1
// (height 0.5) in the spindle plays the same quarter-inch square at Z -0.05 as with no tool.
TEST_F(VeldmarkAcceptance, AVerifyWithAToolInTheSpindleCutsTheSameSquareAsWithoutOne) {
  const std::string program = CopyDemoProgram();
  const std::vector<std::array<double, 3>> square = {
      {0, 0, -0.05}, {0.25, 0, -0.05}, {0.25, 0.25, -0.05}, {0, 0.25, -0.05}, {0, 0, -0.05}};
  for (int tool : {0, 1}) {
    SCOPED_TRACE("tool " + std::to_string(tool));
    WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Verify]\nSpeedIndex=12\nPlayerType=2\n");
    vm::profile::WriteProfileString(data_ + "#Demo/TestCtl.ini", "Settings", "Current Tool", std::to_string(tool));
    int argc = 0;
    vm::ui::Application application(argc, nullptr);
    std::string finalBox;
    int toolInSpindle = -1;
    std::vector<std::array<double, 3>> played;
    QTimer poll;
    VeldmarkRunHooks hooks;
    hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
      toolInSpindle = app.Core()->currentTool;
      StartRunsFromTheDialog();
      OnModalWindow([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) return false;
        finalBox = box->text().toStdString();
        // The recording the view played, once more into the test's player.
        played = VerifyDrawnFeeds();
        box->accept();
        return true;
      });
      application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F6)); });
      ExitWhenTheRunIsOver(poll, frame, [&] { return !finalBox.empty(); });
    };
    RunToItsOwnEnd(application, {program}, hooks);
    EXPECT_EQ(toolInSpindle, tool);
    EXPECT_EQ(finalBox, "Normal Program Stop");
    ASSERT_EQ(played.size(), square.size());
    for (size_t i = 0; i < square.size(); ++i)
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(played[i][a], square[i][a], 2e-6) << "move " << i << " axis " << a;
  }
}

}  // namespace
