// The emulated card's boot loader: the COFF chunks written into the DPR, the entry point, the start
// of the loaded firmware, and the HEX loader in its two modes (text records one at a time, or data
// words in blocks with a sum per block).
#include <algorithm>

#include "CardWords.h"
#include "oldercard/EmulatedOlderCard.h"

namespace oldercard {

using namespace words;

namespace {
constexpr uint32_t kLoadChunk = 5, kStart = 6, kEntry = 8, kLoadRaw = 9, kHexRecords = 16, kHexBlocks = 17;
constexpr uint32_t kRecordMode = 1003;
constexpr uint32_t kFirstWordCell = 3, kLastWordCell = 4080, kBlockSumCell = 4082;
constexpr uint32_t kRecordRejected = 1040;

// Takes upper-case digits only; a lower-case one gives -1, which makes HexRecords reject the
// record.
int HexDigit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
}  // namespace

// True means the code belongs to the loader, even if its transfer was broken off. False leaves the
// code unhandled, with the mailboxes untouched; the HEX codes end there on an ISA card.
bool EmulatedOlderCard::BootCommand(uint32_t code) {
  switch (code) {
    case kLoadChunk:
    case kLoadRaw: {
      const uint32_t count = Word(2) & 0xFFFF;
      std::vector<uint32_t> chunk;
      // The data longs start at word 3, two words apart (3, 5, 7). A count larger than the DPR
      // holds yields a shorter chunk, not a read far past its end.
      for (uint32_t i = 0; i < count && 3 + 2 * i < words_; ++i) chunk.push_back(LongAt(3 + 2 * i));
      {
        std::lock_guard hold(lock_);
        loaded_.chunks.emplace_back(LongAt(0), std::move(chunk));
      }
      BootDone();
      return true;
    }
    case kEntry: {
      std::lock_guard hold(lock_);
      loaded_.entryPoint = LongAt(0);
    }
      BootDone();
      return true;
    case kStart: {
      std::lock_guard hold(lock_);
      loaded_.entryPoint = LongAt(0);
      ++loaded_.starts;
    }
      FreshStart();
      // Has to follow FreshStart, which clears this word or sets it to 1, and precede BootDone,
      // which tells the host that the command is finished.
      Word(kStartStatus, startStatus_.load());
      BootDone();
      return true;
    case kHexBlocks:
      if (isa_) return false;
      // The host gives this command twice: the first answers in word 0 which mode the loader
      // wants, the second runs the transfer. HexBlocks and HexRecords clear the flag, so the next
      // load begins with the question again.
      if (!hexQueried_) {
        Word(0, hexRecordMode_.load() ? kRecordMode : 0);
        hexQueried_ = true;
        Word(CommandMailbox(), 0);
      } else {
        HexBlocks();
      }
      return true;
    case kHexRecords:
      if (isa_) return false;
      HexRecords();
      return true;
    default:
      return false;
  }
}

// The loaded firmware starts over the DPR the loader filled with data: its words from scratch.
// The block loader's answer cells stay for the host to read.
void EmulatedOlderCard::FreshStart(bool keepLoaderCells) {
  for (uint32_t addr = 0; addr < words_; ++addr) {
    // The mailboxes belong to the command still in progress; the caller clears the command mailbox
    // once everything else is in place.
    if (addr == CommandMailbox() || addr == HostMailbox()) continue;
    if (keepLoaderCells && (addr <= 2 || addr == kBlockSumCell)) continue;
    Word(addr, 0);
  }
  Word(kFirmwareLevel, config_.firmwareLevel);
  if (!isa_) Word(kStartStatus, 1);
}

void EmulatedOlderCard::BootDone() {
  // The answer goes in before the command mailbox is cleared, so a host polling for the zero finds
  // it there.
  Word(HostMailbox(), bootAnswer_.load());
  Word(CommandMailbox(), 0);
}

// The heartbeat stands still while the loader's transfer runs (its word carries data).
class EmulatedOlderCard::BootTransfer {
 public:
  // Tied to scope so that each early return of a transfer lets the heartbeat run again.
  explicit BootTransfer(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~BootTransfer() { flag_ = false; }
  BootTransfer(const BootTransfer&) = delete;
  BootTransfer& operator=(const BootTransfer&) = delete;

 private:
  std::atomic<bool>& flag_;
};

void EmulatedOlderCard::HexBlocks() {
  BootTransfer transfer(bootTransfer_);
  hexQueried_ = false;
  // Only host writes to the command mailbox raise this count. When it changes, Await returns false
  // and the transfer is dropped, keeping the blocks taken so far.
  const uint64_t command = commandWrites_.load();
  const uint32_t count = Word(1);
  // 4080 - 3 + 1 = 4078 words, so a load of 5000 words comes as 4078 and then 922.
  const uint32_t perBlock = kLastWordCell - kFirstWordCell + 1;
  uint32_t received = 0;
  while (received < count) {
    if (!Await([this] { return Word(2) == 1; }, 0, command)) return;
    const uint32_t n = std::min(count - received, perBlock);
    uint32_t sum = 0;
    std::vector<uint32_t> block;
    for (uint32_t i = 0; i < n; ++i) {
      block.push_back(Word(kFirstWordCell + i));
      sum += block.back();
    }
    {
      std::lock_guard hold(lock_);
      loaded_.hexWords.insert(loaded_.hexWords.end(), block.begin(), block.end());
    }
    // The sum must be in its cell before word 2 goes back to 0, since that zero tells the host the
    // block was taken. Only the low 16 bits are reported.
    Word(kBlockSumCell, (sum + (blockSumFault_.load() ? 1 : 0)) & 0xFFFF);
    received += n;
    Word(2, 0);
  }
  // The driver starts the firmware it loaded.
  FreshStart(true);
  Word(0, 0);
  Word(CommandMailbox(), 0);
}

void EmulatedOlderCard::HexRecords() {
  BootTransfer transfer(bootTransfer_);
  hexQueried_ = false;
  const uint64_t command = commandWrites_.load();
  for (;;) {
    if (!Await([this] { return Word(1) == 1; }, 0, command)) return;
    const int high = HexDigit(Word(3)), low = HexDigit(Word(4));
    bool valid = Word(2) == ':' && high >= 0 && low >= 0;
    std::vector<uint8_t> bytes;
    if (valid) {
      // Length byte, two address bytes, type and checksum make 5, plus the data. A length of 10
      // hex gives 21 bytes, so 42 digits in words 3 to 44.
      const uint32_t total = 5 + static_cast<uint32_t>(high * 16 + low);
      for (uint32_t i = 0; i < total && valid; ++i) {
        const int h = HexDigit(Word(3 + 2 * i)), l = HexDigit(Word(4 + 2 * i));
        valid = h >= 0 && l >= 0;
        bytes.push_back(static_cast<uint8_t>(h * 16 + l));
      }
    }
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    // The bytes, checksum included, must add up to 0 modulo 256: 00 00 00 01 FF gives 0x100, which
    // passes.
    if (!valid || (sum & 0xFF) != 0) {
      Word(0, kRecordRejected);
      Word(1, 0);
      Word(CommandMailbox(), 0);
      return;
    }
    // Byte 3 is the record type; it exists because a valid record has at least 5 bytes.
    const bool end = bytes[3] == 1;
    if (!end) {
      std::lock_guard hold(lock_);
      ++loaded_.hexRecords;
      // Data bytes are stored one per word, without the four header bytes and the checksum.
      // Records of other types are only counted.
      if (bytes[3] == 0) loaded_.hexWords.insert(loaded_.hexWords.end(), bytes.begin() + 4, bytes.end() - 1);
    }
    if (end) {
      FreshStart();
      Word(CommandMailbox(), 0);
      return;
    }
    Word(1, 0);
  }
}

// The first Ring lets a waiting firmware notice the reset and give up its wait. The boot source
// and the pending flag are set before the reset is released, so the firmware never runs on without
// them.
void EmulatedOlderCard::PulseReset(int bootSource) {
  resetHeld_ = true;
  Word(HostMailbox(), 0xFFFF);
  Ring();
  bootSource_ = bootSource;
  Word(HostMailbox(), 1);
  bootPending_ = true;
  resetHeld_ = false;
  Ring();
}

void EmulatedOlderCard::SetHexRecordMode(bool records) { hexRecordMode_ = records; }
void EmulatedOlderCard::SetBootCommandAnswer(uint16_t answer) { bootAnswer_ = answer; }
void EmulatedOlderCard::SetStartStatus(uint32_t status) { startStatus_ = status; }
void EmulatedOlderCard::SetBlockSumFault(bool on) { blockSumFault_ = on; }

BootLoad EmulatedOlderCard::Loaded() const {
  std::lock_guard hold(lock_);
  return loaded_;
}

}  // namespace oldercard
