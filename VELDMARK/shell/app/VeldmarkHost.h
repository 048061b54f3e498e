#pragma once
// The start-up services of the program on its widgets: the single-instance mutex with the raise
// request to the running instance, the main window, the splash window, dialog 187, the tip of
// the day at start-up, the frame's machine, settings, help and preferences commands.
#include <memory>

#include "VELDMARK/shell/StartupHost.h"

class CDlgCtlSplash;
class FrameDefaultsWindows;
class WindowPasswordDialogs;
class QLocalServer;
class QMenu;

namespace vm::sys {
class NamedMutex;
}
namespace veld {
class AppMsgBarHost;
class AutomationServer;
class QtUiPort;
}
class CMainFrame;
class NcDocProgramServices;
class VeldmarkCommands;

class VeldmarkHost : public StartupHost {
 public:
  explicit VeldmarkHost(veld::QtUiPort& port);
  ~VeldmarkHost() override;

  bool TakeInstanceMutex() override;
  void RaiseRunningInstance() override;
  bool HandOffToRunningInstance(const std::string& path) override;
  void RegisterClassFactories() override;
  bool CreateMainFrame() override;
  void DestroyMainFrame() override;
  void ShowSplash() override;
  void RepaintSplash() override;
  void DestroySplash() override;
  void ShowMainWindow() override;
  void ShowStartupTip() override;
  void DragAcceptFiles() override;
  bool OpenDocumentFile(const std::string& path) override;
  bool ProcessShellCommand(const CCommandLineInfo& info) override;
  bool BothMouseButtonsDown() override;
  bool ShiftDown() override;
  int RunCtlInitDialog() override;
  void RestoreMainFocus() override;
  int AutoSaveDocuments(bool prompt) override;
  void FrameIdle(long count) override;
  void RemoveKeyboardHook() override;
  void BeginUiShutdown() override;
  std::unique_ptr<veld::ShutdownProgress> CreateShutdownProgress() override;

  // A program that a client of its automation object started stays hidden: no splash, no tip,
  // no main window until the client shows it.
  void SetStartHidden(bool hidden) { startHidden_ = hidden; }
  bool StartHidden() const { return startHidden_; }

  // The program's automation object, served from start-up on to a program the operator started
  // (one started for a client serves once it has started).
  void SetAutomationServer(veld::AutomationServer* server) { automation_ = server; }

  // The Ctrl+Space hook that the end of the program removes.
  void SetKeyboardHook(int id) { keyboardHook_ = id; }

  CMainFrame* Frame() const { return frame_; }
  // The frame's machine commands (null before the frame exists).
  VeldmarkCommands* Commands() const { return commands_.get(); }

 private:
  // The "ATC Control" bar's station button in the place of its "Tool" button.
  void PlaceToolChangerButton();
  void ListenForRaise();
  void RaiseFrame();
  void InstallSettingsCommands();
  void InstallRecentFileMenu(QMenu* file);

  veld::QtUiPort& port_;
  std::unique_ptr<vm::sys::NamedMutex> mutex_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<NcDocProgramServices> docServices_;
  CDlgCtlSplash* splash_ = nullptr;
  std::unique_ptr<FrameDefaultsWindows> defaultsWindows_;
  std::unique_ptr<WindowPasswordDialogs> passwordDialogs_;
  QLocalServer* raiseServer_ = nullptr;
  int keyboardHook_ = 0;
  bool startHidden_ = false;
  veld::AutomationServer* automation_ = nullptr;
  std::unique_ptr<veld::AppMsgBarHost> msgBarHost_;
  std::unique_ptr<VeldmarkCommands> commands_;
};
