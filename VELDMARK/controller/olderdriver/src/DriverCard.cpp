/*
 * Drives one emulated older card for the callers of DriverCard. The constructor picks 32-bit word
 * access for a PCI card or port access for an ISA card and puts both behind m_host. Card traffic
 * then goes through m_host under m_requestLock, while programs, images, loaded words and bridge
 * registers are only kept in this object under the same lock. Events take a separate path: the
 * card calls the sink, and OnEvent runs the matching signals under rules kept by m_eventLock, so
 * an event needs no request lock.
 */
#include "oldercard/DriverCard.h"

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace oldercard {

namespace host = vm::host;

namespace {

constexpr uint64_t kResetLimitMs = 5000;
constexpr uint32_t kBootFailed = 2;

// The ISA card's registers as the driver reaches them.
class CardPorts final : public veld::PortAccess {
 public:
  explicit CardPorts(EmulatedOlderCard& card) : m_card(card) {}
  uint16_t In16(uint16_t port) override { return m_card.PortIn(port); }
  void Out16(uint16_t port, uint16_t value) override { m_card.PortOut(port, value); }

 private:
  EmulatedOlderCard& m_card;
};

// The PCI card's words as the driver reaches them: a cell is one 32-bit word.
class PciWords final : public veld::CTVXBase {
 public:
  PciWords(EmulatedOlderCard& card, const std::string& lockKey)
      : CTVXBase(kKindPCI1, 0, 0, lockKey), m_card(card) {}
  const veld::CardConstants& Constants() const override { return veld::kPciCard; }
  // Reads the whole 32-bit word and keeps its low half as a signed value, so 0x00018000 comes back
  // as -32768. A null out still performs the card read.
  int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool) override {
    if (!InRange(addr)) return host::kErrDprLocationOutOfRange;
    const uint32_t word = m_card.HostReadWord(static_cast<uint32_t>(addr));
    if (out) *out = static_cast<int16_t>(word & 0xFFFF);
    return host::kErrSuccess;
  }
  // Replaces the whole 32-bit word, because the value is sign-extended first: writing -1 stores
  // 0xFFFFFFFF, and the old upper half is not kept.
  int16_t WriteDPRRaw(int32_t addr, int16_t value, bool) override {
    return WriteDPRLong(addr, static_cast<int32_t>(value));
  }
  int16_t ReadDPRLong(int32_t addr, int32_t* value) override {
    if (!InRange(addr)) return host::kErrDprLocationOutOfRange;
    const uint32_t word = m_card.HostReadWord(static_cast<uint32_t>(addr));
    if (value) *value = static_cast<int32_t>(word);
    return host::kErrSuccess;
  }
  int16_t WriteDPRLong(int32_t addr, int32_t value) override {
    if (!InRange(addr)) return host::kErrDprLocationOutOfRange;
    m_card.HostWriteWord(static_cast<uint32_t>(addr), static_cast<uint32_t>(value));
    return host::kErrSuccess;
  }
  // The card's reset line, then the boot loader's state in the host mailbox: 0 once it runs, 2
  // when it failed; 1010 after 5 s.
  int16_t ResetController(int32_t bootSource) override {
    m_card.PulseReset(bootSource);
    const uint64_t start = vm::sys::NowMs();
    for (;;) {
      const uint32_t state = m_card.HostReadWord(veld::kPciCard.hostMailbox);
      if (state == 0) return host::kErrSuccess;
      if (state == kBootFailed) return host::kErrFirmwareNotRunning;
      // The limit is tested after the mailbox read, so the state is read at least once and a boot
      // that finishes at the last moment still counts.
      if (vm::sys::NowMs() >= start + kResetLimitMs) return host::kErrTimeout;
      vm::sys::SleepMs(1);
    }
  }

 private:
  // Callers cast addr to unsigned after this test, so negative addresses have to be refused here.
  // Addresses count words, which makes dprWords itself the first invalid one.
  bool InRange(int32_t addr) const { return addr >= 0 && addr < veld::kPciCard.dprWords; }
  EmulatedOlderCard& m_card;
};

// The accepted mode is used unshifted as the index into m_programs, so widening this range needs
// matching slots there.
bool ValidMode(int32_t mode) { return mode >= 1 && mode <= 3; }

}  // namespace

DriverCard::DriverCard(EmulatedOlderCard& card, const std::string& lockKey) : m_card(card) {
  if (IsPci()) {
    m_host = std::make_unique<PciWords>(card, lockKey);
  } else {
    // The port access must exist before the host below, which is handed *m_ports.
    m_ports = std::make_unique<CardPorts>(card);
    // The address register's port is the card's ISA address.
    const int16_t address = static_cast<int16_t>(card.PortAddress());
    m_host = std::make_unique<veld::CTVXStd>(0, address, *m_ports, lockKey);
  }
  // Attached last, once m_host is built, since the card may raise events from here on. The sink
  // captures this, so the object must stay at its address until the destructor detaches it.
  m_card.SetEventSink([this](int type) { OnEvent(type); });
}

// Detaches the sink so that the card cannot call into a destroyed object. The card is held by
// reference and therefore has to outlive this one.
DriverCard::~DriverCard() { m_card.SetEventSink(nullptr); }

// The lock is held for the whole exchange, so cell accesses and resets from other threads cannot
// fall in the middle of it.
int16_t DriverCard::Transact(const veld::TVXRequest& request) {
  std::lock_guard hold(m_requestLock);
  return m_host->Transact(request, 0);
}

int16_t DriverCard::ReadCell(int32_t addr, int32_t* value) {
  std::lock_guard hold(m_requestLock);
  return m_host->ReadDPRLong(addr, value);
}

int16_t DriverCard::WriteCell(int32_t addr, int32_t value) {
  std::lock_guard hold(m_requestLock);
  return m_host->WriteDPRLong(addr, value);
}

int16_t DriverCard::ReadWord(int32_t addr, int16_t* value) {
  std::lock_guard hold(m_requestLock);
  return m_host->ReadDPRRaw(addr, value, true);
}

// The value is cut to 16 bits before the host sees it. On a PCI card 0x18000 becomes 0x8000 and is
// then stored sign-extended as 0xFFFF8000.
int16_t DriverCard::WriteWord(int32_t addr, int32_t value) {
  std::lock_guard hold(m_requestLock);
  return m_host->WriteDPRRaw(addr, static_cast<int16_t>(value), true);
}

int16_t DriverCard::ReadTerminalByte(char* c) {
  std::lock_guard hold(m_requestLock);
  return m_host->ReadTerminalByte(c);
}

int16_t DriverCard::WriteTerminalByte(uint8_t c) {
  std::lock_guard hold(m_requestLock);
  return m_host->WriteTerminalByte(static_cast<char>(c));
}

// Other requests wait until the reset ends, which on a PCI card can take the full reset limit.
// Registering for events stays possible meanwhile, as it uses the other lock.
int16_t DriverCard::ResetController(int32_t bootSource) {
  std::lock_guard hold(m_requestLock);
  return m_host->ResetController(bootSource);
}

int16_t DriverCard::DownloadProgram(int32_t mode, std::span<const uint8_t> text) {
  if (!ValidMode(mode)) return host::kErrIncorrectFileType;
  std::lock_guard hold(m_requestLock);
  // The bytes are copied, so the caller's buffer is free after the return. An earlier text for the
  // mode is replaced, and an empty one simply empties the slot.
  m_programs[static_cast<size_t>(mode)].assign(text.begin(), text.end());
  return host::kErrSuccess;
}

// Hands back the text last stored by DownloadProgram for this mode, without asking the card. A
// refused mode leaves *text untouched.
int16_t DriverCard::UploadProgram(int32_t mode, std::vector<uint8_t>* text) {
  if (!ValidMode(mode)) return host::kErrIncorrectFileType;
  std::lock_guard hold(m_requestLock);
  *text = m_programs[static_cast<size_t>(mode)];
  return host::kErrSuccess;
}

int16_t DriverCard::LoadApplication(const olderdriver::SectionImage& image) {
  std::lock_guard hold(m_requestLock);
  m_image = image;
  return host::kErrSuccess;
}

int16_t DriverCard::LoadWords(std::span<const uint32_t> words) {
  std::lock_guard hold(m_requestLock);
  m_words.assign(words.begin(), words.end());
  return host::kErrSuccess;
}

// The offset counts bytes but selects a whole register: 8 reads entry 2, while 6 is refused as
// unaligned.
int16_t DriverCard::ReadBridge(uint32_t offset, uint32_t* value) {
  if (offset % 4 != 0 || offset / 4 >= m_bridge.size()) return host::kErrDprLocationOutOfRange;
  std::lock_guard hold(m_requestLock);
  *value = m_bridge[offset / 4];
  return host::kErrSuccess;
}

int16_t DriverCard::WriteBridge(uint32_t offset, uint32_t value) {
  if (offset % 4 != 0 || offset / 4 >= m_bridge.size()) return host::kErrDprLocationOutOfRange;
  std::lock_guard hold(m_requestLock);
  m_bridge[offset / 4] = value;
  return host::kErrSuccess;
}

int16_t DriverCard::Register(int32_t type, uint64_t token, Signal signal) {
  if (type < 0 || type > 16 || token == 0) return host::kErrInvalidEvent;
  std::lock_guard hold(m_eventLock);
  // The same type and token again replaces the signal instead of adding a second, so one event
  // never runs both.
  m_registrations[{type, token}] = std::move(signal);
  return host::kErrSuccess;
}

// Erasing an unknown pair does nothing. OnEvent may already have copied the signal, so it can
// still run after this returns, and what it uses must live that long.
void DriverCard::Unregister(int32_t type, uint64_t token) {
  std::lock_guard hold(m_eventLock);
  m_registrations.erase({type, token});
}

size_t DriverCard::Registrations() const {
  std::lock_guard hold(m_eventLock);
  return m_registrations.size();
}

void DriverCard::OnEvent(int type) {
  std::vector<Signal> signals;
  {
    std::lock_guard hold(m_eventLock);
    for (const auto& [key, signal] : m_registrations) {
      if (key.first == type) signals.push_back(signal);
    }
  }
  // The copies run after m_eventLock is released, so a signal may itself call Register or
  // Unregister without blocking on the lock.
  for (const Signal& signal : signals) signal();
}

}  // namespace oldercard
