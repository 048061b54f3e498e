/*
 * Answers the device control requests for one emulated card. Apart from the card query, a request
 * carries the card index and then its own fields; OnControl decodes them, runs the matching call
 * on the card and sends back a status word followed by the results. Events take a second path: a
 * client first registers a type and token, then sends a wait that stays parked until the card
 * signals. The registration map, guarded by m_lock, joins the two sides by holding for each key
 * either a parked wait or a count of events not yet collected. A parked wait can be ended by an
 * event, a cancel, a removal or a queue stop, and UnmarkCancelable decides which of them completes
 * it.
 */
#include "OlderDriverDevice.h"

#include <algorithm>
#include <vector>

#include "common/host/HostErrors.h"
#include "oldercard/OlderDriverInterface.h"
#include "oldercard/StandInControl.h"
#include "platform/com/remote/Wire.h"

namespace oldercard::standin {

namespace host = vm::host;
using vm::kernel::NTSTATUS;
using vm::kernel::RequestPtr;
using namespace olderdriver;

namespace {

std::vector<uint8_t> InputOf(const RequestPtr& request) {
  std::span<uint8_t> in;
  // A missing or empty input becomes an empty vector, so the caller's first read fails and the
  // request ends there as an invalid parameter.
  if (request->RetrieveInputBuffer(1, &in) != vm::kernel::STATUS_SUCCESS) return {};
  return std::vector<uint8_t>(in.begin(), in.end());
}

// The status, then what the driver writes back, cut to the caller's output buffer (which must
// hold the status at least).
void Answer(const RequestPtr& request, int16_t status, const std::vector<uint8_t>& payload = {}) {
  std::span<uint8_t> out;
  if (request->RetrieveOutputBuffer(4, &out) != vm::kernel::STATUS_SUCCESS) {
    request->Complete(vm::kernel::STATUS_BUFFER_TOO_SMALL);
    return;
  }
  vm::ipc::WireWriter w;
  // The status is sign-extended to 32 bits: -1 travels as 0xFFFFFFFF.
  w.U32(static_cast<uint32_t>(static_cast<int32_t>(status)));
  w.Raw(payload.data(), payload.size());
  // A short buffer is not an error once it holds the status. With 6 bytes of room for a status and
  // one word, 6 of the 8 bytes are copied and 6 is reported as the length.
  const size_t n = std::min(out.size(), w.Size());
  std::copy_n(w.Data().begin(), n, out.begin());
  request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, n);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  vm::ipc::WireWriter w;
  for (uint32_t word : words) w.U32(word);
  return w.Take();
}

// Completes a parked wait; false when a cancel took it first.
bool Deliver(const RequestPtr& request) {
  // Unmarking comes before completing because a cancel may run at the same time. If the cancel
  // won, its routine completes the request, and answering here would complete it twice.
  if (request->UnmarkCancelable() == vm::kernel::STATUS_CANCELLED) return false;
  Answer(request, host::kErrSuccess);
  return true;
}

}  // namespace

OlderDriverDevice::OlderDriverDevice(DriverCard& card, EmulatedOlderCard& emulated, int16_t index, std::string name,
                                     uint32_t driverVersion)
    : m_card(card), m_emulated(emulated), m_index(index), m_name(std::move(name)), m_driverVersion(driverVersion) {}

OlderDriverDevice::~OlderDriverDevice() {
  std::lock_guard hold(m_lock);
  // The signals handed to the card capture this object, so they are withdrawn before it goes.
  for (const auto& [key, registration] : m_registrations) m_card.Unregister(key.first, key.second);
}

NTSTATUS OlderDriverDevice::Add(vm::kernel::DeviceInit& init) {
  vm::kernel::Device* device = nullptr;
  NTSTATUS status = vm::kernel::Device::Create(init, {}, &device);
  if (!vm::kernel::NT_SUCCESS(status)) return status;
  vm::kernel::QueueConfig queue;
  // Both queue callbacks capture this object, which must therefore outlive the queue.
  queue.ioDeviceControl = [this](vm::kernel::Queue&, const RequestPtr& request, size_t, size_t, uint32_t code) {
    OnControl(request, code);
  };
  queue.ioStop = [this](vm::kernel::Queue&, const RequestPtr& request, uint32_t) { OnStop(request); };
  device->CreateDefaultQueue(std::move(queue), nullptr);
  // The interface and the name come after the queue, so a client that finds the device by either
  // of them meets a queue that can take its requests.
  status = device->CreateDeviceInterface(kInterfaceClass);
  if (!vm::kernel::NT_SUCCESS(status)) return status;
  return device->CreateSymbolicLink(m_name);
}

void OlderDriverDevice::OnControl(const RequestPtr& request, uint32_t code) {
  const std::vector<uint8_t> input = InputOf(request);
  vm::ipc::WireReader in(input);
  // This query differs from the rest: its index has 16 bits, not 32, and its answer has no status
  // word. Another card's index is answered with 0 rather than refused.
  if (code == IOCTL_TAVRIXPCI_NT_QUERY_CARD) {
    const int16_t card = in.I16();
    if (in.Failed()) return static_cast<void>(request->Complete(vm::kernel::STATUS_INVALID_PARAMETER));
    // Two bytes in all: the low byte tells whether the card is there.
    std::span<uint8_t> out;
    if (request->RetrieveOutputBuffer(2, &out) != vm::kernel::STATUS_SUCCESS) {
      return static_cast<void>(request->Complete(vm::kernel::STATUS_BUFFER_TOO_SMALL));
    }
    out[0] = card == m_index ? 1 : 0;
    out[1] = 0;
    request->CompleteWithInformation(vm::kernel::STATUS_SUCCESS, 2);
    return;
  }
  const int32_t card = in.I32();
  if (in.Failed()) return static_cast<void>(request->Complete(vm::kernel::STATUS_INVALID_PARAMETER));
  if (card != m_index) return Answer(request, host::kErrUnableToLocateTavrix);
  // Fixed fields after the card index: a shorter input is refused before any is used.
  auto fields = [&](size_t n, std::vector<uint32_t>* values) {
    // A false return consumes nothing and leaves the values as they were. Values are appended, so
    // a second call goes on where the first ended: after fields(2), a fields(1) fills f[2].
    if (in.Remaining() < 4 * n) return false;
    for (size_t i = 0; i < n; ++i) values->push_back(in.U32());
    return true;
  };
  std::vector<uint32_t> f;
  // A refusal still completes the request successfully for the platform; the error travels in the
  // status word.
  auto refuse = [&] { Answer(request, host::kErrInternal); };
  // Skips the card index; the successful read above proves that its four bytes are there.
  const auto rest = std::span<const uint8_t>(input).subspan(4);

  switch (code) {
    case IOCTL_TAVRIXPCI_SHARED_CALL_ICM: {
      TransactRecord record;
      if (!DecodeTransact(rest, &record)) return refuse();
      veld::TVXRequest r;
      r.function = veld::MakeCardFnCode(record.function);
      r.requestBytes = record.requestBytes;
      // The request record only borrows its data, so `record` and `reply` must both live until
      // Transact has returned.
      r.request = record.words;
      std::vector<uint32_t> reply(record.replyBytes / 4u);
      r.replyBytes = record.replyBytes;
      r.reply = reply;
      r.segmentCount = record.segmentCount;
      for (size_t i = 0; i < 3; ++i) {
        r.segments[i] = record.segments[i];
        r.segmentLengths[i] = record.segmentLengths[i];
      }
      const int16_t status = m_card.Transact(r);
      vm::ipc::WireWriter w;
      // The reply words follow the status even when the transaction fails; words the card did not
      // fill are zero.
      for (uint32_t word : reply) w.U32(word);
      return Answer(request, status, w.Data());
    }
    case IOCTL_TAVRIXPCI_NT_READ_DPR_WORD: {
      if (!fields(1, &f)) return refuse();
      int32_t value = 0;
      const int16_t status = m_card.ReadCell(static_cast<int32_t>(f[0]), &value);
      return Answer(request, status, Words({static_cast<uint32_t>(value)}));
    }
    case IOCTL_TAVRIXPCI_NT_WRITE_DPR_WORD:
      if (!fields(2, &f)) return refuse();
      return Answer(request, m_card.WriteCell(static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1])));
    case IOCTL_TAVRIXPCI_NT_READ_DPR_RAW: {
      if (!fields(1, &f)) return refuse();
      int16_t value = 0;
      const int16_t status = m_card.ReadWord(static_cast<int32_t>(f[0]), &value);
      // Zero-extended, unlike the status: a word of -1 is sent as 0x0000FFFF.
      return Answer(request, status, Words({static_cast<uint16_t>(value)}));
    }
    case IOCTL_TAVRIXPCI_NT_WRITE_DPR_RAW:
      if (!fields(2, &f)) return refuse();
      return Answer(request, m_card.WriteWord(static_cast<int32_t>(f[0]), static_cast<int32_t>(f[1])));
    case IOCTL_TAVRIXPCI_NT_READ_CHAR: {
      char c = 0;
      const int16_t status = m_card.ReadTerminalByte(&c);
      // The cast through uint8_t keeps a character above 127 from being sign-extended where char
      // is signed.
      return Answer(request, status, Words({static_cast<uint8_t>(c)}));
    }
    case IOCTL_TAVRIXPCI_NT_WRITE_CHAR:
      if (!fields(1, &f) || f[0] > 255) return refuse();
      return Answer(request, m_card.WriteTerminalByte(static_cast<uint8_t>(f[0])));
    case IOCTL_TAVRIXPCI_NT_RESET_CONTROLLER:
      if (!fields(1, &f)) return refuse();
      return Answer(request, m_card.ResetController(static_cast<int32_t>(f[0])));
    case IOCTL_TAVRIXPCI_NT_WAIT_EVENT: {
      if (!fields(2, &f)) return refuse();
      const int32_t type = static_cast<int32_t>(f[0]);
      uint64_t token = f[1];
      if (token != 0) {
        {
          std::lock_guard hold(m_lock);
          // The entry must exist before the card knows the registration: OnEvent ignores keys that
          // are not in the map, so an event raised right after Register would be lost. An entry
          // already there keeps its count and its wait.
          m_registrations.try_emplace({type, token});
        }
        const Key key{type, token};
        const int16_t status = m_card.Register(type, token, [this, key] { OnEvent(key); });
        if (status != host::kErrSuccess) {
          std::lock_guard hold(m_lock);
          m_registrations.erase(key);
        }
        return Answer(request, status);
      }
      // Token 0 removes: the caller's token follows, or every registration of the type goes.
      std::vector<Key> gone;
      // An input of type, 0 and token removes that one registration; with nothing after the 0,
      // every registration of the type held by this device goes.
      if (fields(1, &f)) {
        gone.push_back({type, f[2]});
      } else {
        std::lock_guard hold(m_lock);
        // Keys are only collected here, because Drop takes m_lock itself and erases from the map
        // being walked.
        for (const auto& [key, registration] : m_registrations) {
          if (key.first == type) gone.push_back(key);
        }
      }
      for (const Key& key : gone) Drop(key);
      return Answer(request, host::kErrSuccess);
    }
    case IOCTL_TAVRIXPCI_NT_EVENT_WAIT:
      if (!fields(2, &f)) return refuse();
      return ParkWait(request, {static_cast<int32_t>(f[0]), f[1]});
    case IOCTL_TAVRIXPCI_NT_DOWNLOAD_PROGRAM: {
      if (!fields(1, &f)) return refuse();
      // The text starts after the mode, whose four bytes `fields` has just checked.
      return Answer(request, m_card.DownloadProgram(static_cast<int32_t>(f[0]), rest.subspan(4)));
    }
    case IOCTL_TAVRIXPCI_NT_UPLOAD_PROGRAM: {
      if (!fields(2, &f)) return refuse();
      std::vector<uint8_t> text;
      const int16_t status = m_card.UploadProgram(static_cast<int32_t>(f[0]), &text);
      vm::ipc::WireWriter w;
      // The full length is sent even when the text is cut, so the caller can tell. A text of 1000
      // bytes asked for with a limit of 256 gives the length 1000 and 256 bytes.
      w.U32(static_cast<uint32_t>(text.size()));
      w.Raw(text.data(), std::min<size_t>(text.size(), std::min(f[1], kMaxUploadBytes)));
      return Answer(request, status, w.Data());
    }
    case IOCTL_TAVRIXPCI_NT_LOAD_APPLICATION: {
      SectionImage image;
      if (!DecodeSections(rest, &image)) return refuse();
      return Answer(request, m_card.LoadApplication(image));
    }
    case IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION:
      // A device built with driver version 0 answers as if it did not know this request.
      if (m_driverVersion == 0) return Answer(request, host::kErrUnrecognisedCommand);
      return Answer(request, host::kErrSuccess, Words({m_driverVersion}));
    case IOCTL_TAVRIXPCI_NT_LOAD_FPGA: {
      // The count must match the data exactly: 3 needs 12 more bytes. This also bounds the
      // allocation below by what was really received.
      if (!fields(1, &f) || f[0] != in.Remaining() / 4 || in.Remaining() % 4 != 0) return refuse();
      std::vector<uint32_t> words(f[0]);
      for (uint32_t& word : words) word = in.U32();
      return Answer(request, m_card.LoadWords(words));
    }
    case IOCTL_TAVRIXPCI_NT_READ_PLX: {
      if (!fields(1, &f)) return refuse();
      uint32_t value = 0;
      const int16_t status = m_card.ReadBridge(f[0], &value);
      return Answer(request, status, Words({value}));
    }
    case IOCTL_TAVRIXPCI_NT_WRITE_PLX:
      if (!fields(2, &f)) return refuse();
      return Answer(request, m_card.WriteBridge(f[0], f[1]));
    case kIoctlRaiseEvent:
      if (!fields(4, &f)) return refuse();
      // The codes from here on act on or observe the emulation. m_lock is not held during this
      // call, since the signal may come back through OnEvent, which takes it.
      m_emulated.RaiseEvent(static_cast<int>(f[0]), f[1], f[2], static_cast<uint8_t>(f[3]));
      return Answer(request, host::kErrSuccess);
    case kIoctlRegistrations:
      return Answer(request, host::kErrSuccess, Words({static_cast<uint32_t>(m_card.Registrations())}));
    case kIoctlLoadedWords: {
      const BootLoad loaded = m_emulated.Loaded();
      uint32_t sum = 0;
      // The sum wraps modulo 2^32. Loaded words 1, 2 and 3 are reported as count 3, sum 6 and last
      // word 3.
      for (uint32_t word : loaded.hexWords) sum += word;
      const uint32_t last = loaded.hexWords.empty() ? 0 : loaded.hexWords.back();
      return Answer(request, host::kErrSuccess, Words({static_cast<uint32_t>(loaded.hexWords.size()), sum, last}));
    }
    case kIoctlBlockSumFault:
      if (!fields(1, &f)) return refuse();
      m_emulated.SetBlockSumFault(f[0] != 0);
      return Answer(request, host::kErrSuccess);
    case kIoctlRequests: {
      const CardRequest last = m_emulated.LastRequest();
      return Answer(request, host::kErrSuccess, Words({static_cast<uint32_t>(m_emulated.Requests()), last.function}));
    }
    default:
      return Answer(request, host::kErrUnrecognisedCommand);
  }
}

void OlderDriverDevice::ParkWait(const RequestPtr& request, const Key& key) {
  {
    std::lock_guard hold(m_lock);
    auto it = m_registrations.find(key);
    if (it == m_registrations.end()) {
      Answer(request, host::kErrInvalidEvent);
      return;
    }
    // Events that came while no wait was parked are used up first, one a wait. After two such
    // events the next two waits return at once and the third is parked.
    if (it->second.pending > 0) {
      --it->second.pending;
      Answer(request, host::kErrSuccess);
      return;
    }
    if (it->second.wait) {  // one wait a registration
      Answer(request, host::kErrEventHandlerInstalled);
      return;
    }
    it->second.wait = request;
  }
  // A wait that is cancelled (its handle closed, the client gone) ends its registration.
  const NTSTATUS status = request->MarkCancelable([this, key](const RequestPtr& r) {
    {
      std::lock_guard hold(m_lock);
      auto it = m_registrations.find(key);
      // The wait is detached before Drop runs, so that Drop does not find this same request and
      // try to end it too. The comparison leaves a different wait of the same key alone.
      if (it != m_registrations.end() && it->second.wait == r) it->second.wait.reset();
    }
    Drop(key);
    r->Complete(vm::kernel::STATUS_CANCELLED);
  });
  // The request was cancelled before it could be marked, so the work of the cancel routine is done
  // here instead.
  if (status == vm::kernel::STATUS_CANCELLED) {
    {
      std::lock_guard hold(m_lock);
      auto it = m_registrations.find(key);
      if (it != m_registrations.end()) it->second.wait.reset();
    }
    Drop(key);
    request->Complete(vm::kernel::STATUS_CANCELLED);
  }
}

void OlderDriverDevice::OnEvent(const Key& key) {
  RequestPtr wait;
  {
    std::lock_guard hold(m_lock);
    auto it = m_registrations.find(key);
    if (it == m_registrations.end()) return;
    // Taking the wait out under the lock ensures that one event ends at most one wait; completing
    // it happens after the lock is released.
    wait = std::move(it->second.wait);
    it->second.wait.reset();
    if (!wait) ++it->second.pending;
  }
  if (wait && !Deliver(wait)) {
    // The wait was being cancelled: its cancel routine ends the registration.
  }
}

void OlderDriverDevice::Drop(const Key& key) {
  // The card is told first, so it stops signalling the key before the entry goes. An event already
  // on its way finds no entry and is ignored, and dropping an unknown key does no more than this
  // call.
  m_card.Unregister(key.first, key.second);
  RequestPtr wait;
  {
    std::lock_guard hold(m_lock);
    auto it = m_registrations.find(key);
    if (it == m_registrations.end()) return;
    wait = std::move(it->second.wait);
    m_registrations.erase(it);
  }
  // A wait still parked must be completed, or its client would hang; if a cancel has already
  // claimed it, the cancel routine does so.
  if (wait && wait->UnmarkCancelable() != vm::kernel::STATUS_CANCELLED) wait->Complete(vm::kernel::STATUS_CANCELLED);
}

void OlderDriverDevice::OnStop(const RequestPtr& request) {
  {
    std::lock_guard hold(m_lock);
    for (auto& [key, registration] : m_registrations) {
      // Only the wait is forgotten. Unlike a cancel, a stop keeps the registration, so later
      // events are counted as pending.
      if (registration.wait == request) registration.wait.reset();
    }
  }
  if (request->UnmarkCancelable() != vm::kernel::STATUS_CANCELLED) {
    request->Complete(vm::kernel::STATUS_DEVICE_NOT_CONNECTED);
  }
}

}  // namespace oldercard::standin
