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
#include "platform/profile/PrivateProfile.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <array>

namespace {

constexpr int kIdFileNew = 57600;
constexpr int kIdFileOpen = 57601;

// Starts whatever run the key asks for: Enter in the run-start dialog.
void StartRunsFromTheDialog() {
  OnModalWindow([](QWidget* w) {
    if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
    QTest::keyClick(w, Qt::Key_Return);
    return true;
  });
}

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
