/*
 * Runs the choice of a machine from a list the caller owns. Run stores the inputs and hands the
 * model to the installed runner; OnInitDialog fills the entries, and OnOK turns the selected row
 * back into a record. The entries and the chosen record are pointers into the caller's list, so
 * that list must stay unchanged while they are used.
 */
#include "common/machines/DlgSelectMachineCfg.h"

#include <algorithm>
#include <cctype>

#include "platform/sys/Files.h"

namespace machines_detail {

// One runner serves the whole program; being created on first use, it can be installed at any
// point of the start-up.
CDlgSelectMachineCfg::Runner& SelectDialogRunner() {
  static CDlgSelectMachineCfg::Runner runner;
  return runner;
}

// The list box sorts its entries as text without regard to case.
bool DescriptionLess(const MachineIdent* a, const MachineIdent* b) {
  // The characters are compared as unsigned because tolower is undefined for negative values,
  // which plain char may give for accented letters.
  return std::lexicographical_compare(
      a->m_strDescription.begin(), a->m_strDescription.end(), b->m_strDescription.begin(),
      b->m_strDescription.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
      });
}

}  // namespace machines_detail

CDlgSelectMachineCfg::CDlgSelectMachineCfg(Build build) : build_(build) {
  MapCommand(kIdShowAll, [this] { OnShowAll(); });
}

void CDlgSelectMachineCfg::SetRunner(Runner runner) {
  machines_detail::SelectDialogRunner() = std::move(runner);
}

int CDlgSelectMachineCfg::Run(const MachineIdentList* machines, int typeFilter,
                              const char* inUseIdent, int inUseType) {
  m_pMachines = machines;
  m_nTypeFilter = typeFilter;
  m_strInUseIdent = inUseIdent != nullptr ? inUseIdent : "";
  m_nInUseType = inUseType;
  const Runner& runner = machines_detail::SelectDialogRunner();
  if (!runner) return vm::ui::kIdCancel;
  return runner(*this);
}

int CDlgSelectMachineCfg::Run(const MachineIdentList* machines, int typeFilter) {
  return Run(machines, typeFilter, nullptr, 0);
}

bool CDlgSelectMachineCfg::Shows(const MachineIdent& record) const {
  if (m_nTypeFilter == -1) return build_ == Build::VeldSetup || record.m_nType != 0;
  return record.m_nType == m_nTypeFilter;
}

bool CDlgSelectMachineCfg::IsInUse(const MachineIdent& record) const {
  // The path alone is not enough: a folder declaring several control types has several records
  // with the same path.
  return build_ == Build::Veldmark && record.m_nType == m_nInUseType &&
         vm::sys::EqualsNoCase(record.m_strIdentPath, m_strInUseIdent);
}

void CDlgSelectMachineCfg::FillList() {
  entries_.clear();
  if (m_pMachines != nullptr) {
    for (const auto& record : *m_pMachines) {
      if (Shows(*record)) entries_.push_back(record.get());
    }
  }
  // The stable sort keeps machines with equal descriptions in the order of the caller's list.
  std::stable_sort(entries_.begin(), entries_.end(), machines_detail::DescriptionLess);
  if (listListener_) listListener_();
  Controls().SetSelection(kIdList, entries_.empty() ? -1 : 0);
}

bool CDlgSelectMachineCfg::OnInitDialog() {
  FillList();
  if (m_nTypeFilter == -1) Controls().Enable(kIdShowAll, false);
  if (build_ == Build::Veldmark) {
    std::string text = kNotFound;
    if (m_pMachines != nullptr) {
      // The whole list is searched, not the entries, so the machine in use is named even when the
      // type filter hides it.
      for (const auto& record : *m_pMachines) {
        if (IsInUse(*record)) {
          text = record->m_strDescription;
          break;
        }
      }
    }
    Controls().SetText(kIdInUse, text);
  }
  return true;
}

void CDlgSelectMachineCfg::OnShowAll() {
  m_nTypeFilter = -1;
  FillList();
  Controls().Enable(kIdShowAll, false);
}

void CDlgSelectMachineCfg::OnOK() {
  const int index = Controls().GetSelection(kIdList);
  // The row number indexes the sorted entries, so a widget must show them in that order. With an
  // empty list the selection is -1, and the dialog still ends with OK but sets no record.
  if (index >= 0 && index < static_cast<int>(entries_.size())) {
    m_pSelected = entries_[static_cast<std::size_t>(index)];
    if (IsInUse(*m_pSelected)) m_bSameMachine = 1;
  }
  EndDialog(vm::ui::kIdOk);
}
