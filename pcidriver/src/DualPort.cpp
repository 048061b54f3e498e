// The dual-port memory protocol: word access, time measurement, the handshake with its check
// that the card's clock runs, the wait for accepted commands, the probe of the card's ICM form
// and the ICM transaction in its version-5 and older forms.
#include <algorithm>
#include <array>
#include <thread>

#include "common/host/HostErrors.h"
#include "pcidriver/DualPortMap.h"
#include "pcidriver/TavrixPci.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/sys/Clock.h"

namespace tavrixpci {

using vm::kernel::DbgPrint;
namespace host = vm::host;

namespace {
uint32_t ElapsedBetween(uint64_t startMs, uint64_t nowMs) {
  return nowMs > startMs ? static_cast<uint32_t>(std::min<uint64_t>(nowMs - startMs, 0xFFFFFFFFu)) : 0;
}
}  // namespace

uint32_t ElapsedMs(uint64_t startMs) { return ElapsedBetween(startMs, vm::sys::NowMs()); }

namespace {
constexpr uint32_t kHandshakeSliceUs = 10000;
}  // namespace

void SleepTime(DEVICE_EXTENSION& dx) { vm::sys::SleepMs(dx.lSleepTime); }

void DprWriteWord(DEVICE_EXTENSION& dx, uint32_t location, uint32_t value, bool* ok) {
  if (ok) *ok = true;
  if (location >= kDprWords || !dx.DprBase) {
    if (ok) *ok = false;
    return;
  }
  dx.DprBase->Write32(location * 4, value);
  if (!dx.protectedWrite) return;
  // Repeat until the word reads back as written, for at most lTimeoutICM, so a faulty card
  // cannot hold the wait lock for ever.
  const uint64_t start = vm::sys::NowMs();
  while (dx.DprBase->Read32(location * 4) != value) {
    if (ElapsedMs(start) > dx.lTimeoutICM) {
      DbgPrint("**TavrixPci: protected write did not settle: %u\n", location);
      if (ok) *ok = false;
      return;
    }
    dx.DprBase->Write32(location * 4, value);
  }
}

void DprWriteWords(DEVICE_EXTENSION& dx, std::span<const vm::kernel::WordWrite> writes) {
  const bool inRange = std::all_of(writes.begin(), writes.end(), [](const vm::kernel::WordWrite& write) {
    return write.byteOffset % 4 == 0 && write.byteOffset / 4 < kDprWords;
  });
  if (!dx.DprBase || dx.protectedWrite || !inRange) {
    for (const vm::kernel::WordWrite& write : writes) DprWriteWord(dx, write.byteOffset / 4, write.value);
    return;
  }
  dx.DprBase->WriteEach(writes);
}

uint32_t DprReadWord(DEVICE_EXTENSION& dx, uint32_t location, bool* ok) {
  if (ok) *ok = true;
  if (location >= kDprWords || !dx.DprBase) {
    if (ok) *ok = false;
    return 0;
  }
  uint32_t value = dx.DprBase->Read32(location * 4);
  if (!dx.protectedRead) return value;
  const uint64_t start = vm::sys::NowMs();
  for (;;) {
    uint32_t again = dx.DprBase->Read32(location * 4);
    if (again == value) return value;
    if (ElapsedMs(start) > dx.lTimeoutICM) {
      DbgPrint("**TavrixPci: protected read did not settle: %u\n", location);
      if (ok) *ok = false;
      return again;
    }
    value = again;
  }
}

int16_t DprHandshake(DEVICE_EXTENSION& dx, uint32_t location, uint32_t value, bool equality, bool bchkTVX,
                     uint32_t timeoutMs) {
  const uint64_t t0 = vm::sys::NowMs();
  // The clock check's time is taken after the clock word is read, as each later check takes it: a
  // driver thread held up between the two would otherwise find the word unchanged at once and
  // report a running card as stopped.
  uint32_t clock = DprReadWord(dx, dpr::kClock);
  uint64_t t1 = vm::sys::NowMs();
  // Both checks of a pass take the time from one reading of the clock; the first pass takes t1,
  // read just now, so a word the card has already written costs no further reading.
  uint64_t now = t1;
  for (;;) {
    // Past the time-out the word is read once more before the wait gives up: a driver thread kept
    // off the processor past its time-out comes back to a card that may have answered meanwhile,
    // in time, and finding the word still unwritten is what makes the answer late.
    const bool late = ElapsedBetween(t0, now) > timeoutMs;
    if (late) {
      const uint32_t read = DprReadWord(dx, location);
      if ((read == value) == equality) return host::kErrSuccess;
      DbgPrint("**TavrixPci: TavrixPciHandshake. Loc: 0x%x  value: %ld  equality: %d  bchkTVX %d \n", location,
               static_cast<long>(value), equality ? 1 : 0, bchkTVX ? 1 : 0);
      DbgPrint("             readdata: %x  \n", read);
      return host::kErrICMHostTimeout;
    }
    if (bchkTVX && ElapsedBetween(t1, now) > 50) {
      uint32_t reading = DprReadWord(dx, dpr::kClock);
      if (reading == clock) {
        DbgPrint("**TavrixPci: Tavrix time stopped: %d %ld %d %d \n", static_cast<int>(reading),
                 static_cast<long>(ElapsedMs(t0)), static_cast<int>(location), static_cast<int>(value));
        return host::kErrControllerNotRunning;
      }
      clock = DprReadWord(dx, dpr::kClock);
      t1 = vm::sys::NowMs();
    }
    // The count comes before the read, so a write after the read cuts the wait short.
    const uint32_t writes = dx.DprBase != nullptr ? dx.DprBase->DeviceWrites() : 0;
    uint32_t read = DprReadWord(dx, location);
    if ((read == value) == equality) return host::kErrSuccess;
    // Sleep until the card writes the word, in slices short enough for the time-out and the
    // clock check above.
    if (dx.DprBase != nullptr) {
      dx.DprBase->WaitForDeviceWrite(location * 4, writes, kHandshakeSliceUs);
    } else {
      std::this_thread::yield();
    }
    now = vm::sys::NowMs();
  }
}

int16_t WaitCommandAccepted(DEVICE_EXTENSION& dx, uint32_t timeoutMs) {
  const uint64_t start = vm::sys::NowMs();
  for (;;) {
    if (ElapsedMs(start) > timeoutMs) {
      DbgPrint("**TavrixPci: Timeout not ready: %ld %d %d\n", static_cast<long>(ElapsedMs(start)),
               static_cast<int>(DprReadWord(dx, dpr::kCommand)), static_cast<int>(DprReadWord(dx, dpr::kResult)));
      return host::kErrTimeout;
    }
    SleepTime(dx);
    if (DprReadWord(dx, dpr::kCommand) == 0) return static_cast<int16_t>(DprReadWord(dx, dpr::kResult));
  }
}

void ProbeIcmKind(DEVICE_EXTENSION& dx) {
  if (dx.forceOldICM) {
    dx.IcmKind = 2;
    DbgPrint("\n Support v5ICM: Forced %d\n", dx.IcmKind);
    return;
  }
  uint32_t saved = DprReadWord(dx, dpr::kResult);
  DprWriteWord(dx, dpr::kResult, 0);
  SleepTime(dx);
  uint32_t build = DprReadWord(dx, dpr::kFirmwareBuild);
  DprWriteWord(dx, dpr::kResult, saved);
  dx.IcmKind = (build >= 5000 && build <= 5402) ? 2 : 3;
  DbgPrint("\n Support v5ICM: %d\n", dx.IcmKind);
}

size_t IcmTransactionV5(DEVICE_EXTENSION& dx, std::span<const uint8_t> input, std::span<uint8_t> output) {
  // Room for the status word at least; nothing is written beyond the output.
  if (output.size() < 4) return 0;
  const size_t information = 4;
  const size_t words = input.size() / 4;
  if (words > dpr::kIcmV5MaxWords || input.size() < 4) {
    DbgPrint("**TavrixPci: ICM too big %d\n", static_cast<int>(input.size()));
    PutStatus(output, host::kErrICMProtocol);
    return information;
  }
  // The request, its size, the reply flag and the command, in that order, in one sequence.
  std::array<vm::kernel::WordWrite, dpr::kIcmV5MaxWords + 3> writes;
  size_t count = 0;
  for (size_t i = 0; i < words; ++i)
    writes[count++] = {static_cast<uint32_t>((dpr::kIcmV5Area + i) * 4), GetWord(input, i)};
  writes[count++] = {dpr::kIcmSize * 4, static_cast<uint32_t>(input.size())};
  writes[count++] = {dpr::kIcmReplyFlag * 4, dpr::kIcmReplyPending};
  writes[count++] = {dpr::kCommand * 4, dpr::kCmdIcmV5};
  DprWriteWords(dx, std::span(writes.data(), count));
  int16_t status = DprHandshake(dx, dpr::kIcmReplyFlag, 0, true, true, dx.lTimeoutICM);
  if (status != 0) {
    DbgPrint("**TavrixPci: ICM handshake fail 1 \n");
    PutStatus(output, status);
    return information;
  }
  // The card clears the command word after the reply flag: a request refused here still waits for
  // that, or the card's late clear could land on the next request's command and lose it.
  const auto refuse = [&](int16_t code) {
    if (DprHandshake(dx, dpr::kCommand, 0, true, true, dx.lTimeoutICM) != 0) DbgPrint("**TavrixPci: fail 5 \n ");
    PutStatus(output, code);
    return information;
  };
  int16_t cardStatus = static_cast<int16_t>(DprReadWord(dx, dpr::kIcmStatus) & 0xFFFF);
  if (cardStatus != 0) {
    DbgPrint("**TavrixPci: ICM fail controller %d\n", cardStatus);
    return refuse(cardStatus);
  }
  const uint32_t replyBytes = DprReadWord(dx, dpr::kIcmSize);
  // The reply must fit the caller's output and the card's reply area.
  if (replyBytes > output.size() - 4 || replyBytes > dpr::kIcmV5MaxWords * 4) {
    DbgPrint("**TavrixPci: ICM response too big %d \n", static_cast<int>(replyBytes));
    return refuse(host::kErrICMRxSize);
  }
  for (uint32_t i = 0; i < replyBytes / 4; ++i) PutWord(output, 1 + i, DprReadWord(dx, dpr::kIcmV5Area + i));
  status = DprHandshake(dx, dpr::kCommand, 0, true, true, dx.lTimeoutICM);
  if (status != 0) {
    DbgPrint("**TavrixPci: ICM handshake fail 2  \n");
    PutStatus(output, status);
    return information;
  }
  PutStatus(output, host::kErrSuccess);
  return replyBytes + 4;
}

size_t IcmTransactionOld(DEVICE_EXTENSION& dx, std::span<const uint8_t> input, std::span<uint8_t> output) {
  if (output.size() < 4) return 0;
  size_t information = 4;
  const size_t n = input.size() / 4 + 1;
  if (n > dpr::kIcmOldMaxWords || input.size() < 4) {
    DbgPrint("**TavrixPci: ICM too big %d\n", static_cast<int>(input.size()));
    PutStatus(output, host::kErrICMProtocol);
    return information;
  }
  if (output.size() < 8) {
    // No room for the card's status word.
    PutStatus(output, host::kErrICMRxSize);
    return information;
  }
  std::vector<uint32_t> request(n);
  request[0] = static_cast<uint32_t>(input[0] | (input[1] << 8));
  request[1] = input[2];
  for (size_t i = 2; i < n; ++i) request[i] = GetWord(input, i - 1);

  const uint32_t capacity = static_cast<uint32_t>(output.size() / 4);
  DprWriteWord(dx, dpr::kIcmStatus, 0xFFFFFFFFu);
  DprWriteWord(dx, dpr::kIcmSize, static_cast<uint32_t>(std::min<size_t>(n, dpr::kIcmOldFirstChunk)));
  DprWriteWord(dx, dpr::kIcmOldTotal, static_cast<uint32_t>(n));
  DprWriteWord(dx, dpr::kIcmOldCapacity, capacity);
  DprWriteWord(dx, dpr::kIcmOldZero, 0);
  DprWriteWord(dx, dpr::kIcmReplyFlag, dpr::kIcmReplyPending);

  size_t sent = 0;
  bool first = true;
  while (sent < n) {
    const size_t chunk = std::min<size_t>(n - sent, first ? dpr::kIcmOldFirstChunk : dpr::kIcmOldChunk);
    const uint32_t base = first ? dpr::kIcmOldFirstData : dpr::kIcmOldData;
    for (size_t i = 0; i < chunk; ++i) DprWriteWord(dx, base + static_cast<uint32_t>(i), request[sent + i]);
    DprWriteWord(dx, dpr::kIcmSize, static_cast<uint32_t>(chunk));
    if (first) DprWriteWord(dx, dpr::kCommand, dpr::kCmdIcmOld);
    first = false;
    sent += chunk;
    int16_t status = DprHandshake(dx, dpr::kIcmSize, dpr::kChunkTaken, true, true, dx.lTimeoutICM);
    if (status != 0) {
      DbgPrint("**TavrixPci: handshake fail 1 \n");
      PutStatus(output, status);
      return information;
    }
  }
  DprWriteWord(dx, dpr::kIcmSize, 0);
  int16_t status = DprHandshake(dx, dpr::kIcmReplyFlag, 0, true, true, dx.lTimeoutICM);
  if (status != 0) {
    DbgPrint("**TavrixPci: handshake fail 2 \n");
    PutStatus(output, status);
    return information;
  }
  const int16_t cardStatus = static_cast<int16_t>(DprReadWord(dx, dpr::kIcmStatus) & 0xFFFF);
  PutWord(output, 1, static_cast<uint32_t>(static_cast<int32_t>(cardStatus)));
  // The reply words follow the two status words, so that many fewer fit the output.
  const uint32_t replyCapacity = capacity - 2;
  uint32_t received = 0;
  if (cardStatus != 0) {
    if (DprHandshake(dx, dpr::kCommand, 0, true, true, dx.lTimeoutICM) != 0) DbgPrint("**TavrixPci: fail 5 \n ");
    PutStatus(output, cardStatus);
    return 8;
  }
  int16_t loopStatus = 0;
  uint32_t p = DprReadWord(dx, dpr::kIcmSize);
  while (p != 0) {
    // A chunk must fit both what the caller can take and the card's chunk area.
    if (received + p > replyCapacity || p > dpr::kIcmOldChunk) {
      DbgPrint("**TavrixPci: erICM_RX_SIZE_ERROR %d %d %d \n", static_cast<int>(received), static_cast<int>(p),
               static_cast<int>(replyCapacity));
      PutStatus(output, host::kErrICMRxSize);
      return information;
    }
    for (uint32_t i = 0; i < p; ++i) PutWord(output, 2 + received + i, DprReadWord(dx, dpr::kIcmOldData + i));
    received += p;
    (void)DprReadWord(dx, dpr::kIcmOldDiagnostic);
    DprWriteWord(dx, dpr::kIcmSize, 0xFFFFFFFFu);
    loopStatus = DprHandshake(dx, dpr::kIcmSize, 0xFFFFFFFFu, false, true, dx.lTimeoutICM);
    if (loopStatus != 0) {
      DbgPrint("**TavrixPci: fail 3. chk not eq -1 read 0x%x  psize %d ltemp %d \n ",
               DprReadWord(dx, dpr::kIcmSize), static_cast<int>(p), static_cast<int>(received));
      break;
    }
    p = DprReadWord(dx, dpr::kIcmSize);
  }
  if (loopStatus != 0) {
    if (DprHandshake(dx, dpr::kCommand, 0, true, true, dx.lTimeoutICM) != 0) DbgPrint("**TavrixPci: fail 5 \n ");
    PutStatus(output, loopStatus);
  } else {
    int16_t status4 = DprHandshake(dx, dpr::kCommand, 0, true, true, dx.lTimeoutICM);
    if (status4 != 0) {
      DbgPrint("**TavrixPci: fail 4. chk eq 0 read 0x%x  psize %d \n ", DprReadWord(dx, dpr::kCommand),
               static_cast<int>(p));
    }
    PutStatus(output, status4);
  }
  return 4 * received + 8;
}

}  // namespace tavrixpci
