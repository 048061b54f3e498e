// The 45K spindle: configuration, output with the cold speed limit, and the warm and cool
// accounting with its saved state.

#include "VELDMARK/tooling/CXT45KSpindle.h"

#include <cmath>
#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/CTVXSpindle.h"
#include "platform/sys/Clock.h"

namespace veld {

// Drives a spindle that may not run fast while cold, and keeps account of its warming from one
// start of the program to the next. Configure reads the settings, and RestoreState charges the
// time since the last save as cooling. SetOutput caps the output while cold and records in
// kInWarmingSpeed whether it is fast enough to warm; WarmupTick reads that bit, adds or takes off
// milliseconds and switches kInSpindleWarmed. SaveWarmupState writes the account back in seconds.
// With MinWarmingSpeed at 0 nothing is tracked and just the output part works.
CXT45KSpindle* CXT45KSpindle::s_pInstance = nullptr;
std::uint32_t CXT45KSpindle::s_dwNextSave = 0;

namespace xt45k {

constexpr int kAnalogueChannel = 3;
constexpr std::uint32_t kSavePeriodMs = 60000;

// A calendar time saved as its low 32 bits: the time with those bits nearest to now.
std::int64_t FromLow32(std::int64_t now, std::int32_t saved) {
  constexpr std::int64_t kSpan = static_cast<std::int64_t>(1) << 32;
  // Goes through the unsigned type so that a negative saved value does not extend its sign into
  // the upper bits.
  const std::int64_t low = static_cast<std::uint32_t>(saved);
  // The saved bits first get the upper half of now, then move by one span if that is too far off.
  // With now 0x100000010 and saved bits 0xFFFFFFF0 the first try is nearly a span ahead; less one
  // span it lies 32 seconds before now.
  std::int64_t t = (now & ~(kSpan - 1)) | low;
  if (t - now > kSpan / 2) t -= kSpan;
  if (now - t > kSpan / 2) t += kSpan;
  return t;
}

// Limits the product to the 32-bit range, because converting a double outside it is undefined.
// 4000 ms at a factor of 0.25 give 1000.
std::uint32_t Weighted(std::uint32_t ms, double factor) {
  const double v = std::trunc(static_cast<double>(ms) * factor);
  return v <= 0.0 ? 0u : (v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v));
}

}  // namespace xt45k

CXT45KSpindle::CXT45KSpindle(int controllerPWM) : m_bControllerPWM(controllerPWM ? 1 : 0) { s_pInstance = this; }

CXT45KSpindle::~CXT45KSpindle() {
  // The last tick is 0 while no time is being counted, and then there is nothing to save.
  if (m_dwLastTick != 0 && m_bTracking) SaveWarmupState();
  // A spindle created later may already have taken the pointer over.
  if (s_pInstance == this) s_pInstance = nullptr;
}

bool CXT45KSpindle::InputOn(int n) const { return m_pTVX != nullptr && m_pTVX->IsInputOn(n); }

// The warm-up flags live among the controller's input bits, so they are changed under its I/O
// lock.
void CXT45KSpindle::SetInput(int n, bool on) {
  std::lock_guard hold(m_pTVX->GetTVXIOCritSection());
  Bits512_Set(&m_pTVX->GetInputStateStruct(), n, on);
}

bool CXT45KSpindle::Forward() const { return !m_pTVX->IsOutputOn(kOutSpindleReverse); }

int CXT45KSpindle::Configure(const TVXConfigBlock& config) {
  CTVX& tvx = *m_pTVX;
  if (m_bControllerPWM) {
    std::lock_guard hold(tvx.GetTVXCritSection());
    if (ITVXWrapper* w = tvx.Wrapper()) {
      tvx.CheckResult(w->setCONFIG(kPwmChannel, kPwmConfiguration));
      tvx.CheckResult(w->PutPWMPeriod(config.iSpindlePWMFreq));
    }
  }
  // The account is read only at startup; a later Configure would otherwise replace the running
  // values with the saved ones.
  if (!ctl_services().shell->IsStartingUp()) return 1;

  CMachineSettings& settings = GetMachineSettings();
  ScopedMachineSection inSpindle(tvx.SpindleSection().c_str());
  m_nMinWarmingSpeed = static_cast<std::int32_t>(settings.GetMachineLong("MinWarmingSpeed", 0));
  m_bTracking = m_nMinWarmingSpeed != 0 ? 1 : 0;
  if (!m_bTracking) return 1;

  const long maxSafeCold = settings.GetMachineLong("MaxSafeColdSpeed", 5000);
  m_nRequiredWarmupTime = static_cast<std::int32_t>(settings.GetMachineLong("RequiredWarmupTime(sec)", 600));
  m_dCoolingFactor = settings.GetMachineReal("CoolingFactor", 1.0 / 6.0);
  // A negative saved value would turn into a huge warm time once unsigned, so it counts as 0.
  m_nWarmTime = static_cast<std::uint32_t>(std::max(settings.GetMachineInt("AccumulatedWarmingTime", 0), 0));
  const std::int32_t lastCheck = settings.GetMachineInt("LastWarmCheckTime", 0);
  m_nHibernateDuration = settings.GetMachineInt("SpindleHibernateDuration", 0);
  if (m_nHibernateDuration != 0) {
    const std::int32_t lastWarmed = settings.GetMachineInt("LastWarmedTime", 0);
    m_tLastWarmed = lastWarmed != 0 ? xt45k::FromLow32(vm::sys::CalendarSeconds(), lastWarmed) : 0;
    m_nHibernateSpeed1 = settings.GetMachineInt("HibernateSpeed1", 0);
    m_nHibernateTime1 = settings.GetMachineInt("HibernateTime1", 0) * 1000;
    m_nHibernateSpeed2 = settings.GetMachineInt("HibernateSpeed2", 0);
    m_nHibernateTime2 = settings.GetMachineInt("HibernateTime2", 0) * 1000;
  }
  const bool warmed = settings.GetMachineInt("WarmedAtLastCheck", 0) != 0;
  m_nWarmupOptions = static_cast<std::int32_t>(settings.GetMachineLong("WarmupOptions", 0));
  if (settings.GetMachineInt("AllowClose", 0) != 0) m_nWarmupOptions |= kWarmupAllowClose;
  m_nSuppressPrompt = settings.GetMachineInt("SuppressPrompt", 0);
  // SetOutput compares output values, not speeds, so both limits are converted here once.
  m_nMaxSafeColdOutput = tvx.SpindleSpeedToOutput(static_cast<int>(maxSafeCold));
  m_nMinWarmingOutput = tvx.SpindleSpeedToOutput(m_nMinWarmingSpeed);

  const std::int32_t warmSeconds = static_cast<std::int32_t>(m_nWarmTime);
  // Settings hold seconds and the account runs in milliseconds. This must come before
  // RestoreState, which compares milliseconds with the warm time.
  m_nRequiredWarmupTime *= 1000;
  m_nWarmTime *= 1000;
  RestoreState(lastCheck, warmed);

  LogPrintf(LOG_DEBUG, "-------------------------------");
  LogPrintf(LOG_DEBUG, "45K Spindle State Restored:");
  LogPrintf(LOG_DEBUG, " -> WarmupTime       = %ld", static_cast<long>(m_nRequiredWarmupTime / 1000));
  LogPrintf(LOG_DEBUG, " -> MaxSafeColdSpeed = %ld", maxSafeCold);
  LogPrintf(LOG_DEBUG, " -> MinWarmingSpeed  = %ld", static_cast<long>(m_nMinWarmingSpeed));
  LogPrintf(LOG_DEBUG, " -> AccumWarmTime    = %ld", static_cast<long>(warmSeconds));
  LogPrintf(LOG_DEBUG, " -> WasWarmLastCheck = %s", InputOn(kInSpindleWarmed) ? "Yes" : "No");
  LogPrintf(LOG_DEBUG, " -> LastCheckTime    = %ld", static_cast<long>(m_dwLastTick));
  LogPrintf(LOG_DEBUG, " -> CoolingFactor    = %g", m_dCoolingFactor);
  LogPrintf(LOG_DEBUG, "-------------------------------");
  return 1;
}

// The time since the last save counts as the first tick's interval. It is measured on the
// calendar in 64 bits: a spindle that stood long enough to cool completely (however long, also
// beyond the 32-bit tick span) starts cold, and a calendar that went back counts as no time.
void CXT45KSpindle::RestoreState(std::int32_t lastCheck, bool warmed) {
  const std::int64_t now = vm::sys::CalendarSeconds();
  const std::int64_t last = lastCheck != 0 ? xt45k::FromLow32(now, lastCheck) : now;
  const std::int64_t elapsedMs = now > last ? (now - last) * 1000 : 0;
  // A warmed spindle cools at the factor, a partly warmed one loses time one for one: at 1/6, ten
  // minutes of warmth last about an hour.
  const double cooling = static_cast<double>(elapsedMs) * (warmed ? m_dCoolingFactor : 1.0);
  SetInput(kInColdHandled, false);
  // An account of zero also ends here, since the cooling is never below it.
  if (cooling >= static_cast<double>(m_nWarmTime)) {
    m_nWarmTime = 0;
    SetInput(kInSpindleWarmed, false);
    m_dwLastTick = 0;
    return;
  }
  SetInput(kInSpindleWarmed, warmed);
  const auto interval = static_cast<std::uint32_t>(std::min<std::int64_t>(elapsedMs, 0x7FFFFFFF));
  // The tick is set back by the time away, so the next WarmupTick charges that time as its
  // interval.
  m_dwLastTick = vm::sys::TickCount() - interval;
  if (m_dwLastTick == 0) m_dwLastTick = 1;  // 0 means "no tick yet"
}

// Which way is faster depends on the controller's scale. If zero speed is 1000 and full speed is
// 0, a value of 400 reaches a threshold of 500. Equal values count as reached.
bool CXT45KSpindle::ReachesSpeed(int value, int threshold) const {
  if (value == threshold) return true;
  if (m_pTVX == nullptr) return false;
  const int zero = m_pTVX->SpindleSpeedToOutput(0);
  const int full = m_pTVX->SpindleSpeedToOutput(m_pTVX->Config().iMaxSpindleSpeed);
  return full >= zero ? value > threshold : value < threshold;
}

int CXT45KSpindle::SetOutput(int value, int forward) {
  CTVX& tvx = *m_pTVX;
  std::lock_guard hold(tvx.GetTVXCritSection());
  // The cap applies only to a tracked spindle that is not warmed, and m_bWarmingNow lifts it.
  if (m_bTracking && !m_bWarmingNow && !InputOn(kInSpindleWarmed) && ReachesSpeed(value, m_nMaxSafeColdOutput)) {
    value = m_nMaxSafeColdOutput;  // cold: limited to the safe speed
  }
  // Done after the cap, so the bit reflects the value that is sent.
  if (m_bTracking) SetInput(kInWarmingSpeed, ReachesSpeed(value, m_nMinWarmingOutput));
  // With PWM, zero speed may convert to a value other than 0.
  const int zeroValue = m_bControllerPWM ? tvx.SpindleSpeedToOutput(0) : 0;
  const bool zero = value == zeroValue || !tvx.IsOutputOn(kOutSpindleOn);
  const bool enableOffAtZero = (tvx.m_iOptions & kOptionEnableOffAtZero) != 0;
  // Zero turns the enable output off. At speed, reverse turns it off if the option is set and
  // forward turns it on if it is not; the other two cases leave it alone.
  if (zero || (!forward && enableOffAtZero)) {
    tvx.SetOutput(kOutSpindleEnable, false);
  } else if (forward && !enableOffAtZero) {
    tvx.SetOutput(kOutSpindleEnable, true);
  }
  const bool reverseOn = tvx.IsOutputOn(kOutSpindleReverse);
  if (zero || (forward && reverseOn)) {
    tvx.SetOutput(kOutSpindleReverse, false);
  } else if (!forward && !reverseOn) {
    tvx.SetOutput(kOutSpindleReverse, true);
  }
  if (ITVXWrapper* w = tvx.Wrapper()) {
    if (m_bControllerPWM) {
      // Forward is the negated on-time here, the opposite of CTVXSpindle::SetOutput.
      tvx.CheckResult(w->PutPWMOnTime(kPwmChannel, static_cast<std::int16_t>(forward ? -value : value)));
    } else {
      tvx.CheckResult(w->PutDAC(xt45k::kAnalogueChannel, value));
    }
  }
  return 1;
}

void CXT45KSpindle::DriveAt(int value) { SetOutput(value, Forward() ? 1 : 0); }

bool CXT45KSpindle::IsHibernating() const {
  if (m_nHibernateDuration == 0) return false;
  return vm::sys::CalendarSeconds() - m_tLastWarmed >= m_nHibernateDuration;
}

// More than a query: once a hibernating spindle has its full time, this marks it as warmed now,
// which ends the hibernation. Later calls then measure against the normal warm-up time.
std::uint32_t CXT45KSpindle::RemainingWarmup(std::uint32_t* total) {
  if (!m_bTracking) {
    if (total) *total = 0;
    return 0;
  }
  std::uint32_t needed = 0;
  std::uint32_t remaining = 0;
  if (IsHibernating()) {
    needed = static_cast<std::uint32_t>(m_nHibernateTime1) + static_cast<std::uint32_t>(m_nHibernateTime2);
    if (m_nWarmTime < needed) {
      remaining = needed - m_nWarmTime;
    } else {
      m_tLastWarmed = vm::sys::CalendarSeconds();
    }
  } else {
    needed = static_cast<std::uint32_t>(m_nRequiredWarmupTime);
    remaining = m_nWarmTime < needed ? needed - m_nWarmTime : 0;
  }
  if (total) *total = needed;
  return remaining;
}

int CXT45KSpindle::WarmupOutput() const {
  CTVX& tvx = *m_pTVX;
  if (!m_bTracking) return tvx.SpindleSpeedToOutput(0);
  if (!IsHibernating()) return tvx.SpindleSpeedToOutput(m_nMinWarmingSpeed);
  // Hibernation is left in two stages: the first speed until the warm time reaches the first
  // duration, then the second speed.
  return tvx.SpindleSpeedToOutput(m_nWarmTime < static_cast<std::uint32_t>(m_nHibernateTime1) ? m_nHibernateSpeed1
                                                                                                : m_nHibernateSpeed2);
}

void CXT45KSpindle::Save(std::uint32_t now, bool force, bool due) {
  if (!force && !due) return;
  GetUiPort().Post([] {
    // The save runs later, when the spindle may be gone, so the pointer is looked up at that
    // moment instead of capturing this.
    if (s_pInstance != nullptr) s_pInstance->SaveWarmupState();
  });
  // A forced save also restarts the period.
  s_dwNextSave = now + xt45k::kSavePeriodMs;
}

void CXT45KSpindle::WarmupTick() {
  if (!m_bTracking || m_pTVX == nullptr) return;
  CTVX& tvx = *m_pTVX;
  const std::uint32_t now = vm::sys::TickCount();
  if (m_dwLastTick == 0) m_dwLastTick = now;
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x300 it
  // is 1024 ms.
  const std::uint32_t dt = now - m_dwLastTick;
  // The last tick is left alone here, so short intervals add up and no time is lost.
  if (dt < 1000) return;
  const bool due = vm::sys::TickIsAfter(now, s_dwNextSave);
  m_dwLastTick = now;

  if (tvx.IsOutputOn(kOutSpindleOn) && InputOn(kInWarmingSpeed)) {
    // Cooling gathered while the spindle was warmed but not warming is settled first: 60000 ms at
    // a factor of 0.25 take 15000 ms off the warm time.
    if (m_nCoolTime != 0) {
      const std::uint32_t cooled = xt45k::Weighted(m_nCoolTime, m_dCoolingFactor);
      m_nWarmTime = m_nWarmTime > cooled ? m_nWarmTime - cooled : 0;
      m_nCoolTime = 0;
    }
    // A fully warm spindle gains nothing more, so the account does not grow past what is needed.
    if (InputOn(kInSpindleWarmed) && RemainingWarmup() == 0) {
      Save(now, false, due);
      return;
    }
    m_nWarmTime += dt;
    if (RemainingWarmup() != 0) {
      Save(now, false, due);
      return;
    }
    // Cuts off the overshoot of the last interval and, after a hibernation, puts the account on
    // the normal warm-up time.
    m_nWarmTime = static_cast<std::uint32_t>(m_nRequiredWarmupTime);
    if (!InputOn(kInSpindleWarmed)) {
      SetInput(kInSpindleWarmed, true);
      LogPrintf(LOG_DEBUG, "45K: Setting Spindle Warmed to TRUE!");
      // The warmed bit is already set, so any output that follows from this is no longer capped.
      if (!(m_nWarmupOptions & kWarmupKeepSpeedLimited)) tvx.SetSpindleOverride(tvx.GetSpindleOverride());
    }
    Save(now, true, due);
    return;
  }

  if (InputOn(kInSpindleWarmed)) {
    // Cooling is counted apart and the spindle stays warmed until the weighted time uses up all
    // its warmth: 600000 ms at a factor of 0.25 last 40 minutes.
    m_nCoolTime += dt;
    if (xt45k::Weighted(m_nCoolTime, m_dCoolingFactor) >= m_nWarmTime) {
      SetInput(kInSpindleWarmed, false);
      SetInput(kInColdHandled, false);
      LogPrintf(LOG_DEBUG, "45K: Setting Spindle Warmed to FALSE!");
      m_nWarmTime = 0;
      m_nCoolTime = 0;
      Save(now, true, due);
    } else {
      Save(now, false, due);
    }
    return;
  }
  if (m_nWarmTime == 0) return;
  // Compared before subtracting, because the unsigned warm time would wrap below zero.
  if (dt >= m_nWarmTime) {
    m_nWarmTime = 0;
    Save(now, true, due);
  } else {
    m_nWarmTime -= dt;  // a cold spindle loses its partial warming one for one
    Save(now, false, due);
  }
}

void CXT45KSpindle::SaveWarmupState() {
  if (m_pTVX == nullptr) return;
  const std::int64_t now = vm::sys::CalendarSeconds();
  const bool warmed = InputOn(kInSpindleWarmed);
  // Refreshed at each save while warmed, so hibernation is counted from about the last time the
  // spindle was warm.
  if (warmed) m_tLastWarmed = now;
  const std::uint32_t cooled = xt45k::Weighted(m_nCoolTime, m_dCoolingFactor);
  // The cooling so far is taken off the saved figure only; the running counts stay as they are.
  const std::uint32_t net = m_nWarmTime > cooled ? m_nWarmTime - cooled : 0;
  CMachineSettings& settings = GetMachineSettings();
  ScopedMachineSection inSpindle(m_pTVX->SpindleSection().c_str());
  settings.WriteMachineInt("AccumulatedWarmingTime", static_cast<int>(net / 1000));
  // Only the low 32 bits are stored; FromLow32 restores the rest when they are read.
  settings.WriteMachineInt("LastWarmCheckTime", static_cast<int>(static_cast<std::uint32_t>(now)));
  settings.WriteMachineInt("WarmedAtLastCheck", warmed ? 1 : 0);
  settings.WriteMachineInt("LastWarmedTime", static_cast<int>(static_cast<std::uint32_t>(m_tLastWarmed)));
  LogPrintf(LOG_DEBUG, "45K: Updating INI Warmup Info");
}

}  // namespace veld
