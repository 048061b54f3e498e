// "Automatic Tool Changer Control" of the dual-table changer: homing the servo spindle, setting
// its zero as the home offset and testing it.
#include <cmath>
#include <mutex>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/AtcServoSpindle.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/tooling/ui/DlgQuillon.h"
#include "platform/ui/Message.h"

namespace veld {

namespace quillon_config_detail {

// The no-sensor state counts as a tool being present, so a spindle that reports it both at the
// start and at "Done" shows no tool change.
bool ToolPresent(int state) { return state == kSpindleClamped || state == kSpindleNoSensor; }

}  // namespace quillon_config_detail

using namespace quillon_config_detail;

CDlgATCConfigQuillon::CDlgATCConfigQuillon(CtlCore* core, CAtcQuillon& atc) : m_pCore(core), m_atc(atc) {
  MapCommand(kIdcQuillonHome, [this] { OnHome(); });
  MapCommand(kIdcQuillonSetZero, [this] { OnSetZero(); });
  MapCommand(kIdcQuillonTest, [this] { OnTest(); });
  // Without a servo spindle the saved offset stays 0, but OnCancel makes the same null test and
  // never writes that 0 back.
  if (ServoSpindleSettings* servo = Servo()) m_dSavedHomeOffset = servo->m_dHomeOffset;
  if (m_pCore != nullptr) m_pCore->spindleFlags |= kSpindleFlagSetupDialog;
}

CDlgATCConfigQuillon::~CDlgATCConfigQuillon() {
  if (m_pCore == nullptr) return;
  m_pCore->spindleFlags &= ~kSpindleFlagSetupDialog;
  // Mode 0 is restored only if a homing run set bModeTaken, and only after the setup flag is
  // cleared.
  if (bModeTaken) ctl_set_mode(m_pCore, 0);
}

ServoSpindleSettings* CDlgATCConfigQuillon::Servo() const { return AtcServoSpindle(m_pCore); }

bool CDlgATCConfigQuillon::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  // Remembered for OnOK, which compares it with the spindle's state at "Done".
  bNoToolAtStart = ToolPresent(m_atc.GetSpindleToolState()) ? 0 : 1;
  const bool usable = Servo() != nullptr;
  Controls().Enable(kIdcQuillonHome, usable);
  Controls().Enable(kIdcQuillonTest, usable);
  // Set Zero stays disabled until a home or test run succeeds, since the zero is taken from the
  // spindle's position.
  Controls().Enable(kIdcQuillonSetZero, false);
  return true;
}

void CDlgATCConfigQuillon::OnHome() { HomeAndOrient(true); }

void CDlgATCConfigQuillon::OnTest() { HomeAndOrient(false); }

void CDlgATCConfigQuillon::HomeAndOrient(bool clearHomed) {
  if (m_pCore == nullptr || Servo() == nullptr) return;
  // Cleared before the checks below, so a Home refused for the door, E-Stop or drawbar still
  // leaves the spindle marked as not homed. Test keeps the flag.
  if (clearHomed) m_pCore->spindleFlags &= ~kSpindleFlagHomed;
  if (IsInputStateBitSet(m_pCore, kQuillonInEstop) || IsInputStateBitSet(m_pCore, kQuillonInDoor)) {
    ShowMessage("The door must be closed and the E-Stop must be released");
    return;
  }
  if (m_atc.IsDrawbarOpen()) {
    ShowMessage("The Drawbar must be clamped before proceeding.");
    return;
  }
  m_bBusy = true;
  // "Done" is disabled too, so the dialog cannot be ended through it while the spindle homes.
  for (int id : {kIdcQuillonHome, kIdcQuillonSetZero, kIdcQuillonTest, int(vm::ui::kIdOk)}) Controls().Enable(id, false);
  const bool homed = AtcHomeServoSpindle(m_pCore, false, bModeTaken);
  for (int id : {kIdcQuillonHome, kIdcQuillonTest, int(vm::ui::kIdOk)}) Controls().Enable(id, true);
  // A failed run disables Set Zero again, even if an earlier run had enabled it.
  Controls().Enable(kIdcQuillonSetZero, homed);
  m_bBusy = false;
}

void CDlgATCConfigQuillon::OnSetZero() {
  ServoSpindleSettings* servo = Servo();
  if (servo == nullptr) return;
  if (!AtcAskYesNo("Are you sure you want to update the Spindle Home Offset Value?")) return;
  // On failure the changed mark stays as it was, so this attempt alone does not make OnOK write an
  // offset.
  if (!AtcAddAngleToHomeOffset(m_pCore)) return;
  bHomeOffsetChanged = 1;
  ctl_run_host().Beep();
}

void CDlgATCConfigQuillon::OnOK() {
  if (m_pCore == nullptr) {
    EndDialog(vm::ui::kIdOk);
    return;
  }
  CTVX* tvx = AtcOnController(m_pCore) ? tvx_ctl_manager(m_pCore) : nullptr;
  bool stationsUp = false;
  // The lock covers only the input read and is released before the question below, which waits for
  // the operator.
  if (tvx != nullptr) {
    std::lock_guard io(tvx->GetTVXIOCritSection());
    stationsUp = tvx->IsInputOn(kQuillonInStationsUp);
  }
  if (stationsUp) {
    RegisterToolingStrings();
    // Yes keeps the dialog open, with nothing below done yet; No goes on closing.
    if (AtcAskYesNo(LoadResString(2226))) return;
  }
  const bool toolNow = ToolPresent(m_atc.GetSpindleToolState());
  // A tool removed while the dialog was open clears the configured state, sets the current tool to
  // 0 and applies the work offset again. A tool added (else branch) clears only the configured
  // state and leaves the tool number alone. No difference changes nothing.
  if (!bNoToolAtStart && !toolNow) {
    m_atc.SetConfigured(false);
    m_pCore->currentTool = 0;
    ctl_apply_work_offset(m_pCore);
  } else if (bNoToolAtStart && toolNow) {
    m_atc.SetConfigured(false);
  }
  EndDialog(vm::ui::kIdOk);
  ServoSpindleSettings* servo = Servo();
  // The offset is stored only here, once, after "Done" was accepted; until then Set Zero has
  // changed just the live settings.
  if (bHomeOffsetChanged && servo != nullptr) {
    ScopedMachineSection section(m_pCore->spindleSection.c_str());
    GetMachineSettings().WriteMachineReal("HomeOffset", servo->m_dHomeOffset);
  }
}

void CDlgATCConfigQuillon::OnCancel() {
  // Puts back the value read by the constructor, which undoes all Set Zero presses of this dialog
  // together.
  if (ServoSpindleSettings* servo = Servo()) servo->m_dHomeOffset = m_dSavedHomeOffset;
  EndDialog(vm::ui::kIdCancel);
}

}  // namespace veld
