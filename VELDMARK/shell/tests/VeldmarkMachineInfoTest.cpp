// The whole program on the offscreen display: the machine information's block and line count with
// a program open, before the control has run one and after.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/displays/CMachineInfoView.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VeldmarkMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <utility>

#include "platform/ui/Application.h"

#include "AcceptanceSupport.h"

namespace {

using BlockOf = std::pair<std::string, std::string>;

// DEMO.NC (11 lines) open: before any run the control holds no program, so the bar shows no block
// of it (it showed "Block 1 of 0"); after the program's run, a block of 11.
TEST_F(VeldmarkAcceptance, TheMachineInfoShowsABlockOfTheProgramOnlyOnceTheControlHoldsIt) {
  const std::string program = CopyDemoProgram();
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  BlockOf before{"-", "-"};
  BlockOf after{"-", "-"};
  bool ran = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    auto* info = dynamic_cast<CMachineInfoBar*>(frame.GetBar(FrameBar::MachineInfo));
    auto* position = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position));
    ASSERT_TRUE(info != nullptr && position != nullptr && position->View()->Poller() != nullptr);
    const auto read = [info] { return BlockOf{info->View()->Model().Value(6), info->View()->Model().Value(7)}; };
    QObject::connect(&poll, &QTimer::timeout, [&, f = &frame, info, position, read] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->accept();
        return;
      }
      // The status poller compares the manager's values at each of its passes: a dozen passes
      // have compared them since the program started.
      if (!ran) {
        if (position->View()->Poller()->Passes() < 12) return;
        before = read();
        ran = true;
        ActiveNcDocument(*f)->QuickRun(false);
        return;
      }
      if (veld::ctl_run_in_progress() || ActiveNcDocument(*f)->IsRunLocked()) return;
      CQOVA32App::Instance()->InfoManager().Refresh(CQOVA32App::Instance()->Core());
      after = read();
      poll.stop();
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    poll.start(20);
  };
  RunToItsOwnEnd(application, {program}, hooks);
  EXPECT_EQ(before, BlockOf("", ""));
  EXPECT_FALSE(after.first.empty());
  EXPECT_EQ(after.second, "    11");
}

}  // namespace
