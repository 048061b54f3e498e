#pragma once
// The widget dialogs over the run settings and run-start models.
#include "platform/ui/Dialog.h"

class QTimer;

namespace veld {

class CDlgRunSet;
class CDlgRunStart;
struct CtlCore;

class RunSettingsDialog : public vm::ui::Dialog {
 public:
  RunSettingsDialog(CDlgRunSet& model, QWidget* parent);
};

class RunStartDialog : public vm::ui::Dialog {
 public:
  // Centred on its parent; its 100 ms poll runs while it is open.
  RunStartDialog(CDlgRunStart& model, QWidget* parent);
  QTimer* PollTimer() const { return timer_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTimer* timer_;
};

// The command "&Run Settings...\tCtrl+R" on the core, with its dialog over parent.
bool OnRunSettings(CtlCore* core, QWidget* parent);

}  // namespace veld
