#pragma once
// What the start-up sequence needs of the windows around it: the single-instance lock, the main
// frame and splash window, the operator's keys and buttons at start, the control-initialisation
// dialog and the start of the core; while the program runs and when it ends: the idle steps of
// the windows, autosave, the keyboard hook, the shutdown box and the restart helper. The program
// fills it with its widgets; tests with a script.
#include <memory>
#include <string>

struct CCommandLineInfo;

namespace veld {
struct CtlCore;
class ShutdownProgress;
}

class StartupHost {
 public:
  virtual ~StartupHost() = default;

  // Takes the single-instance mutex without waiting; false when another process holds it.
  virtual bool TakeInstanceMutex() = 0;
  // Brings the running instance's main window to the front (restored when minimised).
  virtual void RaiseRunningInstance() {}
  // Hands a program to the running instance, which opens it and comes to the front; false when
  // no running instance took it.
  virtual bool HandOffToRunningInstance(const std::string& path) {
    (void)path;
    return false;
  }

  // Other programs may reach the program's automation object from here on (they are told to
  // come back later until the main window shows).
  virtual void RegisterClassFactories() {}
  virtual bool CreateMainFrame() { return true; }
  virtual void DestroyMainFrame() {}
  virtual void ShowSplash() {}
  virtual void RepaintSplash() {}
  virtual void DestroySplash() {}
  // Shows the main window with the start-up show state and gives it the focus.
  virtual void ShowMainWindow() {}
  // The tip of the day, modal, at the end of start-up (only when its start-up setting is on).
  virtual void ShowStartupTip() {}
  // From now on files dropped on the main window open as documents.
  virtual void DragAcceptFiles() {}
  // Opens a program as a document; false when it was not opened (the operator has been told).
  virtual bool OpenDocumentFile(const std::string& path) {
    (void)path;
    return false;
  }
  // The command line's document command (a new or named program, printing) at the end of
  // start-up; false ends start-up.
  virtual bool ProcessShellCommand(const CCommandLineInfo& info) {
    (void)info;
    return true;
  }

  // Held down at this moment.
  virtual bool BothMouseButtonsDown() { return false; }
  virtual bool ShiftDown() { return false; }

  // Dialog 187 "Error Initializing Control": 4 Retry, 3 Simulate, 2 Exit.
  virtual int RunCtlInitDialog() = 0;
  // Starts the core for a control type (the core's own initialisation by default).
  virtual bool InitCore(veld::CtlCore* core, int controlType);

  // --- while the program runs ---
  // Gives the main window the focus when a child of it is active and nothing has the focus
  // or the mouse.
  virtual void RestoreMainFocus() {}
  // The main frame's autosave of the changed documents; 1.
  virtual int AutoSaveDocuments(bool prompt) {
    (void)prompt;
    return 1;
  }
  // The main frame's part of an idle pass.
  virtual void FrameIdle(long count) { (void)count; }

  // --- at the end ---
  virtual void RemoveKeyboardHook() {}
  // From now on no worker waits for the UI thread: its sends to it fail at once.
  virtual void BeginUiShutdown() {}
  // Saves the application's tool library when it has unsaved changes.
  virtual void SaveToolLibrary();
  // The "Shutting down..." box (a silent one by default).
  virtual std::unique_ptr<veld::ShutdownProgress> CreateShutdownProgress();
  // Starts the restart helper; false with the system's text in *error.
  virtual bool StartRestartHelper(std::string* error);
};
