#pragma once
// The Tavrix PCI card driver: its device context, work-item context and interrupt context, the
// driver entry, and the operations the control requests run. The code is written against the
// driver framework model of platform/kernel; one device per card.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "pcidriver/HostGone.h"
#include "platform/kernel/Device.h"

namespace tavrixpci {

using vm::kernel::NTSTATUS;

inline constexpr int kWorkItemCount = 50;
inline constexpr int kEventRingSize = 128;
inline constexpr uint32_t kDprWords = 4096;
inline constexpr uint32_t kDprBytes = 0x4000;
inline constexpr uint32_t kBridgeBytes = 128;
inline constexpr uint32_t kLocalPortBytes = 32;

// One work-item slot.
struct IOCTL_WORKITEM_EXTENSION {
  uint8_t Busy = 0;
  uint16_t Index = 0;
  vm::kernel::RequestPtr Request;
  uint32_t Function = 0;
  uint32_t InputLength = 0;
  uint8_t* InputBuffer = nullptr;
  uint32_t OutputLength = 0;
  uint8_t* OutputBuffer = nullptr;
  // Set while the work item runs the request; a stop then leaves the completion to it.
  bool Running = false;
};

struct INTERRUPT_EXTENSION {
  std::array<uint32_t, kEventRingSize> EventRing{};
  uint32_t ReadIndex = 0;
  uint32_t WriteIndex = 0;
  vm::kernel::RequestPtr WaitRequest;
  uint32_t WaitInputLength = 0;
  uint8_t* WaitInputBuffer = nullptr;
  uint32_t WaitOutputLength = 0;
  uint8_t* WaitOutputBuffer = nullptr;
};

struct DEVICE_EXTENSION {
  vm::kernel::Device* Device = nullptr;
  vm::kernel::Queue* Queue = nullptr;
  vm::kernel::Interrupt* Interrupt = nullptr;
  vm::kernel::WaitLock* WaitLock = nullptr;
  vm::kernel::SpinLock* WorkItemLock = nullptr;
  std::array<vm::kernel::WorkItem*, kWorkItemCount> WorkItems{};
  vm::kernel::BusRange* DprBase = nullptr;  // the mapped dual-port memory
  uint32_t DprLength = 0;
  uint32_t ControlRegisterIndex = 0;
  vm::kernel::BusRange* LocalPortBase = nullptr;
  vm::kernel::BusRange* ControlPortBase = nullptr;
  vm::kernel::PciBusInterface* BusInterface = nullptr;
  uint8_t protectedRead = 0;
  uint8_t protectedWrite = 0;
  uint32_t lTimeoutGeneral = 5000;
  uint32_t lTimeoutICM = 500;
  uint32_t lSleepTime = 10;
  std::atomic<uint8_t> EventsAccepted{0};
  uint32_t lMemWidth = 32;
  uint32_t lBusReg = 1026;
  uint16_t IcmKind = 0;
  uint8_t forceOldICM = 0;
  uint16_t PciDeviceId = 0;

  std::array<IOCTL_WORKITEM_EXTENSION, kWorkItemCount> WorkItemContexts{};
  INTERRUPT_EXTENSION InterruptContext;
  // Who set the controller's axes moving (HostGone.h): the programs whose handles did.
  MotionLedger Motion;
};

// Creates the driver object (driver entry).
std::unique_ptr<vm::kernel::Driver> DriverEntry();

// The device context of a device of this driver.
DEVICE_EXTENSION* GetDeviceContext(vm::kernel::Device& device);

// ---- Dual-port memory protocol (the running work item holds WaitLock) ----
uint32_t ElapsedMs(uint64_t startMs);
void SleepTime(DEVICE_EXTENSION& dx);
// Word access; in the protected modes the repeats are bounded by lTimeoutICM and `ok` (when
// given) tells whether the access settled. Locations are 0 to 4095; others are not touched.
void DprWriteWord(DEVICE_EXTENSION& dx, uint32_t location, uint32_t value, bool* ok = nullptr);
uint32_t DprReadWord(DEVICE_EXTENSION& dx, uint32_t location, bool* ok = nullptr);
// The writes in their order (byte offsets into the memory), as one access of the card's where it
// takes them so; in the protected write mode each word as DprWriteWord writes it.
void DprWriteWords(DEVICE_EXTENSION& dx, std::span<const vm::kernel::WordWrite> writes);
int16_t DprHandshake(DEVICE_EXTENSION& dx, uint32_t location, uint32_t value, bool equality, bool bchkTVX,
                     uint32_t timeoutMs);
int16_t WaitCommandAccepted(DEVICE_EXTENSION& dx, uint32_t timeoutMs);
void ProbeIcmKind(DEVICE_EXTENSION& dx);
// Write the host status and the reply into `output`; return the request's information.
size_t IcmTransactionV5(DEVICE_EXTENSION& dx, std::span<const uint8_t> input, std::span<uint8_t> output);
size_t IcmTransactionOld(DEVICE_EXTENSION& dx, std::span<const uint8_t> input, std::span<uint8_t> output);

// ---- Card boot, loads, characters and program text ----
int16_t ResetController(DEVICE_EXTENSION& dx, uint32_t bootSource);
int16_t LoadApplication(DEVICE_EXTENSION& dx, std::span<const uint8_t> image);
int16_t LoadFpga(DEVICE_EXTENSION& dx, std::span<const uint8_t> image);
enum class FifoDirection { CardToHost, HostToCard };
int16_t TransferFifoChar(DEVICE_EXTENSION& dx, FifoDirection direction, uint32_t* character, uint32_t timeoutMs);
int16_t SendTargetCommand(DEVICE_EXTENSION& dx, const char command[4], uint8_t selector);
int16_t DownloadProgramText(DEVICE_EXTENSION& dx, std::span<const uint8_t> input);
// Writes status, byte count and text into `output`.
void UploadProgramText(DEVICE_EXTENSION& dx, uint8_t selector, std::span<uint8_t> output);

// ---- A host that went away (HostGone.cpp) ----
// Called with WaitLock held before a request of a handle runs: where it may set moving an axis
// another program holds, whether that axis is at rest (MotionLedger::BeforeRequest).
void TavrixPciBeforeMotionRequest(DEVICE_EXTENSION& dx, const vm::kernel::Request& request, uint32_t function,
                                  std::span<const uint8_t> input);
// Called with WaitLock held after a request of a handle ran (`information` bytes of `output`
// answered): notes the axes its program set moving, as far as the controller accepted it.
void TavrixPciNoteMotionOwner(DEVICE_EXTENSION& dx, const vm::kernel::Request& request, uint32_t function,
                              std::span<const uint8_t> input, std::span<const uint8_t> output, size_t information);
// The file clean-up of a handle: when its program holds no other handle on the card, the stop of
// the axes it set moving whose motion may still run.
void TavrixPciEvtFileCleanup(vm::kernel::Device& device, const vm::kernel::Device::FileClose& close);

// ---- Events ----
bool TavrixPciEvtInterruptIsr(vm::kernel::Interrupt& interrupt, uint32_t messageId);
void TavrixPciEvtInterruptDpc(vm::kernel::Interrupt& interrupt, vm::kernel::Device& device);
NTSTATUS TavrixPciEvtInterruptEnable(vm::kernel::Interrupt& interrupt, vm::kernel::Device& device);
NTSTATUS TavrixPciEvtInterruptDisable(vm::kernel::Interrupt& interrupt, vm::kernel::Device& device);
void TavrixPciWaitEvent(DEVICE_EXTENSION& dx, const vm::kernel::RequestPtr& request, std::span<uint8_t> input,
                        std::span<uint8_t> output);
// Ends the pending wait when `request` is it (status 1136, STATUS_CANCELLED); false otherwise.
bool TavrixPciCancelWait(DEVICE_EXTENSION& dx, const vm::kernel::RequestPtr& request);
void TavrixPciEvtRequestCancel(DEVICE_EXTENSION& dx, const vm::kernel::RequestPtr& request);
void TavrixPciStopWorkItem(DEVICE_EXTENSION& dx, const vm::kernel::RequestPtr& request);

// Little-endian words in byte buffers.
inline uint32_t GetWord(std::span<const uint8_t> bytes, size_t index) {
  size_t at = index * 4;
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}
inline void PutWord(std::span<uint8_t> bytes, size_t index, uint32_t value) {
  size_t at = index * 4;
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  bytes[at + 2] = static_cast<uint8_t>(value >> 16);
  bytes[at + 3] = static_cast<uint8_t>(value >> 24);
}
// The host status word: the 16-bit code sign-extended.
inline void PutStatus(std::span<uint8_t> output, int16_t status) {
  if (output.size() >= 4) PutWord(output, 0, static_cast<uint32_t>(static_cast<int32_t>(status)));
}

}  // namespace tavrixpci
