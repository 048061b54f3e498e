#pragma once
// The document of one NC program: its file, the autosave copy, the run lock and the document's
// commands and status-bar panes. Its text lives in its editor view. UI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Document.h"

class CNCViewBase;
class CNCLEditView;
struct EditorFont;
namespace veld {
class CtlRunDocument;
}

// Commands of the NC document.
inline constexpr int kIdRunContinue = 32771;
inline constexpr int kIdDocQuickRun = 32858;
inline constexpr int kIdVerify = 32782;
inline constexpr int kIdDocQuickVerify = 32859;
inline constexpr int kIdEstimate = 32783;
inline constexpr int kIdLock = 32781;
inline constexpr int kIdRenumber = 32780;
inline constexpr int kIdDocDeleteLine = 32830;
inline constexpr int kIdDocGotoLine = 32832;
inline constexpr int kIdSelectFont = 32793;
inline constexpr int kIdGotoPosition = 32786;
inline constexpr int kIdFileClose = 57602;
inline constexpr int kIdFileSave = 57603;
inline constexpr int kIdFileSaveAs = 57604;

// Status-bar panes of the document.
inline constexpr int kPaneDocLine = 1801;
inline constexpr int kPaneDocLock = 1803;
inline constexpr int kPaneDocModified = 1806;
inline constexpr int kPaneDocPages = 1816;

class CNCDoc : public vm::ui::Document {
 public:
  CNCDoc();
  ~CNCDoc() override;

  // The document being run, verified or estimated, or null.
  static CNCDoc* RunningDocument();

  // The view interface of the first view; null without a view.
  CNCViewBase* GetTextServer() const;
  CNCLEditView* EditorView() const;

  // Locking makes the view read-only and the document the running one, keeping the modified
  // flag and read-only state to restore on unlocking.
  void SetRunLock(bool lock);
  bool IsRunLocked() const { return runLock_; }

  // The document as a run of the core sees it: its title, the run lock and the stopping line.
  veld::CtlRunDocument* RunDocument();
  // Selects the line (0-based) at which a run stopped.
  void ShowStopLine(int line, int column);

  // --- runs ---
  // Quick run / quick verify when the QuickRun preference is on, else the run-start dialog.
  void StartRun(bool verify);
  void QuickRun(bool verify);
  void Estimate();

  // --- saving ---
  // No path: the document's own (or, with replace, a proposed name), confirmed in the Save As
  // chooser. On success with replace the document takes the name and its autosave copy goes.
  bool DoSave(const std::string& path, bool replace);
  // Plain Save: to the document's path, or Save As when it has none.
  bool Save();
  // Writes a copy to path without changing the document's name or modified state.
  bool AutoSave(const std::string& path);
  // True when there was no copy or it was deleted.
  bool DeleteAutoSaveFile();
  const std::string& AutoSavePathName() const { return autoSavePath_; }
  bool ChangedSinceAutoSave() const { return changedSinceAutoSave_; }
  std::int64_t FileTime() const { return fileTime_; }
  void SetFileTime(std::int64_t time) { fileTime_ = time; }

  // Whether a frame of the document may close: never while it runs ("You can't close a file
  // while it is in use!"); yes when another frame of it stays open; else the save question.
  bool CanCloseFrame(bool otherFrameRemains);
  // The save question ("Save changes to %s?", Yes/No/Cancel) for a modified document; refused
  // while it runs.
  bool SaveModified() override;

  bool OnNewDocument() override;
  bool OnOpenDocument(const std::string& path) override;

  // --- commands ---
  bool IsCommandEnabled(int id) const;
  bool IsCommandChecked(int id) const;
  // Runs a document command; false when id is not one.
  bool OnCommand(int id);
  void DeleteLine();
  void GotoLine();
  void ToggleLock();
  // Replaces the whole text with bytes through the document's own loading and marks the
  // document modified (a reformatting of its program).
  bool ReplaceText(const std::string& bytes);
  // Saves the font record, makes it the shared editor font and sets it on every NC view.
  static void ApplyEditorFont(const EditorFont& font);

  // --- status-bar panes ---
  std::string LinePaneText() const;
  bool LockPaneShown() const;
  bool ModifiedPaneShown() const;
  std::string PagesPaneText() const;

  // Called by the view.
  void OnViewReady(CNCLEditView& view);
  void OnTextChanged(bool modified);

 protected:
  bool Load(const std::string& bytes) override;
  std::string Store() const override;

 private:
  bool WriteTo(const std::string& path);
  // Puts the text into the view; a text with a byte the editor cannot show locks the view and
  // tells the operator the line. Answers that line, or 0.
  int TakeText(CNCLEditView& view, std::string& bytes);

  bool runLock_ = false;
  bool savedModified_ = false;
  bool savedReadOnly_ = false;
  std::int64_t fileTime_ = 0;
  std::string autoSavePath_;
  bool changedSinceAutoSave_ = false;
  std::unique_ptr<veld::CtlRunDocument> runDocument_;
  // The text read before the view exists; the view takes it when it is made.
  std::string pendingText_;
  bool hasPendingText_ = false;
};
