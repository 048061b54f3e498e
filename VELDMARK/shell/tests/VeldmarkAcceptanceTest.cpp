// The whole program on the offscreen display: it starts on the demonstration machine, shows its
// main window, leaves a picture of it, and ends in order (workers joined, settings saved).
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/controls/CMyToolBar.h"
#include "VELDMARK/shell/displays/CDlgMachineStatus.h"
#include "VELDMARK/shell/displays/CMachineInfoView.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/WorkerThreads.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "VELDMARK/shell/commands/CommandTable.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/testing/HermeticFolders.h"

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "platform/ui/ControlId.h"
#include "VeldmarkHelp.h"
#include "VeldmarkMain.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/UiTest.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/profile/PrivateProfile.h"

#include "AcceptanceSupport.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/shell/testing/DemoDataFolder.h"

namespace {

TEST_F(VeldmarkAcceptance, AWorkerSendingToTheUiThreadDoesNotHoldUpTheEnd) {
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::thread worker;
  std::atomic<int> sends{0};
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    // A registered worker that keeps handing work to the UI thread and only stops when that
    // fails: the end of the program must release it while it waits for its workers.
    std::atomic<bool> registered{false};
    worker = std::thread([&app, &application, &sends, &registered] {
      app.RegisterThread(veld::CurrentThreadWorkerHandle());
      registered = true;
      while (application.Send([&sends] { ++sends; })) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!registered) std::this_thread::yield();
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count == 12 && sends.load() > 0 && frame->isVisible()) frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return count < 12 || sends.load() == 0;
    });
  };
  hooks.ended = [](CQOVA32App& app) { EXPECT_EQ(app.Workers().Count(), 0u); };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  ASSERT_TRUE(worker.joinable());
  worker.join();
  EXPECT_GT(sends.load(), 0);
}


// The road of a run as the operator takes it: DEMO.NC opened in the editor, F5, OK in the
// run-start dialog, the run thread stepping it, its end reported to the message bar (1240), the
// core's end-of-run processing and the final status in a message box over the program's window,
// with the position display at the program's last point. The simulated axes move on only while
// the machine's status is read.
TEST_F(VeldmarkAcceptance, RunsTheDemoProgramInTheEditorToItsEndAndShowsTheFinalStatus) {
  const std::string program = CopyDemoProgram();
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  const std::string picture = pictureDir_ + "/veldmark-run-end.png";
  std::filesystem::remove(picture);
  std::string finalBox;
  int finalCode = -1;
  bool started = false;
  bool exited = false;
  int lines = 0;
  veld::CtlCore* runCore = nullptr;
  CNCDoc* doc = nullptr;
  std::vector<bool> locks;
  std::array<std::string, 3> endRows;  // the position display's X, Y and Z over the final box
  // Where the machine stood when the run ended, in work coordinates.
  std::array<double, 3> endedAt{-1, -1, -1};
  // While the program runs, a picture with the four live displays and what they show.
  const std::string displaysPicture = pictureDir_ + "/veldmark-displays.png";
  std::filesystem::remove(displaysPicture);
  struct Seen {
    std::string positionZ;
    std::string block;
    std::array<std::string, kInfoLineSlots> lines;
    std::string feed;
    bool panel = false;
    int mode = -1;
  } seen;
  QTimer during;
  during.setInterval(20);
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    runCore = core;
    // Room for every display.
    frame.resize(1024, 768);
    QObject::connect(&during, &QTimer::timeout, [&, core, f = &frame, a = &app] {
      if ((veld::ctl_status(core) & veld::kStRunning) == 0 || core->stopLine < 4) return;
      during.stop();
      auto* position = dynamic_cast<CWndPos*>(f->GetBar(FrameBar::Position));
      auto* info = dynamic_cast<CMachineInfoBar*>(f->GetBar(FrameBar::MachineInfo));
      auto* strip = dynamic_cast<CDlgMachineStatus*>(f->GetBar(FrameBar::MachineStatus));
      ASSERT_TRUE(position != nullptr && info != nullptr && strip != nullptr);
      info->View()->repaint();
      seen.positionZ = position->View()->RowText(2);
      seen.block = info->View()->Model().Value(6);
      seen.lines = info->View()->DrawnLines();
      seen.feed = strip->FeedLabel()->text().toStdString();
      seen.mode = a->GetRunMode();
      seen.panel = f->GetBar(FrameBar::Panel) != nullptr && f->GetBar(FrameBar::Panel)->Widget()->isVisible();
      EXPECT_TRUE(vm::ui::SaveWindowPicture(f, displaysPicture));
    });
    during.start();
    doc = ActiveNcDocument(frame);
    ASSERT_NE(doc, nullptr);
    lines = doc->EditorView()->Control().LineCount();
    // F5 opens the run-start dialog with DEMO.NC chosen; Enter presses its default button.
    OnModalWindow([&](QWidget* w) {
      if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      started = true;
      return true;
    });
    // The end-of-run status comes as a message box over the main window: picture, then OK.
    OnModalWindow([&, core, frame = &frame](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return false;
      finalBox = box->text().toStdString();
      finalCode = veld::ctl_status_code(core);
      if (auto* position = dynamic_cast<CWndPos*>(frame->GetBar(FrameBar::Position))) {
        for (int row = 0; row < 3; ++row) endRows[static_cast<size_t>(row)] = position->View()->RowText(row);
      }
      for (int a = 0; a < 3; ++a) endedAt[a] = core->axes[a].pos - core->totalOffset[a];
      EXPECT_TRUE(vm::ui::SaveWindowPicture(frame, picture));
      box->accept();
      return true;
    });
    application.Post([&, frame = &frame] {
      PressOnEditor(*frame, QKeySequence(Qt::Key_F5));
      locks.push_back(doc->IsRunLocked());
    });
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || exited || !started || finalBox.empty() || veld::ctl_run_in_progress()) return count < 12;
      exited = true;
      locks.push_back(doc->IsRunLocked());
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  bool ended = false;
  hooks.ended = [&](CQOVA32App& app) {
    ended = true;
    EXPECT_EQ(app.Workers().Count(), 0u);
    EXPECT_NE(app.GetStateFlags() & kAppShuttingDown, 0u);
    EXPECT_EQ(app.Core()->textSource, nullptr);
  };
  QTimer guard;
  guard.setSingleShot(true);
  // A run that never ends is stopped as the operator would, and every box it raises afterwards is
  // answered, so the program can end and the test fails instead of hanging.
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [] { AnswerModal(); });
  QObject::connect(&guard, &QTimer::timeout, [&runCore, &closer] {
    if (runCore != nullptr && veld::ctl_run_in_progress()) veld::ctl_set_status_code(runCore, veld::kCtlOperatorStop);
    closer.start();
    QCoreApplication::quit();
  });
  guard.start(120000);
  EXPECT_EQ(RunVeldmark(application, {program}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(exited);
  EXPECT_EQ(lines, 11);
  // The program ran to its end: the normal end's status; the document was locked for the run and
  // not after it.
  char text[256] = {};
  EXPECT_EQ(finalCode, veld::kCtlNormalStop);
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlNormalStop, text));
  // DEMO.NC ends over its start point at Z 0.1.
  const std::array<double, 3> programEnd{0, 0, 0.1};
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(endedAt[a], programEnd[a], 1e-9) << "axis " << a;
  EXPECT_EQ(locks, (std::vector<bool>{true, false}));
  // The machine stands where DEMO.NC leaves it: X0 Y0 Z0.1 of the work, as the display shows it
  // (four places of an inch).
  const double end[] = {0.0, 0.0, 0.1};
  for (size_t axis = 0; axis < 3; ++axis) {
    const std::optional<double> shown = RowValue(endRows[axis]);
    ASSERT_TRUE(shown.has_value()) << "row " << axis << ": " << endRows[axis];
    EXPECT_NEAR(*shown, end[axis], 0.00005) << endRows[axis];
  }
  EXPECT_TRUE(std::filesystem::exists(picture));
  EXPECT_FALSE(veld::GetRunThread().Started());
  EXPECT_TRUE(ended);
  // The displays followed the run: Z in the position display, the current block with the lines
  // around it in the machine information, the feed in the status strip, the panel beside them.
  EXPECT_TRUE(std::filesystem::exists(displaysPicture));
  EXPECT_EQ(seen.positionZ.substr(0, 1), "Z");
  EXPECT_EQ(seen.positionZ.substr(seen.positionZ.size() - 2), "in");
  EXPECT_FALSE(seen.block.empty());
  EXPECT_FALSE(seen.lines[1].empty());
  EXPECT_FALSE(seen.feed.empty());
  EXPECT_TRUE(seen.panel);
  EXPECT_EQ(seen.mode, veld::kRunModeRun);
  // Settings saved at the end: the window placement, the preferences and the user-rights table.
  GetAppProfile().SetProfileName("");
  EXPECT_FALSE(GetAppProfile().GetProfileString("WindowSettings", "MainWindowPos", "").empty());
  EXPECT_EQ(GetAppProfile().GetProfileInt("Preferences", "AutoSaveDelay", -1), 5);
  EXPECT_TRUE(std::filesystem::exists(data_ + "#Demo/Security.dat"));
}

TEST_F(VeldmarkAcceptance, VerifiesTheDemoProgramIntoTheVerifyWindow) {
  const std::string program = CopyDemoProgram();
  // No pause after a verified move; the centre-line player.
  WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n[Verify]\nSpeedIndex=12\nPlayerType=2\n");
  // The verify starts where the machine stands: over the stock, 0.1 in above the square's corner
  // (the mill's work offset is X 2, Y -4, Z -3), where the program's first move goes.
  const std::string stateFile = data_ + "#Demo/TestCtl.ini";
  const std::array<double, 3> overTheStock{2, -4, -2.9};
  for (int a = 0; a < 3; ++a)
    vm::profile::WriteProfileString(stateFile, "Axis" + std::to_string(a), "Pos", std::to_string(overTheStock[a]));
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  const std::string picture = pictureDir_ + "/veldmark-verify.png";
  std::filesystem::remove(picture);
  std::string finalBox;
  bool started = false;
  bool exited = false;
  bool barShown = false;
  unsigned recorded = 0;
  unsigned played = 0;
  int feedPixels = 0;
  veld::CtlCore* runCore = nullptr;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    runCore = app.Core();
    ASSERT_NE(CVerifyView::Instance(), nullptr);
    OnModalWindow([&](QWidget* w) {
      if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      started = true;
      return true;
    });
    // At the end of the verify: what was recorded has been drawn; a picture of the verify window.
    OnModalWindow([&, frame = &frame](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return false;
      finalBox = box->text().toStdString();
      auto* bar = dynamic_cast<CVerifyFrame*>(frame->GetBar(FrameBar::Verify));
      barShown = bar != nullptr && bar->IsBarVisible() != 0;
      CVerifyView* view = CVerifyView::Instance();
      view->Model().WaitPlaybackIdle();
      recorded = view->Model().m_pRecorder->Size();
      played = view->Model().m_nPlayPos;
      QApplication::processEvents();
      feedPixels = CountPixels(view->Picture(), QColor(0x00, 0xC8, 0xC8));
      if (bar != nullptr) {
        EXPECT_TRUE(vm::ui::SaveWindowPicture(bar->Parent(), picture));
      }
      box->accept();
      return true;
    });
    application.Post([frame = &frame] { PressOnEditor(*frame, QKeySequence(Qt::Key_F6)); });
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || exited || !started || finalBox.empty() || veld::ctl_run_in_progress()) return count < 12;
      exited = true;
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  QTimer guard;
  guard.setSingleShot(true);
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [] { AnswerModal(); });
  QObject::connect(&guard, &QTimer::timeout, [&runCore, &closer] {
    if (runCore != nullptr && veld::ctl_run_in_progress()) veld::ctl_set_status_code(runCore, veld::kCtlOperatorStop);
    closer.start();
    QCoreApplication::quit();
  });
  guard.start(120000);
  EXPECT_EQ(RunVeldmark(application, {program}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(exited);
  char text[256] = {};
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlNormalStop, text));
  EXPECT_TRUE(barShown);
  // The tool in the spindle and the program's seven moves (the quarter-inch square), all played.
  EXPECT_EQ(recorded, 22u + 7 * 14u);
  EXPECT_EQ(played, recorded);
  EXPECT_GT(feedPixels, 40) << "no tool path drawn";
  EXPECT_TRUE(std::filesystem::exists(picture));
  // The view's settings went back to the profile at the end.
  GetAppProfile().SetProfileName("");
  EXPECT_EQ(GetAppProfile().GetProfileInt("Verify", "SpeedIndex", -1), 12);
}

// File > Print Preview on the open program: the pages in the preview window, the frame in its
// preview mode (message, page count and clock panes; the message and machine status bars
// hidden) and back after it; then F1's help window on the contents page of the shipped pages.
TEST_F(VeldmarkAcceptance, PrintPreviewShowsTheProgramsPagesAndF1TheHelp) {
  const std::string program = CopyDemoProgram();
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  const std::string previewPicture = pictureDir_ + "/veldmark-print-preview.png";
  const std::string helpPicture = pictureDir_ + "/veldmark-help.png";
  std::filesystem::remove(previewPicture);
  std::filesystem::remove(helpPicture);
  std::vector<std::string> previewPanes;
  bool barsHidden = false, barsBack = false, panesBack = false, done = false;
  int pages = 0;
  QString helpTitle;
  QString helpText;
  std::string helpKey;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    frame.resize(1024, 768);
    application.AddIdleHandler([&, f = &frame](long count) {
      if (count != 12 || done) return count < 12;
      done = true;
      EXPECT_NE(OpenNcDocument(*f, program), nullptr);
      QApplication::processEvents();
      EXPECT_NE(ActiveNcDocument(*f), nullptr);
      auto barShown = [f](FrameBar bar) {
        vm::ui::Window* w = f->GetBar(bar);
        return w != nullptr && w->Widget() != nullptr && w->Widget()->isVisibleTo(f);
      };
      OnModalWindow([&, f](QWidget* w) {
        auto* preview = qobject_cast<QDialog*>(w);
        if (preview == nullptr || !w->inherits("QPrintPreviewDialog") || !f->InPrintPreview()) return false;
        for (int i = 0; i < f->PaneCount(); ++i) previewPanes.push_back(f->PaneText(i));
        barsHidden = !barShown(FrameBar::Message) && !barShown(FrameBar::MachineStatus);
        QApplication::processEvents();
        EXPECT_TRUE(vm::ui::SaveWindowPicture(f, previewPicture));
        preview->reject();
        return true;
      });
      f->UpdateCommandStates();
      EXPECT_TRUE(f->ExecuteCommand(kIdFilePrintPreview));
      pages = previewPanes.size() == 3 ? std::atoi(previewPanes[1].c_str()) : 0;
      panesBack = !f->InPrintPreview() && f->PaneCount() == 8 && f->PaneIndex(kPaneHomed) == 1 &&
                  f->PaneIndex(kPaneClock) == 7 && f->PaneIndex(kPanePages) == -1;
      barsBack = barShown(FrameBar::Message) && barShown(FrameBar::MachineStatus);
      // F1 is the Help command; it opens the help window on the contents.
      if (QAction* help = f->Command(kIdHelp)) helpKey = help->shortcut().toString().toStdString();
      EXPECT_TRUE(f->ExecuteCommand(kIdHelp));
      if (auto* window = f->findChild<QWidget*>(QStringLiteral("help"))) {
        auto* browser = window->findChild<QTextBrowser*>();
        helpTitle = browser->documentTitle();
        helpText = browser->toPlainText();
        QApplication::processEvents();
        EXPECT_TRUE(vm::ui::SaveWindowPicture(window, helpPicture));
        window->close();
      }
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  ASSERT_EQ(previewPanes.size(), 3u) << "the preview did not show";
  EXPECT_GE(pages, 1);
  EXPECT_EQ(previewPanes[1], " " + std::to_string(pages) + (pages == 1 ? " Page" : " Pages"));
  EXPECT_FALSE(previewPanes[2].empty()) << "the clock";
  EXPECT_TRUE(barsHidden);
  EXPECT_TRUE(panesBack);
  EXPECT_TRUE(barsBack);
  EXPECT_TRUE(std::filesystem::exists(previewPicture));
  EXPECT_EQ(helpKey, "F1");
  EXPECT_EQ(helpTitle.toStdString(), "VELDMARK Help");
  EXPECT_TRUE(helpText.contains(QStringLiteral("Print Preview")) || helpText.contains(QStringLiteral("Programs")))
      << helpText.toStdString();
  EXPECT_TRUE(std::filesystem::exists(helpPicture));
}

// Help > Index shows the index page; Shift+F1 (or the tool bar's Context Help button) makes the
// next click show the help of what was clicked, without running its command; Escape ends it.
TEST_F(VeldmarkAcceptance, TheIndexAndContextHelpShowTheirPages) {
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  bool contextEnabled = false, buttonEnabled = false, activeAfterKey = false, activeAfterEscape = true;
  QString indexTitle, clickedTitle, afterEscapeTitle, panelTitle, defaultTitle;
  int homeRuns = 0;
  bool done = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    application.AddIdleHandler([&, f = &frame](long count) {
      if (count != 12 || done) return count < 12;
      done = true;
      f->UpdateCommandStates();
      QAction* context = f->Command(kIdContextHelp);
      contextEnabled = context != nullptr && context->isEnabled();
      QToolButton* contextButton = nullptr;
      QToolButton* homeButton = nullptr;
      for (QToolButton* button : f->findChildren<QToolButton*>()) {
        if (button->defaultAction() == context) contextButton = button;
        if (button->defaultAction() != nullptr && button->defaultAction() == f->Command(cmd::kHome)) homeButton = button;
      }
      buttonEnabled = contextButton != nullptr && contextButton->isEnabled();
      auto title = [f] {
        auto* window = f->findChild<QWidget*>(QStringLiteral("help"));
        return window != nullptr ? window->findChild<QTextBrowser*>()->documentTitle() : QString();
      };
      EXPECT_TRUE(f->ExecuteCommand(kIdHelpIndex));
      indexTitle = title();
      // The key, then a click on the Home button: its help, not its command.
      f->OnCommand(cmd::kHome, [&homeRuns] { ++homeRuns; });
      PressOnEditor(*f, QKeySequence(Qt::SHIFT | Qt::Key_F1));
      activeAfterKey = ContextHelpActive();
      if (homeButton != nullptr) QTest::mouseClick(homeButton, Qt::LeftButton);
      clickedTitle = title();
      // The button, then Escape: no help, the mode ends.
      if (contextButton != nullptr) QTest::mouseClick(contextButton, Qt::LeftButton);
      PressOnEditor(*f, QKeySequence(Qt::Key_Escape));
      activeAfterEscape = ContextHelpActive();
      afterEscapeTitle = title();
      // A button of the operator panel: the panel's page.
      auto* panelBar = dynamic_cast<CPanelBar*>(f->GetBar(FrameBar::Panel));
      QWidget* cycleStart = panelBar != nullptr && panelBar->Panel() != nullptr
                                ? vm::ui::FindControl(panelBar->Panel(), 1051)
                                : nullptr;
      EXPECT_NE(cycleStart, nullptr);
      PressOnEditor(*f, QKeySequence(Qt::SHIFT | Qt::Key_F1));
      if (cycleStart != nullptr) QTest::mouseClick(cycleStart, Qt::LeftButton);
      panelTitle = title();
      EXPECT_TRUE(f->ExecuteCommand(kIdDefaultHelp));
      defaultTitle = title();
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  RunToItsOwnEnd(application, {}, hooks);
  EXPECT_TRUE(contextEnabled);
  EXPECT_TRUE(buttonEnabled);
  EXPECT_EQ(indexTitle.toStdString(), "VELDMARK Help Index");
  EXPECT_TRUE(activeAfterKey);
  EXPECT_EQ(clickedTitle.toStdString(), "The machine");
  EXPECT_EQ(homeRuns, 0);
  EXPECT_FALSE(activeAfterEscape);
  EXPECT_EQ(afterEscapeTitle.toStdString(), "The machine");
  EXPECT_EQ(panelTitle.toStdString(), "The operator panel");
  EXPECT_EQ(defaultTitle.toStdString(), "VELDMARK Help");
}

TEST_F(VeldmarkAcceptance, StartsOnTheDemoMachineShowsItsWindowAndEndsInOrder) {
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  const std::string picture = pictureDir_ + "/veldmark-main.png";
  std::filesystem::remove(picture);
  bool shown = false;
  bool idlePassed = false;
  bool ended = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    shown = frame.isVisible() && !frame.FirstShowPending() && frame.TimerRunning();
    EXPECT_EQ(frame.Core(), app.Core());
    // The operator message bar is hosted along the bottom of the frame.
    EXPECT_NE(frame.GetBar(FrameBar::Message), nullptr);
    // The inputs and outputs bars hold a button per configured input and output, with the
    // seed images of the program's artwork.
    auto* outputs = dynamic_cast<CWndOutputs*>(frame.GetBar(FrameBar::Outputs));
    auto* inputs = dynamic_cast<CWndInputs*>(frame.GetBar(FrameBar::Inputs));
    ASSERT_NE(outputs, nullptr);
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(outputs->ButtonCount(), static_cast<int>(app.Core()->outputMap.size()));
    EXPECT_EQ(inputs->ButtonCount(), static_cast<int>(app.Core()->inputMap.size()));
    EXPECT_GT(outputs->ButtonCount(), 0);
    EXPECT_EQ(frame.ImageCount(true), 32);
    EXPECT_EQ(veld::ctl_get_core(), app.Core());
    // The machine's tool library reached the core.
    EXPECT_EQ(app.ToolLibraryPath(), data_ + "#Demo/QRZTools.INI");
    EXPECT_TRUE(veld::ctl_tool_valid(app.Core(), 2));
    EXPECT_EQ(veld::ctl_tool_station(app.Core(), 2), 1);
    // Once the program has fallen idle: the picture, then Exit as the operator would choose it.
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || idlePassed) return count < 12;
      idlePassed = true;
      EXPECT_TRUE(vm::ui::SaveWindowPicture(frame, picture));
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  hooks.ended = [&](CQOVA32App& app) {
    ended = true;
    EXPECT_EQ(app.Workers().Count(), 0u);
    EXPECT_NE(app.GetStateFlags() & kAppShuttingDown, 0u);
  };
  // A safety net: a program that does not end by itself is closed after a while.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(shown);
  EXPECT_TRUE(idlePassed);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(std::filesystem::exists(picture));
  // Settings saved: the window layout, the preferences and the user-rights table.
  GetAppProfile().SetProfileName("");
  EXPECT_EQ(GetAppProfile().GetProfileInt("Defaults", "WindowStateVersion", 0), 1);
  EXPECT_FALSE(GetAppProfile().GetProfileString("WindowSettings", "MainWindowPos", "").empty());
  EXPECT_EQ(GetAppProfile().GetProfileInt("Preferences", "AutoSaveDelay", -1), 5);
  EXPECT_TRUE(std::filesystem::exists(data_ + "#Demo/Security.dat"));
}

// A fresh installation's data folder, as the build lays it out: the program starts on the
// demonstration mill of the simulation control with its tool library, and says nothing.
TEST_F(VeldmarkAcceptance, StartsOnTheShippedDemonstrationData) {
  for (const auto& entry : std::filesystem::directory_iterator(data_)) std::filesystem::remove_all(entry.path());
  const std::filesystem::path root = std::filesystem::path(data_).parent_path().parent_path().parent_path();
  ASSERT_TRUE(veld::testing::LayOutShippedDemoData(root));
  // Only the tip of the day is left out.
  std::ofstream(data_ + "VELDMARK.ini", std::ios::app) << "[Tip]\nStartUp=1\n";
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::string machine, tools;
  bool toolFound = false;
  bool logsCalls = true, logsMessages = false;
  std::vector<std::string> boxes;
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&boxes] { AnswerModal(&boxes); });
  boxWatch.start(2);
  bool exited = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    machine = GetMachineSettings().GetMachineDir();
    tools = app.ToolLibraryPath();
    toolFound = veld::ctl_tool_valid(app.Core(), 2);
    logsCalls = GetLog().IsLogged(LOG_VORN_API);
    logsMessages = GetLog().IsLogCategory(LOG_VERBOSE) && GetLog().IsLogCategory(LOG_WARNING);
    application.AddIdleHandler([&, f = &frame](long count) {
      if (count != 12 || exited) return count < 12;
      exited = true;
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself);
  EXPECT_EQ(machine, data_ + "#Demo/");
  EXPECT_EQ(tools, data_ + "#Demo/QRZTools.INI");
  EXPECT_TRUE(toolFound);
  // The installation's log mask leaves out the line a controller call would write (hundreds a
  // second on a card) and keeps the program's messages.
  EXPECT_FALSE(logsCalls);
  EXPECT_TRUE(logsMessages);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(VeldmarkAcceptance, TheMessageBarShowsTheControlAndRunSettingsOpenWithinTheUserRights) {
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  int dialogsSeen = 0;
  std::vector<bool> opened;
  bool checked = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    // The first layout gave the bar its default text: the control's description first.
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(app.Core(), nullptr);
    EXPECT_FALSE(app.Core()->description.empty());
    EXPECT_EQ(bar->MessageButton()->WindowText().rfind(app.Core()->description, 0), 0u)
        << bar->MessageButton()->WindowText();
    // Every run settings dialog that opens is closed again from inside its own loop.
    auto* closer = new QTimer(&frame);
    closer->setInterval(5);
    QObject::connect(closer, &QTimer::timeout, [&dialogsSeen] {
      if (auto* dialog = dynamic_cast<veld::RunSettingsDialog*>(QApplication::activeModalWidget())) {
        ++dialogsSeen;
        static_cast<QDialog*>(dialog)->reject();
      }
    });
    closer->start();
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || checked) return count < 12;
      checked = true;
      // Allowed: the command opens the dialog; refused in the user rights: nothing opens.
      const std::uint32_t adminMode = app.Security().off;
      app.Security().off = 0;
      for (bool allowed : {true, false}) {
        app.Security().SetAllowed(veld::kCmdRunSettings, allowed);
        const int before = dialogsSeen;
        frame->ExecuteCommand(veld::kCmdRunSettings);
        opened.push_back(dialogsSeen > before);
      }
      app.Security().SetAllowed(veld::kCmdRunSettings, true);
      app.Security().off = adminMode;
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(checked);
  EXPECT_EQ(opened, (std::vector<bool>{true, false}));
}


// Every key of the main window runs its command: the keys the menus show are the keys that work,
// whether a tool bar made the command's action first or not. The editor keeps none of them for
// itself: Ctrl+L locks the program, it never cuts a line.
TEST_F(VeldmarkAcceptance, EveryKeyOfTheMainWindowRunsItsCommand) {
  const std::string program = CopyDemoProgram();
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::map<int, std::string> keyOf;     // command -> its key, for the messages
  std::vector<int> ran, notRun;          // enabled commands whose key ran them, or did not
  std::vector<std::string> boxes;
  std::vector<int> lineCounts;
  std::vector<bool> lockedAfter;
  bool done = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    // Every dialog or question a command opens is closed again as the operator would cancel it.
    auto* closer = new QTimer(&frame);
    closer->setInterval(5);
    QObject::connect(closer, &QTimer::timeout, [&boxes] { AnswerModal(&boxes); });
    closer->start();
    application.Post([&, f = &frame] {
      CNCDoc* demo = ActiveNcDocument(*f);
      ASSERT_NE(demo, nullptr);
      vm::ui::EditorControl& editor = demo->EditorView()->Control();
      // Opened read-only (LockFiles); Ctrl+L unlocks it, and in the unlocked editor locks it again.
      for (int i = 0; i < 2; ++i) {
        f->UpdateCommandStates();
        PressOnEditor(*f, QKeySequence(Qt::CTRL | Qt::Key_L));
        lineCounts.push_back(editor.LineCount());
        lockedAfter.push_back(demo->GetTextServer()->IsLocked());
      }
      // Then every key of every command, one after the other.
      std::vector<std::pair<int, QAction*>> actions;
      for (int id : f->CommandIds()) {
        QAction* action = f->Command(id);
        if (!action->shortcuts().isEmpty()) actions.emplace_back(id, action);
      }
      for (const auto& [id, action] : actions) {
        f->UpdateCommandStates();
        if (!action->isEnabled()) continue;
        const QKeySequence key = action->shortcuts().front();
        keyOf[id] = key.toString().toStdString();
        int triggered = 0;
        const auto connection = QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
        PressOnEditor(*f, key);
        QObject::disconnect(connection);
        (triggered == 1 && f->HasCommandHandler(id) ? ran : notRun).push_back(id);
      }
      done = true;
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  ASSERT_TRUE(done);
  EXPECT_EQ(lineCounts, (std::vector<int>{11, 11})) << "Ctrl+L cut a line";
  EXPECT_EQ(lockedAfter, (std::vector<bool>{false, true}));
  for (int id : notRun) ADD_FAILURE() << "the key " << keyOf[id] << " did not run command " << id;
  // The keys the operator reaches for first are among them: Run/Continue, Verify, New, Open, Save.
  for (int id : {32771, 32782, 57600, 57601, 57603})
    EXPECT_NE(std::find(ran.begin(), ran.end(), id), ran.end()) << "command " << id << " ran by no key";
  EXPECT_EQ(keyOf[32771], "F5");
  EXPECT_EQ(keyOf[32782], "F6");
}

// Continue (the bar's green button, or F5) goes on with the program that runs, in its own window:
// the window of another open program does not come to the front.
TEST_F(VeldmarkAcceptance, ContinueKeepsTheRunningProgramActive) {
  const std::string aaa = data_ + "AAA.NC";
  const std::string bbb = data_ + "BBB.NC";
  WriteText(aaa, "(AAA)\r\nG0 X0 Y0\r\nM30\r\n");
  WriteText(bbb, "(BBB)\r\nG0 X0 Y0\r\nM0\r\nG0 X0.01\r\nM0\r\nG0 X0\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  CNCDoc* running = nullptr;
  std::vector<std::string> activeAfterContinue;
  std::vector<std::string> boxes;
  int finalCode = -1;
  int step = 0;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    running = OpenNcDocument(frame, bbb);
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(frame.Children().size(), 2u);
    ASSERT_EQ(ActiveNcDocument(frame), running);
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    ASSERT_NE(bar, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), f = &frame, bar] {
      if (QApplication::activeModalWidget() != nullptr) {
        finalCode = veld::ctl_status_code(core);
        AnswerModal(&boxes);
        return;
      }
      const bool paused = (veld::ctl_status(core) & veld::kStPaused) != 0 && bar->ContinueButton()->isVisible();
      switch (step) {
        case 0:
          running->QuickRun(false);
          step = 1;
          return;
        case 1:  // the first M0: the green button, clicked with the mouse
        case 2:  // the second: F5
          if (!paused) return;
          f->activateWindow();
          QApplication::setActiveWindow(f);
          if (step == 1) QTest::mouseClick(bar->ContinueButton(), Qt::LeftButton);
          else PressOnEditor(*f, QKeySequence(Qt::Key_F5));
          activeAfterContinue.push_back(ActiveNcDocument(*f) != nullptr ? ActiveNcDocument(*f)->Title() : "");
          ++step;
          return;
        default:
          if (veld::ctl_run_in_progress() || boxes.empty()) return;
          poll.stop();
          activeAfterContinue.push_back(ActiveNcDocument(*f) != nullptr ? ActiveNcDocument(*f)->Title() : "");
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      }
    });
    poll.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {aaa}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  EXPECT_EQ(activeAfterContinue, (std::vector<std::string>{"BBB.NC", "BBB.NC", "BBB.NC"}));
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
}

// A request from outside to end (SIGTERM, as `kill` or the end of the desktop session sends it)
// ends the program in order, as File > Exit does; while a program runs, the run is stopped first.
void EndOnTerminationRequest(const std::string& data, bool duringRun) {
  const std::string slow = data + "SLOW.NC";
  WriteText(slow, "G90 G20\r\nG1 X5 F1\r\nM30\r\n");  // five minutes of feed
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  int endCode = -1;
  bool requested = false;
  bool ended = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    CNCDoc* doc = ActiveNcDocument(frame);
    ASSERT_NE(doc, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), doc] {
      if (QApplication::activeModalWidget() != nullptr) {
        AnswerModal();
        return;
      }
      if (requested) return;
      if (duringRun && !veld::ctl_run_in_progress()) {
        doc->QuickRun(false);
        return;
      }
      if (duringRun && (veld::ctl_status(core) & veld::kStPaused) != 0) return;  // the start pause
      requested = true;
      std::raise(SIGTERM);
    });
    poll.start(20);
  };
  hooks.ended = [&](CQOVA32App& app) {
    ended = true;
    EXPECT_EQ(app.Workers().Count(), 0u);
    EXPECT_NE(app.GetStateFlags() & kAppShuttingDown, 0u);
    endCode = veld::ctl_status_code(app.Core());
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {slow}, hooks, &endedByItself, 60000), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end on the request";
  EXPECT_TRUE(requested);
  EXPECT_TRUE(ended);
  // The run ended as Stop ends it. (Its box is answered by whichever looks first: this test's poll
  // or the exit itself, which closes every box that would keep the program from ending.)
  if (duringRun) {
    EXPECT_EQ(endCode, veld::kCtlOperatorStop);
  }
  // The orderly end saved the settings.
  GetAppProfile().SetProfileName("");
  EXPECT_FALSE(GetAppProfile().GetProfileString("WindowSettings", "MainWindowPos", "").empty());
  EXPECT_EQ(GetAppProfile().GetProfileInt("Defaults", "WindowStateVersion", 0), 1);
}

TEST_F(VeldmarkAcceptance, ATerminationRequestEndsTheProgramInOrder) { EndOnTerminationRequest(data_, false); }

TEST_F(VeldmarkAcceptance, ATerminationRequestDuringARunStopsTheRunThenEndsInOrder) {
  EndOnTerminationRequest(data_, true);
}

// A machine profile that is not one (random bytes in "TestCtl.ini") is reported by name, the
// control does not start on built-in defaults, and the file is never written into.
TEST_F(VeldmarkAcceptance, AMachineProfileThatIsNoSettingsFileIsReportedAndKept) {
  std::string garbage(2048, '\0');
  unsigned seed = 99;
  for (char& c : garbage) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  const std::string profile = data_ + "#Demo/TestCtl.ini";
  WriteText(profile, garbage);
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> texts;
  bool initDialogSeen = false;
  // The start-up's questions: the report, then "Error Initializing Control", answered Exit.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      texts.push_back(box->text().toStdString());
      box->accept();
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() != QStringLiteral("&Exit")) continue;
        initDialogSeen = true;
        button->click();
        return;
      }
      dialog->reject();
    }
  });
  answer.start();
  bool shown = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    shown = true;
    frame.ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
  };
  RunVeldmark(application, {}, hooks);
  EXPECT_FALSE(shown) << "the control started on built-in defaults";
  EXPECT_TRUE(initDialogSeen);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts[0].find("TestCtl.ini"), std::string::npos) << texts[0];
  std::ifstream in(profile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// The machine commands in the program: Set Position opens its dialog with a row per axis of the
// demonstration mill; a running program's value request is the "Input Value" dialog with its
// prompt, and stopping the program closes it within about a second.
TEST_F(VeldmarkAcceptance, TheMachineCommandsOpenTheirDialogsAndAStopClosesTheValuePrompt) {
  const std::string program = data_ + "ASK.NC";
  WriteText(program, "M124 P100 \"Depth?\" \"min=1 max=5\"\nG1 X0.5 F10\nM30\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::string setPositionTitle;
  int visibleRows = 0;
  std::string promptTitle;
  std::string promptText;
  QPointer<QWidget> prompt;
  QElapsedTimer sinceStop;
  qint64 closedAfterMs = -1;
  std::string finalBox;
  bool exited = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    OnModalWindow([&](QWidget* w) {
      auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
      if (dialog == nullptr || dynamic_cast<CDlgSetPosition*>(&dialog->Model()) == nullptr) return false;
      setPositionTitle = dialog->windowTitle().toStdString();
      for (int i = 0; i < 4; ++i)
        if (dialog->Control(kIdcAxisField0 + i) != nullptr && dialog->Control(kIdcAxisField0 + i)->isVisible()) ++visibleRows;
      static_cast<QDialog*>(dialog)->reject();
      return true;
    });
    application.Post([&, f = &frame, a = &app] {
      f->ExecuteCommand(cmd::kSetPosition);
      // Then the program with its value request: F5 and OK in the run-start dialog.
      OnModalWindow([](QWidget* w) {
        if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
        QTest::keyClick(w, Qt::Key_Return);
        return true;
      });
      OnModalWindow([&, a](QWidget* w) {
        auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
        if (dialog == nullptr || dynamic_cast<CDlgInputValue*>(&dialog->Model()) == nullptr) return false;
        promptTitle = dialog->windowTitle().toStdString();
        if (auto* label = qobject_cast<QLabel*>(dialog->Control(kIdcPromptText))) promptText = label->text().toStdString();
        prompt = dialog;
        sinceStop.start();
        a->OnStop();
        return true;
      });
      OnModalWindow([&](QWidget* w) {
        if (prompt != nullptr && prompt->isVisible()) return false;
        if (closedAfterMs < 0 && sinceStop.isValid()) closedAfterMs = sinceStop.elapsed();
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box == nullptr) return false;
        finalBox = box->text().toStdString();
        box->accept();
        return true;
      });
      PressOnEditor(*f, QKeySequence(Qt::Key_F5));
    });
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || exited || finalBox.empty() || veld::ctl_run_in_progress()) return count < 12;
      exited = true;
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
  EXPECT_EQ(setPositionTitle, "Set Position");
  EXPECT_EQ(visibleRows, 3);
  EXPECT_EQ(promptTitle, "Input Value");
  EXPECT_EQ(promptText, "Depth?");
  EXPECT_GE(closedAfterMs, 0);
  EXPECT_LT(closedAfterMs, 2500);
  char text[256] = {};
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlOperatorStop, text));
}

}  // namespace
