// The cards through their older driver: the device, and the word, cell, request, terminal and
// reset operations sent to it.
#include <cstdio>

#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "common/host/HostErrors.h"

namespace veld {

namespace host = vm::host;

namespace {

// Opens nothing: the null device makes OpenDevice answer kErrDriverNotInstalled.
class NoDriver final : public CardDeviceOpener {
 public:
  std::unique_ptr<CardDevice> Open(const std::string&) override { return nullptr; }
};

}  // namespace

CardDeviceOpener& NoCardDriver() {
  static NoDriver none;
  return none;
}

// The device is not opened here: GetDeviceName belongs to the card classes, whose part of the
// object does not exist yet. CTVX_NT and CTavrixPCI1 open it in their own constructors.
CTVX_Win32::CTVX_Win32(int32_t kind, int32_t value, int16_t board, int16_t cardIndex, CardDeviceOpener& opener)
    : CTVXBase(kind, value, board), m_nCardIndex(cardIndex), m_opener(opener) {}

// The card classes remove their handlers first; whatever is left goes here, before the device.
CTVX_Win32::~CTVX_Win32() { RemoveAllEventHandlers(); }

int16_t CTVX_Win32::OpenDevice() {
  if (m_pDevice) return host::kErrSuccess;
  m_pDevice = m_opener.Open(GetDeviceName());
  return m_pDevice ? host::kErrSuccess : host::kErrDriverNotInstalled;
}

// From here on the driver operations answer kErrPortNotOpen until OpenDevice succeeds again.
int16_t CTVX_Win32::CloseDevice() {
  m_pDevice.reset();
  return host::kErrSuccess;
}

int16_t CTVX_Win32::IsCardPresent(int32_t* present) {
  if (present) *present = m_pDevice ? 1 : 0;
  return host::kErrSuccess;
}

int16_t CTVX_Win32::Transact(const TVXRequest& request, int32_t) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  if (!IsWellFormed(request)) return host::kErrInternal;
  return m_pDevice->Transact(m_nCardIndex, request);
}

// The driver reads the whole cell in one call, so the base's repeated read of the low half is not
// needed. The host mailbox is the highest address accepted.
int16_t CTVX_Win32::ReadDPRLong(int32_t addr, int32_t* value) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  if (addr < 0 || addr > GetHostMailbox()) return host::kErrDprLocationOutOfRange;
  return m_pDevice->ReadCell(m_nCardIndex, addr, value);
}

int16_t CTVX_Win32::WriteDPRLong(int32_t addr, int32_t value) { return WriteCell(addr, value, false); }

int16_t CTVX_Win32::WriteCell(int32_t addr, int32_t value, bool unchecked) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  if (!unchecked) {
    const int32_t mailbox = GetCommandMailbox();
    // Where the command mailbox sits at the ISA card's address, the scratch word is refused as
    // well. Mailbox writes get through with `unchecked` set, which skips the range check too.
    if (addr == mailbox || addr == GetHostMailbox() || (mailbox == kIsaCard.commandMailbox && addr == dpr::kScratch))
      return host::kErrNoWriteAccessToInterrupts;
    if (addr < 0 || addr > GetHostMailbox()) return host::kErrDprLocationOutOfRange;
  }
  return m_pDevice->WriteCell(m_nCardIndex, addr, value);
}

int16_t CTVX_Win32::ResetController(int32_t bootSource) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  return m_pDevice->ResetController(m_nCardIndex, bootSource);
}

int16_t CTVX_Win32::ReadTerminalByte(char* c) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  return m_pDevice->ReadTerminalByte(m_nCardIndex, c);
}

int16_t CTVX_Win32::WriteTerminalByte(char c) {
  if (!m_pDevice) return host::kErrPortNotOpen;
  return m_pDevice->WriteTerminalByte(m_nCardIndex, static_cast<uint8_t>(c));
}

// ---- CTVX_NT ----

CTVX_NT::CTVX_NT(int32_t value, int16_t address, CardDeviceOpener& opener)
    : CTVX_Win32(kKindNT, value, address, 0, opener) {
  OpenDevice();
}

// Handlers go while this is still a CTVX_NT, because an event thread may be inside methods that
// this class overrides, such as ReadDPRRaw.
CTVX_NT::~CTVX_NT() { RemoveAllEventHandlers(); }

std::string CTVX_NT::GetDeviceName() const {
  char name[32];
  // The address goes in as upper-case hex: 528 gives \\.\Tavrix210. The cast to uint16_t keeps a
  // negative one at four digits.
  std::snprintf(name, sizeof name, "\\\\.\\Tavrix%X", static_cast<unsigned>(static_cast<uint16_t>(m_nBoard)));
  return name;
}

int16_t CTVX_NT::ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) {
  if (!unchecked) {
    if (int16_t err = CheckIsaRead(addr)) return err;
  }
  if (!Device()) return host::kErrPortNotOpen;
  return Device()->ReadWord(m_nCardIndex, addr, out);
}

int16_t CTVX_NT::WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) {
  if (!unchecked) {
    if (int16_t err = CheckIsaWrite(addr)) return err;
  }
  if (!Device()) return host::kErrPortNotOpen;
  return Device()->WriteWord(m_nCardIndex, addr, value);
}

// ---- CTavrixPCI ----

CTavrixPCI::CTavrixPCI(int32_t kind, int16_t type, int32_t value, int16_t index, CardDeviceOpener& opener)
    : CTVX_Win32(kind, value, 0, index, opener) {
  // Set in the body, since the CTVXBase constructor has already put 3 there.
  m_nCardType = type;
}

CTavrixPCI::~CTavrixPCI() { RemoveAllEventHandlers(); }

// On these cards one address is a whole 32-bit cell, so the second value is one address further,
// not two. If the first read fails, `data2` is left alone.
int16_t CTavrixPCI::ReadEventData(int32_t* data, int32_t* data2) {
  if (int16_t err = ReadDPRLong(kEventDataCell, data)) return err;
  return ReadDPRLong(kEventDataCell + 1, data2);
}

// The range check in ReadDPRLong applies whatever the last argument says. The word is the cell's
// low half: 0x00018000 gives -32768.
int16_t CTavrixPCI::ReadDPRRaw(int32_t addr, int16_t* out, bool) {
  int32_t cell = 0;
  if (int16_t err = ReadDPRLong(addr, &cell)) return err;
  if (out) *out = static_cast<int16_t>(cell & 0xFFFF);
  return host::kErrSuccess;
}

// The value is widened with its sign, so -1 fills the cell with 0xFFFFFFFF.
int16_t CTavrixPCI::WriteDPRRaw(int32_t addr, int16_t value, bool) { return WriteCell(addr, value, true); }

// Overridden because the base would go through WriteDPRRaw, which here skips the checks.
int16_t CTavrixPCI::WriteDPRWord(int32_t addr, int16_t value) { return WriteCell(addr, value, false); }

// No pattern is written, unlike in the base; an open device is enough.
int16_t CTavrixPCI::TestDPR() {
  int32_t present = 0;
  if (int16_t err = IsCardPresent(&present)) return err;
  return present == 1 ? host::kErrSuccess : host::kErrUnableToLocateTavrix;
}

int16_t CTavrixPCI::GetCardIndex(int16_t* index) {
  if (index) *index = m_nCardIndex;
  return host::kErrSuccess;
}

// ---- CTavrixPCI1 ----

CTavrixPCI1::CTavrixPCI1(int32_t value, int16_t index, CardDeviceOpener& opener)
    : CTavrixPCI(kKindPCI1, 9, value, index, opener) {
  OpenDevice();
}

CTavrixPCI1::~CTavrixPCI1() { RemoveAllEventHandlers(); }

// The index goes in as decimal: card 0 opens \\.\TavrixPCI0.
std::string CTavrixPCI1::GetDeviceName() const { return "\\\\.\\TavrixPCI" + std::to_string(m_nCardIndex); }

}  // namespace veld
