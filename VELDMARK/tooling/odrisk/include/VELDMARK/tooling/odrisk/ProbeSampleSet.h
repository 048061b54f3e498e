#pragma once
// The samples of the part being measured: five probe values per sample, numbered from 0, with the
// part's start time, its status message and program, and the flags that tell whether the part is
// empty or finished. Shared by the run thread (which records values) and the UI thread (which
// shows and saves them) under the set's own lock; the release of a waiting worksheet step is an
// atomic exchange outside it.
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/sys/Sync.h"

namespace veld {

inline constexpr int kProbePoints = 5;
// Values are kept in ten-thousandths of an inch or in micrometres of the part's units.
inline constexpr double kProbeScaleInch = 10000.0;
inline constexpr double kProbeScaleMetric = 25400.0;

struct ProbeSample {
  std::array<double, kProbePoints> values{};
};

// Where the values are measured from: the work offset's Z (inches) and the program's units.
struct ProbeFrame {
  double workOffsetZ = 0;
  bool metric = false;
};

// What a part starts with (ProbeSampleSet::Reset).
struct ProbePartStart {
  std::time_t startTime = 0;
  ProbeFrame frame;
  std::string partProgram;
};

class ProbeSampleSet {
 public:
  ProbeSampleSet() = default;
  ProbeSampleSet(const ProbeSampleSet&) = delete;
  ProbeSampleSet& operator=(const ProbeSampleSet&) = delete;

  // A new part: no samples, sample 0 current, not done, no status message.
  void Reset(const ProbePartStart& start);
  // Records a value (probed Z, inches) at point 0-4 of the current sample. The first value of an
  // empty part takes its base Z and scale from the frame; the samples up to the current one are
  // made as copies of the last one (zeros when there is none). False for a point outside 0-4.
  bool RecordValue(int point, double z, const ProbeFrame& frame);
  // The five values of sample index; false when it does not exist.
  bool GetSample(int index, double out[kProbePoints]) const;
  int GetSampleCount() const;
  int GetCurrentSample() const;
  void SetCurrentSample(int index);
  std::uint32_t GetSampleMask() const;
  bool IsEmpty() const;
  bool IsFinished() const;
  void SetDone(bool done);
  std::time_t GetStartTime() const;
  std::string GetStatusMessage() const;
  // True when the text changed.
  bool SetStatusMessage(const std::string& text);
  std::string GetPartProgram() const;
  double GetBaseZ() const;
  double GetScale() const;

  // The worksheet step the program waits for may go on.
  void ReleaseStep() { m_release.exchange(1); }
  // Takes the release: true when it was given (and clears it).
  bool TakeRelease() { return m_release.exchange(0) != 0; }

 private:
  bool IsEmptyLocked() const { return m_nSampleMask == 0; }

  mutable vm::sys::CriticalSection m_lock;
  std::vector<ProbeSample> m_samples;
  std::time_t m_startTime = 0;
  int m_nCurrentSample = 0;
  double m_dBaseZ = 0;
  double m_dScale = 1.0;
  std::string m_strStatusMessage;
  std::string m_strPartProgram;
  bool m_bDone = true;
  std::atomic<int> m_release{0};
  std::uint32_t m_nSampleMask = 0;
};

}  // namespace veld
