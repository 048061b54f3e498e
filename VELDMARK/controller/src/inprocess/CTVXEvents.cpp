// The cards' events through the older driver: per event type a handler, an auto-reset event object
// that the driver signals, and a thread that waits on it, reads the event's data and calls the
// handler between the requests that mask the event on the card. Also the program-text and
// firmware requests of the driver.
#include <string>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

namespace host = vm::host;

namespace {

// The request that switches an event type on and off on the card; null for the types without one.
using SwitchRequest = uint16_t (CController::*)(int32_t);
SwitchRequest SwitchOf(int32_t type) {
  switch (type) {
    case 0: return &CController::Api522;
    case 1: return &CController::Api127;
    case 2: return &CController::Api60;
    case 3: return &CController::Api444;
    case 4: return &CController::Api399;
    case 5: return &CController::Api146;
    case 6: return &CController::Api417;
    case 7: return &CController::Api213;
    case 9: return &CController::Api478;
    case 11: return &CController::Api505;
    case 12: return &CController::Api614;
    case 13: return &CController::Api272;
    case 14: return &CController::Api521;
    default: return nullptr;
  }
}

// 8 and 10 lie inside the range but are no event types, so SetEventHandler refuses them.
bool IsEventType(int32_t type) { return type >= 0 && type <= CTVX_Win32::kLastEventType && type != 8 && type != 10; }

bool ValidMode(int32_t mode) { return mode >= 1 && mode <= 3; }

}  // namespace

// One bit per type: type 7 gives 128. Types above 14 have no bit and get 0, and EventThread then
// passes that 0 on.
uint32_t CTVX_Win32::EventMask(int32_t type) {
  if (type < 0 || type > 14 || type == 8) return 0;
  return 1u << type;
}

bool CTVX_Win32::HasEventHandler(int32_t type) const {
  if (type < 0 || type >= kEventTypes) return false;
  std::lock_guard hold(m_eventLock);
  return static_cast<bool>(m_events[static_cast<size_t>(type)].handler);
}

// A type without a request counts as switched, so SetEventHandler can go on with it.
int16_t CTVX_Win32::SwitchEvent(int32_t type, int32_t on) {
  SwitchRequest request = SwitchOf(type);
  return request ? static_cast<int16_t>((this->*request)(on)) : host::kErrSuccess;
}

// An empty handler removes, any other installs. Installing fills the slot, registers the event
// with the driver, starts the thread and only then switches the event on at the card, so a thread
// is there to take the first one; removal starts by switching it off. A failure on the way in
// undoes the steps already taken.
int16_t CTVX_Win32::SetEventHandler(int32_t type, EventHandler handler) {
  if (!IsEventType(type)) return host::kErrInvalidEvent;
  EventSlot& slot = m_events[static_cast<size_t>(type)];
  if (handler) {
    if (!m_pDevice) return host::kErrPortNotOpen;
    std::shared_ptr<vm::sys::Event> event;
    {
      std::lock_guard hold(m_eventLock);
      if (slot.handler) return host::kErrEventHandlerInstalled;
      slot.handler = std::move(handler);
      slot.event = event = std::make_shared<vm::sys::Event>(false, false);
    }
    if (int16_t err = m_pDevice->SetEvent(m_nCardIndex, type, event)) {
      std::lock_guard hold(m_eventLock);
      // The slot is emptied again, or the next attempt would be refused as already installed.
      slot.handler = nullptr;
      slot.event.reset();
      return err;
    }
    // A removal leaves `stop` true, so it is cleared before the new thread can look at it.
    slot.stop = false;
    slot.thread = std::make_unique<vm::sys::Thread>();
    slot.thread->Start("CardEvent" + std::to_string(type), [this, type] { EventThread(type); },
                       vm::sys::Priority::TimeCritical);
    if (int16_t err = SwitchEvent(type, 1)) {
      // By now the thread runs, so the full removal is needed; its own result is dropped in favour
      // of the first error.
      SetEventHandler(type, nullptr);
      return err;
    }
    return host::kErrSuccess;
  }

  SwitchEvent(type, 0);  // whatever it answers, the handler goes
  std::shared_ptr<vm::sys::Event> event;
  std::unique_ptr<vm::sys::Thread> thread;
  {
    std::lock_guard hold(m_eventLock);
    event = slot.event;
    // Taken out under the lock, so of two callers removing at once only one gets the thread to
    // join.
    thread = std::move(slot.thread);
  }
  if (thread) {
    // Waiting for the thread from the thread itself would never end.
    if (thread->Id() == std::this_thread::get_id()) {
      std::lock_guard hold(m_eventLock);
      // Handed back so that a later removal from another thread can still stop and join it.
      slot.thread = std::move(thread);
      return host::kErrFunctionNotCurrentlyAvailable;
    }
    // `stop` must be true before the event wakes the thread, or it would handle the wake-up as a
    // card event and wait again.
    slot.stop = true;
    if (event) event->Set();
    // Joined without holding m_eventLock, which the thread takes on its way out.
    thread->Join();
  }
  {
    std::lock_guard hold(m_eventLock);
    slot.handler = nullptr;
    slot.event.reset();
  }
  if (!m_pDevice) return host::kErrSuccess;
  return m_pDevice->SetEvent(m_nCardIndex, type, nullptr);
}

// Runs until `stop` is set or the wait fails. Each pass reads the event's data, sends Api519 with
// the type's mask, calls the handler and sends Api520 with the same mask.
void CTVX_Win32::EventThread(int32_t type) {
  EventSlot& slot = m_events[static_cast<size_t>(type)];
  std::shared_ptr<vm::sys::Event> event;
  {
    std::lock_guard hold(m_eventLock);
    event = slot.event;
  }
  const uint32_t mask = EventMask(type);
  while (event && event->Wait() && !slot.stop) {
    int32_t data = 0, data2 = 0;
    ReadEventData(&data, &data2);
    Api519(static_cast<int32_t>(mask));
    EventHandler handler;
    {
      std::lock_guard hold(m_eventLock);
      // Copied under the lock and called without it, so a handler may itself use methods that take
      // m_eventLock, such as HasEventHandler.
      handler = slot.handler;
    }
    if (handler) {
      int32_t first = 0, second = 0;
      // What the handler gets depends on the type: 7 gets both data values, the first group only
      // the first, 11 and 15 the low byte of the host mailbox (0x1234 gives 0x34), and the rest
      // two zeros.
      switch (type) {
        case 6: case 9: case 12: case 13: case 14: case 16:
          first = data;
          break;
        case 7:
          first = data;
          second = data2;
          break;
        case 11: case 15: {
          int16_t word = 0;
          ReadDPRRaw(GetHostMailbox(), &word, true);
          first = word & 0xFF;
          break;
        }
        default:
          break;
      }
      handler(*this, first, second);
    }
    Api520(static_cast<int32_t>(mask));
  }
  std::lock_guard hold(m_eventLock);
  slot.handler = nullptr;
}

// HasEventHandler skips the empty slots, so calling this again, as the chain of destructors does,
// finds nothing left to do.
void CTVX_Win32::RemoveAllEventHandlers() {
  for (int32_t type = 0; type <= kLastEventType; ++type) {
    if (HasEventHandler(type)) SetEventHandler(type, nullptr);
  }
}

int16_t CTVX_Win32::DownloadProgramText(int32_t mode, std::span<const uint8_t> text) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  if (!ValidMode(mode)) return host::kErrIncorrectFileType;
  return m_pDevice->DownloadProgram(m_nCardIndex, mode, text);
}

int16_t CTVX_Win32::UploadProgramText(int32_t mode, std::span<uint8_t> buffer, uint32_t* length) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  if (!ValidMode(mode)) return host::kErrIncorrectFileType;
  // Starts at 0 so that `length` gets a defined count even when the driver call fails.
  uint32_t got = 0;
  const int16_t result = m_pDevice->UploadProgram(m_nCardIndex, mode, buffer, &got);
  if (length) *length = got;
  return result;
}

int16_t CTVX_Win32::LoadSections(std::span<const SectionBlock> blocks, uint32_t entryPoint, int32_t loadMode) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  return m_pDevice->LoadCOFF(m_nCardIndex, blocks, entryPoint, loadMode);
}

int16_t CTVX_Win32::QueryBulkLoad() {
  if (!m_pDevice) return host::kErrPortNotOpen;
  return m_pDevice->QueryBulkLoad(m_nCardIndex);
}

int16_t CTVX_Win32::BulkLoad(std::span<const uint32_t> words) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  return m_pDevice->BulkLoad(m_nCardIndex, words);
}

// ---- What a device serves unless it says otherwise ----

int16_t CardDevice::SetEvent(int16_t, int32_t, std::shared_ptr<vm::sys::Event>) { return host::kErrDriverCallFailed; }
int16_t CardDevice::DownloadProgram(int16_t, int32_t, std::span<const uint8_t>) { return host::kErrDriverCallFailed; }
int16_t CardDevice::UploadProgram(int16_t, int32_t, std::span<uint8_t>, uint32_t*) {
  return host::kErrDriverCallFailed;
}
int16_t CardDevice::LoadCOFF(int16_t, std::span<const SectionBlock>, uint32_t, int32_t) {
  return host::kErrDriverCallFailed;
}
int16_t CardDevice::QueryBulkLoad(int16_t) { return host::kErrDriverCallFailed; }
int16_t CardDevice::BulkLoad(int16_t, std::span<const uint32_t>) { return host::kErrDriverCallFailed; }

}  // namespace veld
