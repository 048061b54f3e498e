#pragma once
// The widget dialogs of the frame's machine commands over their models, and the modal runner that
// builds the right one for a model.
#include <memory>

#include "VELDMARK/widgets/ModalRunner.h"
#include "platform/ui/Dialog.h"

class QWidget;
class CDlgSetValue;
class CDlgSoftLimits;
class CDlgInputValue;

// Set Position (template 137), Goto (173) and Backlash (177), by the model's template.
std::unique_ptr<vm::ui::Dialog> MakeSetValueDialog(CDlgSetValue& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeSoftLimitsDialog(CDlgSoftLimits& model, QWidget* parent);
// With its 1000 ms timer running while the dialog is open.
std::unique_ptr<vm::ui::Dialog> MakeInputValueDialog(CDlgInputValue& model, QWidget* parent);

// Builds the widget dialog of a model of this module and runs it modally over parent.
class WidgetModalRunner : public ModalRunner {
 public:
  explicit WidgetModalRunner(QWidget* parent) : parent_(parent) {}
  int DoModal(vm::ui::DialogModel& dialog) override;
  // The widget dialog of a model (null for a model of another module).
  std::unique_ptr<vm::ui::Dialog> Make(vm::ui::DialogModel& dialog);

 private:
  QWidget* parent_;
};
