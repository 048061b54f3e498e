// The frame's command table over the simulated demonstration mill and a host that records what
// the table asks of the program: enable and check rules against core and application states, the
// confirmations, and the flows of the commands that act on the core or the changer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CommandsFixture.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "VELDMARK/shell/commands/CommandTable.h"
#include "VELDMARK/tooling/CATC.h"
#include "platform/sys/Clock.h"

namespace veld::test {
namespace {

// Stands in for the program around the command table. Dialogs and actions are written to calls in
// order, so a test can compare the whole sequence, while queries answer from public members that a
// test sets beforehand. Showing or docking a bar changes its map without being recorded.
class RecordingHost : public CommandHost {
 public:
  // Starts with the rights table in force and every guarded command allowed, so a test withholds
  // only the right it is about.
  explicit RecordingHost(CtlCore& core) : core_(core) {
    rights.Build(kGuardedCommands, static_cast<int>(std::size(kGuardedCommands)));
    rights.SetAll(true);
    rights.off = 0;
  }
  std::uint32_t StateFlags() override { return flags; }
  // The common rule for ordinary commands: no run in progress, the right granted, and the 0x8
  // application flag clear, which the tests use for an open tool wizard.
  bool StandardEnabled(int id) override {
    return (ctl_status(&core_) & kStRunning) == 0 && rights.IsAllowed(static_cast<std::uint16_t>(id)) &&
           (flags & 0x8) == 0;
  }
  SecurityTable& Rights() override { return rights; }
  int DocumentCommandState(int) override { return document; }
  void* ParentWindow() override { return nullptr; }
  // Only the presence of the key counts, not the number stored with it.
  bool Has(int command) override { return built.count(command) != 0; }
  int Run(int command) override { return Record("run " + std::to_string(command)); }
  int EnterAdminPassword() override {
    Record("password");
    return passwordCorrect ? 1 : 0;
  }
  void RunPreferences() override { Record("preferences"); }
  void SaveSettings() override { Record("save settings"); }
  void RestoreSettings() override { Record("restore settings"); }
  int RunSetPosition() override { return Record("set position"); }
  // Copies the target because the pointer belongs to the caller; a target must hold four values.
  int RunGoto(const double* target) override {
    if (target != nullptr) gotoTarget.assign(target, target + 4);
    return Record(target != nullptr ? "goto target" : "goto");
  }
  int RunBacklash() override { return Record("backlash"); }
  int RunSoftLimits() override { return Record("soft limits"); }
  int RunOffsets() override { return Record("offsets"); }
  // Record returns 1, so the dialog's result is whatever the test put in refResult.
  int RunRefPt(int& mode) override {
    mode = refMode;
    return Record("reference point") == 1 ? refResult : 0;
  }
  // Keeps what the table offered before editCS changes it. The edits are made even when csResult
  // stands for Cancel, so a test can check that the table discards them.
  int RunSetupCS(std::vector<std::array<double, 4>>& rows, int& active) override {
    Record("coordinate systems");
    shownRows = rows;
    shownActive = active;
    if (editCS) editCS(rows, active);
    return csResult;
  }
  // stationAnswer covers three cases: negative means the question was cancelled, 0 that it was
  // answered without a tool, and a positive number is stored in the changer as the station's tool.
  bool AskStationTool(int station) override {
    Record("station tool " + std::to_string(station));
    if (stationAnswer > 0 && core_.atc != nullptr) core_.atc->SetStationTool(station, stationAnswer);
    return stationAnswer >= 0;
  }
  std::string ToolDiameterText(int tool) override { return "D" + std::to_string(tool); }
  // A bar the program does not have answers -1, which is distinct from 0 for a hidden one.
  int BarVisible(int bar) override { return bars.count(bar) != 0 ? bars[bar] : -1; }
  void ShowBar(int bar, bool show) override { bars[bar] = show ? 1 : 0; }
  bool BarDockable(int bar) override { return dockable[bar]; }
  void ToggleDockable(int bar) override { dockable[bar] = !dockable[bar]; }
  int ToolBarVisible(int id) override { return toolBars.count(id) != 0 ? toolBars[id] : -1; }
  void ShowToolBar(int id, bool show) override { toolBars[id] = show ? 1 : 0; }
  void ResumePaused() override { Record("resume"); }
  void Beep() override { Record("beep"); }
  void StatusText(const std::string& text) override { Record("status " + text); }
  void RedrawToolChanger() override { Record("redraw changer"); }
  void SetUnits(bool inch) override { Record(inch ? "inch" : "metric"); }
  // Also changes the core, so later updates and selections see the new system as current.
  void SelectCoordSystem(int n) override {
    core_.currentCoordSys = n;
    Record("select " + std::to_string(n));
  }
  bool ZeroPosition() override {
    Record("zero");
    return true;
  }
  int LoadSpindleTool(int tool) override { return Record("M6T" + std::to_string(tool)); }
  void PostCommand(int id) override { Record("post " + std::to_string(id)); }

  // Returns 1 so that the Run methods built on it report success.
  int Record(const std::string& what) {
    calls.push_back(what);
    return 1;
  }

  SecurityTable rights;
  std::uint32_t flags = 0;
  // With -1 the document leaves Goto available; 0 disables it.
  int document = -1;
  std::map<int, int> built;
  bool passwordCorrect = true;
  int refMode = 0;
  int refResult = 1;
  int csResult = 1;
  // Plays the user's part in the coordinate system dialog; when empty, the rows return as they
  // were offered.
  std::function<void(std::vector<std::array<double, 4>>&, int&)> editCS;
  std::vector<std::array<double, 4>> shownRows;
  int shownActive = -1;
  std::vector<double> gotoTarget;
  int stationAnswer = -1;
  std::map<int, int> bars;
  std::map<int, bool> dockable;
  std::map<int, int> toolBars;
  std::vector<std::string> calls;

 private:
  CtlCore& core_;
};

// A changer whose state the test sets.
class StubChanger : public CATC {
 public:
  bool IsDrawbarOpen() override { return drawbarOpen; }
  // Succeeds whatever the spindle holds, so what is tested is the table's handling and not a
  // changer's own checks.
  bool SetDrawbar(bool open) override {
    drawbarOpen = open;
    ++drawbarSets;
    return true;
  }
  bool IsAirPressureOk() override { return air; }
  int GetSpindleToolState() override { return spindleState; }
  bool IsStationLocationSet(int) override { return locationsSet; }
  bool HasStationMenu() override { return true; }
  // The ~ in the reason stands for a line break, which the message box test expects to be turned
  // into one.
  bool CanSetStationLocation(int, std::string* reason) override {
    if (!canSetLocation && reason != nullptr) *reason = "Move Z up first~then try again";
    return canSetLocation;
  }
  // Records the zero-based station and X only, which is enough to show that the core's position
  // was passed on.
  bool SetStationLocation(int station, double x, double, double) override {
    located.emplace_back(station, x);
    return true;
  }
  bool drawbarOpen = false;
  bool air = true;
  int spindleState = kSpindleEmpty;
  bool locationsSet = true;
  bool canSetLocation = true;
  int drawbarSets = 0;
  std::vector<std::pair<int, double>> located;
};

class CommandTableTest : public CommandsTest {
 protected:
  void SetUp() override {
    Start(DemoProfile());
    // Kept so TearDown can put back the pointer that Start left in the core.
    previousAtc = core.atc;
  }
  void TearDown() override {
    // Restored before the base class tears down, so the core no longer points to the stub, a
    // member of this fixture that is about to be destroyed.
    core.atc = previousAtc;
    CommandsTest::TearDown();
  }
  // Optional, since several tests need the machine without a changer; the table finds it through
  // core.atc.
  void UseChanger() {
    changer.m_bEnabled = 1;
    changer.m_pCore = &core;
    core.atc = &changer;
  }
  CommandUpdate State(int id) { return table.Update(id); }

  // The members are built in this order: the table takes the host by reference and useClock takes
  // the clock, so each must come after what it refers to.
  RecordingHost host{core};
  CommandTable table{&core, host};
  StubChanger changer;
  CATC* previousAtc = nullptr;
  vm::sys::ManualClock clock{5000, true};
  vm::sys::ScopedClock useClock{clock};
};

// Set Position and Backlash stop during a run and while the tool wizard is open; feed override and
// Preferences stay available in all four cases.
TEST_F(CommandTableTest, StandardCommandsFollowTheRunTheRightsAndTheToolWindow) {
  struct Case {
    const char* name;
    std::uint32_t status;  // added to the core's status word
    std::uint32_t appFlags;
    bool backlashAllowed;
    bool setPosition;
    bool backlash;
    bool feedUp;
    bool preferences;
  };
  const Case cases[] = {
      {"idle", 0, 0, true, true, true, true, true},
      {"running", kStRunning, 0, true, false, false, true, true},
      {"right withheld", 0, 0, false, true, false, true, true},
      {"tool wizard open", 0, 0x8, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written in both directions for each case, so a running state does not leak into the next
    // one; the right below is reset the same way.
    ctl_set_status_flag(&core, kStRunning, (c.status & kStRunning) != 0);
    host.flags = c.appFlags;
    host.rights.SetAllowed(cmd::kBacklash, c.backlashAllowed);
    EXPECT_EQ(State(cmd::kSetPosition).enabled, c.setPosition);
    EXPECT_EQ(State(cmd::kBacklash).enabled, c.backlash);
    EXPECT_EQ(State(cmd::kFeedUp).enabled, c.feedUp);
    EXPECT_EQ(State(cmd::kPreferences).enabled, c.preferences);
  }
}

// Checks follow the core's own values: units 1 is metric, and system 2 is ticked while 0 is not.
TEST_F(CommandTableTest, UnitsAndCoordinateSystemsAreCheckedForTheCoresStateAndSkippedAtStartUp) {
  core.units = 1;
  core.currentCoordSys = 2;
  EXPECT_FALSE(State(cmd::kInch).checked);
  EXPECT_TRUE(State(cmd::kMetric).checked);
  EXPECT_TRUE(State(cmd::kWorkCoords + 2).checked);
  EXPECT_FALSE(State(cmd::kWorkCoords).checked);
  EXPECT_TRUE(State(cmd::kWorkCoords + 6).enabled);
  // One right covers the selection of coordinate systems, so withholding it disables system 1 as
  // well.
  host.rights.SetAllowed(cmd::kSelectCoordRight, false);
  EXPECT_FALSE(State(cmd::kWorkCoords + 1).enabled);
  // With this flag set, updates for units and the changer are left untouched, while Set Position
  // is still updated.
  host.flags = 0x10000;
  EXPECT_TRUE(State(cmd::kInch).untouched);
  EXPECT_TRUE(State(cmd::kAtcDrawbar).untouched);
  EXPECT_FALSE(State(cmd::kSetPosition).untouched);
}

// Selecting system 1 while it is current must not reach the host; selecting system 0 does, exactly
// once.
TEST_F(CommandTableTest, SelectingTheCurrentCoordinateSystemDoesNothing) {
  core.currentCoordSys = 1;
  table.Execute(cmd::kWorkCoords + 1);
  EXPECT_TRUE(host.calls.empty());
  table.Execute(cmd::kWorkCoords);
  EXPECT_EQ(host.calls, std::vector<std::string>{"select 0"});
}

TEST_F(CommandTableTest, FeedOverrideStepsByAFiftiethAndStaysWithinZeroAndTwo) {
  struct Case {
    double from;
    int command;
    double to;
  };
  // The last row shows a plain step down, from 1.0 to 0.95. The same step from 0.03 would pass
  // zero, so it is held at 0.0, and 2.0 cannot rise further.
  const Case cases[] = {
      {1.98, cmd::kFeedUp, 2.0}, {2.0, cmd::kFeedUp, 2.0}, {0.03, cmd::kFeedDown, 0.0}, {1.0, cmd::kFeedDown, 0.95}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ctl_set_feed_override(&core, c.from);
    table.Execute(c.command);
    // The steps are not exact in binary, so a small difference is accepted; the check after the
    // overrides are turned off can be exact because nothing is computed.
    EXPECT_NEAR(core.feedOverride, c.to, 1e-12);
  }
  // Software overrides turned off: the keys do nothing.
  ctl_set_pending_flags(&core, kPwOverridesOff, true);
  ctl_set_feed_override(&core, 1.0);
  table.Execute(cmd::kFeedUp);
  EXPECT_EQ(core.feedOverride, 1.0);
}

TEST_F(CommandTableTest, FeedholdPausesARunAndResumesAHeldOne) {
  // The feedhold command is tested on a core that has this capability bit.
  core.capabilities.fetch_or(0x10);
  EXPECT_FALSE(State(cmd::kFeedhold).enabled);  // not running
  // Execute respects the disabled state itself, so a key press outside a run sets no request.
  table.Execute(cmd::kFeedhold);
  EXPECT_EQ(ctl_status(&core) & kStFeedholdRequest, 0u);
  ctl_set_status_flag(&core, kStRunning, true);
  EXPECT_TRUE(State(cmd::kFeedhold).enabled);
  // The first press sets both the request and the paused bit in the status word.
  table.Execute(cmd::kFeedhold);
  EXPECT_NE(ctl_status(&core) & kStFeedholdRequest, 0u);
  EXPECT_NE(ctl_status(&core) & kStFeedholdPaused, 0u);
  // The test sets the held state by hand; from then on the same command resumes through the host.
  ctl_set_status_flag(&core, kStPaused, true);
  EXPECT_TRUE(State(cmd::kFeedhold).checked);
  table.Execute(cmd::kFeedhold);
  EXPECT_EQ(host.calls, std::vector<std::string>{"resume"});
  // A verify run cannot be held, even though the machine still counts as running.
  ctl_set_status_flag(&core, kStVerify, true);
  EXPECT_FALSE(State(cmd::kFeedhold).enabled);
}

// Preferences stays reachable with its right withheld, but through a question and then the
// password. Backlash is withheld too, to show what administrator mode changes.
TEST_F(CommandTableTest, PreferencesWithTheRightWithheldNeedTheAdministratorPassword) {
  host.rights.SetAllowed(cmd::kPreferences, false);
  host.rights.SetAllowed(cmd::kBacklash, false);
  EXPECT_FALSE(State(cmd::kBacklash).enabled);

  // Cancel at the question, then a wrong password: nothing opens, the mode stays.
  ui.AnswerMessageBox(IDCANCEL);
  table.Execute(cmd::kPreferences);
  ui.AnswerMessageBox(IDOK);
  host.passwordCorrect = false;
  table.Execute(cmd::kPreferences);
  // A single password entry after two attempts: cancelling the question never got as far as the
  // password.
  EXPECT_EQ(host.calls, std::vector<std::string>{"password"});
  EXPECT_EQ(host.rights.off, 0u);

  ui.AnswerMessageBox(IDOK);
  host.passwordCorrect = true;
  table.Execute(cmd::kPreferences);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"password", "password", "preferences"}));
  // The right password switches the rights table off, which is what administrator mode amounts to
  // here.
  EXPECT_EQ(host.rights.off, 1u);
  EXPECT_EQ(Boxes().front().substr(0, 33), "You are not authorized to do this");
  // Later commands follow administrator mode.
  EXPECT_TRUE(State(cmd::kBacklash).enabled);
}

// Both commands ask first, and No must stop them before the host is called.
TEST_F(CommandTableTest, DeclinedConfirmationsChangeNothing) {
  ctl_set_status_flag(&core, kStHomed, true);
  ui.AnswerMessageBox(IDNO);
  table.Execute(cmd::kZeroPosition);
  ui.AnswerMessageBox(IDNO);
  table.Execute(cmd::kBacklash);
  EXPECT_TRUE(host.calls.empty());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].substr(0, 52), "NOTE: If you change backlash distances, you will hav");

  // Yes goes on; the zero question is skipped when the preferences turned it off.
  ui.AnswerMessageBox(IDYES);
  table.Execute(cmd::kZeroPosition);
  // This auxiliary flag turns the zero question off.
  ctl_set_aux_flags(&core, 0x1, true);
  table.Execute(cmd::kZeroPosition);
  // Each confirmed zeroing is followed by a beep, so two runs give four entries.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"zero", "beep", "zero", "beep"}));
  // Two declined questions and one accepted; the last zeroing added no box.
  EXPECT_EQ(Boxes().size(), 3u);
}

// An output button whose map entry names the drawbar bit must act as the drawbar command, with its
// rules, and not as a plain output.
TEST_F(CommandTableTest, AnOutputMappedToBit100IsTheDrawbar) {
  UseChanger();
  ASSERT_GT(core.outputMap.size(), 3u);
  core.outputMap[3].mapTo = kDrawbarOutputBit;
  const int button = cmd::kOutputButton + 3;
  EXPECT_TRUE(State(button).enabled);
  EXPECT_FALSE(State(button).checked);
  table.Execute(button);  // opens
  EXPECT_TRUE(changer.drawbarOpen);
  EXPECT_TRUE(State(button).checked);
  EXPECT_EQ(State(button).checked, State(cmd::kAtcDrawbar).checked);
  // Closing on an empty spindle forgets the tool in it.
  core.currentTool = 4;
  changer.spindleState = kSpindleEmpty;
  const std::uint32_t before = vm::sys::TickCount();
  table.Execute(button);
  EXPECT_FALSE(changer.drawbarOpen);
  // Closing waits at least 1000 ticks, measured on the fixture's clock.
  EXPECT_GE(vm::sys::TickCount() - before, 1000u);
  // The spindle reports empty, so tool 4 is forgotten by the core and the changer's current tool
  // becomes unknown as well.
  EXPECT_EQ(core.currentTool, 0);
  EXPECT_EQ(changer.GetCurrentTool(), kAtcStationUnknown);
  // Without air the drawbar is disabled.
  changer.air = false;
  EXPECT_FALSE(State(button).enabled);
}

// The output's expected state is derived from the one it started in, so the test holds whichever
// way the demonstration profile sets it.
TEST_F(CommandTableTest, OrdinaryOutputButtonsToggleTheirOutputAndInputsOnlyShow) {
  ASSERT_GT(core.outputMap.size(), 1u);
  const int bit = static_cast<int>(core.outputMap[1].mapTo);
  // Checked first, because an output that is not allowed would make the toggle below meaningless.
  ASSERT_TRUE(ctl_output_allowed(&core, bit));
  const bool on = Bits512_Test(&core.outputStates, bit);
  table.Execute(cmd::kOutputButton + 1);
  EXPECT_NE(Bits512_Test(&core.outputStates, bit), on);
  EXPECT_EQ(State(cmd::kOutputButton + 1).checked, !on);
  const int input = ctl_get_input_bit(&core, 0);
  ASSERT_GE(input, 0);
  // Set directly in the core's input states: the button shows the input as checked and stays
  // enabled.
  Bits512_Set(&core.inputStates, input, true);
  EXPECT_TRUE(State(cmd::kInputButton).checked);
  EXPECT_TRUE(State(cmd::kInputButton).enabled);
}

// The menus are empty without a changer and also with one in manual mode; once it is ready, the
// four stations appear.
TEST_F(CommandTableTest, StationMenusKeepTheirPlaceholderWithoutAReadyChanger) {
  EXPECT_TRUE(table.InsertToolMenu().empty());
  EXPECT_FALSE(State(cmd::kNoAtc).enabled);
  UseChanger();
  changer.m_bManual = 1;
  EXPECT_TRUE(table.InsertToolMenu().empty());
  EXPECT_TRUE(table.InitStationMenu().empty());
  changer.m_bManual = 0;
  EXPECT_EQ(table.InsertToolMenu().size(), 4u);
  EXPECT_EQ(table.InitStationMenu().front(), cmd::kInitStation);
  // Stations are zero-based in code and counted from one in the menu, so station 1 appears as
  // Station 2.
  changer.SetStationTool(1, 7);
  core.currentTool = 7;
  const CommandUpdate second = State(cmd::kInsertStation + 1);
  EXPECT_EQ(second.text, "Station &2 : (T7 - D7)");
  // Ticked because the tool in the spindle, 7, is the one assigned to this station.
  EXPECT_TRUE(second.checked);
  // A station without a tool shows its number alone.
  EXPECT_EQ(State(cmd::kInsertStation).text, "Station &1");
  // Station locations need a homed machine and the right to set them.
  EXPECT_FALSE(State(cmd::kInitStation).enabled);
  ctl_set_status_flag(&core, kStHomed, true);
  EXPECT_TRUE(State(cmd::kInitStation).enabled);
  host.rights.SetAllowed(cmd::kInitStationsRight, false);
  EXPECT_FALSE(State(cmd::kInitStation).enabled);
}

// Follows one station through four outcomes: question cancelled, answered without a tool,
// inserted, then removed.
TEST_F(CommandTableTest, AStationLeftEmptyCannotBeInsertedAndAFullOneAsksFirst) {
  UseChanger();
  table.Execute(cmd::kInsertStation);  // the question cancelled
  host.stationAnswer = 0;              // answered, but still no tool
  table.Execute(cmd::kInsertStation);
  // The list holds one box after two attempts, so cancelling is silent and only the empty answer
  // is reported.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"You must specify which tool is in the station before it can be inserted!"});
  host.stationAnswer = 3;
  ui.AnswerMessageBox(IDYES);
  table.Execute(cmd::kInsertStation);
  EXPECT_EQ(Boxes().back(), "Insert Tool 3?");
  // With the station's tool already in the spindle, the same command offers to remove it.
  core.currentTool = 3;
  ui.AnswerMessageBox(IDYES);
  table.Execute(cmd::kInsertStation);
  EXPECT_EQ(Boxes().back(), "Remove Tool 3?");
  // The station is asked for its tool three times and not a fourth, since tool 3 is known by then.
  // The changer is redrawn once, after the assignment, and removal is sent as a change to tool 0.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"station tool 0", "station tool 0", "station tool 0",
                                                  "redraw changer", "M6T3", "M6T0"}));
}

TEST_F(CommandTableTest, AStationLocationIsSetFromThePositionAfterTheQuestion) {
  UseChanger();
  ctl_set_status_flag(&core, kStHomed, true);
  core.axes[0].pos = 2.5;
  // A refusal by the changer shows its reason and ends the command before any question.
  changer.canSetLocation = false;
  table.Execute(cmd::kInitStation + 1);
  EXPECT_EQ(Boxes().back(), "Move Z up first\nthen try again");
  changer.canSetLocation = true;
  ui.AnswerMessageBox(IDNO);
  table.Execute(cmd::kInitStation + 1);
  EXPECT_TRUE(changer.located.empty());
  ui.AnswerMessageBox(IDYES);
  table.Execute(cmd::kInitStation + 1);
  ASSERT_EQ(changer.located.size(), 1u);
  // The zero-based station 1 with the core's X of 2.5; the closing message counts it as station 2.
  EXPECT_EQ(changer.located[0], std::make_pair(1, 2.5));
  EXPECT_EQ(Boxes().back(), "The location of Tool Station 2 has been initialized!");
}

// The core keeps the work system at index 0 and the user systems from 1, while the dialog lists
// the user systems first and the work system last. Core index 1 is thus row 0, and index 0 is row
// 6.
TEST_F(CommandTableTest, CoordinateSystemsGoToTheDialogWithTheWorkSystemLast) {
  ASSERT_EQ(core.coordSysCount, 6);
  core.coordSystems[1] = {1, 2, 3, 0};  // G54
  core.coordSystems[0] = {0, 0, 0, 0};
  core.currentCoordSys = 0;
  host.editCS = [](std::vector<std::array<double, 4>>& rows, int& active) {
    rows[1][0] = 9;  // G55 X
    active = 1;
  };
  table.Execute(cmd::kCoordSetup);
  ASSERT_EQ(host.shownRows.size(), 7u);
  EXPECT_EQ(host.shownRows[0][2], 3);
  EXPECT_EQ(host.shownActive, 6);  // the work system row
  // Row 1 goes back to core index 2, and the active row 1 likewise becomes current system 2.
  EXPECT_EQ(core.coordSystems[2][0], 9);
  EXPECT_EQ(core.currentCoordSys, 2);
  // "&Goto Offset" goes on to the Goto dialog with the work offsets as target; Cancel ends.
  host.csResult = 1108;
  host.editCS = nullptr;
  core.totalOffset[0] = 4;
  table.Execute(cmd::kCoordSetup);
  EXPECT_EQ(host.calls.back(), "goto target");
  EXPECT_EQ(host.gotoTarget[0], 4);
  // A result of 2 ends the dialog without storing, so the 77 written to row 0 does not reach the
  // core and index 1 keeps its 1.
  host.csResult = 2;
  host.editCS = [](std::vector<std::array<double, 4>>& rows, int&) { rows[0][0] = 77; };
  table.Execute(cmd::kCoordSetup);
  EXPECT_EQ(core.coordSystems[1][0], 1);
}

// Commands that need a window depend on what the host offers: a bar absent from the map or a
// command absent from built stays disabled.
TEST_F(CommandTableTest, BarsToggleAndCommandsWithoutTheirWindowStayDisabled) {
  host.bars[0] = 1;
  EXPECT_TRUE(State(cmd::kBarPosition).checked);
  // Hiding through the bar's own command and showing it again through the toggle both act on the
  // same state.
  table.Execute(cmd::kHideBar[0]);
  EXPECT_EQ(host.bars[0], 0);
  table.Execute(cmd::kBarPosition);
  EXPECT_EQ(host.bars[0], 1);
  EXPECT_FALSE(State(cmd::kBarPosition + 3).enabled);  // no jog bar
  EXPECT_FALSE(State(cmd::kActivateJog).enabled);
  EXPECT_FALSE(State(cmd::kSetupLibrary).enabled);
  EXPECT_FALSE(State(cmd::kToolLengthProbe).enabled);
  // Execute on a command the host lacks does nothing; once it is in built, the command number is
  // passed to Run.
  table.Execute(cmd::kSetupLibrary);
  EXPECT_TRUE(host.calls.empty());
  host.built[cmd::kSetupLibrary] = 1;
  table.Execute(cmd::kSetupLibrary);
  EXPECT_EQ(host.calls, std::vector<std::string>{"run 32789"});
}

// Two separate conditions: the active document can disable the command, and an unhomed machine
// stops it when the core requires homing first.
TEST_F(CommandTableTest, GotoFollowsTheActiveDocumentAndTheHomedCheck) {
  host.document = 0;
  EXPECT_FALSE(State(cmd::kGotoPosition).enabled);
  host.document = -1;
  EXPECT_TRUE(State(cmd::kGotoPosition).enabled);
  core.noJogUntilHomed = 1;
  table.Execute(cmd::kGotoPosition);
  EXPECT_TRUE(host.calls.empty());
  // The user is told about homing instead of being shown the dialog.
  EXPECT_EQ(shell.homingNotices, 1);
  ctl_set_status_flag(&core, kStHomed, true);
  table.Execute(cmd::kGotoPosition);
  // Recorded without a target, so the dialog would start from the present position.
  EXPECT_EQ(host.calls, std::vector<std::string>{"goto"});
}

// A result of 2 from the dialog leaves its own entry as the sole call, so no homing follows.
TEST_F(CommandTableTest, TheReferencePointRunsOnlyAfterOk) {
  host.refResult = 2;
  table.Execute(cmd::kHome);
  EXPECT_EQ(host.calls, std::vector<std::string>{"reference point"});
}

}  // namespace
}  // namespace veld::test
