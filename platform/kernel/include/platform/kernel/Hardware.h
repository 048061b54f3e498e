#pragma once
// What a PCI function offers its driver: the configuration header through the bus interface,
// the translated resource list (I/O port ranges, memory ranges, the interrupt) and an interrupt
// line. The simulated card implements it; the driver reaches registers and memory only through
// these ranges, by byte offset, 32 bits at a time.
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vm::kernel {

// One 32-bit write of a sequence (BusRange::WriteEach).
struct WordWrite {
  uint32_t byteOffset = 0;
  uint32_t value = 0;
};

// A range of registers or memory as the bus presents it. Offsets are byte offsets from the
// start of the range; an access outside the range reads 0 and writes nothing.
class BusRange {
 public:
  virtual ~BusRange() = default;
  virtual uint32_t Length() const = 0;
  virtual uint32_t Read32(uint32_t byteOffset) = 0;
  virtual void Write32(uint32_t byteOffset, uint32_t value) = 0;
  // The writes in their order, as that many Write32 calls make them. A device may take the
  // sequence as one access: nothing else reaches it between the writes.
  virtual void WriteEach(std::span<const WordWrite> writes) {
    for (const WordWrite& write : writes) Write32(write.byteOffset, write.value);
  }

  // For a driver that waits on a word the device writes. DeviceWrites counts the writes to the
  // range; WaitForDeviceWrite sleeps until the device writes `byteOffset`, for at most
  // `timeoutUs`, returns at once when the count has moved on from `seen`, and may return early:
  // the caller takes the count, reads the word, and waits only when the word is not yet right.
  // Memory that cannot tell (a real card's) returns after giving the processor up, so the caller
  // polls.
  virtual uint32_t DeviceWrites() { return 0; }
  virtual void WaitForDeviceWrite(uint32_t byteOffset, uint32_t seen, uint32_t timeoutUs) {
    (void)byteOffset;
    (void)seen;
    (void)timeoutUs;
    sched_yield();
  }
};

enum class ResourceType { Port, Memory, Interrupt, Other };

struct ResourceDescriptor {
  ResourceType type = ResourceType::Other;
  uint64_t start = 0;    // bus address (informational)
  uint32_t length = 0;   // bytes
  BusRange* range = nullptr;  // the registers or memory behind it; null for the interrupt
};

// The standard bus interface of the PCI bus driver.
class PciBusInterface {
 public:
  virtual ~PciBusInterface() = default;
  // Copies configuration-space bytes from `offset`; returns how many were read.
  virtual size_t ReadConfig(uint32_t offset, std::span<uint8_t> out) = 0;
};

// The card's interrupt line as the framework connects it: the function calls the handler each
// time it raises its interrupt.
class PciFunction : public PciBusInterface {
 public:
  virtual std::vector<ResourceDescriptor> Resources() = 0;
  virtual void ConnectInterrupt(std::function<void()> raise) = 0;
  virtual void DisconnectInterrupt() = 0;
};

// Configuration header fields (little-endian).
inline constexpr uint32_t kPciVendorIdOffset = 0x00;
inline constexpr uint32_t kPciDeviceIdOffset = 0x02;
inline constexpr uint32_t kPciRevisionOffset = 0x08;
inline constexpr uint32_t kPciSubsystemVendorOffset = 0x2C;
inline constexpr uint32_t kPciSubsystemIdOffset = 0x2E;

}  // namespace vm::kernel
