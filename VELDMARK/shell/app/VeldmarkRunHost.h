#pragma once
// The program's side of a run: the operator message bar that takes the run's messages, the
// status-bar text, keys, the main window's focus, and the autosave before a run.
#include "VELDMARK/core/CtlRun.h"

class CQOVA32App;

class VeldmarkRunHost : public veld::CtlRunHost {
 public:
  explicit VeldmarkRunHost(CQOVA32App& app) : app_(app) {}

  // Leaves the jog panel too, when it holds the keys.
  void FocusMainWindow() override;
  bool WaitMessages() override;
  // The application's run mode, which the information displays follow.
  void SetRunMode(int mode) override;
  void SetStatusBarText(const char* text) override;
  veld::WindowHandle MessageBarWindow() override;
  // The operator message area is the message bar's text (message 1238).
  void ShowAreaText(int kind, const char* text) override;
  // Any thread: the beep sounds on the UI thread.
  void Beep() override;
  bool KeyDown(int virtualKey) override;
  bool HasFocus() override;
  // With AutoSave or SaveBeforeRun on, the changed programs get their autosave copies first.
  bool SaveBeforeRun() override;
  // Verify runs and live runs with "Verify While Running": at the start the verify bar is shown
  // and the view's hooks go into the core; at the end they come out again.
  void VerifyViewHook(veld::CtlCore* core, int event) override;

 private:
  CQOVA32App& app_;
};
