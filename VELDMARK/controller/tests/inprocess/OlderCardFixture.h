#pragma once
// The in-process library against the emulated older card: the card's ports and words as the card
// classes reach them, and a fixture with an ISA card behind a CTVXStd on a manual clock that
// each poll of the host moves on by 1 ms, so every time-out is reached without real waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"
#include "oldercard/EmulatedOlderCard.h"
#include "platform/sys/Clock.h"

namespace veld::testing {

inline constexpr int16_t kPort = 0x300;

// The card's ISA registers as ports. `throwAfter` makes the n-th access from then on throw, as
// a failing port access would.
class EmulatedPorts final : public PortAccess {
 public:
  explicit EmulatedPorts(oldercard::EmulatedOlderCard& card) : card_(card) {}
  uint16_t In16(uint16_t port) override {
    Count();
    return card_.PortIn(port);
  }
  void Out16(uint16_t port, uint16_t value) override {
    Count();
    card_.PortOut(port, value);
  }
  void ThrowAfter(int accesses) { throwAfter_ = accesses; }

 private:
  void Count() {
    if (throwAfter_ >= 0 && throwAfter_-- == 0) throw std::runtime_error("port access failed");
  }
  oldercard::EmulatedOlderCard& card_;
  std::atomic<int> throwAfter_{-1};
};

// Ports where no card answers.
class EmptyPorts final : public PortAccess {
 public:
  uint16_t In16(uint16_t) override { return 0xFFFF; }
  void Out16(uint16_t, uint16_t) override {}
};

// The older driver's word and cell requests over the emulated card; the other requests are not
// served here.
class EmulatedDevice final : public CardDevice {
 public:
  explicit EmulatedDevice(oldercard::EmulatedOlderCard& card) : card_(card) {}
  int16_t Transact(int16_t, const TVXRequest&) override { return vm::host::kErrDriverCallFailed; }
  int16_t ReadCell(int16_t, int32_t addr, int32_t* value) override {
    uint32_t cell = card_.HostReadWord(static_cast<uint32_t>(addr));
    if (card_.Words() == 1024) cell |= card_.HostReadWord(static_cast<uint32_t>(addr) + 1) << 16;
    *value = static_cast<int32_t>(cell);
    return 0;
  }
  int16_t WriteCell(int16_t, int32_t addr, int32_t value) override {
    card_.HostWriteWord(static_cast<uint32_t>(addr), static_cast<uint32_t>(value));
    if (card_.Words() == 1024) card_.HostWriteWord(static_cast<uint32_t>(addr) + 1, static_cast<uint32_t>(value) >> 16);
    return 0;
  }
  int16_t ReadWord(int16_t, int32_t addr, int16_t* value) override {
    const uint32_t word = card_.HostReadWord(static_cast<uint32_t>(addr));
    if (value) *value = static_cast<int16_t>(word);
    return 0;
  }
  int16_t WriteWord(int16_t, int32_t addr, int32_t value) override {
    card_.HostWriteWord(static_cast<uint32_t>(addr), static_cast<uint32_t>(value));
    return 0;
  }
  int16_t ReadTerminalByte(int16_t, char*) override { return vm::host::kErrDriverCallFailed; }
  int16_t WriteTerminalByte(int16_t, uint8_t) override { return vm::host::kErrDriverCallFailed; }
  int16_t ResetController(int16_t, int32_t) override { return vm::host::kErrDriverCallFailed; }

 private:
  oldercard::EmulatedOlderCard& card_;
};

// Opens an EmulatedDevice for every name and records the names asked for.
class EmulatedDriver final : public CardDeviceOpener {
 public:
  explicit EmulatedDriver(oldercard::EmulatedOlderCard& card) : card_(card) {}
  std::unique_ptr<CardDevice> Open(const std::string& name) override {
    opened.push_back(name);
    return std::make_unique<EmulatedDevice>(card_);
  }
  std::vector<std::string> opened;

 private:
  oldercard::EmulatedOlderCard& card_;
};

class OlderIsaCard : public ::testing::Test {
 protected:
  vm::sys::ManualClock clock_{1000, /*sleepAdvances=*/true};
  vm::sys::ScopedClock useClock_{clock_};
  oldercard::EmulatedOlderCard card_{oldercard::CardConfig{oldercard::Bus::Isa, static_cast<uint16_t>(kPort), 40}};
  EmulatedPorts ports_{card_};
  CTVXStd tvx_{0, kPort, ports_};

  uint64_t Now() { return clock_.NowMs(); }
};

}  // namespace veld::testing
