#pragma once
// What NC documents need of the rest of the program: preferences, the user-rights table, the
// core's run state and the run, estimate, run-start, go-to-line, renumber and font dialogs.
// The main frame installs its own; the defaults run nothing and ask nothing.
#include <string>

class CNCDoc;
struct EditorFont;

class NcDocServices {
 public:
  virtual ~NcDocServices() = default;

  // --- preferences and state ---
  // The preferences read from the application profile's section "Preferences" with their
  // defaults (LockFiles 1, QuickRun 0, DefaultExt "NC", AutoSaveDir the data folder when empty
  // or not usable, AutoSaveExt "bak").
  virtual bool IsAllowed(int commandId) { (void)commandId; return true; }
  virtual bool CoreRunning() { return false; }
  virtual bool CorePaused() { return false; }
  virtual bool ToolWizardOpen() { return false; }
  virtual bool QuickRunPreference();
  virtual bool LockFilesPreference();
  virtual std::string DefaultExt();
  virtual std::string AutoSaveDir();
  virtual std::string AutoSaveExt();

  // A program was opened, or saved under a new name: it goes first in the recent-file list.
  virtual void AddToRecentFileList(const std::string& path) { (void)path; }

  // --- runs ---
  // Whether runs can be started at all (run, verify and estimate are disabled otherwise).
  virtual bool CanRun() { return false; }
  // The run-start dialog with doc preselected; true on OK with the chosen document and its
  // 1-based start line.
  virtual bool RunStartDialog(CNCDoc*& doc, bool verify, int& line) { (void)doc; (void)verify; (void)line; return false; }
  // Attaches the document's text to the core and runs (or verifies) it from the 0-based line.
  virtual void RunDocument(CNCDoc& doc, bool verify, int startLine) { (void)doc; (void)verify; (void)startLine; }
  // The message bar's Continue of a paused run.
  virtual void ContinueRun() {}
  virtual void EstimateRuntime(CNCDoc& doc) { (void)doc; }

  // --- dialogs ---
  // The go-to-line dialog: true on OK with the 1-based line.
  virtual bool GotoLineDialog(int& line) { (void)line; return false; }
  virtual void Renumber(CNCDoc& doc) { (void)doc; }
  // The font dialog (screen fonts): true on OK with the chosen font.
  virtual bool ChooseFont(EditorFont& font) { (void)font; return false; }
};

NcDocServices& GetNcDocServices();
// Installs services (null: the defaults again); not owned.
void SetNcDocServices(NcDocServices* services);
