// "Reset Spindle Fault" without widgets: pulses the fault-reset output (108) until the drive's
// fault input (126) clears.

#include <cmath>
#include <memory>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/ui/DlgSpindle.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace dlg_reset_fault {

constexpr int kTimerId = 1;
constexpr std::uint32_t kPollMs = 50;

}  // namespace dlg_reset_fault

CDlgResetSpindleFault::CDlgResetSpindleFault() { MapCommand(kIdcResetFaultButton, [this] { OnResetFault(); }); }

bool CDlgResetSpindleFault::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  m_nTimer = dlg_reset_fault::kTimerId;
  return true;
}

// Closes the dialog with OK as soon as the fault input reads clear, even if the button was never
// pressed.
void CDlgResetSpindleFault::OnTimer() {
  if (m_pTVX != nullptr && !m_pTVX->IsInputOn(kInSpindleFault)) EndDialog(vm::ui::kIdOk);
}

// Holds the reset output on and waits inside this call until the user stops it, the fault clears
// or m_nResetTime milliseconds have passed. Pumping messages in the loop lets the stop button work
// meanwhile.
void CDlgResetSpindleFault::OnResetFault() {
  if (m_pTVX == nullptr) return;
  CTVX& tvx = *m_pTVX;
  tvx.SetOutput(kOutFaultReset, true);
  UiPort& port = GetUiPort();
  std::unique_ptr<ProgressBox> box = port.CreateProgressBox("Waiting for Fault to be Reset...", true);
  const std::uint64_t start = vm::sys::NowMs();
  for (;;) {
    const std::uint64_t elapsed = vm::sys::NowMs() - start;
    if ((box && box->StopPressed()) || !tvx.IsInputOn(kInSpindleFault) ||
        elapsed >= static_cast<std::uint64_t>(m_nResetTime)) {
      break;
    }
    // Share of the time used: 1250 of 5000 ms leaves 3750, so 100 - 75 = 25 percent. A reset time
    // of 0 has already left the loop, so the division never sees it.
    const double remaining = static_cast<double>(m_nResetTime) - static_cast<double>(elapsed);
    if (box) box->SetPercent(static_cast<int>(std::lround(100.0 - remaining * 100.0 / m_nResetTime)));
    port.PumpMessages();
    vm::sys::SleepMs(dlg_reset_fault::kPollMs);
  }
  box.reset();
  if (!tvx.IsInputOn(kInSpindleFault)) EndDialog(vm::ui::kIdOk);
  // Reached on each way out of the loop, so the output does not stay on after a stop or a timeout.
  tvx.SetOutput(kOutFaultReset, false);
}

}  // namespace veld
