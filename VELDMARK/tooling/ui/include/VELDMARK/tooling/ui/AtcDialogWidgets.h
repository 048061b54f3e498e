#pragma once
// The changers' operator dialogs as widget dialogs over their models, and the changers' dialog
// seam that the program's shell installs.
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/ui/DlgOperateTMATC.h"
#include "platform/ui/Dialog.h"

class QWidget;

namespace veld {

class OperateTMATCDialog : public vm::ui::Dialog {
 public:
  OperateTMATCDialog(CDlgOperateTMATC& model, QWidget* parent);
};

class QtAtcUi : public AtcUi {
 public:
  // The cover dialog, modal over the active window.
  bool RunOperateTableCover(CtlCore* core, void* window) override;
};

}  // namespace veld
