/*
 * Checks how spindle running time becomes whole minutes, how the count survives in a registry
 * record and how it is packed into the diagnostic code. The tracker is one object for the whole
 * process, so the fixture resets it around each test and replaces clock and random source with
 * controlled ones. States are fed directly or fetched by ctl_poll_spindle_tracker through an
 * installed reader. Time is added only when a state arrives, so tests advance the clock between
 * two calls.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VELDMARK/core/CtlRandom.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"

namespace veld {
namespace {

int FixedRandom() { return 0x1234; }

class SpindleTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl_set_random(&FixedRandom);
    // The counter gives each test its own key (100, 101 and so on), so a record saved by one is
    // not loaded by the next.
    key = "Software\\Rure\\" + std::to_string(100 + counter++);
    GetSpindleTracker().Reset();
  }
  void TearDown() override {
    GetSpindleTracker().Reset();
    ctl_set_random(nullptr);
  }
  static int counter;
  std::string key;
  vm::sys::ManualClock clock{1000};
  // Declared after clock because it refers to it: it is built later and destroyed first.
  vm::sys::ScopedClock useClock{clock};
};
int SpindleTrackerTest::counter = 0;

TEST_F(SpindleTrackerTest, FiftyNineSecondsAddNoMinuteTheSixtiethCompletesItAndSaves) {
  CSpindleTracker& tracker = GetSpindleTracker();
  tracker.Load(key);  // nothing stored yet: the count stays 0
  tracker.Feed(kSpindleForward, 1000);
  clock.Advance(59000);
  tracker.Feed(kSpindleForward, 1000);
  EXPECT_EQ(tracker.Minutes(), 0u);
  EXPECT_FALSE(vm::profile::RegKey::Exists(vm::profile::Hive::LocalMachine, key));
  clock.Advance(1000);
  // Advancing the clock adds nothing by itself; this feed accounts for the last second, 59000 +
  // 1000 ms making one minute.
  tracker.Feed(kSpindleForward, 1000);
  EXPECT_EQ(tracker.Minutes(), 1u);
  // The minute was saved: a fresh start reads it back.
  tracker.Reset();
  EXPECT_EQ(tracker.Load(key), 0);
  EXPECT_EQ(tracker.Minutes(), 1u);
  // A stopped spindle adds nothing.
  tracker.Feed(kSpindleStopped, 0);
  clock.Advance(120000);
  tracker.Feed(kSpindleStopped, 0);
  EXPECT_EQ(tracker.Minutes(), 1u);
}

TEST_F(SpindleTrackerTest, AChangedByteMarksTheRecordDamagedAndKeepsTheCount) {
  uint8_t record[kTrackerRecordSize];
  CSpindleTracker::EncodeRecord(4321, record);
  uint32_t minutes = 0;
  ASSERT_TRUE(CSpindleTracker::DecodeRecord(record, kTrackerRecordSize, &minutes));
  EXPECT_EQ(minutes, 4321u);
  // Flips a single bit and keeps the length, so the record is rejected for its content and not for
  // its size.
  record[3] ^= 0x10;
  auto created = vm::profile::RegKey::Create(vm::profile::Hive::LocalMachine, key);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->SetBinary("Resolution", record));
  CSpindleTracker& tracker = GetSpindleTracker();
  EXPECT_NE(tracker.Load(key), 0);
  EXPECT_NE(tracker.Flags() & kTrackerRecordDamaged, 0u);
  EXPECT_EQ(tracker.Minutes(), 0u);
  // A short record changes nothing.
  const uint8_t shortRecord[4] = {1, 2, 3, 250};
  ASSERT_TRUE(created->SetBinary("Resolution", shortRecord));
  tracker.Reset();
  EXPECT_NE(tracker.Load(key), 0);
  // Load reports failure here too, but a short record does not raise the damaged flag.
  EXPECT_EQ(tracker.Flags(), 0u);
}

TEST_F(SpindleTrackerTest, DiagCodeHidesTheHoursBehindAnOddByteAndAChecksum) {
  uint8_t record[kTrackerRecordSize];
  // 125 * 60 + 7 is 7507 minutes; the code carries whole hours, so the 7 minutes drop out.
  CSpindleTracker::EncodeRecord(125 * 60 + 7, record);  // 125 hours
  auto created = vm::profile::RegKey::Create(vm::profile::Hive::LocalMachine, key);
  ASSERT_TRUE(created && created->SetBinary("Resolution", record));
  CSpindleTracker& tracker = GetSpindleTracker();
  ASSERT_EQ(tracker.Load(key), 0);
  const std::string code = tracker.DiagCode();
  ASSERT_EQ(code.size(), 8u);
  unsigned bytes[4];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned>(std::strtoul(code.substr(2 * i, 2).c_str(), nullptr, 16));
  }
  EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(bytes[0] & 1u, 1u);
  EXPECT_EQ((bytes[0] + bytes[1] + bytes[2] + bytes[3]) & 0xFFu, 0u);
  const unsigned r = bytes[0];
  // Undoes the masking, where both masks derive from the first byte. With r = 0x35 they are 0xA8
  // and 0x90, so 125 hours (0x007D) travel as 0xA8 and 0xED, and a last byte of 0x36 brings the
  // sum to 0 modulo 256.
  const unsigned hours = ((bytes[1] ^ ((r * 7 + 0x35) & 0xFF)) << 8) | (bytes[2] ^ (r ^ 0xA5));
  EXPECT_EQ(hours, 125u);
}

int g_special = 0;
int g_speed = 0;
// The reader is a plain function without an object, so the test passes its values through the two
// globals.
bool ReadSpindle(CtlCore*, int* special, int* speed) {
  *special = g_special;
  *speed = g_speed;
  return true;
}

TEST_F(SpindleTrackerTest, PollTakesTheStateFromTheReader) {
  CSpindleTracker& tracker = GetSpindleTracker();
  ctl_poll_spindle_tracker(nullptr);  // no reader: nothing happens
  EXPECT_EQ(tracker.State(), kSpindleStopped);
  ctl_set_spindle_state_reader(&ReadSpindle);
  // The sign of the speed gives the direction, but a non-zero special wins over it: {1, 800} is
  // special, not forward.
  struct Case {
    int special;
    int speed;
    int state;
  } cases[] = {{0, -1200, kSpindleReverse}, {0, 800, kSpindleForward}, {1, 800, kSpindleSpecial},
               {0, 0, kSpindleStopped}};
  for (const Case& c : cases) {
    g_special = c.special;
    g_speed = c.speed;
    ctl_poll_spindle_tracker(nullptr);
    EXPECT_EQ(tracker.State(), c.state) << c.speed;
  }
  // Running in reverse counts too.
  g_special = 0;
  g_speed = -500;
  // The cases above never moved the clock, so the 120000 ms that follow make up the entire count
  // of 2 minutes.
  ctl_poll_spindle_tracker(nullptr);
  clock.Advance(120000);
  ctl_poll_spindle_tracker(nullptr);
  EXPECT_EQ(tracker.Minutes(), 2u);
  ctl_set_spindle_state_reader(nullptr);
}

}  // namespace
}  // namespace veld
