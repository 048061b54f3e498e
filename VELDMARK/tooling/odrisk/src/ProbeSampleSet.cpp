/*
 * Keeps the probe readings of one part as a list of samples, each value stored relative to a base
 * Z and multiplied by a unit scale. Reset starts a part, SetCurrentSample picks the slot,
 * RecordValue writes into it and the getters hand out copies. The methods take m_lock before they
 * touch a member, so one call sees a consistent state, but two calls in a row may not.
 */
#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"

#include <mutex>

namespace veld {

namespace {
double ScaleOf(const ProbeFrame& frame) { return frame.metric ? kProbeScaleMetric : kProbeScaleInch; }
}  // namespace

void ProbeSampleSet::Reset(const ProbePartStart& start) {
  std::lock_guard hold(m_lock);
  m_samples.clear();
  m_nCurrentSample = 0;
  m_bDone = false;
  m_startTime = start.startTime;
  m_dBaseZ = start.frame.workOffsetZ;
  m_dScale = ScaleOf(start.frame);
  m_strStatusMessage.clear();
  m_nSampleMask = 0;
  m_strPartProgram = start.partProgram;
}

bool ProbeSampleSet::RecordValue(int point, double z, const ProbeFrame& frame) {
  if (point < 0 || point >= kProbePoints) return false;
  std::lock_guard hold(m_lock);
  // While the set counts as empty, the reading's own frame replaces the base and scale from Reset.
  // Later readings keep them, so the values of one part share one reference even if the work
  // offset moves.
  if (IsEmptyLocked()) {
    m_dBaseZ = frame.workOffsetZ;
    m_dScale = ScaleOf(frame);
  }
  const int current = m_nCurrentSample < 0 ? 0 : m_nCurrentSample;
  // Gaps are filled with copies of the last sample. With one sample stored and current at 3,
  // samples 1 to 3 start as copies of sample 0, and points not yet probed keep those values.
  while (static_cast<int>(m_samples.size()) <= current)
    m_samples.push_back(m_samples.empty() ? ProbeSample{} : m_samples.back());
  m_samples[static_cast<std::size_t>(current)].values[static_cast<std::size_t>(point)] = (z - m_dBaseZ) * m_dScale;
  // The modulo keeps the shift below 32; sample 33 therefore shares bit 1 with sample 1. Samples
  // made only to fill a gap get no bit.
  m_nSampleMask |= 1u << (current % 32);
  return true;
}

bool ProbeSampleSet::GetSample(int index, double out[kProbePoints]) const {
  std::lock_guard hold(m_lock);
  if (index < 0 || index >= static_cast<int>(m_samples.size())) return false;
  for (int i = 0; i < kProbePoints; ++i) out[i] = m_samples[static_cast<std::size_t>(index)].values[static_cast<std::size_t>(i)];
  return true;
}

int ProbeSampleSet::GetSampleCount() const {
  std::lock_guard hold(m_lock);
  return static_cast<int>(m_samples.size());
}

int ProbeSampleSet::GetCurrentSample() const {
  std::lock_guard hold(m_lock);
  return m_nCurrentSample;
}

void ProbeSampleSet::SetCurrentSample(int index) {
  std::lock_guard hold(m_lock);
  // A sample before the first cannot take values.
  m_nCurrentSample = index < 0 ? 0 : index;
}

std::uint32_t ProbeSampleSet::GetSampleMask() const {
  std::lock_guard hold(m_lock);
  return m_nSampleMask;
}

bool ProbeSampleSet::IsEmpty() const {
  std::lock_guard hold(m_lock);
  return IsEmptyLocked();
}

bool ProbeSampleSet::IsFinished() const {
  std::lock_guard hold(m_lock);
  return m_bDone || IsEmptyLocked();
}

void ProbeSampleSet::SetDone(bool done) {
  std::lock_guard hold(m_lock);
  m_bDone = done;
}

std::time_t ProbeSampleSet::GetStartTime() const {
  std::lock_guard hold(m_lock);
  return m_startTime;
}

std::string ProbeSampleSet::GetStatusMessage() const {
  std::lock_guard hold(m_lock);
  return m_strStatusMessage;
}

bool ProbeSampleSet::SetStatusMessage(const std::string& text) {
  std::lock_guard hold(m_lock);
  // The result tells the caller whether the text changed, so an equal message need not cause a
  // redraw.
  if (text == m_strStatusMessage) return false;
  m_strStatusMessage = text;
  return true;
}

std::string ProbeSampleSet::GetPartProgram() const {
  std::lock_guard hold(m_lock);
  return m_strPartProgram;
}

double ProbeSampleSet::GetBaseZ() const {
  std::lock_guard hold(m_lock);
  return m_dBaseZ;
}

double ProbeSampleSet::GetScale() const {
  std::lock_guard hold(m_lock);
  return m_dScale;
}

}  // namespace veld
