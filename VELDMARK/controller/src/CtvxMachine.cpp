// The controller manager's single machine functions: spindle speed with calibration and override,
// feedrate override and jog factor, backlash, compensation tables, probe captures, positions with
// the coupled axis pair, and the short relative move of the third axis.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/controller/UnloggedReads.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/Tolerance.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace ctvx_machine {

// Eight is the size of the arrays that GetPositions indexes with this count, so the clamp keeps a
// bad axis count from running past them.
int ConfiguredAxes(int count) { return count < 0 ? 0 : (count > 8 ? 8 : count); }

}  // namespace ctvx_machine

// Keeps the requested speed even while the spindle is off, then lets SetSpindleOverride work out
// the output. The nested call takes m_csTVX again, so that section must be recursive.
void CTVX::SetSpindleSpeed(int speed) {
  std::lock_guard hold(m_csTVX);
  if (speed == m_iSpindleSpeed) return;
  m_iSpindleSpeed = speed;
  SetSpindleOverride(m_dSpindleOverride);
}

// The factor is stored first, so one set with the spindle off or the override disabled is not
// lost. A speed of 8000 with factor 1.2 gives 9600, which a maximum of 9000 cuts to 9000.
void CTVX::SetSpindleOverride(double factor) {
  std::lock_guard hold(m_csTVX);
  m_dSpindleOverride = factor;
  if (!IsOutputOn(0)) return;
  const double applied = (m_iMode & kTvxModeSpindleOverrideDisabled) ? 1.0 : factor;
  int speed = static_cast<int>(m_iSpindleSpeed * applied);
  // The minimum also applies to a factor of 0: the override alone does not bring a switched-on
  // spindle below it.
  if (speed < m_Config.iMinSpindleSpeed) speed = m_Config.iMinSpindleSpeed;
  if (speed > m_Config.iMaxSpindleSpeed) speed = m_Config.iMaxSpindleSpeed;
  SetSpindleOutputValue(SpindleSpeedToOutput(speed));
}

void CTVX::SetSpindleOutputValue(int value) {
  std::lock_guard hold(m_csTVX);
  if (m_pSpindle) m_pSpindle->SetOutput(value, IsOutputOn(8) ? 0 : 1);
  m_iSpindleOutputValue = value;
}

// Interpolates linearly between the calibration pairs, which must be sorted by speed. With (5000,
// 1000) and (10000, 3000), speed 6000 is a share of 0.2 and gives 1400. Speeds outside the range
// take the end outputs, and an empty table gives 0.
int CTVX::SpindleSpeedToOutput(int speed) const {
  const auto& pairs = m_SpindleCal.pairs;
  if (pairs.empty()) return 0;
  // Compared in 64 bits so that a negative speed is caught by the minimum test and does not wrap
  // to a huge unsigned value.
  const std::int64_t s = speed;
  if (s <= static_cast<std::int64_t>(m_SpindleCal.minSpeed)) return static_cast<int>(pairs.front().output);
  if (s >= static_cast<std::int64_t>(m_SpindleCal.maxSpeed)) return static_cast<int>(pairs.back().output);
  // The last pair at or below the speed; of two pairs with the same speed that is the later one,
  // so the interval above it never has zero width.
  auto above = std::upper_bound(pairs.begin(), pairs.end(), static_cast<std::uint32_t>(s),
                                [](std::uint32_t v, const SpindleCalTable::Pair& p) { return v < p.speed; });
  if (above == pairs.begin()) return static_cast<int>(pairs.front().output);
  const auto& low = *(above - 1);
  if (above == pairs.end()) return static_cast<int>(low.output);
  const auto& high = *above;
  const double share = (static_cast<double>(s) - static_cast<double>(low.speed)) /
                       (static_cast<double>(high.speed) - static_cast<double>(low.speed));
  // Worked out in double because the outputs are unsigned: a table whose output falls as speed
  // rises needs a negative step. The step is cut towards zero.
  const double delta = std::trunc(share * (static_cast<double>(high.output) - static_cast<double>(low.output)));
  return static_cast<int>(static_cast<std::int64_t>(low.output) + static_cast<std::int64_t>(delta));
}

// Rebuilds the table from the two configured end points and the MapEntry lines of the spindle's
// section, inserting each in order of speed as SpindleSpeedToOutput requires.
void CTVX::BuildSpindleCal() {
  m_SpindleCal.minSpeed = 0;
  m_SpindleCal.maxSpeed = static_cast<std::uint32_t>(m_Config.iMaxSpindleSpeed);
  auto& pairs = m_SpindleCal.pairs;
  pairs.clear();
  pairs.push_back({0, static_cast<std::uint32_t>(m_Config.iMinSpindleOutputVal)});
  pairs.push_back({static_cast<std::uint32_t>(m_Config.iMaxSpindleSpeed),
                   static_cast<std::uint32_t>(m_Config.iMaxSpindleOutputVal)});
  auto insert = [&pairs](std::uint32_t speed, std::uint32_t output) {
    std::uint32_t largest = 0;
    for (const auto& p : pairs) largest = std::max(largest, p.speed);
    // A speed equal to the highest one present is dropped, so an entry cannot double the top end
    // point. Any other repeated speed goes behind the earlier pair.
    if (speed == largest) return;
    auto at = std::upper_bound(pairs.begin(), pairs.end(), speed,
                               [](std::uint32_t v, const SpindleCalTable::Pair& p) { return v < p.speed; });
    pairs.insert(at, {speed, output});
  };

  CMachineSettings& settings = GetMachineSettings();
  const std::string previous = settings.GetMachineSection();
  settings.SetMachineSection(m_strSpindleSection.c_str());
  int read = 0;
  for (int i = 0;; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "MapEntry%d", i);
    const std::string value = settings.GetMachineString(key, "");
    if (value.empty()) break;
    long speed = 0;
    long output = 0;
    // An entry that does not parse is passed over and not counted, so a section holding only such
    // entries still gets the midpoint below.
    if (std::sscanf(value.c_str(), "%ld%ld", &speed, &output) != 2) continue;
    insert(static_cast<std::uint32_t>(speed), static_cast<std::uint32_t>(output));
    ++read;
  }
  settings.SetMachineSection(previous.c_str());
  // With no usable entry a midpoint is added: a maximum of 10000 and outputs 0 to 4095 give the
  // pair (5000, 2047).
  if (read == 0) {
    insert(static_cast<std::uint32_t>(m_Config.iMaxSpindleSpeed / 2),
           static_cast<std::uint32_t>((m_Config.iMinSpindleOutputVal + m_Config.iMaxSpindleOutputVal) / 2));
  }
}

// The controller gets the product of both factors in percent: jog 0.5 and override 1.2 make 60.
// With the override disabled the factor is only stored, and EnableFRO applies it later. Axis index
// 2 is not sent a value.
void CTVX::SetFROFactor(double factor) {
  std::lock_guard hold(m_csTVX);
  m_dFROFactor = factor;
  if ((m_iMode & kTvxModeFroDisabled) || !m_pWrapper) return;
  const double value = m_dJogFactor * factor * 100.0;
  std::int32_t rc = m_pWrapper->SetFeedrateOverride(m_AxisMap[0], value);
  rc = m_pWrapper->SetFeedrateOverride(m_AxisMap[1], value);
  if (m_iNumAxes > 3) rc = m_pWrapper->SetFeedrateOverride(m_AxisMap[3], value);
  CheckResult(rc);
}

void CTVX::SetJogFactor(double factor) {
  m_dJogFactor = factor;
  SetFROFactor(m_dFROFactor);
}

void CTVX::EnableFRO(bool on) {
  std::lock_guard hold(m_csTVX);
  const bool enabled = (m_iMode & kTvxModeFroDisabled) == 0;
  if (enabled == on) return;
  if (on) {
    // The mode bit must be cleared before the call, because SetFROFactor returns without sending
    // anything while it is set.
    SetModeBits(kTvxModeFroDisabled, false);
    SetFROFactor(m_dFROFactor);
    return;
  }
  // Switching the override off is expected only with no motion buffered, since it sets the axes
  // straight to 100 percent.
  TVX_CHECK(MotionsBuffered() == 0);
  SetModeBits(kTvxModeFroDisabled, true);
  if (!m_pWrapper) return;
  m_pWrapper->SetFeedrateOverride(m_AxisMap[0], 100.0);
  m_pWrapper->SetFeedrateOverride(m_AxisMap[1], 100.0);
  if (m_iNumAxes > 3) m_pWrapper->SetFeedrateOverride(m_AxisMap[3], 100.0);
}

// values is indexed by machine axis. An axis in precision mode 2, or with a value within the
// linear tolerance, has its backlash mode switched off and no value is sent; the others get mode
// 1, the value and the interval.
void CTVX::SetBacklash(const double* values) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper || values == nullptr) return;
  std::int32_t rc = 0;
  for (int i = 0; i < ctvx_machine::ConfiguredAxes(m_iNumAxes); ++i) {
    const int axis = m_AxisMap[i];
    std::int32_t mode = 0;
    const bool zero = (m_pWrapper->getPrecisionMode(axis, &mode) == 0 && mode == 2) ||
                      std::fabs(values[i]) <= LinearTolerance();
    rc = m_pWrapper->PutBacklashMode(axis, zero ? 0 : 1);
    if (!zero) {
      rc = m_pWrapper->PutBacklash(axis, values[i]);
      rc = m_pWrapper->setBacklashInterval(axis, 30);
    }
  }
  CheckResult(rc);
}

void CTVX::EnableCompTables(bool on) {
  std::lock_guard hold(m_csTVX);
  // Set before the write and taken back below if the controller is lost, so the flag does not
  // outlive the connection.
  m_bCompTablesOn = on ? 1 : 0;
  if (m_pWrapper) CheckResult(m_pWrapper->COMMSWrite(98, on ? kCompTableSwitchOn : 0));
  // A controller that does not answer holds no reference of this session: the machine is not
  // homed, whether it stopped answering before this write or with it.
  if (IsControllerLost()) m_bCompTablesOn = 0;
  EnablePrecisionModes(on);
}

// Axes configured with mode 0 are not touched either way. Switching off writes 0, and switching on
// restores each axis's configured mode.
void CTVX::EnablePrecisionModes(bool on) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return;
  for (int i = 0; i < ctvx_machine::ConfiguredAxes(m_iNumAxes); ++i) {
    const int mode = m_Config.iPrecisionMode[i];
    if (mode != 0) CheckResult(m_pWrapper->PutPrecisionMode(m_AxisMap[i], on ? mode : 0));
  }
}

// Runs only while the configuration is sent, before the service thread starts: no section.
int CTVX::LoadCompensationTable(int axis, const float* forward, const float* reverse, double increment,
                                double offset) {
  // The result is 1 on every path; failures of the three writes go only to CheckResult.
  if (!m_pWrapper) return 1;
  CheckResult(m_pWrapper->setPrecisionTable(axis, forward, reverse));
  CheckResult(m_pWrapper->PutPrecisionIncrement(axis, increment));
  CheckResult(m_pWrapper->PutPrecisionOffset(axis, offset));
  return 1;
}

// The controller's variable 1 is the probe trigger, and the captures start at variable 2 by
// controller axis. The capture is read before the trigger is cleared. A bad axis or a failed call
// gives 0.0, which cannot be told from a capture at zero.
double CTVX::GetProbeCapture(int axis, bool clear) {
  if (axis < 0 || axis > 7) return 0.0;
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper) return 0.0;
  double value = 0.0;
  std::int32_t rc = m_pWrapper->COMMSRead(2 + m_AxisMap[axis], &value);
  if (clear) rc = m_pWrapper->COMMSWrite(1, 0.0);
  return rc == 0 ? value : 0.0;
}

void CTVX::SetProbeCaptures(const double* values) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper || values == nullptr) return;
  for (int i = 0; i < ctvx_machine::ConfiguredAxes(m_iNumAxes); ++i) {
    m_pWrapper->COMMSWrite(2 + m_AxisMap[i], values[i]);
  }
}

bool CTVX::ClearProbeTrigger() {
  std::lock_guard hold(m_csTVX);
  return m_pWrapper && m_pWrapper->COMMSWrite(1, 0.0) == 0;
}

// A failed read counts as not triggered.
bool CTVX::IsProbeTriggered() {
  std::lock_guard hold(m_csTVX);
  double value = 0.0;
  return m_pWrapper && m_pWrapper->COMMSRead(1, &value) == 0 && value != 0.0;
}

// The value keeps the controller's sign: bAxisReversed is not applied here as it is in
// GetPositions.
double CTVX::GetHomePosition(int axis) {
  if (axis < 0 || axis > 7) return 0.0;
  std::lock_guard hold(m_csTVX);
  double position = 0.0;
  if (m_pWrapper) CheckResult(m_pWrapper->GetPreHomePosition(m_AxisMap[axis], &position));
  return position;
}

void CTVX::SetPositions(const double* values) {
  std::lock_guard hold(m_csTVX);
  if (!m_pWrapper || values == nullptr) return;
  for (int i = 0; i < ctvx_machine::ConfiguredAxes(m_iNumAxes); ++i) {
    const int axis = m_AxisMap[i];
    CheckResult(m_pWrapper->PutPos(axis, m_Config.bAxisReversed[axis] ? -values[i] : values[i]));
  }
  // The remembered command positions no longer match the new coordinates, so GetPositions takes
  // them again from its next reading.
  m_bLastCmdKnown = 0;
}

// Fills out with one position per configured axis and returns 0 if there is no wrapper or no
// buffer. changed receives one bit for each axis that differs from the previous call; a failed
// read keeps the old value and so does not count as a change.
int CTVX::GetPositions(double* out, std::uint32_t* changed) {
  std::lock_guard hold(m_csTVX);
  // Read at the display's rate, whatever a run does: not logged.
  const UnloggedReads unlogged;
  std::uint32_t bits = 0;
  if (!m_pWrapper || out == nullptr) return 0;
  const int axes = ctvx_machine::ConfiguredAxes(m_iNumAxes);
  // The axes' positions depend on no answer of each other: they are read as one.
  std::int32_t results[8] = {};
  double readings[8] = {};
  m_pWrapper->ReadTogether([&] {
    for (int i = 0; i < axes && i < 8; ++i) {
      readings[i] = 0.0;
      results[i] = m_pWrapper->GetPos(m_AxisMap[i], &readings[i]);
    }
  });
  for (int i = 0; i < axes && i < 8; ++i) {
    const int axis = m_AxisMap[i];
    double reading = readings[i];
    const std::int32_t rc = results[i];
    CheckResult(rc);
    // A position the controller did not give keeps the last one read.
    if (rc != 0) reading = m_lastPositions[i];
    if (reading != m_lastPositions[i]) {
      bits |= 1u << i;
      // The slave's shown position is worked out from the master's, so a move of the master marks
      // the slave as changed too.
      if (axis == m_iMasterAxis && m_iSlaveAxis >= 0 && m_iSlaveAxis < 32) bits |= 1u << m_iSlaveAxis;
    }
    // Kept with the controller's sign, as is m_fLastCmdPos below; only out is turned round for a
    // reversed axis.
    m_lastPositions[i] = reading;
    out[i] = m_Config.bAxisReversed[axis] ? -reading : reading;
    if (i < 4 && !(m_bLastCmdKnown & (1u << i))) {
      m_fLastCmdPos[i] = static_cast<float>(reading);
      m_bLastCmdKnown = static_cast<std::uint8_t>(m_bLastCmdKnown | (1u << i));
    }
  }
  const int master = m_Config.iMasterAxis;
  const int slave = m_Config.iSlaveAxis;
  // Has to follow the loop, since it needs both positions. With the master at 12, offset 2 and
  // ratio 0.5 the share is 5, so a slave at 7 becomes 2, or 12 if it is reversed.
  if (m_iMasterAxis >= 0 && m_iSlaveAxis >= 0 && master >= 0 && master < axes && slave >= 0 && slave < axes) {
    const double coupled = (out[master] - m_dMasterAxisOffset) * m_dMasterSlaveRatio;
    if (m_Config.bAxisReversed[m_iSlaveAxis]) {
      out[slave] += coupled;
    } else {
      out[slave] -= coupled;
    }
  }
  if (changed) *changed = bits;
  return 1;
}

// Bypasses the motion queue, so no GO may be pending. It blocks the caller for up to about a
// second with both sections held, which keeps other users of either section waiting. The speed is
// given per minute and sent per second: 120 becomes 2.
bool CTVX::MoveZRelative(double distance, double speed) {
  std::lock_guard holdTvx(m_csTVX);
  std::lock_guard holdQueue(m_csQueue);
  TVX_CHECK(!HasPendingGo());
  if (!m_pWrapper) return false;
  const int z = m_AxisMap[2];
  ITVXWrapper& w = *m_pWrapper;
  CheckResult(w.SetStopSwitchInput(z, m_iErrorInput));
  CheckResult(w.setStopSwitchMode(z, 0));
  // The buffer id is set to 1 here so that the loop below can wait for the controller to bring it
  // to 0.
  CheckResult(w.PutMoveBufferID(z, 1));
  CheckResult(w.SetSpeed(z, speed / 60.0));
  CheckResult(w.SetMoveR(z, m_Config.bAxisReversed[z] ? -distance : distance));
  w.SetFeedrateMode(z, 0);
  std::int32_t rc = w.GO(z);
  CheckResult(rc);
  vm::sys::SleepMs(10);
  const std::uint64_t deadline = vm::sys::NowMs() + 1000;
  for (;;) {
    std::int32_t id = -1;
    rc = w.GetMoveBufferID(z, &id);
    // Leaves at id 0 or at the deadline, whichever comes first. A failed read leaves id at -1 if
    // the call does not write it, and the loop tries again.
    if (id == 0 || vm::sys::NowMs() >= deadline) break;
    vm::sys::SleepMs(1);
  }
  // This axis moved outside the queue, so its remembered command position is dropped and
  // GetPositions takes it anew.
  m_bLastCmdKnown = static_cast<std::uint8_t>(m_bLastCmdKnown & ~(1u << z));
  return rc == 0;
}

}  // namespace veld
