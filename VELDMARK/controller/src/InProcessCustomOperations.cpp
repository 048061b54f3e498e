// The operations of the in-process path that do more than forward: the library object, the
// firmware update and its product information, the program run, the PC outputs of the ISA card,
// the CAN operations with their log lines, and the answers without a library call.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "InProcessInternal.h"
#include "VELDMARK/controller/CTVXWrapper.h"
#include "VELDMARK/controller/ProdInfoFile.h"
#include "VELDMARK/controller/inprocess/AbortOnExit.h"
#include "VELDMARK/controller/inprocess/CardClasses.h"
#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlLog.h"
#include "common/host/FirmwareIdentify.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace veld {

using namespace inprocess;

namespace {

// With the top bit set, the cast makes this a negative signed code, -2147467259, so it can't be
// mistaken for the 0 that means success.
constexpr std::int32_t kComFailure = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kPciType = 0;
constexpr std::int32_t kIsaType = 1;
// Subtracted from the caller's output number before it goes to the library: output 4 becomes 0 and
// output 5 becomes 1.
constexpr std::int32_t kPcOutputBase = 4;
constexpr std::int32_t kUpdateBootSource = 3;
constexpr std::uint32_t kRunPauseMs = 1000;
constexpr const char* kCompatibleBuilds = "(1216)(1217)(1218)(1219)(1221)(1224)";

// The library object of the process, shared by every caller.
CController* g_pLibrary = nullptr;

}  // namespace

CTVXWrapper::CTVXWrapper() : CTVXWrapper(OlderCardDriver()) {}

CTVXWrapper::CTVXWrapper(CardDeviceOpener& opener) : m_opener(opener), m_pHolder(std::make_unique<Holder>()) {}

// Clears the shared pointer only when it still points at this wrapper's library, so destroying one
// wrapper leaves the library of another that connected later in place. The comparison has to come
// before the holder is released.
CTVXWrapper::~CTVXWrapper() {
  if (g_pLibrary == m_pHolder->library.get()) g_pLibrary = nullptr;
  m_pHolder.reset();
}

// Null until a Connect succeeds and again once the owning wrapper is destroyed. The caller does
// not own the object and must not keep the pointer across another Connect.
CController* CTVXWrapper::Library() { return g_pLibrary; }

// Type 0 builds the PCI object and ignores the board address; any other type builds the ISA object
// with the address cut to 16 bits. The new object is complete before the old one is replaced, so
// running out of memory leaves the former library in the holder.
std::int32_t CTVXWrapper::Connect(std::int32_t controllerType, std::int32_t boardAddress) {
  m_nControllerType = controllerType;
  std::unique_ptr<CController> library;
  try {
    if (controllerType == kPciType)
      library = std::make_unique<CTavrixPCI1>(0, 0, m_opener);
    else
      library = std::make_unique<CTavrixPC>(0, static_cast<std::int16_t>(boardAddress), m_opener);
  } catch (const std::bad_alloc&) {
    return kComFailure;
  }
  // A move retried while the card's buffer stays full ends when the program is leaving.
  library->SetAbortCallback(AbortOnExitOrHalt(vm::sys::OpenNamedEvent(kAppExitEventName, true, false), nullptr));
  // The assignment below destroys the previous library, so the shared pointer is cleared first and
  // never refers to a destroyed object.
  if (g_pLibrary == m_pHolder->library.get()) g_pLibrary = nullptr;
  m_pHolder->library = std::move(library);
  g_pLibrary = m_pHolder->library.get();
  return 0;
}

// Keeps the library object alive; it goes only when Connect replaces it or the wrapper is
// destroyed.
void CTVXWrapper::Disconnect() {}

std::int32_t CTVXWrapper::OnError(std::int32_t code) { return code; }

std::int32_t CTVXWrapper::GetExpectedBuild() { return kExpectedBuild; }

std::int32_t CTVXWrapper::IsFirmwareCompatible(std::int32_t build, const std::string&) {
  if (build == kExpectedBuild) return 1;
  return FirmwareBuildListed(build, kCompatibleBuilds) ? 1 : 0;
}

// Resets the card, reads its product information, loads the file and then saves the information.
// Only the result of the load is returned: a failed product read neither stops the update nor
// reaches the caller.
std::int32_t CTVXWrapper::updateFirmware(const char* firmwareFile) {
  if (!Connected()) return vm::host::kErrPortNotOpen;
  const std::string path = firmwareFile ? firmwareFile : "";
  // The file comes from the configuration: say which file and which build are loaded.
  std::string version;
  vm::host::IdentifyFirmwareFile(path, version);
  LogPrintf(LOG_VERBOSE, "Loading firmware '%s' (%s)", path.c_str(), version.c_str());
  Lib().ResetController(kUpdateBootSource);
  // Emptied first, so a failed read leaves a blank record rather than the data of an earlier read.
  m_prodInfo = ControllerProdInfo{};
  // The buffer has the size of the older file layout, and DecodeProdInfo picks its layout from
  // that size.
  std::array<std::uint8_t, kProdInfoOldFileBytes> record{};
  if (Lib().ReadProductInfo(record) == 0) {
    m_prodInfo = DecodeProdInfo(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
  }
  const std::int32_t result = Lib().UpdateFirmware(path, 3, 1, 1, nullptr, nullptr, 0);
  // Runs whatever the load returned, so the file matches m_prodInfo even after a failed update.
  WriteProdInfoFile(m_prodInfo);
  return result;
}

// A board type of 0 counts as nothing known yet. The file is then tried once per wrapper, with the
// flag set before reading so that a missing file is not looked up on each call. The answer is 0
// even when the record stays blank.
std::int32_t CTVXWrapper::getControllerProdInfo(ControllerProdInfo* info) {
  if (m_prodInfo.boardType == 0 && !m_bFileTried) {
    m_bFileTried = true;
    ReadProdInfoFile(m_prodInfo);
  }
  if (info) *info = m_prodInfo;
  return 0;
}

// The timeout is passed on as unsigned, so -1 becomes 4294967295. After a successful start the
// calling thread is held for one more second; a failure returns at once.
std::int32_t CTVXWrapper::VORNRun(std::int32_t timeout) {
  if (!Connected()) return vm::host::kErrPortNotOpen;
  const std::int32_t code = Lib().RunProgram(static_cast<std::uint32_t>(timeout));
  if (code == 0) vm::sys::SleepMs(kRunPauseMs);
  return code;
}

// The card type is tested before the connection, so any card but the ISA one answers 0 even when
// nothing is connected.
std::int32_t CTVXWrapper::SetPCAuxOutput(std::int32_t output, std::int32_t state) {
  if (m_nControllerType != kIsaType) return 0;
  if (!Connected()) return vm::host::kErrPortNotOpen;
  return Code(Lib().Api39(H(output - kPcOutputBase), state));
}

std::int32_t CTVXWrapper::PutStepperIO(std::int32_t output, std::int32_t, std::int32_t) {
  if (m_nControllerType != kIsaType) return 0;
  if (!Connected()) return vm::host::kErrPortNotOpen;
  return Code(Lib().Api437(H(output - kPcOutputBase), 0));
}

// Bus, node and type each go out in 16 bits, the latter two masked to their low byte: node 257 is
// sent as 1. The log line shows the values before masking.
std::int32_t CTVXWrapper::PutNodeType(std::int32_t node, std::int32_t nodeType) {
  if (!Connected()) return vm::host::kErrPortNotOpen;
  LogPrintf(LOG_CAN_INFO, "setCANNodeType: %d, %d", node, nodeType);
  return Code(Lib().Api283(H(m_nCanBus), H(node & 0xFF), H(nodeType & 0xFF)));
}

std::int32_t CTVXWrapper::getRemoteIN(std::int32_t node, std::int32_t* inputs) {
  if (!Connected()) return vm::host::kErrPortNotOpen;
  const std::int32_t code = Code(Lib().Api343(H(m_nCanBus), H(node), inputs));
  if (code != 0) LogPrintf(LOG_CAN_ERROR, "getRemoteIn(%d) Error %d", node, code);
  return code;
}

std::int32_t CTVXWrapper::PutRemoteOutX(std::int32_t node, std::int32_t output, std::int32_t state) {
  if (!Connected()) return vm::host::kErrPortNotOpen;
  LogPrintf(LOG_CAN_INFO, "setRemoteOUT: %d: %d->%s", node, output, state != 0 ? "ON" : "OFF");
  const std::int32_t code = Code(Lib().Api357(H(m_nCanBus), H(node), H(output), state));
  if (code != 0) LogPrintf(LOG_CAN_ERROR, " >> Error %d", code);
  return code;
}

// Reads into a local, so the value can be logged and a null pointer is accepted. The caller's
// variable is written on failure too, with 0 if the library stored nothing.
std::int32_t CTVXWrapper::getRemoteOUT(std::int32_t node, std::int32_t* outputs) {
  if (!Connected()) return vm::host::kErrPortNotOpen;
  std::int32_t value = 0;
  const std::int32_t code = Code(Lib().Api350(H(m_nCanBus), H(node), &value));
  if (code != 0) {
    LogPrintf(LOG_CAN_ERROR, " >> Error %d", code);
  } else {
    // Going through the unsigned 32-bit type first keeps a negative value at eight hex digits
    // where long has 64 bits: -1 prints as 0xffffffff.
    LogPrintf(LOG_CAN_INFO, "getRemoteOUT: %d => 0x%lx", node, static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
  }
  if (outputs) *outputs = value;
  return code;
}

// Only records the bus number, 1 or 2, that the CAN operations here pass as their first argument.
// Nothing is sent to the card, so it has to be set before those calls.
std::int32_t CTVXWrapper::SetCardMode(bool canOpen) {
  m_nCanBus = canOpen ? 1 : 2;
  return 0;
}

std::int32_t CTVXWrapper::IsVorn5Interface() { return 0; }

// Answers -1 whatever the arguments, without looking at the connection.
std::int32_t CTVXWrapper::SetContourParameter(std::int32_t, float) { return -1; }

}  // namespace veld
