// The changer base: fields, station bookkeeping, the run hooks' own work, attach and the waits.
#include "VELDMARK/tooling/CATC.h"

#include "VELDMARK/tooling/ToolingStrings.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"

namespace veld {

namespace atc_detail {

// Keeps the table of which tool sits in which station and which station the spindle's tool belongs
// to, and links the changer into the controller's driver table. Attach stores the core, runs Init
// and puts the changer's hooks into the driver slots, keeping the earlier entries in m_pfnPrev.
// The run and state methods then do the changer's own work, if any, and pass the call on to that
// earlier entry. A run works on a copy of the station table taken at its start. Corrections to the
// table drop the configured flag, and Configure sets it again once the dialog is accepted.
bool StationInRange(const CATC& atc, int station) {
  return station >= 0 && station < atc.m_nStations && station < kAtcMaxStations;
}

bool CommandLineHas(const char* name) {
  int count = 0;
  char* const* args = GetProgramArgs(&count);
  return FindSwitch(count, args, name, nullptr, 0);
}

}  // namespace atc_detail

using namespace atc_detail;

// A count from 1 to kAtcMaxStations comes back unchanged; anything else becomes the nearer limit
// and is logged, so -3 gives 1. The key serves only to name the setting in the log.
int atc_clamp_station_count(int configured, const char* key) {
  if (configured >= 1 && configured <= kAtcMaxStations) return configured;
  const int clamped = configured < 1 ? 1 : kAtcMaxStations;
  LogPrintf(LOG_WARNING, "%s = %d is outside 1 to %d; the changer uses %d stations", key,
            configured, kAtcMaxStations, clamped);
  return clamped;
}

CATC::CATC() {
  CMachineSettings& settings = GetMachineSettings();
  m_nStations =
      atc_clamp_station_count(settings.GetMachineInt("SimATCNumHolders", 4), "SimATCNumHolders");
  const std::string name = settings.GetMachineString("ATCConfigFile", "ATC.CFG");
  if (auto found = settings.FindDataFile(name.c_str())) {
    m_strConfigFile = *found;
  } else {
    // Not there yet: the changer that writes it creates it in the machine folder.
    m_strConfigFile = settings.GetMachineDir() + name;
  }
}

CATC::~CATC() = default;

// Clears each station whose tool is no longer valid or which the core places elsewhere, then
// checks that the spindle's station holds the core's current tool. Returns true only if nothing
// had to be corrected.
bool CATC::ValidateToolStations() {
  CtlCore* core = m_pCore;
  bool changed = false;
  for (int i = 0; i < m_nStations; ++i) {
    const int tool = m_aStationTool[i];
    if (tool == 0) continue;
    if (ctl_tool_valid(core, tool) && ctl_tool_station(core, tool) == i) continue;
    m_aStationTool[i] = 0;
    changed = true;
    // With the current tool gone, the spindle check below cannot find a match either, so a known
    // spindle station becomes unknown.
    if (core != nullptr && core->currentTool == tool) core->currentTool = 0;
  }
  // Unknown and no station are valid states without a table entry to compare.
  if (m_nSpindleStation != kAtcStationUnknown && m_nSpindleStation != kAtcNoStation) {
    const bool holdsCurrent = StationInRange(*this, m_nSpindleStation) &&
                              m_aStationTool[m_nSpindleStation] != 0 && core != nullptr &&
                              m_aStationTool[m_nSpindleStation] == core->currentTool;
    if (!holdsCurrent) {
      m_nSpindleStation = kAtcStationUnknown;
      changed = true;
    }
  }
  if (!changed) return true;
  SetConfigured(false);
  PostToolStateRedraw();
  return false;
}

// The dialog works on a copy, so a cancelled dialog leaves stations, spindle and flag untouched.
// On acceptance the stations are written first, because the current tool is then read from the
// table.
bool CATC::Configure() {
  AtcConfiguration config;
  config.stations = m_nStations;
  for (int i = 0; i < m_nStations; ++i) config.stationTool[i] = m_aStationTool[i];
  // The dialog gets -1 for a spindle station outside the table; on the way back, a value outside
  // it means an empty spindle.
  config.spindleStation = StationInRange(*this, m_nSpindleStation) ? m_nSpindleStation : -1;
  if (!GetAtcUi().RunConfigure(*this, config)) return false;
  for (int i = 0; i < m_nStations; ++i) SetStationTool(i, config.stationTool[i]);
  const bool inStation = StationInRange(*this, config.spindleStation);
  if (m_pCore != nullptr) m_pCore->currentTool = inStation ? m_aStationTool[config.spindleStation] : 0;
  SetCurrentTool(inStation ? config.spindleStation : kAtcNoStation);
  PostToolStateRedraw();
  SetConfigured(true);
  if (m_pCore != nullptr) ctl_apply_work_offset(m_pCore);
  return true;
}

bool CATC::CanConfigure() {
  // Without a core no program can be running.
  return m_pCore == nullptr || (ctl_status(m_pCore) & kStRunning) == 0;
}

bool CATC::Operate(void* window) {
  (void)window;
  MessageBoxRequest request;
  request.text = "This is a simulation - there's nothing to operate!";
  GetUiPort().MessageBox(request);
  return true;
}

bool CATC::IsSpindleRotating() { return m_pCore != nullptr && IsOutputStateBitSet(m_pCore, 0); }

// A disabled changer refuses the run before the earlier entry is asked. Otherwise the run gets its
// own copy of the table and the spindle station, and a slot that had no earlier entry counts as
// agreement.
bool CATC::OnRunStart(CtlCore* core) {
  if (!m_bEnabled) {
    RegisterToolingStrings();
    MessageBoxRequest request;
    request.text = LoadResString(2213);
    request.icon = MbIcon::Error;
    GetUiPort().MessageBox(request);
    return false;
  }
  m_nRunStation = m_nSpindleStation;
  m_bM6Pending = 0;
  // Copies the whole array and not just the stations in use, so nothing from the last run stays
  // behind.
  for (int i = 0; i < kAtcMaxStations; ++i) m_aRunStationTool[i] = m_aStationTool[i];
  auto prev = Previous<CtlOpFn>(kAtcPrevRunStart);
  return prev == nullptr || prev(core) != 0;
}

// An open drawbar at the end of a run makes the stations count as unconfigured. The core must not
// be null here.
bool CATC::OnRunEnd(CtlCore* core) {
  if (IsDrawbarOpen()) SetConfigured(false);
  const int state = GetSpindleToolState();
  // Without a sensor nothing is known against the recorded tool, so it stays; any other state but
  // clamped means that the spindle holds no usable tool.
  if (state != kSpindleClamped && state != kSpindleNoSensor) {
    core->currentTool = 0;
    m_nSpindleStation = kAtcNoStation;
    ctl_apply_work_offset(core);
  }
  auto prev = Previous<CtlOpFn>(kAtcPrevRunEnd);
  return prev == nullptr || prev(core) != 0;
}

bool CATC::OnClose(CtlCore* core) {
  auto prev = Previous<CtlOpFn>(kAtcPrevClose);
  return prev == nullptr || prev(core) != 0;
}

bool CATC::OnMachineLoadSave(CtlCore* core, bool save) {
  auto prev = Previous<CtlIntArgFn>(kAtcPrevLoadSave);
  return prev == nullptr || prev(core, save ? 1 : 0) != 0;
}

bool CATC::GetStopText(CtlCore* core, char* text256) {
  // Without an entry before it no text was written, and the answer says so.
  auto prev = Previous<CtlTextFn>(kAtcPrevStopText);
  return prev != nullptr && prev(core, text256) != 0;
}

bool CATC::OnReset(CtlCore* core, int value) {
  auto prev = Previous<CtlIntArgFn>(kAtcPrevReset);
  return prev == nullptr || prev(core, value) != 0;
}

bool CATC::OnJogBegin(CtlCore* core) {
  auto prev = Previous<CtlOpFn>(kAtcPrevJogBegin);
  return prev == nullptr || prev(core) != 0;
}

bool CATC::OnStateSaved(CtlCore* core) {
  if (auto prev = Previous<CtlVoidFn>(kAtcPrevStateSaved)) prev(core);
  return true;
}

bool CATC::IsHomed(CtlCore* core) {
  auto prev = Previous<CtlOpFn>(kAtcPrevHomed);
  return prev == nullptr || prev(core) != 0;
}

// The changer is wanted if the core reports the capability or the command line has SIMATC. Init
// runs in either case, and its failure is the only way to get false.
bool CATC::Attach(CtlCore* core) {
  m_pCore = core;
  ctl_add_custom_code(core, 1, 3, &atc_on_t_word);
  const bool wanted = (core->capabilities.load() & kCapAtc) != 0 || CommandLineHas("SIMATC");
  m_bEnabled = wanted ? 1 : 0;
  if (!Init()) {
    // The cleared flag is what makes OnRunStart refuse the run.
    m_bEnabled = 0;
    // A changer that should be working refuses every run until it initialises (its run-start
    // hook shows why); its other hooks stay out of the table.
    if (wanted && core->driver != nullptr) {
      m_pfnPrev[kAtcPrevRunStart] = reinterpret_cast<CtlAnyFn>(
          ctl_set_slot<kSlotRunStart>(core->driver, &atc_hook_run_start));
    }
    return false;
  }
  // An unwanted changer or a missing driver table still counts as attached, but no hook is
  // installed.
  if (!m_bEnabled || core->driver == nullptr) return true;
  CtlDriverTable* t = core->driver;
  using Any = CtlAnyFn;
  // Each exchange hands back the slot's earlier entry, kept under its own index as an untyped
  // function pointer, so Previous must be asked with that slot's real type. Run this once per
  // table: a second pass would record the changer's own hooks as their predecessors.
  m_pfnPrev[kAtcPrevRunStart] = reinterpret_cast<Any>(ctl_set_slot<kSlotRunStart>(t, &atc_hook_run_start));
  m_pfnPrev[kAtcPrevRunEnd] = reinterpret_cast<Any>(ctl_set_slot<kSlotRunEnd>(t, &atc_hook_run_end));
  m_pfnPrev[kAtcPrevClose] = reinterpret_cast<Any>(ctl_set_slot<kSlotClose>(t, &atc_hook_close));
  m_pfnPrev[kAtcPrevStopText] = reinterpret_cast<Any>(ctl_set_slot<kSlotErrorText>(t, &atc_hook_stop_text));
  m_pfnPrev[kAtcPrevReset] = reinterpret_cast<Any>(ctl_set_slot<kSlotResetAfterError>(t, &atc_hook_reset));
  m_pfnPrev[kAtcPrevJogBegin] = reinterpret_cast<Any>(ctl_set_slot<kSlotBeginJog>(t, &atc_hook_jog_begin));
  m_pfnPrev[kAtcPrevStateSaved] = reinterpret_cast<Any>(ctl_set_slot<kSlotStateSaved>(t, &atc_hook_state_saved));
  m_pfnPrev[kAtcPrevHomed] = reinterpret_cast<Any>(ctl_set_slot<kSlotSpindleAvailable>(t, &atc_hook_homed));
  m_pfnPrev[kAtcPrevLoadSave] = reinterpret_cast<Any>(ctl_set_slot<kSlotStateLoadSave>(t, &atc_hook_load_save));
  m_pfnPrev[kAtcPrevProgramStart] = reinterpret_cast<Any>(ctl_set_slot<kSlotValueQuery>(t, &atc_hook_program_start));
  return true;
}

// A station out of range reads as 0, just like an empty one.
int CATC::GetStationTool(int station) const {
  return StationInRange(*this, station) ? m_aStationTool[station] : 0;
}

bool CATC::SetStationTool(int station, int tool) {
  if (!StationInRange(*this, station)) return false;
  m_aStationTool[station] = tool;
  return true;
}

int CATC::GetRunStationTool(int station) const {
  return StationInRange(*this, station) ? m_aRunStationTool[station] : 0;
}

// Changes only the run's copy; the configured table keeps its tool.
bool CATC::SetRunStationTool(int station, int tool) {
  if (!StationInRange(*this, station)) return false;
  m_aRunStationTool[station] = tool;
  return true;
}

void CATC::ClearStations() {
  for (int i = 0; i < kAtcMaxStations; ++i) {
    m_aStationTool[i] = 0;
    m_aRunStationTool[i] = 0;
  }
}

// Passes at once if the air pressure is good; otherwise the wait dialog's answer decides.
bool CATC::CheckNotOpen(CtlCore* core) {
  if (IsAirPressureOk()) return true;
  RegisterToolingStrings();
  return WaitDialog(core, LoadResString(8790), 0);
}

// Passes at once if the spindle stands still; otherwise the wait dialog's answer decides.
bool CATC::CheckNotClosed(CtlCore* core) {
  if (!IsSpindleRotating()) return true;
  RegisterToolingStrings();
  return WaitDialog(core, LoadResString(8774), 1);
}

bool CATC::WaitDialog(CtlCore* core, const char* text, int kind) {
  return GetAtcUi().RunWait(*this, core, text, kind);
}

// An internal run skips all checks. Otherwise homing comes first, then the station locations,
// which the operator may override with Yes, and last the configured flag.
bool CATC::CheckStationsReadyForRun() {
  if (m_bInternalRun) return true;
  if (m_pCore != nullptr && !ctl_require_homed(m_pCore)) return false;
  bool allSet = true;
  for (int i = 0; i < m_nStations && allSet; ++i) allSet = IsStationLocationSet(i);
  if (!allSet) {
    RegisterToolingStrings();
    MessageBoxRequest request;
    request.text = LoadResString(2231);
    request.buttons = MbButtons::YesNo;
    request.icon = MbIcon::Error;
    request.defaultButton = 1;
    if (GetUiPort().MessageBox(request) != IDYES) return false;
  }
  if (m_bConfigured) return true;
  // An empty spindle is recorded before Configure copies the state, so the dialog opens without a
  // spindle station.
  if (GetSpindleToolState() == kSpindleEmpty) {
    m_nSpindleStation = kAtcNoStation;
    if (m_pCore != nullptr) m_pCore->currentTool = 0;
  }
  RegisterToolingStrings();
  MessageBoxRequest request;
  request.text = LoadResString(2216);
  GetUiPort().MessageBox(request);
  return Configure();
}

// Created on first use and owned here until TakePendingRecord moves it out; the next request after
// that starts a fresh record.
ToolChangeRecord* CATC::PendingRecord() {
  if (m_pending == nullptr) m_pending = std::make_unique<ToolChangeRecord>();
  return m_pending.get();
}

std::unique_ptr<ToolChangeRecord> CATC::TakePendingRecord() { return std::move(m_pending); }

}  // namespace veld
