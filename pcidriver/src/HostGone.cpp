// A handle that set the controller's axes moving and then closed (its program ended or died, or
// gave up on the card): the controller's abort goes to the card before the next request runs, so
// that nothing the gone host left in the move buffers moves the machine.
#include <array>

#include "common/host/HostErrors.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/HostGone.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DebugPrint.h"

namespace tavrixpci {

using namespace vm::kernel;

void TavrixPciNoteMotionOwner(DEVICE_EXTENSION& dx, const Request& request, uint32_t function,
                              std::span<const uint8_t> input) {
  if (function != kFnIcmTransaction || input.size() < 4 || request.Handle() == nullptr) return;
  if (RequestSetsAxesMoving(GetWord(input, 0))) dx.MotionOwners.insert(request.Handle());
}

void TavrixPciEvtFileCleanup(Device& device, const void* handle) {
  DEVICE_EXTENSION& dx = *GetDeviceContext(device);
  // After whatever request runs now, before any that comes after the close.
  WaitLockHolder owner(*dx.WaitLock);
  if (dx.MotionOwners.erase(handle) == 0) return;
  std::array<uint8_t, 4> request{};
  PutWord(request, 0, kAbortKeyword | kIcmWriteFlag | kIcmRequestTop);
  std::array<uint8_t, 64> reply{};
  if (dx.IcmKind == 0) ProbeIcmKind(dx);
  if (dx.IcmKind == 3) {
    IcmTransactionV5(dx, request, reply);
  } else {
    IcmTransactionOld(dx, request, reply);
  }
  const auto status = static_cast<int32_t>(GetWord(reply, 0));
  DbgPrint("**TavrixPci: a handle that moved the axes closed: abort %d\n", static_cast<int>(status));
}

}  // namespace tavrixpci
