#pragma once
// The widget dialogs over the run settings and run-start models.
#include <vector>

#include "VELDMARK/rundialogs/DlgRunStart.h"
#include "platform/ui/Dialog.h"

class QTimer;

namespace veld {

class CDlgRunSet;
class MsgBarHost;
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

// The run-start dialog for a program run: false on Cancel, else the chosen document and the
// start line. host answers the user rights and takes "V&erify Settings..." (null: every
// command allowed, no verify settings).
bool RunStartPrompt(const std::vector<RunDocumentEntry>& documents, void* preselected, int firstLine,
                    bool verify, CtlCore* core, MsgBarHost* host, QWidget* parent, void** chosen,
                    int* startLine);

}  // namespace veld
