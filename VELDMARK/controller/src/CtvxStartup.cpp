// The controller manager's construction, its two-stage start-up, its shut-down and the
// configuration block.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "CtvxServiceThread.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Clock.h"

namespace veld {

// Reads at most count numbers separated by blanks, commas or tabs and stops at the first text that
// is not a number: "1,2 x 4" gives 1 and 2. The result may be short or empty, so callers must
// check its size before indexing.
std::vector<double> CTVX::ParseNumberList(const std::string& text, std::size_t count) {
  std::vector<double> values;
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ',' || c == '\t') c = ' ';
  }
  std::istringstream in(spaced);
  double v = 0;
  while (values.size() < count && in >> v) values.push_back(v);
  return values;
}

namespace ctvx_startup {

void ShowError(const char* text) {
  MessageBoxRequest request;
  request.text = text;
  request.buttons = MbButtons::Ok;
  request.icon = MbIcon::Error;
  GetUiPort().MessageBox(request);
}

}  // namespace ctvx_startup

// The spindle is created in the body because CreateSpindle needs m_services, and it is handed a
// reference to this object, whose members are initialised by then.
CTVX::CTVX(CTVXServices* services)
    : m_services(services ? *services : GetDefaultCTVXServices()),
      m_pQueue(std::make_unique<CommandRing>(512)),
      m_pPauseQueue(std::make_unique<CommandRing>(8)) {
  // The bit sets, factors, map and the other fields start from their member initialisers; the
  // command rings are cleared by the queue when it is created.
  CreateSpindle();
}

// The service thread is stopped first, so it no longer runs while the back plot, spindle and
// wrapper are taken down. The spindle, which was given this object, goes before the wrapper.
CTVX::~CTVX() {
  StopServiceThread();
  CloseBackPlot();
  m_pSpindle.reset();
  m_Config.FreeEvaluators();
  // The wrapper is disconnected by Shutdown and released here.
  m_pWrapper.reset();
}

// The machine settings name the section that describes the spindle, and Technology in that section
// picks the class. An unknown number raises a warning and falls back to the same spindle as
// technology 4, so m_pSpindle gets a creation attempt on every path.
void CTVX::CreateSpindle() {
  std::string section = GetMachineSettings().GetMachineString("SpindleType", "Spindle");
  if (section.empty()) section = "Spindle";
  m_strSpindleSection = section;
  int technology = 0;
  {
    ScopedMachineSection in(section.c_str());
    technology = GetMachineSettings().GetMachineInt("Technology", 0);
  }
  switch (technology) {
    case 0: m_pSpindle = m_services.CreateSpindle(SpindleClass::kTVX, 1, *this); break;
    case 4: m_pSpindle = m_services.CreateSpindle(SpindleClass::kTVX, 0, *this); break;
    case 1: m_pSpindle = m_services.CreateSpindle(SpindleClass::kXT, 0, *this); break;
    case 2: m_pSpindle = m_services.CreateSpindle(SpindleClass::kXT45K, 0, *this); break;
    case 3: m_pSpindle = m_services.CreateSpindle(SpindleClass::kXT45K, 1, *this); break;
    default: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Warning: Unknown Spindle Technology specified: %d.\n\nCreating Open-loop Spindle",
                    technology);
      MessageBoxRequest request;
      request.text = text;
      request.icon = MbIcon::Warning;
      GetUiPort().MessageBox(request);
      m_pSpindle = m_services.CreateSpindle(SpindleClass::kTVX, 0, *this);
      break;
    }
  }
}

bool CTVX::SpindleUsesAxis() const { return m_pSpindle && m_pSpindle->UsesAxis() != 0; }

bool CTVX::SpindleActive() const { return m_pSpindle && m_pSpindle->IsServoMode() != 0; }

// The line break comes before the text, so each call starts a new line; null adds an empty one.
void CTVX::AddDetailInfo(const char* text) {
  m_strDetail += "\r\n";
  m_strDetail += text ? text : "";
}

void CTVX::OnControllerError(std::int32_t code) {
  if (code != 0 && m_pWrapper) m_pWrapper->OnError(code);
}

const char* CTVX::CtlTypeName(int type) {
  switch (type) {
    case 0: return "Tavrix PCI";
    case 1: return "Tavrix PC";
    case 2: return "Tavrix PCI-VORN5";
    case 3: return "Tavrix VEV2";
    case 4: return "Tavrix VEV2-CANOpen";
    default: return "Unknown Type!";
  }
}

// An unknown type is logged and answered with the file of type 1, so the caller gets a usable
// string, not null.
const char* CTVX::FirmwareFileName(int type) {
  switch (type) {
    case 0: return "TVXPCI.OUT";
    case 1: return "TVXPC.OUT";
    case 2: return "TVXPCI1.CHX";
    case 3: return "TVXPCI2.CHX";
    case 4: return "TVXPCI2-CANOpen.CHX";
    default:
      LogPrintf(LOG_ERROR, "Unknown CtlType (%d) - Can't determine Firmware", type);
      return "TVXPC.OUT";
  }
}

// Entries above 7 become 0; the first occurrence of each value stays; every repeated value is
// replaced by the lowest value the map lacks, handed out in increasing order.
void CTVX::MakeAxisMapPermutation(std::uint8_t map[8]) {
  bool present[8] = {};
  bool repeated[8] = {};
  // All first occurrences are recorded before anything is replaced, so a repeated entry cannot be
  // given a value that a later entry rightly holds. For {0,1,1,9,4,5,6,7} the 9 becomes a second
  // 0, entries 2 and 3 are marked, and they receive 2 and 3.
  for (int i = 0; i < 8; ++i) {
    if (map[i] > 7) map[i] = 0;
    if (present[map[i]]) {
      repeated[i] = true;
    } else {
      present[map[i]] = true;
    }
  }
  int next = 0;
  for (int i = 0; i < 8; ++i) {
    if (!repeated[i]) continue;
    while (next < 8 && present[next]) ++next;
    if (next >= 8) break;
    map[i] = static_cast<std::uint8_t>(next);
    present[next] = true;
  }
}

// Returns -1 if the driver list cannot be opened, otherwise a bit set: 0x1 and 0x2 for the two
// running drivers, and 0x100 with the card generation bits for a running driver of the third kind.
// A driver that is present but stopped adds only a log line.
int CTVX::ProbeControllerDrivers() {
  const int error = m_services.OpenDriverList();
  if (error != 0) {
    LogPrintf(LOG_ERROR, "Error (%d) opening SCManager", error);
    return -1;
  }
  LogPrintf(LOG_DEBUG, "Probing PCI Card versions...");
  int bits = 0;
  const DriverState first = m_services.QueryDriver("TVXPCI");
  if (first != DriverState::kAbsent) LogPrintf(LOG_DEBUG, " > TVXPCI Driver present");
  if (first == DriverState::kRunning) {
    bits |= 0x1;
    LogPrintf(LOG_DEBUG, " > TVXPCI Driver running");
  }
  const DriverState second = m_services.QueryDriver("TVXPCI2");
  if (second != DriverState::kAbsent) LogPrintf(LOG_DEBUG, " > TVXPCI2 Driver present");
  if (second == DriverState::kRunning) {
    bits |= 0x2;
    LogPrintf(LOG_DEBUG, " > TVXPCI2 Driver running");
  }
  for (const char* name : {"TavrixPci", "Tavrix Pci"}) {
    const DriverState state = m_services.QueryDriver(name);
    if (state == DriverState::kAbsent) continue;
    LogPrintf(LOG_DEBUG, " > %s Driver present", name);
    if (state == DriverState::kRunning) {
      LogPrintf(LOG_DEBUG, " --> and running.  Probing card type");
      bits |= m_services.ProbeCardGeneration() | 0x100;
    }
    // The first of the two names that is present settles the matter, even when that driver is not
    // running.
    break;
  }
  LogPrintf(LOG_DEBUG, " > Versions = 0x%x", bits);
  return bits;
}

// When the spindle drives an axis and the profile lists an axis beyond the spindle's position,
// the entries from the total axis count up to position 6 move one place towards the front.
void CTVX::ShiftAxisEntries(float values[8]) const {
  // With a total of 4, entries 4 to 6 move to 3 to 5, overwriting the spindle's place at 3, while
  // 6 and 7 keep their values. The test on i avoids index -1 when the total is 0.
  for (int i = m_iNumAllAxes; i < 7; ++i) {
    if (i >= 1) values[i - 1] = values[i];
  }
}

// Start-up runs in two calls. The one with a nonzero argument chooses the controller path, builds
// the axis map and connects; the one with zero adjusts m_Config and sends it, and relies on the
// axis count and map set by the other. Zero is returned when the first of these fails.
int CTVX::Init(int first) {
  CMachineSettings& settings = GetMachineSettings();
  if (first == 0) {
    if (SpindleUsesAxis() && m_iNumAllAxes < 8 && m_Config.fKP[m_iNumAllAxes] != 0.0f) {
      // These arrays are indexed by axis alike and must move together, or an axis would run with
      // its neighbour's gains. The axis map gets its own matching shift in the connecting call.
      for (float* values : {m_Config.fSPU, m_Config.fKP, m_Config.fKI, m_Config.fKD, m_Config.fIntRange,
                            m_Config.fAccel, m_Config.fDecel, m_Config.fFollowErr, m_Config.fKV,
                            m_Config.fKVFF, m_Config.fContourThreshold}) {
        ShiftAxisEntries(values);
      }
    }
    for (int axis = 0; axis < m_iNumAllAxes && axis < 8; ++axis) {
      // A negative fSPU marks a reversed axis. The sign moves into bAxisReversed, which is indexed
      // by physical axis: -2000 at logical axis 2 mapped to 5 sets bAxisReversed[5] and leaves
      // 2000 in fSPU[2]. This follows the shift so that the sign stays with its axis.
      if (m_Config.fSPU[axis] < 0.0f) {
        m_Config.bAxisReversed[m_AxisMap[axis]] = 1;
        m_Config.fSPU[axis] = -m_Config.fSPU[axis];
      }
    }
    m_services.StartSupportApp(*this);
    const int configured = m_services.Config(*this, m_Config);
    m_services.RunSupportAppAgain(*this);
    return configured;
  }

  LogPrintf(LOG_VERBOSE, "CTVX::Init (First = %d)", first);
  m_qwStartLapses = controller_reach::Lapses();
  ScopedMachineSection inSettings("Settings");
  int type = settings.GetMachineInt("TVXCtlType", -1);
  bool canOpen = settings.GetMachineInt("UseCANOpen", 0) != 0;

  bool controlPath = false;
  if (type == -1) {
    const int found = ProbeControllerDrivers();
    const int low = found & 0xFF;
    // Only the second driver bit gives type 3, no bits at all give type 1, and anything else, both
    // bits included, gives type 0.
    type = (low & 3) == 2 ? 3 : (low == 0 ? 1 : 0);
    LogPrintf(LOG_DEBUG, "Default Tavrix Type determined to be %s", CtlTypeName(type));
    if (found & 0x100) controlPath = true;
  }
  // The in-process wrapper is left for types 0 and 1 with Vorn5 at zero; everything else takes the
  // control path.
  if (!controlPath) controlPath = !((type == 0 || type == 1) && settings.GetMachineInt("Vorn5", 0) == 0);
  if (controlPath) {
    // The order matters: type 3 becomes 4 when CANopen is configured, and type 4 then forces
    // canOpen on even if the setting was off. Type 0 becomes 2 on this path, while type 1 stays as
    // it is.
    if (type == 3 && canOpen) {
      type = 4;
      LogPrintf(LOG_DEBUG, "Overriding VEV2 CtlType to use VEV2-CANOpen");
    }
    if (type == 4) canOpen = true;
    if (type == 0) type = 2;
  }
  m_iCtlType = type;

  m_bUseCANOpen = canOpen ? 1 : 0;
  {
    std::lock_guard hold(m_csTVX);
    m_pWrapper = controlPath ? m_services.CreateControlWrapper() : m_services.CreateInProcessWrapper();
  }
  if (!m_pWrapper) {
    LogPrintf(LOG_ERROR, "No controller path available for %s", CtlTypeName(type));
    return 0;
  }
  m_wBoardAddress = static_cast<std::uint16_t>(settings.GetMachineInt("BoardAddress", 800));
  m_iNumAxes = m_iNumAllAxes = settings.GetMachineInt("NumAxes", 3);
  if (settings.GetMachineInt("DumpDebug", 0) != 0) SetModeFlag(kTvxModeDumpDebug, true);
  if (settings.GetMachineInt("KeepDrivesEnabled", 0) != 0) {
    SetModeFlag(kTvxModeKeepDrivesEnabled, true);
    m_iAutoAmpsOffTime = settings.GetMachineInt("AutoAmpsOffTime(secs)", 0);
    if (m_iAutoAmpsOffTime < 0) m_iAutoAmpsOffTime = 0;
  }
  // A spindle that drives an axis counts in the total but not in m_iNumAxes, which keeps the
  // configured number.
  if (SpindleUsesAxis()) ++m_iNumAllAxes;
  m_iOptions = settings.GetMachineInt("Options", 0);

  {
    ScopedMachineSection inConfig("TVXConfig");
    const auto map = ParseNumberList(settings.GetMachineString("AxisMap", "0 1 2 3 4 5 6 7"), 8);
    for (std::size_t i = 0; i < 8; ++i) {
      // Missing entries map to themselves. Values outside a byte become 0, and the permutation
      // step below then settles any duplicate this creates.
      const double v = i < map.size() ? map[i] : static_cast<double>(i);
      m_AxisMap[i] = (v < 0 || v > 255) ? 0 : static_cast<std::uint8_t>(v);
    }
    if (SpindleUsesAxis() && m_iNumAllAxes < 8) {
      const auto kp = ParseNumberList(settings.GetMachineString("KP", ""), 8);
      if (static_cast<std::size_t>(m_iNumAllAxes) < kp.size() &&
          std::fabs(kp[m_iNumAllAxes]) > LinearTolerance()) {
        for (int i = m_iNumAllAxes; i < 7; ++i) {
          if (i >= 1) m_AxisMap[i - 1] = m_AxisMap[i];
        }
      }
    }
    // Runs after the shift, which leaves a duplicate behind. With a total of 4, the default map
    // becomes {0,1,2,4,5,6,6,7}, and the second 6 is replaced by the unused 3.
    MakeAxisMapPermutation(m_AxisMap);
  }

  if (!ConnectAndCheckFirmware(false)) return 0;

  {
    std::lock_guard hold(m_csTVX);
    std::int32_t count = 0;
    std::int32_t rc = m_pWrapper->getNumberOf(0, &count);
    CheckResult(rc);
    // The controller's own count decides the daughter card bit, overriding whatever the Options
    // setting held; a failed query clears it.
    if (rc == 0 && count >= 5) {
      m_iOptions |= kTvxOptionDaughterCard;
    } else {
      m_iOptions &= ~kTvxOptionDaughterCard;
    }
    count = 0;
    rc = m_pWrapper->getNumberOf(15, &count);
    CheckResult(rc);
    m_bSecondInputBank = (rc == 0 && count > 1) ? 1 : 0;
  }

  if (!(m_iOptions & kTvxOptionDaughterCard)) {
    for (int i = 0; i < m_iNumAllAxes && i < 8; ++i) {
      // Physical axes above 3 need the daughter card. Just the axes in use are tested, so unused
      // map entries may point there.
      if (m_AxisMap[i] > 3) {
        ctvx_startup::ShowError("Error: Machine configuration requires the Daughter Card option.\nUnable to proceed.");
        return 0;
      }
    }
  }
  return 1;
}

// Needs the wrapper, controller type and board address that Init sets up beforehand. Returns 0 if
// connecting or reloading fails.
int CTVX::ConnectAndCheckFirmware(bool reopening) {
  CMachineSettings& settings = GetMachineSettings();
  ScopedMachineSection inSettings("Settings");
  const int type = m_iCtlType;
  {
    std::lock_guard hold(m_csTVX);
    if (m_pWrapper->Connect(type, m_wBoardAddress) < 0) return 0;
  }
  if (reopening) TakeCardStartedAgain();

  if (GetLog().IsLogged(LOG_DEBUG)) {
    std::string path;
    ResolveControllerFile("Application", FirmwareFileName(type), path);
    m_services.LogFirmwareFile(*this, path.c_str());
  }

  const int lastType = GetAppProfile().GetProfileInt("Settings", "LastCtlType", -1);
  // Firmware is reloaded when the type differs from the last successful start, when a reset is
  // forced by setting or keys, or when the firmware does not answer. With no stored type the
  // default -1 differs from types 0 to 4, so a first start reloads.
  const bool reload = lastType != type || settings.GetMachineInt("ForceReset", 0) != 0 ||
                      !m_services.FirmwareAlive(*this) || m_services.ResetKeysDown();
  if (reload) {
    if (!m_services.ReloadFirmware(*this)) return 0;
    m_bFirmwareReset = 1;
    // The forced reset is cleared only after a successful reload, so a failed one is tried again
    // at the next start. LastCtlType below is likewise written only on success.
    settings.WriteMachineInt("ForceReset", 0);
    vm::sys::SleepMs(2000);
  }
  GetAppProfile().WriteProfileInt("Settings", "LastCtlType", type);
  return 1;
}

// Motion is halted and output 105 switched off while the wrapper is still connected; disconnecting
// comes last and under the lock. The wrapper object itself stays until the destructor.
int CTVX::Shutdown() {
  m_services.HaltMotion(*this, true);
  SetOutput(105, false);
  {
    ScopedMachineSection inConfig("TVXConfig");
    GetMachineSettings().WriteMachineReal("MasterAxisOffset", m_dMasterAxisOffset);
  }
  std::lock_guard hold(m_csTVX);
  if (m_pWrapper) m_pWrapper->Disconnect();
  return 1;
}

void CTVX::GetConfig(TVXConfigBlock& out) const { out = m_Config; }

void CTVX::SetConfig(const TVXConfigBlock& in) {
  m_Config = in;
  {
    std::lock_guard holdQueue(m_csQueue);
    // The free space is reset to the full buffer size, which is right only while no motions are
    // buffered; otherwise moves still held by the controller would be counted as free places.
    if (m_Config.iMoveBufferSize > 0 && !MotionsBuffered()) {
      m_iMoveBufferSize = m_Config.iMoveBufferSize;
      m_iBufferSpace = m_iMoveBufferSize;
    }
  }
  const int master = m_Config.iMasterAxis;
  const int slave = m_Config.iSlaveAxis;
  // Coupling needs both axes within 0 to 7 and a ratio that is not practically zero. The pair is
  // stored as physical axes, because doVectorA compares it with mapped numbers, so the axis map
  // must be final before this call.
  if (master >= 0 && slave >= 0 && master < 8 && slave < 8 &&
      std::fabs(m_Config.dMasterSlaveRatio) > LinearTolerance()) {
    m_iMasterAxis = m_AxisMap[master];
    m_iSlaveAxis = m_AxisMap[slave];
    m_dMasterSlaveRatio = m_Config.dMasterSlaveRatio;
    LogPrintf(LOG_VERBOSE, "MasterSlave Enabled: Master = %d, Slave = %d, Ratio (S/M) = %g", m_iMasterAxis,
              m_iSlaveAxis, m_dMasterSlaveRatio);
  }
}

}  // namespace veld
