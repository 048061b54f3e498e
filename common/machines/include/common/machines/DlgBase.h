#pragma once
// The bases of the dialogs and property pages in which the operator types numbers: the
// framework's dialog model with a numeric-field site attached to it.
#include <cstdint>
#include <string>

#include "common/machines/SmartEditSite.h"
#include "platform/ui/DialogModel.h"
#include "platform/ui/PropertySheetModel.h"

class CDlgBase : public vm::ui::DialogModel, public CSmartEditSite {
 public:
  explicit CDlgBase(int templateId, void* parent = nullptr);
  int TemplateId() const { return templateId_; }
  // Message 1237: the application's settings were restored (0) or are being saved (1).
  std::intptr_t OnProfileSettings(std::uintptr_t wParam);

 private:
  int templateId_;
};

class CPropertyPageBase : public vm::ui::PropertyPageModel, public CSmartEditSite {
 public:
  CPropertyPageBase(int templateId, std::string caption, Build build = Build::Veldmark);
  int TemplateId() const { return templateId_; }
  std::intptr_t OnProfileSettings(std::uintptr_t wParam);

 private:
  int templateId_;
};
