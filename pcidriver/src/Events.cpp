// The card's interrupt: the service routine that moves event values into the ring, the deferred
// routine that hands the oldest one to the pending event wait, the wait's dispatch and its
// cancellation. Whoever takes the wait out of WaitRequest under the interrupt lock completes it,
// so a wait is completed exactly once whatever the order of cancel, stop and deferred routine.
#include "common/host/HostErrors.h"
#include "pcidriver/DualPortMap.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DebugPrint.h"

namespace tavrixpci {

using namespace vm::kernel;

namespace {

INTERRUPT_EXTENSION* InterruptContext(Interrupt& interrupt) {
  return static_cast<INTERRUPT_EXTENSION*>(interrupt.Context());
}

void SetInterruptEnable(DEVICE_EXTENSION& dx, bool enable) {
  if (!dx.ControlPortBase) return;
  uint32_t value = dx.ControlPortBase->Read32(dpr::kBridgeInterruptControl);
  value = enable ? (value | dpr::kInterruptEnableBit) : (value & ~dpr::kInterruptEnableBit);
  dx.ControlPortBase->Write32(dpr::kBridgeInterruptControl, value);
}

// Takes the pending wait out if it is `request` (any pending wait when `request` is null) and
// writes 1136 into its status word; the caller completes it.
RequestPtr TakeWaitForCancel(DEVICE_EXTENSION& dx, const RequestPtr& request, size_t* outputLength) {
  INTERRUPT_EXTENSION& ic = dx.InterruptContext;
  SpinLockHolder hold(dx.Interrupt->Lock());
  if (!ic.WaitRequest || (request && ic.WaitRequest != request)) return nullptr;
  RequestPtr taken = std::move(ic.WaitRequest);
  ic.WaitRequest = nullptr;
  PutStatus(std::span<uint8_t>(ic.WaitOutputBuffer, ic.WaitOutputLength), vm::host::kErrEventHandlerInstalled);
  *outputLength = ic.WaitOutputLength;
  return taken;
}

}  // namespace

bool TavrixPciEvtInterruptIsr(Interrupt& interrupt, uint32_t) {
  DEVICE_EXTENSION& dx = *GetDeviceContext(interrupt.GetDevice());
  if (!dx.ControlPortBase) return false;
  uint32_t control = dx.ControlPortBase->Read32(dpr::kBridgeInterruptControl);
  if ((control & dpr::kInterruptActiveBit) == 0) return false;  // another device on the line
  INTERRUPT_EXTENSION* ic = InterruptContext(interrupt);
  if (!ic) {
    DbgPrint("**TavrixPci: ISR Interrupt context error \n");
    return true;
  }
  // Reading the mailbox acknowledges the card's interrupt.
  uint32_t value = DprReadWord(dx, dpr::kEvent);
  if (!dx.EventsAccepted.load()) return true;
  ic->EventRing[ic->WriteIndex] = value;
  ic->WriteIndex = (ic->WriteIndex + 1) % kEventRingSize;
  if (ic->WriteIndex == ic->ReadIndex) ic->ReadIndex = (ic->ReadIndex + 1) % kEventRingSize;
  interrupt.QueueDpc();
  return true;
}

void TavrixPciEvtInterruptDpc(Interrupt& interrupt, Device& device) {
  INTERRUPT_EXTENSION* ic = InterruptContext(interrupt);
  if (!ic) {
    DbgPrint("**TavrixPci: DPC Interrupt context error\n");
    return;
  }
  (void)device;
  RequestPtr request;
  uint32_t value = 0;
  {
    SpinLockHolder hold(interrupt.Lock());
    if (!ic->WaitRequest || ic->ReadIndex == ic->WriteIndex) return;
    value = ic->EventRing[ic->ReadIndex];
    ic->ReadIndex = (ic->ReadIndex + 1) % kEventRingSize;
    request = ic->WaitRequest;
  }
  bool mine = false;
  size_t outputLength = 0;
  if (NT_SUCCESS(request->UnmarkCancelable())) {
    SpinLockHolder hold(interrupt.Lock());
    if (ic->WaitRequest == request) {
      std::span<uint8_t> output(ic->WaitOutputBuffer, ic->WaitOutputLength);
      PutWord(output, 1, value);
      PutStatus(output, vm::host::kErrSuccess);
      outputLength = ic->WaitOutputLength;
      ic->WaitRequest = nullptr;
      mine = true;
    }
  }
  if (mine) {
    request->CompleteWithInformation(STATUS_SUCCESS, outputLength);
    return;
  }
  // The wait is being cancelled: its cancellation completes it; the value goes back to the
  // ring unless newer values have filled it meanwhile.
  SpinLockHolder hold(interrupt.Lock());
  if ((ic->WriteIndex + 1) % kEventRingSize != ic->ReadIndex) {
    ic->ReadIndex = (ic->ReadIndex + kEventRingSize - 1) % kEventRingSize;
    ic->EventRing[ic->ReadIndex] = value;
  }
}

NTSTATUS TavrixPciEvtInterruptEnable(Interrupt& interrupt, Device&) {
  DEVICE_EXTENSION& dx = *GetDeviceContext(interrupt.GetDevice());
  DbgPrint("**TavrixPci: EvtInterruptEnable \n");
  SetInterruptEnable(dx, true);
  dx.EventsAccepted = 1;
  return STATUS_SUCCESS;
}

NTSTATUS TavrixPciEvtInterruptDisable(Interrupt& interrupt, Device&) {
  DEVICE_EXTENSION& dx = *GetDeviceContext(interrupt.GetDevice());
  DbgPrint("**TavrixPci: EvtInterruptDisable \n");
  dx.EventsAccepted = 0;
  SetInterruptEnable(dx, false);
  // The framework calls this without the interrupt lock held, where requests may be completed.
  size_t outputLength = 0;
  if (RequestPtr wait = TakeWaitForCancel(dx, nullptr, &outputLength)) {
    wait->CompleteWithInformation(STATUS_CANCELLED, outputLength);
  }
  return STATUS_SUCCESS;
}

void TavrixPciWaitEvent(DEVICE_EXTENSION& dx, const RequestPtr& request, std::span<uint8_t> input,
                        std::span<uint8_t> output) {
  INTERRUPT_EXTENSION* ic = dx.Interrupt ? InterruptContext(*dx.Interrupt) : nullptr;
  if (!ic) {
    DbgPrint("**TavrixPci: no interrupt context \n");
    request->CompleteWithInformation(STATUS_UNSUCCESSFUL, request->OutputLength());
    return;
  }
  // The answer is two words: a shorter output could not hold it.
  if (output.size() < 8) {
    DbgPrint("**TavrixPci: event wait output too small %d\n", static_cast<int>(output.size()));
    request->CompleteWithInformation(STATUS_UNSUCCESSFUL, request->OutputLength());
    return;
  }
  bool recorded = false;
  {
    SpinLockHolder hold(dx.Interrupt->Lock());
    if (ic->WaitRequest) {
      DbgPrint("**TavrixPci: event wait in progress\n");
    } else {
      recorded = true;
      ic->WaitRequest = request;
      ic->WaitInputLength = static_cast<uint32_t>(input.size());
      ic->WaitInputBuffer = input.data();
      ic->WaitOutputLength = static_cast<uint32_t>(output.size());
      ic->WaitOutputBuffer = output.data();
    }
  }
  if (!recorded) {
    request->CompleteWithInformation(STATUS_UNSUCCESSFUL, request->OutputLength());
    return;
  }
  DEVICE_EXTENSION* context = &dx;
  NTSTATUS status = request->MarkCancelable([context](const RequestPtr& r) { TavrixPciEvtRequestCancel(*context, r); });
  if (status == STATUS_CANCELLED) {
    // The caller cancelled before the wait could be marked: end it now.
    TavrixPciCancelWait(dx, request);
    return;
  }
  dx.Interrupt->QueueDpc();
}

bool TavrixPciCancelWait(DEVICE_EXTENSION& dx, const RequestPtr& request) {
  size_t outputLength = 0;
  RequestPtr wait = TakeWaitForCancel(dx, request, &outputLength);
  if (!wait) return false;
  wait->CompleteWithInformation(STATUS_CANCELLED, outputLength);
  return true;
}

void TavrixPciEvtRequestCancel(DEVICE_EXTENSION& dx, const RequestPtr& request) {
  DbgPrint("**TavrixPci: EvtRequestCancel\n");
  if (TavrixPciCancelWait(dx, request)) return;
  DbgPrint("  request cancel is not wait event");
  TavrixPciStopWorkItem(dx, request);
}

}  // namespace tavrixpci
