// The driver's wait for a word the card writes (DprHandshake), against a memory whose card writes
// that word while the waiting thread is kept off the processor: the thread comes back after its
// time-out has passed. An answer the card gave meanwhile is there to read and is taken; a word the
// card has still not written is the time-out (1094). Time is the test's clock: the wait's first
// sleep is where the thread is kept off, and each later sleep lasts a slice of 10 ms.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/host/HostErrors.h"
#include "pcidriver/DualPortMap.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/Hardware.h"
#include "platform/sys/Clock.h"

namespace tavrixpci {
namespace {

constexpr uint32_t kWord = dpr::kIcmReplyFlag;
constexpr uint32_t kTimeoutMs = 500;

// The card's side of the memory: its clock word keeps the test's clock, and the card writes the
// awaited word (0) at the end of the first sleep of the waiting thread, when it answers at all.
class HeldOffMemory final : public vm::kernel::BusRange {
 public:
  HeldOffMemory(vm::sys::ManualClock& clock, uint64_t heldMs, bool answers)
      : clock_(clock), heldMs_(heldMs), answers_(answers) {
    words_.fill(0);
    words_[kWord] = dpr::kIcmReplyPending;
  }
  uint32_t Length() const override { return static_cast<uint32_t>(words_.size() * 4); }
  uint32_t Read32(uint32_t byteOffset) override {
    if (byteOffset / 4 == dpr::kClock) return static_cast<uint32_t>(clock_.NowMs());
    return words_[byteOffset / 4];
  }
  void Write32(uint32_t byteOffset, uint32_t value) override { words_[byteOffset / 4] = value; }
  uint32_t DeviceWrites() override { return writes_; }
  void WaitForDeviceWrite(uint32_t, uint32_t, uint32_t) override {
    if (sleeps_++ > 0) {
      clock_.Advance(10);
      return;
    }
    clock_.Advance(heldMs_);
    if (answers_) {
      words_[kWord] = 0;
      ++writes_;
    }
  }

 private:
  vm::sys::ManualClock& clock_;
  uint64_t heldMs_;
  bool answers_;
  std::array<uint32_t, 4096> words_{};
  uint32_t writes_ = 0;
  int sleeps_ = 0;
};

struct HeldOffCase {
  const char* name;
  uint64_t heldMs;  // how long the waiting thread is kept off the processor
  bool answers;     // whether the card writes the word meanwhile
  int16_t status;
};

TEST(DprHandshakeTest, AThreadKeptOffTheProcessorPastItsTimeOutTakesTheAnswerTheCardGaveMeanwhile) {
  const HeldOffCase cases[] = {
      {"answered, the thread back within the time-out", 100, true, vm::host::kErrSuccess},
      {"answered, the thread back after the time-out", 600, true, vm::host::kErrSuccess},
      {"answered, the thread back long after the time-out", 5000, true, vm::host::kErrSuccess},
      {"not answered, the thread back after the time-out", 600, false, vm::host::kErrICMHostTimeout},
      {"not answered, the thread back within the time-out", 100, false, vm::host::kErrICMHostTimeout},
  };
  for (const HeldOffCase& c : cases) {
    for (const bool clockCheck : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (clockCheck ? ", with the clock check" : ""));
      vm::sys::ManualClock clock(1000);
      vm::sys::ScopedClock installed(clock);
      HeldOffMemory memory(clock, c.heldMs, c.answers);
      DEVICE_EXTENSION dx;
      dx.DprBase = &memory;
      EXPECT_EQ(DprHandshake(dx, kWord, 0, true, clockCheck, kTimeoutMs), c.status);
    }
  }
}

}  // namespace
}  // namespace tavrixpci
