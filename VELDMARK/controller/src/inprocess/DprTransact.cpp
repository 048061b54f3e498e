// The request protocol through the DPR's request window: the header cells, the request stream in
// blocks that the controller acknowledges, the wait for the controller to finish, and the reply
// in blocks that the host acknowledges. Written for any cell stride and window size.
#include "VELDMARK/controller/inprocess/CTVXBase.h"

#include "common/host/DSPFloat.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace host = vm::host;
using vm::sys::TickIsAfter;

namespace {

// Each single wait gets this limit, not the request as a whole.
constexpr uint32_t kBlockTimeoutMs = 1000;
constexpr uint32_t kAckHeartbeatMs = 60;
constexpr uint32_t kDprZeroHeartbeatMs = 100;

// The request stream: the request words, then the floats of each segment in the controller's
// float format.
class RequestStream {
 public:
  // For example, 16 request bytes are 4 words, so segments of 3, 0 and 2 floats start at 4, 7 and
  // 7, with a total of 9.
  explicit RequestStream(const TVXRequest& r) : m_request(r) {
    int32_t start = r.requestBytes / 4;
    for (int i = 0; i < r.segmentCount; ++i) {
      m_starts[i] = start;
      start += r.segmentLengths[i];
    }
    m_total = start;
  }
  int32_t Total() const { return m_total; }
  int32_t Start(int segment) const { return m_starts[segment]; }
  // The search runs from the last segment back to the first one found that starts at or before k.
  // With starts 4, 7 and 7, k = 7 gives segment 2 and passes over the empty segment 1, which
  // starts there too.
  uint32_t Word(int32_t k) const {
    if (k < m_request.requestBytes / 4) return m_request.request[static_cast<size_t>(k)];
    int s = m_request.segmentCount - 1;
    while (k < m_starts[s]) --s;  // a segment of length 0 starts where the next one does
    return host::IEEEToDSPFloat(m_request.segments[s][static_cast<size_t>(k - m_starts[s])]);
  }

 private:
  const TVXRequest& m_request;
  int32_t m_starts[TVXRequest::kMaxSegments] = {};
  int32_t m_total = 0;
};

}  // namespace

int16_t CTVXBase::ReadCellLow(int32_t cell, uint16_t* low) {
  int16_t word = 0;
  int16_t err = ReadDPRRaw(CellAddress(cell), &word, true);
  *low = static_cast<uint16_t>(word);
  return err;
}

// The lock and the marker are given back on every path out, exceptions included.
int16_t CTVXBase::Transact(const TVXRequest& request, int32_t) {
  if (!IsWellFormed(request)) return host::kErrInternal;
  m_pSync->LockICM();
  struct Release {
    CTVXBase& card;
    ~Release() {
      // The marker is reset first, while the lock is still held, so this can't overwrite the one
      // set by the next holder.
      card.m_nLastTransaction = -1;
      card.m_pSync->UnlockICM();
    }
  } release{*this};
  m_nLastTransaction = ToUnderlying(request.function);
  return TransactLocked(request);
}

int16_t CTVXBase::TransactLocked(const TVXRequest& r) {
  const RequestStream stream(r);
  const int32_t total = stream.Total();
  const int32_t window = GetWindowCells();
  const int32_t mailbox = GetCommandMailbox();
  auto cell = [this](int32_t n, int32_t value) { return WriteDPRLong(CellAddress(n), value); };

  // The first block shares the window with five header cells and the segment starts, the later
  // ones with cells 0 and 1 alone. With a window of 64 cells, 2 segments and 150 words, the blocks
  // are 57, 62 and 31 long.
  int32_t block = std::min(total, window - 5 - r.segmentCount);
  if (int16_t err = cell(0, ToUnderlying(r.function))) return err;
  if (int16_t err = cell(1, block)) return err;
  if (int16_t err = cell(2, total)) return err;
  if (int16_t err = cell(3, r.replyBytes / 4)) return err;
  if (int16_t err = cell(4, r.segmentCount)) return err;
  for (int i = 0; i < r.segmentCount; ++i) {
    if (int16_t err = cell(5 + i, stream.Start(i))) return err;
  }
  // A non-zero value is put in kDone before the command goes out; without it the wait for zero
  // after the request could be met by a zero left from an earlier one.
  if (int16_t err = WriteDPRRaw(dpr::kDone, static_cast<int16_t>(dpr::kAck), true)) return err;

  if (block == 0) {
    if (int16_t err = WriteDPRRaw(mailbox, dpr::kCommandRequest, true)) return err;
  } else {
    int32_t sent = 0;
    int32_t dataCell = 5 + r.segmentCount;
    for (bool firstBlock = true;; firstBlock = false) {
      for (int32_t j = 0; j < block; ++j) {
        if (int16_t err = cell(dataCell + j, static_cast<int32_t>(stream.Word(sent + j)))) return err;
      }
      // From the second block on, cell 1 holds the previous acknowledgement until this count
      // replaces it, so the data must be in place first.
      if (int16_t err = cell(1, block)) return err;
      if (firstBlock) {
        if (int16_t err = WriteDPRRaw(mailbox, dpr::kCommandRequest, true)) return err;
      }
      if (int16_t err = WaitAck(GetTickMs())) return err;
      sent += block;
      if (sent >= total) break;
      block = std::min(total - sent, window - 2);
      dataCell = 2;
    }
    // A count of 0 tells the controller that no further block follows.
    if (int16_t err = cell(1, 0)) return err;
  }

  if (int16_t err = WaitDPRZero(dpr::kDone, kBlockTimeoutMs)) return err;
  uint16_t status = 0;
  if (int16_t err = ReadCellLow(0, &status)) return err;
  if (status != 0) {
    // This gives the controller time to clear the mailbox; the result of the wait is dropped so
    // that the caller sees the status.
    WaitDPRZero(mailbox, kBlockTimeoutMs);
    return static_cast<int16_t>(status);
  }

  const int32_t expected = r.replyBytes / 4;
  int32_t received = 0;
  for (;;) {
    uint16_t n = 0;
    if (int16_t err = ReadCellLow(1, &n)) return err;
    if (n == 0) break;
    // Tested before the copy, since the count comes from the card and the reply array has room for
    // expected words.
    if (received + n > expected) return host::kErrICMRxSize;
    for (int32_t j = 0; j < n; ++j) {
      int32_t word = 0;
      if (int16_t err = ReadDPRLong(CellAddress(2 + j), &word)) return err;
      r.reply[static_cast<size_t>(received + j)] = static_cast<uint32_t>(word);
    }
    received += n;
    // After the host's acknowledgement the controller replaces cell 1 with the next count, or with
    // 0 to end the reply; until then it still reads kAck.
    if (int16_t err = cell(1, dpr::kAck)) return err;
    const uint32_t start = GetTickMs();
    for (;;) {
      uint16_t low = 0;
      if (int16_t err = ReadCellLow(1, &low)) return err;
      if (low != dpr::kAck) break;
      if (TickIsAfter(GetTickMs(), start + kBlockTimeoutMs)) return host::kErrHostRxTimeout;
      PollPause();
    }
  }
  if (int16_t err = WaitDPRZero(mailbox, kBlockTimeoutMs)) return err;
  return received != expected ? host::kErrICMRxSize : host::kErrSuccess;
}

// The controller acknowledges a block with 0xFFFF in the low word of cell 1.
int16_t CTVXBase::WaitAck(uint32_t start) {
  // The heartbeat cell has to change between checks more than 60 ms apart; one that stands still
  // reports a stopped controller well before the 1000 ms limit.
  int32_t heartbeat = 0;
  if (int16_t err = ReadDPRLong(dpr::kHeartbeat, &heartbeat)) return err;
  uint32_t lastCheck = start;
  for (;;) {
    uint16_t low = 0;
    if (int16_t err = ReadCellLow(1, &low)) return err;
    if (low == dpr::kAck) return host::kErrSuccess;
    const uint32_t now = GetTickMs();
    if (TickIsAfter(now, lastCheck + kAckHeartbeatMs)) {
      int32_t again = 0;
      if (int16_t err = ReadDPRLong(dpr::kHeartbeat, &again)) return err;
      if (again == heartbeat) return host::kErrControllerNotRunning;
      heartbeat = again;
      lastCheck = now;
    }
    if (TickIsAfter(now, start + kBlockTimeoutMs)) {
      // One last reading, so that an acknowledgement that came after the reading above is not
      // reported as a timeout.
      if (int16_t err = ReadCellLow(1, &low)) return err;
      return low == dpr::kAck ? host::kErrSuccess : host::kErrHostTxTimeout;
    }
    PollPause();
  }
}

int16_t CTVXBase::WaitDPRZero(int32_t addr, uint32_t timeoutMs) {
  int32_t heartbeat = 0;
  if (int16_t err = ReadDPRLong(dpr::kHeartbeat, &heartbeat)) return err;
  const uint32_t start = GetTickMs();
  uint32_t lastCheck = start;
  for (;;) {
    const uint32_t now = GetTickMs();
    int16_t word = 0;
    // Past the limit a final reading decides, so a cell cleared at the last moment still counts as
    // success, even if m_bAbort is set.
    if (TickIsAfter(now, start + timeoutMs)) {
      if (int16_t err = ReadDPRRaw(addr, &word, true)) return err;
      return word != 0 ? host::kErrICMHostTimeout : host::kErrSuccess;
    }
    if (m_bAbort) return host::kErrReturnCodeCorrupted;
    if (int16_t err = ReadDPRRaw(addr, &word, true)) return err;
    if (word == 0) return host::kErrSuccess;
    if (TickIsAfter(now, lastCheck + kDprZeroHeartbeatMs)) {
      int32_t again = 0;
      if (int16_t err = ReadDPRLong(dpr::kHeartbeat, &again)) return err;
      if (again == heartbeat) return host::kErrControllerNotRunning;
      heartbeat = again;
      lastCheck = now;
    }
    PollPause();
  }
}

}  // namespace veld
