#pragma once
// The editor view of an NC program: locking, caret position, the context menus, Evaluate
// Selection, the comment colour of the syntax display, the mouse wheel and the print colours.
// It is the document's CNCViewBase. UI thread only.
#include <functional>
#include <string>
#include <vector>

#include "VELDMARK/shell/doc/CLEditView.h"
#include "VELDMARK/shell/doc/CNCViewBase.h"

// Commands of the NC views.
inline constexpr int kIdEvaluateSelection = 32950;
inline constexpr int kIdQuickRun = 32858;
inline constexpr int kIdQuickVerify = 32859;
inline constexpr int kIdEstimateRuntime = 32783;
inline constexpr int kIdGotoLine = 32832;
inline constexpr int kIdDeleteLine = 32830;

// Token classes the editor draws red.
inline constexpr int kTokenClassRedA = 0x2001;
inline constexpr int kTokenClassRedB = 0x6001;

struct ContextMenuItem {
  int id = 0;  // 0: a separator
  std::string text;
};

class CNCLEditView : public CLEditView, public CNCViewBase {
 public:
  explicit CNCLEditView(QWidget* parent = nullptr);
  ~CNCLEditView() override;

  void OnInitialUpdate() override;

  // --- CNCViewBase ---
  int SetLocked(bool locked) override;
  bool IsLocked() const override { return locked_; }
  int GetCursorPos(int* line, int* column, int* lineCount) const override;
  bool HasSelection() const override;
  int SetFont(const EditorFont* font) override;
  int GetPageCount() const override { return 1; }
  bool IsEmpty() const override;
  veld::CTextServer* CreateTextServer() override;
  int SerializeRaw(bool storing, std::string& bytes) override;
  int SetCursorPos(int line, int column) override;

  // --- Evaluate Selection ---
  // A selection on one line.
  bool CanEvaluateSelection() const;
  // Replaces the selection with its value printed "%g"; false (a beep, nothing changed) when it
  // does not evaluate.
  bool EvaluateSelection();

  // --- context menu ---
  // The sub-menu for the state: 2 unlocked without selection, 3 unlocked with, 4 locked
  // without, 5 locked with.
  static int ContextMenuIndex(bool locked, bool hasSelection);
  // The items of the menu shown now: the state's sub-menu, and while the core is not running
  // a separator, quick run, quick verify and estimate.
  static std::vector<ContextMenuItem> ContextMenuItems(bool locked, bool hasSelection, bool coreRunning);
  // Where the menu's commands go (the main frame); whether the core runs.
  void SetCommandSink(std::function<void(int id)> sink) { commandSink_ = std::move(sink); }
  void SetRunningQuery(std::function<bool()> running) { running_ = std::move(running); }
  // Runs a command of the view itself (edit commands, Evaluate Selection); false for others.
  bool OnViewCommand(int id);

  // --- mouse wheel ---
  // Scrolls by notches (a notch is a line, ten with Ctrl); the first visible line stays >= 1.
  void OnWheel(int notches, bool ctrl);

  // --- colours ---
  // The colour a token of the class is drawn in (0x00BBGGRR).
  std::uint32_t TokenColor(int tokenClass) const;
  // Takes the syntax display and comment colour of the editor settings.
  void ApplyEditorSettings();

  // Every live NC view, and a repaint of all of them with the current settings.
  static std::vector<CNCLEditView*> LiveViews();
  static void RepaintAll();

 protected:
  void OnChange() override;
  void OnBeforePrint() override;
  void OnAfterPrint() override;

 private:
  void ShowContextMenu(int screenX, int screenY);

  bool locked_ = false;
  std::function<void(int)> commandSink_;
  std::function<bool()> running_;
};
