// The emulated older card: host access, the catch-up rule and the firmware's waits.
#include "oldercard/EmulatedOlderCard.h"

#include <utility>

#include "CardWords.h"
#include "oldercard/OlderDriverInterface.h"

namespace oldercard {

using namespace words;

namespace {
constexpr uint16_t kControlAddress = 0x400;  // addresses from here on drive the control bits
constexpr uint16_t kRunBit = 0x400;
constexpr uint32_t kBootBusy = 0xFFFF;
constexpr uint32_t kBootLoaderRunning = 1;
constexpr uint64_t kNoDeadline = vm::sys::Clock::kNoDeadline;
}  // namespace

// Echoes the request. A keyword read returns what follows the keyword and write flag, a keyword
// write returns zeros, and either is cut or zero-padded to the reply length asked for.
CardReply BuiltInResponder(const CardRequest& request) {
  CardReply reply;
  if (request.function == olderdriver::kKeywordRequest && request.words.size() >= 2) {
    const bool write = request.words[1] != 0;
    if (!write) reply.words.assign(request.words.begin() + 2, request.words.end());
  } else {
    reply.words = request.words;
  }
  reply.words.resize(request.replyWords, 0);
  return reply;
}

EmulatedOlderCard::EmulatedOlderCard(CardConfig config)
    : config_(config),
      isa_(config.bus == Bus::Isa),
      words_(isa_ ? 1024 : 4096),
      stride_(isa_ ? 2 : 1),
      window_(isa_ ? 16 : 32),
      dpr_(std::make_unique<std::atomic<uint32_t>[]>(words_)),
      handler_(BuiltInResponder),
      productInfo_(109, 0) {
  for (uint32_t i = 0; i < words_; ++i) dpr_[i].store(0);
  Word(kFirmwareLevel, config_.firmwareLevel);
  if (!isa_) Word(kStartStatus, 1);
  // Comes last, because the thread uses the DPR words set up above.
  firmware_ = std::thread([this] { FirmwareLoop(); });
}

EmulatedOlderCard::~EmulatedOlderCard() {
  // The flag is set before the ring, so the woken firmware sees it and join can return.
  quit_ = true;
  Ring();
  firmware_.join();
}

uint32_t EmulatedOlderCard::Cell(uint32_t cell) const {
  const uint32_t at = CellAddress(cell);
  return isa_ ? (Word(at) | (Word(at + 1) << 16)) : Word(at);
}

void EmulatedOlderCard::Cell(uint32_t cell, uint32_t value) {
  const uint32_t at = CellAddress(cell);
  if (isa_) {
    // On the ISA card a cell is two 16-bit words. The low half, which the reader above fetches
    // first, is written last.
    Word(at + 1, value >> 16);
    Word(at, value & 0xFFFF);
  } else {
    Word(at, value);
  }
}

bool EmulatedOlderCard::Halted() const { return quit_.load() || stopped_.load() || resetHeld_.load(); }

void EmulatedOlderCard::Tick() {
  // While the boot loader takes an image the DPR holds its data, the heartbeat's word among them.
  if (Halted() || bootTransfer_.load()) return;
  const uint32_t now = static_cast<uint32_t>(vm::sys::NowMs());
  if (isa_) {
    Word(kHeartbeat + 1, now >> 16);
    Word(kHeartbeat, now & 0xFFFF);
  } else {
    Word(kHeartbeat, now);
  }
}

void EmulatedOlderCard::Ring() {
  {
    std::lock_guard hold(lock_);
    // Counted under the lock before the wake, so CaughtUp knows there is work even if the firmware
    // has not woken yet.
    ++rung_;
  }
  doorbell_.Wake();
}

uint64_t EmulatedOlderCard::Rung() {
  std::lock_guard hold(lock_);
  return rung_;
}

// Holds a host access until the firmware is parked and has served every ring. With rung_ at 8, a
// park that saw only 7 is not enough. A passed deadline counts as work too, so the firmware is
// woken for it. A halted card lets the host through at once. The thread that parks must not call
// this, as it would wait for itself.
void EmulatedOlderCard::CaughtUp() {
  std::unique_lock hold(lock_);
  for (;;) {
    if (Halted()) return;
    const bool due = hasDeadline_ && vm::sys::NowMs() >= deadline_;
    if (!busy_ && served_ == rung_ && !due) return;
    if (due) doorbell_.Wake();
    caughtUp_.wait(hold);
  }
}

// The caller reads the ring count before it tests its condition; a ring in between leaves served_
// behind rung_, and host accesses go on waiting.
void EmulatedOlderCard::Park(uint64_t seen, uint64_t deadline) {
  {
    std::lock_guard hold(lock_);
    served_ = seen;
    busy_ = false;
    hasDeadline_ = deadline != kNoDeadline;
    deadline_ = deadline;
  }
  caughtUp_.notify_all();
  vm::sys::WaitForWake(doorbell_, deadline);
  std::lock_guard hold(lock_);
  busy_ = true;
  hasDeadline_ = false;
}

// With a condition, the deadline is ignored and the wait ends only when the condition holds;
// without one, it ends at the deadline. False means the card was halted or the host wrote a new
// command, and the caller must abandon its work.
bool EmulatedOlderCard::Await(const std::function<bool()>& ready, uint64_t deadline, uint64_t command) {
  for (;;) {
    const uint64_t seen = Rung();
    if (Halted() || commandWrites_.load() != command) return false;
    Tick();
    if (ready ? ready() : vm::sys::NowMs() >= deadline) return true;
    Park(seen, ready ? kNoDeadline : deadline);
  }
}

bool EmulatedOlderCard::Delay(uint32_t ms, uint64_t command) {
  // No wait and no park, but a halt or a newer command still has to be reported.
  if (ms == 0) return !Halted() && commandWrites_.load() == command;
  return Await(nullptr, vm::sys::NowMs() + ms, command);
}

// ---- Host access ----

uint32_t EmulatedOlderCard::HostReadWord(uint32_t addr) {
  CaughtUp();
  hostAccesses_.fetch_add(1);
  if (addr >= words_) return isa_ ? 0xFFFF : 0xFFFFFFFFu;
  // A parked firmware does not tick, so the time is renewed on the read. On ISA only the low word
  // does this, so a host reading low, then high, gets halves of one value.
  if (addr == kHeartbeat) Tick();
  return Word(addr);
}

void EmulatedOlderCard::HostWriteWord(uint32_t addr, uint32_t value) {
  CaughtUp();
  hostAccesses_.fetch_add(1);
  if (addr >= words_) return;
  Word(addr, value);
  // Counted after the value is stored and before the ring, so the woken firmware finds both the
  // new command and the changed count.
  if (addr == CommandMailbox()) commandWrites_.fetch_add(1);
  Ring();
}

uint16_t EmulatedOlderCard::PortIn(uint16_t port) {
  portAccesses_.fetch_add(1);
  if (!isa_) return 0xFFFF;
  if (port == config_.portAddress) return address_.load();
  if (port == config_.portAddress + 2) return static_cast<uint16_t>(HostReadWord(address_.load()));
  return 0xFFFF;
}

void EmulatedOlderCard::PortOut(uint16_t port, uint16_t value) {
  portAccesses_.fetch_add(1);
  if (!isa_) return;
  if (port == config_.portAddress + 2) {
    // The address stays as it is, so a second write to the data port goes to the same word.
    HostWriteWord(address_.load(), value);
    return;
  }
  if (port != config_.portAddress) return;
  address_ = value;
  if (value < kControlAddress) return;
  // Values below 0x400 merely select one of the 1024 words. From there on, a clear run bit holds
  // the card in reset, as 0x800 does.
  if ((value & kRunBit) == 0) {
    resetHeld_ = true;
    Word(HostMailbox(), kBootBusy);
    Ring();
  } else if (resetHeld_.load()) {
    const uint16_t cleared = static_cast<uint16_t>(~value & 0x3800);
    // The source is the one bit of the three that is clear: 0x3400 leaves only 0x800 cleared,
    // giving 0. None or several cleared give -1.
    bootSource_ = cleared == 0x800 ? 0 : cleared == 0x1000 ? 1 : cleared == 0x2000 ? 2 : -1;
    Word(HostMailbox(), kBootLoaderRunning);
    // Set before the reset is released, so the firmware finds the boot waiting when it resumes.
    // Setting the run bit on a card not in reset does nothing.
    bootPending_ = true;
    resetHeld_ = false;
    Ring();
  }
}

// ---- Firmware side ----

void EmulatedOlderCard::SetRequestHandler(RequestHandler handler) {
  {
    std::lock_guard hold(lock_);
    handler_ = handler ? std::move(handler) : RequestHandler(BuiltInResponder);
  }
  Ring();
}

void EmulatedOlderCard::SendToHost(std::string_view text) {
  {
    std::lock_guard hold(lock_);
    outgoing_.insert(outgoing_.end(), text.begin(), text.end());
  }
  Ring();
}

std::string EmulatedOlderCard::TakeReceived() {
  // Waits for the firmware to finish with earlier host writes, so their characters are included.
  CaughtUp();
  std::lock_guard hold(lock_);
  return std::exchange(received_, {});
}

void EmulatedOlderCard::SetTerminalHandler(TerminalHandler handler) {
  std::lock_guard hold(lock_);
  terminalHandler_ = std::move(handler);
}

void EmulatedOlderCard::SetProductInfo(std::vector<uint32_t> cells) {
  cells.resize(109, 0);
  std::lock_guard hold(lock_);
  productInfo_ = std::move(cells);
}

void EmulatedOlderCard::RaiseEvent(int type, uint32_t data, uint32_t data2, uint8_t mailbox) {
  if (!isa_) {
    Word(kEventData, data);
    Word(kEventData + 1, data2);
  }
  Word(HostMailbox(), mailbox);
  EventSink sink;
  {
    std::lock_guard hold(lock_);
    // Copied so that the call below runs without the lock and the sink can use the card. The
    // event's data and mailbox are already in place by then.
    sink = eventSink_;
  }
  if (sink) sink(type);
}

void EmulatedOlderCard::SetEventSink(EventSink sink) {
  std::lock_guard hold(lock_);
  eventSink_ = std::move(sink);
}

void EmulatedOlderCard::StopFirmware(bool stopped) {
  stopped_ = stopped;
  Ring();
}

void EmulatedOlderCard::SetAnswerDelays(AnswerDelays delays) {
  {
    std::lock_guard hold(lock_);
    delays_ = delays;
  }
  Ring();
}

void EmulatedOlderCard::SetOversizedReply(bool on) { oversized_ = on; }

void EmulatedOlderCard::SetBootLoaderFailure(bool on) { bootFailure_ = on; }

uint32_t EmulatedOlderCard::PeekWord(uint32_t addr) const { return addr < words_ ? Word(addr) : 0; }

// Unlike HostWriteWord, this neither waits for the firmware nor counts as a new command, even at
// the command mailbox.
void EmulatedOlderCard::PokeWord(uint32_t addr, uint32_t value) {
  if (addr >= words_) return;
  Word(addr, value);
  Ring();
}

CardRequest EmulatedOlderCard::LastRequest() const {
  std::lock_guard hold(lock_);
  return last_;
}

}  // namespace oldercard
