#pragma once
// The start-up services of the program on its widgets: the single-instance mutex with the raise
// request to the running instance, the main window, the splash window and dialog 187.
#include <memory>

#include "VELDMARK/shell/StartupHost.h"

class QLabel;
class QLocalServer;

namespace vm::sys {
class NamedMutex;
}
namespace veld {
class AppMsgBarHost;
}
namespace vm::ui {
class QtUiPort;
}  // namespace vm::ui
class CMainFrame;
class NcDocProgramServices;

class VeldmarkHost : public StartupHost {
 public:
  explicit VeldmarkHost(vm::ui::QtUiPort& port);
  ~VeldmarkHost() override;

  bool TakeInstanceMutex() override;
  void RaiseRunningInstance() override;
  bool CreateMainFrame() override;
  void DestroyMainFrame() override;
  void ShowSplash() override;
  void RepaintSplash() override;
  void DestroySplash() override;
  void ShowMainWindow() override;
  bool BothMouseButtonsDown() override;
  bool ShiftDown() override;
  int RunCtlInitDialog() override;
  void RestoreMainFocus() override;
  int AutoSaveDocuments(bool prompt) override;
  void FrameIdle(long count) override;
  void RemoveKeyboardHook() override;
  void BeginUiShutdown() override;
  std::unique_ptr<veld::ShutdownProgress> CreateShutdownProgress() override;

  // The Ctrl+Space hook that the end of the program removes.
  void SetKeyboardHook(int id) { keyboardHook_ = id; }

  CMainFrame* Frame() const { return frame_; }

 private:
  void ListenForRaise();
  void RaiseFrame();

  vm::ui::QtUiPort& port_;
  std::unique_ptr<vm::sys::NamedMutex> mutex_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<NcDocProgramServices> docServices_;
  QLabel* splash_ = nullptr;
  QLocalServer* raiseServer_ = nullptr;
  int keyboardHook_ = 0;
  std::unique_ptr<veld::AppMsgBarHost> msgBarHost_;
};
