// "Automatic Tool Changer Control" of the XT changers.
#include "VELDMARK/tooling/atcdlg/DlgATCConfig.h"

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/AtcServoSpindle.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/ToolingStrings.h"

namespace veld {

namespace atc_config_detail {

// Unpacks the changer's status word into sensor flags and commanded positions, and turns button
// presses into commands to the unit. OnTimer calls ShowStatus on each tick; Mechanism and
// SafeForSpindle then judge by those stored flags, so they see the state as of the last poll. The
// carousel strip does only arithmetic and takes its position from the unit or, with older
// firmware, from the steps sent. The constructor saves the spindle's home offset, OnCancel puts it
// back, and OnOK writes a changed one to the machine settings.
constexpr int kReadySignal = 3;
constexpr std::uint16_t kFirmwareWithPosition = 0x0104;
constexpr int kPositionTicks = 5;
constexpr std::uint32_t kFeaturePlatter = 1u << 2;
constexpr std::uint32_t kFeatureChanger = 1u << 3;
constexpr std::uint32_t kFeatureFork = 1u << 0;

bool Bit(std::uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

// C++ keeps the sign of the dividend in %, so the second add and % bring negatives into range: for
// n = -1 and count = 8, -1 + 8 = 7. A count of zero or less gives 0 instead of a division by zero.
int Wrap(int n, int count) { return count > 0 ? ((n % count) + count) % count : 0; }

}  // namespace atc_config_detail

using namespace atc_config_detail;

// ---- carousel strip ----------------------------------------------------------------------------------

CarouselStrip::CarouselStrip(int count) : m_nCount(count > 0 ? count : 1) {}

// Integer division leaves spare pixels at the right: 100 pixels for 8 stations give cells of 12
// and 4 pixels over.
void CarouselStrip::SetClientWidth(int width) { m_nCellWidth = width / m_nCount; }

// The current station lands in cell count / 2 and the others wrap around it. With 8 stations at
// position 2, station 2 gives 12 % 8 = cell 4 and station 7 gives 17 % 8 = cell 1.
int CarouselStrip::CellX(int station) const {
  return Wrap(m_nCount / 2 + m_nCount + station - m_nPos, m_nCount) * m_nCellWidth;
}

// Inverse of the cell formula in CellX; the two must change together. With 8 stations at position
// 2, cell 4 gives 10 % 8 = station 2.
int CarouselStrip::StationAtCell(int cell) const { return Wrap(cell + m_nCount + m_nPos - m_nCount / 2, m_nCount); }

// With a cell width of 0 the current position is returned, which avoids dividing by zero.
int CarouselStrip::StationAtX(int x) const {
  return m_nCellWidth > 0 ? StationAtCell(x / m_nCellWidth) : m_nPos;
}

// Takes any integer and wraps it, so -1 on 8 stations becomes 7. The result is false when the
// position did not change.
bool CarouselStrip::SetPos(int n) {
  const int pos = Wrap(n, m_nCount);
  if (pos == m_nPos) return false;
  m_nPos = pos;
  return true;
}

bool CarouselStrip::SetMode(int mode) {
  if (mode == m_nMode) return false;
  m_nMode = mode;
  return true;
}

// ---- dialog ----------------------------------------------------------------------------------------

CDlgATCConfig::CDlgATCConfig(CtlCore* core, CAtcXT& atc)
    : m_pCore(core), m_atc(atc), m_bReal(core != nullptr && AtcOnController(core)), m_strip(atc.StationCount()) {
  m_nShow = GetAppProfile().GetProfileInt("Settings", "XTCfgBarType", 1);
  if (ServoSpindleSettings* servo = AtcServoSpindle(m_pCore)) m_dSavedHomeOffset = servo->m_dHomeOffset;
  // Stays set for the dialog's lifetime; the destructor clears it.
  if (m_pCore != nullptr) m_pCore->spindleFlags |= kSpindleFlagSetupDialog;
  // The id is captured by value because each handler runs long after the loop variable is gone.
  for (int id : {kIdcPlatterUp, kIdcPlatterDown, kIdcChangerIn, kIdcChangerOut, kIdcForkUp, kIdcForkDown,
                 kIdcDrawbarClamp, kIdcDrawbarUnclamp, kIdcSetHome, kIdcGoHome, kIdcStationOffsetHere, kIdcCarousel}) {
    MapCommand(id, [this, id] { Mechanism(id); });
  }
  MapCommand(kIdcCarouselBack, [this] { OnCarouselStep(false); });
  MapCommand(kIdcCarouselForward, [this] { OnCarouselStep(true); });
  MapCommand(kIdcShowStations, [this] { OnShow(0); });
  MapCommand(kIdcShowTools, [this] { OnShow(1); });
  MapCommand(kIdcTerminalMode, [this] { OnTerminal(); });
  MapCommand(kIdcResetAtc, [this] { OnReset(); });
  MapCommand(kIdcSpindleHome, [this] { OnSpindle(true); });
  MapCommand(kIdcSpindleTest, [this] { OnSpindle(false); });
  MapCommand(kIdcSpindleSetOffset, [this] { OnSetOffset(); });
  // "&Parms...", "Set Carousel &Offset..." and "Set Spi&ndle Offset..." do nothing here.
  for (int id : {kIdcParms, kIdcCarouselOffset, kIdcSpindleOffset}) MapCommand(id, [] {});
}

// The signal and the bar type are dealt with even without a core; the rest needs one. Mode 0 is
// requested only if m_bModeSwitched was set.
CDlgATCConfig::~CDlgATCConfig() {
  m_atc.SetSignal(kReadySignal, false);
  GetAppProfile().WriteProfileInt("Settings", "XTCfgBarType", m_nShow);
  if (m_pCore == nullptr) return;
  if (m_bModeSwitched) ctl_set_mode(m_pCore, 0);
  m_pCore->spindleFlags &= ~kSpindleFlagSetupDialog;
}

std::uint32_t CDlgATCConfig::Status() const { return m_atc.m_dwStatus.load(); }

bool CDlgATCConfig::ShowsPlatter() const { return (static_cast<std::uint32_t>(m_atc.GetFeatureFlags()) & kFeaturePlatter) != 0; }
bool CDlgATCConfig::ShowsChanger() const { return (static_cast<std::uint32_t>(m_atc.GetFeatureFlags()) & kFeatureChanger) != 0; }
bool CDlgATCConfig::ShowsFork() const { return (static_cast<std::uint32_t>(m_atc.GetFeatureFlags()) & kFeatureFork) != 0; }

bool CDlgATCConfig::HasTool(int station) const { return m_atc.GetStationTool(station) != 0; }

bool CDlgATCConfig::OnInitDialog() {
  vm::ui::DialogModel::OnInitDialog();
  ShowStatus();
  m_bTimerRunning = true;
  m_atc.SetSignal(kReadySignal, true);
  const int state = m_atc.GetSpindleToolState();
  // A spindle without a sensor counts as clamped here. OnOK compares this starting state with the
  // one at closing, and OnTimer uses it to decide whether an open drawbar matters.
  m_bWasNotClamped = state != kSpindleClamped && state != kSpindleNoSensor ? 1 : 0;
  m_strip.SetMode(m_nShow);
  m_bTerminalAtOnce = !m_bReal;
  m_bSpindleButtons = m_bReal && AtcServoSpindle(m_pCore) != nullptr;
  ScopedMachineSection in("XTSettings");
  m_bParms = GetMachineSettings().GetMachineInt("DebugATC", 0) != 0;
  // Stays disabled until OnSpindle reports a successful homing.
  Controls().Enable(kIdcSpindleSetOffset, false);
  return true;
}

void CDlgATCConfig::ShowStatus() {
  // Read once, so that the fields taken from this word belong to the same moment.
  const std::uint32_t status = Status();
  m_bPlatterUp = Bit(status, 16);
  m_bPlatterDown = Bit(status, 17);
  m_bChangerIn = Bit(status, 18);
  m_bChangerOut = Bit(status, 19);
  m_bForkDown = Bit(status, 20);
  m_bForkUp = Bit(status, 21);
  m_bEmpty = Bit(status, 23);
  m_bReady = ((m_atc.m_wStatus2.load() >> 1) & 1u) != 0;
  // Bits 0 to 3 choose one radio of each pair. The fork bit is inverted: a set bit 2 means up,
  // while a set bit 0 means platter down. A low part of 0x5 thus shows platter down, changer in,
  // fork up and drawbar clamped.
  m_nPlatter = Bit(status, 0) ? 1 : 0;
  m_nChanger = Bit(status, 1) ? 1 : 0;
  m_nFork = Bit(status, 2) ? 0 : 1;
  m_nDrawbar = Bit(status, 3) ? 1 : 0;
  vm::ui::ControlStore& c = Controls();
  const struct {
    int id;
    bool on;
  } checks[] = {{kIdcSensorPlatterUp, m_bPlatterUp != 0}, {kIdcSensorPlatterDown, m_bPlatterDown != 0},
                {kIdcSensorChangerIn, m_bChangerIn != 0}, {kIdcSensorChangerOut, m_bChangerOut != 0},
                {kIdcSensorForkUp, m_bForkUp != 0},       {kIdcSensorForkDown, m_bForkDown != 0},
                {kIdcReady, m_bReady},                   {kIdcEmpty, m_bEmpty},
                {kIdcPlatterUp, m_nPlatter == 0},        {kIdcPlatterDown, m_nPlatter == 1},
                {kIdcChangerIn, m_nChanger == 0},        {kIdcChangerOut, m_nChanger == 1},
                {kIdcForkUp, m_nFork == 0},              {kIdcForkDown, m_nFork == 1},
                {kIdcDrawbarClamp, m_nDrawbar == 0},     {kIdcDrawbarUnclamp, m_nDrawbar == 1}};
  for (const auto& check : checks) c.SetCheck(check.id, check.on ? 1 : 0);
}

void CDlgATCConfig::OnTimer() {
  if (!m_bTimerRunning) return;
  ShowStatus();
  // If the dialog opened with a clamped tool or without a sensor, an open drawbar may have let the
  // tool go, so the configuration no longer counts. This repeats on each tick while the drawbar is
  // open.
  if (m_nDrawbar == 1 && !m_bWasNotClamped) m_atc.SetConfigured(false);
  // The order matters: on older firmware the counter is never touched. Otherwise it runs 5, 4, 3,
  // 2, 1, 0, so the position is asked for on every fifth tick after a query.
  if (m_atc.m_wFirmware < kFirmwareWithPosition || --m_nTicks > 0) return;
  m_nTicks = kPositionTicks;
  std::uint8_t station = 0;
  // A failed query leaves the strip where it was.
  if (m_atc.QueryCarouselPosition(&station) == kXtOk) m_strip.SetPos(station);
}

// Three moves depend on a sensor: platter up needs the changer in, changer out needs the platter
// down, and both home commands need the fork down. When the sensor is not on, the press is dropped
// without a message.
void CDlgATCConfig::Mechanism(int id) {
  switch (id) {
    case kIdcPlatterUp:
      if (m_bChangerIn) m_atc.SendSimpleCommand12();
      break;
    case kIdcPlatterDown: m_atc.SendSimpleCommand13(); break;
    case kIdcChangerIn: m_atc.SendSimpleCommand14(); break;
    case kIdcChangerOut:
      if (m_bPlatterDown) m_atc.SendSimpleCommand15();
      break;
    case kIdcForkUp: m_atc.SendSimpleCommand17(); break;
    case kIdcForkDown: m_atc.SendSimpleCommand16(); break;
    case kIdcDrawbarClamp: m_atc.SendSimpleCommand18(); break;
    case kIdcDrawbarUnclamp: m_atc.SendSimpleCommand19(); break;
    case kIdcSetHome:
      if (m_bForkDown) m_atc.SendSimpleCommand22();
      break;
    case kIdcGoHome:
      if (m_bForkDown) m_atc.SendSimpleCommand21();
      break;
    case kIdcStationOffsetHere: m_atc.SendSimpleCommand46(); break;
    case kIdcCarousel: m_atc.SendStationCommand24(m_strip.m_nPos); break;
    default: break;
  }
}

void CDlgATCConfig::OnCarouselStep(bool forward) {
  m_atc.StepCarousel(forward);
  // Older firmware cannot tell where the carousel is: the strip follows the step.
  if (m_atc.m_wFirmware < kFirmwareWithPosition) m_strip.SetPos(m_strip.m_nPos + (forward ? 1 : -1));
}

void CDlgATCConfig::OnShow(int mode) {
  m_nShow = mode;
  m_strip.SetMode(mode);
}

// Polling and the ready signal stop before the terminal runs, so the timer does not talk to the
// unit at the same time. Afterwards the configuration is dropped; with a controller polling
// resumes, without one the dialog closes as cancelled.
void CDlgATCConfig::OnTerminal() {
  m_bTerminalAtOnce = false;
  m_atc.SetSignal(kReadySignal, false);
  m_bTimerRunning = false;
  if (m_runTerminal) m_runTerminal();
  m_atc.SetConfigured(false);
  m_atc.SetSignal(kReadySignal, true);
  if (m_bReal) {
    m_bTimerRunning = true;
  } else {
    OnCancel();
  }
}

void CDlgATCConfig::OnReset() {
  if (!AtcAskYesNo("Resetting will cause all ATC outputs to be reset.\nThis may result in unexpected movement of ATC "
                "components.\n\nAre you sure you want to Reset the ATC?")) {
    return;
  }
  // Kept in a local variable so that the box lives until InitChanger has returned.
  std::unique_ptr<ProgressBox> box = GetUiPort().CreateProgressBox("Resetting ATC...  This will take a few seconds.", false);
  m_atc.InitChanger(0, 0);
}

// Either input bit blocks the spindle, and so does bit 3 of the last polled status. Each refusal
// tells the operator why.
bool CDlgATCConfig::SafeForSpindle() {
  if (IsInputStateBitSet(m_pCore, 0) || IsInputStateBitSet(m_pCore, 1)) {
    ShowMessage("The door must be closed and the E-Stop must be released");
    return false;
  }
  if (m_nDrawbar == 1) {
    ShowMessage("The Drawbar must be clamped before proceeding.");
    return false;
  }
  return true;
}

void CDlgATCConfig::OnSpindle(bool rehome) {
  // The checks come first, so their messages appear even when there is no real controller.
  if (!SafeForSpindle() || !m_bReal) return;
  m_bBusy = true;
  const bool homed = AtcHomeServoSpindle(m_pCore, rehome, m_bModeSwitched);
  m_bSetOffsetEnabled = homed;
  // A failed homing disables the button again, so an offset cannot be set from an earlier success.
  Controls().Enable(kIdcSpindleSetOffset, homed);
  m_bBusy = false;
}

void CDlgATCConfig::OnSetOffset() {
  if (!m_bReal || !AtcAskYesNo("Are you sure you want to update the Spindle Home Offset Value?")) return;
  if (!AtcAddAngleToHomeOffset(m_pCore)) return;
  // Only marks the change; OnOK stores the value and OnCancel undoes it.
  m_bHomeOffsetChanged = 1;
  ctl_run_host().Beep();
}

void CDlgATCConfig::OnOK() {
  const std::uint32_t status = Status();
  // Asks unless the platter is up, the fork is down and the drawbar is clamped; a status of
  // 0x110000 (bits 16 and 20) passes. Answering Yes keeps the dialog open.
  if (m_bReal && (!Bit(status, 16) || !Bit(status, 20) || Bit(status, 3))) {
    RegisterToolingStrings();
    if (AtcAskYesNo(LoadResString(2226))) return;
  }
  const int state = m_atc.GetSpindleToolState();
  const bool clamped = state == kSpindleClamped || state == kSpindleNoSensor;
  // Only a change since opening matters. A newly clamped tool drops the configuration; a lost one
  // also sets the current tool to 0, and the work offset is applied after that so it is worked out
  // for tool 0.
  if (m_bWasNotClamped) {
    if (clamped) m_atc.SetConfigured(false);
  } else if (!clamped) {
    m_atc.SetConfigured(false);
    if (m_pCore != nullptr) {
      m_pCore->currentTool = 0;
      ctl_apply_work_offset(m_pCore);
    }
  }
  EndDialog(vm::ui::kIdOk);
  ServoSpindleSettings* servo = AtcServoSpindle(m_pCore);
  // Without a successful OnSetOffset in this dialog, the stored offset is left untouched.
  if (m_bHomeOffsetChanged && servo != nullptr) {
    ScopedMachineSection section(m_pCore->spindleSection.c_str());
    GetMachineSettings().WriteMachineReal("HomeOffset", servo->m_dHomeOffset);
  }
}

// Also reached from OnTerminal when there is no controller. A configuration already dropped stays
// dropped; only the home offset is restored.
void CDlgATCConfig::OnCancel() {
  if (ServoSpindleSettings* servo = AtcServoSpindle(m_pCore)) servo->m_dHomeOffset = m_dSavedHomeOffset;
  EndDialog(vm::ui::kIdCancel);
}

}  // namespace veld
