// The changer base on its own: attach and the chained driver slots, station bookkeeping, the
// core's tool look-ups over the library, and the step callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ToolingFixture.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/tooling/AtcHandlers.h"

namespace veld::test {
namespace {

// A driver table whose ten chained entries record that they were called.
std::vector<int>* g_calls = nullptr;
// One instantiation per slot number, so an entry has its own address to compare and leaves its own
// number in g_calls.
template <int N>
int Op(CtlCore*) {
  g_calls->push_back(N);
  return 1;
}
int Text36(CtlCore*, char* text) {
  g_calls->push_back(36);
  std::strcpy(text, "driver text");
  return 1;
}
int Int41(CtlCore*, int) {
  g_calls->push_back(41);
  return 1;
}
void Void40(CtlCore*) { g_calls->push_back(40); }
int Int61(CtlCore*, int) {
  g_calls->push_back(61);
  return 1;
}
int Ptr54(CtlCore*, int*) {
  g_calls->push_back(54);
  return 0;
}

// The driver slots are filled before a test attaches its changer, and original keeps a copy from
// that moment, so a taken slot can be told from an untouched one. Attach is left to the tests
// because capabilities, switches and initSucceeds must be set first.
class AtcAttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = &calls;
    ctl_set_slot<kSlotRunStart>(&table, &Op<31>);
    ctl_set_slot<kSlotRunEnd>(&table, &Op<32>);
    ctl_set_slot<kSlotClose>(&table, &Op<0>);
    ctl_set_slot<kSlotErrorText>(&table, &Text36);
    ctl_set_slot<kSlotResetAfterError>(&table, &Int41);
    ctl_set_slot<kSlotBeginJog>(&table, &Op<43>);
    ctl_set_slot<kSlotStateSaved>(&table, &Void40);
    ctl_set_slot<kSlotSpindleAvailable>(&table, &Op<53>);
    ctl_set_slot<kSlotStateLoadSave>(&table, &Int61);
    ctl_set_slot<kSlotValueQuery>(&table, &Ptr54);
    original = table;
    core.driver = &table;
    core.atc = &changer;
    SetUiPort(&ui);
  }
  // The port, the program arguments and g_calls outlive a test, while what they point to does not;
  // without this the next test could meet dangling pointers or a left-over /SimAtc.
  void TearDown() override {
    core.atc = nullptr;
    SetUiPort(nullptr);
    SetProgramArgs(0, nullptr);
    g_calls = nullptr;
  }
  // Calls every chained slot once, in the table's order.
  void CallAll() {
    char text[256] = {};
    int result = 0;
    ctl_slot<kSlotRunStart>(&table)(&core);
    ctl_slot<kSlotRunEnd>(&table)(&core);
    ctl_slot<kSlotClose>(&table)(&core);
    ctl_slot<kSlotErrorText>(&table)(&core, text);
    ctl_slot<kSlotResetAfterError>(&table)(&core, 1);
    ctl_slot<kSlotBeginJog>(&table)(&core);
    ctl_slot<kSlotStateSaved>(&table)(&core);
    ctl_slot<kSlotSpindleAvailable>(&table)(&core);
    ctl_slot<kSlotStateLoadSave>(&table)(&core, 1);
    ctl_slot<kSlotValueQuery>(&table)(&core, &result);
  }

  std::vector<int> calls;
  CtlDriverTable table{};
  CtlDriverTable original{};
  CtlCore core;
  TestChanger changer;
  ScriptedUiPort ui;
};

// With no capability bit and no switch the changer attaches but stays passive. The whole table is
// compared byte for byte, so taking even one slot fails the test, while the custom code for group
// 1, code 3 is registered regardless.
TEST_F(AtcAttachTest, APassiveChangerLeavesTheTableAloneAndTakesTheTWord) {
  ASSERT_TRUE(changer.Attach(&core));
  EXPECT_FALSE(changer.IsOperational());
  EXPECT_EQ(std::memcmp(&table, &original, sizeof table), 0);
  ASSERT_EQ(core.customCodes.size(), 1u);
  EXPECT_EQ(core.customCodes[0].group, 1);
  EXPECT_EQ(core.customCodes[0].code, 3);
  EXPECT_EQ(core.customCodes[0].handler, &atc_on_t_word);
}

TEST_F(AtcAttachTest, AnEnabledChangerChainsTenSlotsEachCallingTheEntryItDisplaced) {
  core.capabilities.store(kCapAtc);
  ASSERT_TRUE(changer.Attach(&core));
  EXPECT_TRUE(changer.IsOperational());
  EXPECT_EQ(changer.m_pfnSequence, &TestChangerSequence);
  // Saved in the order 31, 32, 0, 36, 41, 43, 40, 53, 61, 54.
  const int order[] = {31, 32, 0, 36, 41, 43, 40, 53, 61, 54};
  for (int i = 0; i < kAtcChainedSlots; ++i) {
    SCOPED_TRACE(order[i]);
    // m_pfnPrev is indexed by saving order and the table by slot number, so order translates:
    // m_pfnPrev[3] must hold the old entry of slot 36.
    EXPECT_EQ(changer.m_pfnPrev[i], original.slots[order[i]]);
    EXPECT_NE(table.slots[order[i]], original.slots[order[i]]);
  }
  // Comparing the full list catches a hook that skips its displaced entry as well as one that
  // calls it twice.
  CallAll();
  EXPECT_EQ(calls, (std::vector<int>{31, 32, 0, 36, 41, 43, 40, 53, 61, 54}));
}

// No capability is set here, so the /SimAtc argument alone has to make the changer operational.
TEST_F(AtcAttachTest, TheSwitchEnablesAChangerWithoutTheSetting) {
  std::string program = "veldmark";
  std::string option = "/SimAtc";
  char* args[] = {program.data(), option.data(), nullptr};
  SetProgramArgs(2, args);
  ASSERT_TRUE(changer.Attach(&core));
  EXPECT_TRUE(changer.IsOperational());
  EXPECT_NE(table.slots[kSlotRunStart], original.slots[kSlotRunStart]);
}

TEST_F(AtcAttachTest, RunHooksStayOutOfVerifyAndEstimateRuns) {
  core.capabilities.store(kCapAtc);
  ASSERT_TRUE(changer.Attach(&core));
  changer.m_nSpindleStation = 2;
  changer.m_nRunStation = 0;
  for (auto setup : {+[](CtlCore* c) { c->statusWord.fetch_or(kStVerify); },
                     +[](CtlCore* c) { c->estimating.store(1); }}) {
    // Both words go back to 0 first, so the estimate round cannot pass thanks to a verify flag
    // left from the round before.
    core.statusWord.store(0);
    core.estimating.store(0);
    setup(&core);
    calls.clear();
    // The hooks answer 1 without reaching the driver's entries: calls stays empty, and the run
    // station keeps its 0 instead of taking the spindle station's 2.
    EXPECT_EQ(ctl_slot<kSlotRunStart>(&table)(&core), 1);
    EXPECT_EQ(ctl_slot<kSlotRunEnd>(&table)(&core), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(changer.m_nRunStation, 0);
  }
  // A real run copies the spindle station and the stations.
  core.statusWord.store(0);
  core.estimating.store(0);
  changer.SetStationTool(1, 7);
  changer.m_bM6Pending = 1;
  // Starting the run copies spindle station 2 and the tool 7 of station 1 into the run's own set
  // and drops a pending M6.
  EXPECT_EQ(ctl_slot<kSlotRunStart>(&table)(&core), 1);
  EXPECT_EQ(changer.m_nRunStation, 2);
  EXPECT_EQ(changer.GetRunStationTool(1), 7);
  EXPECT_EQ(changer.m_bM6Pending, 0);
}

// Op<53> always answers 1, so the 0 after kStSpindleDisabled is set can come only from the
// changer's hook.
TEST_F(AtcAttachTest, TheHomedQueryAnswersNotHomedWhileTheSpindleIsDisabled) {
  core.capabilities.store(kCapAtc);
  ASSERT_TRUE(changer.Attach(&core));
  EXPECT_EQ(ctl_slot<kSlotSpindleAvailable>(&table)(&core), 1);
  core.statusWord.fetch_or(kStSpindleDisabled);
  EXPECT_EQ(ctl_slot<kSlotSpindleAvailable>(&table)(&core), 0);
}

// After a failed Init the changer still takes the run start slot. Its hook refuses with 0, shows
// one message and does not call the displaced entry.
TEST_F(AtcAttachTest, AFailedInitDisablesTheChangerAndRefusesRuns) {
  core.capabilities.store(kCapAtc);
  changer.initSucceeds = false;
  EXPECT_FALSE(changer.Attach(&core));
  EXPECT_FALSE(changer.IsOperational());
  // Only the run start is taken, so that it can refuse.
  EXPECT_NE(table.slots[kSlotRunStart], original.slots[kSlotRunStart]);
  EXPECT_EQ(table.slots[kSlotRunEnd], original.slots[kSlotRunEnd]);
  EXPECT_EQ(ctl_slot<kSlotRunStart>(&table)(&core), 0);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text,
            "You cannot run a program until the ATC\ninitializes properly at program startup");
}

TEST(AtcStations, StationCountsAreCutToOneToTwenty) {
  const struct {
    int configured;
    int used;
  } cases[] = {{4, 4}, {1, 1}, {20, 20}, {32, 20}, {0, 1}, {-3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(atc_clamp_station_count(c.configured, "NumHolders"), c.used);
  }
  TestChanger changer;
  // A configured 32 is cut to 20, so the valid indexes are 0 to 19: 19 is accepted, 20 and -1 are
  // refused, and reading 25 gives 0.
  changer.m_nStations = atc_clamp_station_count(32, "SimATCNumHolders");
  EXPECT_TRUE(changer.SetStationTool(19, 5));
  EXPECT_FALSE(changer.SetStationTool(20, 5));
  EXPECT_FALSE(changer.SetRunStationTool(-1, 5));
  EXPECT_EQ(changer.GetStationTool(25), 0);
}

// ---- with the library and the simulation control ----------------------------------------------

class AtcOnCoreTest : public ToolingRunTest {};

// Stations come back as zero-based indexes, with 4096 for a tool that has none. Validity and
// diameter are answered separately: tool 6 is not valid yet still gets the minimum diameter, while
// numbers outside the library give 0.0.
TEST_F(AtcOnCoreTest, TheCoresToolLookUpsReadTheLibrary) {
  Start(kPlainMachine);
  const struct {
    int tool;
    bool valid;
    int station;
    double diameter;
  } cases[] = {
      {0, true, 4096, 0.25},      // the reference tool
      {2, true, 1, 0.5},          // station 2 is index 1
      {5, true, 4096, 0.75},      // no station
      {6, false, 4096, kToolMinDiameter},  // undefined: the file's rules still apply
      {21, false, 4096, 0.0},     // beyond the library
      {-1, false, 4096, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(ctl_tool_valid(&core, c.tool), c.valid);
    EXPECT_EQ(ctl_tool_station(&core, c.tool), c.station);
    EXPECT_DOUBLE_EQ(ctl_tool_diameter(&core, c.tool), c.diameter);
  }
  EXPECT_EQ(ctl_max_tool(&core), 20);
  CtlToolInfo info;
  ASSERT_TRUE(services.GetTool(3, &info));
  EXPECT_EQ(info.description, "Eighth drill");
}

TEST_F(AtcOnCoreTest, OnlyAFactoryThatWasNotAskedLeavesM6ToTheInterpreter) {
  // No changer wanted: the plain changer, and M6 stays the interpreter's.
  Start(kPlainMachine);
  EXPECT_EQ(Test(), nullptr);
  ASSERT_NE(Changer(), nullptr);
  // Counting instead of stopping at the first match makes a doubled or missing registration of
  // group 1, code 9 fail.
  int m6 = 0;
  for (const CtlCustomCode& code : core.customCodes) {
    if (code.group == 1 && code.code == 9) {
      ++m6;
      EXPECT_EQ(code.handler, &nc_toolchange_record);
    }
  }
  EXPECT_EQ(m6, 1);
}

// The same code must now lead to atc_m6_handler and still be registered once, so the changer's
// handler takes the place of nc_toolchange_record rather than joining it.
TEST_F(AtcOnCoreTest, AChangerTheFactoryMadeHandlesM6) {
  Start(kChangerMachine);
  ASSERT_NE(Test(), nullptr);
  EXPECT_TRUE(Changer()->IsOperational());
  int m6 = 0;
  for (const CtlCustomCode& code : core.customCodes) {
    if (code.group == 1 && code.code == 9) {
      ++m6;
      EXPECT_EQ(code.handler, &atc_m6_handler);
    }
  }
  EXPECT_EQ(m6, 1);
}

TEST_F(AtcOnCoreTest, RestoringStationsClearsAToolTheLibraryPutsElsewhere) {
  Start(kChangerMachine, [](TestChanger& c) { c.spindleState = kSpindleClamped; });
  // As restored: tool 2 in station 1, where the library does not put it (it belongs in
  // station 2), and in the spindle.
  core.currentTool = 2;
  for (int s = 0; s < 4; ++s) Changer()->SetStationTool(s, 0);
  Changer()->SetStationTool(0, 2);
  Changer()->SetStationTool(1, 2);
  Changer()->SetStationTool(2, 3);
  // Station index 0 is made current, so one wrong tool touches three places: its station, the
  // core's current tool and the changer's current station.
  Changer()->SetCurrentTool(0);
  // False reports that something was cleared. Index 0 loses tool 2, index 1 keeps it because the
  // library puts it there, and the second call at the end returns true as nothing is left to
  // clear.
  EXPECT_FALSE(Changer()->ValidateToolStations());
  EXPECT_EQ(Changer()->GetStationTool(0), 0);
  EXPECT_EQ(Changer()->GetStationTool(1), 2);
  EXPECT_EQ(Changer()->GetStationTool(2), 3);
  EXPECT_EQ(core.currentTool, 0);
  // The spindle station held the cleared tool: no longer known.
  EXPECT_EQ(Changer()->GetCurrentTool(), kAtcStationUnknown);
  EXPECT_EQ(Changer()->m_bConfigured, 0);
  bool redraw = false;
  for (const auto& posted : ui.PostedMessages()) redraw |= posted.message == kMsgToolStateRestored;
  EXPECT_TRUE(redraw);
  // Nothing more to clear: no change.
  EXPECT_TRUE(Changer()->ValidateToolStations());
}

// ---- step callbacks -----------------------------------------------------------------------------

class ToolInPositionChanger : public TestChanger, public AtcToolInPosition {
 public:
  bool IsToolInPosition() override { return inPosition; }
  bool inPosition = true;
};

TEST_F(AtcOnCoreTest, TheToolInPositionCheckStopsWithStatus33) {
  Start(kChangerMachine);
  ToolInPositionChanger sensor;
  // The fixture's changer is kept aside and put back at the end, because sensor is a local that
  // dies before core does.
  CATC* made = core.atc;
  core.atc = &sensor;
  NcBlock* block = nc_block_new_callback(&sensor_check_step, SensorCheckArg(kSensorToolInPosition, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sensor_check_step(&core, block, kPhaseStart), 1);
  EXPECT_EQ(ctl_status_code(&core), 0);
  sensor.inPosition = false;
  // The failing check must spend at least 50 ms on the test clock. It returns 1 just as the
  // passing one does, so status 33 alone tells the two apart.
  const uint64_t before = clock.NowMs();
  EXPECT_EQ(sensor_check_step(&core, block, kPhaseStart), 1);
  EXPECT_EQ(ctl_status_code(&core), 33);
  EXPECT_GE(clock.NowMs() - before, 50u);
  nc_block_free(block);
  core.atc = made;
}

// The value says what is wanted: 0 a tool, 1 an empty spindle. A state that contradicts it pauses,
// as does kSpindleNoState with 1; without a sensor neither value pauses, and bit 0x2 of auxFlags
// lets a mismatch go by.
TEST_F(AtcOnCoreTest, TheColletCheckPausesOnAMismatchUnlessItOnlyLogs) {
  Start(kChangerMachine);
  const struct {
    int state;
    int value;  // 0: a tool is wanted
    bool logOnly;
    bool pauses;
  } cases[] = {
      {kSpindleNoSensor, 0, false, false}, {kSpindleNoSensor, 1, false, false},
      {kSpindleClamped, 0, false, false},  {kSpindleEmpty, 1, false, false},
      {kSpindleEmpty, 0, false, true},     {kSpindleClamped, 1, false, true},
      {kSpindleNoState, 1, false, true},   {kSpindleEmpty, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.state << " " << c.value << " " << c.logOnly);
    Test()->spindleState = c.state;
    core.auxFlags.store(c.logOnly ? 0x2 : 0);
    shell.pauses.clear();
    NcBlock* block = nc_block_new_callback(&sensor_check_step, SensorCheckArg(kSensorCollet, c.value));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sensor_check_step(&core, block, kPhaseStart), 1);
    nc_block_free(block);
    EXPECT_EQ(shell.pauses.size(), c.pauses ? 1u : 0u);
  }
}

TEST_F(AtcOnCoreTest, TheStoreStepPutsAToolIntoAStation) {
  Start(kChangerMachine);
  // The argument packs the tool into the low eight bits and the station above them: (3 << 8) | 4
  // is 772, station index 3 and tool 4.
  NcBlock* block =
      nc_block_new_callback(&sensor_check_step, SensorCheckArg(kSensorStoreStation, (3 << 8) | 4));
  ASSERT_NE(block, nullptr);
  sensor_check_step(&core, block, kPhaseStart);
  nc_block_free(block);
  EXPECT_EQ(Changer()->GetStationTool(3), 4);
}

TEST_F(AtcOnCoreTest, TheReferenceToolStepStopsTheRunWhenTheOperatorCancels) {
  Start(kChangerMachine);
  NcBlock* block = nc_block_new_callback(&reference_tool_step, 1);
  ASSERT_NE(block, nullptr);
  // Two answers serve the two message boxes of the first call. None is left for the second call,
  // which therefore counts as cancelled: it returns 0 and sets kCtlOperatorStop.
  ui.AnswerMessageBox(IDOK);
  ui.AnswerMessageBox(IDOK);
  EXPECT_EQ(reference_tool_step(&core, block, kPhaseStart), 1);
  EXPECT_EQ(ctl_status_code(&core), 0);
  ASSERT_EQ(ui.MessageBoxes().size(), 2u);
  EXPECT_EQ(ui.MessageBoxes()[1].text,
            "Once the Reference Tool has been Inserted:\n    -> Close the door, and\n    -> "
            "Release the machine's E-Stop.");
  // Unanswered: the change stops.
  EXPECT_EQ(reference_tool_step(&core, block, kPhaseStart), 0);
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
  nc_block_free(block);
}

TEST_F(AtcOnCoreTest, WaitingForTheSpindleEndsWhenTheOperatorStopsWaiting) {
  Start(kChangerMachine);
  // Output 0 on makes the changer report a rotating spindle, so CheckNotClosed asks and the
  // scripted Cancel turns into false. With the output off again both checks pass and the box count
  // stays at 1.
  Bits512_Set(&core.outputStates, 0, true);
  ASSERT_TRUE(Changer()->IsSpindleRotating());
  ui.AnswerMessageBox(IDCANCEL);
  EXPECT_FALSE(Changer()->CheckNotClosed(&core));
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui.MessageBoxes()[0].text, "Waiting for Spindle to Stop Rotating...");
  Bits512_Set(&core.outputStates, 0, false);
  EXPECT_TRUE(Changer()->CheckNotClosed(&core));
  EXPECT_TRUE(Changer()->CheckNotOpen(&core));
  EXPECT_EQ(ui.MessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace veld::test
