#pragma once
// One simulated card with this driver's device on it, a manual process clock, the debug output
// collected, and helpers that send control requests through the framework model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pcidriver/ControlCodes.h"
#include "pcidriver/DualPortMap.h"
#include "pcidriver/TavrixPci.h"
#include "pcidriver/simcard/SimulatedCard.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"

namespace tavrixpci::testing {

using vm::kernel::NTSTATUS;
using vm::kernel::Request;
using vm::kernel::RequestPtr;

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) PutWord(bytes, i++, w);
  return bytes;
}

inline uint32_t OutWord(const RequestPtr& request, size_t index) {
  return GetWord(request->Output(), index);
}

inline int32_t OutStatus(const RequestPtr& request) { return static_cast<int32_t>(OutWord(request, 0)); }

// The service key of the driver in the test's registry root.
inline void SetServiceValue(const char* name, uint32_t value) {
  auto key = vm::profile::RegKey::Create(vm::profile::Hive::LocalMachine,
                                         "System\\CurrentControlSet\\Services\\TavrixPci");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetDword(name, value));
}

inline void DeleteServiceKey() {
  vm::profile::RegKey::DeleteTree(vm::profile::Hive::LocalMachine, "System\\CurrentControlSet\\Services\\TavrixPci");
}

class DriverFixture : public ::testing::Test {
 protected:
  explicit DriverFixture(sim::CardConfig config = {}) : config_(config) {}

  void SetUp() override {
    vm::kernel::SetDebugSink([this](std::string_view text) {
      std::lock_guard<std::mutex> hold(logLock_);
      log_.append(text);
    });
    BeforeStart();
    card_ = std::make_unique<sim::SimulatedCard>(config_);
    driver_ = DriverEntry();
    ASSERT_EQ(driver_->AddDevice(Attached(), &device_), vm::kernel::STATUS_SUCCESS);
    dx_ = GetDeviceContext(*device_);
  }

  void TearDown() override {
    driver_.reset();
    card_.reset();
    vm::kernel::SetDebugSink(nullptr);
    DeleteServiceKey();
  }

  virtual void BeforeStart() {}
  // The function the driver's device is given: the card, unless a test puts something before it.
  virtual vm::kernel::PciFunction& Attached() { return *card_; }

  RequestPtr Send(uint32_t code, const std::vector<uint8_t>& input, size_t outputLength, bool writable = true) {
    RequestPtr request = Request::MakeDeviceControl(code, input, outputLength, writable);
    device_->Dispatch(request);
    return request;
  }

  // Sends and waits for the completion without moving the clock: for operations that do not
  // wait for time to pass.
  RequestPtr Call(uint32_t code, const std::vector<uint8_t>& input, size_t outputLength, bool writable = true) {
    RequestPtr request = Send(code, input, outputLength, writable);
    EXPECT_TRUE(request->WaitForCompletion(20000)) << "request did not complete";
    return request;
  }

  // Sends and moves the clock on until the request completes, for time-outs, sleeps and measured
  // pauses: 1 ms whenever the driver has polled the card since the last step, a thread sleeps on
  // the clock, or nothing happened for a millisecond of real time.
  RequestPtr CallTimed(uint32_t code, const std::vector<uint8_t>& input, size_t outputLength) {
    RequestPtr request = Send(code, input, outputLength);
    Pump(request);
    return request;
  }

  // Drives the manual clock while the request runs. Time moves only while the card's firmware
  // waits: on a loaded machine a card thread that is merely not scheduled would otherwise see the
  // driver's time-outs expire before it ran. A card that stays busy for long still lets time move.
  void Pump(const RequestPtr& request) {
    using Steady = std::chrono::steady_clock;
    uint64_t accesses = card_->HostAccesses();
    auto idleSince = Steady::now();
    const auto giveUp = Steady::now() + std::chrono::seconds(60);
    while (!request->IsCompleted() && Steady::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      const uint64_t now = card_->HostAccesses();
      const auto quiet = Steady::now() - idleSince;
      const bool hostWaits =
          now - accesses >= 2 || clock_.Waiters() > 0 || quiet > std::chrono::milliseconds(1);
      if ((hostWaits && card_->Idle()) || quiet > std::chrono::milliseconds(20)) {
        clock_.Advance(1);
        accesses = card_->HostAccesses();
        idleSince = Steady::now();
      }
    }
    ASSERT_TRUE(request->WaitForCompletion(20000));
  }

  std::string Log() {
    std::lock_guard<std::mutex> hold(logLock_);
    return log_;
  }

  sim::CardConfig config_;
  vm::sys::ManualClock clock_{100000};
  vm::sys::ScopedClock scopedClock_{clock_};
  std::unique_ptr<sim::SimulatedCard> card_;
  std::unique_ptr<vm::kernel::Driver> driver_;
  vm::kernel::Device* device_ = nullptr;
  DEVICE_EXTENSION* dx_ = nullptr;
  std::mutex logLock_;
  std::string log_;
};

}  // namespace tavrixpci::testing
