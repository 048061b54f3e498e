// Driver entry, device add, hardware resources, and the dispatch of control requests onto the
// pool of work items that run them one at a time under the device's wait lock.
#include <cstring>

#include "common/host/HostErrors.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/kernel/ServiceKey.h"

namespace tavrixpci {

using namespace vm::kernel;
namespace host = vm::host;

namespace {

// Declared ahead of their definitions because TavrixPciEvtDeviceAdd, which registers them as
// callbacks, comes first.
NTSTATUS TavrixPciEvtPrepareHardware(Device& device, const std::vector<ResourceDescriptor>& resources);
NTSTATUS TavrixPciEvtReleaseHardware(Device& device);
void TavrixPciEvtIoDeviceControl(Queue& queue, const RequestPtr& request, size_t outputLength,
                                 size_t inputLength, uint32_t controlCode);
void TavrixPciEvtIoStop(Queue& queue, const RequestPtr& request, uint32_t actionFlags);
void TavrixPciEvtWorkItem(WorkItem& item);

// Overrides tuning values in the device extension from the driver's service key. A missing key or
// value is not an error: the field keeps what it held before. The flags are cut to their low byte,
// so a stored 1 gives 1 and a stored 256 gives 0.
void ReadServiceValues(DEVICE_EXTENSION& dx) {
  auto key = ServiceKey::Open(kServiceName);
  if (!key) {
    DbgPrint("**TavrixPci: WdfRegistryOpenKey failed %x %s \nr", static_cast<unsigned>(STATUS_OBJECT_NAME_NOT_FOUND),
             ServiceKey::KernelPath(kServiceName).c_str());
    return;
  }
  // When set, DprReadWord reads a word again until two successive readings agree.
  if (auto v = key->QueryULong("ProtectedRead")) {
    dx.protectedRead = static_cast<uint8_t>(*v);
    DbgPrint("**TavrixPci: protectedRead = %d \n", dx.protectedRead);
  }
  // When set, DprWriteWord reads each word back and rewrites it until it matches, and
  // DprWriteWords gives up its single batched write and goes word by word.
  if (auto v = key->QueryULong("ProtectedWrite")) {
    dx.protectedWrite = static_cast<uint8_t>(*v);
    DbgPrint("**TavrixPci: protectedWrite = %d \n", dx.protectedWrite);
  }
  if (auto v = key->QueryULong("TimeoutGeneral")) {
    dx.lTimeoutGeneral = *v;
    DbgPrint("**TavrixPci: lTimeoutGeneral = %d \n", static_cast<int>(*v));
  }
  // In milliseconds. It limits the ICM handshakes and also the time a protected read or write may
  // take to settle, so a small value affects both.
  if (auto v = key->QueryULong("TimeoutICM")) {
    dx.lTimeoutICM = *v;
    DbgPrint("**TavrixPci: lTimeoutICM = %d \n", static_cast<int>(*v));
  }
  if (auto v = key->QueryULong("SleepTime")) {
    dx.lSleepTime = *v;
    DbgPrint("**TavrixPci: lSleepTime = %d \n", static_cast<int>(*v));
  }
  if (auto v = key->QueryULong("MemoryWidth")) {
    dx.lMemWidth = *v;
    DbgPrint("**TavrixPci: lMemWidth = %d \n", static_cast<int>(*v));
  }
  if (auto v = key->QueryULong("PrimaryBusReg")) {
    dx.lBusReg = *v;
    DbgPrint("**TavrixPci: lBusReg = %d \n", static_cast<int>(*v));
  }
  // When set, ProbeIcmKind chooses the older ICM form without reading or writing the card.
  if (auto v = key->QueryULong("ForceOldICM")) {
    dx.forceOldICM = static_cast<uint8_t>(*v);
    DbgPrint("**TavrixPci: forceOldICM = %d \n", dx.forceOldICM);
  }
}

// Builds the device from the outside in: the device and its context, the identity check, settings,
// interface, queue, work items, interrupt and locks. The first step that fails ends the sequence
// and its status is returned. Mapped card memory does not exist yet at this point; it arrives in
// TavrixPciEvtPrepareHardware.
NTSTATUS TavrixPciEvtDeviceAdd(Driver&, DeviceInit& init) {
  DbgPrint("**TavrixPci: TavrixPciEvtDeviceAdd \n");
  PnpPowerCallbacks pnp;
  pnp.prepareHardware = TavrixPciEvtPrepareHardware;
  pnp.releaseHardware = TavrixPciEvtReleaseHardware;
  pnp.d0Entry = [](Device&) {
    DbgPrint("**TavrixPci: EvtDeviceD0Entry...\n");
    return STATUS_SUCCESS;
  };
  pnp.d0Exit = [](Device&) {
    DbgPrint("**TavrixPci: EvtDeviceD0Exit...\n");
    return STATUS_SUCCESS;
  };
  Device* device = nullptr;
  NTSTATUS status = Device::Create(init, std::move(pnp), &device);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: --> WdfDeviceCreate failed %x \n", static_cast<unsigned>(status));
    return status;
  }
  auto context = std::make_shared<DEVICE_EXTENSION>();
  DEVICE_EXTENSION& dx = *context;
  // The callbacks reach the extension through GetDeviceContext, so it is attached before the
  // queue, work items and interrupt are created.
  device->SetContext(context);
  dx.Device = device;
  dx.EventsAccepted = 0;

  dx.BusInterface = device->QueryBusInterface();
  if (!dx.BusInterface) return STATUS_UNSUCCESSFUL;
  uint8_t header[226] = {};
  dx.BusInterface->ReadConfig(0, header);
  // PCI configuration words are little-endian: bytes 0x34, 0x12 give 0x1234. The vendor is in
  // bytes 0 and 1, the device id in bytes 2 and 3; the rest of the header is not used here.
  uint16_t vendor = static_cast<uint16_t>(header[0] | (header[1] << 8));
  dx.PciDeviceId = static_cast<uint16_t>(header[2] | (header[3] << 8));
  if (vendor != kVendorId) return STATUS_UNSUCCESSFUL;

  dx.ControlRegisterIndex = dx.PciDeviceId == 1 ? 0x14 : 0x15;
  // Zero means not yet probed. The first ICM transaction calls ProbeIcmKind, which sets 2 or 3;
  // probing needs the dual-port memory, which is not mapped yet.
  dx.IcmKind = 0;
  ReadServiceValues(dx);

  device->SetFileCleanup(TavrixPciEvtFileCleanup);

  status = device->CreateDeviceInterface(kInterfaceClass);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: DeviceCreateDeviceInterface failed %x \n", static_cast<unsigned>(status));
    return status;
  }

  QueueConfig queueConfig;
  queueConfig.ioDeviceControl = TavrixPciEvtIoDeviceControl;
  // Plain reads and writes are refused at once; the card is reached through control requests only.
  queueConfig.ioRead = [](Queue&, const RequestPtr& request, size_t) {
    DbgPrint("**TavrixPci: TavrixPciEvtIoRead \n");
    request->Complete(STATUS_UNSUCCESSFUL);
  };
  queueConfig.ioWrite = [](Queue&, const RequestPtr& request, size_t) {
    DbgPrint("**TavrixPci: TavrixPciEvtIoWrite \n");
    request->Complete(STATUS_UNSUCCESSFUL);
  };
  queueConfig.ioStop = TavrixPciEvtIoStop;
  status = device->CreateDefaultQueue(std::move(queueConfig), &dx.Queue);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: IOQueueCreate failed %x \n", static_cast<unsigned>(status));
    return status;
  }

  // Work item i and slot i are tied together for the life of the device: the slot's address is the
  // item's context, and both TakeWorkItemSlot and TavrixPciEvtWorkItem get from the item to its
  // slot that way. The slot array must therefore stay where it is.
  for (int i = 0; i < kWorkItemCount; ++i) {
    IOCTL_WORKITEM_EXTENSION& slot = dx.WorkItemContexts[static_cast<size_t>(i)];
    slot.Busy = 0;
    slot.Request = nullptr;
    slot.Index = static_cast<uint16_t>(i);
    WorkItemConfig config;
    config.callback = TavrixPciEvtWorkItem;
    config.context = &slot;
    status = device->CreateWorkItem(std::move(config), &dx.WorkItems[static_cast<size_t>(i)]);
    if (!NT_SUCCESS(status)) {
      DbgPrint("**TavrixPci: WdfIOCTLWorkItemCreate failed %x %d \n", static_cast<unsigned>(status), i);
      return status;
    }
  }

  SpinLock* interruptLock = nullptr;
  status = device->CreateSpinLock(&interruptLock);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: WdfSpinLockCreate (int) failed %x \n", static_cast<unsigned>(status));
    return status;
  }
  InterruptConfig interruptConfig;
  interruptConfig.spinLock = interruptLock;
  interruptConfig.isr = TavrixPciEvtInterruptIsr;
  interruptConfig.dpc = TavrixPciEvtInterruptDpc;
  interruptConfig.enable = TavrixPciEvtInterruptEnable;
  interruptConfig.disable = TavrixPciEvtInterruptDisable;
  interruptConfig.context = &dx.InterruptContext;
  status = device->CreateInterrupt(std::move(interruptConfig), &dx.Interrupt);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: WdfInterruptCreate failed %x \n", static_cast<unsigned>(status));
    return status;
  }
  dx.InterruptContext = INTERRUPT_EXTENSION{};

  // Held by a work item for the whole of its operation, so a multi-step exchange with the card is
  // not interleaved with that of another work item.
  status = device->CreateWaitLock(&dx.WaitLock);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: WdfWaitLockCreate failed %x \n", static_cast<unsigned>(status));
    return status;
  }
  // Guards the slots' Busy, Request and Running fields, which the queue callbacks and work items
  // share. It is held for short bookkeeping only, never across a card operation.
  status = device->CreateSpinLock(&dx.WorkItemLock);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: WdfSpinLockCreate failed %x \n", static_cast<unsigned>(status));
    return status;
  }
  return STATUS_SUCCESS;
}

NTSTATUS TavrixPciEvtPrepareHardware(Device& device, const std::vector<ResourceDescriptor>& resources) {
  DbgPrint("**TavrixPci: EvtPrepareHardware...\n");
  DEVICE_EXTENSION& dx = *GetDeviceContext(device);
  // Ranges are recognised by type and exact length, not by their order in the list. One that
  // matches nothing is ignored, and a range that never appears does not fail the start: its
  // pointer is simply not set here, and the word access functions and the control register
  // operations test for null.
  for (const ResourceDescriptor& descriptor : resources) {
    if (descriptor.type == ResourceType::Port || descriptor.type == ResourceType::Memory) {
      if (!descriptor.range) {
        DbgPrint("**TavrixPci: NULL resource returned??\n");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
      }
    }
    if (descriptor.type == ResourceType::Port && descriptor.length == kLocalPortBytes) {
      dx.LocalPortBase = descriptor.range;
      // Fills the local port range with ones, a 32-bit word at a time: port 0 goes to byte offset
      // 0, port 1 to 4, port 2 to 8.
      for (uint32_t port = 0; port < kLocalPortBytes / 4; ++port) dx.LocalPortBase->Write32(port * 4, 0xFFFFFFFFu);
    } else if (descriptor.type == ResourceType::Port && descriptor.length == kBridgeBytes) {
      dx.ControlPortBase = descriptor.range;
    } else if (descriptor.type == ResourceType::Memory && descriptor.length == kDprBytes) {
      dx.DprBase = descriptor.range;
      dx.DprLength = descriptor.length;
    }
  }
  return STATUS_SUCCESS;
}

// Drops the mapped ranges. From then on DprReadWord and DprWriteWord report failure through their
// ok flag, and control register requests get the out-of-range error.
NTSTATUS TavrixPciEvtReleaseHardware(Device& device) {
  DbgPrint("**TavrixPci: EvtReleaseHardware...\n");
  DEVICE_EXTENSION& dx = *GetDeviceContext(device);
  dx.DprBase = nullptr;
  dx.DprLength = 0;
  dx.LocalPortBase = nullptr;
  dx.ControlPortBase = nullptr;
  return STATUS_SUCCESS;
}

// Claims the lowest free slot, testing and setting Busy under one hold of the lock so two callers
// cannot get the same one. With slots 0 and 1 busy, slot 2 is returned. On success the caller must
// fill the slot and enqueue its item, since it is the work item that clears Busy again.
bool TakeWorkItemSlot(DEVICE_EXTENSION& dx, IOCTL_WORKITEM_EXTENSION** taken, WorkItem** item) {
  SpinLockHolder hold(*dx.WorkItemLock);
  for (int i = 0; i < kWorkItemCount; ++i) {
    WorkItem* candidate = dx.WorkItems[static_cast<size_t>(i)];
    auto* slot = static_cast<IOCTL_WORKITEM_EXTENSION*>(candidate->Context());
    if (!slot) {
      DbgPrint("**TavrixPci: No workitem context \n");
      return false;
    }
    if (slot->Busy == 0) {
      slot->Busy = 1;
      *taken = slot;
      *item = candidate;
      return true;
    }
  }
  DbgPrint("**TavrixPci: No free workitem slots %x \n", 0u);
  return false;
}

void TavrixPciEvtIoDeviceControl(Queue& queue, const RequestPtr& request, size_t outputLength,
                                 size_t inputLength, uint32_t controlCode) {
  DEVICE_EXTENSION& dx = *GetDeviceContext(queue.GetDevice());
  const uint32_t function = FunctionOf(controlCode);
  // With this method Windows hands over the caller's raw addresses instead of a system buffer or
  // locked pages, so such requests are turned away before any buffer is fetched.
  if (MethodOf(controlCode) == kMethodNeither) {
    DbgPrint("**TavrixPci: transfer method not supported \n");
    request->Complete(STATUS_UNSUCCESSFUL);
    return;
  }
  std::span<uint8_t> input;
  std::span<uint8_t> output;
  NTSTATUS status = request->RetrieveInputBuffer(inputLength, &input);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: WdfRequestRetrieveInputBuffer failed %x \n", static_cast<unsigned>(status));
    request->Complete(STATUS_UNSUCCESSFUL);
    return;
  }
  status = request->RetrieveOutputBuffer(outputLength, &output);
  if (!NT_SUCCESS(status)) {
    DbgPrint("**TavrixPci: WdfRequestRetrieveOutputBuffer failed %x \n", static_cast<unsigned>(status));
    request->Complete(STATUS_UNSUCCESSFUL);
    return;
  }
  // The device node is open to its owner and group only; changing the card's state needs a
  // handle opened for writing.
  if (ChangesCardState(function) && !request->HandleWritable()) {
    DbgPrint("**TavrixPci: request needs write access %x \n", controlCode);
    request->Complete(STATUS_ACCESS_DENIED);
    return;
  }
  // Event waits bypass the pool: a wait may last indefinitely and would otherwise keep a slot from
  // other requests. TavrixPciEvtIoStop looks for them separately, in the interrupt context.
  if (function == kFnWaitEvent) {
    TavrixPciWaitEvent(dx, request, input, output);
    return;
  }
  IOCTL_WORKITEM_EXTENSION* slot = nullptr;
  WorkItem* item = nullptr;
  if (!TakeWorkItemSlot(dx, &slot, &item)) {
    request->CompleteWithInformation(STATUS_UNSUCCESSFUL, outputLength);
    return;
  }
  {
    // TakeWorkItemSlot has released the lock, but Busy keeps the slot reserved meanwhile. The lock
    // is needed again because the stop path compares Request under it.
    SpinLockHolder hold(*dx.WorkItemLock);
    // Request is cleared no later than Busy on every path that frees a slot, so a leftover here
    // means that rule was broken. It is only reported, then overwritten.
    if (slot->Request) {
      DbgPrint("**TavrixPci: workitem context Request not NULL (%d)\n", slot->Index);
    }
    slot->Function = function;
    slot->InputLength = static_cast<uint32_t>(input.size());
    slot->Request = request;
    // The slot keeps bare pointers into the request's buffers, so they may be used only until the
    // request is completed.
    slot->InputBuffer = input.data();
    slot->OutputLength = static_cast<uint32_t>(output.size());
    slot->OutputBuffer = output.data();
    // Marks the request as still waiting for its turn, which lets TavrixPciStopWorkItem cancel it.
    slot->Running = false;
  }
  // Must follow the filling of the slot: a work item that finds no request takes it as stopped,
  // frees the slot and returns.
  item->Enqueue();
}

// The operation of one control request; returns the request's information.
size_t RunOperation(DEVICE_EXTENSION& dx, uint32_t function, std::span<uint8_t> input, std::span<uint8_t> output) {
  // Most operations report the full output size even on error; the outcome is the status word at
  // the start of the output. The ICM transactions return their own byte count instead.
  const size_t information = output.size();
  // Only whole 32-bit words count: 7 bytes of input make 1 word.
  auto inputWords = input.size() / 4;
  switch (function) {
    case kFnSharedCallIcm:
    case kFnIcmV4:
      PutStatus(output, host::kErrDriverNotInstalled);
      return information;
    // Input is the location and the value; output is the status word. The location is checked here
    // first so that it gets its own error code, as DprWriteWord signals a bad location and a write
    // that did not settle by the same false flag.
    case kFnWriteDprWord: {
      if (inputWords < 2 || output.size() < 4) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      uint32_t location = GetWord(input, 0);
      if (location >= kDprWords) {
        PutStatus(output, host::kErrDprLocationOutOfRange);
        return information;
      }
      bool ok = true;
      DprWriteWord(dx, location, GetWord(input, 1), &ok);
      PutStatus(output, ok ? host::kErrSuccess : host::kErrCorruption);
      return information;
    }
    // Input is the location; output is the status in word 0 and the value in word 1, hence the 8
    // bytes.
    case kFnReadDprWord: {
      if (inputWords < 1 || output.size() < 8) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      uint32_t location = GetWord(input, 0);
      if (location >= kDprWords) {
        PutStatus(output, host::kErrDprLocationOutOfRange);
        return information;
      }
      bool ok = true;
      PutWord(output, 1, DprReadWord(dx, location, &ok));
      PutStatus(output, ok ? host::kErrSuccess : host::kErrTimeout);
      return information;
    }
    case kFnResetController:
      if (inputWords < 1) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      PutStatus(output, ResetController(dx, GetWord(input, 0)));
      return information;
    case kFnLoadApplication:
      PutStatus(output, LoadApplication(dx, input));
      return information;
    case kFnReadChar: {
      if (output.size() < 8) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      uint32_t character = 0;
      int16_t status = TransferFifoChar(dx, FifoDirection::CardToHost, &character, 0);
      // Word 1 is written only when a character was actually transferred; otherwise the status
      // alone tells the result.
      if (status == 0) PutWord(output, 1, character);
      PutStatus(output, status);
      return information;
    }
    case kFnWriteChar: {
      if (inputWords < 1) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      uint32_t character = GetWord(input, 0);
      PutStatus(output, TransferFifoChar(dx, FifoDirection::HostToCard, &character, 0));
      return information;
    }
    case kFnDownloadProgramText:
      PutStatus(output, DownloadProgramText(dx, input));
      return information;
    case kFnUploadProgramText:
      UploadProgramText(dx, input[0], output);
      return information;
    case kFnIcmTransaction:
      if (dx.IcmKind == 0) ProbeIcmKind(dx);
      // Kind 3 is the version-5 form, kind 2 the older one. The counts differ: a 12-byte reply
      // returns 16 in the version-5 form, with one status word, and 20 in the older form, with
      // two.
      if (dx.IcmKind == 3) return IcmTransactionV5(dx, input, output);
      DbgPrint("#");
      return IcmTransactionOld(dx, input, output);
    case kFnLoadFpga:
      PutStatus(output, LoadFpga(dx, input));
      return information;
    case kFnGetCapability:
      if (output.size() >= 8) PutWord(output, 1, kInterfaceVersion);
      PutStatus(output, host::kErrSuccess);
      return information;
    case kFnGoneHostStop:
      if (inputWords < 1 || output.size() < 8) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      // The range test comes before the narrowing cast: 0x10001 would otherwise be cut to 1 and
      // answered for the wrong number. Larger values answer 0.
      PutWord(output, 1, GetWord(input, 0) <= 0xFFFF && dx.Motion.StoppedForGoneHost(static_cast<uint16_t>(GetWord(input, 0))) ? 1 : 0);
      PutStatus(output, host::kErrSuccess);
      return information;
    case kFnWriteControlRegister:
    case kFnReadControlRegister: {
      const bool write = function == kFnWriteControlRegister;
      // A write takes index and value and returns a status; a read takes the index and returns
      // status and value.
      if (inputWords < (write ? 2u : 1u) || output.size() < (write ? 4u : 8u)) {
        PutStatus(output, host::kErrArraySizeOrPointer);
        return information;
      }
      uint32_t index = GetWord(input, 0);
      // The index counts 32-bit registers, not bytes: index 0x14 is byte offset 0x50. An unmapped
      // range gives the same error as an index past the end.
      if (index >= kBridgeBytes / 4 || !dx.ControlPortBase) {
        PutStatus(output, host::kErrDprLocationOutOfRange);
        return information;
      }
      if (write) {
        dx.ControlPortBase->Write32(index * 4, GetWord(input, 1));
      } else {
        PutWord(output, 1, dx.ControlPortBase->Read32(index * 4));
      }
      PutStatus(output, host::kErrSuccess);
      return information;
    }
    default:
      if (output.size() >= 4) PutStatus(output, host::kErrUnrecognisedCommand);
      return information;
  }
}

// Runs one slot's request from start to finish. It first waits for the wait lock and only then
// looks at the slot, because the request may be stopped during that wait. The wait lock is taken
// before the spin lock; keep that order.
void TavrixPciEvtWorkItem(WorkItem& item) {
  DEVICE_EXTENSION& dx = *GetDeviceContext(item.GetDevice());
  auto* slot = static_cast<IOCTL_WORKITEM_EXTENSION*>(item.Context());
  VerifierAssert(slot != nullptr, "pcimain", "work item context present");
  if (!slot) return;
  WaitLockHolder owner(*dx.WaitLock);
  RequestPtr request;
  {
    SpinLockHolder hold(*dx.WorkItemLock);
    request = slot->Request;
    if (!request) {
      // Stopped before it ran: the stop path has completed it; only the slot is left to free.
      slot->Busy = 0;
      return;
    }
    // Set under the same hold of the lock that read Request, so the stop path either removes the
    // request before this point or sees it running and leaves it alone.
    slot->Running = true;
  }
  std::span<uint8_t> input(slot->InputBuffer, slot->InputLength);
  std::span<uint8_t> output(slot->OutputBuffer, slot->OutputLength);
  // The two motion hooks bracket the operation under the wait lock, and the second comes before
  // completion because it still reads the request and its buffers.
  TavrixPciBeforeMotionRequest(dx, *request, slot->Function, input);
  size_t information = RunOperation(dx, slot->Function, input, output);
  TavrixPciNoteMotionOwner(dx, *request, slot->Function, input, output, information);
  // The request succeeds even when the operation failed; callers learn of that from the status
  // word in the output.
  request->CompleteWithInformation(STATUS_SUCCESS, information);
  SpinLockHolder hold(*dx.WorkItemLock);
  slot->Request = nullptr;
  slot->Running = false;
  slot->Busy = 0;
}

// A request being stopped is either in a work item slot or waiting for an event, so both places
// are searched. Each lock is released before the helper is called; TavrixPciStopWorkItem takes the
// work item lock itself.
void TavrixPciEvtIoStop(Queue& queue, const RequestPtr& request, uint32_t) {
  DbgPrint("**TavrixPci: EvtStop \n");
  DEVICE_EXTENSION& dx = *GetDeviceContext(queue.GetDevice());
  bool held = false;
  {
    SpinLockHolder hold(*dx.WorkItemLock);
    for (const auto& slot : dx.WorkItemContexts) {
      if (slot.Busy == 1 && slot.Request == request) {
        DbgPrint("    work item %d exists \n", slot.Index);
        held = true;
      }
    }
  }
  if (held) TavrixPciStopWorkItem(dx, request);
  bool waitPending = false;
  {
    SpinLockHolder hold(dx.Interrupt->Lock());
    // Tells only that some wait is pending, not that it is this request; the request is passed on
    // to TavrixPciCancelWait.
    waitPending = dx.InterruptContext.WaitRequest != nullptr;
  }
  if (waitPending) {
    DbgPrint("    interrupt item exists \n");
    TavrixPciCancelWait(dx, request);
  }
}

}  // namespace

void TavrixPciStopWorkItem(DEVICE_EXTENSION& dx, const RequestPtr& request) {
  DbgPrint(" TavrixPciStopWorkItem \n");
  RequestPtr toCancel;
  {
    SpinLockHolder hold(*dx.WorkItemLock);
    // The slot is looked up afresh because its work item may have started or finished since the
    // caller's search.
    for (auto& slot : dx.WorkItemContexts) {
      if (slot.Busy == 1 && slot.Request == request) {
        // A request whose operation is running is left to finish and complete; one still
        // waiting for its turn is completed here, and its work item then only frees the slot.
        if (!slot.Running) {
          toCancel = slot.Request;
          // Busy stays 1 although the request is gone. The work item is still queued, and freeing
          // the slot now would let a new request move in before that item has run.
          slot.Request = nullptr;
        }
        break;
      }
    }
  }
  // Completed after the spin lock is released, so completion does not run under it. Taking the
  // pointer out of the slot first ensures that the work item cannot complete it a second time.
  if (toCancel) toCancel->Complete(STATUS_CANCELLED);
}

// The cast is unchecked, so this relies on TavrixPciEvtDeviceAdd having attached a
// DEVICE_EXTENSION as the context.
DEVICE_EXTENSION* GetDeviceContext(Device& device) { return static_cast<DEVICE_EXTENSION*>(device.Context()); }

// Only registers the callbacks; device setup happens in TavrixPciEvtDeviceAdd when a device is
// added. The date and time printed are those of compilation, which identifies the build in the
// debug output.
std::unique_ptr<Driver> DriverEntry() {
  DbgPrint("**TavrixPci: DriverEntry %s %s \n", __DATE__, __TIME__);
  DriverConfig config;
  config.deviceAdd = TavrixPciEvtDeviceAdd;
  config.unload = [](Driver&) { DbgPrint("**TavrixPci: Driver Unload\n"); };
  return std::make_unique<Driver>(std::move(config));
}

}  // namespace tavrixpci
