#pragma once
// One card's device of the older-driver stand-in: published under the card's NT-family name, its
// control requests checked against the data sent with them, run on the card's driver core, and
// answered by value; event waits parked until the card raises their event.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "oldercard/DriverCard.h"
#include "platform/kernel/Device.h"

namespace oldercard::standin {

class OlderDriverDevice {
 public:
  // driverVersion 0: a driver too old to answer the version request (it answers 1003).
  OlderDriverDevice(DriverCard& card, EmulatedOlderCard& emulated, int16_t index, std::string name,
                    uint32_t driverVersion = DriverCard::kDriverVersion);
  ~OlderDriverDevice();
  OlderDriverDevice(const OlderDriverDevice&) = delete;
  OlderDriverDevice& operator=(const OlderDriverDevice&) = delete;

  // The driver's device add for this card.
  vm::kernel::NTSTATUS Add(vm::kernel::DeviceInit& init);
  const std::string& Name() const { return m_name; }

 private:
  struct Registration {
    uint32_t pending = 0;  // events raised while no wait was parked
    vm::kernel::RequestPtr wait;
  };
  using Key = std::pair<int32_t, uint64_t>;

  void OnControl(const vm::kernel::RequestPtr& request, uint32_t code);
  void OnStop(const vm::kernel::RequestPtr& request);
  void OnEvent(const Key& key);
  void ParkWait(const vm::kernel::RequestPtr& request, const Key& key);
  void Drop(const Key& key);

  DriverCard& m_card;
  EmulatedOlderCard& m_emulated;
  int16_t m_index;
  std::string m_name;
  uint32_t m_driverVersion;
  std::mutex m_lock;
  std::map<Key, Registration> m_registrations;
};

}  // namespace oldercard::standin
