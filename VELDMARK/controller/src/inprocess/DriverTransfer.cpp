// Program text and firmware through the older driver: the text and the COFF sections in one
// request each, the HEX image through the PCI card's boot loader (record by record, or as data
// words in blocks or in one bulk request).
#include <fstream>
#include <iterator>
#include <new>
#include <string_view>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "VELDMARK/controller/inprocess/FirmwareImages.h"
#include "VELDMARK/controller/inprocess/TransferErrors.h"
#include "common/host/HostErrors.h"

namespace veld {

namespace host = vm::host;

namespace driver_transfer {

constexpr uint8_t kTextEnd = 26;
constexpr size_t kUploadBytes = 1500000;
constexpr size_t kSmallLoadWords = 4091;
constexpr uint16_t kCoffExecutable = 0x2;
constexpr uint16_t kCoffRejectedFlags = 0x10 | 0x20;
constexpr uint32_t kHexWaitMs = 500;
constexpr int32_t kCellControl = 0;
// Cell 1 serves both protocols: in record mode it is the flag that hands over one record, in block
// mode it holds the total word count. Cell 2 is shared in the same way.
constexpr int32_t kCellState = 1;
constexpr int32_t kCellCount = 1;
constexpr int32_t kCellBlockReady = 2;
constexpr int32_t kCellFirstText = 2;
constexpr int32_t kCellFirstWord = 3;
constexpr int32_t kCellLastWord = 4080;
constexpr int32_t kCellBlockSum = 4082;

}  // namespace driver_transfer

using namespace driver_transfer;

// Reads the whole file and checks its lines before DownloadProgramText is called, so a line that
// is too long is reported before any of the text goes out. The callbacks and the progress record
// are not used.
int16_t CTVX_Win32::DownloadProgram(const std::string& path, int32_t mode, const LineCallback&, const TransferAbort&,
                                    int32_t* lineNumber, TransferProgress*) {
  if (!Device()) return host::kErrPortNotOpen;
  if (mode < 1 || mode > 3) return host::kErrIncorrectFileType;
  std::ifstream in(path, std::ios::binary);
  if (!in) return transfer::kErrFileCannotBeOpened;
  std::vector<uint8_t> text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    return host::kErrNotEnoughMemory;
  }
  if (in.bad()) return host::kErrFileReadWrite;
  // The first line may hold the maximum before its newline, every later one with it.
  const size_t limit = static_cast<size_t>(GetMaxLineLength());
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  int32_t line = 1;
  // With a limit of 80, a first line of 80 characters plus newline passes, while a second line of
  // the same length counts as 81 and is refused. A last line without a newline counts its
  // characters alone.
  for (size_t start = 0; start < view.size(); ++line) {
    const size_t end = view.find('\n', start);
    const bool newline = end != std::string_view::npos;
    const size_t length = (newline ? end : view.size()) - start;
    if ((line == 1 ? length : length + (newline ? 1 : 0)) > limit) {
      if (lineNumber) *lineNumber = line;
      return transfer::kErrLineTooLong;
    }
    if (!newline) break;
    start = end + 1;
  }
  // The end mark is added after the line check, so it does not count toward a line's length; an
  // empty file is sent as this one byte.
  text.push_back(kTextEnd);
  return DownloadProgramText(mode, text);
}

int16_t CTVX_Win32::UploadProgram(const std::string& path, int32_t mode, const LineCallback&, const TransferAbort&,
                                  TransferProgress*) {
  if (!Device()) return host::kErrPortNotOpen;
  if (mode < 1 || mode > 3) return host::kErrIncorrectFileType;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return transfer::kErrFileCannotBeOpened;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(kUploadBytes);
  } catch (const std::bad_alloc&) {
    return host::kErrNotEnoughMemory;
  }
  uint32_t length = 0;
  if (int16_t err = UploadProgramText(mode, buffer, &length)) return err;
  // The length is the one announced and can exceed what was copied, so it is checked before the
  // write reads that many bytes from the buffer.
  if (length > kUploadBytes) return transfer::kErrUploadTooLong;
  out.write(reinterpret_cast<const char*>(buffer.data()), length);
  // Closing flushes the stream, so a failure of the last write shows in the state tested next.
  out.close();
  return out ? host::kErrSuccess : host::kErrFileReadWrite;
}

int16_t CTVX_Win32::LoadCOFF(const std::string& path, int32_t loadMode) {
  CoffImage image;
  int16_t err = ReadCoffImage(path, &image);
  if (err == transfer::kErrShortSectionRead) return host::kErrFileReadWrite;
  if (err) return err;
  // Flags 0x0103 pass because 0x2 is set and 0x10 and 0x20 are clear; 0x0113 fails on 0x10.
  if ((image.flags & kCoffExecutable) == 0 || (image.flags & kCoffRejectedFlags) != 0)
    return host::kErrFileNotExpectedFormat;
  // A file without an optional header leaves the kept value alone, and LastEntryPoint below then
  // gives the entry of an earlier load, or zero if there was none.
  if (image.hasEntry) KeepEntryPoint(image.entryPoint);
  std::vector<SectionBlock> blocks;
  for (SectionBlock& section : image.sections) {
    if (section.words.empty()) continue;
    if (loadMode != 1 && loadMode != 2 && section.words.size() > kSmallLoadWords) return host::kErrNotEnoughMemory;
    blocks.push_back(std::move(section));
  }
  return LoadSections(blocks, LastEntryPoint(), loadMode);
}

// This card's firmware starts itself once loaded.
int16_t CTVX_Win32::StartFirmware() { return host::kErrNotAvailableOnPlatform; }

// Probes the loader with the block command, then takes one of three ways: record by record if the
// loader answers with that mode, else one bulk request if QueryBulkLoad succeeded, else blocks
// with a checksum handshake.
int16_t CTVX_Win32::LoadHexImage(const std::string& path) {
  std::vector<HexRecord> records;
  if (int16_t err = ReadHexImage(path, &records)) return err;
  // Every record is checked before the first goes to the card.
  for (const HexRecord& r : records) {
    if (!r.ChecksumOk()) return host::kErrFileReadWrite;
  }
  auto cell = [this](int32_t at, int32_t* value) { return ReadDPRLong(at, value); };
  auto put = [this](int32_t at, int32_t value) { return WriteCell(at, value, true); };
  auto command = [this](int16_t code) { return WriteCommandMailbox(code); };
  // Until `ready` holds, for at most 500 ms: a nonzero control cell is the loader's answer.
  auto waitFor = [&](auto ready) -> int16_t {
    const uint32_t start = GetTickMs();
    for (;;) {
      // The control cell is read before the ready test, so an error the loader has reported wins
      // over a flag that has been cleared as well.
      int32_t control = 0;
      if (int16_t err = cell(kCellControl, &control)) return err;
      if (control != 0) return static_cast<int16_t>(control);
      if (ready()) return host::kErrSuccess;
      if (vm::sys::TickIsAfter(GetTickMs(), start + kHexWaitMs)) return host::kErrTimeout;
      PollPause();
    }
  };
  auto cellIsZero = [&](int32_t at) {
    return [&, at] {
      int32_t value = 0;
      return cell(at, &value) == host::kErrSuccess && value == 0;
    };
  };

  const bool bulk = QueryBulkLoad() == host::kErrSuccess;
  // Cleared first, so that a nonzero value read later is the loader's answer and not one left from
  // before.
  if (int16_t err = put(kCellControl, 0)) return err;
  command(kBootHexBlocks);
  {
    const uint32_t start = GetTickMs();
    for (;;) {
      int32_t mailbox = 0;
      if (ReadDPRLong(GetCommandMailbox(), &mailbox) == host::kErrSuccess && mailbox == 0) break;
      // Running out of time here is no error: the control cell is read next whichever way the loop
      // ends.
      if (vm::sys::TickIsAfter(GetTickMs(), start + kHexWaitMs)) break;
      PollPause();
    }
  }
  int32_t loaderMode = 0;
  if (int16_t err = cell(kCellControl, &loaderMode)) return err;

  if (loaderMode == kBootRecordMode) {
    if (int16_t err = put(kCellState, 0)) return err;
    if (int16_t err = put(kCellControl, 0)) return err;
    if (int16_t err = command(kBootHexRecords)) return err;
    for (const HexRecord& r : records) {
      // The flag must be back at zero before the text cells are overwritten with the next record,
      // and it is raised again only after the last character.
      if (int16_t err = waitFor(cellIsZero(kCellState))) return err;
      for (size_t i = 0; i < r.text.size(); ++i) {
        if (int16_t err = put(kCellFirstText + static_cast<int32_t>(i), static_cast<uint8_t>(r.text[i]))) return err;
      }
      if (int16_t err = put(kCellState, 1)) return err;
    }
    return waitFor(cellIsZero(kCellState));
  }

  std::vector<uint32_t> words;
  if (int16_t err = HexBlockWords(records, &words)) return err;
  if (bulk) return BulkLoad(words);
  if (int16_t err = put(kCellCount, static_cast<int32_t>(words.size()))) return err;
  if (int16_t err = put(kCellBlockReady, 0)) return err;
  if (int16_t err = put(kCellControl, 0)) return err;
  if (int16_t err = command(kBootHexBlocks)) return err;
  // Cells 3 to 4080 inclusive give 4078 words, so 10000 words go as blocks of 4078, 4078 and 1844.
  const size_t perBlock = static_cast<size_t>(kCellLastWord - kCellFirstWord + 1);
  for (size_t at = 0; at < words.size(); at += perBlock) {
    const size_t n = std::min(perBlock, words.size() - at);
    uint16_t sent = 0, back = 0;
    for (size_t i = 0; i < n; ++i) {
      if (int16_t err = put(kCellFirstWord + static_cast<int32_t>(i), static_cast<int32_t>(words[at + i]))) return err;
      // The sum is kept to 16 bits: 300 words of 255 add up to 76500, which is kept as 10964.
      sent = static_cast<uint16_t>(sent + words[at + i]);
    }
    for (size_t i = 0; i < n; ++i) {
      int32_t value = 0;
      if (int16_t err = cell(kCellFirstWord + static_cast<int32_t>(i), &value)) return err;
      back = static_cast<uint16_t>(back + static_cast<uint32_t>(value));
    }
    if (int16_t err = put(kCellBlockReady, 1)) return err;
    if (int16_t err = waitFor(cellIsZero(kCellBlockReady))) return err;
    int32_t sum = 0;
    if (int16_t err = cell(kCellBlockSum, &sum)) return err;
    // Three sums must agree: what was sent, what the cells gave back, and the loader's own. The
    // last is compared as a full 32-bit value, so its upper half must be zero.
    if (static_cast<uint32_t>(sum) != sent || sent != back) return host::kErrCorruption;
  }
  const uint32_t start = GetTickMs();
  // Unlike the wait after the first command, a mailbox still busy after 500 ms is an error here.
  // Once it clears, the control cell holds the final result, zero for success.
  for (;;) {
    int32_t mailbox = 0;
    if (ReadDPRLong(GetCommandMailbox(), &mailbox) == host::kErrSuccess && mailbox == 0) break;
    if (vm::sys::TickIsAfter(GetTickMs(), start + kHexWaitMs)) return host::kErrTimeout;
    PollPause();
  }
  int32_t result = 0;
  if (int16_t err = cell(kCellControl, &result)) return err;
  return static_cast<int16_t>(result);
}

}  // namespace veld
