// The servo spindle's stop detector: runs on every pass of the controller manager's service
// thread (controller section held) and keeps input 113 (spindle turning) up to date.

#include <cmath>
#include <mutex>

#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/tooling/CXTSpindle.h"
#include "platform/sys/Clock.h"

namespace veld {

double CXTSpindle::EncoderSpeed() {
  CTVX& tvx = *m_pTVX;
  double velocity = 0.0;
  if (ITVXWrapper* w = tvx.Wrapper()) tvx.CheckResult(w->getEncoderVel(tvx.m_iSpindleAxis, &velocity));
  return std::fabs(velocity);
}

void CXTSpindle::DetectStop() {
  CTVX& tvx = *m_pTVX;
  ITVXWrapper* w = tvx.Wrapper();
  if (w == nullptr) return;
  bool stopped = false;
  // A servo spindle is judged by the controller's idle report; otherwise the encoder speed must
  // stay below 0.01 for m_nIdleTimeForStopped.
  if (m_bServo) {
    std::int32_t idle = 0;
    tvx.CheckResult(w->GetIdle(tvx.m_iSpindleAxis, &idle));
    stopped = idle != 0;
  } else {
    const double speed = EncoderSpeed();
    // Capped before the 16-bit cast, which would otherwise wrap: 70000 shows as 65535, 1234.9 as
    // 1234.
    const auto shown = static_cast<std::uint16_t>(speed >= 65535.0 ? 65535 : static_cast<int>(speed));
    if (shown != tvx.m_wSpindleSpeedShown) {
      tvx.m_wSpindleSpeedShown = shown;
      tvx.m_dwDisplayChanges |= CTVX::kDisplaySpindleSpeed;
    }
    if (speed < 0.01) {
      const std::uint32_t now = vm::sys::TickCount();
      // The start is kept from the first slow pass. With an idle time of 500 and a start at 1000,
      // the spindle still counts as turning at 1400 and as stopped at 1500; one faster pass starts
      // the wait over.
      if (!m_bStopTiming) {
        m_bStopTiming = true;
        m_dwStopSince = now;
      }
      stopped = vm::sys::TickElapsed(m_dwStopSince, now) >= static_cast<std::uint32_t>(m_nIdleTimeForStopped);
    } else {
      m_bStopTiming = false;
    }
  }
  std::lock_guard hold(tvx.GetTVXIOCritSection());
  Bits512_Set(&tvx.GetInputStateStruct(), kInSpindleTurning, !stopped);
}

void CXTSpindle::StopDetectorHook(CTVX* tvx) {
  auto* spindle = dynamic_cast<CXTSpindle*>(tvx->Spindle());
  if (spindle == nullptr) return;
  spindle->DetectStop();
  // DetectStop may return early without a wrapper; the displaced hook is called either way.
  if (spindle->m_pfnPrevPassHook) spindle->m_pfnPrevPassHook(tvx);
}

}  // namespace veld
