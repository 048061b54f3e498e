#pragma once
// The main frame's machine, tool-changer, unit, coordinate-system, bar and settings commands:
// what each does, with its confirmations and messages, and when it is enabled or checked. The
// table is a plain class over the core and a host that opens the windows; the program binds it to
// the frame's commands and menus (CommandBinding in the program), tests drive it directly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veld {
struct CtlCore;
}
class SecurityTable;

// Command identifiers.
namespace cmd {
inline constexpr int kSetupLibrary = 32789;
inline constexpr int kToolWizard = 32886;
inline constexpr int kSelectTool = 32865;
inline constexpr int kOperateAtc = 32791;
inline constexpr int kConfigureAtc = 32849;
inline constexpr int kAtcDrawbar = 32943;
inline constexpr int kToolChangerButton = 38500;
inline constexpr int kInsertStation = 38501;  // + station index (0-19)
inline constexpr int kInitStation = 38601;    // + station index (0-19)
inline constexpr int kNoAtc = 32983;           // placeholder of "Insert &Tool from"
inline constexpr int kNotAvailable = 32982;    // placeholder of "&Initialize Station Location"
inline constexpr int kToolLengthProbe = 33012;
inline constexpr int kLight = 32987;
inline constexpr int kSetPosition = 32784;
inline constexpr int kZeroPosition = 32785;
inline constexpr int kGotoPosition = 32786;
inline constexpr int kJogSettings = 32787;
inline constexpr int kActivateJog = 32826;
inline constexpr int kHome = 32855;
inline constexpr int kCoordSetup = 32790;
inline constexpr int kWorkCoords = 32809;  // 32809-32815: work system, G54-G59
inline constexpr int kSelectCoordRight = 32986;
inline constexpr int kInitStationsRight = 32985;
inline constexpr int kOffsets = 32828;
inline constexpr int kSpindle = 32829;
inline constexpr int kBacklash = 32827;
inline constexpr int kSoftLimits = 32857;
inline constexpr int kInch = 32866;
inline constexpr int kMetric = 32867;
inline constexpr int kFeedhold = 32792;
inline constexpr int kFeedUp = 32875;
inline constexpr int kFeedDown = 32876;
inline constexpr int kPreferences = 32788;
inline constexpr int kSaveSettings = 32862;
inline constexpr int kRestoreSettings = 32863;
inline constexpr int kBarPosition = 59400;  // 59400-59404: position, info, verify, jog, panel
inline constexpr int kOutputButton = 39000;  // + logical output (0-127)
inline constexpr int kInputButton = 39300;   // + logical input (0-127)
inline constexpr int kStandardBar = 59392;
inline constexpr int kOutputsBar = 59398;
inline constexpr int kInputsBar = 59399;
inline constexpr int kAtcBar = 59405;
inline constexpr int kHideBar[5] = {32868, 32874, 32872, 32871, 32869};
inline constexpr int kDockableBar[5] = {32881, 32885, 32884, 32882, 32883};
inline constexpr int kExit = 57665;
}  // namespace cmd

inline constexpr int kStationMenuSize = 20;
inline constexpr int kIoButtons = 128;
// The controller bit that stands for the drawbar on the outputs bar.
inline constexpr int kDrawbarOutputBit = 100;

// What an update sets for its command. untouched: the item keeps its state (start-up).
struct CommandUpdate {
  bool enabled = false;
  bool checked = false;
  bool untouched = false;
  std::string text;  // empty: unchanged
};

// What the table needs of the program: the application's state and the windows it opens. A
// dialog that is not built yet answers false from Has and is never run.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // The application's state flags and its standard rule (no run, allowed, no tool window).
  virtual std::uint32_t StateFlags() = 0;
  virtual bool StandardEnabled(int id) = 0;
  virtual SecurityTable& Rights() = 0;

  // Whether the active NC document enables the command: -1 when no document is active.
  virtual int DocumentCommandState(int id) = 0;
  // The frame as the parent of the changer's own windows.
  virtual void* ParentWindow() = 0;
  // The windows of commands whose dialog belongs to another module: whether it exists here,
  // and running it (answers its result).
  virtual bool Has(int command) = 0;
  virtual int Run(int command) = 0;
  // The administrator password: 1 correct, 0 wrong or cancelled.
  virtual int EnterAdminPassword() = 0;
  // The Preferences sheet (after the rights check) and the save / restore settings flows.
  virtual void RunPreferences() = 0;
  virtual void SaveSettings() = 0;
  virtual void RestoreSettings() = 0;
  // The value and set-up dialogs over the core.
  virtual int RunSetPosition() = 0;
  virtual int RunGoto(const double* target) = 0;
  virtual int RunBacklash() = 0;
  virtual int RunSoftLimits() = 0;
  virtual int RunOffsets() = 0;
  // Reference point: the dialog's result and its mode (0 home, 1 quick, 2 check).
  virtual int RunRefPt(int& mode) = 0;
  // Coordinate systems: rows (n user systems + the work system) and the active row in and out.
  virtual int RunSetupCS(std::vector<std::array<double, 4>>& rows, int& active) = 0;
  // The tool in an empty station (the station's tool question); false when cancelled.
  virtual bool AskStationTool(int station) = 0;
  // The text of a tool's diameter in the core's units ("0.2500\"" ...).
  virtual std::string ToolDiameterText(int tool) = 0;

  // Bars 0-4 (position, info, verify, jog, panel): -1 when the bar does not exist.
  virtual int BarVisible(int bar) = 0;
  virtual void ShowBar(int bar, bool show) = 0;
  virtual bool BarDockable(int bar) = 0;
  virtual void ToggleDockable(int bar) = 0;
  // Tool bars by id: -1 when it does not exist.
  virtual int ToolBarVisible(int id) = 0;
  virtual void ShowToolBar(int id, bool show) = 0;

  // The message bar resumes a paused run (feedhold).
  virtual void ResumePaused() = 0;
  virtual void Beep() = 0;
  virtual void StatusText(const std::string& text) = 0;
  // The changer's pop-down button redraws (message 1235).
  virtual void RedrawToolChanger() = 0;
  // Changes the units, the coordinate system, zeroes the position (the application's control).
  virtual void SetUnits(bool inch) = 0;
  virtual void SelectCoordSystem(int n) = 0;
  virtual bool ZeroPosition() = 0;
  // Runs a program line on the core ("M6T<tool>"); the result of the run.
  virtual int LoadSpindleTool(int tool) = 0;
  // Posts a command to the frame (Exit).
  virtual void PostCommand(int id) = 0;
};

class CommandTable {
 public:
  CommandTable(veld::CtlCore* core, CommandHost& host);

  // Every fixed command of the table with its menu text (the run-time ranges not included).
  struct Entry {
    int id;
    const char* text;
  };
  static const std::vector<Entry>& Entries();
  // Whether the table handles the id (fixed commands and the run-time ranges).
  static bool Handles(int id);

  // Runs the command; false when the table does not handle it.
  bool Execute(int id);
  // The command's state now.
  CommandUpdate Update(int id);

  // The station menus: the ids to show in place of the placeholder, or none (the placeholder
  // stays) when the changer cannot offer them.
  std::vector<int> InsertToolMenu();
  std::vector<int> InitStationMenu();

 private:
  bool Running() const;
  bool Homed() const;
  bool Standard(int id);
  bool StartingUp();
  bool Allowed(int id);
  void ZeroPosition();
  void Feedhold();
  CommandUpdate FeedholdUpdate();
  void FeedOverride(double step);
  void ToggleOutput(int n);
  CommandUpdate OutputUpdate(int n);
  void Drawbar();
  CommandUpdate DrawbarUpdate();
  void InsertStation(int s);
  CommandUpdate InsertStationUpdate(int s);
  void InitStation(int s);
  CommandUpdate InitStationUpdate(int s);
  void CoordSetup();
  void Preferences();
  void Backlash();
  void Home();
  void SelectCoord(int n);

  veld::CtlCore* core_;
  CommandHost& host_;
};
