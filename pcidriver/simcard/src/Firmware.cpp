// The simulated card's firmware: one thread that follows the host's commands in the dual-port
// memory. Each protocol is written as the straight sequence the card follows; a wait for the
// host gives up when the firmware is halted or the host writes a new command.
#include <algorithm>
#include <chrono>

#include "pcidriver/DualPortMap.h"
#include "pcidriver/simcard/SimulatedCard.h"
#include "platform/sys/Clock.h"

namespace tavrixpci::sim {

namespace {
constexpr uint8_t kSimCtrlZ = 26;
constexpr uint8_t kSimAck = 6;
constexpr uint8_t kSimNak = 21;
}  // namespace

bool SimulatedCard::Halted() const { return quit_.load() || stopped_.load() || inReset_.load(); }

void SimulatedCard::Tick() {
  std::lock_guard<std::mutex> hold(clockLock_);
  if (clockOwned_.load()) Word(dpr::kClock, static_cast<uint32_t>(vm::sys::NowMs()));
}

// Waits for the doorbell: a host write of what the firmware waits for (RingsFirmware), a reset,
// fault setting or quit rings it. Only a wait for time itself (a slow reply) naps briefly; an
// idle card sleeps until it is rung, so an idle card costs no processor time. The clock word is
// brought up to date whenever the host reads it.
void SimulatedCard::Nap(bool untilRung) {
  std::unique_lock<std::mutex> hold(lock_);
  napping_ = true;
  if (untilRung)
    wake_.wait(hold, [this] { return wakePending_; });
  else
    wake_.wait_for(hold, std::chrono::microseconds(500), [this] { return wakePending_; });
  napping_ = false;
  wakePending_ = false;
}

bool SimulatedCard::Idle() const {
  std::lock_guard<std::mutex> hold(lock_);
  return napping_ && !wakePending_;
}

bool SimulatedCard::WaitWord(uint32_t location, const std::function<bool(uint32_t)>& test) {
  const uint64_t commands = stepCommands_;
  // Named before the word is read: a host write after the read then rings.
  cardWanted_.store(location);
  bool taken = false;
  for (;;) {
    if (test(Word(location))) {
      taken = true;
      break;
    }
    if (Halted() || commandWrites_.load() != commands) break;
    Tick();
    Nap(true);  // the words waited for are the host's: its write rings
  }
  cardWanted_.store(kWantIdle);
  return taken;
}

bool SimulatedCard::HostMovedOn() const { return exchangeWrites_ != stepExchange_; }

bool SimulatedCard::ExchangeWord(uint32_t location) {
  return (location >= dpr::kIcmStatus && location < dpr::kIcmOldData + dpr::kIcmOldChunk) ||
         location == dpr::kIcmReplyFlag ||
         (location >= dpr::kIcmV5Area && location < dpr::kIcmV5Area + dpr::kIcmV5MaxWords) ||
         location == dpr::kCommand;
}

bool SimulatedCard::WaitUntilMs(uint64_t deadline) {
  const uint64_t commands = stepCommands_;
  while (vm::sys::NowMs() < deadline) {
    if (Halted() || commandWrites_.load() != commands) return false;
    Tick();
    Nap(false);
  }
  return true;
}

void SimulatedCard::FirmwareLoop() {
  while (!quit_.load()) {
    // Asleep until rung, unless a command or a boot came while the last one ran (a wait inside
    // it may have taken the ring). A halted card sleeps even with a boot pending: whatever ends
    // the halt rings.
    if ((commandWrites_.load() == stepCommands_.load() && !bootPending_.load()) || Halted()) Nap(true);
    std::lock_guard<std::mutex> step(stepLock_);
    // A halted card takes nothing: a command written meanwhile is taken once the halt ends.
    if (Halted()) continue;
    // The mailbox is acted on when the host writes it, not whenever the card wakes: the command
    // of a request whose answer was dropped stays in the mailbox, and a ring for the terminal (or
    // one left over from a wait that found its word at once) would otherwise take that command
    // again, over the words of the host's next request before its own command is written.
    bool commanded = false;
    {
      std::lock_guard<std::mutex> exchange(exchangeLock_);
      const uint64_t written = commandWrites_.load();
      commanded = written != stepCommands_.load();
      stepCommands_ = written;
      stepExchange_ = exchangeAtCommand_;
      if (commanded) stepLateMs_ = commandLateMs_;
    }
    Tick();
    // A boot starts afresh: what the host wrote into the mailbox before it is not a command to
    // the booted firmware.
    if (bootPending_.exchange(false)) {
      Boot();
      continue;
    }
    if (commanded) {
      switch (Word(dpr::kCommand)) {
        case dpr::kCmdIcmV5: IcmV5(); break;
        case dpr::kCmdIcmOld: IcmOld(); break;
        case dpr::kCmdLoadChunk: LoadChunk(); break;
        case dpr::kCmdImageComplete: ImageComplete(); break;
        case dpr::kCmdRun: Run(); break;
        case dpr::kCmdLoadFpga: LoadFpga(); break;
        case dpr::kCmdBreak:
          Word(dpr::kCommand, 0);
          break;
        default:
          break;
      }
    }
    ServiceTerminal();
    DrainOutgoing();
  }
}

void SimulatedCard::Boot() {
  boots_.fetch_add(1);
  clockOwned_ = true;
  Word(dpr::kFirmwareBuild, build_.load());
  Word(dpr::kEvent, 1);  // first boot report
  RaiseInterrupt();
  if (!WaitWord(dpr::kCommand, [](uint32_t v) { return v == dpr::kCmdContinueBoot; })) return;
  Word(dpr::kResult, selfTest_.load());
  Word(dpr::kCommand, 0);
  Word(dpr::kEvent, 2);  // second report: the boot code runs
  RaiseInterrupt();
}

IcmRequest SimulatedCard::ParseRequest(const std::vector<uint32_t>& words) {
  IcmRequest request;
  if (!words.empty()) {
    request.keyword = static_cast<uint16_t>(words[0] & 0xFFFF);
    request.flags = static_cast<uint8_t>((words[0] >> 16) & 0xFF);
    request.words.assign(words.begin() + 1, words.end());
  }
  return request;
}

void SimulatedCard::Counted(const IcmRequest& request) {
  lastKeyword_ = request.keyword;
  transactions_.fetch_add(1);
}

IcmReply SimulatedCard::Answer(const IcmRequest& request) {
  Counted(request);
  KeywordHandler handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handler = handler_;
  }
  if (handler) return handler(request);
  IcmReply reply = BuiltInResponder(request, build_.load());
  if (reply.status == 0) BuiltInEvents(request);
  return reply;
}

void SimulatedCard::BuiltInEvents(const IcmRequest& request) {
  if ((request.flags & 1) == 0 || request.words.empty()) return;
  const uint32_t first = request.words[0];
  if (request.keyword == kKeywordCommsEventEnable) {
    commsEvents_ = first != 0;
    return;
  }
  if ((request.keyword == kKeywordComms || request.keyword == kKeywordCommsInteger) && first >= 1 && first <= 5 &&
      commsEvents_.load()) {
    // The host reads the event's data words after it has taken the event.
    Word(dpr::kEventData0, 1u << (first - 1));
    Word(dpr::kEventData1, 0);
    RaiseEvent(kCommsEventCode);
  }
}

IcmRequest SimulatedCard::IcmV5Request() const {
  const uint32_t bytes = Word(dpr::kIcmSize);
  const uint32_t count = std::min(bytes / 4, dpr::kIcmV5MaxWords);
  std::vector<uint32_t> words(count);
  for (uint32_t i = 0; i < count; ++i) words[i] = Word(dpr::kIcmV5Area + i);
  return ParseRequest(words);
}

void SimulatedCard::IcmV5() {
  const uint32_t delayMs = std::max(replyDelayMs_.load(), stepLateMs_);
  // The delay counts from before the answer is made; an answer on time needs no clock.
  const uint64_t start = delayMs != 0 ? vm::sys::NowMs() : 0;
  IcmReply reply = Answer(IcmV5Request());
  if (delayMs != 0 && !WaitUntilMs(start + delayMs)) return;
  IcmV5Reply(reply);
}

bool SimulatedCard::IcmV5Reply(const IcmReply& reply) {
  // The reply packet: a status header (flags 0, status in the upper half), then the words.
  std::vector<uint32_t> packet;
  packet.reserve(1 + reply.words.size());
  packet.push_back(static_cast<uint32_t>(static_cast<uint16_t>(reply.status)) << 16);
  packet.insert(packet.end(), reply.words.begin(), reply.words.end());
  if (packet.size() > dpr::kIcmV5MaxWords) packet.resize(dpr::kIcmV5MaxWords);
  std::lock_guard<std::mutex> exchange(exchangeLock_);
  if (HostMovedOn()) return false;
  for (uint32_t i = 0; i < packet.size(); ++i) Word(dpr::kIcmV5Area + i, packet[i]);
  Word(dpr::kIcmStatus, 0);
  Word(dpr::kIcmSize, oversized_.load() ? (dpr::kIcmV5MaxWords + 1) * 4 : static_cast<uint32_t>(packet.size() * 4));
  Word(dpr::kIcmReplyFlag, 0);
  Word(dpr::kCommand, 0);
  return true;
}

void SimulatedCard::IcmOld() {
  const uint32_t total = std::min(Word(dpr::kIcmOldTotal), dpr::kIcmOldMaxWords);
  const uint32_t capacity = Word(dpr::kIcmOldCapacity);
  std::vector<uint32_t> words;
  uint32_t chunk = std::min(Word(dpr::kIcmSize), dpr::kIcmOldFirstChunk);
  for (uint32_t i = 0; i < chunk; ++i) words.push_back(Word(dpr::kIcmOldFirstData + i));
  Word(dpr::kIcmSize, dpr::kChunkTaken);
  while (words.size() < total) {
    if (!WaitWord(dpr::kIcmSize, [](uint32_t v) { return v != dpr::kChunkTaken; })) return;
    chunk = std::min(Word(dpr::kIcmSize), dpr::kIcmOldChunk);
    if (chunk == 0) break;
    for (uint32_t i = 0; i < chunk; ++i) words.push_back(Word(dpr::kIcmOldData + i));
    Word(dpr::kIcmSize, dpr::kChunkTaken);
  }
  if (!WaitWord(dpr::kIcmSize, [](uint32_t v) { return v == 0; })) return;
  {
    // The request is complete: the host writes nothing more until the reply flag.
    std::lock_guard<std::mutex> exchange(exchangeLock_);
    stepExchange_ = exchangeWrites_;
  }
  const uint64_t start = vm::sys::NowMs();
  // The older form carries the flags in a word of their own.
  std::vector<uint32_t> packed;
  if (words.size() >= 2) {
    packed.push_back((words[0] & 0xFFFF) | ((words[1] & 0xFF) << 16));
    packed.insert(packed.end(), words.begin() + 2, words.end());
  }
  IcmReply reply = Answer(ParseRequest(packed));
  if (replyDelayMs_.load() && !WaitUntilMs(start + replyDelayMs_.load())) return;
  // Up to the first chunk, the reply is tested and written as one step; later chunks each follow
  // the host's taking of the one before.
  std::unique_lock<std::mutex> exchange(exchangeLock_);
  if (HostMovedOn()) return;
  Word(dpr::kIcmStatus, static_cast<uint16_t>(reply.status));
  if (reply.status != 0) {
    Word(dpr::kIcmReplyFlag, 0);
    Word(dpr::kCommand, 0);
    return;
  }
  std::vector<uint32_t> data = reply.words;
  if (oversized_.load()) data.resize(capacity + dpr::kIcmOldChunk, 0);
  size_t sent = 0;
  bool first = true;
  while (sent < data.size()) {
    const uint32_t p = static_cast<uint32_t>(std::min<size_t>(data.size() - sent, dpr::kIcmOldChunk));
    if (!first) {
      if (exchange.owns_lock()) exchange.unlock();
      if (!WaitWord(dpr::kIcmSize, [](uint32_t v) { return v == 0xFFFFFFFFu; })) return;
    }
    for (uint32_t i = 0; i < p; ++i) Word(dpr::kIcmOldData + i, data[sent + i]);
    Word(dpr::kIcmOldDiagnostic, static_cast<uint32_t>(sent));
    Word(dpr::kIcmSize, p);
    if (first) Word(dpr::kIcmReplyFlag, 0);
    first = false;
    sent += p;
  }
  if (first) {
    Word(dpr::kIcmSize, 0);
    Word(dpr::kIcmReplyFlag, 0);
  } else {
    if (exchange.owns_lock()) exchange.unlock();
    if (!WaitWord(dpr::kIcmSize, [](uint32_t v) { return v == 0xFFFFFFFFu; })) return;
    Word(dpr::kIcmSize, 0);
  }
  Word(dpr::kCommand, 0);
}

void SimulatedCard::LoadChunk() {
  const uint32_t address = Word(0);
  const uint32_t length = std::min(Word(1), dpr::kImageEnd - 1);
  uint32_t checksum = length ^ address;
  for (uint32_t i = 0; i < length; ++i) checksum ^= Word(2 + i);
  {
    std::lock_guard<std::mutex> hold(lock_);
    chunkAddresses_.push_back(address);
  }
  Word(1, checksumFault_.load() ? ~checksum : checksum);
  Word(dpr::kResult, 0);
  Word(dpr::kCommand, 0);
}

void SimulatedCard::ImageComplete() {
  // The image in words 2 and on: {length, address, words} chunks up to a 0.
  uint32_t at = 2;
  const uint32_t used = std::min(Word(dpr::kResult), dpr::kImageEnd + 1);
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (at + 1 < used && Word(at) != 0) {
      chunkAddresses_.push_back(Word(at + 1));
      at += 2 + Word(at);
    }
  }
  Word(dpr::kResult, 0);
  Word(dpr::kCommand, 0);
}

void SimulatedCard::Run() {
  entryWord_ = Word(dpr::kResult);
  clockOwned_ = true;
  Word(dpr::kRunStatus, 1);  // starting
  Word(dpr::kResult, 0);
  Word(dpr::kCommand, 0);
  Word(dpr::kFirmwareBuild, build_.load());
  Word(dpr::kRunStatus, runStatus_.load());
}

void SimulatedCard::LoadFpga() {
  const uint32_t total = Word(dpr::kLoadWord1);
  fpgaChunks_ = 0;
  uint32_t received = 0;
  while (received < total) {
    if (!WaitWord(dpr::kFpgaFlag, [](uint32_t v) { return v == 1; })) return;
    const uint32_t chunk = std::min(total - received, dpr::kFpgaChunkWords);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < chunk; ++i) sum = (sum + Word(dpr::kFpgaData + i)) % 65536;
    Word(dpr::kFpgaChecksum, checksumFault_.load() ? (sum + 1) % 65536 : sum);
    received += chunk;
    fpgaChunks_.fetch_add(1);
    Word(dpr::kFpgaFlag, 0);
  }
  clockOwned_ = true;
  Word(dpr::kResult, 0);
  Word(dpr::kCommand, 0);
}

void SimulatedCard::ServiceTerminal() {
  for (;;) {
    const uint32_t read = Word(dpr::kHostToCardRead);
    const uint32_t write = Word(dpr::kHostToCardWrite);
    if (read >= dpr::kFifoSlots || write >= dpr::kFifoSlots || read == write) return;
    const uint8_t c = static_cast<uint8_t>(Word(dpr::kHostToCardSlots + read));
    Word(dpr::kHostToCardRead, (read + 1) % dpr::kFifoSlots);
    TerminalCharacter(c);
  }
}

void SimulatedCard::TerminalCharacter(uint8_t c) {
  std::lock_guard<std::mutex> hold(lock_);
  if (downloading_ >= 0) {
    if (c == kSimCtrlZ) {
      programs_[static_cast<uint8_t>(downloading_)] = download_;
      download_.clear();
      downloading_ = -1;
      Word(dpr::kTextBusy, Word(dpr::kTextBusy) & ~5u);
    } else {
      download_.push_back(static_cast<char>(c));
    }
    return;
  }
  if (c != '\n') {
    lineText_.push_back(static_cast<char>(c));
    return;
  }
  std::string line = std::exchange(lineText_, std::string());
  if (line.size() == 6 && (line.compare(0, 5, "load ") == 0 || line.compare(0, 5, "save ") == 0)) {
    const uint8_t selector = static_cast<uint8_t>(line[5] - '0');
    if (nak_.load()) {
      outgoing_.push_back(kSimNak);
      return;
    }
    outgoing_.push_back(kSimAck);
    if (line[0] == 'l') {
      downloading_ = selector;
      download_.clear();
      Word(dpr::kTextBusy, Word(dpr::kTextBusy) | 5u);
    } else {
      for (char t : programs_[selector]) {
        if (t == '\n') outgoing_.push_back('\r');
        outgoing_.push_back(static_cast<uint8_t>(t));
      }
      outgoing_.push_back(kSimCtrlZ);
    }
    return;
  }
  if (!line.empty()) received_ += line + "\n";
}

void SimulatedCard::DrainOutgoing() {
  std::lock_guard<std::mutex> hold(lock_);
  while (!outgoing_.empty()) {
    const uint32_t read = Word(dpr::kCardToHostRead);
    const uint32_t write = Word(dpr::kCardToHostWrite);
    if (read >= dpr::kFifoSlots || write >= dpr::kFifoSlots) return;
    if ((write + 1) % dpr::kFifoSlots == read) return;  // full: the host reads first
    Word(dpr::kCardToHostSlots + write, outgoing_.front());
    outgoing_.pop_front();
    Word(dpr::kCardToHostWrite, (write + 1) % dpr::kFifoSlots);
  }
}

}  // namespace tavrixpci::sim
