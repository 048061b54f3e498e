// The open-loop spindle.

#include "VELDMARK/tooling/CTVXSpindle.h"

#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"

namespace veld {

// Sends the spindle speed to the controller, as a PWM on-time or as an analogue value, depending
// on m_bControllerPWM. Configure comes first: it sets up the PWM channel or picks the axis whose
// DAC SetOutput writes. Both hold the controller's lock throughout, and without a wrapper only the
// hardware calls are left out.
int CTVXSpindle::Configure(const TVXConfigBlock& config) {
  CTVX& tvx = *m_pTVX;
  std::lock_guard hold(tvx.GetTVXCritSection());
  if (m_bControllerPWM) {
    if (ITVXWrapper* w = tvx.Wrapper()) {
      tvx.CheckResult(w->setCONFIG(kPwmChannel, kPwmConfiguration));
      tvx.CheckResult(w->PutPWMPeriod(config.iSpindlePWMFreq));
    }
    return 1;
  }
  // The analogue output follows the configured axes: its channel is the one after them.
  const int index = tvx.NumAxes();
  tvx.m_iSpindleMasterChannel = index;
  tvx.m_iSpindleAxis = index >= 0 && index < TVXConfigBlock::kAxes ? tvx.m_AxisMap[index] : index;
  return 1;
}

int CTVXSpindle::SetOutput(int value, int forward) {
  CTVX& tvx = *m_pTVX;
  std::lock_guard hold(tvx.GetTVXCritSection());
  ITVXWrapper* w = tvx.Wrapper();
  if (m_bControllerPWM) {
    // PWM carries the direction as the sign, so 200 in reverse becomes -200; the value must fit 16
    // bits.
    const auto onTime = static_cast<std::int16_t>(forward ? value : -value);
    if (w) tvx.CheckResult(w->PutPWMOnTime(kPwmChannel, onTime));
    return 1;
  }
  // At zero the enable output stays as it is unless the option asks for it to go off.
  if (value != 0) {
    tvx.SetOutput(kOutSpindleEnable, true);
  } else if (tvx.m_iOptions & kOptionEnableOffAtZero) {
    tvx.SetOutput(kOutSpindleEnable, false);
  }
  const bool reverse = !forward;
  if (tvx.IsOutputOn(kOutSpindleReverse) != reverse) tvx.SetOutput(kOutSpindleReverse, reverse);
  if (w) tvx.CheckResult(w->PutDAC(tvx.m_iSpindleAxis, value));
  return 1;
}

}  // namespace veld
