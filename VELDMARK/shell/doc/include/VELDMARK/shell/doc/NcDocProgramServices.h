#pragma once
// The NC documents' services in the program: the application object's preferences, user-rights
// table and tool-wizard flag, the core's run state, the go-to-line and renumber dialogs and the
// font dialog.
#include "VELDMARK/shell/doc/NcDocServices.h"

namespace veld {
struct CtlCore;
}

class NcDocProgramServices : public NcDocServices {
 public:
  explicit NcDocProgramServices(veld::CtlCore* core) : core_(core) {}

  bool IsAllowed(int commandId) override;
  bool QuickRunPreference() override;
  bool LockFilesPreference() override;
  std::string DefaultExt() override;
  std::string AutoSaveDir() override;
  std::string AutoSaveExt() override;
  bool CoreRunning() override;
  bool CorePaused() override;
  bool ToolWizardOpen() override;
  // The application's recent-file list.
  void AddToRecentFileList(const std::string& path) override;
  // Runs need the core with its program text source.
  bool CanRun() override;
  bool RunStartDialog(CNCDoc*& doc, bool verify, int& line) override;
  // Attaches a snapshot of the document's text to the core's program text source, with the
  // document's title and path, and runs, verifies or estimates it.
  void RunDocument(CNCDoc& doc, bool verify, int startLine) override;
  void ContinueRun() override;
  void EstimateRuntime(CNCDoc& doc) override;
  bool GotoLineDialog(int& line) override;
  // The Renumber dialog, then the renumbering of the document's program.
  void Renumber(CNCDoc& doc) override;
  bool ChooseFont(EditorFont& font) override;

 private:
  bool AttachText(CNCDoc& doc);

  veld::CtlCore* core_;
};
