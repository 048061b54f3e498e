// The changers' dialogs as models: Operate ATC shows only what the hardware reached, Configure
// ATC's rules for the spindle's station, the station picker, the wait and reference-tool prompts
// ending by themselves, and the terminal's bytes.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/atcdlg/AtcDialogs.h"
#include "platform/ui/DataExchange.h"
#include "AtcDialogsFixture.h"
#include "xt/XtTestChanger.h"

namespace veld::test {
namespace {

// A four-station changer whose sensors the test sets and whose commands can fail.
class FakeFourStation : public CAtc4StationSim {
 public:
  bool IsAirPressureOk() override { return air; }
  bool IsSpindleRotating() override { return turning; }
  int GetSpindleToolState() override { return state; }
  bool SetStation(int station, bool up) override {
    // Counted even when refused, so a test can tell a command that was never sent from one that
    // failed.
    ++stationCommands;
    return refuseStations ? false : CAtc4StationSim::SetStation(station, up);
  }
  bool SetDrawbar(bool open) override { return refuseDrawbar ? false : CAtc4StationSim::SetDrawbar(open); }
  bool SetConfigured(bool configured) override {
    configuredCalls.push_back(configured);
    // Goes straight to CATC and records each call, so the tests can check both the values and how
    // often they were set.
    return CATC::SetConfigured(configured);
  }
  void ClockPulse(int bit) override { pulses.push_back(bit); }
  bool Unlock(long maxClocks) override {
    // Keeps the clock limit so that a test can compare it with the setting, and reports success at
    // once.
    unlockClocks = maxClocks;
    return true;
  }

  bool air = true;
  bool turning = false;
  int state = kSpindleClamped;
  bool refuseStations = false;
  bool refuseDrawbar = false;
  int stationCommands = 0;
  std::vector<bool> configuredCalls;
  std::vector<int> pulses;
  long unlockClocks = 0;
};

// Links a core and the fake changer to each other over a real tool library file, and takes message
// boxes through a scripted port. Tests set the fake's fields to play the hardware and read the
// dialogs' controls from memory.
class AtcDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    // The library has to be in place before a dialog lists tools, and a failed load stops the test
    // here.
    ASSERT_TRUE(UseStationLibrary(machine.folder));
    atc.m_pCore = &core;
    core.atc = &atc;
  }
  void TearDown() override {
    // The globals and the core point at members of this fixture, so they are cleared before those
    // members go.
    core.atc = nullptr;
    SetToolLibrary(nullptr, "");
    SetUiPort(nullptr);
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  vm::ui::MemoryControls& Memory(vm::ui::DialogModel& model) {
    // The cast is unchecked: it holds only while the dialogs run on in-memory controls, as they do
    // here.
    return static_cast<vm::ui::MemoryControls&>(model.Controls());
  }

  // The 7 comes back as the clock limit when the Operate dialog's unlock button is pressed.
  XtMachine machine{"[Settings]\nMaxUnlockAttempts=7\n"};
  ScriptedUiPort ui;
  CtlCore core;
  FakeFourStation atc;
};

// ---- Operate ATC ---------------------------------------------------------------------------------

TEST_F(AtcDialogsTest, OperateShowsTheDebuggingControlsOnlyForAnOddDebugValue) {
  // The odd values 1 and 3 show the controls; 0, 2 and 4 do not.
  for (int debug : {0, 1, 2, 3, 4}) {
    CDlgATC dialog(atc, &core, debug);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.ShowsDebugControls(), debug % 2 == 1) << debug;
  }
  CDlgATC dialog(atc, &core, 1);
  dialog.OnInitDialog();
  dialog.OnCommand(kIdcAtcClock);
  dialog.OnCommand(kIdcAtcClock);
  dialog.OnCommand(kIdcAtcClock);
  // Each press flips the clock bit, starting with 1, so three presses give 1, 0, 1.
  EXPECT_EQ(atc.pulses, (std::vector<int>{1, 0, 1}));
  dialog.OnCommand(kIdcAtcUnlock);
  EXPECT_EQ(atc.unlockClocks, 7);
}

TEST_F(AtcDialogsTest, OperateRadiosFollowTheHardwareAndAFailedStationCommandLeavesTheRadioWhereItWas) {
  CDlgATC dialog(atc, &core, 0);
  ASSERT_TRUE(dialog.OnInitDialog());
  auto& c = Memory(dialog);
  // Station indexes count from 0, so this is the third station, which starts lowered.
  EXPECT_EQ(c.GetCheck(kIdcStationLowered[2]), 1);
  EXPECT_EQ(c.GetText(kIdcToolInSpindle), "YES");
  EXPECT_EQ(c.GetText(kIdcAirPressure), "YES");
  EXPECT_EQ(c.GetText(kIdcSpindleRotating), "NO");

  // A successful command moves both the changer and the pair of radios.
  dialog.OnCommand(kIdcStationRaised[2]);
  EXPECT_TRUE(atc.IsStationUp(2));
  EXPECT_EQ(c.GetCheck(kIdcStationRaised[2]), 1);
  EXPECT_EQ(c.GetCheck(kIdcStationLowered[2]), 0);

  atc.refuseStations = true;
  dialog.OnCommand(kIdcStationRaised[0]);
  // The refused command leaves station 0 down, and the radios are set from the changer, not from
  // the click.
  EXPECT_EQ(c.GetCheck(kIdcStationRaised[0]), 0);
  EXPECT_EQ(c.GetCheck(kIdcStationLowered[0]), 1);
  ASSERT_FALSE(Shown().empty());
  EXPECT_EQ(Shown().back(), "Error raising or lowering tool station");

  // Without air the wait is abandoned (nobody answers): no command, the focus back on the pair.
  atc.refuseStations = false;
  atc.air = false;
  // Taken before the click, so that equality afterwards proves that no command was sent.
  const int commands = atc.stationCommands;
  dialog.OnCommand(kIdcStationRaised[1]);
  EXPECT_EQ(atc.stationCommands, commands);
  EXPECT_EQ(c.Focus(), kIdcStationLowered[1]);
  EXPECT_EQ(c.GetCheck(kIdcStationLowered[1]), 1);
}

TEST_F(AtcDialogsTest, OperateUnclampsOnlyOnAStoppedSpindleAndMarksTheChangerUnconfigured) {
  CDlgATC dialog(atc, &core, 0);
  ASSERT_TRUE(dialog.OnInitDialog());
  auto& c = Memory(dialog);
  atc.turning = true;  // the wait for the spindle is abandoned
  dialog.OnCommand(kIdcDrawbarUnclamped);
  EXPECT_FALSE(atc.IsDrawbarOpen());
  EXPECT_EQ(c.GetCheck(kIdcDrawbarClamped), 1);

  atc.turning = false;
  // The spindle now stands still, so the command is sent and fails, which gives the message and
  // leaves the clamped radio on.
  atc.refuseDrawbar = true;
  dialog.OnCommand(kIdcDrawbarUnclamped);
  EXPECT_EQ(Shown().back(), "Error opening/closing draw bar");
  EXPECT_EQ(c.GetCheck(kIdcDrawbarClamped), 1);
  // Neither the abandoned wait nor the failed command marks the changer unconfigured.
  EXPECT_TRUE(atc.configuredCalls.empty());

  atc.refuseDrawbar = false;
  dialog.OnCommand(kIdcDrawbarUnclamped);
  EXPECT_TRUE(atc.IsDrawbarOpen());
  EXPECT_EQ(c.GetCheck(kIdcDrawbarUnclamped), 1);
  // Only the drawbar that really opened does so, and just once.
  EXPECT_EQ(atc.configuredCalls, (std::vector<bool>{false}));
}

TEST_F(AtcDialogsTest, OperateCloseWarnsWhileAStationIsUpAndForgetsTheToolThatLeftTheSpindle) {
  core.currentTool = 3;
  CDlgATC dialog(atc, &core, 0);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnCommand(kIdcStationRaised[0]);
  // Yes to the warning about the raised station keeps the dialog open.
  ui.AnswerMessageBox(IDYES);
  dialog.OnOK();
  EXPECT_FALSE(dialog.Ended());
  // Searching backwards from position 0 makes this a test of how the text begins.
  EXPECT_EQ(Shown().back().rfind("Warning: You should lower all tool stations", 0), 0u);

  // Escape and the close box only refresh.
  dialog.OnCancel();
  EXPECT_FALSE(dialog.Ended());

  // No closes the dialog although station 0 is still up.
  ui.AnswerMessageBox(IDNO);
  atc.state = kSpindleEmpty;
  dialog.OnOK();
  EXPECT_TRUE(dialog.Ended());
  EXPECT_EQ(dialog.Result(), vm::ui::kIdOk);
  // The spindle now reads empty, so the core's tool 3 is forgotten.
  EXPECT_EQ(core.currentTool, 0);
  EXPECT_EQ(atc.configuredCalls, (std::vector<bool>{false}));
}

// ---- Configure ATC -------------------------------------------------------------------------------

AtcConfiguration FourStations(std::vector<int> tools, int spindle) {
  AtcConfiguration config;
  config.stations = 4;
  // Stations past the end of the list keep the configuration's default tool.
  for (std::size_t i = 0; i < tools.size(); ++i) config.stationTool[i] = tools[i];
  config.spindleStation = spindle;
  return config;
}

TEST_F(AtcDialogsTest, ConfigureListsTheStationsToolsAndOnlyAToolCanBeInTheSpindle) {
  CDlgATCCfg dialog(atc, FourStations({6, 0, 3, 0}, -1));
  ASSERT_TRUE(dialog.OnInitDialog());
  // Station 0 offers the library's tools 1 and 6 after the 0 entry. It holds tool 6, so the
  // selection is index 2.
  EXPECT_EQ(dialog.ComboEntries(), (std::vector<int>{0, 1, 6}));
  EXPECT_EQ(dialog.ComboSelection(), 2);
  // A spindle station of -1 means that the tool in the spindle belongs to no station.
  EXPECT_TRUE(dialog.NoStationChecked());
  EXPECT_TRUE(dialog.InSpindleEnabled());

  dialog.SelectStation(1);
  EXPECT_EQ(dialog.ComboEntries(), (std::vector<int>{0, 2}));
  EXPECT_EQ(dialog.ComboSelection(), 0);
  // This station holds tool 0, so it cannot be named as the source of the spindle's tool.
  EXPECT_FALSE(dialog.InSpindleEnabled());
  dialog.OnCommand(kIdcToolInSpindleCheck);  // no tool in this station: nothing changes
  EXPECT_EQ(dialog.nSpindleChoice, 0);

  // Entry 1 of the list 0, 2 is tool 2, and having a tool makes the check box usable.
  dialog.ChooseComboEntry(1);
  EXPECT_EQ(dialog.StationTool(1), 2);
  dialog.OnCommand(kIdcToolInSpindleCheck);
  // The choice counts from 1, with 0 for no station, so station index 1 gives 2 while SpindleItem
  // stays at 1.
  EXPECT_EQ(dialog.nSpindleChoice, 2);
  EXPECT_EQ(dialog.SpindleItem(), 1);
  EXPECT_FALSE(dialog.NoStationChecked());
  // Choosing the plug-in takes the mark off the station again.
  dialog.OnCommand(kIdcToolPlugIn);
  EXPECT_EQ(dialog.nSpindleChoice, 0);
  EXPECT_FALSE(dialog.InSpindleChecked());
}

TEST_F(AtcDialogsTest, ConfigureWithAToolSensedAcceptsThePlugInAndRefusesAnEmptyStation) {
  {
    // The fake's spindle reads clamped by default, so a tool is sensed in this case and the next.
    CDlgATCCfg dialog(atc, FourStations({1, 2, 0, 0}, -1));
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnOK();
    EXPECT_TRUE(dialog.Ended());
  }
  {
    // Station index 2 holds tool 0, which contradicts the sensed tool, so OK is refused.
    CDlgATCCfg dialog(atc, FourStations({1, 2, 0, 0}, 2));
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.OnOK();
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(Shown().back(),
              "There is a tool in the spindle.\nYou must select the 'In Use' button for the station that has this tool "
              "assigned.");
  }
  // Without a tool sensed an empty station's choice does not matter.
  atc.state = kSpindleEmpty;
  CDlgATCCfg dialog(atc, FourStations({1, 2, 0, 0}, 2));
  ASSERT_TRUE(dialog.OnInitDialog());
  // With the spindle empty, the choice of no station is disabled.
  EXPECT_FALSE(dialog.NoStationEnabled());
  dialog.OnOK();
  EXPECT_TRUE(dialog.Ended());
}

// Answers Configure ATC by putting station 3's tool in the spindle.
class ChoosingUi : public AtcUi {
 public:
  bool RunConfigure(CATC& changer, AtcConfiguration& config) override {
    CDlgATCCfg dialog(changer, config);
    dialog.OnInitDialog();
    // Station index 2 is the third station.
    dialog.SelectStation(2);
    dialog.OnCommand(kIdcToolInSpindleCheck);
    dialog.OnOK();
    // A refused OK leaves no OK result, so the caller's configuration stays as it was.
    if (dialog.Result() != vm::ui::kIdOk) return false;
    config = dialog.Configuration();
    return true;
  }
  bool RunStationTool(CATC&, int station, int& tool) override {
    CDlgATCStationTool dialog(station, tool);
    dialog.OnInitDialog();
    entries = dialog.Entries();
    selected = dialog.Selection();
    // Takes the last entry, which differs from the selected one when the station offers a further
    // tool.
    dialog.Choose(static_cast<int>(entries.size()) - 1);
    tool = dialog.Tool();
    // The tool is written even when the answer is false, so the caller has to ignore it then.
    return answer;
  }
  std::vector<int> entries;
  int selected = -1;
  bool answer = true;
};

// Installs a UI for one scope. The UI must be declared first, so that it outlives the pointer
// installed here.
class InstalledUi {
 public:
  explicit InstalledUi(AtcUi& ui) { SetAtcUi(&ui); }
  ~InstalledUi() { SetAtcUi(nullptr); }
};

TEST_F(AtcDialogsTest, ConfigureAppliesTheStationsAndMakesTheSpindleStationsToolCurrent) {
  ChoosingUi choosing;
  InstalledUi installed(choosing);
  // Stations 0 to 3 get tools 1 to 4, so index 2 holds tool 3.
  for (int s = 0; s < 4; ++s) atc.SetStationTool(s, s + 1);
  atc.SetCurrentTool(kAtcNoStation);
  ASSERT_TRUE(atc.Configure());
  // The changer keeps the station index, 2, while the core keeps the tool number, 3.
  EXPECT_EQ(atc.GetCurrentTool(), 2);
  EXPECT_EQ(core.currentTool, 3);
  EXPECT_EQ(atc.configuredCalls, (std::vector<bool>{true}));
  ASSERT_FALSE(ui.PostedMessages().empty());
  EXPECT_EQ(ui.PostedMessages().back().message, kMsgToolStateRestored);

  // Station 3 without a tool: the dialog refuses, nobody answers further, nothing changes.
  atc.SetStationTool(2, 0);
  ASSERT_FALSE(atc.Configure());
  // The earlier station survives the refused configuration.
  EXPECT_EQ(atc.GetCurrentTool(), 2);
}

TEST_F(AtcDialogsTest, TheStationPickerOffersTheStationsToolsAndStoresTheChoice) {
  ChoosingUi choosing;
  InstalledUi installed(choosing);
  ASSERT_EQ(AssignStationTool(&core, 0, 1), 1);
  // Station 0 lists 0, 1, 6 with tool 1 selected. The UI picks the last entry, so tool 6 is
  // stored.
  EXPECT_EQ(choosing.entries, (std::vector<int>{0, 1, 6}));
  EXPECT_EQ(choosing.selected, 1);
  EXPECT_EQ(atc.GetStationTool(0), 6);
  choosing.answer = false;
  atc.SetStationTool(1, 0);
  EXPECT_EQ(AssignStationTool(&core, 1, 0), 0);
  // The UI had put tool 2 into its argument, but the cancelled choice is not stored.
  EXPECT_EQ(atc.GetStationTool(1), 0);
}

// ---- waiting and the reference tool ----------------------------------------------------------------

TEST_F(AtcDialogsTest, TheWaitEndsByItselfOnceItsConditionHoldsAndOnlyTheOperatorEndsOtherKinds) {
  atc.air = false;
  // Kind 0 waits for air pressure, kind 1 for the spindle to stop.
  CDlgATCWait air(atc, "Waiting for Sufficient Air Pressure...", 0);
  ASSERT_TRUE(air.OnInitDialog());
  EXPECT_EQ(air.Controls().GetText(kIdcAtcWaitText), "Waiting for Sufficient Air Pressure...");
  air.OnTimer();
  EXPECT_FALSE(air.Ended());
  atc.air = true;
  air.OnTimer();
  EXPECT_EQ(air.Result(), vm::ui::kIdOk);

  atc.turning = true;
  CDlgATCWait spindle(atc, "x", 1);
  spindle.OnInitDialog();
  spindle.OnTimer();
  EXPECT_FALSE(spindle.Ended());
  spindle.OnOK();  // Enter stops waiting too
  // OK ends the wait with the cancel result, so a caller can tell it from a condition that was
  // met.
  EXPECT_EQ(spindle.Result(), vm::ui::kIdCancel);

  // No condition belongs to kind 2, so the timer leaves it open.
  CDlgATCWait other(atc, "x", 2);
  other.OnInitDialog();
  other.OnTimer();
  EXPECT_FALSE(other.Ended());
}

TEST_F(AtcDialogsTest, TheReferenceToolPromptsContinueOnlyInTheirMachineStateAndOnCycleStart) {
  CATCWizAction action(&core, true);
  ASSERT_TRUE(action.OnInitDialog());
  EXPECT_EQ(action.Text().rfind("Press the machine's E-Stop and open the door.", 0), 0u);
  auto& c = Memory(action);
  action.OnOK();
  EXPECT_FALSE(action.Ended());
  // With no interlock set, OK is disabled and the focus sits on Cancel.
  EXPECT_FALSE(c.IsEnabled(vm::ui::kIdOk));
  EXPECT_EQ(c.Focus(), vm::ui::kIdCancel);
  // Bit 0x1 alone makes the first prompt ready. The timer then enables OK and moves the focus to
  // it, but does not press it.
  core.interlocks = 0x1;
  action.OnTimer();
  EXPECT_TRUE(c.IsEnabled(vm::ui::kIdOk));
  EXPECT_EQ(c.Focus(), vm::ui::kIdOk);
  EXPECT_FALSE(action.Ended());
  // The cycle-start button on its controller bit.
  core.inputMap.resize(kCycleStartInput + 1);
  core.inputMap[kCycleStartInput].mapTo = 77;
  Bits512_Set(&core.inputStates, 77, true);
  action.OnTimer();
  EXPECT_EQ(action.Result(), vm::ui::kIdOk);

  // Bit 0x1 always blocks the second prompt. Bit 0x2 blocks it unless 0x200 is pending, so 0x2
  // with 0x200 is ready but 0x3 with 0x200 is not.
  const struct {
    std::uint32_t interlocks;
    std::uint32_t pending;
    bool ready;
  } cases[] = {
      {0x0, 0x0, true}, {0x1, 0x0, false}, {0x2, 0x0, false}, {0x2, 0x200, true}, {0x3, 0x200, false},
  };
  for (const auto& k : cases) {
    CATCWizContinue next(&core, false);
    next.OnInitDialog();
    EXPECT_EQ(next.Text(),
              "Once the Reference Tool has been Removed:\n    -> Close the door, and\n    -> Release the machine's "
              "E-Stop.");
    core.interlocks = k.interlocks;
    core.pendingWork = k.pending;
    // The interlocks changed after the dialog was opened, so a timer call is needed to bring the
    // button up to date.
    next.OnTimer();
    EXPECT_EQ(next.ContinueEnabled(), k.ready) << k.interlocks << " " << k.pending;
    // The cycle-start button (still on) presses Continue only when it is enabled.
    next.OnTimer();
    EXPECT_EQ(next.Ended(), k.ready);
  }
}

// Answers the two reference-tool prompts as told.
class PromptUi : public AtcUi {
 public:
  bool RunReferenceToolAction(CtlCore*, bool) override { return action; }
  bool RunReferenceToolContinue(CtlCore*, bool) override {
    // Records that the second prompt was reached at all.
    continued = true;
    return next;
  }
  bool action = true;
  bool next = true;
  bool continued = false;
};

TEST_F(AtcDialogsTest, TheReferenceToolStepsMoveTheDrawbarAndStopTheProgramWhenCancelled) {
  PromptUi prompts;
  InstalledUi installed(prompts);
  // Starts away from 0 so that the check below proves the code was reset on success.
  core.statusCode = 7;
  ASSERT_TRUE(RunReferenceToolDialogs(&core, false));
  EXPECT_TRUE(atc.IsDrawbarOpen());
  EXPECT_EQ(core.statusCode.load(), 0);

  const struct {
    bool action;
    bool drawbarFails;
    bool next;
    bool continued;
  } cases[] = {{false, false, true, false}, {true, true, true, false}, {true, false, false, true}};
  for (const auto& k : cases) {
    prompts.action = k.action;
    prompts.next = k.next;
    // One PromptUi serves all the cases, so the record must be cleared each time.
    prompts.continued = false;
    atc.refuseDrawbar = k.drawbarFails;
    EXPECT_FALSE(RunReferenceToolDialogs(&core, true));
    // Each way of stopping leaves the same status, 2.
    EXPECT_EQ(core.statusCode.load(), 2);
    EXPECT_EQ(prompts.continued, k.continued);
  }
}

// ---- ATC terminal ----------------------------------------------------------------------------------

TEST(AtcTerminalTest, TheUnitsLineEndsBecomeLineBreaksAndFormFeedsAreDropped) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"READY\r", "READY\r\n"},
      {"A\r\nB", "A\r\n\nB"},
      {"\x0c" "menu\x07", "menu\r\n"},
      {"", ""},
  };
  for (const auto& k : cases) {
    std::string text;
    for (char c : k.bytes) AppendTerminalByte(text, static_cast<std::uint8_t>(c));
    EXPECT_EQ(text, k.shown) << k.bytes;
  }
}

TEST(AtcTerminalTest, TheWindowReadsEveryWaitingByteSendsKeysAndStaysUntilTheUnitIsBackInHostMode) {
  RecordingXt<CAtcXTSim> xt;
  auto owned = std::make_unique<TerminalLink>();
  // The changer takes ownership below; this plain pointer stays usable while the changer holds the
  // link.
  TerminalLink* link = owned.get();
  xt.m_pLink = std::move(owned);
  link->m_bHostMode = 1;
  {
    CDlgATCTerminal terminal(xt);
    ASSERT_TRUE(terminal.OnInitDialog());
    // Opening the terminal takes the unit out of host mode.
    EXPECT_FALSE(link->IsHostMode());
    // One timer call must empty the whole queue: 1200 characters and the closing carriage return.
    std::string many(1200, 'x');
    link->incoming.assign(many.begin(), many.end());
    link->incoming.push_back('\r');
    const std::string text = terminal.OnTimer();
    EXPECT_EQ(text, many + "\r\n");
    EXPECT_TRUE(link->incoming.empty());
    EXPECT_EQ(terminal.OnTimer(), "");

    // Drops whatever opening the terminal wrote, so that only the keys are compared.
    link->typed.clear();
    // A false second argument sends the letter in lower case, and true keeps the capital. The tab
    // is neither sent nor shown.
    EXPECT_EQ(terminal.OnChar('G', false), "g");
    EXPECT_EQ(terminal.OnChar('G', true), "G");
    EXPECT_EQ(terminal.OnChar('\t', false), "");
    EXPECT_EQ(link->typed, "gG");

    // Scripts failures for the switch to host mode, so OnCancel must keep the window open and
    // leave its message.
    link->Results(kXtOpHostMode, {5, 5});
    terminal.OnCancel();
    EXPECT_FALSE(terminal.Ended());
    EXPECT_EQ(terminal.LastMessage(), kTerminalExitFailed);
    // With Shift held, OnOK ends the window that OnCancel had kept open.
    terminal.SetShiftDown(true);
    terminal.OnOK();
    EXPECT_TRUE(terminal.Ended());
    // Removes the scripted failures before the terminal is destroyed at the end of this scope, so
    // its last switch to host mode can succeed.
    link->Results(kXtOpHostMode, {});
  }
  // Closing the window switched back once more.
  EXPECT_TRUE(link->IsHostMode());
}

}  // namespace
}  // namespace veld::test
