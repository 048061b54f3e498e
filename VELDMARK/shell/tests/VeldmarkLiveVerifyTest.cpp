// "Verify While Running" on the demonstration mill of the simulation control, on the offscreen
// display: the solid view of a run shows what the machine has cut, up to where it stands.
#include "AcceptanceSupport.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "VELDMARK/shell/verify/SolidPlayer.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "VELDMARK/shell/verify/VerifyViewModel.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Where the solid view's tool stands (X, in work coordinates) once playback has drawn all that
// was recorded; none while it has not caught up.
std::optional<double> SolidViewX() {
  veld::VerifyViewModel* view = veld::g_pVerifyView.load();
  if (view == nullptr || view->m_pRecorder == nullptr) return std::nullopt;
  if (dynamic_cast<veld::CSolidPlayer*>(view->m_pPlayer.get()) == nullptr) return std::nullopt;
  std::lock_guard<vm::sys::CriticalSection> hold(view->m_cs);
  if (veld::VerifyPlayEvent().IsSet() || view->m_nPlayPos < view->m_pRecorder->Size()) return std::nullopt;
  return veld::GetPreviewClient().g_ptPreviewLast[0];
}

double WorkX(const veld::CtlCore* core) { return core->axes[0].pos - core->totalOffset[0]; }

// G1 X3 F10 from X0 with the solid view running beside it: Feed Hold at X 0.7 leaves the view's
// cut where the machine stands, not at the block's end, and so does the operator's stop after it.
// The simulated axes move with the clock: the move takes 18 s, the hold comes after about 4. The
// view draws a live move paced: the hold's last stretch once it has seen the machine at rest, which
// a loaded computer may take well over the quarter second the hold lasts at least; the cut never
// passes the machine meanwhile.
TEST_F(VeldmarkAcceptance, TheSolidViewOfARunHeldMidBlockShowsNoCutPastTheMachine) {
  WriteText(data_ + "VELDMARK.ini",
            "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Preferences]\nRunPrefs=2048\n"
            "[Verify]\nPlayerType=1\nInitToolPos=0,0,1\n");
  const std::string program = data_ + "HOLDCUT.NC";
  WriteText(program, "G90 G20\r\nG0 X0 Y0\r\nG1 X3 F10\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Moving, Held, Stopping, Ended } phase = Phase::Moving;
  // Polls of the held machine before the view must have reached it (at most 20 s at 10 ms a poll).
  constexpr int kHeldPollsAtMost = 2000;
  double held = 0;
  std::optional<double> viewHeld, viewEnded;
  double pastMachine = 0;  // how far the view's cut was seen past the held machine, at most
  double stoppedAt = 0;
  bool solidOpen = false;
  int heldPolls = 0;
  std::vector<std::string> boxes;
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
        case Phase::Moving:
          if (!boxes.empty() && !veld::ctl_run_in_progress()) {
            poll.stop();
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));  // ended without the hold
            return;
          }
          if ((status & veld::kStRunning) == 0 || core->stopLine != 2 || WorkX(core) < 0.7) return;
          QTest::mouseClick(panel->Button(kIdFeedHold), Qt::LeftButton);
          phase = Phase::Held;
          return;
        case Phase::Held:
          if ((status & veld::kStPaused) == 0 || !bar->ContinueButton()->isVisible()) return;
          // Held a quarter of a second, the view has drawn all it was given, and that reaches
          // where the machine stands.
          if (++heldPolls < 25 || !(viewHeld = SolidViewX())) return;
          held = WorkX(core);
          pastMachine = std::max(pastMachine, *viewHeld - held);
          if (*viewHeld < held - 1e-5 && heldPolls < kHeldPollsAtMost) return;
          solidOpen = veld::GetPreviewClient().g_bPreviewOpen != 0;
          f->ExecuteCommand(kCmdStop);
          phase = Phase::Stopping;
          return;
        case Phase::Stopping:
          if (veld::ctl_run_in_progress() || boxes.empty() || !(viewEnded = SolidViewX())) return;
          stoppedAt = WorkX(core);
          phase = Phase::Ended;
          poll.stop();
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
        case Phase::Ended:
          return;
      }
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself; boxes: " << ::testing::PrintToString(boxes);
  ASSERT_EQ(phase, Phase::Ended) << "boxes: " << ::testing::PrintToString(boxes);
  EXPECT_TRUE(solidOpen) << "the solid view was not open";
  EXPECT_EQ(boxes, std::vector<std::string>{"Operator Requested Stop"});
  EXPECT_GT(held, 0.7);
  EXPECT_LT(held, 1.0);
  EXPECT_NEAR(stoppedAt, held, 1e-9);
  // The view's cut ends where the machine stands: nothing past it, and all of the way to it (the
  // recording keeps six decimals, cut toward zero).
  ASSERT_TRUE(viewHeld.has_value() && viewEnded.has_value());
  EXPECT_LE(pastMachine, 1e-6) << "held at X " << held;
  EXPECT_LE(*viewHeld, held + 1e-6) << "held at X " << held;
  EXPECT_GE(*viewHeld, held - 1e-5) << "held at X " << held;
  EXPECT_LE(*viewEnded, stoppedAt + 1e-6) << "stopped at X " << stoppedAt;
  EXPECT_GE(*viewEnded, stoppedAt - 1e-5) << "stopped at X " << stoppedAt;
}

}  // namespace
