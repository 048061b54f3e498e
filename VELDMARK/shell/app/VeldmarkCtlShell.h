#pragma once
// What the core asks of the program's windows: indicator images for the input and output bars,
// bitmap resources, the one-time notice that jogging needs a homed machine, the message bar's
// texts and pause prompt, and the controller's details box.
#include <atomic>
#include <memory>

#include "VELDMARK/core/CtlServices.h"

namespace veld {
class CExtensionLoader;
}

class VeldmarkCtlShell : public veld::CtlShell {
 public:
  VeldmarkCtlShell();
  ~VeldmarkCtlShell() override;
  // The machine's extension libraries (CExtensionLoader with the program's settings).
  void LoadExtensionDlls() override;
  void UnloadExtensionDlls() override;
  bool IsExtensionDllLoaded(const char* name) override;
  int AddIndicatorImage(bool output, const char* fileName, int resourceId, int* firstIndex) override;
  bool HasBitmapResource(int resourceId) override;
  void ResetHomingWarning() override;
  // Posts the notice to the main window once until it is re-armed; any thread.
  void RequestHomingWarning() override;
  // Through the process's message bar (any thread).
  void ShowStatusMessage(veld::CtlCore* core, const char* text, int kind) override;
  void ShowKeptStatusMessage(veld::CtlCore* core, const char* text, int kind) override;
  bool EnterPause(veld::CtlCore* core, const char* text) override;
  // After a unit change every information display gets every value again.
  void DetectChanges() override;
  // The application's start-up state flag.
  bool IsStartingUp() override;
  // "Setup Spindle" over the main window (UI thread).
  int RunSpindleDialog(veld::CtlCore* core) override;
  // "Reset Spindle Fault" on the UI thread over the main window; any thread waits for it.
  int ResetSpindleFault(veld::CtlCore* core) override;
  // The "Details" box with the installed options, modal on the active window.
  void ShowControlDetails(const char* text) override;

 private:
  std::atomic<bool> homingWarned_{false};
  std::unique_ptr<veld::CExtensionLoader> extensions_;
};
