#pragma once
// What the tests of the whole program on the offscreen display share: the demonstration machine
// in private folders, the operator's hand on modal windows and keys, and a run of the program
// that cannot hang.
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VeldmarkMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace veld_acceptance {

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class VeldmarkAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    vm::ui::testing::ToolkitApp();
    data_ = GetDataFolder();
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(GetHelpFolder());
    GetAppProfile().SetProfileName("");
    GetMachineSettings().SetMachineDir(nullptr);
    // The demonstration mill of the simulation control is the default machine.
    WriteText(data_ + "Controls.ini", "[DefaultType0]\nPath=.\\#Demo\\\n");
    WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n");
    WriteText(data_ + "#Demo/CtlIdent.ini", "[ControlType0]\nDescription=Demo\nConfigINI=TestCtl.cfg\n");
    std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/TestCtl.ini", std::ios::binary);
    WriteText(data_ + "#Demo/TestCtl.ini", std::string(std::istreambuf_iterator<char>(sample), {}));
    std::ifstream tools(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/QRZTools.INI", std::ios::binary);
    WriteText(data_ + "#Demo/QRZTools.INI", std::string(std::istreambuf_iterator<char>(tools), {}));
    // The solid verify engine's project template, as the installation delivers it.
    std::filesystem::copy_file(GetProgramFolder() + "TESTPREV.PR1", data_ + "TESTPREV.PR1",
                               std::filesystem::copy_options::overwrite_existing);
    pictureDir_ = vm::ui::testing::PictureFolder();
  }
  void TearDown() override { veld::ctl_reset_services(); }

  // DEMO.NC in the data folder; answers its path.
  std::string CopyDemoProgram() {
    std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/programs/DEMO.NC", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(sample), {});
    EXPECT_FALSE(text.empty());
    const std::string path = data_ + "DEMO.NC";
    WriteText(path, text);
    return path;
  }

  std::string data_;
  std::string pictureDir_;
};

// Offers every modal window to act, from inside the window's own loop, until act takes one
// (answers true).
inline void OnModalWindow(std::function<bool(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr || !act(w)) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

// Starts whatever run the key asks for: Enter in the run-start dialog.
inline void StartRunsFromTheDialog() {
  OnModalWindow([](QWidget* w) {
    if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
    QTest::keyClick(w, Qt::Key_Return);
    return true;
  });
}

// Closes the modal window in front as an operator who wants nothing: No to a question, else the
// box's own answer; any other dialog is cancelled. The box's text, when asked for.
inline bool AnswerModal(std::vector<std::string>* texts = nullptr) {
  QWidget* w = QApplication::activeModalWidget();
  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    if (texts != nullptr) texts->push_back(box->text().toStdString());
    if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
    else box->accept();
    return true;
  }
  if (auto* dialog = qobject_cast<QDialog*>(w)) {
    dialog->reject();
    return true;
  }
  return false;
}

// Presses keys as the operator does: on the active program's editor in the active main window.
inline void PressOnEditor(CMainFrame& frame, const QKeySequence& keys) {
  frame.activateWindow();
  QApplication::setActiveWindow(&frame);
  QWidget* target = &frame;
  if (CNCDoc* doc = ActiveNcDocument(frame); doc != nullptr && doc->EditorView() != nullptr) {
    target = doc->EditorView()->Control().Widget();
    target->setFocus();
  }
  QTest::keySequence(target, keys);
}

// Runs the program until it ends by itself; a guard answers every box and closes it when it
// hangs, so the test fails instead of hanging. Answers the exit code.
inline int RunGuarded(vm::ui::Application& application, const std::vector<std::string>& args, const VeldmarkRunHooks& hooks,
               bool* endedByItself, int limitMs = 120000) {
  QTimer guard;
  guard.setSingleShot(true);
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [] { AnswerModal(); });
  QObject::connect(&guard, &QTimer::timeout, [&closer] {
    if (veld::CtlCore* core = veld::ctl_get_core(); core != nullptr && veld::ctl_run_in_progress())
      veld::ctl_set_status_code(core, veld::kCtlOperatorStop);
    closer.start();
    QCoreApplication::quit();
  });
  guard.start(limitMs);
  const int code = RunVeldmark(application, args, hooks);
  *endedByItself = guard.isActive();
  return code;
}

// Runs the program until it ends by itself; the test fails when it does not or exits with a
// code other than 0.
inline void RunToItsOwnEnd(vm::ui::Application& application, const std::vector<std::string>& args,
                           const VeldmarkRunHooks& hooks) {
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, args, hooks, &endedByItself), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself";
}

// Every message box the program raises is written down in boxes and answered as the operator
// would; `watch` looks every 10 ms.
inline void AnswerMessageBoxes(QTimer& watch, std::vector<std::string>& boxes) {
  QObject::connect(&watch, &QTimer::timeout, [&boxes] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxes.push_back(box->text().toStdString());
    box->accept();
  });
  watch.start(10);
}

// Ends the program with its Exit command, once, as soon as no run is in progress, the run's end
// has let go of its document (the end is handed on after the run stops) and `over` holds; `poll`
// looks every 20 ms.
inline void ExitWhenTheRunIsOver(QTimer& poll, CMainFrame& frame, std::function<bool()> over) {
  QObject::connect(&poll, &QTimer::timeout, [&poll, f = &frame, over = std::move(over)] {
    if (!poll.isActive() || veld::ctl_run_in_progress() || !over()) return;
    if (const CNCDoc* doc = ActiveNcDocument(*f); doc != nullptr && doc->IsRunLocked()) return;
    poll.stop();
    f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
  });
  poll.start(20);
}

// The value of a row of the position display ("X    0.2500 in"), when it shows one.
inline std::optional<double> RowValue(const std::string& row) {
  if (row.size() < 2) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(row.c_str() + 1, &end);
  if (end == row.c_str() + 1) return std::nullopt;
  return value;
}

// How many pixels of the picture have the colour.
inline int CountPixels(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  return count;
}

}  // namespace veld_acceptance

using veld_acceptance::AnswerMessageBoxes;
using veld_acceptance::AnswerModal;
using veld_acceptance::CountPixels;
using veld_acceptance::ExitWhenTheRunIsOver;
using veld_acceptance::OnModalWindow;
using veld_acceptance::PressOnEditor;
using veld_acceptance::RowValue;
using veld_acceptance::RunGuarded;
using veld_acceptance::RunToItsOwnEnd;
using veld_acceptance::StartRunsFromTheDialog;
using veld_acceptance::VeldmarkAcceptance;
using veld_acceptance::WriteText;
