#pragma once
// The machine-selection dialog (template 326, "Select Machine Configuration"): the machines of
// one control type, or of all types, sorted by description, with the machine in use named. The
// model holds the state and the commands; a widget (SelectMachineWidget.h) draws it. Nothing of
// the list is owned and no file is written.
#include <functional>
#include <string>
#include <vector>

#include "common/machines/MachineIdent.h"
#include "platform/ui/DialogModel.h"

class CDlgSelectMachineCfg : public vm::ui::DialogModel {
 public:
  static constexpr int kTemplateId = 326;
  static constexpr int kIdList = 1344;
  static constexpr int kIdShowAll = 1345;
  static constexpr int kIdInUse = 1346;
  static constexpr const char* kCaption = "Select Machine Configuration";
  static constexpr const char* kNotFound = "<not found>";

  // VELDMARK names the machine in use; VeldSetup's build does not, and its filter -1 lists
  // type 0 too.
  enum class Build { Veldmark, VeldSetup };

  explicit CDlgSelectMachineCfg(Build build = Build::Veldmark);

  // The chosen record (null after Cancel, or OK with nothing selected).
  const MachineIdent* m_pSelected = nullptr;
  int m_nTypeFilter = -1;
  const MachineIdentList* m_pMachines = nullptr;
  std::string m_strInUseIdent;
  int m_nInUseType = 0;
  // The chosen record is the machine in use.
  int m_bSameMachine = 0;

  // Stores the values and runs the dialog modally through the installed runner; the modal
  // result (1 OK, 2 Cancel).
  int Run(const MachineIdentList* machines, int typeFilter, const char* inUseIdent, int inUseType);
  // VeldSetup's form.
  int Run(const MachineIdentList* machines, int typeFilter);

  // The list entries in their shown (sorted) order.
  const std::vector<const MachineIdent*>& Entries() const { return entries_; }
  // Called after the entries changed, before the first entry is selected.
  void SetListListener(std::function<void()> listener) { listListener_ = std::move(listener); }
  Build GetBuild() const { return build_; }

  bool OnInitDialog() override;
  void OnOK() override;
  // A double click on an entry acts as "&Select".
  void OnDoubleClick() { OnOK(); }
  void OnShowAll();

  // How the dialog is shown: the program installs its widget runner; without one the dialog
  // ends with Cancel at once (nothing can be chosen without an operator).
  using Runner = std::function<int(CDlgSelectMachineCfg&)>;
  static void SetRunner(Runner runner);

 private:
  void FillList();
  bool Shows(const MachineIdent& record) const;
  bool IsInUse(const MachineIdent& record) const;

  Build build_;
  std::vector<const MachineIdent*> entries_;
  std::function<void()> listListener_;
};
