#pragma once
// The widgets of the "Renumber / Format Program" and "Goto Line" dialogs on their models.
#include <memory>

#include "VELDMARK/shell/doc/CDlgRenumber.h"
#include "platform/ui/Dialog.h"

class QWidget;

std::unique_ptr<vm::ui::Dialog> MakeRenumberDialog(CDlgRenumber& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeGotoLineDialog(CDlgGotoLine& model, QWidget* parent);
