#pragma once
// The spindle tracker: counts the minutes the spindle runs, keeps the count from one start to the
// next in a protected record of the machine-wide registry ("Software\Rure\<controller kind>",
// binary value `Resolution`), and shows the hours, masked, as the "Diag" code of the
// controller-details texts.

#include <cstdint>
#include <string>

#include "platform/sys/Sync.h"

namespace veld {

struct CtlCore;

// Tracker states.
inline constexpr int kSpindleStopped = 0;
inline constexpr int kSpindleSpecial = 1;
inline constexpr int kSpindleForward = 10;
inline constexpr int kSpindleReverse = 11;

// Flag bit: the stored record was damaged.
inline constexpr uint32_t kTrackerRecordDamaged = 0x2;

inline constexpr int kTrackerRecordSize = 12;

class CSpindleTracker {
 public:
  CSpindleTracker();
  CSpindleTracker(const CSpindleTracker&) = delete;
  CSpindleTracker& operator=(const CSpindleTracker&) = delete;

  // A new state and speed (speed without sign); the time since the last call counts while the
  // spindle ran.
  void Feed(int state, int speed);
  // Reads the record of that key (remembered for later saves); 0 on success.
  int Load(const std::string& keyPath);
  // Writes the record (fresh filler bytes each time); false when the store cannot be written.
  bool Save();
  // Minutes run, the current minute's share included.
  uint32_t Minutes();
  // 8 upper-case hexadecimal digits.
  std::string DiagCode();
  uint32_t Flags();
  int State();

  // Back to the state at start-up (tests).
  void Reset();

  // The record of a minute count, and its count (false when damaged or short).
  static void EncodeRecord(uint32_t minutes, uint8_t record[kTrackerRecordSize]);
  static bool DecodeRecord(const uint8_t* record, int size, uint32_t* minutes);

 private:
  void Accumulate();  // under cs_
  bool SaveLocked();

  vm::sys::CriticalSection cs_;
  int state_ = kSpindleStopped;
  uint16_t speed_ = 0;
  uint32_t msInMinute_ = 0;
  uint32_t minutes_ = 0;
  uint32_t flags_ = 0;
  uint32_t lastTick_ = 0;
  std::string keyPath_;
};

// The one tracker of the process.
CSpindleTracker& GetSpindleTracker();

// The registry key of the tracker's record for a controller kind.
std::string ctl_spindle_tracker_key(int controllerKind);

// The spindle-state reader a controller layer installs: the spindle's special-mode flag and its
// signed speed (negative: reverse); false when nothing can be read.
using CtlSpindleStateReader = bool (*)(CtlCore* core, int* specialMode, int* speed);
void ctl_set_spindle_state_reader(CtlSpindleStateReader reader);
// Feeds the tracker from the reader (nothing without one).
void ctl_poll_spindle_tracker(CtlCore* core);

}  // namespace veld
