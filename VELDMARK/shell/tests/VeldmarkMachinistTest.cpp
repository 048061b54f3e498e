// The program as a machinist uses it: runs, verifies and documents, driven by keys on the
// offscreen display, with what the operator sees checked at each step.
#include "AcceptanceSupport.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "platform/profile/PrivateProfile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kIdFileNew = 57600;

// The machine's saved axis positions in its state file.
std::array<double, 3> SavedPositions(const std::string& stateFile) {
  std::array<double, 3> out{};
  for (int a = 0; a < 3; ++a) {
    const std::string text = vm::profile::GetProfileString(stateFile, "Axis" + std::to_string(a), "Pos", "nan");
    out[a] = std::stod(text);
  }
  return out;
}

// A manual tool change shows its prompt without the beep marker the stored text carries: the
// operator reads "Insert Tool 1 now (...)" in the message bar, presses F5 and the run goes on.
TEST_F(VeldmarkAcceptance, AManualToolChangePromptsWithoutTheBeepMarker) {
  const std::string program = data_ + "TOOL1.NC";
  WriteText(program, "G90 G20\r\nG0 X1 Y-1\r\nT1 M6\r\nG0 X2\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> prompts;
  std::vector<std::string> boxes;
  bool exited = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    ASSERT_NE(bar, nullptr);
    StartRunsFromTheDialog();
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame, bar] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      const bool paused = (veld::ctl_status(core) & veld::kStPaused) != 0 && bar->ContinueButton()->isVisible();
      if (paused) {
        prompts.push_back(bar->MessageButton()->State().Text());
        PressOnEditor(*f, QKeySequence(Qt::Key_F5));
        return;
      }
      if (exited || boxes.empty() || veld::ctl_run_in_progress()) return;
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
  EXPECT_EQ(prompts[0].find("\\b"), std::string::npos) << prompts[0];
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
}

// A wait for an input that never comes (M66 on line 2), ended by the operator's Stop once the
// interpreter has had time to read the program to its end (13 lines): the run stops at the wait's
// line, where the machine is, and the document's cursor stands on that line (before, on the last
// line the interpreter had read, 13).
TEST_F(VeldmarkAcceptance, AStopDuringAWaitShowsTheWaitsLineInTheDocument) {
  const std::string program = data_ + "WAIT.NC";
  WriteText(program,
            "G0 X1 Y-1\r\nM66 H2\r\nG0 X3\r\nG0 Y2\r\nG0 X0\r\nG0 Y0\r\nG0 X1\r\nG0 Y1\r\nG0 X2\r\nG0 Y2\r\n"
            "G0 X0\r\nG0 Y0\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> boxes;
  int waited = 0;  // polls since the machine reached the wait's line
  int stopLine = -1;
  int shownLine = -1;
  QTimer boxWatch;
  AnswerMessageBoxes(boxWatch, boxes);
  QTimer poll;
  QTimer exitPoll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    StartRunsFromTheDialog();
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame] {
      if (veld::ctl_run_in_progress() && core->stopLine == 1 && ++waited == 50) f->ExecuteCommand(kCmdStop);
    });
    poll.start(10);
    ExitWhenTheRunIsOver(exitPoll, frame, [&, core = app.Core(), f = &frame] {
      if (boxes.empty()) return false;
      stopLine = core->stopLine;
      if (CNCDoc* doc = ActiveNcDocument(*f); doc != nullptr && doc->EditorView() != nullptr)
        shownLine = doc->EditorView()->Control().GetSelection().startLine;
      return true;
    });
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  EXPECT_GE(waited, 50) << "the machine never reached the wait's line";
  EXPECT_EQ(boxes, std::vector<std::string>{"Operator Requested Stop"});
  EXPECT_EQ(stopLine, 1);
  EXPECT_EQ(shownLine, 2);
}

// A verify draws the program's path and moves the position display along it, but the machine
// has not moved: afterwards the display shows where the machine is, and the state file saved at
// the end keeps that position.
TEST_F(VeldmarkAcceptance, AVerifyLeavesTheMachinePositionAsItWas) {
  const std::string program = CopyDemoProgram();
  WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Verify]\nSpeedIndex=12\nPlayerType=2\n");
  const std::string stateFile = data_ + "#Demo/TestCtl.ini";
  // The machine stands away from where DEMO.NC ends.
  const std::array<double, 3> start{3, -2, -0.5};
  for (int a = 0; a < 3; ++a)
    vm::profile::WriteProfileString(stateFile, "Axis" + std::to_string(a), "Pos", std::to_string(start[a]));
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::array<std::string, 3> shownBefore, shownAfter;
  std::array<double, 3> positionsAfter{};
  std::string finalBox;
  int settle = 0;
  bool exited = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    auto* display = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position));
    ASSERT_TRUE(display != nullptr && display->View() != nullptr);
    StartRunsFromTheDialog();
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame, display] {
      if (shownBefore[0].empty()) {
        // The display has caught up with the machine (its rows show values, not only the axis
        // letters): then F6.
        for (int a = 0; a < 3; ++a)
          if (display->View()->RowText(a).find_first_of("0123456789") == std::string::npos) return;
        for (int a = 0; a < 3; ++a) shownBefore[a] = display->View()->RowText(a);
        PressOnEditor(*f, QKeySequence(Qt::Key_F6));
        return;
      }
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        finalBox = box->text().toStdString();
        box->accept();
        return;
      }
      if (exited || finalBox.empty() || veld::ctl_run_in_progress()) return;
      // The display follows the machine at its next refresh; a few refreshes are waited for.
      bool same = true;
      for (int a = 0; a < 3; ++a) same = same && display->View()->RowText(a) == shownBefore[a];
      if (!same && ++settle < 100) return;
      for (int a = 0; a < 3; ++a) {
        shownAfter[a] = display->View()->RowText(a);
        positionsAfter[a] = core->axes[a].pos;
      }
      exited = true;
      poll.stop();
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    poll.start(20);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  char text[256] = {};
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlNormalStop, text));
  EXPECT_EQ(shownAfter, shownBefore);
  for (int a = 0; a < 3; ++a) {
    EXPECT_DOUBLE_EQ(positionsAfter[a], start[a]) << "axis " << a;
    EXPECT_DOUBLE_EQ(SavedPositions(stateFile)[a], start[a]) << "axis " << a;
  }
}

// The centre-line verify view is fitted when the verify starts, as the solid view is: a stock
// long in Y seen from the top, which a scale taken from the view's width alone would run far past
// its top and bottom, is seen whole, with the tool's start point, and the program's path is
// drawn on it.
TEST_F(VeldmarkAcceptance, TheCentreLineVerifyViewShowsTheWholeStockWhenTheVerifyStarts) {
  const std::string program = CopyDemoProgram();
  WriteText(data_ + "VELDMARK.ini",
            "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Verify]\nSpeedIndex=12\nPlayerType=2\n"
            "StockOrigin=0,0,0\nStockDim=1,6,1\nInitToolPos=0,0,0.5\nViewTheta=0\nViewPhi=0\n"
            "ViewScaleRelative=0.8\nViewScale=500\nViewOrigin=-300,900,0\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::string finalBox;
  veld::VerifyRect client;
  std::vector<veld::VerifyPoint> corners;  // the stock's eight, then the start point
  int feedPixels = 0;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    StartRunsFromTheDialog();
    OnModalWindow([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return false;
      finalBox = box->text().toStdString();
      CVerifyView* view = CVerifyView::Instance();
      view->Model().WaitPlaybackIdle();
      if (auto* player = dynamic_cast<veld::CCenterLinePlayer*>(view->Model().m_pPlayer.get())) {
        client = player->m_rcClient;
        for (double x : {0.0, 1.0})
          for (double y : {0.0, 6.0})
            for (double z : {-1.0, 0.0}) {
              const double point[3] = {x, y, z};
              corners.push_back(player->Project(point));
            }
        const double start[3] = {0, 0, 0.5};
        corners.push_back(player->Project(start));
      }
      QApplication::processEvents();
      feedPixels = CountPixels(view->Picture(), QColor(0x00, 0xC8, 0xC8));
      box->accept();
      return true;
    });
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F6)); });
    ExitWhenTheRunIsOver(poll, frame, [&] { return !finalBox.empty(); });
  };
  RunToItsOwnEnd(application, {program}, hooks);
  char text[256] = {};
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlNormalStop, text));
  ASSERT_EQ(corners.size(), 9u) << "no centre-line player";
  ASSERT_GT(client.Height(), 0);
  int top = client.Height(), bottom = 0;
  for (const veld::VerifyPoint& p : corners) {
    EXPECT_TRUE(p.x >= 0 && p.x < client.Width() && p.y >= 0 && p.y < client.Height())
        << "(" << p.x << ", " << p.y << ") outside the view of " << client.Width() << " x " << client.Height();
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // The stock's length, the tighter side here, takes most of the view's height.
  EXPECT_GE(bottom - top, client.Height() * 7 / 10);
  EXPECT_GT(feedPixels, 10) << "no tool path drawn";
}

// Save As gives the document its new name in its window and the main window's caption, and the
// keys keep working in it: Ctrl+O opens the file chooser from its editor.
TEST_F(VeldmarkAcceptance, SaveAsRenamesTheDocumentAndItsKeysStillWork) {
  const std::string saved = data_ + "NEW1.NC";
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::string titleBefore, childTitle, frameTitle, docTitle;
  std::vector<std::string> choosers;  // the title of each file chooser, in order
  bool done = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    // Save As names NEW1.NC; the chooser Ctrl+O opens is cancelled.
    OnModalWindow([&](QWidget* w) {
      auto* chooser = qobject_cast<QFileDialog*>(w);
      if (chooser == nullptr) return false;
      choosers.push_back(chooser->windowTitle().toStdString());
      // The operator types the whole name into the name field and accepts.
      auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
      if (name == nullptr) return false;
      name->setText(QString::fromStdString(saved));
      QMetaObject::invokeMethod(chooser, "accept");
      return true;
    });
    application.Post([&, f = &frame] {
      f->ExecuteCommand(kIdFileNew);
      CNCDoc* doc = ActiveNcDocument(*f);
      ASSERT_NE(doc, nullptr);
      titleBefore = doc->Title();
      f->UpdateCommandStates();
      ASSERT_TRUE(f->ExecuteCommand(kIdFileSaveAs));
      docTitle = doc->Title();
      if (QMdiSubWindow* child = f->MdiArea()->activeSubWindow()) childTitle = child->windowTitle().toStdString();
      frameTitle = f->windowTitle().toStdString();
      OnModalWindow([&](QWidget* w) {
        auto* chooser = qobject_cast<QFileDialog*>(w);
        if (chooser == nullptr) return false;
        choosers.push_back(chooser->windowTitle().toStdString());
        chooser->reject();
        return true;
      });
      PressOnEditor(*f, QKeySequence(Qt::CTRL | Qt::Key_O));
      done = true;
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  ASSERT_TRUE(done);
  EXPECT_EQ(titleBefore.rfind("Untitled", 0), 0u) << titleBefore;
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(docTitle, "NEW1.NC");
  EXPECT_EQ(childTitle, "NEW1.NC");
  EXPECT_EQ(frameTitle.find(titleBefore), std::string::npos) << frameTitle;
  ASSERT_EQ(choosers.size(), 2u) << "Ctrl+O opened no file chooser";
}

}  // namespace
