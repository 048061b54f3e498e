// The XT changer's fields, its base operations, the command and query senders and the error table.
#include "VELDMARK/tooling/AtcXT.h"

#include <cmath>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/tooling/AtcUi.h"

namespace veld {

// Returns string literals, so the caller may keep the pointer and must not free it. An unlisted
// code gets the default text.
const char* AtcXTErrorText(int code) {
  switch (code) {
    case kXtOk:
      return "No Error";
    case kXtOpenFailed:
      return "Error establishing communications with ATC";
    case kXtLinkLost:
      return "Communications Irrecoverably Lost";
    case kXtBadFirmware:
      return "Incompatible Firmware Version";
    case kXtNotAccepted:
      return "Error Sending command to ATC";
    case kXtOffline:
      return "ATC is offline / not powered";
    default:
      return "Unknown Error";
  }
}

CAtcXT::CAtcXT() {
  m_nStations = 20;
  m_evExit = vm::sys::OpenNamedEvent("QOVAVeldAppExit", true, false);
}

// Polling and the controller hook are ended before the link is released. OnClose makes the same
// two calls, so both have to tolerate being repeated.
CAtcXT::~CAtcXT() {
  StopPolling();
  UnchainControllerHook();
  m_pLink.reset();
}

// ---- base operations ----------------------------------------------------------------------------

bool CAtcXT::Init() { return InitChanger(1, 0); }

bool CAtcXT::IsStationLocationSet(int station) {
  (void)station;
  // While the controller reports running, the answer is false whatever m_dZ holds.
  if (m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning) != 0) return false;
  // An m_dZ of zero counts as not set, for all stations alike. The tolerance absorbs rounding:
  // 0.0000005 is still unset, -2.5 is set.
  return std::fabs(m_dZ) > 1e-6;
}

bool CAtcXT::ControllerInput(int n) {
  // Without a controller object the input comes from the core's stored states; with neither, it
  // reads as off.
  if (m_pTVX == nullptr) return m_pCore != nullptr && Bits512_Test(&m_pCore->inputStates, n);
  // Read under the I/O section, except while this thread holds the link's lock (the section is
  // never taken then); a word read is then as current as any.
  if (m_pLink != nullptr && m_pLink->m_lock.HeldByCurrentThread()) return m_pTVX->IsInputOn(n);
  std::lock_guard hold(m_pTVX->GetTVXIOCritSection());
  return m_pTVX->IsInputOn(n);
}

bool CAtcXT::Operate(void* window) { return GetAtcUi().RunConfigXT(*this, window); }

bool CAtcXT::IsAirPressureOk() { return ControllerInput(kXtInAirPressure); }

bool CAtcXT::IsSpindleRotating() { return ControllerInput(kXtInSpindleTurning); }

int CAtcXT::GetSpindleToolState() {
  // An open drawbar is tested first, so the clamp input decides between clamped and empty only
  // while the drawbar is closed.
  if (ControllerInput(kXtInDrawbarOpen)) return kSpindleNoState;
  return ControllerInput(kXtInToolClamped) ? kSpindleClamped : kSpindleEmpty;
}

bool CAtcXT::IsDrawbarOpen() { return ControllerInput(kXtInDrawbarOpen); }

bool CAtcXT::SetDrawbar(bool open) {
  return (open ? SendSimpleCommand19() : SendSimpleCommand18()) == kXtOk;
}

bool CAtcXT::OnRunEnd(CtlCore* core) {
  // Loaded once so that both tests below judge the same snapshot, even if the status changes
  // meanwhile.
  const std::uint32_t status = m_dwStatus.load();
  if ((status & kXtStForkDown) == 0) m_bSafeStateRequired = 1;
  if ((status & kXtStDrawbarUnclamped) != 0) SetConfigured(false);
  return CATC::OnRunEnd(core);
}

bool CAtcXT::OnClose(CtlCore* core) {
  if (m_bEnabled) {
    // Gives the thread up to 100 waits of 50 to finish by itself, leaving early once the event is
    // set; StopPolling follows in either case.
    for (int i = 0; i < 100 && !m_evThreadDone.Wait(0); ++i) m_evThreadDone.Wait(50);
  }
  // The controller manager goes with the close that follows: the thread and the hook that use it
  // end here, also when the application is not exiting (a machine closed and another opened).
  StopPolling();
  UnchainControllerHook();
  if (m_pLink != nullptr) {
    // Needs the link still open, hence before Close. With 0 it sends nothing unless the link is in
    // host mode, and its result is ignored so that Close runs regardless.
    m_pLink->EnterTerminalMode(0);
    m_pLink->Close();
  }
  CATC::OnClose(core);
  return true;
}

bool CAtcXT::OnMachineLoadSave(CtlCore* core, bool save) {
  // Changed settings are written before the base class saves; if that fails, the save stops here
  // and reports false.
  if (save && m_bSettingsChanged && m_bEnabled && !SerializeSettings(true)) return false;
  return CATC::OnMachineLoadSave(core, save);
}

bool CAtcXT::IsHomed(CtlCore* core) {
  // An enabled changer with its drawbar open counts as not homed, whatever the base class would
  // say.
  if (m_bEnabled && IsDrawbarOpen()) return false;
  return CATC::IsHomed(core);
}

// ---- link wrappers ------------------------------------------------------------------------------

int CAtcXT::SendCommand(const XTCommand& command) {
  // Offline is tested before the missing link, so a changer that is both reports kXtOffline.
  if (m_bOffline) return kXtOffline;
  if (m_pLink == nullptr) return kXtLinkLost;
  // A ready clear that was put off is applied before the command goes out; SendQuery has no such
  // step.
  ApplyDeferredReadyClear();
  return m_pLink->SendCommand(command);
}

int CAtcXT::SendQuery(XTQuery& query) {
  if (m_bOffline) return kXtOffline;
  if (m_pLink == nullptr) return kXtLinkLost;
  return m_pLink->SendQuery(query);
}

// This and the two byte calls below answer 0 for failure, including offline or no link, unlike
// SendCommand and SendQuery, which return kXt codes.
int CAtcXT::Resync() { return m_bOffline || m_pLink == nullptr ? 0 : m_pLink->Resync(); }

// Stores the new code and returns the previous one in a single atomic step, so a code set by
// another thread in between is not lost.
int CAtcXT::SetPendingError(int code) { return m_nPendingError.exchange(code); }

int CAtcXT::ReadByte(std::uint8_t* byte) { return m_bOffline || m_pLink == nullptr ? 0 : m_pLink->ReadByte(byte); }

int CAtcXT::WriteByte(std::uint8_t byte) { return m_bOffline || m_pLink == nullptr ? 0 : m_pLink->WriteByte(byte); }

std::string CAtcXT::ErrorText(int code) { return AtcXTErrorText(code); }

// The link calls this when re-synchronisation fails; the code returned here becomes the result of
// the command or query.
int CAtcXT::OnLinkLost(const char* operation, int code) {
  (void)operation;
  return code;
}

// Holds the link's lock for the object's lifetime. With no link it holds nothing, and held_
// records that for the destructor. m_pLink must stay the same object meanwhile, since the unlock
// goes through it.
CAtcXT::LinkHold::LinkHold(CAtcXT& changer) : changer_(changer) {
  if (changer_.m_pLink != nullptr) {
    changer_.m_pLink->m_lock.lock();
    held_ = true;
  }
}

CAtcXT::LinkHold::~LinkHold() {
  if (!held_) return;
  changer_.m_pLink->m_lock.unlock();
  // Runs after the unlock, so this hold no longer owns the link's lock when the deferred work is
  // done.
  changer_.ApplyDeferredReadyClear();
}

// ---- commands and queries -----------------------------------------------------------------------

namespace xt_commands {

// Low byte first: 300 (0x012C) is stored as 2C 01. Higher bits are dropped, and a negative value
// converted to unsigned keeps its two's complement form, so -5 becomes FB FF.
void Put16(std::uint8_t* at, unsigned value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  Put16(at, value & 0xFFFF);
  Put16(at + 2, value >> 16);
}

unsigned Get16(const std::uint8_t* at) { return at[0] | (static_cast<unsigned>(at[1]) << 8); }

}  // namespace xt_commands

using namespace xt_commands;

int CAtcXT::Simple(std::uint8_t opcode) {
  XTCommand command;
  command.opcode = opcode;
  return SendCommand(command);
}

int CAtcXT::WithByte(std::uint8_t opcode, int value) {
  XTCommand command;
  command.opcode = opcode;
  command.data[0] = static_cast<std::uint8_t>(value);
  command.count = 1;
  return SendCommand(command);
}

int CAtcXT::SendSimpleCommand19() {
  // Refuses with -1, sending nothing, while the spindle turns. SetDrawbar(true) goes through here
  // and then reports false.
  if (IsSpindleRotating()) return -1;
  return Simple(19);
}

int CAtcXT::QueryStatus(std::uint32_t* status, std::uint16_t* status2) {
  // Replies are collected in a local buffer because the serial link fills it before checking the
  // checksum; the caller's variables change only after success.
  std::uint8_t reply[6] = {};
  XTQuery query;
  query.opcode = 2;
  query.reply = reply;
  query.count = 6;
  const int result = SendQuery(query);
  if (result != kXtOk) return result;
  // Bytes 0 to 3 form the status, low word first. The simulated link puts 21 at offset 2, which
  // gives 21 << 16, or 0x150000.
  if (status != nullptr) *status = static_cast<std::uint32_t>(Get16(reply) | (Get16(reply + 2) << 16));
  if (status2 != nullptr) *status2 = static_cast<std::uint16_t>(Get16(reply + 4));
  return kXtOk;
}

int CAtcXT::QueryFlags(std::uint16_t* flags) {
  std::uint8_t reply[2] = {};
  XTQuery query;
  query.opcode = 4;
  query.reply = reply;
  query.count = 2;
  const int result = SendQuery(query);
  if (result == kXtOk && flags != nullptr) *flags = static_cast<std::uint16_t>(Get16(reply));
  return result;
}

int CAtcXT::QueryCarouselPosition(std::uint8_t* station) {
  std::uint8_t reply[1] = {};
  XTQuery query;
  query.opcode = 6;
  query.reply = reply;
  query.count = 1;
  const int result = SendQuery(query);
  // The simulated link leaves this reply at zero and reports success, so the station then reads 0.
  if (result == kXtOk && station != nullptr) *station = reply[0];
  return result;
}

// The serial link sends at most four data bytes per command, so the four 16-bit gains go out in
// two. If the second fails, kp and ki have already been accepted.
int CAtcXT::SetGains(int kp, int ki, int kd, int il) {
  XTCommand command;
  command.opcode = 34;
  command.count = 4;
  Put16(command.data, static_cast<unsigned>(kp));
  Put16(command.data + 2, static_cast<unsigned>(ki));
  const int result = SendCommand(command);
  if (result != kXtOk) return result;
  command.opcode = 35;
  Put16(command.data, static_cast<unsigned>(kd));
  Put16(command.data + 2, static_cast<unsigned>(il));
  return SendCommand(command);
}

int CAtcXT::SetMotion(long velocity, long acceleration) {
  XTCommand command;
  command.opcode = 36;
  command.count = 4;
  // One 32-bit value fills a whole command: 100000 (0x000186A0) goes out as A0 86 01 00. The
  // acceleration therefore needs a second command, sent only if this one succeeds.
  Put32(command.data, static_cast<std::uint32_t>(velocity));
  const int result = SendCommand(command);
  if (result != kXtOk) return result;
  command.opcode = 37;
  Put32(command.data, static_cast<std::uint32_t>(acceleration));
  return SendCommand(command);
}

int CAtcXT::SetOriginOffset(int offset) {
  XTCommand command;
  command.opcode = 11;
  command.count = 2;
  Put16(command.data, static_cast<unsigned>(offset));
  return SendCommand(command);
}

int CAtcXT::SetFlags(std::uint16_t flags) {
  XTCommand command;
  command.opcode = 8;
  command.count = 2;
  Put16(command.data, flags);
  return SendCommand(command);
}

int CAtcXT::SetSignal(int number, bool on) {
  // The low three bits carry the signal number and bit 7 the state: signal 3 gives 0x83 for on and
  // 0x03 for off.
  return WithByte(7, (number & 0x7) | (on ? 0x80 : 0));
}

int CAtcXT::SetStationOffset(int index, int offset) {
  XTCommand command;
  command.opcode = 38;
  command.data[0] = static_cast<std::uint8_t>(index);
  // m_bThreeByteOffsets selects the layout. Index 4 with offset -2 is sent as 04 FE FF in the long
  // form and 04 FE in the short one, which keeps only the offset's low eight bits.
  if (m_bThreeByteOffsets) {
    command.count = 3;
    Put16(command.data + 1, static_cast<unsigned>(offset));
  } else {
    command.count = 2;
    command.data[1] = static_cast<std::uint8_t>(offset);
  }
  return SendCommand(command);
}

int CAtcXT::SetPositionWindow(int index, int value) {
  XTCommand command;
  command.opcode = 43;
  // One index byte and a 16-bit value: index 2 with 300 is sent as 02 2C 01.
  command.count = 3;
  command.data[0] = static_cast<std::uint8_t>(index);
  Put16(command.data + 1, static_cast<unsigned>(value));
  return SendCommand(command);
}

int CAtcXT::StepCarousel(bool forward) { return WithByte(23, forward ? 1 : 0); }

}  // namespace veld
