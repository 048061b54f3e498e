// The whole program on the offscreen display with an NC program open: started with the
// demonstration program on its command line, it opens it into its main window on the
// demonstration machine, leaves a picture of it, and ends in order; a program that chains to
// another one hands its run over to the chained program's document.
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/RecentFileList.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "platform/testing/HermeticFolders.h"

#include "VELDMARK/shell/MainFrame.h"
#include "VeldmarkMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/UiTest.h"
#include "platform/ui/testing/Pictures.h"

namespace {

std::string ReadSample(const std::string& relative) {
  std::ifstream in(std::string(VELD_SAMPLES_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The demonstration machine as the default machine, and the demonstration program in the data
// folder; answers the program's path.
std::string PrepareDemo(std::string& text) {
  vm::ui::testing::ToolkitApp();
  const std::string data = GetDataFolder();
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(GetHelpFolder());
  GetAppProfile().SetProfileName("");
  GetMachineSettings().SetMachineDir(nullptr);
  WriteText(data + "Controls.ini", "[DefaultType0]\nPath=.\\#Demo\\\n");
  WriteText(data + "VELDMARK.ini", "[Settings]\nDefaultMachine=0\n[Tip]\nStartUp=1\n");
  WriteText(data + "#Demo/CtlIdent.ini", "[ControlType0]\nDescription=Demo\nConfigINI=TestCtl.cfg\n");
  WriteText(data + "#Demo/TestCtl.ini", ReadSample("machines/DemoMill3/TestCtl.ini"));
  WriteText(data + "#Demo/QRZTools.INI", ReadSample("machines/DemoMill3/QRZTools.INI"));
  // The solid verify engine's project template, as the installation delivers it.
  std::filesystem::copy_file(GetProgramFolder() + "TESTPREV.PR1", data + "TESTPREV.PR1",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string program = data + "DEMO.NC";
  text = ReadSample("programs/DEMO.NC");
  WriteText(program, text);
  return program;
}

std::string PicturePath(const char* name) {
  const std::string path = vm::ui::testing::PictureFolder() + "/" + name;
  std::filesystem::remove(path);
  return path;
}

TEST(VeldmarkProgramTest, OpensTheDemoProgramIntoTheMainWindow) {
  std::string text;
  const std::string program = PrepareDemo(text);
  ASSERT_FALSE(text.empty());
  const std::string picture = PicturePath("veldmark-program.png");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  bool opened = false;
  bool idlePassed = false;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App&, CMainFrame& frame) {
    // The program named on the command line is open, alone.
    CNCDoc* doc = ActiveNcDocument(frame);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(frame.Children().size(), 1u);
    opened = true;
    EXPECT_EQ(doc->Title(), "DEMO.NC");
    // The editor holds the program with its lines; LockFiles (on by default) opens it read-only.
    EXPECT_EQ(doc->EditorView()->Control().LineCount(), 11);
    EXPECT_TRUE(doc->GetTextServer()->IsLocked());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->ChangedSinceAutoSave());
    application.AddIdleHandler([&, frame = &frame](long count) {
      if (count != 12 || idlePassed) return count < 12;
      idlePassed = true;
      EXPECT_EQ(frame->PaneText(frame->PaneIndex(kPaneDocLine)), "     1 :     11");
      EXPECT_TRUE(vm::ui::SaveWindowPicture(frame, picture));
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      return false;
    });
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {"-OFFLINE", program}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(opened);
  EXPECT_TRUE(idlePassed);
  EXPECT_TRUE(std::filesystem::exists(picture));
  // The program file is as it was: an unchanged program is not written at the end.
  std::ifstream in(program, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  veld::ctl_reset_services();
}

TEST(VeldmarkProgramTest, AChainBlockSwitchesTheRunToTheChainedProgram) {
  std::string demo;
  PrepareDemo(demo);
  const std::string data = GetDataFolder();
  const std::string first = data + "FIRST.NC";
  const std::string second = data + "SECOND.NC";
  // The name without its extension and in other letters: completed with the default extension
  // and found beside FIRST.NC.
  // Both programs write to one named output file, which stays open across the chain and is
  // closed (its records on disk) by the end of the run.
  const std::string records = (vm::testing::MakeTempFolder("records") / "log.txt").string();
  WriteText(first, "(FIRST)\r\nM22 (" + records + ") first\r\nM20\r\nsecond\r\nM30\r\n");
  WriteText(second, "(SECOND)\r\nM22 (" + records + ") second\r\nM30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  CNCDoc* firstDoc = nullptr;
  CNCDoc* chained = nullptr;
  bool started = false;
  bool ended = false;
  std::vector<std::string> boxes;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    firstDoc = ActiveNcDocument(frame);
    ASSERT_NE(firstDoc, nullptr);
    ASSERT_EQ(firstDoc->Title(), "FIRST.NC");
    QObject::connect(&poll, &QTimer::timeout, [&, core = app.Core(), frame = &frame] {
      // The run's boxes (its final status) are read and closed, from inside their own loops.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->close();
        return;
      }
      if (!started) {
        started = true;
        firstDoc->QuickRun(false);
        EXPECT_EQ(CNCDoc::RunningDocument(), firstDoc);
        return;
      }
      CNCDoc* running = CNCDoc::RunningDocument();
      if (running != nullptr && running != firstDoc) chained = running;
      if (veld::ctl_run_in_progress()) return;
      poll.stop();
      ended = true;
      EXPECT_EQ(veld::ctl_status_code(core), veld::kCtlNormalStop);
      // A loaded machine can run both programs between two polls: the chained document is then
      // the other open one (the core's program name below still shows the run went over to it).
      if (chained == nullptr)
        for (CNCDoc* doc : OpenNcDocuments())
          if (doc != firstDoc) chained = doc;
      EXPECT_NE(chained, nullptr) << "the run never switched to the chained program";
      if (chained != nullptr) {
        EXPECT_EQ(chained->Title(), "SECOND.NC");
        EXPECT_EQ(frame->Children().size(), 2u);
        // The core read the chained program's text; at the end neither document stays locked.
        EXPECT_EQ(core->textSource->path, chained->PathName());
        EXPECT_EQ(core->textSource->programName, "SECOND.NC");
        EXPECT_FALSE(chained->IsRunLocked());
      }
      EXPECT_FALSE(firstDoc->IsRunLocked());
      std::ifstream in(records, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), " first\n second\n");
      EXPECT_EQ(core->namedFiles, nullptr);
      EXPECT_EQ(CNCDoc::RunningDocument(), nullptr);
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    poll.start(10);
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {"-OFFLINE", first}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(started);
  EXPECT_TRUE(ended);
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  veld::ctl_reset_services();
}

}  // namespace

TEST(VeldmarkProgramTest, RenumberingPointsAReturnAtTheNewNumberOfItsLabel) {
  std::string demo;
  PrepareDemo(demo);
  const std::string path = GetDataFolder() + "SUBS.NC";
  // The sub-program returns to line N30 of the main program.
  WriteText(path, "N10 G00 X1\r\nM98 P100\r\nN30 G01 X2\r\nM30\r\nO100\r\nG00 X0\r\nM99 P30\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::string renumbered;
  bool modified = false;
  std::vector<std::string> boxes;
  VeldmarkRunHooks hooks;
  QTimer start;
  QTimer press;
  // Inside the message loop, as the operator's command would run.
  auto RenumberIn = [&](CMainFrame& frame, veld::CtlCore* core) {
    CNCDoc* doc = ActiveNcDocument(frame);
    ASSERT_NE(doc, nullptr);
    doc->OnCommand(kIdLock);  // LockFiles opened it read-only
    ASSERT_FALSE(doc->GetTextServer()->IsLocked());
    // The core builds its sub-program table from the program before the returns are renumbered.
    core->statusWord.fetch_or(veld::kStSubPrograms);
    QObject::connect(&press, &QTimer::timeout, [&boxes] {
      auto* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        boxes.push_back(box->text().toStdString());
        box->close();
        return;
      }
      for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("D&o It")) {
          button->click();
        }
    });
    press.start(10);
    doc->OnCommand(kIdRenumber);
    renumbered = doc->EditorView()->Control().Text();
    modified = doc->IsModified();
    doc->SetModifiedFlag(false);  // nothing to ask at the end
    press.stop();
    frame.ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
  };
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&, frame = &frame, core = app.Core()] { RenumberIn(*frame, core); });
    start.start(0);
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {"-OFFLINE", path}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_EQ(renumbered, "N1 G00 X1\r\nN2 M98 P100\r\nN3 G01 X2\r\nN4 M30\r\nO100\r\nN6 G00 X0\r\nN7 M99 P3\r\n");
  EXPECT_TRUE(modified);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  veld::ctl_reset_services();
}

namespace {

void DropFiles(QWidget* window, const std::vector<std::string>& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  // The drop goes to the window that took the drag in.
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
}

}  // namespace

TEST(VeldmarkProgramTest, DroppedProgramsOpenAndTheRecentFilesFollow) {
  std::string demo;
  PrepareDemo(demo);
  const std::string data = GetDataFolder();
  const std::string first = data + "FIRST.NC";
  const std::string second = data + "SECOND.NC";
  WriteText(first, "G0 X1\r\n");
  WriteText(second, "G0 X2\r\n");
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  std::vector<std::string> boxes;
  std::vector<std::string> titles;
  std::vector<std::string> recent;
  bool done = false;
  QTimer start;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&boxes] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.push_back(box->text().toStdString());
      box->close();
    }
  });
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&, frame = &frame, app = &app] {
      EXPECT_TRUE(frame->acceptDrops());
      press.start(10);
      DropFiles(frame, {first, second});
      // A file that cannot be read: the open error, and nothing else opens. Dropped on a
      // program's editor it is still a file to open, not text to insert.
      CNCDoc* active = ActiveNcDocument(*frame);
      ASSERT_NE(active, nullptr);
      const std::string before = active->EditorView()->Control().Text();
      auto* editor = qobject_cast<QAbstractScrollArea*>(active->EditorView()->Control().Widget());
      DropFiles(editor != nullptr ? editor->viewport() : active->EditorView()->Control().Widget(),
                {data + "MISSING.NC"});
      EXPECT_EQ(active->EditorView()->Control().Text(), before);
      for (vm::ui::MdiChildFrame* child : frame->Children()) titles.push_back(child->GetDocument()->Title());
      recent = app->GetRecentFileList()->Entries();
      // An entry whose file was deleted: the same error, and it leaves the list.
      app->AddToRecentFileList(data + "GONE.NC");
      frame->UpdateCommandStates();
      frame->ExecuteCommand(kCmdFileMru1);
      EXPECT_EQ(app->GetRecentFileList()->Entries(), recent);
      EXPECT_EQ(frame->Children().size(), 2u);
      press.stop();
      done = true;
      frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    start.start(0);
  };
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
  guard.start(60000);
  EXPECT_EQ(RunVeldmark(application, {"-OFFLINE"}, hooks), 0);
  EXPECT_TRUE(guard.isActive()) << "the program did not end by itself";
  EXPECT_TRUE(done);
  // The initial empty program made way for the first dropped one.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"FIRST.NC", "SECOND.NC"}));
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[0], second);
  EXPECT_EQ(recent[1], first);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Failed to open document '" + data + "MISSING.NC'.",
                                             "Failed to open document '" + data + "GONE.NC'."}));
  // The list is in the profile for the next start.
  EXPECT_EQ(GetAppProfile().GetProfileString("Recent File List", "File1"), second);
  veld::ctl_reset_services();
}

