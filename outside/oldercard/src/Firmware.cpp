// The emulated card's firmware: one thread that follows the host through the DPR. Each protocol
// is written as the straight sequence the card follows; a wait for the host gives up when the
// firmware halts or the host writes a new command.
#include <algorithm>

#include "CardWords.h"
#include "oldercard/EmulatedOlderCard.h"

namespace oldercard {

using namespace words;

void EmulatedOlderCard::FirmwareLoop() {
  uint64_t handled = commandWrites_.load();
  while (!quit_.load()) {
    const uint64_t seen = Rung();
    if (!Halted()) {
      Tick();
      if (bootPending_.exchange(false)) {
        Boot();
        handled = commandWrites_.load();
        continue;
      }
      const uint64_t command = commandWrites_.load();
      if (command != handled) {
        handled = command;
        const uint32_t code = Word(CommandMailbox());
        if (code == kCommandRequest) {
          Request();
          continue;
        }
        if (code == kCommandProductInfo && !isa_) {
          ProductInfo();
          continue;
        }
        if (BootCommand(code)) continue;
      }
      if (ServiceTerminal() || ServiceHandshake()) continue;
    }
    Park(seen, vm::sys::Clock::kNoDeadline);
  }
}

void EmulatedOlderCard::Boot() {
  boots_.fetch_add(1);
  if (bootFailure_.load()) {
    Word(HostMailbox(), kBootFailed);
    return;
  }
  for (uint32_t addr : {kDone, CommandMailbox(), kTxRead, kTxWrite, kRxRead, kRxWrite}) Word(addr, 0);
  Cell(0, 0);
  Cell(1, 0);
  hexQueried_ = false;
  // The boot loader offers the PCI card's product information until firmware is started.
  Word(kStartStatus, isa_ ? 0 : 1);
  Word(kFirmwareLevel, config_.firmwareLevel);
  Word(HostMailbox(), 0);
}

void EmulatedOlderCard::Request() {
  const uint64_t command = commandWrites_.load();
  AnswerDelays delays;
  RequestHandler handler;
  {
    std::lock_guard hold(lock_);
    delays = delays_;
    handler = handler_;
  }
  CardRequest request;
  request.function = static_cast<uint16_t>(Cell(0) & 0xFFFF);
  uint32_t block = Cell(1);
  const uint32_t total = Cell(2);
  request.replyWords = Cell(3);
  request.segmentCount = std::min<uint32_t>(Cell(4), 3);
  for (uint32_t i = 0; i < request.segmentCount; ++i) request.segmentStarts[i] = Cell(5 + i);

  // The request stream, block by block.
  uint32_t dataCell = 5 + request.segmentCount;
  while (block > 0 && request.words.size() < total) {
    for (uint32_t j = 0; j < block && 2 + j < window_ && dataCell + j < window_; ++j)
      request.words.push_back(Cell(dataCell + j));
    ++request.blocks;
    if (!Delay(delays.blockAck, command)) return;
    Cell(1, kAck);
    if (request.words.size() >= total) {
      if (!Await([this] { return CellLow(1) != kAck; }, 0, command)) return;
      break;
    }
    if (!Await([this] { return CellLow(1) != kAck; }, 0, command)) return;
    block = CellLow(1);
    dataCell = 2;
  }

  CardReply reply = handler(request);
  requests_.fetch_add(1);
  {
    std::lock_guard hold(lock_);
    last_ = request;
  }
  if (oversized_.load()) reply.words.resize(request.replyWords + 1, 0);
  Cell(0, static_cast<uint16_t>(reply.status));

  const uint32_t perBlock = window_ - 2;
  size_t sent = 0;
  auto putBlock = [&] {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(reply.words.size() - sent, perBlock));
    for (uint32_t j = 0; j < n; ++j) Cell(2 + j, reply.words[sent + j]);
    sent += n;
    Cell(1, n);
    return n;
  };
  uint32_t n = 0;
  if (reply.status == 0) n = putBlock();
  if (!Delay(delays.done, command)) return;
  Word(kDone, 0);
  while (n > 0) {
    if (!Await([this] { return CellLow(1) == kAck; }, 0, command)) return;
    if (!Delay(delays.replyBlock, command)) return;
    n = putBlock();
  }
  if (!Delay(delays.mailbox, command)) return;
  // The host mailbox carries the controller's own messages (an event's byte); a request leaves it.
  Word(CommandMailbox(), 0);
}

void EmulatedOlderCard::ProductInfo() {
  if (Word(kStartStatus) == 1) {
    std::vector<uint32_t> cells;
    {
      std::lock_guard hold(lock_);
      cells = productInfo_;
    }
    for (size_t i = 0; i < cells.size(); ++i) Word(kFirstProductCell + static_cast<uint32_t>(i), cells[i]);
    Cell(0, 0);
  }
  Word(CommandMailbox(), 0);
}

// Takes what the host wrote into the transmit ring and passes waiting characters into the
// receive ring as it has room. Corrupt indexes stop the rings until the host repairs them.
bool EmulatedOlderCard::ServiceTerminal() {
  const uint32_t txRead = Word(kTxRead), txWrite = Word(kTxWrite);
  if (txRead >= kRing || txWrite >= kRing || Word(kRxRead) >= kRing || Word(kRxWrite) >= kRing) return false;
  bool worked = false;
  std::string fresh;
  TerminalHandler handler;
  {
    std::lock_guard hold(lock_);
    for (uint32_t r = txRead; r != txWrite; r = (r + 1) % kRing) {
      fresh.push_back(static_cast<char>(Word(kTxRing + r) & 0xFF));
      Word(kTxRead, (r + 1) % kRing);
      worked = true;
    }
    received_ += fresh;
    handler = terminalHandler_;
  }
  if (!fresh.empty()) {
    const std::string reply = handler ? handler(fresh) : terminal_.Feed(fresh);
    std::lock_guard hold(lock_);
    outgoing_.insert(outgoing_.end(), reply.begin(), reply.end());
  }
  std::lock_guard hold(lock_);
  const uint32_t rxRead = Word(kRxRead);
  uint32_t w = Word(kRxWrite);
  while (!outgoing_.empty() && (w + 1) % kRing != rxRead) {
    Word(kRxRing + w, outgoing_.front());
    outgoing_.pop_front();
    w = (w + 1) % kRing;
    Word(kRxWrite, w);
    worked = true;
  }
  return worked;
}

// The handshake: bit 0 of word 1 follows bit 0 of word 0.
bool EmulatedOlderCard::ServiceHandshake() {
  const uint32_t out = Word(kHandshakeOut) & 1, in = Word(kHandshakeIn);
  if ((in & 1) == out) return false;
  Word(kHandshakeIn, (in & ~1u) | out);
  return true;
}

}  // namespace oldercard
