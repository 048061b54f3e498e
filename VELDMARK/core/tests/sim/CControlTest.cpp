/*
 * Starts a simulated control from a profile text and checks what it publishes, how it zeroes its
 * position and how it keeps its tool state. Each test begins with StartControl, which writes the
 * profile, initialises the core and then starts the control, in that order. Tool data comes from
 * an in-memory changer that the fixture registers beforehand. The tool state goes from the core
 * and the changer's stations into the machine settings and back again.
 */
#include <gtest/gtest.h>

#include <string>

#include "VELDMARK/core/CControl.h"
#include "VELDMARK/core/PosPublisher.h"
#include "SimFixture.h"

namespace veld::test {
namespace {

class StationTooling : public FakeTooling {
 public:
  // The index is the station and the value its tool number; 0 stands for an empty station.
  int stations[4] = {0, 0, 0, 0};
  int state = 1;
  int current = -1;
  int reloads = 0;
  bool IsOperational(const CATC* atc) override { return atc != nullptr; }
  int StationCount(const CATC*) override { return 4; }
  int GetStationTool(const CATC*, int s) override { return stations[s]; }
  void SetStationTool(CATC*, int s, int tool) override { stations[s] = tool; }
  void ClearStations(CATC*) override {
    for (int& s : stations) s = 0;
  }
  int GetState(const CATC*) override { return state; }
  void ReloadState(CATC*) override { ++reloads; }
  void SetCurrentStation(CATC*, int s) override { current = s; }
  int ToolLibrarySize() override { return 21; }
  // Answers true for every number, but only tool 7 has a length, so a Z offset of 2.5 can only
  // come from that tool.
  bool GetTool(int number, CtlToolInfo* out) override {
    out->type = number == 7 || number == 3 ? 1 : 0;
    out->length = number == 7 ? 2.5 : 0.0;
    out->station = 1;
    return true;
  }
};

class CControlTest : public SimCoreTest {
 protected:
  void SetUp() override {
    SimCoreTest::SetUp();
    ctl_set_tooling(&stationTooling);
  }
  void TearDown() override {
    // The core is freed only while a node pool exists, and before the base fixture takes down its
    // own part.
    if (ctl_node_pool_exists()) ctl_free(control.GetCore());
    SimCoreTest::TearDown();
  }
  bool StartControl(const std::string& profile) {
    WriteProfile(profile);
    return ctl_init(control.GetCore(), kCtlTypeSimulation) && control.Start();
  }
  // Declared before control and so destroyed after it: the tooling registered in SetUp outlives
  // the control.
  StationTooling stationTooling;
  CControl control;
};

TEST_F(CControlTest, StartPublishesCoordinateSystemsOffsetsAndUnits) {
  ASSERT_TRUE(StartControl("[Settings]\nUnits=1\n[CoordSys]\nCS2=1 2 3\nCurrent=2\n"
                           "MachineOffset=0.5 0 0\n"));
  CtlCore* core = control.GetCore();
  PosPublisher& publisher = *core->publisher;
  double rows[kPosCoordSystemRows][4];
  publisher.GetCoordSystems(rows);
  EXPECT_DOUBLE_EQ(rows[2][1], 2);
  EXPECT_EQ(publisher.GetCurrentCoordSystem(), 2);
  double offsets[4];
  publisher.GetOffsets(offsets);
  // X is the machine offset alone; the 1 that system 2 has for X is not in it, although that
  // system is already the current one.
  EXPECT_DOUBLE_EQ(offsets[0], 0.5);
  EXPECT_FALSE(publisher.IsInch());
  EXPECT_TRUE(control.SetUnits(true, false));
  EXPECT_EQ(core->units, 0);
  EXPECT_TRUE(publisher.IsInch());
  // Selecting a system rebuilds the work offset from it.
  control.SelectCoordSystem(2);
  publisher.GetOffsets(offsets);
  EXPECT_DOUBLE_EQ(offsets[2], 3);
}

TEST_F(CControlTest, ZeroPositionMakesEveryDisplayedPositionZero) {
  ASSERT_TRUE(StartControl("[Axis0]\nPos=1.5\n[Axis1]\nPos=-2\n"));
  CtlCore* core = control.GetCore();
  ASSERT_TRUE(control.ZeroPosition());
  // A displayed position is the axis position less its total offset. Axis 0 starts at 1.5, so the
  // two must agree afterwards, whichever of them was changed.
  for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(core->axes[a].pos - core->totalOffset[a], 0) << a;
}

TEST_F(CControlTest, ToolStateIsSavedAndRestoredWithTheChangerStations) {
  ASSERT_TRUE(StartControl(""));
  CtlCore* core = control.GetCore();
  ASSERT_NE(core->atc, nullptr);  // the plain changer counts as operational here
  core->currentTool = 7;
  stationTooling.stations[2] = 7;
  stationTooling.stations[3] = 3;
  // True saves the state and false restores it.
  EXPECT_EQ(control.SaveToolState(true), 1);
  EXPECT_EQ(GetMachineSettings().GetMachineString("Tool Stations", ""), "0 0 7 3");
  EXPECT_EQ(GetMachineSettings().GetMachineInt("Current Tool", 0), 7);
  // Stations and current tool are wiped, so what the restore brings back can only come from the
  // settings.
  stationTooling.ClearStations(nullptr);
  core->currentTool = 0;
  EXPECT_EQ(control.SaveToolState(false), 1);
  EXPECT_EQ(core->currentTool, 7);
  EXPECT_EQ(stationTooling.stations[3], 3);
  // The changer is told station 2 because that is where tool 7 is found in the restored list "0 0
  // 7 3".
  EXPECT_EQ(stationTooling.current, 2);
  // One reload in all: the restore asked for it and the save did not.
  EXPECT_EQ(stationTooling.reloads, 1);
  // The tool length of the current tool enters the work offset.
  EXPECT_DOUBLE_EQ(core->totalOffset[2], 2.5);
  // A changer in a state that loses the tool, or a tool in no station, gives tool 0.
  stationTooling.state = 2;
  control.SaveToolState(false);
  EXPECT_EQ(core->currentTool, 0);
  stationTooling.state = 1;
  GetMachineSettings().WriteMachineInt("Current Tool", 3);
  // Only three entries for four stations: tool 3, which was in the last one before, is now in
  // none, so the restore must not keep it as the current tool.
  GetMachineSettings().WriteMachineString("Tool Stations", "0 0 7");
  control.SaveToolState(false);
  EXPECT_EQ(core->currentTool, 0);
}

}  // namespace
}  // namespace veld::test
