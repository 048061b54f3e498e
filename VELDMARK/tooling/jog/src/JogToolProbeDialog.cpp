// The jog to the tool-height sensor: the contact halts the jog and captures the position; while
// in contact only the retract (third axis, positive) moves.
#include <cmath>
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/tooling/jog/JogDialogs.h"
#include "platform/ui/DataExchange.h"

namespace veld {

// Lets the operator jog until the tool touches the sensor and keeps the position of that touch.
// OnTimer compares the sensor with the last known contact and calls OnContact on a change.
// OnContact halts, captures and enables OK, so a dialog closed with OK holds a captured position.
// During contact JogFilter refuses everything but the retract.
CDlgJogToolProbe::CDlgJogToolProbe(CtlCore* core, JogPanel* panel, ProbeLatch* latch)
    : CDlgJogModalBase(kIddJogToolProbe, core, panel), m_pLatch(latch) {}

bool CDlgJogToolProbe::OnInitDialog() {
  AddSmartEdit(kIdcProbeX, SEF_LENGTH, m_dX);
  AddSmartEdit(kIdcProbeY, SEF_LENGTH, m_dY);
  // When the spindle is captured this field shows degrees, written as plain text by
  // DoDataExchange, so it gets no length edit.
  if (m_bCaptureSpindle == 0) AddSmartEdit(kIdcProbeZ, SEF_LENGTH, m_dZ);
  if (m_pLatch != nullptr) {
    // Drops a trigger left from before, which would otherwise pass for this dialog's contact.
    m_pLatch->ClearTrigger();
    m_bSpindleAxis = m_pLatch->SpindleUsesAxis() ? 1 : 0;
  }
  if (m_bCaptureSpindle != 0 && m_bSpindleAxis == 0) {
    Controls().Enable(kIdcProbeSpindleLabel, false);
    Controls().Enable(kIdcProbeZ, false);
  }
  Controls().SetText(kIdcProbeSpindleLabel, m_bCaptureSpindle != 0 ? "Spindle:" : "Z:");
  Controls().SetText(kIdcModalHeading, m_strHeading);
  const bool shown = CDlgJogModalBase::OnInitDialog();
  Controls().Enable(vm::ui::kIdOk, false);
  ShowCapture();
  return shown;
}

void CDlgJogToolProbe::DoDataExchange(vm::ui::DataExchange& dx) {
  DDX_SmartValue(dx, kIdcProbeX, m_dX);
  DDX_SmartValue(dx, kIdcProbeY, m_dY);
  if (m_bCaptureSpindle == 0) {
    DDX_SmartValue(dx, kIdcProbeZ, m_dZ);
  } else if (!dx.SaveAndValidate()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", shownThird_);
    Controls().SetText(kIdcProbeZ, text);
  }
}

void CDlgJogToolProbe::ShowCapture() {
  if (m_bCaptureSpindle != 0) {
    // The fmod result keeps the sign of its argument, hence the correction: 1.25 turns give 90
    // degrees, and -0.25 turns give -90 and then 270.
    double degrees = std::fmod(m_dSpindleRevs * 360.0, 360.0);
    if (degrees < 0) degrees += 360.0;
    shownThird_ = degrees;
  }
  UpdateData(false);
}

int CDlgJogToolProbe::JogFilter(int axisMask, int& style, int code) {
  (void)style;
  if (m_bContact == 0) return axisMask;
  const int dirs = m_pCore != nullptr ? m_pCore->feeds.quadrantNeg[code & 31] : 0;
  // The mask must be the third axis alone with its negative bit clear, so 0x5 is refused even if
  // its Z part would retract.
  return axisMask == 0x4 && (dirs & 0x4) == 0 ? axisMask : 0;
}

void CDlgJogToolProbe::OnContact(bool contact) {
  m_bContact = contact ? 1 : 0;
  // Losing contact only clears the flag. A capture already made stays, and so does the enabled OK
  // button.
  if (!contact || m_pCore == nullptr) return;
  ctl_halt(m_pCore);
  ctl_update_status(m_pCore);
  double pos[4] = {};
  ctl_get_positions(m_pCore, pos);
  if (m_pLatch == nullptr) {
    // Without a probe latch the position at the contact is the capture.
    m_dX = pos[0];
    m_dY = pos[1];
    m_dZ = pos[2];
  } else if (m_pLatch->Triggered()) {
    m_dX = m_pLatch->Capture(0);
    m_dY = m_pLatch->Capture(1);
    m_dZ = m_pLatch->Capture(2);
    m_pLatch->ClearTrigger();
    double revolutions = 0;
    if (m_bCaptureSpindle != 0 && m_bSpindleAxis != 0 && m_pLatch->SpindleRevolutions(&revolutions)) {
      // Keeps the fraction of a turn, from 0 up to 1: 3.25 becomes 0.25 and -0.25 becomes 0.75.
      m_dSpindleRevs = revolutions - std::floor(revolutions);
    }
  } else {
    // Only noted here, because the axes may still be moving. OnTimer shows the warning once they
    // rest.
    m_bCaptureFailed = 1;
    return;
  }
  Controls().Enable(vm::ui::kIdOk, true);
  ShowCapture();
}

void CDlgJogToolProbe::OnTimer() {
  if (m_bCaptureFailed != 0 && m_nMoving == 0) {
    // Cleared before the message, so a tick that arrives while it is open does not show it again.
    m_bCaptureFailed = 0;
    ShowMessage(kCaptureWarning);
  }
  // Without a latch the Caps Lock state stands in for the sensor.
  const bool contact = m_pLatch != nullptr ? m_pLatch->SensorOn() : View().CapsLockOn();
  if (contact != (m_bContact != 0)) OnContact(contact);
  View().ShowContact(m_bContact != 0);
  CDlgJogModalBase::OnTimer();
}

}  // namespace veld
