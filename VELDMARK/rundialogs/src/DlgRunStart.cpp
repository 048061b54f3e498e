/*
 * Holds the state behind the prompt that picks a program and a start line for a run or a verify.
 * The verify flag selects the wording, and opening the dialog sets the first selection and enables
 * the buttons the host allows. DoDataExchange then moves selection and line between controls and
 * members, and OnTimer lets a core input confirm the dialog through OnOK.
 */
#include "VELDMARK/rundialogs/DlgRunStart.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/rundialogs/MsgBarHost.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "platform/ui/DataExchange.h"

namespace veld {

CDlgRunStart::CDlgRunStart(std::vector<RunDocumentEntry> documents, void* preselected, int firstLine,
                           bool verify, CtlCore* core, MsgBarHost& host)
    : documents_(std::move(documents)),
      preselected_(preselected),
      startLine_(firstLine),
      verify_(verify),
      core_(core),
      host_(host) {
  // The opener is looked up at each click, so it can be set after construction; until then the
  // button does nothing.
  MapCommand(kIdcRunSettingsButton, [this] {
    if (openRunSettings_) openRunSettings_();
  });
  MapCommand(kIdcVerifySettingsButton, [this] { host_.SendMainCommand(kCmdVerifySettings); });
}

std::string CDlgRunStart::Caption() const { return verify_ ? kTextVerifyProgram : kTextRunProgram; }

std::string CDlgRunStart::OkText() const { return verify_ ? kTextVerifyButton : kTextRunButton; }

bool CDlgRunStart::OnInitDialog() {
  // Without a match the first entry stays selected; -1 stands for an empty list. A null
  // preselected matches no entry.
  selection_ = documents_.empty() ? -1 : 0;
  for (std::size_t i = 0; i < documents_.size(); ++i) {
    if (documents_[i].document == preselected_ && preselected_ != nullptr) {
      selection_ = static_cast<int>(i);
      break;
    }
  }
  Controls().Enable(kIdcRunSettingsButton, host_.IsCommandAllowed(kCmdRunSettings));
  Controls().Enable(kIdcVerifySettingsButton, host_.IsCommandAllowed(kCmdVerifySettings));
  return DialogModel::OnInitDialog();
}

void CDlgRunStart::OnTimer() {
  // A tick that arrives after the dialog has ended must not reach OnOK again.
  if (core_ == nullptr || Ended()) return;
  ctl_poll(core_);
  if (Bits512_Test(&core_->inputStates, 0)) OnOK();
}

void* CDlgRunStart::ChosenDocument() const {
  if (selection_ < 0 || selection_ >= static_cast<int>(documents_.size())) return nullptr;
  return documents_[static_cast<std::size_t>(selection_)].document;
}

void CDlgRunStart::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Selection(kIdcRunDocuments, selection_);
  // Checked only on saving, so the dialog can still open with an empty list.
  if (dx.SaveAndValidate() && !dx.Failed() &&
      (selection_ < 0 || selection_ >= static_cast<int>(documents_.size()))) {
    dx.Fail(kIdcRunDocuments, "No program is open.");
    return;
  }
  dx.Int(kIdcStartLine, startLine_);
}

}  // namespace veld
