// "Setup Spindle" without widgets.

#include "VELDMARK/tooling/ui/DlgSpindle.h"

#include <cmath>
#include <cstdlib>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/EvalExpression.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace veld {

namespace dlg_spindle {

constexpr std::uint32_t kCapSpindleDirection = 0x8;
// Counted in scroll units, so one line step is 25 rpm at scale 1 and 250 rpm at scale 10.
constexpr int kLineStep = 25;
constexpr double kZero = 1e-6;

}  // namespace dlg_spindle

CDlgSpindle::CDlgSpindle() {
  MapCommand(kIdcSpindleOn, [this] { OnOn(); });
  MapCommand(kIdcSpindleOff, [this] { OnOff(); });
  MapCommand(kIdcSpindleReverse, [this] { OnReverse(); });
  MapCommand(kIdcSpindleDisable, [this] { OnDisable(); });
  MapCommand(kIdcSpindleResetOverride, [this] { OnResetOverride(); });
  MapCommand(kIdcSpindleResetFault, [this] { OnResetFault(); });
  MapCommand(kIdcSpindleDone, [this] { OnDone(); });
}

// The core holds the limits as floating point; the cast drops the fraction. These helpers use
// m_pCore unchecked, so SetCore must come before OnInitDialog, which refuses a null core.
int CDlgSpindle::Minimum() const { return static_cast<int>(m_pCore->minSpindleSpeed); }
int CDlgSpindle::Maximum() const { return static_cast<int>(m_pCore->maxSpindleSpeed); }
bool CDlgSpindle::OverrideFixed() const { return (m_pCore->pendingWork.load() & kPwOverridesOff) != 0; }

void CDlgSpindle::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Int(kIdcSpindleSpeed, m_nSpeed);
  dx.Check(kIdcSpindleDisable, m_bDisabled);
  dx.Check(kIdcSpindleReverse, m_bReverse);
}

bool CDlgSpindle::OnInitDialog() {
  if (m_pCore == nullptr) return false;
  // One scroll unit is m_nScale rpm. A range of 0 to 900 scrolls over 0 to 900 in single rpm; 0 to
  // 24000 scrolls over 0 to 2400 in tens.
  m_nScale = Maximum() - Minimum() < 1000 ? 1 : 10;
  m_nSpeed = static_cast<std::int32_t>(m_pCore->spindleSpeed);
  m_bDisabled = (ctl_status(m_pCore) & kStSpindleDisabled) ? 1 : 0;
  // Output 8 is the reverse output, the same one that OnReverse switches.
  m_bReverse = Bits512_Test(&m_pCore->outputStates, 8) ? 1 : 0;
  vm::ui::DialogModel::OnInitDialog();
  Controls().SetText(kIdcSpindleMin, std::to_string(Minimum()));
  Controls().SetText(kIdcSpindleMax, std::to_string(Maximum()));
  m_nScrollMin = Minimum() / m_nScale;
  m_nScrollMax = Maximum() / m_nScale;
  Controls().Enable(kIdcSpindleOn, !m_bDisabled);
  m_bReverseShown = (m_pCore->capabilities.load() & dlg_spindle::kCapSpindleDirection) != 0;
  m_nScrollPos = static_cast<int>(m_pCore->spindleSpeed) / m_nScale;
  Refresh();
  CTVX* tvx = tvx_ctl_manager(m_pCore);
  // The fault button is shown only where a manager exists and its configuration maps the fault
  // input to something other than 0.
  m_bFaultButtonShown = tvx != nullptr && tvx->Config().iInMap[kInSpindleFault] != 0;
  m_bRefreshes = !OverrideFixed();
  return true;
}

// Shows either the speed controls or the zero-override notice, never both. The tolerance of 1e-6
// keeps rounding in the factor from deciding which, and the reset button is enabled only if the
// factor differs from 1 and overrides are not fixed.
void CDlgSpindle::Refresh() {
  const double factor = m_pCore->spindleOverride;
  const bool zero = std::fabs(factor) <= dlg_spindle::kZero;
  m_bSpeedControlsShown = !zero;
  m_bZeroOverrideShown = zero;
  Controls().Enable(kIdcSpindleResetOverride,
                    !OverrideFixed() && std::fabs(factor - 1.0) > dlg_spindle::kZero);
}

// Common end of scrolling and typing: model, core and text field are updated together. The caller
// has already clamped the speed.
void CDlgSpindle::SetSpeed(int speed) {
  m_nSpeed = speed;
  ctl_set_spindle_speed(m_pCore, speed);
  Controls().SetText(kIdcSpindleSpeed, std::to_string(m_nSpeed));
}

// Works in scroll units and converts to rpm at the end. With a scroll range of 0 to 2400 at scale
// 10, a page is 240 units, or 2400 rpm. The thumb argument counts only for the two thumb codes,
// and a position outside the range is clamped before it is stored.
void CDlgSpindle::OnScroll(SpindleScroll code, int thumb) {
  int pos = m_nScrollPos;
  const int page = (m_nScrollMax - m_nScrollMin) / 10;
  switch (code) {
    case SpindleScroll::kLineLeft: pos -= dlg_spindle::kLineStep; break;
    case SpindleScroll::kLineRight: pos += dlg_spindle::kLineStep; break;
    case SpindleScroll::kPageLeft: pos -= page; break;
    case SpindleScroll::kPageRight: pos += page; break;
    case SpindleScroll::kThumbPosition:
    case SpindleScroll::kThumbTrack: pos = thumb; break;
    case SpindleScroll::kOther: return;
  }
  pos = std::min(std::max(pos, m_nScrollMin), m_nScrollMax);
  m_nScrollPos = pos;
  SetSpeed(pos * m_nScale);
}

void CDlgSpindle::ApplySpeedText() {
  const std::string text = Controls().GetText(kIdcSpindleSpeed);
  // Parsing stops at the first character that is no digit, so "1200rpm" gives 1200. A result of 0
  // may be a typed zero or no number at all, which the branch below tells apart.
  int speed = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
  if (speed == 0) {
    // Only whether the text is an expression at all matters: a rejected one keeps the speed.
    int error = 0;
    EvalExpression(text.c_str(), &error);
    speed = error != 0 ? m_nSpeed : 0;
  }
  speed = std::min(std::max(speed, Minimum()), Maximum());
  // The division rounds the slider position down, but the speed itself stays exact: 23755 at scale
  // 10 puts the slider at 2375 and still sets 23755.
  m_nScrollPos = speed / m_nScale;
  SetSpeed(speed);
}

void CDlgSpindle::OnOn() { ctl_set_output(m_pCore, 0, true); }

// Also drops the reverse output and its check, so the next start runs forward unless reverse is
// chosen again.
void CDlgSpindle::OnOff() {
  ctl_set_output(m_pCore, 0, false);
  ctl_set_output(m_pCore, 8, false);
  m_bReverse = 0;
  Controls().SetCheck(kIdcSpindleReverse, 0);
}

void CDlgSpindle::OnReverse() {
  m_bReverse = m_bReverse ? 0 : 1;
  Controls().SetCheck(kIdcSpindleReverse, m_bReverse);
  ctl_set_output(m_pCore, 8, m_bReverse != 0);
}

void CDlgSpindle::OnDisable() {
  const bool disabled = (ctl_status(m_pCore) & kStSpindleDisabled) != 0;
  // The spindle output goes off before the disabled flag is set. Enabling again only clears the
  // flag and does not restart the spindle.
  if (!disabled) ctl_set_output(m_pCore, 0, false);
  ctl_set_status_flag(m_pCore, kStSpindleDisabled, !disabled);
  m_bDisabled = m_bDisabled ? 0 : 1;
  Controls().SetCheck(kIdcSpindleDisable, m_bDisabled);
  Controls().Enable(kIdcSpindleOn, !m_bDisabled);
  ctl_set_output(m_pCore, 8, m_bReverse != 0);
}

void CDlgSpindle::OnResetOverride() {
  ctl_set_spindle_override(m_pCore, 1.0);
  Refresh();
}

void CDlgSpindle::OnResetFault() {
  CTVX* tvx = tvx_ctl_manager(m_pCore);
  if (tvx != nullptr && tvx->IsInputOn(kInSpindleFault)) {
    tvx_ctl_check_spindle_fault(m_pCore);
  } else {
    ShowMessage("Spindle is not currently faulted.");
  }
}

void CDlgSpindle::OnDone() {
  // Applied first so that a speed typed just before closing still reaches the core, clamped like
  // any other entry.
  ApplySpeedText();
  EndDialog(vm::ui::kIdOk);
}

}  // namespace veld
