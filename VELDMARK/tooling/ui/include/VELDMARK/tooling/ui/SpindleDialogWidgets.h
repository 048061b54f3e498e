#pragma once
// The widget dialogs of "Setup Spindle" and "Reset Spindle Fault" over their models, and the
// entries the program's shell calls.

#include "VELDMARK/tooling/Warmup45KDialogs.h"
#include "VELDMARK/tooling/ui/DlgSpindle.h"
#include "platform/ui/Dialog.h"

class QScrollBar;
class QTimer;
class QWidget;

namespace veld {

struct CtlCore;

class SpindleDialog : public vm::ui::Dialog {
 public:
  SpindleDialog(CDlgSpindle& model, QWidget* parent);
  // Shows what the model decided beyond the controls (visibility, scroll bar).
  void Sync();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CDlgSpindle& m_model;
  QScrollBar* m_scroll;
  QTimer* m_refresh;
  QTimer* m_warmupTimer = nullptr;  // the 45K spindle's group
  bool m_syncing = false;
};

class ResetSpindleFaultDialog : public vm::ui::Dialog {
 public:
  ResetSpindleFaultDialog(CDlgResetSpindleFault& model, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTimer* m_timer;
};

// The 45K spindle's dialogs as widget dialogs over the main window (UI thread).
class QtSpindleUi : public SpindleUi {
 public:
  int RunWarmupPrompt(CXT45KSpindle& spindle) override;
  int RunWarmup(CDlg45KWarmup& dialog) override;
  int RunWarmupOptions(CDlg45KWarmupOptions& dialog) override;
  int RunSpindleSetup(CtlCore* core, CXT45KSpindle& spindle) override;
};

// "Setup Spindle" for the core, modal over parent; the dialog's result.
int RunSpindleDialog(CtlCore* core, QWidget* parent);
// "Reset Spindle Fault" for the core's controller manager, modal over parent; 1 when the fault
// was reset (OK), 0 otherwise.
int RunResetSpindleFaultDialog(CtlCore* core, QWidget* parent);

}  // namespace veld
