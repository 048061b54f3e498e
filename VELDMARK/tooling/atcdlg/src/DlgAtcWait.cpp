// "Waiting..." and the reference-tool prompts: dialogs that end by themselves once the machine
// reaches a state, polled by their timers.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"

#include <cstdio>

namespace veld {

namespace atc_wait_detail {

// Polls the machine from timers and closes a prompt when its condition holds. CDlgATCWait ends by
// itself through Met; CRefToolStep only enables its OK button when the derived class's Ready says
// so, and then accepts the button or Cycle Start. Ready reads the core's interlock word, which is
// why OnTimer returns early without a core.
constexpr std::uint32_t kInterlockEstop = 0x1;
constexpr std::uint32_t kInterlockDoor = 0x2;
constexpr std::uint32_t kDoorInterlockOverridden = 0x200;

std::string ContinueText(bool insert) {
  RegisterToolingStrings();
  char text[256];
  std::snprintf(text, sizeof text, kReferenceToolContinueFormat, LoadResString(insert ? 2221 : 2222));
  return text;
}

bool CycleStartOn(const CtlCore* core) {
  return IsInputStateBitSet(core, ctl_get_input_bit(core, kCycleStartInput));
}

}  // namespace atc_wait_detail

using namespace atc_wait_detail;

CDlgATCWait::CDlgATCWait(CATC& atc, std::string text, int kind)
    : m_atc(atc), m_strText(std::move(text)), m_nKind(kind) {}

bool CDlgATCWait::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  Controls().SetText(kIdcAtcWaitText, m_strText);
  return true;
}

// Kind 0 waits for air pressure and kind 1 for the spindle to stop; with other kinds only the
// operator can end the dialog.
bool CDlgATCWait::Met() {
  if (m_nKind == 0) return m_atc.IsAirPressureOk();
  if (m_nKind == 1) return !m_atc.IsSpindleRotating();
  return false;
}

void CDlgATCWait::OnTimer() {
  if (!Ended() && Met()) EndDialog(vm::ui::kIdOk);
}

// Reports Cancel, so kIdOk reaches the caller only when the condition was met.
void CDlgATCWait::OnOK() { EndDialog(vm::ui::kIdCancel); }

void CDlgATCWait::OnCancel() { EndDialog(vm::ui::kIdCancel); }

CRefToolStep::CRefToolStep(CtlCore* core, std::string text) : m_pCore(core), m_strText(std::move(text)) {}

bool CRefToolStep::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  Controls().SetText(kIdcRefToolText, m_strText);
  Show();
  return true;
}

void CRefToolStep::Show() {
  Controls().Enable(vm::ui::kIdOk, m_bContinue);
  Controls().SetFocus(m_bContinue ? vm::ui::kIdOk : vm::ui::kIdCancel);
}

void CRefToolStep::OnTimer() {
  if (Ended() || m_pCore == nullptr) return;
  // Polled first so that Ready judges fresh state.
  ctl_poll(m_pCore);
  const bool ready = Ready();
  // Updating only on a change keeps the focus from being pulled back on every tick.
  if (ready != m_bContinue) {
    m_bContinue = ready;
    Show();
  }
  if (m_bContinue && CycleStartOn(m_pCore)) OnOK();
}

// The check also covers an OK that arrives while the button is disabled.
void CRefToolStep::OnOK() {
  if (m_bContinue) EndDialog(vm::ui::kIdOk);
}

// The comma expression registers the strings before LoadResString looks one up.
CATCWizAction::CATCWizAction(CtlCore* core, bool insert)
    : CRefToolStep(core, (RegisterToolingStrings(), LoadResString(insert ? 2147 : 2148))) {}

bool CATCWizAction::Ready() const { return (m_pCore->interlocks.load() & kInterlockEstop) != 0; }

CATCWizContinue::CATCWizContinue(CtlCore* core, bool insert) : CRefToolStep(core, ContinueText(insert)) {}

// An E-stop bit always blocks. Interlocks of 0x2 block too, unless pendingWork has 0x200 set.
bool CATCWizContinue::Ready() const {
  const std::uint32_t interlocks = m_pCore->interlocks.load();
  if ((interlocks & kInterlockEstop) != 0) return false;
  const bool doorOverridden = (m_pCore->pendingWork.load() & kDoorInterlockOverridden) != 0;
  return doorOverridden || (interlocks & kInterlockDoor) == 0;
}

}  // namespace veld
