// The whole program on the offscreen display: it starts on the demonstration machine, shows its
// main window, leaves a picture of it, and ends in order (workers joined, settings saved).
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/WorkerThreads.h"
#include "platform/testing/HermeticFolders.h"

#include "VELDMARK/shell/MainFrame.h"
#include "VeldmarkMain.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/UiTest.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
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
    WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n");
    WriteText(data_ + "#Demo/CtlIdent.ini", "[ControlType0]\nDescription=Demo\nConfigINI=TestCtl.cfg\n");
    std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/TestCtl.ini", std::ios::binary);
    WriteText(data_ + "#Demo/TestCtl.ini", std::string(std::istreambuf_iterator<char>(sample), {}));
    std::ifstream tools(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/QRZTools.INI", std::ios::binary);
    WriteText(data_ + "#Demo/QRZTools.INI", std::string(std::istreambuf_iterator<char>(tools), {}));
    const char* pictures = std::getenv("VM_UI_PICTURE_DIR");
    pictureDir_ = pictures != nullptr ? std::string(pictures) : vm::testing::MakeTempFolder("pictures").string();
  }
  void TearDown() override { veld::ctl_reset_services(); }

  std::string data_;
  std::string pictureDir_;
};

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

// Acts once on the first message box, from inside its own loop.
void OnMessageBox(std::function<void(QMessageBox*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    timer->stop();
    timer->deleteLater();
    act(box);
  });
  timer->start();
}

// A program document as the run sees it.
class DemoDocument : public veld::CtlRunDocument {
 public:
  std::string GetTitle() override { return "DEMO.NC"; }
  void SetRunLock(bool locked) override { locks.push_back(locked); }
  void ShowStopLine(int line, int) override { stopLine = line; }
  std::vector<bool> locks;
  int stopLine = -1;
};

// The whole road of a run: started on the UI thread, stepped by the run thread, its end reported
// to the message bar (1240), the core's end-of-run processing and the final status in a message
// box. The simulated axes move on only while the machine's status is read.
TEST_F(VeldmarkAcceptance, RunsTheDemoProgramToItsEndAndShowsTheFinalStatus) {
  std::ifstream sample(std::string(VELD_SAMPLES_DIR) + "/programs/DEMO.NC", std::ios::binary);
  const std::string program(std::istreambuf_iterator<char>(sample), {});
  ASSERT_FALSE(program.empty());
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  const std::string picture = pictureDir_ + "/veldmark-run-end.png";
  std::filesystem::remove(picture);
  DemoDocument document;
  std::string finalBox;
  int finalCode = -1;
  bool started = false;
  bool exited = false;
  veld::CtlCore* runCore = nullptr;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    runCore = core;
    // The program's text on the core's own text source, which the program deletes at its end.
    ASSERT_NE(core->textSource, nullptr);
    veld::TextSource_Attach(core->textSource, new veld::CTextBufferServer(program));
    // The end-of-run status comes as a message box over the main window: picture, then OK.
    OnMessageBox([&, core, frame = &frame](QMessageBox* box) {
      finalBox = box->text().toStdString();
      finalCode = veld::ctl_status_code(core);
      EXPECT_TRUE(vm::ui::SaveWindowPicture(frame, picture));
      box->accept();
    });
    application.Post([&, core] {
      veld::ctl_run_document(core, &document);
      started = true;
    });
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || exited || !started || finalBox.empty() || veld::ctl_run_in_progress()) return count < 12;
      exited = true;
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
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->done(0);
  });
  QObject::connect(&guard, &QTimer::timeout, [&runCore, &closer] {
    if (runCore != nullptr && veld::ctl_run_in_progress()) veld::ctl_set_status_code(runCore, veld::kCtlOperatorStop);
    closer.start();
    QCoreApplication::quit();
  });
  guard.start(120000);
  EXPECT_EQ(RunVeldmark(application, {}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(exited);
  // The program ran to its end: the normal end's status, and the document was locked for the run.
  char text[256] = {};
  EXPECT_EQ(finalCode, veld::kCtlNormalStop);
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlNormalStop, text));
  EXPECT_EQ(document.locks, (std::vector<bool>{true, false}));
  EXPECT_TRUE(std::filesystem::exists(picture));
  EXPECT_FALSE(veld::GetRunThread().Started());
  EXPECT_TRUE(ended);
  // Settings saved at the end: the window placement, the preferences and the user-rights table.
  GetAppProfile().SetProfileName("");
  EXPECT_FALSE(GetAppProfile().GetProfileString("WindowSettings", "MainWindowPos", "").empty());
  EXPECT_EQ(GetAppProfile().GetProfileInt("Preferences", "AutoSaveDelay", -1), 5);
  EXPECT_TRUE(std::filesystem::exists(data_ + "#Demo/Security.dat"));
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

}  // namespace
