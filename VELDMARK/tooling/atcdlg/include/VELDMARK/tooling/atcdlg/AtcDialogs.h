#pragma once
// The tool changers' operator dialogs without widgets (AtcWindows.h shows them):
// - CDlgATC, "Operate ATC" (179): the four-station changer's outputs and inputs;
// - CDlgATCCfg, "Configure ATC" (181): which tool sits in each station and in the spindle;
// - CDlgATCStationTool, "Select Tool For Station" (183);
// - CDlgATCWait, "Waiting..." (182), behind CATC::CheckNotOpen and CATC::CheckNotClosed;
// - CATCWizAction (274) and CATCWizContinue (273), the reference-tool steps;
// - CDlgATCTerminal, "ATC Terminal Window" (315), the XT unit's text console.
// Each keeps its state in members the widgets show; timers are the widgets' and call OnTimer.
#include <cstdint>
#include <string>
#include <vector>

#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/CATC.h"
#include "platform/ui/DialogModel.h"

namespace veld {

class CAtc4Station;
class CAtcXT;
struct CtlCore;

// ---- station pictures ---------------------------------------------------------------------------
// Cells of the changer picture (bitmap 250), 22 x 26 pixels each.
inline constexpr int kAtcCellWidth = 22;
inline constexpr int kAtcCellHeight = 26;
inline constexpr int kAtcCellEmpty = 0;
inline constexpr int kAtcCellTool = 1;
inline constexpr int kAtcCellButtonEmpty = 6;
inline constexpr int kAtcCellButtonTool = 7;
// Where a tool's number is written inside a cell: (4, 6)-(17, 14).
inline constexpr int kAtcCellTextLeft = 4;
inline constexpr int kAtcCellTextTop = 6;
inline constexpr int kAtcCellTextRight = 17;
inline constexpr int kAtcCellTextBottom = 14;
// The station list's rows are about this high; the combo's items and selection field.
inline constexpr int kStationListRowHeight = 30;
inline constexpr int kStationComboItemHeight = 30;
inline constexpr int kStationComboFieldHeight = 34;

// The row height of a station list of that client height: as many rows of 30 pixels as fit, at
// most one per station, share the height.
int StationListItemHeight(int clientHeight, int stations);
// The library's defined tools whose station (0-based) is `station`, in tool order.
std::vector<int> ToolsOfStation(int station);
// The entries of a station combo: the empty entry (0), then the station's tools.
std::vector<int> StationComboEntries(int station);

// ---- Operate ATC ---------------------------------------------------------------------------------
inline constexpr int kIddOperateAtc = 179;
inline constexpr int kIdcStationLowered[4] = {1188, 1189, 1191, 1193};
inline constexpr int kIdcStationRaised[4] = {1187, 1190, 1192, 1194};
inline constexpr int kIdcDrawbarClamped = 1195;
inline constexpr int kIdcDrawbarUnclamped = 1196;
inline constexpr int kIdcAtcClock = 1197;
inline constexpr int kIdcAtcUnlock = 1198;
inline constexpr int kIdcToolInSpindle = 1199;
inline constexpr int kIdcToolInPosition = 1200;
inline constexpr int kIdcSpindleRotating = 1201;
inline constexpr int kIdcAirPressure = 1202;
inline constexpr int kIdcHardwareLocked = 1203;
inline constexpr int kIdcAtcDebugLabel = 1204;
// "Upd&ate" carries the cancel command's id.
inline constexpr int kIdcAtcUpdate = 2;

class CDlgATC : public vm::ui::DialogModel {
 public:
  // debug: the application's [Settings] Debug value (bit 0: the changer's debugging controls).
  CDlgATC(CAtc4Station& atc, CtlCore* core, int debug);
  bool OnInitDialog() override;
  // The five inputs, the station radios and the drawbar radio from the hardware.
  void Refresh();
  // A radio of a station pair or of the drawbar pair.
  void OnRadio(int id);
  void OnClock();
  void OnUnlock();
  // "&Close": 2226 while a station is up or the drawbar open (Yes keeps the dialog).
  void OnOK() override;
  // Escape, the close box and "Upd&ate" only refresh.
  void OnCancel() override;

  bool ShowsDebugControls() const { return m_bDebug; }
  // Without the refresh timer "Upd&ate" is shown.
  void SetTimerAvailable(bool available) { m_bShowUpdate = !available; }
  bool ShowsUpdate() const { return m_bShowUpdate; }
  bool SpindleSensorEnabled() const { return m_nState != kSpindleNoSensor; }

  std::int32_t m_bNoToolAtStart = 0;
  int m_nClockBit = 0;

 private:
  bool StationRadio(int id, int* station, bool* raised) const;
  void OnStationRadio(int station, bool raised);
  void OnDrawbarRadio(bool unclamp);

  CAtc4Station& m_atc;
  CtlCore* m_pCore;
  bool m_bDebug;
  bool m_bShowUpdate = false;
  bool m_bInRadio = false;
  int m_nState = kSpindleNoState;
};

// ---- Configure ATC -------------------------------------------------------------------------------
inline constexpr int kIddConfigureAtc = 181;
inline constexpr int kIdcStationList = 1382;
inline constexpr int kIdcToolInSpindleCheck = 1383;
inline constexpr int kIdcToolPlugIn = 1384;
inline constexpr int kIdcStationToolCombo = 1385;
inline constexpr int kIdcSpindleEmpty = 1386;
inline constexpr int kIdcSpindleEmptyNote = 4000;

class CDlgATCCfg : public vm::ui::DialogModel {
 public:
  // The configuration holds the station tools and the spindle station (-1: none).
  CDlgATCCfg(CATC& atc, const AtcConfiguration& config);
  // Selects the first station.
  bool OnInitDialog() override;
  // The list's selection: fills the combo with the empty entry and the station's tools.
  void SelectStation(int station);
  // The combo's entry becomes the selected station's tool.
  void ChooseComboEntry(int index);
  // "This Tool is in the Spindle".
  void OnToolInSpindle();
  // "Tool &Plug In Use" and "Spindle is &Empty": no station's tool is in the spindle.
  void OnNoStationInSpindle();
  // With a tool sensed in the spindle, 2170 for a choice outside the stations and 2171 for a
  // station without a tool keep the dialog open.
  void OnOK() override;
  // The configuration OK ends with.
  AtcConfiguration Configuration() const;

  int Stations() const { return m_nStations; }
  int StationTool(int station) const;
  int SelectedStation() const { return m_nSelected; }
  const std::vector<int>& ComboEntries() const { return m_combo; }
  int ComboSelection() const { return m_nComboSel; }
  // The list item drawn as in the spindle (-1: none).
  int SpindleItem() const { return nSpindleChoice - 1; }
  // With a spindle sensor "Tool &Plug In Use" shows, without one "Spindle is &Empty" and its note.
  bool ShowsPlugIn() const { return !bNoSensor; }
  bool InSpindleChecked() const { return m_bInSpindle; }
  bool NoStationChecked() const { return m_bNoStation; }
  bool InSpindleEnabled() const;
  bool NoStationEnabled() const;

  int m_aStationTool[kAtcMaxStations] = {};
  // 0: no station's tool is in the spindle; k: station k - 1.
  int nSpindleChoice = 0;
  bool bNoSensor = false;

 private:
  void Sync();
  CATC& m_atc;
  int m_nStations;
  int m_nState;
  int m_nSelected = -1;
  std::vector<int> m_combo;
  int m_nComboSel = -1;
  bool m_bInSpindle = false;
  bool m_bNoStation = false;
};

// ---- Select Tool For Station ---------------------------------------------------------------------
inline constexpr int kIddStationTool = 183;
inline constexpr int kIdcStationToolPick = 1212;
inline constexpr const char* kStationToolText =
    "The station you selected does not have a tool loaded.\n\nIf you have placed a tool in the station, select it "
    "from the list.  If the tool is not on the list, use the 'Tool Setup' dialog to change the tool's defined "
    "station.";

class CDlgATCStationTool : public vm::ui::DialogModel {
 public:
  CDlgATCStationTool(int station, int tool);
  // The combo lists the empty entry and the station's tools, the given tool selected.
  bool OnInitDialog() override;
  void Choose(int index);
  // The chosen tool, 0 for the empty entry.
  int Tool() const;
  const std::vector<int>& Entries() const { return m_entries; }
  int Selection() const { return m_nSel; }
  int Station() const { return m_nStation; }

 private:
  int m_nStation;
  int m_nTool;
  std::vector<int> m_entries;
  int m_nSel = 0;
};

// ---- Waiting ---------------------------------------------------------------------------------------
inline constexpr int kIddAtcWait = 182;
inline constexpr int kIdcAtcWaitText = 1211;
inline constexpr unsigned kAtcWaitTimer = 289;
inline constexpr unsigned kAtcWaitPeriodMs = 100;

class CDlgATCWait : public vm::ui::DialogModel {
 public:
  // Kind 0 waits for air pressure, kind 1 for the spindle to stop; any other kind only ends on
  // the operator's word.
  CDlgATCWait(CATC& atc, std::string text, int kind);
  bool OnInitDialog() override;
  // Ends with OK once the condition holds.
  void OnTimer();
  // "&Stop Waiting", Escape and Enter stop waiting.
  void OnOK() override;
  void OnCancel() override;
  const std::string& Text() const { return m_strText; }

 private:
  bool Met();
  CATC& m_atc;
  std::string m_strText;
  int m_nKind;
};

// ---- reference tool ------------------------------------------------------------------------------
inline constexpr int kIddRefToolAction = 274;
inline constexpr int kIddRefToolContinue = 273;
inline constexpr int kIdcRefToolText = 1292;
inline constexpr unsigned kRefToolTimer = 20771;
inline constexpr unsigned kRefToolPeriodMs = 100;
// The logical input of the machine's cycle-start button.
inline constexpr int kCycleStartInput = 32;
inline constexpr const char* kRefToolEstopNote = "You MUST press the E-Stop button before you can Continue.";

// The two prompts share their timer: poll the core, enable "C&ontinue" while the machine is in the
// wanted state, and let the cycle-start button press it.
class CRefToolStep : public vm::ui::DialogModel {
 public:
  CRefToolStep(CtlCore* core, std::string text);
  bool OnInitDialog() override;
  void OnTimer();
  // Continue only while it is enabled.
  void OnOK() override;
  bool ContinueEnabled() const { return m_bContinue; }
  const std::string& Text() const { return m_strText; }

 protected:
  virtual bool Ready() const = 0;
  CtlCore* m_pCore;

 private:
  void Show();
  std::string m_strText;
  bool m_bContinue = false;
};

// "Reference Tool Insert/Remove": Continue once the E-stop is pressed.
class CATCWizAction : public CRefToolStep {
 public:
  CATCWizAction(CtlCore* core, bool insert);

 protected:
  bool Ready() const override;
};

// "Ready to Continue...": Continue once the E-stop is released and the door closed (the door is
// not looked at while its interlock is overridden).
class CATCWizContinue : public CRefToolStep {
 public:
  CATCWizContinue(CtlCore* core, bool insert);

 protected:
  bool Ready() const override;
};

// ---- ATC terminal --------------------------------------------------------------------------------
inline constexpr int kIddAtcTerminal = 315;
inline constexpr int kIdcTerminalEdit = 1358;
inline constexpr int kIdcTerminalClear = 1360;
inline constexpr unsigned kTerminalPeriodMs = 10;
// The most characters one read of the unit's bytes makes.
inline constexpr std::size_t kTerminalChunk = 510;
inline constexpr const char* kTerminalExitFailed =
    "Unable to exit Terminal Mode.\n\nMake sure you are at the Manual Operation menu before closing.";

// One byte from the unit as the edit shows it: bell (7) and carriage return become a line break
// (carriage return + line feed), form feed is dropped.
void AppendTerminalByte(std::string& text, std::uint8_t byte);

class CDlgATCTerminal : public vm::ui::DialogModel {
 public:
  explicit CDlgATCTerminal(CAtcXT& atc);
  // Switches back to host mode once more.
  ~CDlgATCTerminal() override;
  // Switches the unit to terminal mode.
  bool OnInitDialog() override;
  // Reads every waiting byte; the text to append at the caret (empty when none came).
  std::string OnTimer();
  // A typed character: a printable one goes to the unit (lower-cased unless Shift is down) and
  // is answered with the text to append; other characters give nothing.
  std::string OnChar(char c, bool shift);
  // "&Done" and Escape: back to host mode; when that fails the dialog stays unless Shift is held.
  void OnOK() override;
  void OnCancel() override;
  void SetShiftDown(bool down) { m_bShift = down; }

 private:
  void Done();
  CAtcXT& m_atc;
  bool m_bShift = false;
};

}  // namespace veld
