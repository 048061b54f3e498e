/*
 * Lets the operator tick removed options to bring back, and returns the ticked ones in m_output.
 * OnInitDialog builds a row per removed entry, SetChecked keeps the Reinstall button in step with
 * the ticks, and OnReinstall collects the choice and closes with OK. The rows point into the
 * caller's list, which keeps ownership and must outlive the dialog.
 */
#include "VeldSetup/DlgReinstall.h"

#include "VeldSetup/PropOptions.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/ui/Message.h"

namespace dlg_reinstall_detail {

CDlgReinstall::Runner& ReinstallRunner() {
  static CDlgReinstall::Runner runner;
  return runner;
}

}  // namespace dlg_reinstall_detail

using namespace dlg_reinstall_detail;

CDlgReinstall::CDlgReinstall(const std::vector<std::unique_ptr<OptionEntry>>& removed) : removed_(removed) {
  MapCommand(kIdReinstall, [this] { OnReinstall(); });
}

void CDlgReinstall::SetRunner(Runner runner) { ReinstallRunner() = std::move(runner); }

int CDlgReinstall::Run() {
  if (!ReinstallRunner()) return vm::ui::kIdCancel;
  return ReinstallRunner()(*this);
}

bool CDlgReinstall::OnInitDialog() {
  const bool result = vm::ui::DialogModel::OnInitDialog();
  items_.clear();
  for (const auto& entry : removed_) {
    IVMKOptionObj* option = entry->option.Get();
    vm::com::Bstr name;
    vm::com::CheckCall(vm::com::Require(option)->get_FriendlyName(name.ReleaseAndGetAddressOf()), option);
    items_.push_back(Item{name.Str(), false, entry.get()});
  }
  if (m_itemsChanged) m_itemsChanged();
  UpdateButton();
  return result;
}

void CDlgReinstall::SetChecked(int index, bool checked) {
  // Indexes outside the list are ignored: with three rows, only 0 to 2 pass.
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  items_[static_cast<std::size_t>(index)].checked = checked;
  UpdateButton();
}

bool CDlgReinstall::ReinstallEnabled() const {
  for (const Item& item : items_) {
    if (item.checked) return true;
  }
  return false;
}

void CDlgReinstall::UpdateButton() { Controls().Enable(kIdReinstall, ReinstallEnabled()); }

void CDlgReinstall::OnReinstall() {
  // Goes from the last row to the first: ticks on rows 0 and 2 give entry 2, then entry 0.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->checked) m_output.push_back(it->entry);
  }
  EndDialog(vm::ui::kIdOk);
}
