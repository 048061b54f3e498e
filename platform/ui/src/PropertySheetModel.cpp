#include "platform/ui/PropertySheetModel.h"

namespace vm::ui {

bool PropertyPageModel::OnApply() {
  SetModified(false);
  return true;
}

bool PropertySheetModel::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  if (index == active_) return true;
  if (active_ >= 0 && !Page(active_)->OnKillActive()) return false;
  PropertyPageModel* page = Page(index);
  if (!page->Created()) {
    page->MarkCreated();
    page->OnInitDialog();
  }
  active_ = index;
  page->OnSetActive();
  return true;
}

bool PropertySheetModel::Open(int startPage) {
  ended_ = false;
  result_ = 0;
  return SetActivePage(startPage < PageCount() ? startPage : 0);
}

bool PropertySheetModel::Apply() {
  if (active_ >= 0 && !Page(active_)->OnKillActive()) return false;
  for (int i = 0; i < PageCount(); ++i) {
    PropertyPageModel* page = Page(i);
    if (!page->Created()) continue;  // its controls never existed: nothing to take from them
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
  return true;
}

void PropertySheetModel::OnCancel() {
  for (auto* page : pages_)
    if (page->Created()) page->OnReset();
  ended_ = true;
  result_ = kIdCancel;
}

}  // namespace vm::ui
