/*
 * Keeps the state of a property sheet or wizard apart from its widgets: the active page, the
 * enabled wizard buttons, and whether and how the sheet ended. Pages are initialized on first
 * activation, and applying or cancelling skips those never activated. Open clears the previous
 * ending before choosing a page.
 */
#include "platform/ui/PropertySheetModel.h"

namespace vm::ui {

// An override that accepts must also clear the modified mark, or ApplyEnabled stays true.
bool PropertyPageModel::OnApply() {
  SetModified(false);
  return true;
}

bool PropertySheetModel::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  if (index == active_) return true;
  // The old page is asked before anything changes, so its refusal leaves the state untouched.
  if (active_ >= 0 && !Page(active_)->OnKillActive()) return false;
  PropertyPageModel* page = Page(index);
  if (!page->Created()) {
    page->MarkCreated();
    page->OnInitDialog();
  }
  active_ = index;
  page->OnSetActive();
  Changed();
  return true;
}

int PropertySheetModel::IndexOf(const PropertyPageModel* page) const {
  for (int i = 0; i < PageCount(); ++i)
    if (pages_[static_cast<std::size_t>(i)] == page) return i;
  return -1;
}

void PropertySheetModel::SetWizardButtons(int flags) {
  wizardButtons_ = flags;
  Changed();
}

// The answer is a special value or a page index: on page 2 with step +1, kWizardDefault leads to
// page 3, while an answer of 0 leads to page 0.
bool PropertySheetModel::WizardMove(int answer, int step) {
  if (answer == kWizardStay) return false;
  int target = answer == kWizardDefault ? active_ + step : answer;
  if (target < 0 || target >= PageCount()) return false;
  return SetActivePage(target);
}

bool PropertySheetModel::WizardNext() {
  if (active_ < 0 || (wizardButtons_ & kWizardNext) == 0) return false;
  return WizardMove(Page(active_)->OnWizardNext(), +1);
}

bool PropertySheetModel::WizardBack() {
  if (active_ < 0 || (wizardButtons_ & kWizardBack) == 0) return false;
  return WizardMove(Page(active_)->OnWizardBack(), -1);
}

bool PropertySheetModel::WizardFinish() {
  if (active_ < 0 || (wizardButtons_ & kWizardFinish) == 0) return false;
  if (!Page(active_)->OnWizardFinish()) return false;
  ended_ = true;
  result_ = kIdWizardFinish;
  Changed();
  return true;
}

bool PropertySheetModel::Open(int startPage) {
  ended_ = false;
  result_ = 0;
  // A start past the end falls back to page 0; a negative one is refused by SetActivePage.
  return SetActivePage(startPage < PageCount() ? startPage : 0);
}

bool PropertySheetModel::Apply() {
  if (active_ >= 0 && !Page(active_)->OnKillActive()) return false;
  for (int i = 0; i < PageCount(); ++i) {
    PropertyPageModel* page = Page(i);
    if (!page->Created()) continue;  // its controls never existed: nothing to take from them
    // Pages applied before a refusal stay applied; nothing is rolled back.
    if (!page->OnApply()) {
      if (i != active_) {
        // Show the refusing page without asking the (already validated) active page again.
        active_ = i;
        page->OnSetActive();
      }
      return false;
    }
  }
  return true;
}

bool PropertySheetModel::ApplyEnabled() const {
  for (auto* page : pages_)
    if (page->IsModified()) return true;
  return false;
}

bool PropertySheetModel::OnOK() {
  if (!Apply()) return false;
  ended_ = true;
  result_ = kIdOk;
  Changed();
  return true;
}

// OnKillActive is not asked here, so a page cannot block cancelling.
void PropertySheetModel::OnCancel() {
  for (auto* page : pages_)
    if (page->Created()) page->OnReset();
  ended_ = true;
  result_ = kIdCancel;
  Changed();
}

}  // namespace vm::ui
