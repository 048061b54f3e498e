#pragma once
// The Options page (dialog 189): the options of the machine's base configuration with a check box
// each, their help texts and settings panels, removal and reinstallation. The option manager of
// the configuration library does the work; the page commits when it is destroyed and then marks
// the base configuration for a rebuild (`Rebuild` = 1 in section "Options") when anything changed.
//
// Every call on the manager or an option that fails raises vm::com::ComError; each command and
// handler catches it and shows its text, so the page stays usable.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VMKCfgCtl/Interfaces.h"
#include "VeldSetup/OptionDialog.h"
#include "platform/com/Unknown.h"
#include "platform/ui/PropertySheetModel.h"

class CVeldSetupApp;

// One option taken into the page: the option and its settings panel (or none).
struct OptionEntry {
  OptionEntry() = default;
  ~OptionEntry();
  OptionEntry(const OptionEntry&) = delete;
  OptionEntry& operator=(const OptionEntry&) = delete;

  vm::com::ComPtr<IVMKOptionObj> option;
  IOptionDialog* panel = nullptr;  // a held reference
};

class CPropOptions : public vm::ui::PropertyPageModel, public IVMKOptionHost {
 public:
  static constexpr int kTemplateId = 189;
  static constexpr const char* kCaption = "Options";
  static constexpr int kIdList = 1000;
  static constexpr int kIdPanelArea = 1004;
  static constexpr int kIdRemove = 1007;
  static constexpr int kIdReinstall = 1008;
  static constexpr int kIdRecalc = 1009;
  static constexpr int kIdHelpText = 1013;
  static constexpr int kIdDefaults = 1016;

  // A line of the list: its text, its check box and its entry.
  struct Line {
    std::string text;
    bool checked = false;
    std::unique_ptr<OptionEntry> entry;
  };

  explicit CPropOptions(CVeldSetupApp& app);
  ~CPropOptions();

  // Loads the manager over the base configuration and fills the list; false when the base
  // configuration could not be loaded.
  bool OnInitDialog() override;
  // Validates the selection; false (with the manager's text shown) keeps the sheet open here.
  bool OnApply() override;
  void OnOK() override {}

  // The sheet ends: cancelled unless it ended with OK (message 1123).
  void OnSheetResult(bool ok) { cancelled_ = !ok; }
  // The page's window goes: commits the panels, saves the options and marks the rebuild.
  void OnDestroy();

  // The operator selects a line (-1: none); the selection-change handling follows.
  void SelectLine(int index);
  // The check box of a line (selected or not) was switched by the operator.
  void OnCheckChanged(int index, bool checked);
  void OnDefaults();
  void OnRemove();
  void OnReinstall();
  // True when no listed option shares a group with the entry's option; shows the conflict.
  bool CanInstall(OptionEntry& entry);
  // Puts the option on the list (installed) or the removed list; false when it was not taken.
  bool AddOption(vm::com::ComPtr<IVMKOptionObj> option, IOptionDialog* panel);

  std::int32_t GetOptionMgr(IOptionMgr** manager) override;

  const std::vector<Line>& Lines() const { return lines_; }
  int Selection() const { return selection_; }
  const std::vector<std::unique_ptr<OptionEntry>>& Removed() const { return removed_; }
  bool Cancelled() const { return cancelled_; }
  IOptionMgr* Manager() const { return manager_.Get(); }

  // What the widget gives the page: whether Shift and Ctrl are held while it opens, the page's
  // window (the panels' parent), the panel rectangle (left, top, right, bottom), how a control
  // is hidden, and a call when the list changed.
  std::function<bool()> m_hiddenKeysHeld;
  void* m_pageWindow = nullptr;
  std::int32_t m_panelRect[4] = {0, 0, 0, 0};
  std::function<void(int)> m_hideControl;
  std::function<void()> m_listChanged;

  // Where option libraries are loaded from (the installation's "Options" folder).
  static std::string OptionsFolder();

 protected:
  void DoDataExchange(vm::ui::DataExchange&) override {}

 private:
  void FillList();
  IOptionDialog* FindPanel(IVMKOptionObj* option);
  void OnSelChange();
  void UpdateButtons();
  void Changed();
  void ShowError(const std::string& text);
  // Runs a handler; a raised COM error is shown and the page goes on.
  void Guard(const std::function<void()>& handler);

  CVeldSetupApp& app_;
  vm::com::ComPtr<IOptionMgr> manager_;
  std::vector<Line> lines_;
  std::vector<std::unique_ptr<OptionEntry>> removed_;
  OptionEntry* current_ = nullptr;
  int selection_ = -1;
  bool cancelled_ = false;
  bool destroyed_ = false;
};
