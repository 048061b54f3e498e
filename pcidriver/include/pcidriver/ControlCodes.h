#pragma once
// The interface of the Tavrix PCI card driver: its device interface class, its control codes
// and the layout rules of their buffers. A control code is
// (device type << 16) | (access << 14) | (function << 2) | method; the driver looks only at the
// function number and the transfer method.
#include <cstdint>

#include "oldercard/OlderDriverInterface.h"

namespace tavrixpci {

// Device interface class of every card.
inline constexpr const char* kInterfaceClass = "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}";
// The driver's service name (its service key holds the settings).
inline constexpr const char* kServiceName = "TavrixPci";
// The PCI vendor identifier of the card maker.
inline constexpr uint16_t kVendorId = 0x1D9A;

constexpr uint32_t FunctionOf(uint32_t code) { return (code >> 2) & 0xFFF; }
constexpr uint32_t MethodOf(uint32_t code) { return code & 3; }
constexpr uint32_t MakeControlCode(uint32_t deviceType, uint32_t function, uint32_t method,
                                   uint32_t access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

inline constexpr uint32_t kMethodBuffered = 0;
inline constexpr uint32_t kMethodNeither = 3;

// Function numbers.
inline constexpr uint32_t kFnSharedCallIcm = 0x99C;
inline constexpr uint32_t kFnWriteDprWord = 0x9A8;
inline constexpr uint32_t kFnReadDprWord = 0x9A9;
inline constexpr uint32_t kFnResetController = 0x9AA;
inline constexpr uint32_t kFnLoadApplication = 0x9AB;
inline constexpr uint32_t kFnReadChar = 0x9AC;
inline constexpr uint32_t kFnWriteChar = 0x9AD;
inline constexpr uint32_t kFnDownloadProgramText = 0x9AE;
inline constexpr uint32_t kFnUploadProgramText = 0x9AF;
inline constexpr uint32_t kFnIcmV4 = 0x9B0;
inline constexpr uint32_t kFnIcmTransaction = 0x9B1;
inline constexpr uint32_t kFnWaitEvent = 0x9B2;
inline constexpr uint32_t kFnLoadFpga = 0x9B3;
inline constexpr uint32_t kFnGetCapability = 0x9B4;
inline constexpr uint32_t kFnWriteControlRegister = 0x9B5;
inline constexpr uint32_t kFnReadControlRegister = 0x9B6;
inline constexpr uint32_t kFnGoneHostStop = 0x9B7;
// The older driver's version query.
inline constexpr uint32_t kFnNtGetDriverVersion = 0x9A1;

// The longest a host waits for the driver's answer to a request that does not load or reset the
// card (a transaction, a dual-port word, a query): the driver ends its own waits for the card
// within its general time-out of the same length. A driver that does not answer by then (stopped,
// hung) fails the request with the ICM time-out.
inline constexpr uint32_t kRequestTimeoutMs = 5000;

// The codes the hosts send.
// The older driver's codes this driver answers in its place.
inline constexpr uint32_t IOCTL_TAVRIXPCI_SHARED_CALL_ICM = olderdriver::IOCTL_TAVRIXPCI_SHARED_CALL_ICM;
inline constexpr uint32_t IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION = olderdriver::IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION;
inline constexpr uint32_t IOCTL_TAVRIXPCI_WRITE_DPR_WORD = 0x9C4166A0;
inline constexpr uint32_t IOCTL_TAVRIXPCI_READ_DPR_WORD = 0x9C41A6A4;
inline constexpr uint32_t IOCTL_TAVRIXPCI_RESET_CONTROLLER = 0x9C41A6A8;
inline constexpr uint32_t IOCTL_TAVRIXPCI_LOAD_APPLICATION = 0x9C41A6AC;
inline constexpr uint32_t IOCTL_TAVRIXPCI_READ_CHAR = 0x9C4166B0;
inline constexpr uint32_t IOCTL_TAVRIXPCI_WRITE_CHAR = 0x9C41A6B4;
inline constexpr uint32_t IOCTL_TAVRIXPCI_ICM_TRANSACTION = 0x9C41A6C4;
inline constexpr uint32_t IOCTL_TAVRIXPCI_WAIT_EVENT = 0x9C41A6C8;
inline constexpr uint32_t IOCTL_TAVRIXPCI_LOAD_FPGA = 0x9C41A6CC;
inline constexpr uint32_t IOCTL_TAVRIXPCI_GET_CAPABILITY = 0x9C41A6D0;
// The codes no host sends, in the same device type, buffered, read and write access.
inline constexpr uint32_t IOCTL_TAVRIXPCI_DOWNLOAD_PROGRAM_TEXT = MakeControlCode(0x9C41, kFnDownloadProgramText, 0, 2);
inline constexpr uint32_t IOCTL_TAVRIXPCI_UPLOAD_PROGRAM_TEXT = MakeControlCode(0x9C41, kFnUploadProgramText, 0, 2);
inline constexpr uint32_t IOCTL_TAVRIXPCI_ICM_V4 = MakeControlCode(0x9C41, kFnIcmV4, 0, 2);
inline constexpr uint32_t IOCTL_TAVRIXPCI_WRITE_CONTROL_REGISTER = MakeControlCode(0x9C41, kFnWriteControlRegister, 0, 2);
inline constexpr uint32_t IOCTL_TAVRIXPCI_READ_CONTROL_REGISTER = MakeControlCode(0x9C41, kFnReadControlRegister, 0, 2);
// Whether an axis's motion was stopped for a program that went away, with another program's
// motion (pcidriver/HostGone.h, StoppedForGoneHost): the axis in; the status and 1 or 0 out.
inline constexpr uint32_t IOCTL_TAVRIXPCI_GONE_HOST_STOP = MakeControlCode(0x9C41, kFnGoneHostStop, 0, 2);

// The interface version the capability request reports.
inline constexpr uint32_t kInterfaceVersion = 3;

// Whether a function changes the card's state (and so needs a handle opened for writing).
constexpr bool ChangesCardState(uint32_t function) {
  switch (function) {
    case kFnWriteDprWord:
    case kFnResetController:
    case kFnLoadApplication:
    case kFnWriteChar:
    case kFnDownloadProgramText:
    case kFnUploadProgramText:
    case kFnIcmTransaction:
    case kFnLoadFpga:
    case kFnWriteControlRegister:
      return true;
    default:
      return false;
  }
}

// The longest program text an upload takes (the card's program store holds less).
inline constexpr uint32_t kMaxProgramTextBytes = 1u << 20;

// The largest output buffer a control code can fill: an ICM transaction's status words and a
// reply of up to 65535 bytes (its count is 16-bit), an upload's two header words and the text,
// and for every other code the status and one value word. Hosts pass up to 1024 bytes for
// those, which is allowed; the driver makes no buffer beyond these lengths.
constexpr uint32_t MaxOutputLength(uint32_t controlCode) {
  switch (FunctionOf(controlCode)) {
    case kFnIcmTransaction:
      return 8 + 0xFFFF;
    case kFnUploadProgramText:
      return 8 + kMaxProgramTextBytes;
    default:
      return 1024;
  }
}

}  // namespace tavrixpci
