#pragma once
// What the start-up sequence needs of the windows around it: the single-instance lock, the main
// frame and splash window, the operator's keys and buttons at start, the control-initialisation
// dialog and the start of the core. The program fills it with its widgets; tests with a script.
namespace veld {
struct CtlCore;
}

class StartupHost {
 public:
  virtual ~StartupHost() = default;

  // Takes the single-instance mutex without waiting; false when another process holds it.
  virtual bool TakeInstanceMutex() = 0;
  // Brings the running instance's main window to the front (restored when minimised).
  virtual void RaiseRunningInstance() {}

  virtual bool CreateMainFrame() { return true; }
  virtual void DestroyMainFrame() {}
  virtual void ShowSplash() {}
  virtual void RepaintSplash() {}
  virtual void DestroySplash() {}
  // Shows the main window with the start-up show state and gives it the focus.
  virtual void ShowMainWindow() {}

  // Held down at this moment.
  virtual bool BothMouseButtonsDown() { return false; }
  virtual bool ShiftDown() { return false; }

  // Dialog 187 "Error Initializing Control": 4 Retry, 3 Simulate, 2 Exit.
  virtual int RunCtlInitDialog() = 0;
  // Starts the core for a control type (the core's own initialisation by default).
  virtual bool InitCore(veld::CtlCore* core, int controlType);
};
