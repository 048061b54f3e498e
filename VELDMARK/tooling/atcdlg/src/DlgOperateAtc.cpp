// "Operate ATC" of the four-station changers: every radio shows what the hardware reports, so a
// command that failed leaves the radio where the hardware is.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"

namespace veld {

namespace operate_atc_detail {

// Sends station and drawbar commands to the changer and redraws the controls from its sensors.
// Each radio goes through OnRadio, which passes it to the station or drawbar handler and then
// calls Refresh whatever the outcome. The spindle state read at opening is kept in m_nState, and
// OnDrawbarRadio and OnOK use it to decide whether the configuration still holds.
constexpr int kSpindleOutput = 0;

const char* YesNo(bool on) { return on ? "YES" : "NO"; }

int Ask(int textId, MbButtons buttons, MbIcon icon) {
  RegisterToolingStrings();
  MessageBoxRequest request;
  request.text = LoadResString(textId);
  request.buttons = buttons;
  request.icon = icon;
  return GetUiPort().MessageBox(request);
}

}  // namespace operate_atc_detail

using namespace operate_atc_detail;

CDlgATC::CDlgATC(CAtc4Station& atc, CtlCore* core, int debug)
    : m_atc(atc), m_pCore(core), m_bDebug((debug & 1) != 0) {
  // Each handler captures its own copy of s, so it keeps its station after the loop ends.
  for (int s = 0; s < kAtc4Stations; ++s) {
    MapCommand(kIdcStationLowered[s], [this, s] { OnRadio(kIdcStationLowered[s]); });
    MapCommand(kIdcStationRaised[s], [this, s] { OnRadio(kIdcStationRaised[s]); });
  }
  MapCommand(kIdcDrawbarClamped, [this] { OnRadio(kIdcDrawbarClamped); });
  MapCommand(kIdcDrawbarUnclamped, [this] { OnRadio(kIdcDrawbarUnclamped); });
  MapCommand(kIdcAtcClock, [this] { OnClock(); });
  MapCommand(kIdcAtcUnlock, [this] { OnUnlock(); });
}

bool CDlgATC::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  m_nState = m_atc.GetSpindleToolState();
  Controls().Enable(kIdcToolInSpindle, m_nState != kSpindleNoSensor);
  // A spindle without a sensor also counts as having no tool here, so later tests must look at
  // m_nState as well.
  m_bNoToolAtStart = m_nState != kSpindleClamped ? 1 : 0;
  Refresh();
  return true;
}

void CDlgATC::Refresh() {
  vm::ui::ControlStore& c = Controls();
  c.SetText(kIdcSpindleRotating, YesNo(m_atc.IsSpindleRotating()));
  c.SetText(kIdcAirPressure, YesNo(m_atc.IsAirPressureOk()));
  c.SetText(kIdcToolInPosition, YesNo(m_atc.IsToolInPosition()));
  c.SetText(kIdcHardwareLocked, YesNo(m_atc.IsHardwareLocked()));
  // Shows YES for every state except empty, while OnOK looks for clamped. Without a sensor the
  // text is left alone.
  if (m_nState != kSpindleNoSensor) c.SetText(kIdcToolInSpindle, YesNo(m_atc.GetSpindleToolState() != kSpindleEmpty));
  for (int s = 0; s < kAtc4Stations; ++s) {
    const bool up = m_atc.IsStationUp(s);
    // Both radios come from one reading, so exactly one of the pair is checked.
    c.SetCheck(kIdcStationRaised[s], up ? 1 : 0);
    c.SetCheck(kIdcStationLowered[s], up ? 0 : 1);
  }
  const bool open = m_atc.IsDrawbarOpen();
  c.SetCheck(kIdcDrawbarUnclamped, open ? 1 : 0);
  c.SetCheck(kIdcDrawbarClamped, open ? 0 : 1);
}

// The outputs are written only when the result is true.
bool CDlgATC::StationRadio(int id, int* station, bool* raised) const {
  for (int s = 0; s < kAtc4Stations; ++s) {
    if (id == kIdcStationLowered[s] || id == kIdcStationRaised[s]) {
      *station = s;
      *raised = id == kIdcStationRaised[s];
      return true;
    }
  }
  return false;
}

void CDlgATC::OnRadio(int id) {
  // Ignores a radio command that arrives while one is being handled, such as one caused by the
  // checks Refresh sets.
  if (m_bInRadio) return;
  m_bInRadio = true;
  int station = 0;
  bool raised = false;
  if (StationRadio(id, &station, &raised)) {
    OnStationRadio(station, raised);
  } else if (id == kIdcDrawbarClamped || id == kIdcDrawbarUnclamped) {
    OnDrawbarRadio(id == kIdcDrawbarUnclamped);
  }
  Refresh();
  m_bInRadio = false;
}

void CDlgATC::OnStationRadio(int station, bool raised) {
  if (!m_atc.CheckNotOpen(m_pCore)) {
    // The focus goes to the opposite radio, the one for the position that was not asked for.
    Controls().SetFocus(raised ? kIdcStationLowered[station] : kIdcStationRaised[station]);
    return;
  }
  if (!m_atc.SetStation(station, raised)) Ask(8773, MbButtons::Ok, MbIcon::Error);
}

void CDlgATC::OnDrawbarRadio(bool unclamp) {
  if (unclamp) {
    // The drawbar never opens on a turning spindle.
    if (m_pCore != nullptr) ctl_set_output(m_pCore, kSpindleOutput, false);
    // Unclamping must pass both checks, clamping only the one below. The spindle output is already
    // off by now and stays off if a check refuses.
    if (!m_atc.CheckNotClosed(m_pCore)) return;
  }
  if (!m_atc.CheckNotOpen(m_pCore)) return;
  if (!m_atc.SetDrawbar(unclamp)) {
    Ask(2169, MbButtons::OkCancel, MbIcon::Error);
    return;
  }
  // The second test is needed because a missing sensor sets m_bNoToolAtStart, yet the drawbar may
  // still have released a tool.
  if (unclamp && (!m_bNoToolAtStart || m_nState == kSpindleNoSensor)) m_atc.SetConfigured(false);
}

void CDlgATC::OnClock() {
  // Flips the low bit, so successive presses send alternating levels.
  m_nClockBit ^= 1;
  m_atc.ClockPulse(m_nClockBit);
}

void CDlgATC::OnUnlock() { m_atc.Unlock(GetMachineSettings().GetMachineInt("MaxUnlockAttempts", 25)); }

void CDlgATC::OnOK() {
  // Asked only with a station up or the drawbar open; Yes keeps the dialog open.
  if (m_atc.AnyStationUp() || m_atc.IsDrawbarOpen()) {
    if (Ask(2226, MbButtons::YesNo, MbIcon::Warning) == IDYES) return;
  }
  // Without a sensor there is no before and after to compare, so the configuration is not touched
  // here.
  if (m_nState != kSpindleNoSensor) {
    const bool toolNow = m_atc.GetSpindleToolState() == kSpindleClamped;
    if (m_bNoToolAtStart && toolNow) {
      m_atc.SetConfigured(false);
    } else if (!m_bNoToolAtStart && !toolNow) {
      m_atc.SetConfigured(false);
      if (m_pCore != nullptr) {
        // The tool left the spindle while the dialog was open. The current tool is cleared before
        // the work offset is applied, so the offset no longer follows the old tool.
        m_pCore->currentTool = 0;
        ctl_apply_work_offset(m_pCore);
      }
    }
  }
  EndDialog(vm::ui::kIdOk);
}

// Does not end the dialog, it only redraws the state; OnOK is what closes it.
void CDlgATC::OnCancel() { Refresh(); }

}  // namespace veld
