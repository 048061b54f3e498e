// "Oxygen Sensor Alarm": the time of the alarm, and the controlled shutdown once the spindle has
// stopped.
#include <cstdio>
#include <ctime>
#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/ui/DlgQuillon.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Message.h"

namespace veld {

CDlgO2Alarm::CDlgO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput)
    : m_nShutdownOutput(shutdownOutput), m_pCore(core), m_pTVX(tvx) {}

bool CDlgO2Alarm::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  const std::time_t now = static_cast<std::time_t>(vm::sys::CalendarSeconds());
  std::tm local{};
  localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%H:%M on %m/%d", &local);
  char text[96];
  std::snprintf(text, sizeof text, "Oxygen Sensor Alarm detected\nat %s", when);
  m_strText = text;
  Controls().SetText(kIdcO2AlarmText, m_strText);
  // Without a manager there are no inputs to poll, so the timer counts as not running and OK is
  // enabled at once.
  m_bTimerRunning = m_pTVX != nullptr;
  Controls().Enable(vm::ui::kIdOk, !m_bTimerRunning);
  return true;
}

// Each tick polls the machine until the powered input goes off, and only then is OK enabled. The
// shutdown output is set on a tick that finds the spindle stopped while the power is still on.
void CDlgO2Alarm::OnTimer() {
  if (!m_bTimerRunning || m_pTVX == nullptr) return;
  bool powered = false;
  bool turning = false;
  {
    // Both inputs are read in one hold of the I/O lock, which is released before the output is
    // set.
    std::lock_guard io(m_pTVX->GetTVXIOCritSection());
    powered = m_pTVX->IsInputOn(kQuillonInPowered);
    turning = m_pTVX->IsInputOn(kQuillonInSpindleTurning);
  }
  if (!powered) {
    m_bTimerRunning = false;
    Controls().Enable(vm::ui::kIdOk, true);
    return;
  }
  if (!turning && bOutputPending) {
    // Cleared here so that later ticks do not set the output again.
    bOutputPending = 0;
    m_pTVX->SetOutput(m_nShutdownOutput, true);
  }
}

void CDlgO2Alarm::OnOK() {
  if (!m_bTimerRunning) EndDialog(vm::ui::kIdOk);
}

// Refused like OnOK while the timer runs, so the alarm can't be dismissed early.
void CDlgO2Alarm::OnCancel() {
  if (!m_bTimerRunning) EndDialog(vm::ui::kIdCancel);
}

}  // namespace veld
