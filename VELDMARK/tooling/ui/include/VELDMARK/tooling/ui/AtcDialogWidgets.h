#pragma once
// The changers' operator dialogs as widget dialogs over their models, and the changers' dialog
// seam that the program's shell installs.
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/ui/DlgOperateTMATC.h"
#include "VELDMARK/tooling/ui/DlgQuillon.h"
#include "platform/ui/Dialog.h"

class QTimer;
class QWidget;

namespace veld {

class OperateTMATCDialog : public vm::ui::Dialog {
 public:
  OperateTMATCDialog(CDlgOperateTMATC& model, QWidget* parent);
};

// "Oxygen Sensor Alarm": the alarm text bold in red, the 100 ms timer of the model.
class O2AlarmDialog : public vm::ui::Dialog {
 public:
  O2AlarmDialog(CDlgO2Alarm& model, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CDlgO2Alarm& m_model;
  QTimer* m_timer;
};

// "Automatic Tool Changer Control": the group "Spindle Setup" with its three buttons and "Done".
class ATCConfigQuillonDialog : public vm::ui::Dialog {
 public:
  ATCConfigQuillonDialog(CDlgATCConfigQuillon& model, QWidget* parent);
};

class QtAtcUi : public AtcUi {
 public:
  // The cover dialog, modal over the active window.
  bool RunOperateTableCover(CtlCore* core, void* window) override;
  bool RunConfigQuillon(CAtcQuillon& atc, void* window) override;
  void RunO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput) override;
};

}  // namespace veld
