// The whole program on the offscreen display: the progress box of a verify or an estimate that
// lasts long enough to show it goes with the run's end, and its Stop button stops a verify.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "VeldmarkMain.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/ProgressBox.h"

#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "platform/ui/Application.h"

#include "AcceptanceSupport.h"

namespace {

// The progress boxes on the screen.
std::vector<vm::ui::ProgressBox*> ShownProgressBoxes() {
  std::vector<vm::ui::ProgressBox*> shown;
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* box = dynamic_cast<vm::ui::ProgressBox*>(w); box != nullptr && box->isVisible()) shown.push_back(box);
  }
  return shown;
}

// What the operator finds once a check is over: no box left, and the panel's Stop under the
// pointer where it is drawn, enabled.
struct AfterTheCheck {
  size_t boxes = 99;
  bool frameEnabled = false;
  bool stopReachable = false;
};

AfterTheCheck LookAfterTheCheck(CMainFrame& frame) {
  AfterTheCheck seen;
  seen.boxes = ShownProgressBoxes().size();
  seen.frameEnabled = frame.isEnabled();
  auto* panelBar = dynamic_cast<CPanelBar*>(frame.GetBar(FrameBar::Panel));
  QWidget* stop = panelBar != nullptr && panelBar->Panel() != nullptr
                      ? vm::ui::FindControl(panelBar->Panel(), kIdStop)
                      : nullptr;
  if (stop != nullptr && stop->isVisible()) {
    const QPoint centre = stop->mapToGlobal(stop->rect().center());
    seen.stopReachable = stop->isEnabled() && QApplication::widgetAt(centre) == stop;
  }
  return seen;
}

// A program that goes to and fro `times` times in a loop, followed by notes: the share of its
// lines the check has reached stays under the four fifths past which the box no longer shows,
// however fast the check goes.
std::string LoopProgram(int times) {
  std::string text = "G20 G90 G17\r\n#100=0\r\nWHILE [#100 < " + std::to_string(times) +
                     "]\r\nG1 X0.5 Y0.25 F50\r\nG1 X0 Y0\r\n#100=[#100+1]\r\nENDWHILE\r\nM30\r\n";
  for (int i = 0; i < 40; ++i) text += "(a note after the end)\r\n";
  return text;
}

// A verify (F6, Enter), then an estimate, each over the box's delay and each answered with OK;
// then a verify (Quick Verify) stopped with its box's Stop button. After each: no progress box,
// and the panel's Stop button where the operator finds it.
TEST_F(VeldmarkAcceptance, AVerifyOrEstimateLeavesNoProgressBoxOverThePanel) {
  // The estimate goes many times as fast as the verify: a program of its own that loops longer,
  // in a second window; the third check verifies that one too.
  const std::string path = data_ + "LONG.NC";
  const std::string longer = data_ + "LONGER.NC";
  // No pause after a verified move; the centre-line player.
  WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Verify]\nSpeedIndex=12\nPlayerType=2\n");
  WriteText(path, LoopProgram(3000));
  WriteText(longer, LoopProgram(100000));
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Step { Verify, VerifyEnd, Estimate, EstimateEnd, Stopped, StoppedEnd, Done } step = Step::Verify;
  std::vector<std::string> finalTexts;
  std::vector<bool> boxSeen;
  std::vector<AfterTheCheck> after;
  bool stopClicked = false;
  bool sawBox = false;
  CNCDoc* longerDoc = nullptr;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    ASSERT_NE(ActiveNcDocument(frame), nullptr);
    const auto startVerify = [&, f = &frame] {
      sawBox = false;
      StartRunsFromTheDialog();
      PressOnEditor(*f, QKeySequence(Qt::Key_F6));
    };
    QObject::connect(&poll, &QTimer::timeout, [&, a = &app, f = &frame, startVerify] {
      // A program that hangs is ended by the guard: its windows go.
      if ((a->GetStateFlags() & kAppShuttingDown) != 0) return;
      CNCDoc* doc = ActiveNcDocument(*f);
      if (doc == nullptr) return;
      if (!ShownProgressBoxes().empty() && veld::ctl_run_in_progress()) {
        sawBox = true;
        // The box's own Stop button, in the third check.
        if (step == Step::StoppedEnd && !stopClicked) {
          stopClicked = true;
          QTest::mouseClick(ShownProgressBoxes().front()->CancelButton(), Qt::LeftButton);
        }
      }
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        finalTexts.push_back(box->text().toStdString());
        boxSeen.push_back(sawBox);
        box->accept();
        return;
      }
      if (QApplication::activeModalWidget() != nullptr || veld::ctl_run_in_progress() || doc->IsRunLocked()) return;
      switch (step) {
        case Step::Verify:
          startVerify();
          step = Step::VerifyEnd;
          return;
        case Step::Estimate:
          sawBox = false;
          longerDoc = OpenNcDocument(*f, longer);
          ASSERT_NE(longerDoc, nullptr);
          longerDoc->Estimate();
          step = Step::EstimateEnd;
          return;
        case Step::Stopped:
          sawBox = false;
          longerDoc->QuickRun(true);
          step = Step::StoppedEnd;
          return;
        case Step::VerifyEnd:
        case Step::EstimateEnd:
        case Step::StoppedEnd:
          if (finalTexts.size() != after.size() + 1) return;
          // The end's own processing and the box's going have been handled.
          QApplication::processEvents();
          after.push_back(LookAfterTheCheck(*f));
          step = step == Step::VerifyEnd ? Step::Estimate : step == Step::EstimateEnd ? Step::Stopped : Step::Done;
          if (step == Step::Done) {
            poll.stop();
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          }
          return;
        case Step::Done:
          return;
      }
    });
    poll.start(20);
  };
  RunToItsOwnEnd(application, {path}, hooks);
  ASSERT_EQ(finalTexts.size(), 3u);
  char text[256] = {};
  EXPECT_EQ(finalTexts[0], veld::ctl_status_text(veld::kCtlNormalStop, text));
  EXPECT_NE(finalTexts[1].find("Estimated"), std::string::npos) << finalTexts[1];
  EXPECT_EQ(finalTexts[2], veld::ctl_status_text(veld::kCtlOperatorStop, text));
  EXPECT_TRUE(stopClicked);
  EXPECT_EQ(boxSeen, (std::vector<bool>{true, true, true})) << "a check ended before its box showed";
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].boxes, 0u) << "check " << i;
    EXPECT_TRUE(after[i].frameEnabled) << "check " << i;
    EXPECT_TRUE(after[i].stopReachable) << "check " << i;
  }
}

}  // namespace
