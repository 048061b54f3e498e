// The servo spindle: configuration, switching between speed and position control, output and
// position.

#include "VELDMARK/tooling/CXTSpindle.h"

#include <cmath>
#include <mutex>

#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcBlock.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace xt_spindle {

// The spindle's axis index in the configured per-axis values.
int AxisIndex(const CTVX& tvx) {
  // An index outside 0 to kAxes - 1 falls back to 0, so the result can subscript the per-axis
  // arrays without a further check.
  const int index = tvx.m_iSpindleMasterChannel;
  return index >= 0 && index < TVXConfigBlock::kAxes ? index : 0;
}

}  // namespace xt_spindle

// The displaced hook is put back only while this spindle's own hook is still the installed one; if
// another has replaced it since, m_pfnPollHook is left alone.
CXTSpindle::~CXTSpindle() {
  if (m_bDetectorChained && m_pTVX != nullptr && m_pTVX->m_pfnPollHook == &CXTSpindle::StopDetectorHook) {
    m_pTVX->m_pfnPollHook = m_pfnPrevPassHook;
  }
}

// Takes the last configured axis as the spindle, reads its settings and then brings the axis to
// speed control. m_pTVX must be set beforehand, since it is dereferenced at once.
int CXTSpindle::Configure(const TVXConfigBlock& config) {
  CTVX& tvx = *m_pTVX;
  const int index = config.iNumAxes - 1;
  tvx.m_iSpindleMasterChannel = index;
  // Two numbers are kept: the index in the configured axis order and the controller's axis taken
  // from m_AxisMap. With 5 axes the first is 4 and the second m_AxisMap[4].
  tvx.m_iSpindleAxis = index >= 0 && index < TVXConfigBlock::kAxes ? tvx.m_AxisMap[index] : index;

  {
    CMachineSettings& settings = GetMachineSettings();
    ScopedMachineSection inSpindle(tvx.SpindleSection().c_str());
    m_dHomeOffset = settings.GetMachineReal("HomeOffset", 0.0);
    m_dHomeOffsetFeed = settings.GetMachineReal("HomeOffsetFeed", 300.0);
    const auto offsets = CTVX::ParseNumberList(settings.GetMachineString("HolderLockOffsets", ""), 4);
    for (std::size_t i = 0; i < 4; ++i) m_dHolderLockOffsets[i] = i < offsets.size() ? offsets[i] : 0.0;
    m_nFlags = settings.GetMachineInt("Flags", 0);
    const double axisSPU = settings.GetMachineReal("AxisSPU", 0.0);
    const double scale = index >= 0 && index < TVXConfigBlock::kAxes ? config.fSPU[index] : 0.0;
    // An AxisSPU of 1000 against a configured scale of 4000 gives 0.25. A zero on either side
    // gives 1.0, which also avoids the division by zero.
    m_dAxisRatio = axisSPU != 0.0 && scale != 0.0 ? axisSPU / scale : 1.0;
    m_nIdleTimeForStopped = settings.GetMachineInt("IdleTimeForStopped", 100);
  }

  // SetServoMode enters this section again on the same thread, so it has to be re-entrant.
  std::lock_guard hold(tvx.GetTVXCritSection());
  if (ITVXWrapper* w = tvx.Wrapper()) tvx.CheckResult(w->setMaximumSpeed(tvx.m_iSpindleAxis, 50.0));
  // The axis always starts in speed control, through the whole switch-off sequence.
  m_bServo = 1;
  // Without the preset 1 this call could find the mode unchanged and return before touching the
  // drive.
  SetServoMode(0);
  // The flag keeps a repeated Configure from saving the hook as its own predecessor.
  if (!m_bDetectorChained && ctl_services().shell->IsStartingUp()) {
    m_pfnPrevPassHook = tvx.m_pfnPollHook;
    tvx.m_pfnPollHook = &CXTSpindle::StopDetectorHook;
    m_bDetectorChained = true;
  }
  return 1;
}

void CXTSpindle::InstallBlockHooks() {
  // Configure reads m_nFlags, so it has to run before this.
  if (!(m_nFlags & kSpindleFlagMultiIndex)) return;
  ctl_set_expand_handler(ctl_get_core(), kNcSpindleServoStart, &xt_spindle_home_expand);
}

// Returns 1 when the mode is set or was set already, and 0 when the axis did not stop in time; the
// switch to speed control is completed even then.
int CXTSpindle::SetServoMode(int on) {
  const std::int32_t wanted = on ? 1 : 0;
  if (m_bServo == wanted) return 1;
  CTVX& tvx = *m_pTVX;
  std::lock_guard hold(tvx.GetTVXCritSection());
  ITVXWrapper* w = tvx.Wrapper();
  const int ch = tvx.m_iSpindleAxis;
  const int i = xt_spindle::AxisIndex(tvx);
  TVXConfigBlock& c = tvx.Config();
  auto report = [&tvx](std::int32_t rc) { tvx.CheckResult(rc); };
  m_bServo = wanted;
  tvx.SetSpindleAxisInUse(wanted != 0);
  if (wanted) {
    if (w) {
      // The speed output is zeroed before the configuration changes, and gains and limits are
      // loaded before the drive is enabled.
      report(w->PutDAC(ch, 0));
      report(w->setCONFIG(ch, 1));
      report(w->CANCEL(ch));
      report(w->PutScaleFactor(ch, c.fSPU[i]));
      report(w->PutKDeriv(ch, c.fKD[i]));
      report(w->PutKProp(ch, c.fKP[i]));
      report(w->PutKInt(ch, c.fKI[i]));
      report(w->PutKIntLimit(ch, c.fIntRange[i]));
      report(w->PutAccel(ch, c.fAccel[i]));
      report(w->PutDecel(ch, c.fDecel[i]));
      report(w->PutFolErrorFatal(ch, c.fFollowErr[i]));
      report(w->PutKVel(ch, c.fKV[i]));
      report(w->PutKVelFF(ch, c.fKVFF[i]));
    }
    tvx.SetOutput(kOutSpindleDrive, true);
    tvx.SetOutput(0, true);
    Bits512_Set(&c.ResetOut, 0, false);
    if (w) report(w->EnableDrive(ch));
    // The section stays locked during this sleep, so other threads that need it wait as well.
    vm::sys::SleepMs(150);
    if (w) report(w->DoCancel(ch));
    return 1;
  }

  int result = 1;
  if (w) {
    report(w->CANCEL(ch));
    // The drive may only be disabled once the axis has stopped; a spindle that does not stop
    // within the bound is disabled anyway and the switch-off reported as failed.
    const std::uint64_t deadline = vm::sys::NowMs() + kServoStopWaitMs;
    for (;;) {
      double velocity = 0.0;
      report(w->GetVel(ch, &velocity));
      if (std::fabs(velocity) <= 1e-6) break;
      if (vm::sys::NowMs() >= deadline) {
        LogPrintf(LOG_ERROR, "Spindle axis did not stop within %u ms; disabling its drive", kServoStopWaitMs);
        result = 0;
        break;
      }
      vm::sys::SleepMs(1);
    }
    report(w->DisableDrive(ch));
    report(w->setCONFIG(ch, 0));
    report(w->PutDAC(ch, 0));
  }
  // The outputs and the reset bit are switched even when there is no wrapper to command.
  tvx.SetOutput(kOutSpindleDrive, false);
  tvx.SetOutput(0, false);
  Bits512_Set(&c.ResetOut, 0, true);
  SetHomed(0);
  return result;
}

// Refused with 0 under position control; otherwise a reverse command is the negated value, so 500
// with forward 0 sends -500.
int CXTSpindle::SetOutput(int value, int forward) {
  if (m_bServo) return 0;
  CTVX& tvx = *m_pTVX;
  std::lock_guard hold(tvx.GetTVXCritSection());
  if (ITVXWrapper* w = tvx.Wrapper()) tvx.CheckResult(w->PutDAC(tvx.m_iSpindleAxis, forward ? value : -value));
  if (value != 0) m_bHomed = 0;
  return 1;
}

int CXTSpindle::GetPosition(double* out, int degrees) {
  CTVX& tvx = *m_pTVX;
  std::lock_guard hold(tvx.GetTVXCritSection());
  double position = 0.0;
  if (ITVXWrapper* w = tvx.Wrapper()) tvx.CheckResult(w->GetPos(tvx.m_iSpindleAxis, &position));
  // Homed on the wrong index pulse: the controller's position is scaled to spindle revolutions
  // and the index offset that positioning subtracted is added back.
  if (m_nFlags & kSpindleFlagWrongIndex) position = position * m_dAxisRatio + m_dIndexOffset;
  // The offset is in revolutions: a position of 2.25 with an offset of 0.25 gives 2.0, or 720
  // degrees, not reduced to one turn.
  position -= m_dHomeOffset;
  if (degrees) position *= 360.0;
  if (out) *out = position;
  return 1;
}

}  // namespace veld
