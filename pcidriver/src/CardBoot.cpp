// Bringing a card up and talking to its terminal: reset and boot, application and FPGA loads,
// the two character buffers, and the program text transfers over them.
#include <algorithm>
#include <vector>

#include "common/host/HostErrors.h"
#include "pcidriver/DualPortMap.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/sys/Clock.h"

namespace tavrixpci {

using vm::kernel::DbgPrint;
namespace host = vm::host;

namespace {

// ASCII control codes as they pass through the character buffers, one character to a slot. Ctrl-Z
// ends a program text in both directions.
constexpr uint32_t kCtrlZ = 26;
constexpr uint32_t kAck = 6;
constexpr uint32_t kNak = 21;
constexpr uint32_t kLineFeed = 10;
constexpr uint32_t kCarriageReturn = 13;
constexpr uint32_t kTextTransferMode = 7;
// Longest run of data words sent under one length and address pair. CheckImage and LoadApplication
// must split blocks by the same number, or the size checked would not be the size written.
constexpr uint32_t kMaxChunkWords = 4079;
constexpr uint32_t kDownloadSettleMs = 60000;

// Sets EventsAccepted again on every way out of a reset or load.
class EventsHeldOff {
 public:
  // The flag is not counted: an inner guard that ends sets it to 1 even while an outer one is
  // still alive. Nested use is therefore only right when the inner call is the last thing the
  // outer scope does.
  explicit EventsHeldOff(DEVICE_EXTENSION& dx) : dx_(dx) { dx_.EventsAccepted = 0; }
  ~EventsHeldOff() { dx_.EventsAccepted = 1; }

 private:
  DEVICE_EXTENSION& dx_;
};

// Restores the character-buffer mode word at the end of a text transfer.
class BufferModeSaved {
 public:
  // The old mode is read before the transfer mode is written, so the destructor puts back what
  // stood there on every way out, early returns included.
  explicit BufferModeSaved(DEVICE_EXTENSION& dx) : dx_(dx), saved_(DprReadWord(dx, dpr::kBufferMode)) {
    DprWriteWord(dx_, dpr::kBufferMode, kTextTransferMode);
  }
  ~BufferModeSaved() { DprWriteWord(dx_, dpr::kBufferMode, saved_); }

 private:
  DEVICE_EXTENSION& dx_;
  uint32_t saved_;
};

// ControlRegisterIndex counts 32-bit registers while the port takes byte offsets: index 3 is read
// at offset 12.
uint32_t ReadResetRegister(DEVICE_EXTENSION& dx) { return dx.ControlPortBase->Read32(dx.ControlRegisterIndex * 4); }
void WriteResetRegister(DEVICE_EXTENSION& dx, uint32_t value) {
  dx.ControlPortBase->Write32(dx.ControlRegisterIndex * 4, value);
}

// Waits, sleeping between polls, until word 4095 is not 0; 1010 after lTimeoutGeneral.
int16_t WaitBootReport(DEVICE_EXTENSION& dx, const char* timeoutMessage) {
  const uint64_t start = vm::sys::NowMs();
  for (;;) {
    // The time is checked before the sleep and the event word after it, so a report that arrives
    // during a long last sleep still counts. The message must take a long and two ints, in that
    // order.
    if (ElapsedMs(start) > dx.lTimeoutGeneral) {
      DbgPrint(timeoutMessage, static_cast<long>(ElapsedMs(start)), static_cast<int>(DprReadWord(dx, dpr::kEvent)),
               static_cast<int>(DprReadWord(dx, dpr::kCommand)));
      return host::kErrTimeout;
    }
    SleepTime(dx);
    if (DprReadWord(dx, dpr::kEvent) != 0) return host::kErrSuccess;
  }
}

// One application image block.
struct ImageBlock {
  // Card address of the block's first word; it goes up by one for each data word.
  uint32_t address;
  // Number of data words; 0 is allowed and loads nothing.
  uint32_t count;
  size_t firstWord;  // index of its first data word in the image
};

// Parses and checks the image against the request length and, for the modes that place it in
// the dual-port memory whole, against the image area; nothing is written before this passes.
int16_t CheckImage(std::span<const uint8_t> image, uint32_t* mode, std::vector<ImageBlock>* blocks) {
  // Bytes after the last whole word are ignored. Three header words come first: word 0 goes to the
  // card with the run command, word 1 is the mode and word 2 the block count.
  const size_t words = image.size() / 4;
  if (words < 3) return host::kErrArraySizeOrPointer;
  *mode = GetWord(image, 1);
  const uint32_t count = GetWord(image, 2);
  size_t at = 3;
  size_t areaWords = 0;
  for (uint32_t b = 0; b < count; ++b) {
    // `at` never passes `words`, because each block is checked before it moves on, so this
    // subtraction cannot wrap.
    if (words - at < 2) return host::kErrArraySizeOrPointer;
    ImageBlock block{GetWord(image, at), GetWord(image, at + 1), at + 2};
    // Compared with the words that remain, not by adding the count to the index, so a huge count
    // from the image cannot wrap past the check.
    if (block.count > words - block.firstWord) return host::kErrArraySizeOrPointer;
    at = block.firstWord + block.count;
    // Each chunk costs its data plus two words for length and address: blocks of 100 and 50 words
    // take 102 + 52 = 154. An empty block costs nothing, since the load loop writes nothing for
    // it.
    if (block.count != 0) {
      const size_t chunks = (block.count + kMaxChunkWords - 1) / kMaxChunkWords;
      areaWords += 2 * chunks + block.count;
    }
    blocks->push_back(block);
  }
  if (*mode != 2) {
    // Words 2 to 4093, with the end-of-image 0 of modes 0 and 1.
    const size_t endMark = (*mode == 0 || *mode == 1) ? 1 : 0;
    if (areaWords + endMark > dpr::kImageEnd - 1) return host::kErrNotEnoughMemoryToLoad;
  }
  return host::kErrSuccess;
}

// Takes the settled run status, after LoadApplication has waited out 0 and 1. Values without a
// case here count as a successful start.
int16_t RunStatusToHost(uint32_t value) {
  switch (value) {
    case 95: return host::kErrCanInitFailed;
    case 96: return host::kErrCannotRunApplication;
    case 97: return host::kErrInsufficientMemoryToRun;
    case 98: return host::kErrEepromCrc;
    case 99: return host::kErrInvalidFirmware;
    default: return host::kErrSuccess;
  }
}

}  // namespace

// Drops the run bit for a little over 20 ms with the boot source selected, raises it again, and
// then waits for two boot reports: one after the reset and one after the continue command. The
// self-test result is read only after the second.
int16_t ResetController(DEVICE_EXTENSION& dx, uint32_t bootSource) {
  DbgPrint("             reset 0x%x \n\r", bootSource);
  DbgPrint("**TavrixPci: Reset Controller \n");
  if (!dx.ControlPortBase) return host::kErrPortNotOpen;
  EventsHeldOff events(dx);
  // Cleared before the reset, as WaitBootReport takes whatever is not 0 here for the card's
  // report; an old event would end the wait at once.
  DprWriteWord(dx, dpr::kEvent, 0);
  uint32_t reg = ReadResetRegister(dx) | dpr::kResetRunBit | dpr::kBootSource3Bit;
  WriteResetRegister(dx, reg);
  // Source 3 keeps its select bit set while the run bit is low, source 4 clears both. Another
  // source is refused before the run bit drops, so no reset pulse is given.
  if (bootSource == 3) {
    reg = (reg & ~dpr::kResetRunBit) | dpr::kBootSource3Bit;
  } else if (bootSource == 4) {
    reg &= ~(dpr::kResetRunBit | dpr::kBootSource3Bit);
  } else {
    DbgPrint("**TavrixPci: Bad boot source\n");
    return host::kErrBadBootSource;
  }
  WriteResetRegister(dx, reg);
  // The reset pulse is measured, not slept.
  const uint64_t pulse = vm::sys::NowMs();
  while (ElapsedMs(pulse) <= 20) {
  }
  WriteResetRegister(dx, reg | dpr::kResetRunBit);
  int16_t status = WaitBootReport(dx, "**TavrixPci: Timeout waiting for PCI int: %ld %d %d\n");
  if (status != 0) return status;
  // The first report is cleared before the card is told to go on, or the second wait would see it
  // and return early.
  DprWriteWord(dx, dpr::kEvent, 0);
  DprWriteWord(dx, dpr::kCommand, dpr::kCmdContinueBoot);
  status = WaitBootReport(dx, "**TavrixPci: Timeout(2) waiting for PCI int: %ld %d %d\n");
  if (status != 0) return status;
  return DprReadWord(dx, dpr::kResult) != 0 ? host::kErrSelfTestFailed : host::kErrSuccess;
}

// Mode 2 passes the blocks through the dual-port memory chunk by chunk, each with a checksum, and
// then runs the program. The other modes lay all blocks there one after another: mode 0 then gives
// a command and resets from source 3, mode 1 resets from source 3 before the blocks and from
// source 4 after them.
int16_t LoadApplication(DEVICE_EXTENSION& dx, std::span<const uint8_t> image) {
  DbgPrint("**TavrixPci: Load Application \n");
  uint32_t mode = 0;
  std::vector<ImageBlock> blocks;
  int16_t status = CheckImage(image, &mode, &blocks);
  if (status != 0) {
    DbgPrint("**TavrixPci: image refused %d\n", status);
    return status;
  }
  if (mode == 1) {
    status = ResetController(dx, 3);
    if (status != 0) return status;
  }
  // Taken after the mode 1 reset, whose own guard sets EventsAccepted back to 1 when it returns.
  EventsHeldOff events(dx);
  uint32_t at = 0;
  if (mode != 2) {
    DprWriteWord(dx, dpr::kResult, dx.lMemWidth);
    DprWriteWord(dx, dpr::kLoadWord1, dx.lBusReg);
    at = 2;
  }
  for (const ImageBlock& block : blocks) {
    uint32_t address = block.address;
    for (uint32_t done = 0; done < block.count;) {
      const uint32_t length = std::min(block.count - done, kMaxChunkWords);
      const size_t first = block.firstWord + done;
      if (mode == 2) {
        DprWriteWord(dx, 0, address);
        DprWriteWord(dx, 1, length);
        // XOR of length, address and every data word. Address 0x100 with the two words 1 and 3
        // gives 2 ^ 0x100 ^ 1 ^ 3 = 0x100, which the card must report too.
        uint32_t checksum = length ^ address;
        for (uint32_t i = 0; i < length; ++i) {
          uint32_t word = GetWord(image, first + i);
          checksum ^= word;
          DprWriteWord(dx, 2 + i, word);
        }
        DprWriteWord(dx, dpr::kCommand, dpr::kCmdLoadChunk);
        // The card's checksum is read, and the next chunk written over this one, only after the
        // command has been accepted.
        status = WaitCommandAccepted(dx, dx.lTimeoutGeneral);
        if (status != 0) return status;
        uint32_t card = DprReadWord(dx, dpr::kLoadWord1);
        if (card != checksum) {
          DbgPrint("**TavrixPci: checksum fail host:0x%X pci:0x%X\n", checksum, card);
          return host::kErrChecksumFailure;
        }
        // A block of 5000 words goes as 4079 words at its address and 921 words at its address +
        // 4079.
        address += length;
      } else {
        DprWriteWord(dx, at++, length);
        DprWriteWord(dx, at++, block.address);
        for (uint32_t i = 0; i < length; ++i) DprWriteWord(dx, at++, GetWord(image, first + i));
      }
      done += length;
    }
  }
  if (mode == 0) {
    // A 0 where the next length would stand ends the list. The word count given next includes it:
    // one block of 100 words fills words 2 to 103, the 0 goes to word 104, and 105 is reported.
    DprWriteWord(dx, at, 0);
    DprWriteWord(dx, dpr::kResult, at + 1);
    DprWriteWord(dx, dpr::kCommand, dpr::kCmdImageComplete);
    status = WaitCommandAccepted(dx, dx.lTimeoutGeneral);
    if (status != 0) return status;
    return ResetController(dx, 3);
  }
  if (mode == 1) {
    // The image must be complete, end mark included, before this reset, because no command
    // announces it in mode 1.
    DprWriteWord(dx, at, 0);
    return ResetController(dx, 4);
  }
  DprWriteWord(dx, dpr::kResult, GetWord(image, 0));
  DprWriteWord(dx, dpr::kCommand, dpr::kCmdRun);
  status = WaitCommandAccepted(dx, dx.lTimeoutGeneral);
  if (status != 0) return status;
  const uint64_t start = vm::sys::NowMs();
  uint32_t value = 0;
  for (;;) {
    value = DprReadWord(dx, dpr::kRunStatus);
    if (ElapsedMs(start) > dx.lTimeoutGeneral) {
      DbgPrint("**TavrixPci: Timeout on run: %ld %d %d\n", static_cast<long>(ElapsedMs(start)),
               static_cast<int>(value), static_cast<int>(DprReadWord(dx, dpr::kCommand)));
      return host::kErrTimeout;
    }
    SleepTime(dx);
    // 0 and 1 mean the start has not settled yet; another value ends the wait, error values
    // included.
    if (value != 0 && value != 1) break;
  }
  int16_t result = RunStatusToHost(value);
  ProbeIcmKind(dx);
  return result;
}

// The load command is given once, before any data. Each chunk is then handed over by setting the
// flag to 1 and waiting until it reads 0, and the command's own acceptance is waited for only
// after the last chunk.
int16_t LoadFpga(DEVICE_EXTENSION& dx, std::span<const uint8_t> image) {
  DbgPrint("**TavrixPci: Load FPGA \n");
  EventsHeldOff events(dx);
  const uint32_t total = static_cast<uint32_t>(image.size() / 4);
  DprWriteWord(dx, dpr::kLoadWord1, total);
  DprWriteWord(dx, dpr::kFpgaFlag, 0);
  // Cleared before the command, because during the load a value other than 0 here is taken as the
  // card's error code.
  DprWriteWord(dx, dpr::kResult, 0);
  DprWriteWord(dx, dpr::kCommand, dpr::kCmdLoadFpga);
  for (uint32_t sent = 0; sent < total;) {
    const uint32_t chunk = std::min(total - sent, dpr::kFpgaChunkWords);
    uint32_t hostSum = 0;
    for (uint32_t i = 0; i < chunk; ++i) {
      uint32_t word = GetWord(image, sent + i);
      // Sum modulo 65536: 0xFFFF and then 2 give 1. A 32-bit wrap in the addition does no harm,
      // since 65536 divides 2^32.
      hostSum = (hostSum + word) % 65536;
      DprWriteWord(dx, dpr::kFpgaData + i, word);
    }
    uint32_t readSum = 0;
    // Read back before the flag hands the chunk over, while the words are still as the host wrote
    // them. A difference from hostSum points to the dual-port memory, one from cardSum to what the
    // card read.
    for (uint32_t i = 0; i < chunk; ++i) readSum = (readSum + DprReadWord(dx, dpr::kFpgaData + i)) % 65536;
    DprWriteWord(dx, dpr::kFpgaFlag, 1);
    const uint64_t start = vm::sys::NowMs();
    for (;;) {
      uint32_t error = DprReadWord(dx, dpr::kResult);
      if (error != 0) {
        DbgPrint("**TavrixPci: Error(1): %d \n", static_cast<int>(error));
        return static_cast<int16_t>(error);
      }
      uint32_t flag = DprReadWord(dx, dpr::kFpgaFlag);
      if (ElapsedMs(start) > dx.lTimeoutICM) {
        DbgPrint("**TavrixPci: Timeout waiting for PCI: %ld %d %d\n", static_cast<long>(ElapsedMs(start)),
                 static_cast<int>(flag), static_cast<int>(sent));
        return host::kErrTimeout;
      }
      SleepTime(dx);
      if (flag == 0) break;
    }
    uint32_t cardSum = DprReadWord(dx, dpr::kFpgaChecksum);
    if (hostSum != readSum || readSum != cardSum) {
      DbgPrint("**TavrixPci: Checksum fail: 0x%x 0x%x 0x%x \n", hostSum, readSum, cardSum);
      return host::kErrCorruption;
    }
    sent += chunk;
  }
  return WaitCommandAccepted(dx, dx.lTimeoutICM);
}

// Each buffer is a ring: equal indexes mean empty, and a write index one behind the read index
// means full, so one slot stays unused. The host moves only the read index of the card's buffer
// and the write index of its own. The buffer is looked at before the time, so a time-out of 0
// still gives one try.
int16_t TransferFifoChar(DEVICE_EXTENSION& dx, FifoDirection direction, uint32_t* character, uint32_t timeoutMs) {
  const uint64_t start = vm::sys::NowMs();
  for (;;) {
    if (direction == FifoDirection::CardToHost) {
      uint32_t read = DprReadWord(dx, dpr::kCardToHostRead);
      uint32_t write = DprReadWord(dx, dpr::kCardToHostWrite);
      // An index outside the ring would address words beyond the slots, so the transfer stops
      // before touching any.
      if (read >= dpr::kFifoSlots || write >= dpr::kFifoSlots) return host::kErrPseudoSerialCorrupt;
      if (read != write) {
        *character = DprReadWord(dx, dpr::kCardToHostSlots + read);
        // Moved only after the character is copied out, as this frees the slot for the card to
        // fill again.
        DprWriteWord(dx, dpr::kCardToHostRead, (read + 1) % dpr::kFifoSlots);
        return host::kErrSuccess;
      }
    } else {
      uint32_t read = DprReadWord(dx, dpr::kHostToCardRead);
      uint32_t write = DprReadWord(dx, dpr::kHostToCardWrite);
      if (read >= dpr::kFifoSlots || write >= dpr::kFifoSlots) return host::kErrPseudoSerialCorrupt;
      if ((write + 1) % dpr::kFifoSlots != read) {
        // The slot is filled before the write index moves; the other way round the card could take
        // an old character.
        DprWriteWord(dx, dpr::kHostToCardSlots + write, *character);
        DprWriteWord(dx, dpr::kHostToCardWrite, (write + 1) % dpr::kFifoSlots);
        return host::kErrSuccess;
      }
    }
    // Empty or full: poll again until the time-out, or with time-out 0 until the tick moves.
    const uint32_t elapsed = ElapsedMs(start);
    if (timeoutMs == 0 ? elapsed > 0 : elapsed > timeoutMs) {
      return direction == FifoDirection::CardToHost ? host::kErrReceiveBufferEmpty : host::kErrTransmitBufferFull;
    }
  }
}

int16_t SendTargetCommand(DEVICE_EXTENSION& dx, const char command[4], uint8_t selector) {
  // Empties the card's buffer first, so that an ACK or NAK left from earlier is not taken as the
  // answer to this command.
  for (;;) {
    uint32_t character = 0;
    int16_t status = TransferFifoChar(dx, FifoDirection::CardToHost, &character, 0);
    if (status == host::kErrReceiveBufferEmpty) break;
    if (status != 0) {
      DbgPrint("**TavrixPci: Buffer clear fail \n");
      return status;
    }
  }
  // For "load" and selector 2 the line is LF, "load 2", LF. The command is exactly four
  // characters, with no NUL needed.
  const uint32_t line[8] = {kLineFeed,
                            static_cast<uint8_t>(command[0]),
                            static_cast<uint8_t>(command[1]),
                            static_cast<uint8_t>(command[2]),
                            static_cast<uint8_t>(command[3]),
                            ' ',
                            static_cast<uint32_t>('0' + selector) & 0xFF,
                            kLineFeed};
  for (uint32_t c : line) {
    uint32_t character = c;
    int16_t status = TransferFifoChar(dx, FifoDirection::HostToCard, &character, dx.lTimeoutICM);
    if (status != 0) {
      DbgPrint("**TavrixPci: send command fail \n");
      return status;
    }
  }
  for (;;) {
    uint32_t character = 0;
    // Characters other than ACK and NAK, such as an echo, are skipped. The time-out starts anew
    // for each character, so the whole wait can last longer than lTimeoutICM.
    int16_t status = TransferFifoChar(dx, FifoDirection::CardToHost, &character, dx.lTimeoutICM);
    if (status != 0) {
      DbgPrint("**TavrixPci: unexpected exit %d \n", status);
      return status;
    }
    if (character == kAck) return host::kErrSuccess;
    if (character == kNak) return host::kErrControllerNak;
  }
}

int16_t DownloadProgramText(DEVICE_EXTENSION& dx, std::span<const uint8_t> input) {
  // The first input byte selects the program and the rest is its text. The caller must pass at
  // least one byte.
  const uint8_t selector = input[0];
  std::span<const uint8_t> text = input.subspan(1);
  // A text without its Ctrl-Z would leave the card taking text in, and the device held for the
  // whole settling time: it is refused before the card is touched.
  if (std::find(text.begin(), text.end(), static_cast<uint8_t>(kCtrlZ)) == text.end())
    return host::kErrArraySizeOrPointer;
  int16_t status = 0;
  {
    // The scope ends before the settling wait, so the former buffer mode is back while the card
    // finishes, and also when the transfer fails.
    BufferModeSaved mode(dx);
    DprWriteWord(dx, dpr::kCommand, dpr::kCmdBreak);
    status = DprHandshake(dx, dpr::kCommand, 0, true, false, dx.lTimeoutICM);
    if (status != 0) {
      DbgPrint("**TavrixPci: Timeout VORN Break \n");
      return status;
    }
    status = SendTargetCommand(dx, "load", selector);
    if (status != 0) {
      DbgPrint("**TavrixPci: Target ready fail \n");
      return status;
    }
    // The text ends with its Ctrl-Z; nothing past the request's input is read.
    for (uint8_t byte : text) {
      // Lines go to the card with LF alone: "A", CR, LF is sent as "A", LF. The upload puts the CR
      // back.
      if (byte == kCarriageReturn) continue;
      uint32_t character = byte;
      status = TransferFifoChar(dx, FifoDirection::HostToCard, &character, dx.lTimeoutICM);
      // The Ctrl-Z is itself sent before the loop stops; bytes after it are not.
      if (status != 0 || byte == kCtrlZ) break;
    }
  }
  if (status != 0) return status;
  const uint64_t start = vm::sys::NowMs();
  // Waits until bits 0 and 2 are both clear; other bits of the word do not hold up the return.
  while ((DprReadWord(dx, dpr::kTextBusy) & 5) != 0) {
    if (ElapsedMs(start) > kDownloadSettleMs) return host::kErrTimeout;
    SleepTime(dx);
  }
  return host::kErrSuccess;
}

void UploadProgramText(DEVICE_EXTENSION& dx, uint8_t selector, std::span<uint8_t> output) {
  if (output.size() < 8) {
    // No room for the status and the byte count.
    PutStatus(output, host::kErrNotEnoughMemoryToLoad);
    return;
  }
  // The output starts with two words, the status and the byte count, and the text follows from
  // byte 8.
  std::span<uint8_t> text = output.subspan(8);
  size_t count = 0;
  int16_t status = 0;
  {
    BufferModeSaved mode(dx);
    status = SendTargetCommand(dx, "save", selector);
    if (status != 0) {
      DbgPrint("**TavrixPci: Target ready fail \n");
    } else {
      for (;;) {
        uint32_t character = 0;
        status = TransferFifoChar(dx, FifoDirection::CardToHost, &character, dx.lTimeoutICM);
        if (status != 0) break;
        const uint8_t byte = static_cast<uint8_t>(character);
        if (byte == kCtrlZ) break;
        // Line feeds from the card are dropped and one is added after each CR, so lines end in CR
        // LF whether the card sends CR or CR LF.
        if (byte == kLineFeed) continue;
        // A CR needs room for its LF as well, so the pair is never split: with one byte left, a
        // letter still fits but a CR ends the upload with an error.
        const size_t needed = byte == kCarriageReturn ? 2 : 1;
        if (count + needed > text.size()) {
          status = host::kErrNotEnoughMemoryToLoad;
          break;
        }
        text[count++] = byte;
        if (byte == kCarriageReturn) text[count++] = static_cast<uint8_t>(kLineFeed);
      }
    }
  }
  // Written after a failure too: the count then tells how much text arrived before the error.
  PutWord(output, 1, static_cast<uint32_t>(count));
  PutStatus(output, status);
}

}  // namespace tavrixpci
