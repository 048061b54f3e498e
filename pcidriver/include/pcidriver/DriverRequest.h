#pragma once
// One request of a host to a card's driver (this driver, or the older driver whose requests it
// answers too), its answer waited for at most a time-out: a driver that stops answering (stopped,
// hung) fails the request with the ICM time-out instead of holding its caller.
#include <cstdint>
#include <span>

#include "common/host/HostErrors.h"
#include "pcidriver/ControlCodes.h"
#include "platform/kernel/DeviceIoControl.h"

namespace tavrixpci {

// A request that resets or loads the card waits for the driver's waits on the booting card (a few
// of its general time-outs).
inline constexpr uint32_t kLoadTimeoutMs = 12 * kRequestTimeoutMs;

// The longest a host waits for the driver's answer to a request of this code.
constexpr uint32_t RequestTimeoutMs(uint32_t code) {
  switch (code) {
    case IOCTL_TAVRIXPCI_RESET_CONTROLLER:
    case IOCTL_TAVRIXPCI_LOAD_APPLICATION:
    case IOCTL_TAVRIXPCI_LOAD_FPGA:
    case olderdriver::IOCTL_TAVRIXPCI_NT_RESET_CONTROLLER:
    case olderdriver::IOCTL_TAVRIXPCI_NT_LOAD_APPLICATION:
    case olderdriver::IOCTL_TAVRIXPCI_NT_LOAD_FPGA:
      return kLoadTimeoutMs;
    default:
      return kRequestTimeoutMs;
  }
}

// A request's outcome as its caller reads it: 0 when the driver answered with success, 1092 when it
// did not answer in time (its late answer is dropped), 1084 when the call failed.
inline int16_t RequestResult(vm::kernel::NTSTATUS status) {
  if (status == vm::kernel::STATUS_IO_TIMEOUT) return vm::host::kErrHostRxTimeout;
  return vm::kernel::NT_SUCCESS(status) ? 0 : vm::host::kErrDriverCallFailed;
}

// Sends the request and waits for its answer at most `timeoutMs`; its RequestResult. *returned is
// the length of the answer.
inline int16_t TimedRequest(vm::kernel::DeviceFile& device, uint32_t code, std::span<const uint8_t> in,
                            std::span<uint8_t> out, uint32_t* returned, uint32_t timeoutMs) {
  vm::kernel::NTSTATUS status = vm::kernel::STATUS_SUCCESS;
  uint32_t got = 0;
  device.IoControl(code, in, out, &got, &status, timeoutMs);
  if (returned) *returned = got;
  return RequestResult(status);
}

// The same, waited for at most the time-out of the request's code.
inline int16_t TimedRequest(vm::kernel::DeviceFile& device, uint32_t code, std::span<const uint8_t> in,
                            std::span<uint8_t> out, uint32_t* returned) {
  return TimedRequest(device, code, in, out, returned, RequestTimeoutMs(code));
}

}  // namespace tavrixpci
