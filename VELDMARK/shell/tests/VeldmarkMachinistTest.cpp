// The program as a machinist uses it: runs, verifies and documents, driven by keys on the
// offscreen display, with what the operator sees checked at each step.
#include "AcceptanceSupport.h"
#include "BarTexts.h"
#include "VerifyDrawing.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/commands/CommandTable.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "VELDMARK/tooling/jog/JogPanel.h"
#include "VELDMARK/tooling/jog/JogWidgets.h"
#include "platform/profile/PrivateProfile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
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
// machine waits at that line and the interpreter has read the program to its end (13 lines): the
// run stops at the wait's line, where the machine is, and the document's cursor stands on that
// line (before, on the last line the interpreter had read, 13).
TEST_F(VeldmarkAcceptance, AStopDuringAWaitShowsTheWaitsLineInTheDocument) {
  const std::string program = data_ + "WAIT.NC";
  WriteText(program,
            "G0 X1 Y-1\r\nM66 H2\r\nG0 X3\r\nG0 Y2\r\nG0 X0\r\nG0 Y0\r\nG0 X1\r\nG0 Y1\r\nG0 X2\r\nG0 Y2\r\n"
            "G0 X0\r\nG0 Y0\r\nM30\r\n");
  constexpr int kLines = 13;
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> boxes;
  int readTo = 0;  // the last line the interpreter had read when Stop was pressed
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
      if (readTo != 0 || !veld::ctl_run_in_progress() || core->stopLine != 1) return;
      const int read = veld::ctl_run_steps().currentLine(core);
      if (read < kLines) return;
      readTo = read;
      f->ExecuteCommand(kCmdStop);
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
  EXPECT_GE(readTo, kLines) << "Stop was not pressed with the machine at the wait and the program read to its end";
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
  std::array<std::string, 3> shownBefore, shownAfter, settledRows;
  std::array<double, 3> positionsAfter{};
  std::string finalBox;
  int settle = 0;
  int steadyPolls = 0;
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
        // letters) in the coordinates the core has settled on (the work offset is put in force
        // after the display's first rows on a loaded computer), and its rows stay put: then F6.
        for (int a = 0; a < 3; ++a)
          if (display->View()->RowText(a).find_first_of("0123456789") == std::string::npos) return;
        double offsets[4] = {};
        core->publisher->GetOffsets(offsets);
        for (int a = 0; a < 3; ++a)
          if (offsets[a] != core->totalOffset[a]) return;
        std::array<std::string, 3> rows;
        for (int a = 0; a < 3; ++a) rows[a] = display->View()->RowText(a);
        if (rows != settledRows) {
          settledRows = rows;
          steadyPolls = 0;
          return;
        }
        if (++steadyPolls < 5) return;
        shownBefore = rows;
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

// A step of the jog panel (its largest), Y down.
void PressJogStep(CMainFrame& frame) {
  frame.ExecuteCommand(cmd::kActivateJog);
  auto* jog = dynamic_cast<veld::CJogBar*>(frame.GetBar(FrameBar::Jog));
  if (jog == nullptr || jog->Dialog() == nullptr) return;
  veld::JogPanel& keys = jog->Dialog()->Panel();
  keys.SetIncrement(2, true);
  keys.OnJogButton(1, true);
  keys.OnJogButton(1, false);
}

// A verify after a run, and one after a jog step, draw the program from where the machine stands:
// G91 moves of 0.5 in along X, then 0.2 in down Y, from the end of the run, then from where the
// step left the machine; the second verify ends where the run that follows it ends. (A verify
// drew from the verify settings' tool position instead, the program's zero, a path the next run
// does not take.)
TEST_F(VeldmarkAcceptance, AVerifyAfterARunAndAfterAJogDrawsFromWhereTheMachineStandsToWhereTheNextRunEnds) {
  const std::string program = data_ + "AGAIN.NC";
  WriteText(program, "G20 G91\r\nG1 X0.5 F60\r\nG1 Y-0.2\r\nM30\r\n");
  WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Verify]\nSpeedIndex=12\nPlayerType=2\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Step { Run, Verify, Jog, Ended };
  // F5, F6, a jog step, F6, F5.
  const std::vector<Step> steps = {Step::Run, Step::Verify, Step::Jog, Step::Verify, Step::Run};
  size_t step = 0;
  bool waiting = false;  // for the step under way to end
  size_t boxesWanted = 0;  // one at the end of each run and verify begun
  int settle = 0;
  int jogPolls = 0;
  std::array<double, 3> last{};
  std::vector<std::array<double, 3>> stoodAt;  // where the machine stood at each step's start
  std::vector<std::vector<std::array<double, 3>>> drawn;  // each verify's points
  std::vector<std::array<double, 3>> runEnds;
  std::vector<std::string> boxes;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    QObject::connect(&poll, &QTimer::timeout, [&, core, f = &frame] {
      std::array<double, 3> now{};
      for (int a = 0; a < 3; ++a) now[a] = core->axes[a].pos;
      settle = now == last ? settle + 1 : 0;
      last = now;
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        if (steps[step] == Step::Verify) drawn.push_back(VerifyDrawnPoints());
        box->accept();
        return;
      }
      if (veld::ctl_run_in_progress() || veld::ctl_axes_moving(core, 0xF) != 0 || settle < 20) return;
      if (const CNCDoc* doc = ActiveNcDocument(*f); doc != nullptr && doc->IsRunLocked()) return;
      if (waiting) {
        if (boxes.size() < boxesWanted) return;
        if (steps[step] == Step::Jog && now == stoodAt.back()) {
          // The step has not moved the machine yet; a press the panel did not take is repeated.
          if (++jogPolls % 200 == 0) PressJogStep(*f);
          return;
        }
        if (steps[step] == Step::Run) runEnds.push_back(now);
        waiting = false;
        if (++step == steps.size()) {
          poll.stop();
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
        }
      }
      stoodAt.push_back(now);
      waiting = true;
      settle = 0;
      switch (steps[step]) {
        case Step::Run:
        case Step::Verify:
          ++boxesWanted;
          StartRunsFromTheDialog();
          PressOnEditor(*f, QKeySequence(steps[step] == Step::Run ? Qt::Key_F5 : Qt::Key_F6));
          return;
        case Step::Jog:
          PressJogStep(*f);
          return;
        case Step::Ended:
          return;
      }
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself at step " << step;
  EXPECT_EQ(boxes, std::vector<std::string>(4, "Normal Program Stop"));
  ASSERT_EQ(stoodAt.size(), 5u);
  ASSERT_EQ(drawn.size(), 2u);
  ASSERT_EQ(runEnds.size(), 2u);
  EXPECT_GT(std::fabs(stoodAt[3][1] - stoodAt[2][1]), 0.01) << "the jog step did not move the machine";
  for (size_t v = 0; v < 2; ++v) {
    SCOPED_TRACE("verify " + std::to_string(v + 1));
    const std::array<double, 3>& from = stoodAt[v == 0 ? 1 : 3];
    ASSERT_EQ(drawn[v].size(), 2u);
    const std::array<std::array<double, 3>, 2> expected = {
        std::array<double, 3>{from[0] + 0.5, from[1], from[2]}, std::array<double, 3>{from[0] + 0.5, from[1] - 0.2, from[2]}};
    for (size_t i = 0; i < 2; ++i)
      for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(drawn[v][i][a], expected[i][a], 1e-6) << "point " << i << " axis " << a;
  }
  // The verify moved nothing, and the run after the second verify ends where it ended.
  EXPECT_EQ(stoodAt[2], stoodAt[1]);
  EXPECT_EQ(stoodAt[4], stoodAt[3]);
  for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(runEnds[1][a], drawn[1].back()[a], 1e-6) << "axis " << a;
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

// A line the machine cannot carry out (a skip move on an input it has not got, an output it has
// not got) leaves the program with a warning the operator can read: it stays in the message bar
// while the moves after it run, to the last one, and it is written to the log. (The skip move's
// warning was cleared two steps of the run later, well under a second, and was in no log.)
TEST_F(VeldmarkAcceptance, AWarningOfALineLeftOutStaysInTheMessageBarAndIsLogged) {
  struct Case {
    const char* line;
    const char* warning;
  };
  const Case cases[] = {
      {"G31 X1 F10", "Input #32 is not on this machine: the program's skip moves (G31) on it are left out"},
      {"M62 H60", "Output 59 is not on this machine: the program's switching of it does nothing"},
  };
  // The log's folder (an earlier test in the process may have emptied the data folder).
  const std::string logFile = GetLog().GetLogFileName(false);
  std::filesystem::create_directories(std::filesystem::path(logFile).parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string program = data_ + "LEFTOUT.NC";
    // From where the machine stands, the move after the line ends 0.5 in down Y, and one more move
    // follows it.
    WriteText(program, std::string("G20 G91\r\nG0 X0.1\r\n") + c.line + "\r\nG1 Y-0.5 F60\r\nG1 X0.2\r\nM30\r\n");
    int argc = 0;
    vm::ui::Application application(argc, nullptr);
    std::vector<std::string> boxes;
    BarTextsOfARun bar;
    QTimer boxWatch;
    AnswerMessageBoxes(boxWatch, boxes);
    QTimer poll;
    VeldmarkRunHooks hooks;
    hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
      auto* messages = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
      ASSERT_NE(messages, nullptr);
      StartRunsFromTheDialog();
      bar.Start(*app.Core());
      application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
      QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), messages] { bar.Sample(*core, *messages, 0.45); });
      ExitWhenTheRunIsOver(poll, frame, [&] { return !boxes.empty(); });
    };
    RunToItsOwnEnd(application, {program}, hooks);
    EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
    EXPECT_EQ(bar.afterTheMove, c.warning) << "the bar's texts: " << ::testing::PrintToString(bar.shown);
    EXPECT_EQ(std::count(bar.shown.begin(), bar.shown.end(), std::string(c.warning)), 1)
        << ::testing::PrintToString(bar.shown);
    std::ifstream log(logFile, std::ios::binary);
    const std::string logged(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(logged.find(c.warning), std::string::npos) << "not in the log " << logFile << ":\n" << logged;
  }
}

}  // namespace
