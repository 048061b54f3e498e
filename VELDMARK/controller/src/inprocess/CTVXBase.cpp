// The card operations of the base that work on single DPR words: word and cell access, floats,
// the comms array, mailboxes, the DPR test, busy and handshake polls, and the ISA reset.
#include "VELDMARK/controller/inprocess/CTVXBase.h"

#include "common/host/DSPFloat.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace host = vm::host;
using vm::sys::TickIsAfter;

namespace {
constexpr uint32_t kBusyLimitMs = 60000;
constexpr uint32_t kHeartbeatSpanMs = 100;
constexpr uint32_t kHandshakeLimitMs = 1000;
constexpr uint32_t kBootPollMs = 5000;
constexpr uint16_t kResetAddressLoad = 0x7BFF;
constexpr uint16_t kResetRelease = 0x7FFF;
// Indexed by ResetController's bootSource, so its 0 to 2 check and this table must change
// together.
constexpr uint16_t kBootSourceBits[] = {0x800, 0x1000, 0x2000};

uint64_t SecondsNow() { return vm::sys::NowMs() / 1000; }
}  // namespace

CTVXBase::CTVXBase(int32_t kind, int32_t value, int16_t board)
    : CTVXBase(kind, value, board, "TAVRIX" + std::to_string(board)) {}

CTVXBase::CTVXBase(int32_t kind, int32_t value, int16_t board, const std::string& lockKey)
    : CController(kind, value),
      m_pSync(std::make_unique<CTVXSync>(lockKey)),
      m_nBoard(board),
      m_pLog(std::make_unique<CLogFile>()) {
  m_nCardType = 3;
}

CTVXBase::~CTVXBase() = default;

void CTVXBase::PollPause() { vm::sys::SleepMs(1); }

int16_t CTVXBase::CheckIsaRead(int32_t addr) {
  return addr < 0 || addr >= kIsaCard.dprWords ? host::kErrDprLocationOutOfRange : host::kErrSuccess;
}

// The two mailbox words are refused here; WriteCommandMailbox and WriteHostMailbox reach them by
// passing `unchecked` as true.
int16_t CTVXBase::CheckIsaWrite(int32_t addr) {
  if (addr == kIsaCard.commandMailbox || addr == kIsaCard.hostMailbox) return host::kErrNoWriteAccessToInterrupts;
  return CheckIsaRead(addr);
}

int16_t CTVXBase::ReadDPRWord(int32_t addr, int16_t* value) { return ReadDPRRaw(addr, value, false); }

int16_t CTVXBase::WriteDPRWord(int32_t addr, int16_t value) { return WriteDPRRaw(addr, value, false); }

// The cell arrives as two words, which the card may change in between. Going from 0x0000FFFF to
// 0x00010000, the reads could give low 0xFFFF, high 1 and low 0; the low halves differ, so the
// pass is repeated instead of returning 0x0001FFFF.
int16_t CTVXBase::ReadDPRLong(int32_t addr, int32_t* value) {
  int16_t low = 0, high = 0, again = 0;
  do {
    if (int16_t err = ReadDPRRaw(addr, &low, false)) return err;
    if (int16_t err = ReadDPRRaw(addr + 1, &high, false)) return err;
    if (int16_t err = ReadDPRRaw(addr, &again, false)) return err;
  } while (low != again);
  // Each half goes through uint16_t first: a low half of 0xFFFF is -1 as int16_t and would
  // otherwise fill the upper 16 bits with ones.
  if (value) *value = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                                           static_cast<uint16_t>(low));
  return host::kErrSuccess;
}

// Both halves are checked before either is written, so a refused cell is never half written.
int16_t CTVXBase::WriteDPRLong(int32_t addr, int32_t value) {
  if (int16_t err = CheckIsaWrite(addr)) return err;
  if (int16_t err = CheckIsaWrite(addr + 1)) return err;
  const uint32_t bits = static_cast<uint32_t>(value);
  if (int16_t err = WriteDPRRaw(addr, static_cast<int16_t>(bits & 0xFFFF), false)) return err;
  return WriteDPRRaw(addr + 1, static_cast<int16_t>(bits >> 16), false);
}

int16_t CTVXBase::ReadDSPFloat(int32_t addr, float* value) {
  int32_t word = 0;
  if (int16_t err = ReadDPRLong(addr, &word)) return err;
  if (value) *value = host::DSPFloatToIEEE(static_cast<uint32_t>(word));
  return host::kErrSuccess;
}

int16_t CTVXBase::WriteDSPFloat(int32_t addr, float value) {
  return WriteDPRLong(addr, static_cast<int32_t>(host::IEEEToDSPFloat(value)));
}

int16_t CTVXBase::ReadCommsFloat(int32_t n, float* value) {
  if (n < 0 || n >= dpr::kCommsCount) return host::kErrCommsAddressOutOfRange;
  // A float takes two DPR words, so number 3 starts at dpr::kComms + 6.
  return ReadDSPFloat(dpr::kComms + 2 * n, value);
}

int16_t CTVXBase::WriteCommsFloat(int32_t n, float value) {
  if (n < 0 || n >= dpr::kCommsCount) return host::kErrCommsAddressOutOfRange;
  return WriteDSPFloat(dpr::kComms + 2 * n, value);
}

// Each number is range-checked as its turn comes, so an error part way leaves the earlier floats
// written.
int16_t CTVXBase::WriteCommsFloats(int32_t first, std::span<const float> values, int32_t count) {
  if (count < 1 || values.size() < static_cast<size_t>(count)) return host::kErrArraySizeOrPointer;
  for (int32_t i = 0; i < count; ++i) {
    if (int16_t err = WriteCommsFloat(first + i, values[static_cast<size_t>(i)])) return err;
  }
  return host::kErrSuccess;
}

int16_t CTVXBase::WriteCommandMailbox(int16_t value) { return WriteDPRRaw(GetCommandMailbox(), value, true); }

int16_t CTVXBase::WriteHostMailbox(int16_t value) { return WriteDPRRaw(GetHostMailbox(), value, true); }

int16_t CTVXBase::RestartCommand() { return WriteCommandMailbox(dpr::kCommandRestart); }

int16_t CTVXBase::CheckFirmwareLevel() {
  int16_t level = 0;
  if (int16_t err = ReadDPRWord(dpr::kFirmwareLevel, &level)) return err;
  return level < dpr::kMinFirmwareLevel ? host::kErrNotAvailableOnPlatform : host::kErrSuccess;
}

int16_t CTVXBase::IsCardPresent(int32_t* present) {
  if (present) *present = 1;
  return host::kErrSuccess;
}

int16_t CTVXBase::GetBoardNumber(int16_t* board) {
  if (board) *board = m_nBoard;
  return host::kErrSuccess;
}

int16_t CTVXBase::ReadProductInfo(std::span<uint8_t>) { return host::kErrNotAvailableOnPlatform; }

int16_t CTVXBase::GetCardIndex(int16_t*) { return host::kErrNotAvailableOnPlatform; }

int16_t CTVXBase::ReadModeWord(int16_t* value) { return ReadDPRWord(dpr::kModeWord, value); }

int16_t CTVXBase::WriteModeWord(int16_t value) { return WriteDPRWord(dpr::kModeWord, value); }

int16_t CTVXBase::StopProgram() {
  // The request only views this word, so it must stay alive until Transact returns; one word
  // matches the 4 bytes announced.
  const uint32_t word = 5;
  TVXRequest request;
  request.function = MakeCardFnCode(dpr::kFnStopProgram);
  request.requestBytes = 4;
  request.request = std::span<const uint32_t>(&word, 1);
  return Transact(request, 0);
}

// The two patterns are each other's complement, so every bit of the scratch word is tried as 1 and
// as 0. The word's old value is put back on success and on a mismatch, and the last read checks
// that it arrived.
int16_t CTVXBase::TestDPR() {
  int16_t kept = 0, back = 0;
  if (int16_t err = ReadDPRWord(dpr::kScratch, &kept)) return err;
  for (uint16_t pattern : {uint16_t{0xAAAA}, uint16_t{0x5555}}) {
    if (int16_t err = WriteDPRWord(dpr::kScratch, static_cast<int16_t>(pattern))) return err;
    if (int16_t err = ReadDPRWord(dpr::kScratch, &back)) return err;
    // Compared as uint16_t, since 0xAAAA read back as int16_t is -21846 and would never equal
    // 43690.
    if (static_cast<uint16_t>(back) != pattern) {
      WriteDPRWord(dpr::kScratch, kept);
      return host::kErrUnableToLocateTavrix;
    }
  }
  if (int16_t err = WriteDPRWord(dpr::kScratch, kept)) return err;
  if (int16_t err = ReadDPRWord(dpr::kScratch, &back)) return err;
  return back != kept ? host::kErrUnableToLocateTavrix : host::kErrSuccess;
}

// The busy bits mean something only while the card runs, so the heartbeat is read twice,
// kHeartbeatSpanMs apart, and an unchanged value ends the call with kErrControllerNotRunning. On
// an error `busy` stays as it was.
int16_t CTVXBase::IsBusy(int32_t* busy) {
  int32_t before = 0, after = 0;
  if (int16_t err = ReadDPRLong(dpr::kHeartbeat, &before)) return err;
  const uint32_t start = GetTickMs();
  while (!TickIsAfter(GetTickMs(), start + kHeartbeatSpanMs)) PollPause();
  if (int16_t err = ReadDPRLong(dpr::kHeartbeat, &after)) return err;
  if (after == before) return host::kErrControllerNotRunning;
  int16_t bits = 0;
  if (int16_t err = ReadDPRWord(dpr::kBusyBits, &bits)) return err;
  // Bits 0 and 2 count as busy: a word of 4 gives 1, a word of 2 gives 0.
  if (busy) *busy = (bits & 5) != 0 ? 1 : 0;
  return host::kErrSuccess;
}

// No pause is needed in the loop, because each IsBusy call already waits out the heartbeat span.
// An error from it, a stopped card included, ends the wait at once.
int16_t CTVXBase::WaitWhileBusy() {
  const uint32_t start = GetTickMs();
  for (;;) {
    int32_t busy = 0;
    if (int16_t err = IsBusy(&busy)) return err;
    if (!busy) return host::kErrSuccess;
    if (TickIsAfter(GetTickMs(), start + kBusyLimitMs)) return host::kErrTimeout;
  }
}

int16_t CTVXBase::SyncHandshake() { return WriteDPRWord(dpr::kHandshakeOut, 0); }

// Each step is bounded, so a card that never answers cannot hold the caller for ever.
int16_t CTVXBase::SyncHandshake(int32_t) {
  // Level 0 comes first, so that the answer of 1 that follows is a fresh change and not left over
  // from an earlier handshake.
  for (int16_t level : {int16_t{0}, int16_t{1}}) {
    const uint32_t start = GetTickMs();
    for (;;) {
      if (int16_t err = WriteDPRWord(dpr::kHandshakeOut, level)) return err;
      int16_t in = 0;
      if (int16_t err = ReadDPRWord(dpr::kHandshakeIn, &in)) return err;
      if ((in & 1) == level) break;
      if (TickIsAfter(GetTickMs(), start + kHandshakeLimitMs)) return host::kErrTimeout;
      PollPause();
    }
  }
  return host::kErrSuccess;
}

// The boot source is checked before anything reaches the card.
int16_t CTVXBase::ResetController(int32_t bootSource) {
  if (bootSource < 0 || bootSource > 2) return host::kErrBadBootSource;
  if (int16_t err = TestDPR()) return err;
  const uint16_t bits = kBootSourceBits[bootSource];
  // Waits for the whole-second count to move on, which takes up to a second: from 12300 ms it ends
  // at 13000 ms.
  auto waitNextSecond = [] {
    const uint64_t second = SecondsNow();
    while (SecondsNow() < second + 1) PollPause();
  };
  // With a null pointer CTVXStd's ReadDPRRaw just loads the address, which drives the control
  // bits; this address has bit 0x400 clear.
  if (int16_t err = ReadDPRRaw(kResetAddressLoad, nullptr, true)) return err;
  waitNextSecond();
  // Flips the boot bit out of 0x7FFF: source 0 gives 0x77FF, 1 gives 0x6FFF and 2 gives 0x5FFF.
  // Bit 0x400 is set again in each.
  if (int16_t err = ReadDPRRaw(bits ^ kResetRelease, nullptr, true)) return err;
  waitNextSecond();

  auto readMailbox = [this](int16_t* value) { return ReadDPRRaw(GetHostMailbox(), value, true); };
  int16_t state = 0;
  uint32_t start = GetTickMs();
  // The first wait is for a known state. A card that shows none of 0, 1 or 2 within kBootPollMs
  // counts as not found, while 1 leads on to the second wait.
  for (;;) {
    if (int16_t err = readMailbox(&state)) return err;
    if (state == 0) return host::kErrSuccess;
    if (state == 2) return host::kErrFirmwareNotRunning;
    if (state == 1) break;
    if (TickIsAfter(GetTickMs(), start + kBootPollMs)) return host::kErrUnableToLocateTavrix;
    PollPause();
  }
  // State 1 gets a fresh time limit, and from here running out of time is reported as kErrTimeout.
  start = GetTickMs();
  for (;;) {
    if (int16_t err = readMailbox(&state)) return err;
    if (state == 0) return host::kErrSuccess;
    if (state == host::kErrTimeout) return host::kErrTimeout;
    if (state == 2) return host::kErrFirmwareNotRunning;
    if (TickIsAfter(GetTickMs(), start + kBootPollMs)) return host::kErrTimeout;
    PollPause();
  }
}

int16_t CTVXBase::GetTraceFileName(std::span<char> out) { return m_pLog->GetTraceFileName(out); }
int16_t CTVXBase::GetReceiveTrace(int32_t* flag) { return m_pLog->GetReceiveTrace(flag); }
int16_t CTVXBase::GetSendTrace(int32_t* flag) { return m_pLog->GetSendTrace(flag); }
int16_t CTVXBase::SetTraceFile() { return m_pLog->SetTraceFile(); }
int16_t CTVXBase::SetReceiveTrace(int32_t flag) { return m_pLog->SetReceiveTrace(flag); }
int16_t CTVXBase::SetSendTrace(int32_t flag) { return m_pLog->SetSendTrace(flag); }
int16_t CTVXBase::TraceString(std::string_view text, bool received, bool on) {
  return m_pLog->TraceString(text, received, on);
}
int16_t CTVXBase::TraceChar(uint8_t c, bool received, bool on) {
  m_pLog->TraceChar(c, received, on);
  return host::kErrSuccess;
}

// Holds the card's serial lock for a scope. The holder keeps a reference, so the card must outlive
// it.
CSerialLockHolder::CSerialLockHolder(CTVXBase& card) : m_card(card) { m_card.GetSync().LockSerial(); }

CSerialLockHolder::~CSerialLockHolder() { Release(); }

void CSerialLockHolder::Release() {
  // An early Release leaves nothing for the destructor to do, which would otherwise unlock a
  // second time.
  if (m_bReleased) return;
  m_card.GetSync().UnlockSerial();
  m_bReleased = true;
}

}  // namespace veld
