#pragma once
// What the message bar needs of the application around it. The main frame that hosts the bar
// passes one; the defaults answer for a program without those parts (no jog dialog: a resume
// away from the pause position stays paused).
#include <string>

#include "platform/ui/Message.h"

namespace veld {

struct CtlCore;

class MsgBarHost {
 public:
  virtual ~MsgBarHost() = default;
  // The application's core (default: the process's core).
  virtual CtlCore* Core();
  // Application state flag 0x1: a pause is shown.
  virtual void SetPauseShown(bool shown) { (void)shown; }
  // Plays a sound file without waiting; a missing file plays nothing (default: through the
  // system's sound player, when there is one).
  virtual void PlaySoundAsync(const std::string& path);
  // The modal jog dialog with the core and the pause position: true when it ended with OK.
  virtual bool RunJogModal(CtlCore* core, const double pausePosition[4]) {
    (void)core;
    (void)pausePosition;
    return false;
  }
  // Posts a command to the main window (Activate Jog).
  virtual void PostMainCommand(int command) { (void)command; }
  // Sends a command to the main window and returns when it has been handled.
  virtual void SendMainCommand(int command) { (void)command; }
  // Gives the main window the keyboard focus.
  virtual void FocusMainWindow() {}
  // Status bar of the main window: a text (message 866), or its idle text (885 with 57345).
  virtual void ShowStatusText(const std::string& text) { (void)text; }
  virtual void ShowIdleStatusText() {}
  // End of a run, handled for the bar's core.
  virtual void OnRunEnd(vm::ui::WindowHandle bar, CtlCore* core) {
    (void)bar;
    (void)core;
  }
  // Chains the run to another program file: true when the switch succeeded.
  virtual bool SwitchRunDocument(const std::string& fileName) {
    (void)fileName;
    return false;
  }
  // A message box with an OK button (default: the operator-interface port).
  virtual void ShowMessage(const std::string& text);
  // Whether the user-rights table allows a command (default: every command).
  virtual bool IsCommandAllowed(int command) {
    (void)command;
    return true;
  }
};

}  // namespace veld
