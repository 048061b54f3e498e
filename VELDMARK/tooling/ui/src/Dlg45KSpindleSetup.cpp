// "Setup Spindle" of the 45K spindle without widgets: the warm-up group.

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/CXT45KSpindle.h"
#include "VELDMARK/tooling/ui/DlgSpindle.h"

namespace veld {

namespace dlg_45k_setup {

// The group's text resource: "warmed" first, "not warmed" second.
constexpr const char* kWarmTexts = "Spindle is warmed,Spindle is not warmed";

// Cuts the pair at its comma, at index 17: true gives characters 0 to 16, false everything from 18
// on. Neither text may contain a comma itself.
std::string WarmText(bool warmed) {
  const std::string texts = kWarmTexts;
  const std::size_t comma = texts.find(',');
  return warmed ? texts.substr(0, comma) : texts.substr(comma + 1);
}

}  // namespace dlg_45k_setup

CDlg45KSpindleSetup::CDlg45KSpindleSetup(CXT45KSpindle& spindle) : m_spindle(spindle) {
  MapCommand(kIdcWarmupNow, [this] { OnWarmupNow(); });
  MapCommand(kIdcWarmupOptions, [this] { OnWarmupOptions(); });
}

bool CDlg45KSpindleSetup::OnInitDialog() {
  m_strWarmState = dlg_45k_setup::WarmText(false);
  if (!CDlgSpindle::OnInitDialog()) return false;
  // Runs the timer's step once, so the group shows the real input at once instead of the "not
  // warmed" default until the first tick.
  OnWarmupTimer();
  return true;
}

void CDlg45KSpindleSetup::OnWarmupTimer() {
  const bool warmed = m_spindle.m_pTVX->IsInputOn(kInSpindleWarmed);
  m_strWarmState = dlg_45k_setup::WarmText(warmed);
  Controls().SetText(kIdcWarmState, m_strWarmState);
  // The button needs a spindle that is not warmed and an unchecked disable box; both are read
  // again on each tick.
  Controls().Enable(kIdcWarmupNow, !warmed && Controls().GetCheck(kIdcSpindleDisable) == 0);
}

void CDlg45KSpindleSetup::OnWarmupNow() {
  // Checked again because the box may have been ticked since the last timer tick, with the button
  // still enabled.
  if (Controls().GetCheck(kIdcSpindleDisable) != 0) return;
  if (ctl_output_allowed(m_pCore, 0)) {
    m_spindle.RunWarmup(m_pCore);
  } else {
    ShowMessage("The spindle cannot be turned on right now.\nMake sure the door is closed and there is a tool in the spindle.");
  }
}

void CDlg45KSpindleSetup::OnWarmupOptions() { m_spindle.ShowWarmupOptions(); }

}  // namespace veld
