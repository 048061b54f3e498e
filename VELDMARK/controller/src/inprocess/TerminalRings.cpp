// The controller's terminal through the two 64-character rings of the DPR, and the terminal
// operations built on them.
#include "VELDMARK/controller/inprocess/CTVXBase.h"

#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace host = vm::host;
using vm::sys::TickIsAfter;

namespace {
constexpr uint32_t kQuickTimeoutMs = 5;
}

// Every byte read or written passes this check first, as the indexes are used as offsets into
// shared memory. The unsigned cast catches negative values too: -1 becomes 65535, which is beyond
// the ring.
int16_t CTVXBase::CheckRings() {
  for (int32_t addr : {dpr::kTxReadIndex, dpr::kTxWriteIndex, dpr::kRxReadIndex, dpr::kRxWriteIndex}) {
    int16_t index = 0;
    if (int16_t err = ReadDPRRaw(addr, &index, true)) return err;
    if (static_cast<uint16_t>(index) >= dpr::kRingSize) return host::kErrPseudoSerialCorrupt;
  }
  return host::kErrSuccess;
}

int16_t CTVXBase::ReadTerminalByte(char* c) {
  if (int16_t err = CheckRings()) return err;
  int16_t read = 0, write = 0, ch = 0;
  if (int16_t err = ReadDPRRaw(dpr::kRxReadIndex, &read, true)) return err;
  if (int16_t err = ReadDPRRaw(dpr::kRxWriteIndex, &write, true)) return err;
  // Equal indexes mean an empty ring; this is the error ReadTerminal waits on, while it gives up
  // on others at once.
  if (read == write) return host::kErrReceiveBufferEmpty;
  if (int16_t err = ReadDPRRaw(dpr::kRxRing + read, &ch, true)) return err;
  if (c) *c = static_cast<char>(ch & 0xFF);
  // The index moves on only after the character was fetched, as this frees its slot for the
  // controller. The mask wraps it: after 63 comes 64 & 63 = 0.
  return WriteDPRRaw(dpr::kRxReadIndex, static_cast<int16_t>((read + 1) & (dpr::kRingSize - 1)), true);
}

int16_t CTVXBase::WriteTerminalByte(char c) {
  if (int16_t err = CheckRings()) return err;
  int16_t read = 0, write = 0;
  if (int16_t err = ReadDPRRaw(dpr::kTxWriteIndex, &write, true)) return err;
  if (int16_t err = ReadDPRRaw(dpr::kTxReadIndex, &read, true)) return err;
  const int16_t next = static_cast<int16_t>((write + 1) & (dpr::kRingSize - 1));
  // One slot stays unused, so that a full ring differs from an empty one; 64 slots hold at most 63
  // characters.
  if (next == read) return host::kErrTransmitBufferFull;
  // The character is stored before the write index moves; the other way round the controller could
  // read the slot's old content.
  if (int16_t err = WriteDPRRaw(dpr::kTxRing + write, static_cast<int16_t>(static_cast<uint8_t>(c)), true)) return err;
  return WriteDPRRaw(dpr::kTxWriteIndex, next, true);
}

// Reads up to len characters, polling while the ring is empty. The time limit runs from the last
// character received, so a long transfer may take far longer than timeoutMs as long as characters
// keep coming.
int16_t CTVXBase::ReadTerminal(std::span<char> buf, int32_t len, uint32_t timeoutMs, int32_t* count, bool stopOnChar,
                               char stopChar) {
  if (len < 0 || static_cast<size_t>(len) > buf.size()) return host::kErrArraySizeOrPointer;
  int32_t n = 0;
  uint32_t last = GetTickMs();
  while (n < len) {
    char c = 0;
    const int16_t err = ReadTerminalByte(&c);
    if (err == host::kErrReceiveBufferEmpty) {
      if (TickIsAfter(GetTickMs(), last + timeoutMs)) return err;
      PollPause();
      continue;
    }
    if (err) {
      if (count) *count = n;
      return err;
    }
    buf[static_cast<size_t>(n++)] = c;
    last = GetTickMs();
    if (m_pLog->ReceiveTraceOn()) m_pLog->TraceChar(static_cast<uint8_t>(c), true, true);
    // The stop character is already in the buffer and counted when the loop ends. Reaching len
    // without it is a success as well.
    if (stopOnChar && c == stopChar) break;
  }
  if (count) *count = n;
  return host::kErrSuccess;
}

// Puts the characters into the ring one by one, with the time limit starting anew for each. Only a
// full ring is waited on. Success means the ring took the characters, not that the controller has
// read them.
int16_t CTVXBase::WriteTerminal(std::span<const char> data, int32_t len, uint32_t timeoutMs, int32_t* count) {
  if (len < 0 || static_cast<size_t>(len) > data.size()) return host::kErrArraySizeOrPointer;
  for (int32_t i = 0; i < len; ++i) {
    const char c = data[static_cast<size_t>(i)];
    const uint32_t first = GetTickMs();
    for (;;) {
      const int16_t err = WriteTerminalByte(c);
      if (err == host::kErrSuccess) break;
      if (err != host::kErrTransmitBufferFull) {
        if (count) *count = i;
        return err;
      }
      if (TickIsAfter(GetTickMs(), first + timeoutMs)) return err;
      PollPause();
    }
    if (m_pLog->SendTraceOn()) m_pLog->TraceChar(static_cast<uint8_t>(c), false, true);
  }
  if (count) *count = len;
  return host::kErrSuccess;
}

// Resets both rings only when an index is out of range, which drops any characters still queued.
// Healthy rings return success untouched, and a failed read of an index is passed on without a
// reset.
int16_t CTVXBase::RepairTerminalRings() {
  const int16_t err = CheckRings();
  if (err != host::kErrPseudoSerialCorrupt) return err;
  if (int16_t reset = ResetReceiveRing()) return reset;
  return ResetTransmitRing();
}

// Setting both indexes to 0 makes them equal, which is the empty state; the characters in the ring
// are left as they are.
int16_t CTVXBase::ResetReceiveRing() {
  if (int16_t err = WriteDPRWord(dpr::kRxReadIndex, 0)) return err;
  return WriteDPRWord(dpr::kRxWriteIndex, 0);
}

int16_t CTVXBase::ResetTransmitRing() {
  if (int16_t err = WriteDPRWord(dpr::kTxReadIndex, 0)) return err;
  return WriteDPRWord(dpr::kTxWriteIndex, 0);
}

// Returns once the text is in the ring and reads no answer. The length 4 leaves out the
// terminating null.
int16_t CTVXBase::RunProgram(uint32_t timeoutMs) {
  CSerialLockHolder lock(*this);
  static constexpr char kRun[] = "RUN\n";
  return WriteTerminal(std::span<const char>(kRun, 4), 4, timeoutMs, nullptr);
}

int16_t CTVXBase::ReadTerminalChar(char* c, uint32_t timeoutMs) {
  char ch = 0;
  CSerialLockHolder lock(*this);
  const int16_t err = ReadTerminal(std::span<char>(&ch, 1), 1, timeoutMs, nullptr, false, 0);
  // The caller's character is written on success only, so it keeps its value after a timeout.
  if (err == host::kErrSuccess && c) *c = ch;
  return err;
}

int16_t CTVXBase::WriteTerminalChar(char c, uint32_t timeoutMs) {
  CSerialLockHolder lock(*this);
  return WriteTerminal(std::span<const char>(&c, 1), 1, timeoutMs, nullptr);
}

int16_t CTVXBase::WriteTerminalCharQuick(char c) { return WriteTerminalChar(c, kQuickTimeoutMs); }

}  // namespace veld
