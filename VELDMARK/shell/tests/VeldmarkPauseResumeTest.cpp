// The whole program on the offscreen display: a program that pauses in its middle goes on, after
// Continue, from where its own lines left the machine.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VeldmarkMain.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/Application.h"

#include "AcceptanceSupport.h"

namespace {

std::array<double, 3> MachinePosition(const veld::CtlCore* core) {
  return {core->axes[0].pos, core->axes[1].pos, core->axes[2].pos};
}

// Millimetres with a work offset (G92 away from the machine's zero), a pause (M0) and then
// incremental steps along X only. The steps are more lines than the interpreter reads ahead of
// the machine, so it reads the later ones only after the pause has ended: each step goes on from
// where the one before it ended, X only, and Y and Z stay where they were.
TEST_F(VeldmarkAcceptance, ContinueAfterAPauseGoesOnFromWhereTheProgramLeftTheMachine) {
  constexpr int kSteps = 700;        // more lines than the interpreter's read-ahead holds blocks
  const std::string path = data_ + "PAUSED.NC";
  std::string text = "G20 G90 G17\r\nG0 X1 Y-1 Z-0.5\r\nG92 X0 Y0 Z0\r\nG21 G1 X10 F2500\r\nM0\r\nG91\r\n";
  for (int i = 0; i < kSteps; ++i) text += "G1 X0.1\r\n";
  text += "G90\r\nM30\r\n";
  WriteText(path, text);

  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> boxes;
  std::array<double, 3> atPause{};
  std::array<double, 3> atEnd{};
  double driftY = 0, driftZ = 0;
  enum class Step { Start, Pause, Resumed, Ended } step = Step::Start;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    CNCDoc* doc = ActiveNcDocument(frame);
    ASSERT_NE(doc, nullptr);
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    ASSERT_NE(bar, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame, doc, bar] {
      if (QApplication::activeModalWidget() != nullptr) {
        AnswerModal(&boxes);
        return;
      }
      const bool paused = (veld::ctl_status(core) & veld::kStPaused) != 0 && bar->ContinueButton()->isVisible();
      switch (step) {
        case Step::Start:
          doc->QuickRun(false);
          step = Step::Pause;
          return;
        case Step::Pause:
          // The M0, once the interpreter has read ahead as far as its blocks reach.
          if (!paused || veld::ctl_axes_moving(core, 0xF) != 0 || veld::nc_block_free_count() > 16) return;
          atPause = MachinePosition(core);
          QTest::mouseClick(bar->ContinueButton(), Qt::LeftButton);
          step = Step::Resumed;
          return;
        case Step::Resumed: {
          const auto now = MachinePosition(core);
          driftY = std::max(driftY, std::fabs(now[1] - atPause[1]));
          driftZ = std::max(driftZ, std::fabs(now[2] - atPause[2]));
          if (veld::ctl_run_in_progress() || boxes.empty()) return;
          atEnd = now;
          step = Step::Ended;
          poll.stop();
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
        }
        case Step::Ended:
          return;
      }
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {path}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  ASSERT_EQ(step, Step::Ended) << "the pause never showed";
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  EXPECT_NEAR(atEnd[0] - atPause[0], kSteps * 0.1 / 25.4, 1e-4);
  EXPECT_LT(driftY, 1e-4) << "Y moved, which no line after the pause asks for";
  EXPECT_LT(driftZ, 1e-4) << "Z moved, which no line after the pause asks for";
}

}  // namespace
