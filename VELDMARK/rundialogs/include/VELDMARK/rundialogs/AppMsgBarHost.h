#pragma once
// The message bar's host in the program: the main window for commands, focus and status-bar
// texts. What the application brings (its core and state flags, the user-rights table, end of
// run, chaining, the jog dialog) is set as routines by the program once those exist.
#include <functional>
#include <string>

#include "VELDMARK/rundialogs/MsgBarHost.h"

namespace vm::ui {
class Window;
}

namespace veld {

// Status-bar messages of the main window: show a text (lParam: the text, valid during the
// send), show a string by id (wParam).
inline constexpr vm::ui::MessageId kMsgSetMessageString = 866;
inline constexpr vm::ui::MessageId kMsgPopMessageString = 885;

class AppMsgBarHost : public MsgBarHost {
 public:
  explicit AppMsgBarHost(vm::ui::Window* mainWindow = nullptr) : main_(mainWindow) {}
  void SetMainWindow(vm::ui::Window* mainWindow) { main_ = mainWindow; }

  std::function<void(vm::ui::WindowHandle, CtlCore*)> runEnd;
  std::function<bool(const std::string&)> switchRunDocument;
  std::function<bool(CtlCore*, const double*)> jogModal;
  std::function<CtlCore*()> appCore;          // default: the bar's own core
  std::function<void(bool)> pauseShown;       // the pause is shown (true) or gone
  std::function<bool(int)> commandAllowed;    // default: every command is allowed

  CtlCore* Core() override;
  void SetPauseShown(bool shown) override;
  bool RunJogModal(CtlCore* core, const double pausePosition[4]) override;
  void PostMainCommand(int command) override;
  void SendMainCommand(int command) override;
  void FocusMainWindow() override;
  void ShowStatusText(const std::string& text) override;
  void ShowIdleStatusText() override;
  void OnRunEnd(vm::ui::WindowHandle bar, CtlCore* core) override;
  bool SwitchRunDocument(const std::string& fileName) override;
  bool IsCommandAllowed(int command) override;

 private:
  vm::ui::Window* main_;
};

}  // namespace veld
