#include "VeldmarkHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstring>
#include <filesystem>

#include "VELDMARK/core/CtlRun.h"

#include "VELDMARK/core/AppMutex.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/RecentFileList.h"
#include "VELDMARK/shell/automation/AutomationServer.h"
#include "VELDMARK/shell/DlgCtlInit.h"
#include "VELDMARK/shell/TipDlg.h"
#include "VELDMARK/shell/prefs/PasswordDialogs.h"
#include "VELDMARK/shell/prefs/PrefsWindows.h"
#include "VeldmarkCommands.h"
#include "VeldmarkDialogs.h"
#include "VeldmarkHelp.h"
#include "VELDMARK/shell/doc/CMDIOwnerDrawChildWnd.h"
#include "VELDMARK/shell/doc/EditorSettings.h"
#include "VELDMARK/shell/doc/NcDocAutoSave.h"
#include "VELDMARK/shell/doc/NcDocChain.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/doc/NcDocPrint.h"
#include "VELDMARK/shell/doc/NcDocProgramServices.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/widgets/Artwork.h"
#include "VELDMARK/shell/controls/CMyToolBar.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcPopDownButton.h"
#include "VELDMARK/shell/displays/CDlgMachineStatus.h"
#include "VELDMARK/shell/displays/CMachineInfoView.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/displays/TvxSignals.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "VELDMARK/shell/verify/VerifySetupSheet.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "VELDMARK/rundialogs/AppMsgBarHost.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/ShutdownProgressBox.h"
#include "platform/ui/Application.h"
#include "VELDMARK/shell/port/QtUiPort.h"
#include "VELDMARK/tooling/jog/JogWidgets.h"

namespace host_detail {

constexpr std::uint32_t kPredecessorWaitMs = 8000;

// The main window's class name names the channel on which a second start asks it to come forward
// or hands it a program: one line, "raise" or "open " and the program's absolute path; an open
// request is answered "taken" before the program opens.
constexpr const char* kFrameClass = "qrzVELDFRAME";
constexpr const char* kRaiseRequest = "raise\n";
constexpr const char* kOpenRequest = "open ";
constexpr const char* kTakenReply = "taken\n";
// A request longer than a path can be is dropped unread.
constexpr qint64 kMaxRequest = 4096 + 8;
constexpr int kChannelWaitMs = 5000;
constexpr int kCmdAbout = 57664;

QString RaiseChannelPath() {
  const std::filesystem::path folder = vm::sys::RuntimeFolder();
  if (folder.empty()) return {};
  return QString::fromStdString((folder / kFrameClass).string());
}

}  // namespace host_detail

VeldmarkHost::VeldmarkHost(veld::QtUiPort& port) : port_(port) {}

VeldmarkHost::~VeldmarkHost() {
  DestroySplash();
  DestroyMainFrame();
  delete raiseServer_;
}

bool VeldmarkHost::TakeInstanceMutex() {
  mutex_ = vm::sys::NamedMutex::Open(veld::kAppMutexName);
  if (mutex_ == nullptr) return false;
  // A client of the automation object may start the program just as the copy it last used is
  // ending: that copy is given a moment to finish.
  const vm::sys::LockResult taken =
      startHidden_ ? mutex_->LockFor(host_detail::kPredecessorWaitMs) : mutex_->TryLock();
  if (!vm::sys::Taken(taken)) return false;
  ListenForRaise();
  return true;
}

void VeldmarkHost::ListenForRaise() {
  const QString path = host_detail::RaiseChannelPath();
  if (path.isEmpty()) return;
  // The runtime folder is the user's own (0700); a stale channel of a dead instance is replaced.
  QLocalServer::removeServer(path);
  raiseServer_ = new QLocalServer;
  if (!raiseServer_->listen(path)) return;
  QObject::connect(raiseServer_, &QLocalServer::newConnection, raiseServer_, [this] {
    while (QLocalSocket* socket = raiseServer_->nextPendingConnection()) {
      socket->setReadBufferSize(host_detail::kMaxRequest);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
          // A line that does not end within the limit is no request.
          if (socket->bytesAvailable() >= host_detail::kMaxRequest) socket->disconnectFromServer();
          return;
        }
        QByteArray line = socket->readLine(host_detail::kMaxRequest);
        if (line.endsWith('\n')) line.chop(1);
        if (line == "raise") {
          RaiseFrame();
        } else if (line.startsWith(host_detail::kOpenRequest)) {
          const std::string path = line.mid(static_cast<qsizetype>(std::strlen(host_detail::kOpenRequest))).toStdString();
          socket->write(host_detail::kTakenReply);
          socket->flush();
          // The program opens from the message loop, not inside this channel's handler.
          QTimer::singleShot(0, raiseServer_, [this, path] {
            OpenDocumentFile(path);
            RaiseFrame();
          });
        }
        socket->disconnectFromServer();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

void VeldmarkHost::RaiseFrame() {
  if (frame_ == nullptr) return;
  if (frame_->isMinimized()) frame_->showNormal();
  frame_->raise();
  frame_->activateWindow();
}

bool VeldmarkHost::HandOffToRunningInstance(const std::string& path) {
  const QString channel = host_detail::RaiseChannelPath();
  if (channel.isEmpty() || path.empty() || path.find('\n') != std::string::npos) return false;
  const std::string request = host_detail::kOpenRequest + path + "\n";
  if (static_cast<qint64>(request.size()) > host_detail::kMaxRequest) return false;
  QLocalSocket socket;
  socket.connectToServer(channel);
  if (!socket.waitForConnected(host_detail::kChannelWaitMs)) return false;
  socket.write(request.data(), static_cast<qint64>(request.size()));
  if (!socket.waitForBytesWritten(host_detail::kChannelWaitMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(host_detail::kChannelWaitMs)) return false;
  }
  return socket.readLine(64) == host_detail::kTakenReply;
}

void VeldmarkHost::RaiseRunningInstance() {
  const QString path = host_detail::RaiseChannelPath();
  if (path.isEmpty()) return;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(1000)) return;
  socket.write(host_detail::kRaiseRequest);
  socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
}

bool VeldmarkHost::CreateMainFrame() {
  // The program's pictures are in its resource bundle before any window asks for them.
  RegisterVeldmarkArtwork();
  frame_ = new CMainFrame;
  // The operator message bar along the bottom, over the application object and this window.
  msgBarHost_ = std::make_unique<veld::AppMsgBarHost>();
  // The end of a run (message 1240 at the bar): the core's end-of-run processing.
  msgBarHost_->runEnd = [](vm::ui::WindowHandle bar, veld::CtlCore* core) {
    if (core != nullptr) veld::ctl_on_run_end(veld::QtUiPort::ToPortHandle(bar), core);
  };
  // Continue away from the pause position: the operator jogs back to it first.
  msgBarHost_->jogModal = [this](veld::CtlCore* core, const double* pausePosition) {
    auto* bar = frame_ != nullptr ? dynamic_cast<veld::CJogBar*>(frame_->GetBar(FrameBar::Jog)) : nullptr;
    veld::JogPanel* panel = bar != nullptr && bar->Dialog() != nullptr ? &bar->Dialog()->Panel() : nullptr;
    return veld::RunJogToResumePosition(core, panel, pausePosition, frame_);
  };
  msgBarHost_->appCore = []() -> veld::CtlCore* {
    CQOVA32App* app = CQOVA32App::Instance();
    return app != nullptr ? app->Core() : nullptr;
  };
  msgBarHost_->pauseShown = [](bool shown) {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->SetStateFlag(kAppPauseShown, shown);
  };
  msgBarHost_->commandAllowed = [](int id) {
    CQOVA32App* app = CQOVA32App::Instance();
    return app == nullptr || app->Security().IsAllowed(static_cast<std::uint16_t>(id));
  };
  frame_->SetBarFactory(FrameBar::Message, [this](CMainFrame& frame) -> vm::ui::Window* {
    msgBarHost_->SetMainWindow(&frame);
    auto* bar = new veld::CDlgMsg(*msgBarHost_);
    frame.PlaceBottomBar(bar, QStringLiteral("Message Bar"));
    frame.SetMessageTextRoute([bar](const char* text) {
      bar->SetMessage(text != nullptr ? text : "", 0);
      return 1;
    });
    // A chain block of the running program switches the run to the chained program's document.
    msgBarHost_->switchRunDocument = [&frame, bar](const std::string& name) {
      return NcChainSwitchRunDocument(frame, frame.Core(), name,
                                      [bar](const std::string& text) { bar->SetMessage(text, 0); });
    };
    return bar;
  });
  // The inputs and outputs bars: one button per configured input or output.
  frame_->SetBarFactory(FrameBar::Outputs, [](CMainFrame& frame) -> vm::ui::Window* {
    auto* bar = new CWndOutputs;
    if (bar->Create(frame, frame.Core()) != 0) return bar;
    delete bar;
    return nullptr;
  });
  // The operator panel: Stop, Cycle Start, Feed Hold, the program options and the override knobs.
  frame_->SetBarFactory(FrameBar::Panel, [](CMainFrame& frame) -> vm::ui::Window* {
    auto* bar = new CPanelBar(frame);
    if (bar->CreatePanel(frame) != 0) return bar;
    delete bar;
    return nullptr;
  });
  // The position display, whose poll thread reads the machine's status every 100 ms.
  frame_->SetBarFactory(FrameBar::Position, [](CMainFrame& frame) -> vm::ui::Window* {
    auto* bar = new CWndPos(frame);
    if (bar->CreateView() != 0) return bar;
    delete bar;
    return nullptr;
  });
  // The machine information window, fed by the application's information manager.
  frame_->SetBarFactory(FrameBar::MachineInfo, [](CMainFrame& frame) -> vm::ui::Window* {
    CQOVA32App* app = CQOVA32App::Instance();
    if (app == nullptr) return nullptr;
    auto* bar = new CMachineInfoBar(frame);
    if (bar->CreateInfoBar(app->InfoManager()) != 0) return bar;
    delete bar;
    return nullptr;
  });
  // The machine status strip along the bottom: feed, speed, gauges and the error indicator.
  frame_->SetBarFactory(FrameBar::MachineStatus, [](CMainFrame& frame) -> vm::ui::Window* {
    CQOVA32App* app = CQOVA32App::Instance();
    if (app == nullptr) return nullptr;
    auto* strip = new CDlgMachineStatus(app->Core());
    strip->Create(app->InfoManager());
    strip->SetSignals(MakeTvxSignals(app->Core()));
    // A row of its own below the message bar.
    frame.addToolBarBreak(Qt::BottomToolBarArea);
    frame.PlaceBottomBar(strip, QStringLiteral("Machine Status"));
    return strip;
  });
  frame_->SetBarFactory(FrameBar::Inputs, [](CMainFrame& frame) -> vm::ui::Window* {
    auto* bar = new CWndInputs;
    if (bar->Create(frame, frame.Core()) != 0) return bar;
    delete bar;
    return nullptr;
  });
  // The jog panel in its bar "Jog Control", with the keyboard's jog keys while it is active.
  frame_->SetBarFactory(FrameBar::Jog, [](CMainFrame& frame) -> vm::ui::Window* {
    auto* bar = new veld::CJogBar(frame);
    if (bar->CreateJogDialog(frame, frame.Core()) != 0) return bar;
    delete bar;
    return nullptr;
  });
  // The verify window: its bar, its command (show or hide), and the commands the frame leaves to
  // its view.
  frame_->SetBarFactory(FrameBar::Verify, [](CMainFrame& frame) -> vm::ui::Window* {
    auto* bar = new CVerifyFrame(frame);
    if (bar->Create() != 0) return bar;
    delete bar;
    return nullptr;
  });
  frame_->SetCommandFallback([](int id) {
    CVerifyView* view = CVerifyView::Instance();
    return view != nullptr && view->OnCommand(id);
  });
  if (frame_->Create() != 0) {
    delete frame_;
    frame_ = nullptr;
    return false;
  }
  if (CQOVA32App* app = CQOVA32App::Instance()) frame_->AttachCore(app->Core());
  QMenu* file = frame_->menuBar()->addMenu(QStringLiteral("&File"));
  QMenu* edit = frame_->menuBar()->addMenu(QStringLiteral("&Edit"));
  QMenu* program = frame_->menuBar()->addMenu(QStringLiteral("&Program"));
  // NC programs: open, edit, save and run them in the frame's MDI area.
  docServices_ = std::make_unique<NcDocProgramServices>(frame_->Core());
  SetNcDocServices(docServices_.get());
  InstallNcDocCommands(*frame_, file, edit, program);
  InstallNcDocPrintCommands(*frame_, file,
                            {[this](int pages) { frame_->EnterPrintPreview(pages); }, [this] { frame_->LeavePrintPreview(); }});
  frame_->SetAutoSaveSource([] { return NcAutoSaveDocuments(); });
  frame_->SetEditorSettings([](bool save) { ExchangeEditorSettings(GetAppProfile(), save); });
  // Program windows remember maximised or restored in the application's AppFlags.
  CMDIOwnerDrawChildWnd::SetAppFlagsAccess(
      [] {
        CQOVA32App* app = CQOVA32App::Instance();
        return app != nullptr ? app->Prefs().appFlags : 0u;
      },
      [](std::uint32_t flags) {
        if (CQOVA32App* app = CQOVA32App::Instance()) {
          app->SetAppFlag(kAppFlagRestoredChildren, (flags & kAppFlagRestoredChildren) != 0);
        }
      });
  file->addSeparator();
  file->addAction(frame_->AddCommand(kCmdChooseMachine, QStringLiteral("Choose &Machine...")));
  InstallRecentFileMenu(file);
  file->addSeparator();
  file->addAction(frame_->AddCommand(static_cast<int>(veld::kCmdAppExit), QStringLiteral("E&xit")));
  frame_->OnCommand(kCmdChooseMachine, [] {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->OnChooseMachine();
  });
  frame_->OnCommand(static_cast<int>(veld::kCmdAppExit), [this] {
    // Closing the last shown window ends the message loop by itself; a hidden one (a program an
    // automation client keeps hidden) ends it here.
    const bool shown = frame_->isVisible();
    if (frame_->close() && !shown) vm::ui::Application::Instance()->Quit(0);
  });
  frame_->AddCommand(kCmdStop, QStringLiteral("&Stop\tCtrl-Space"));
  frame_->AddCommand(kCmdPause, QStringLiteral("&Pause"), QKeySequence(Qt::Key_Pause));
  frame_->OnUpdateCommand(kCmdChooseMachine, [](vm::ui::CommandState& state) {
    CQOVA32App* app = CQOVA32App::Instance();
    state.enabled = app != nullptr && app->StandardCommandEnabled(kCmdChooseMachine);
  });
  frame_->OnCommand(kCmdStop, [] {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->OnStop();
  });
  frame_->OnCommand(kCmdPause, [] {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->OnPause();
  });
  frame_->OnUpdateCommand(kCmdPause, [](vm::ui::CommandState& state) {
    CQOVA32App* app = CQOVA32App::Instance();
    state.enabled = app != nullptr && app->CanPause();
  });
  // The verify settings sheet, with or without the verify window, within the user rights.
  const auto verifySettingsAllowed = [] {
    CQOVA32App* app = CQOVA32App::Instance();
    return app == nullptr || app->Security().IsAllowed(static_cast<std::uint16_t>(veld::kCmdVerifySettings));
  };
  program->addAction(frame_->AddCommand(veld::kCmdVerifySettings, QStringLiteral("&Verify Settings...")));
  frame_->OnCommand(veld::kCmdVerifySettings, [this, verifySettingsAllowed] {
    if (!verifySettingsAllowed()) return;
    CVerifyView* view = CVerifyView::Instance();
    veld::ShowVerifySettings(view != nullptr ? &view->Model() : nullptr,
                             [this](veld::CDlgVerSetup& sheet) { return veld::RunVerifySetupSheet(sheet, frame_); });
  });
  frame_->OnUpdateCommand(veld::kCmdVerifySettings, [verifySettingsAllowed](vm::ui::CommandState& state) {
    state.enabled = verifySettingsAllowed();
  });
  // The run settings of the core, within the user rights.
  program->addSeparator();
  program->addAction(frame_->AddCommand(veld::kCmdRunSettings, QStringLiteral("&Run Settings...\tCtrl+R"),
                                        QKeySequence(Qt::CTRL | Qt::Key_R)));
  const auto runSettingsEnabled = [this] {
    CQOVA32App* app = CQOVA32App::Instance();
    return frame_->Core() != nullptr && app != nullptr && app->StandardCommandEnabled(veld::kCmdRunSettings);
  };
  frame_->OnCommand(veld::kCmdRunSettings, [this, runSettingsEnabled] {
    // Checked again here: a shortcut or a sent command must not pass the user rights.
    if (runSettingsEnabled()) veld::OnRunSettings(frame_->Core(), frame_);
  });
  frame_->OnUpdateCommand(veld::kCmdRunSettings, [runSettingsEnabled](vm::ui::CommandState& state) {
    state.enabled = runSettingsEnabled();
  });
  InstallSettingsCommands();
  port_.SetMainWindow(frame_);
  return true;
}

void VeldmarkHost::InstallRecentFileMenu(QMenu* file) {
  CQOVA32App* app = CQOVA32App::Instance();
  const int size = app != nullptr && app->GetRecentFileList() != nullptr ? app->GetRecentFileList()->GetSize() : 0;
  if (size == 0) return;
  file->addSeparator();
  for (int i = 0; i < size; ++i) {
    const int id = kCmdFileMru1 + i;
    file->addAction(frame_->AddCommand(id, QStringLiteral("Recent File")));
    frame_->OnCommand(id, [i] {
      if (CQOVA32App* app = CQOVA32App::Instance()) app->OnOpenRecentFile(i);
    });
    // One entry per program; with none, the first place says so, disabled.
    frame_->OnUpdateCommand(id, [this, i, id](vm::ui::CommandState& state) {
      CQOVA32App* app = CQOVA32App::Instance();
      const CRecentFileList* list = app != nullptr ? app->GetRecentFileList() : nullptr;
      const int count = list != nullptr ? static_cast<int>(list->Entries().size()) : 0;
      state.enabled = i < count;
      state.text = i < count ? list->MenuText(i) : "Recent File";
      if (QAction* action = frame_->Command(id)) action->setVisible(i < count || i == 0);
    });
  }
}

void VeldmarkHost::InstallSettingsCommands() {
  QMenu* setup = frame_->menuBar()->addMenu(QStringLiteral("&Setup"));
  QMenu* help = frame_->menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(frame_->AddCommand(kIdHelpFinder, QStringLiteral("&Help Topics")));
  help->addAction(frame_->AddCommand(kIdHelpIndex, QStringLiteral("&Index")));
  // F1 is the tool bar's Help button, Shift+F1 its Context Help button.
  frame_->AddCommand(kIdHelp, QStringLiteral("Help"), QKeySequence(Qt::Key_F1));
  frame_->AddCommand(kIdContextHelp, QStringLiteral("Context Help"), QKeySequence(Qt::SHIFT | Qt::Key_F1));
  frame_->AddCommand(kIdDefaultHelp, QStringLiteral("Help"));
  help->addSeparator();
  help->addAction(frame_->AddCommand(kIdTipOfTheDay, QStringLiteral("&Tip of the Day...")));
  help->addAction(frame_->AddCommand(host_detail::kCmdAbout, QStringLiteral("&About VELDMARK...")));
  passwordDialogs_ = std::make_unique<WindowPasswordDialogs>();
  SetPasswordDialogHost(passwordDialogs_.get());
  defaultsWindows_ = std::make_unique<FrameDefaultsWindows>(*frame_);
  if (CQOVA32App* app = CQOVA32App::Instance()) app->SetDefaultsWindows(defaultsWindows_.get());
  // The factory window state when no layout is stored.
  frame_->SetFactoryRestore([](unsigned flags) {
    if (CQOVA32App* app = CQOVA32App::Instance()) app->RestoreDefaults(flags);
  });
  // The machine, tool, view and settings commands with their enable rules and user rights.
  commands_ = std::make_unique<VeldmarkCommands>(*frame_);
  commands_->Install(setup, setup);
  PlaceToolChangerButton();
  frame_->OnCommand(kIdTipOfTheDay, [this] { ShowTipOfTheDay(frame_); });
  for (int id : {kIdHelpFinder, kIdHelp, kIdDefaultHelp}) frame_->OnCommand(id, [this] { ShowHelpPage(frame_); });
  frame_->OnCommand(kIdHelpIndex, [this] { ShowHelpPage(frame_, kHelpIndexPage); });
  frame_->OnCommand(kIdContextHelp, [this] { StartContextHelp(*frame_); });
  frame_->OnCommand(host_detail::kCmdAbout, [this] { ShowAboutBox(frame_->Core(), frame_); });
}

void VeldmarkHost::PlaceToolChangerButton() {
  QToolBar* bar = frame_->Bar(kIdToolChangerBar);
  CQOVA32App* app = CQOVA32App::Instance();
  if (bar == nullptr || app == nullptr) return;
  CMainFrame* frame = frame_;
  auto* button = new veld::CATCPopDownButton(frame->Core(), [frame](int id) { frame->ExecuteCommand(id); }, bar);
  button->PlaceOnToolBar(bar, kCmdToolChangerButton);
  button->Register(app->InfoManager());
  // Message 1235: the stations changed.
  frame->SetToolChangerRedraw([button] { button->update(); });
}

void VeldmarkHost::DestroyMainFrame() {
  if (frame_ == nullptr) return;
  port_.SetMainWindow(nullptr);
  delete frame_;
  frame_ = nullptr;
  commands_.reset();
  msgBarHost_.reset();
  if (CQOVA32App* app = CQOVA32App::Instance()) app->SetDefaultsWindows(nullptr);
  defaultsWindows_.reset();
  SetPasswordDialogHost(nullptr);
  passwordDialogs_.reset();
  SetNcDocServices(nullptr);
  docServices_.reset();
  CMDIOwnerDrawChildWnd::SetAppFlagsAccess(nullptr, nullptr);
}

void VeldmarkHost::ShowSplash() {
  if (startHidden_) return;
  splash_ = new CDlgCtlSplash;
  splash_->show();
  splash_->repaint();
}

void VeldmarkHost::RepaintSplash() {
  if (splash_ != nullptr) splash_->repaint();
}

void VeldmarkHost::DestroySplash() {
  delete splash_;
  splash_ = nullptr;
}

void VeldmarkHost::RegisterClassFactories() {
  if (automation_ != nullptr && !startHidden_) automation_->Start();
}

void VeldmarkHost::ShowMainWindow() {
  if (frame_ == nullptr) return;
  // The dockable bars, the layout and every bar's settings come before the first show.
  frame_->CreateDockBars(false);
  if (startHidden_) return;
  frame_->show();
  frame_->repaint();
  frame_->activateWindow();
  // Clients reach the shown program, also while its tip of the day waits for the operator.
  if (automation_ != nullptr) automation_->Accept();
}

void VeldmarkHost::DragAcceptFiles() {
  if (frame_ == nullptr) return;
  frame_->DragAcceptFiles([this](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) OpenDocumentFile(path);
  });
}

bool VeldmarkHost::OpenDocumentFile(const std::string& path) {
  return frame_ != nullptr && OpenNcDocument(*frame_, path) != nullptr;
}

bool VeldmarkHost::ProcessShellCommand(const CCommandLineInfo& info) {
  return frame_ != nullptr && ProcessNcShellCommand(*frame_, info);
}

bool VeldmarkHost::BothMouseButtonsDown() {
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  return (buttons & Qt::LeftButton) && (buttons & Qt::RightButton);
}

bool VeldmarkHost::ShiftDown() {
  return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}

int VeldmarkHost::RunCtlInitDialog() {
  CDlgCtlInit model;
  vm::ui::Dialog dialog(model);
  dialog.setWindowTitle(QString::fromUtf8(CDlgCtlInit::kCaption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(QString::fromUtf8(CDlgCtlInit::kText), &dialog);
  text->setTextFormat(Qt::PlainText);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  auto* retry = new QPushButton(QStringLiteral("&Retry"), &dialog);
  retry->setDefault(true);
  auto* simulate = new QPushButton(QStringLiteral("&Simulate"), &dialog);
  auto* exitButton = new QPushButton(QStringLiteral("&Exit"), &dialog);
  buttons->addWidget(retry);
  buttons->addWidget(simulate);
  buttons->addWidget(exitButton);
  layout->addLayout(buttons);
  dialog.Bind(CDlgCtlInit::kResultRetry, retry);
  dialog.Bind(CDlgCtlInit::kResultSimulate, simulate);
  dialog.Bind(CDlgCtlInit::kResultExit, exitButton);
  dialog.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  return dialog.DoModal();
}

void VeldmarkHost::ShowStartupTip() {
  if (!startHidden_) ShowTipOfTheDay(frame_);
}

void VeldmarkHost::RestoreMainFocus() {
  if (frame_ == nullptr) return;
  QWidget* active = QApplication::activeWindow();
  const bool childActive = active != nullptr && active != frame_ && frame_->isAncestorOf(active);
  if (childActive && QApplication::focusWidget() == nullptr && QWidget::mouseGrabber() == nullptr) {
    frame_->activateWindow();
  }
}

int VeldmarkHost::AutoSaveDocuments(bool prompt) {
  return frame_ != nullptr ? frame_->AutoSaveDocuments(prompt) : 1;
}

void VeldmarkHost::FrameIdle(long count) {
  if (frame_ != nullptr) frame_->OnIdleBars(count);
}

void VeldmarkHost::RemoveKeyboardHook() {
  if (keyboardHook_ == 0) return;
  if (auto* app = vm::ui::Application::Instance()) app->RemoveKeyboardHook(keyboardHook_);
  keyboardHook_ = 0;
}

void VeldmarkHost::BeginUiShutdown() {
  if (auto* app = vm::ui::Application::Instance()) app->BeginShutdown();
}

std::unique_ptr<veld::ShutdownProgress> VeldmarkHost::CreateShutdownProgress() {
  return std::make_unique<veld::ShutdownProgressBox>();
}
