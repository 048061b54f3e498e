#pragma once
// Runs: a program document, a verify run, a run-time estimate or a few program lines of the
// system's own (reference-point programs, the spindle reference run). A run is started on the UI
// thread, stepped by the run thread (CRunThread) and finished on the UI thread when the run thread
// reports its end with message 1240 to the message bar.

#include <cstdint>
#include <string>

#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/UiPort.h"

namespace veld {

struct CtlCore;
struct NcErrorRecord;

// End-of-run callback: (core, stopped, data); stopped is true unless the run ended with code 1.
using CtlRunEndFn = void (*)(CtlCore* core, bool stopped, void* data);

// Run-event callbacks: 0 once per process before the first run, 1 run start, 2 a node became
// active, 3 run end.
enum CtlRunEvent : int { kRunEventFirst = 0, kRunEventStart = 1, kRunEventNode = 2, kRunEventEnd = 3 };
using CtlRunEventFn = void (*)(CtlCore* core, int event);

// Run modes of the application.
enum CtlRunMode : int { kRunModeIdle = 0, kRunModeRun = 1, kRunModeInternal = 2, kRunModeVerify = 3 };

// Virtual-key numbers the run thread reads.
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkEscape = 0x1B;

// The application's side of a run. The defaults fit a program without windows.
class CtlRunHost {
 public:
  virtual ~CtlRunHost() = default;
  virtual void FocusMainWindow() {}
  // Handles the window messages waiting now; false when the application was asked to quit.
  virtual bool PumpMessages() {
    GetUiPort().PumpMessages();
    return true;
  }
  // Waits for the next window messages and handles them, without spinning; false as
  // PumpMessages. The default handles those waiting now.
  virtual bool WaitMessages() { return PumpMessages(); }
  virtual void PostQuit() {}
  virtual void SetRunMode(int mode) { (void)mode; }
  // The status-bar text (null clears it).
  virtual void SetStatusBarText(const char* text) { (void)text; }
  // The message bar of the main frame, which handles messages 1238, 1239 and 1240.
  virtual WindowHandle MessageBarWindow() { return GetUiPort().MainWindow(); }
  virtual bool KeyDown(int virtualKey) {
    (void)virtualKey;
    return false;
  }
  virtual void Beep() {}
  // True while one of the application's windows has the focus.
  virtual bool HasFocus() { return true; }
  // The autosave before a run when the preferences ask for it; false stops the run.
  virtual bool SaveBeforeRun() { return true; }
  // The operator message area: a text in the colours of kind (null clears it). Any thread; the
  // default hands message 1238 to the message bar on the UI thread.
  virtual void ShowAreaText(int kind, const char* text);
  // The start pause of a run (UI thread): the default sends message 1239 with the start flag
  // (wparam 1) and the text to the message bar, which may leave the pause at once.
  virtual void EnterStartPause(CtlCore* core, const char* text);
  // The run thread reports the end of the run and returns once it has been handled: the default
  // sends message 1240 to the message bar through the UI thread.
  virtual void ReportRunEnd(CtlCore* core);
  // The verify view's hook, raised with run events 1 and 3 of verify runs.
  virtual void VerifyViewHook(CtlCore* core, int event) {
    (void)core;
    (void)event;
  }
};

// A program document as a run uses it.
class CtlRunDocument {
 public:
  virtual ~CtlRunDocument() = default;
  virtual std::string GetTitle() = 0;
  virtual void SetRunLock(bool locked) = 0;
  // Selects the stopping line (0-based line, 0-based column) in the document's view.
  virtual void ShowStopLine(int line, int column) = 0;
};

// The neighbours' side of a run: the interpreter, the text sources, the named output files and
// the sound (each filled in by its module; null entries are skipped).
struct CtlRunSteps {
  // Resets the interpreter for a new run.
  void (*resetForRun)(CtlCore* core) = nullptr;
  // Scans the program for sub-programs: 0, or the status code of the failure.
  int (*scanSubPrograms)(CtlCore* core) = nullptr;
  // Prepares the interpreter for the run from the core's tables and settings: 0 or an error.
  int (*prepareForRun)(CtlCore* core) = nullptr;
  // The last line the interpreter read, counted from 1 (0 before the first).
  int (*currentLine)(CtlCore* core) = nullptr;
  // The line (0-based), column (1-based) and text of the first record of an error list.
  void (*errorRecordInfo)(const NcErrorRecord* record, int* line, int* column,
                          std::string* text) = nullptr;
  // The expansion handler that drops a block (spindle blocks while the spindle is disabled).
  NcExpandHandler dropBlock = nullptr;
  // Closes the named output files the program opened.
  void (*closeNamedFiles)(CtlCore* core) = nullptr;
  // Stops any sound and closes the audio device.
  void (*stopSound)(CtlCore* core) = nullptr;
};

// Fills the core's start-up steps that runs provide (the reference run of program lines).
void ctl_install_run_steps();

void ctl_set_run_host(CtlRunHost* host);
CtlRunHost& ctl_run_host();
CtlRunSteps& ctl_run_steps();
// Restores the default host and clears the interpreter steps and the run state (tests).
void ctl_reset_run_services();

// ---- Runs ------------------------------------------------------------------------------------
bool ctl_run_start(CtlCore* core, CtlRunEndFn endCallback, void* data);
bool ctl_run_prepare(CtlCore* core);
void ctl_end_run(CtlCore* core);
void ctl_run_document(CtlCore* core, CtlRunDocument* document);
void ctl_run_finished(CtlCore* core, bool stopped, void* document);
void ctl_estimate_runtime(CtlCore* core, CtlRunDocument* document);
// The run thread's look at the progress of a verify run or an estimate, once a step: keeps the
// progress box (the verify run's own, the estimate's) up to date with the line the interpreter
// reads and answers true once the operator pressed its Stop button. The run's end closes the
// verify run's box (ctl_check_progress_end).
bool ctl_check_progress_step(CtlCore* core);
void ctl_check_progress_end();
// The line (from 1) the last look of the run in progress found; 0 before the first. Any thread.
int ctl_check_progress_line();
// The estimate's progress box at the line (from 1) the interpreter reads; true once stopped.
bool ctl_estimate_look(CtlCore* core, int line);
int ctl_run_text_lines(CtlCore* core, const char* const* lines, int count, bool leaveOutputs);
// Message 1240 on the UI thread; answers 1.
int ctl_on_run_end(WindowHandle window, CtlCore* core);
// Fails with the message box "The Machine must be homed first." unless the machine is homed.
bool ctl_require_homed(CtlCore* core);

// ---- Messages and the message area ------------------------------------------------------------
// Posts (post true) or sends the message to the message bar; a send from another thread goes
// through the UI thread and returns once it has been handled.
std::intptr_t ctl_message_bar_send(std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam, bool post);
void ctl_status_message(CtlCore* core, const char* text, int kind);
// As ctl_status_message, but the text stays in the message area as the run moves on, until
// another text replaces it or the run ends.
void ctl_status_message_kept(CtlCore* core, const char* text, int kind);
// Sends message 1239 with "Program Paused" through the UI thread; always true.
bool ctl_pause_prompt(CtlCore* core);
// True from the start of a run until its end callback has run.
bool ctl_run_in_progress();
// A chained program takes over the running document's run: its end unlocks document and shows
// the stopping line there. False (nothing changes) unless a document's run is in progress.
bool ctl_run_switch_document(CtlRunDocument* document);

// ---- Estimate ---------------------------------------------------------------------------------
struct CtlEstimate {
  double distance = 0;  // inch
  double minutes = 0;
};
// The totals of the estimate in progress or last finished.
CtlEstimate ctl_estimate_totals();
// The report of an estimate: "Estimated Time (HH:MM:SS):\t%02d:%02d:%02d", a line break,
// "Estimated Distance (%s):\t%g" (millimetre when metric).
std::string ctl_estimate_report(double minutes, double distanceInch, bool metric);
// The last report shown (empty when the last estimate showed none).
std::string ctl_last_estimate_report();

}  // namespace veld
