#pragma once
// The program's side of a run: the message bar that takes the run's messages, the status-bar
// text, the autosave before a run, the keys the run thread reads and the main window's focus.
#include "VELDMARK/core/CtlRun.h"

class VeldmarkRunHost : public veld::CtlRunHost {
 public:
  void FocusMainWindow() override;
  void SetStatusBarText(const char* text) override;
  veld::WindowHandle MessageBarWindow() override;
  // Any thread: the keys as the application has seen them.
  bool KeyDown(int virtualKey) override;
  // AutoSave or SaveBeforeRun on: autosave copies of the changed documents first.
  bool SaveBeforeRun() override;
};
