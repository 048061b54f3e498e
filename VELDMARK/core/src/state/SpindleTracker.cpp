// The spindle tracker and its protected registry record.
#include "VELDMARK/core/SpindleTracker.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRandom.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {

constexpr uint32_t kMsPerMinute = 60000;
constexpr int kRecordReadMax = 64;
// Four of the positions in the record carry the minute count; the last byte makes the sum come
// out, and the remaining bytes are random filler. EncodeRecord and DecodeRecord both go by this
// table, so a changed position makes records already stored decode to a wrong count.
constexpr const char* kRecordValue = "Resolution";
// Where the four bytes of the minute count sit in the record (low byte first).
constexpr int kCountPositions[4] = {2, 5, 7, 10};

// Stored with release and loaded with acquire, so a poll that sees the new reader also sees what
// was set up before it was installed.
std::atomic<CtlSpindleStateReader> g_reader{nullptr};

uint8_t RandomByte() { return static_cast<uint8_t>(ctl_rand() & 0xFF); }

bool IsCountPosition(int index) {
  for (int p : kCountPositions) {
    if (p == index) return true;
  }
  return false;
}

}  // namespace

CSpindleTracker::CSpindleTracker() : lastTick_(vm::sys::TickCount()) {}

// Clearing keyPath_ also stops saving: SaveLocked returns false until Load gives a path again.
void CSpindleTracker::Reset() {
  vm::sys::ScopedLock hold(cs_);
  state_ = kSpindleStopped;
  speed_ = 0;
  msInMinute_ = 0;
  minutes_ = 0;
  flags_ = 0;
  lastTick_ = vm::sys::TickCount();
  keyPath_.clear();
}

// The count goes out low byte first: 0x00012345 puts 45, 23, 01 and 00 at positions 2, 5, 7 and
// 10.
void CSpindleTracker::EncodeRecord(uint32_t minutes, uint8_t record[kTrackerRecordSize]) {
  int countByte = 0;
  unsigned sum = 0;
  for (int i = 0; i < kTrackerRecordSize - 1; ++i) {
    record[i] = IsCountPosition(i) ? static_cast<uint8_t>(minutes >> (8 * countByte++))
                                   : RandomByte();
    sum += record[i];
  }
  // Makes the sum of the whole record 0 modulo 256, which is what DecodeRecord tests. A low sum
  // byte of 0x34 gives 0xCC; a sum byte of 0 gives 0x100, which the cast turns into 0.
  record[kTrackerRecordSize - 1] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

bool CSpindleTracker::DecodeRecord(const uint8_t* record, int size, uint32_t* minutes) {
  if (size < kTrackerRecordSize) return false;
  unsigned sum = 0;
  for (int i = 0; i < size; ++i) sum += record[i];
  if ((sum & 0xFF) != 0) return false;
  uint32_t count = 0;
  for (int b = 0; b < 4; ++b) count |= static_cast<uint32_t>(record[kCountPositions[b]]) << (8 * b);
  *minutes = count;
  return true;
}

// The caller holds cs_. Time counts only while state_ is above 9, but lastTick_ moves on in either
// case, so a stretch in another state is not added later.
void CSpindleTracker::Accumulate() {
  const uint32_t now = vm::sys::TickCount();
  if (state_ > 9) {
    msInMinute_ += vm::sys::TickElapsed(lastTick_, now);
    if (msInMinute_ >= kMsPerMinute) {
      ++minutes_;
      // One call moves at most one minute. After a gap of 130000 ms, 70000 stay here for the next
      // calls, and Minutes adds the whole minute still among them.
      msInMinute_ -= kMsPerMinute;
      SaveLocked();
    }
  }
  lastTick_ = now;
}

void CSpindleTracker::Feed(int state, int speed) {
  vm::sys::ScopedLock hold(cs_);
  const uint16_t newSpeed = static_cast<uint16_t>(speed < 0 ? -speed : speed);
  // Must run before state_ changes: the time since the last feed belongs to the old state.
  Accumulate();
  if (state != state_ || (state > 9 && newSpeed != speed_)) {
    state_ = state;
    speed_ = newSpeed;
  }
}

int CSpindleTracker::Load(const std::string& keyPath) {
  vm::sys::ScopedLock hold(cs_);
  // Kept before anything can fail, so that a later save can create the record even where none
  // exists yet.
  keyPath_ = keyPath;
  auto key = vm::profile::RegKey::Open(vm::profile::Hive::LocalMachine, keyPath);
  if (!key) return 1;
  auto value = key->GetValue(kRecordValue);
  if (!value || value->type != vm::profile::RegType::Binary) return 1;
  const int size = static_cast<int>(value->data.size() < kRecordReadMax ? value->data.size()
                                                                        : kRecordReadMax);
  if (size < kTrackerRecordSize) return 1;
  std::vector<uint8_t> bytes(value->data.begin(), value->data.begin() + size);
  uint32_t minutes = 0;
  if (!DecodeRecord(bytes.data(), size, &minutes)) {
    // Only a failed checksum sets this flag; a missing key, a wrong type or short data just return
    // 1. In all of these cases minutes_ keeps its value.
    flags_ |= kTrackerRecordDamaged;
    LogPrintf(LOG_WARNING, "The spindle running-time record is damaged");
    return 1;
  }
  minutes_ = minutes;
  return 0;
}

bool CSpindleTracker::SaveLocked() {
  if (keyPath_.empty()) return false;
  uint8_t record[kTrackerRecordSize];
  EncodeRecord(minutes_, record);
  auto key = vm::profile::RegKey::Create(vm::profile::Hive::LocalMachine, keyPath_);
  return key && key->SetBinary(kRecordValue, record);
}

bool CSpindleTracker::Save() {
  vm::sys::ScopedLock hold(cs_);
  return SaveLocked();
}

uint32_t CSpindleTracker::Minutes() {
  vm::sys::ScopedLock hold(cs_);
  return msInMinute_ / kMsPerMinute + minutes_;
}

uint32_t CSpindleTracker::Flags() {
  vm::sys::ScopedLock hold(cs_);
  return flags_;
}

int CSpindleTracker::State() {
  vm::sys::ScopedLock hold(cs_);
  return state_;
}

std::string CSpindleTracker::DiagCode() {
  const uint32_t hours = Minutes() / 60;
  // The low bit is forced on, so r is odd and never zero. It masks both hour bytes and is sent
  // first so that a reader can undo the masks. With r = 1 and 291 hours (0x0123), high is 01 ^ 3C
  // = 3D, low is 23 ^ A4 = 87 and check is 3B, giving "013D873B". Only the low 16 bits of the
  // hours fit.
  const uint8_t r = static_cast<uint8_t>(RandomByte() | 1);
  const uint8_t high = static_cast<uint8_t>((hours >> 8) ^ static_cast<uint8_t>(r * 7 + 0x35));
  const uint8_t low = static_cast<uint8_t>(hours ^ static_cast<uint8_t>(r ^ 0xA5));
  const uint8_t check = static_cast<uint8_t>(0x100 - ((r + high + low) & 0xFF));
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", r, high, low, check);
  return text;
}

CSpindleTracker& GetSpindleTracker() {
  static CSpindleTracker tracker;
  return tracker;
}

std::string ctl_spindle_tracker_key(int controllerKind) {
  char path[64];
  std::snprintf(path, sizeof path, "Software\\Rure\\%d", controllerKind);
  return path;
}

void ctl_set_spindle_state_reader(CtlSpindleStateReader reader) {
  g_reader.store(reader, std::memory_order_release);
}

void ctl_poll_spindle_tracker(CtlCore* core) {
  CtlSpindleStateReader reader = g_reader.load(std::memory_order_acquire);
  if (reader == nullptr) return;
  int special = 0;
  int speed = 0;
  // Without an answer nothing is fed, and the next successful poll charges the whole gap to the
  // state held before it.
  if (!reader(core, &special, &speed)) return;
  int state = kSpindleStopped;
  // The special flag wins over the speed, whose sign otherwise selects the direction.
  if (special) {
    state = kSpindleSpecial;
  } else if (speed < 0) {
    state = kSpindleReverse;
  } else if (speed > 0) {
    state = kSpindleForward;
  }
  GetSpindleTracker().Feed(state, speed);
}

}  // namespace veld
