/*
 * Joins dialogs and property pages to the numeric-field site: each constructor attaches its own
 * model, and the settings handler passes its wParam on to ReloadPrecisions.
 */
#include "common/machines/DlgBase.h"

CDlgBase::CDlgBase(int templateId, void*) : templateId_(templateId) { AttachDialog(this); }

std::intptr_t CDlgBase::OnProfileSettings(std::uintptr_t wParam) {
  ReloadPrecisions(wParam);
  return 0;
}

CPropertyPageBase::CPropertyPageBase(int templateId, std::string caption, Build build)
    : vm::ui::PropertyPageModel(std::move(caption)), CSmartEditSite(build), templateId_(templateId) {
  AttachDialog(this);
}

std::intptr_t CPropertyPageBase::OnProfileSettings(std::uintptr_t wParam) {
  ReloadPrecisions(wParam);
  return 0;
}
