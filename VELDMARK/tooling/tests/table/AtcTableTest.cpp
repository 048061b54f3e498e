// The drawbar and table changers on the simulation control: the table's settings and holders,
// teaching, its safe-state check, the drawbar that switches nothing without the controller, and
// their tool changes in whole runs against reviewed block streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../AtcStepNames.h"
#include "../ToolingFixture.h"
#include "../xt/XtTestChanger.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/tooling/AtcTable.h"
#include "platform/testing/GoldenCases.h"

namespace veld::test {
namespace {

namespace fs = std::filesystem;

// Two holders 2 apart in X (the second entered from above), a third far away entered sideways.
constexpr const char* kTableFile =
    "[Settings]\nNumHolders=3\nDZ=1\nZ Ref=-0.5\nZ Insert Delta=0.1\nDelay Drawbar=250\nHolder Feedrate=30\n"
    "[Holder_0]\nX=20\nY=1\nZ=-4\nDX=-1.25\n"
    "[Holder_1]\nX=22\nY=1\nZ=-4\nDX=0\n"
    "[Holder_2]\nX=40\nY=1\nZ=-4\nDX=-1.25\n";

// Fixture for the tests that drive a changer object directly. The scripted port records message
// boxes instead of showing them, and TearDown takes it out again before ui is destroyed, so no
// pointer to a dead port stays behind.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiPort(&ui); }
  void TearDown() override { SetUiPort(nullptr); }
  // Returns the text of every box since the test began, in the order shown. Nothing resets the
  // list, so a later check in the same test counts the earlier boxes too.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  ScriptedUiPort ui;
  XtMachine machine;
};

TEST_F(TableTest, TheFileGivesTheHoldersAndTheSettings) {
  machine.WriteFile("ATC.CFG", kTableFile);
  CAtcTableTVX table;
  table.m_bEnabled = 1;
  ASSERT_TRUE(table.Init());
  // Init also installs the generator that produces the tool change blocks, so a loaded table is
  // ready to run sequences.
  EXPECT_EQ(table.m_pfnSequence, &table_sequence);
  EXPECT_EQ(table.StationCount(), 3);
  ASSERT_EQ(table.m_pHolders.size(), 3u);
  EXPECT_EQ(table.m_pHolders[2].x, 40);
  EXPECT_EQ(table.m_pHolders[0].dx, -1.25);
  EXPECT_EQ(table.m_dZInsertDelta, 0.1);
  EXPECT_EQ(table.m_nDelayDrawbar, 250);
  EXPECT_EQ(table.m_dHolderFeed, 30);
  // Keys the file leaves out take their defaults.
  EXPECT_EQ(table.m_bPauseLowPressure, 1);
  EXPECT_EQ(table.m_nDelayPressure, 3000);
  EXPECT_EQ(table.m_nAirBlastDelay, 300);
  EXPECT_EQ(table.m_nSpindleStopDelay, 0);
  // A good load is silent; a box here would mean that a key was refused.
  EXPECT_TRUE(Shown().empty());
}

TEST_F(TableTest, HolderCountsOutsideTheRackOrTheStationTablesAreCut) {
  // Two limits are at work. 40, 0, -3 and a missing key all fall back to 2 holders, while 32 is
  // still taken as a count but cut to 20. 7 passes unchanged.
  const std::pair<const char*, int> cases[] = {{"40", 2}, {"0", 2}, {"-3", 2}, {"32", 20}, {"7", 7}, {"", 2}};
  for (const auto& [setting, holders] : cases) {
    // An empty setting leaves the NumHolders line out altogether, which tests the default. DZ has
    // to stay in the file, because without it Init fails whatever the holder count is.
    machine.WriteFile("ATC.CFG", std::string("[Settings]\nDZ=1\n") + (*setting ? std::string("NumHolders=") + setting + "\n" : ""));
    CAtcTableTVX table;
    table.m_bEnabled = 1;
    EXPECT_TRUE(table.Init()) << setting;
    EXPECT_EQ(table.StationCount(), holders) << setting;
    // The holder list must have the size that StationCount reports even though these files contain
    // no holder sections; code that indexes one by the other relies on it.
    EXPECT_EQ(table.m_pHolders.size(), static_cast<std::size_t>(holders)) << setting;
  }
}

TEST_F(TableTest, AFileWithoutItsHeightsDisablesTheChanger) {
  // The file exists and has a holder count, but no DZ. That alone is enough to refuse it, with the
  // same two boxes as for a file that cannot be opened.
  machine.WriteFile("ATC.CFG", "[Settings]\nNumHolders=4\nDelay Drawbar=100\n");
  const std::string path = (machine.folder / "ATC.CFG").string();
  CAtcTableTVX table;
  table.m_bEnabled = 1;
  EXPECT_FALSE(table.Init());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Unable to open ATC Setup file '" + path + "'!", "ATC Not Enabled"}));
  // The same without a file at all.
  std::filesystem::remove(path);
  // A fresh object is used, so the failed first Init cannot influence the result for the removed
  // file.
  CAtcTableTVX none;
  none.m_bEnabled = 1;
  EXPECT_FALSE(none.Init());
}

TEST_F(TableTest, TeachingWritesTheHolderAtOnceWithTheReference) {
  machine.WriteFile("ATC.CFG", kTableFile);
  CAtcTableTVX table;
  table.m_bEnabled = 1;
  ASSERT_TRUE(table.Init());
  // Holder numbers start at 0 here, so 1 is the section Holder_1. The stored height includes Z Ref
  // from the settings: -3 + -0.5 = -3.5.
  ASSERT_TRUE(table.SetStationLocation(1, 23.5, 2.25, -3));
  EXPECT_EQ(table.m_pHolders[1].z, -3.5);
  const std::string path = (machine.folder / "ATC.CFG").string();
  // Reading through a separate CIniFile shows that teaching has already reached the disk; the
  // table is not asked to save and is still alive.
  CIniFile file(path.c_str(), "Settings");
  EXPECT_EQ(file.ReadString("Holder_1", "X", ""), "23.5");
  EXPECT_EQ(file.ReadString("Holder_1", "Y", ""), "2.25");
  EXPECT_EQ(file.ReadString("Holder_1", "Z", ""), "-3.5");
  EXPECT_EQ(file.ReadString("Holder_1", "DX", ""), "0");  // untouched
  EXPECT_FALSE(table.SetStationLocation(3, 1, 1, 1));  // no fourth holder
  EXPECT_TRUE(table.IsStationLocationSet(1));
}

TEST_F(TableTest, TheDrawbarChangerSwitchesNothingWithoutTheController) {
  // The drawbar changer has no holders and so needs no DZ; a file that would disable the table is
  // enough for it.
  machine.WriteFile("ATC.CFG", "[Settings]\nAir Blast Delay=150\n");
  // The clock stands at 1000, so the reading after both drawbar calls tells whether the 150 ms air
  // blast delay was waited out.
  vm::sys::ManualClock clock{1000, true};
  vm::sys::ScopedClock useClock{clock};
  CtlCore core;
  CAtcDrawbar drawbar;
  drawbar.m_pCore = &core;
  drawbar.m_bEnabled = 1;
  ASSERT_TRUE(drawbar.Init());
  EXPECT_EQ(drawbar.m_nAirBlastDelay, 150);
  EXPECT_EQ(drawbar.StationCount(), 0);
  EXPECT_FALSE(drawbar.ChangesToolsItself());  // manual: T and M6 stay the interpreter's
  // Both calls report success although no output is switched, and the drawbar still counts as
  // closed afterwards.
  EXPECT_TRUE(drawbar.SetDrawbar(true));
  EXPECT_TRUE(drawbar.SetDrawbar(false));
  EXPECT_EQ(clock.NowMs(), 1000u);  // no air-blast wait either
  EXPECT_FALSE(drawbar.IsDrawbarOpen());
  EXPECT_TRUE(drawbar.CheckReadyForRun());
  // Setting the output bit in the core directly plays an open drawbar. CheckReadyForRun reads that
  // state, not the result of the earlier SetDrawbar calls.
  Bits512_Set(&core.outputStates, kAtcOutDrawbar, true);
  EXPECT_FALSE(drawbar.CheckReadyForRun());
  EXPECT_EQ(Shown(), std::vector<std::string>{"The Draw Bar must be Clamped."});
  // Clearing the flag has no effect on this changer: it stays configured.
  drawbar.SetConfigured(false);
  EXPECT_EQ(drawbar.m_bConfigured, 1);
}

TEST_F(TableTest, TheTableIsUnsafeWhileTheDrawbarIsOpenOrTheCoverIsOn) {
  machine.WriteFile("ATC.CFG", kTableFile);
  CtlCore core;
  CAtcTableTVX table;
  table.m_pCore = &core;
  table.m_bEnabled = 1;
  ASSERT_TRUE(table.Init());
  // Mind the sense of the result: CheckSafeState returns true when the table is not safe, while
  // CheckReadyForRun returns true when a run may start.
  EXPECT_FALSE(table.CheckSafeState());
  // Each output is set alone and cleared again, so the second pass proves that the cover is enough
  // by itself.
  for (int output : {kAtcOutDrawbar, kAtcOutCover}) {
    Bits512_Set(&core.outputStates, output, true);
    EXPECT_TRUE(table.CheckSafeState()) << output;
    EXPECT_FALSE(table.CheckReadyForRun()) << output;
    Bits512_Set(&core.outputStates, output, false);
  }
  // Two outputs times two refused checks make four boxes. The safe check before the loop adds
  // none.
  EXPECT_EQ(Shown().size(), 4u);
  EXPECT_EQ(Shown().front(), "The Draw Bar must be Clamped and the ATC Cover must be closed.");
  // Without the controller the table reports no spindle sensor and has no cover.
  EXPECT_EQ(table.GetSpindleToolState(), kSpindleNoSensor);
  EXPECT_FALSE(table.HasCover());
}

// ATCType selects the changer class: the run tests check that TableMount gives a CAtcTableTVX and
// ManualDrawbar a CAtcDrawbar.
constexpr const char* kTableMachine = "[Settings]\nEnableATC=1\nATCType=TableMount\n";
constexpr const char* kDrawbarMachine = "[Settings]\nEnableATC=1\nATCType=ManualDrawbar\n";

// Runs whole programs with the changer that the machine settings name instead of the test changer.
// Both members are set in the constructor because it runs before SetUp. DescribeStep puts step
// names into the recorded stream.
class TableRunTest : public ToolingRunTest {
 protected:
  TableRunTest() {
    useTestChanger = false;
    link.describe = &DescribeStep;
  }
};

// Each case folder holds program.nc; the rack holds tools 1-3 in holders 1-3 and the spindle
// starts empty at the machine's origin.
TEST_F(TableRunTest, ToolChangesRunTheTableSequenceAsReviewed) {
  // The rack file has to be in the folder before Start, since the changer is already expected to
  // be operational right after it.
  std::ofstream(folder / "ATC.CFG", std::ios::binary) << kTableFile;
  Start(kTableMachine);
  ASSERT_NE(dynamic_cast<CAtcTableTVX*>(core.atc), nullptr);
  ASSERT_TRUE(Changer()->IsOperational());
  Changer()->SetConfigured(true);
  vm::testing::ForEachGoldenCase(fs::path(VELD_TOOLING_GOLDEN_DIR) / "table", [&](const fs::path& c) {
    // All cases share one started machine. Status, rack and position are therefore put back before
    // each run; otherwise the end of one case would change the expected stream of the next.
    ctl_set_status_code(&core, kCtlNone);
    LoadStations();
    Changer()->SetStationTool(3, 0);
    const double origin[4] = {0, 0, 0, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, origin);
    EXPECT_TRUE(Run(vm::testing::ReadGoldenFile(c / "program.nc")));
    char end[96];
    // The closing line lets the golden file pin the final status, the current tool and the
    // spindle's entry along with the blocks.
    std::snprintf(end, sizeof end, "end: status %d tool %d spindle station %d\n", ctl_status_code(&core),
                  core.currentTool, Changer()->GetCurrentTool());
    vm::testing::ExpectGoldenFile(c / "expected.txt", link.stream + end);
  });
  // Every block must be back in the pool after all runs; a smaller count means that a sequence or
  // the run lost one.
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
}

TEST_F(TableRunTest, TheDrawbarChangerLeavesTheChangeToTheOperator) {
  std::ofstream(folder / "ATC.CFG", std::ios::binary) << "[Settings]\n";
  Start(kDrawbarMachine);
  ASSERT_NE(dynamic_cast<CAtcDrawbar*>(core.atc), nullptr);
  ASSERT_TRUE(Changer()->IsOperational());
  // The run itself succeeds: the operator is prompted for tool 2, no drawbar step appears in the
  // stream, and the core still takes 2 as its current tool.
  ASSERT_TRUE(Run("T2 M6\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop) << link.stream;
  EXPECT_NE(link.stream.find("Insert Tool 2 now (Half inch ball mill)"), std::string::npos) << link.stream;
  EXPECT_EQ(link.stream.find("42: drawbar"), std::string::npos) << link.stream;
  EXPECT_EQ(core.currentTool, 2);
}

}  // namespace
}  // namespace veld::test
