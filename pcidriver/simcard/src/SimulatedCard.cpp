/*
 * Gives the host its side of the card: config space, bus ranges and an interrupt line, plus the
 * controls and views a test uses. Host accesses pass through the ranges into HostReadWord,
 * HostWriteWord, HostWriteExchange or HostWriteRegister, which update the shared words and ring
 * the firmware thread that runs FirmwareLoop. Some requests are answered on the host's own thread
 * instead. stepLock_ lets one thread at a time act as the firmware, exchangeLock_ keeps a reply
 * from mixing with the host's next request, and lock_ guards handlers, text and the doorbell.
 * stepLock_ is taken before exchangeLock_, and that before lateLock_.
 */
#include "pcidriver/simcard/SimulatedCard.h"

#include "pcidriver/ControlCodes.h"
#include "pcidriver/DualPortMap.h"
#include "platform/sys/Clock.h"

namespace tavrixpci::sim {

using vm::kernel::BusRange;
using vm::kernel::ResourceDescriptor;
using vm::kernel::ResourceType;

// Turns byte offsets into word locations. The Length test also bounds the index that HostReadWord
// uses without a check of its own; a misaligned or outside read gives 0 and such a write is
// dropped.
class SimulatedCard::DualPortRange final : public BusRange {
 public:
  explicit DualPortRange(SimulatedCard& card) : card_(card) {}
  // The event word is the last one the host can reach; PeekWord and PokeWord are bounded by
  // kDprWordsTotal instead.
  uint32_t Length() const override { return dpr::kEvent * 4 + 4; }
  uint32_t Read32(uint32_t byteOffset) override {
    if (byteOffset % 4 != 0 || byteOffset >= Length()) return 0;
    return card_.HostReadWord(byteOffset / 4);
  }
  void Write32(uint32_t byteOffset, uint32_t value) override {
    if (byteOffset % 4 != 0 || byteOffset >= Length()) return;
    card_.HostWriteWord(byteOffset / 4, value);
  }
  // A sequence of the exchange's words that ends with the command, if it has one, is taken as one
  // access; any other sequence word by word.
  void WriteEach(std::span<const vm::kernel::WordWrite> writes) override {
    // The whole sequence is checked before anything is written, so the fallback starts from its
    // first word and no word is written twice. A command ahead of the end also falls back, because
    // HostWriteExchange looks for the command in the last write.
    for (size_t i = 0; i < writes.size(); ++i) {
      const uint32_t byteOffset = writes[i].byteOffset;
      const bool commandBeforeEnd = byteOffset / 4 == dpr::kCommand && i + 1 < writes.size();
      if (byteOffset % 4 != 0 || byteOffset >= Length() || !ExchangeWord(byteOffset / 4) || commandBeforeEnd) {
        BusRange::WriteEach(writes);
        return;
      }
    }
    if (!writes.empty()) card_.HostWriteExchange(writes);
  }
  uint32_t DeviceWrites() override { return card_.writes_.load(); }
  void WaitForDeviceWrite(uint32_t byteOffset, uint32_t seen, uint32_t timeoutUs) override {
    // The awaited word is named before the sleep and withdrawn after it, whether a write or the
    // timeout ended the wait; -1 stands for no word.
    card_.hostWanted_.store(byteOffset / 4);
    vm::sys::WaitWhileWordIs(card_.writes_, seen, timeoutUs);
    card_.hostWanted_.store(-1);
  }

 private:
  SimulatedCard& card_;
};

// Reads come straight from bridge_, but writes go through HostWriteRegister, since a write may
// reset or boot the card and must not change the interrupt's active bit.
class SimulatedCard::BridgeRange final : public BusRange {
 public:
  explicit BridgeRange(SimulatedCard& card) : card_(card) {}
  uint32_t Length() const override { return 128; }
  uint32_t Read32(uint32_t byteOffset) override {
    if (byteOffset % 4 != 0 || byteOffset >= Length()) return 0;
    return card_.bridge_[byteOffset / 4].load();
  }
  void Write32(uint32_t byteOffset, uint32_t value) override {
    if (byteOffset % 4 != 0 || byteOffset >= Length()) return;
    card_.HostWriteRegister(byteOffset, value);
  }

 private:
  SimulatedCard& card_;
};

// Plain storage: a write is kept for later reads and has no effect on the firmware.
class SimulatedCard::PortRange final : public BusRange {
 public:
  explicit PortRange(SimulatedCard& card) : card_(card) {}
  uint32_t Length() const override { return 32; }
  uint32_t Read32(uint32_t byteOffset) override {
    if (byteOffset % 4 != 0 || byteOffset >= Length()) return 0;
    return card_.localPorts_[byteOffset / 4].load();
  }
  void Write32(uint32_t byteOffset, uint32_t value) override {
    if (byteOffset % 4 != 0 || byteOffset >= Length()) return;
    card_.localPorts_[byteOffset / 4].store(value);
  }

 private:
  SimulatedCard& card_;
};

namespace {
// Low byte first, as PCI config space is laid out: 0x1234 at offset 0 becomes 0x34, 0x12.
void PutConfig16(std::array<uint8_t, 256>& space, uint32_t offset, uint16_t value) {
  space[offset] = static_cast<uint8_t>(value);
  space[offset + 1] = static_cast<uint8_t>(value >> 8);
}
}  // namespace

SimulatedCard::SimulatedCard(CardConfig config)
    : config_(config), dpr_(new std::atomic<uint32_t>[kDprWordsTotal]()),
      readCounts_(new std::atomic<uint32_t>[kDprWordsTotal]()), build_(config.firmwareBuild) {
  if (config_.vendorId == 0) config_.vendorId = kVendorId;
  for (uint32_t i = 0; i < kDprWordsTotal; ++i) {
    dpr_[i].store(0);
    readCounts_[i].store(0);
  }
  PutConfig16(configSpace_, vm::kernel::kPciVendorIdOffset, config_.vendorId);
  PutConfig16(configSpace_, vm::kernel::kPciDeviceIdOffset, config_.deviceId);
  configSpace_[vm::kernel::kPciRevisionOffset] = config_.revision;
  configSpace_[0x0B] = 0x0B;  // class: processor
  configSpace_[0x0A] = 0x80;
  PutConfig16(configSpace_, vm::kernel::kPciSubsystemVendorOffset, config_.vendorId);
  PutConfig16(configSpace_, vm::kernel::kPciSubsystemIdOffset, config_.deviceId);
  configSpace_[0x3D] = 1;  // interrupt pin A
  dprRange_ = std::make_unique<DualPortRange>(*this);
  bridgeRange_ = std::make_unique<BridgeRange>(*this);
  portRange_ = std::make_unique<PortRange>(*this);
  // Powered up: out of reset, boot source 3, running its firmware.
  bridge_[ResetRegisterOffset() / 4].store(dpr::kResetRunBit | dpr::kBootSource3Bit);
  Word(dpr::kFirmwareBuild, config_.firmwareBuild);
  // Started last, because FirmwareLoop uses the members set up above as soon as it runs.
  firmware_ = std::thread([this] { FirmwareLoop(); });
}

// quit_ is set before the ring so that the woken thread sees it: Halted() then ends a wait inside
// a step, and the loop ends at its next test. The join must finish before the members the thread
// uses are destroyed.
SimulatedCard::~SimulatedCard() {
  quit_ = true;
  {
    std::lock_guard<std::mutex> hold(lock_);
    wakePending_ = true;
    wake_.notify_all();
  }
  firmware_.join();
}

// Copies what lies within the 256 bytes and returns that count: 16 bytes asked for at offset 250
// give 6, and an offset of 256 or more gives 0.
size_t SimulatedCard::ReadConfig(uint32_t offset, std::span<uint8_t> out) {
  size_t n = 0;
  for (; n < out.size() && offset + n < configSpace_.size(); ++n) out[n] = configSpace_[offset + n];
  return n;
}

// The card keeps ownership of the ranges; the pointers handed out are valid only while it lives.
std::vector<ResourceDescriptor> SimulatedCard::Resources() {
  return {
      {ResourceType::Port, 0xE000, 32, portRange_.get()},
      {ResourceType::Port, 0xE400, 128, bridgeRange_.get()},
      {ResourceType::Memory, 0xF0000000, 0x4000, dprRange_.get()},
      {ResourceType::Interrupt, 11, 0, nullptr},
  };
}

void SimulatedCard::ConnectInterrupt(std::function<void()> raise) {
  std::lock_guard<std::mutex> hold(lineLock_);
  line_ = std::move(raise);
}

// RaiseInterrupt calls the line while holding lineLock_, so once this returns no call is still
// running. For the same reason the callback must not connect or disconnect the line itself.
void SimulatedCard::DisconnectInterrupt() {
  std::lock_guard<std::mutex> hold(lineLock_);
  line_ = nullptr;
}

uint32_t SimulatedCard::HostReadWord(uint32_t location) {
  hostAccesses_.fetch_add(1);
  readCounts_[location].fetch_add(1);
  if (location == dpr::kClock && !Halted()) Tick();
  uint32_t value = Word(location);
  // The error added is the number of glitches left: with a count of 3 the next reads are off by 3,
  // 2 and 1, then correct again. The stored word is not changed.
  if (location == glitchLocation_.load() && glitchReads_.load() > 0) value += glitchReads_.fetch_sub(1);
  if (location == dpr::kEvent) {
    // Reading the mailbox acknowledges the interrupt.
    bridge_[dpr::kBridgeInterruptControl / 4].fetch_and(~dpr::kInterruptActiveBit);
  }
  return value;
}

void SimulatedCard::HostWriteWord(uint32_t location, uint32_t value) {
  hostAccesses_.fetch_add(1);
  if (location == dpr::kClock) {
    std::lock_guard<std::mutex> hold(clockLock_);
    // The host's value stands until Boot, Run or LoadFpga takes the clock back; clockLock_ keeps a
    // Tick already under way from overwriting it.
    clockOwned_ = false;
    Word(location, value);
  } else if (ExchangeWord(location)) {
    std::lock_guard<std::mutex> hold(exchangeLock_);
    Word(location, value);
    // Counts host writes to the exchange's words. A reply is dropped if this has moved since the
    // step noted it, so an old answer can't land on a newer request.
    ++exchangeWrites_;
    if (location == dpr::kCommand) {
      // Decided before the command counts as written: the firmware thread, which may see the
      // count before this thread leaves the write, takes the command and its delay together.
      commandLateMs_ = value == dpr::kCmdIcmV5 ? LateReplyMs(IcmV5Request().keyword) : 0;
      commandWrites_.fetch_add(1);
      // Taken after the increment, so the command's own write does not look like the host moving
      // on.
      exchangeAtCommand_ = exchangeWrites_;
    }
  } else {
    Word(location, value);
  }
  // Must come after exchangeLock_ is released, as answering takes that lock again.
  if (location == dpr::kCommand && value == dpr::kCmdIcmV5 && AnswerOnHostThread()) return;
  if (RingsFirmware(location)) Ring();
}

// Needs at least one write, and a command only as the last one; DualPortRange::WriteEach sees to
// both. Holding the lock across the loop keeps a reply from being written between the words.
void SimulatedCard::HostWriteExchange(std::span<const vm::kernel::WordWrite> writes) {
  bool rings = false;
  {
    std::lock_guard<std::mutex> hold(exchangeLock_);
    for (const vm::kernel::WordWrite& write : writes) {
      const uint32_t location = write.byteOffset / 4;
      hostAccesses_.fetch_add(1);
      Word(location, write.value);
      ++exchangeWrites_;
      if (location == dpr::kCommand) {
        // As a single write of the command decides it (HostWriteWord).
        commandLateMs_ = write.value == dpr::kCmdIcmV5 ? LateReplyMs(IcmV5Request().keyword) : 0;
        commandWrites_.fetch_add(1);
        exchangeAtCommand_ = exchangeWrites_;
      } else {
        rings = rings || RingsFirmware(location);
      }
    }
  }
  const vm::kernel::WordWrite& last = writes.back();
  const bool command = last.byteOffset / 4 == dpr::kCommand;
  if (command && last.value == dpr::kCmdIcmV5 && AnswerOnHostThread()) {
    // The command is done, but another word in the sequence may be the one the firmware waits for.
    if (rings) Ring();
    return;
  }
  if (rings || command) Ring();
}

// Answers a request without a thread switch and returns true if it took the command. With no
// handler set the built-in answer is used; a handler without an immediate form leaves the command
// to the firmware thread. On false stepCommands_ is untouched, so the firmware still sees a new
// command once the caller rings.
bool SimulatedCard::AnswerOnHostThread() {
  if (Halted() || bootPending_.load() || replyDelayMs_.load() != 0) return false;
  ImmediateKeywordHandler immediate;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (handler_ && !immediate_) return false;
    if (handler_) immediate = immediate_;
  }
  // Only tried, never waited for: a step may be asleep until this very command rings it, and the
  // ring comes after this call, so blocking here could hang both threads.
  std::unique_lock<std::mutex> step(stepLock_, std::try_to_lock);
  // The firmware thread is in a step of its own: it takes the command when rung.
  if (!step.owns_lock() || Halted() || bootPending_.load()) return false;
  uint64_t written = 0;
  {
    std::lock_guard<std::mutex> exchange(exchangeLock_);
    // A late answer is the firmware thread's to wait out.
    if (commandLateMs_ != 0) return false;
    written = commandWrites_.load();
    stepExchange_ = exchangeAtCommand_;
    stepLateMs_ = 0;
  }
  // The command is taken once this thread answers it: one the immediate handler declines is
  // still new to the firmware thread.
  if (!immediate) {
    stepCommands_ = written;
    IcmV5();
    return true;
  }
  const IcmRequest request = IcmV5Request();
  IcmReply reply;
  if (!immediate(request, &reply)) return false;
  stepCommands_ = written;
  Counted(request);
  // The result is not needed: if the host has moved on the reply is dropped, yet the command still
  // counts as taken.
  IcmV5Reply(reply);
  return true;
}

// The flag makes the ring last: one that comes while the firmware is busy ends its next Nap at
// once, and several before that nap count as one.
void SimulatedCard::Ring() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    wakePending_ = true;
  }
  // Outside the lock: the firmware thread wakes to a free lock.
  wake_.notify_one();
}

bool SimulatedCard::RingsFirmware(uint32_t location) const {
  // A new command ends any wait of the firmware's.
  if (location == dpr::kCommand) return true;
  const int64_t wanted = cardWanted_.load();
  if (wanted != kWantIdle) return wanted == static_cast<int64_t>(location);
  // An idle card has terminal work when the host adds characters or, by reading, makes room for
  // outgoing ones.
  return location == dpr::kHostToCardWrite || location == dpr::kCardToHostRead;
}

void SimulatedCard::HostWriteRegister(uint32_t byteOffset, uint32_t value) {
  if (byteOffset == dpr::kBridgeInterruptControl) {
    // Only the enable bit is the host's; the active bit is the card's.
    uint32_t keep = bridge_[byteOffset / 4].load() & dpr::kInterruptActiveBit;
    bridge_[byteOffset / 4].store((value & ~dpr::kInterruptActiveBit) | keep);
    return;
  }
  // The exchange yields the old value, so reset acts on a change of the run bit; writing the same
  // state again neither resets nor boots.
  uint32_t previous = bridge_[byteOffset / 4].exchange(value);
  if (byteOffset == ResetRegisterOffset()) {
    const bool wasRunning = (previous & dpr::kResetRunBit) != 0;
    const bool running = (value & dpr::kResetRunBit) != 0;
    if (wasRunning && !running) {
      inReset_ = true;
    } else if (!wasRunning && running) {
      bootSource_ = (value & dpr::kBootSource3Bit) ? 3 : 4;
      // Set before inReset_ is cleared: a firmware thread that finds the reset over must also find
      // the boot, or it could act on a command left in the mailbox.
      bootPending_ = true;
      inReset_ = false;
    }
    Ring();
  }
}

void SimulatedCard::RaiseInterrupt() {
  // With interrupts disabled nothing is latched, so enabling them later does not deliver this one.
  if ((bridge_[dpr::kBridgeInterruptControl / 4].load() & dpr::kInterruptEnableBit) == 0) return;
  bridge_[dpr::kBridgeInterruptControl / 4].fetch_or(dpr::kInterruptActiveBit);
  std::lock_guard<std::mutex> hold(lineLock_);
  if (line_) line_();
}

void SimulatedCard::RaiseEvent(uint32_t value) {
  // Written before the interrupt so that the host's handler finds the value; an event not yet read
  // is overwritten.
  Word(dpr::kEvent, value);
  RaiseInterrupt();
}

// Both are swapped under one lock so a request never sees a mixed pair. Answer calls a copy
// outside the lock, so the old handler may still be running after this returns. An empty handler
// brings back the built-in answers.
void SimulatedCard::SetKeywordHandler(KeywordHandler handler, ImmediateKeywordHandler immediate) {
  std::lock_guard<std::mutex> hold(lock_);
  handler_ = std::move(handler);
  immediate_ = std::move(immediate);
}

// Only queues the text; DrainOutgoing moves it as the host makes room, so it may be longer than
// the FIFO.
void SimulatedCard::SendToHost(std::string_view text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (char c : text) outgoing_.push_back(static_cast<uint8_t>(c));
  }
  Ring();
}

// Gives the finished lines and empties the store; a line still without its newline stays in
// lineText_ for a later call.
std::string SimulatedCard::TakeReceived() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(received_, std::string());
}

std::string SimulatedCard::ProgramText(uint8_t selector) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = programs_.find(selector);
  return found == programs_.end() ? std::string() : found->second;
}

void SimulatedCard::SetProgramText(uint8_t selector, std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  programs_[selector] = std::move(text);
}

// Must not be called with true from a keyword handler on the firmware thread: that runs with
// stepLock_ held, and the wait below would never end.
void SimulatedCard::StopFirmware(bool stopped) {
  stopped_ = stopped;
  Ring();
  // A stop is in force once the firmware's current step has ended: its waits give up when rung,
  // and no later step starts, so nothing is taken from the memory after this returns.
  if (stopped) {
    std::lock_guard<std::mutex> settled(stepLock_);
  }
}

void SimulatedCard::SetReplyDelayMs(uint32_t delayMs) { replyDelayMs_ = delayMs; }

bool SimulatedCard::SetLateReplies(uint16_t keyword, uint32_t first, uint32_t count, uint32_t delayMs) {
  std::lock_guard<std::mutex> hold(lateLock_);
  for (LateReplies& entry : late_) {
    if (entry.keyword != keyword) continue;
    // The count of requests seen is kept, so first still counts from when the keyword was first
    // entered. A count of 0 ends the delays but keeps the entry's place in the table.
    entry = LateReplies{keyword, first, count, delayMs, entry.seen};
    return true;
  }
  if (late_.size() >= kLateKeywords) return false;
  late_.push_back(LateReplies{keyword, first, count, delayMs, 0});
  return true;
}

// Each call counts one request, so it must be made once per command. With first 3 and count 2, the
// third and fourth requests are late: 3 - 3 and 4 - 3 are below 2, but 5 - 3 is not. The count
// stops at its maximum, as wrapping to 0 would make the entry due again.
uint32_t SimulatedCard::LateReplyMs(uint16_t keyword) {
  std::lock_guard<std::mutex> hold(lateLock_);
  for (LateReplies& entry : late_) {
    if (entry.keyword != keyword) continue;
    if (entry.seen < 0xFFFFFFFFu) ++entry.seen;
    const bool due = entry.seen >= entry.first && entry.seen - entry.first < entry.count;
    return due ? entry.delayMs : 0;
  }
  return 0;
}
void SimulatedCard::SetOversizedReply(bool on) { oversized_ = on; }
// The word is updated at once as well; Boot and Run write it again from build_.
void SimulatedCard::SetFirmwareBuild(uint32_t build) {
  build_ = build;
  Word(dpr::kFirmwareBuild, build);
}
// Takes effect at the next Run; the status word already in memory is left alone.
void SimulatedCard::SetRunStatus(uint32_t status) { runStatus_ = status; }
void SimulatedCard::SetSelfTestResult(uint32_t result) { selfTest_ = result; }
void SimulatedCard::SetChecksumFault(bool on) { checksumFault_ = on; }
void SimulatedCard::SetAnswerNak(bool on) { nak_ = on; }
void SimulatedCard::InjectReadGlitches(uint32_t location, uint32_t count) {
  glitchLocation_ = location;
  glitchReads_ = count;
}

// Goes past HostReadWord, so looking does not count as a host access, use up a glitch or
// acknowledge an interrupt.
uint32_t SimulatedCard::PeekWord(uint32_t location) const { return location < kDprWordsTotal ? Word(location) : 0; }
// Not a host write: poking the command word leaves commandWrites_ as it was, so the firmware does
// not take it as a new command.
void SimulatedCard::PokeWord(uint32_t location, uint32_t value) {
  if (location < kDprWordsTotal) Word(location, value);
}
uint32_t SimulatedCard::Register(uint32_t byteOffset) const {
  return byteOffset < 128 ? bridge_[byteOffset / 4].load() : 0;
}

// Returns a copy, since the firmware thread may append while the caller reads; addresses are in
// the order the chunks were taken.
std::vector<uint32_t> SimulatedCard::LoadedChunkAddresses() const {
  std::lock_guard<std::mutex> hold(lock_);
  return chunkAddresses_;
}

}  // namespace tavrixpci::sim
