// The simulated four-station changer ("4Station") made by the simulation control's changer
// factory, in whole runs: the block streams of its tool changes against reviewed ones.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../AtcStepNames.h"
#include "../ToolingFixture.h"
#include "FourStationFile.h"
#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "platform/testing/GoldenCases.h"

namespace veld::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFourStationMachine =
    "[Settings]\nEnableATC=1\nATCType=4Station\nATCSimNoToolInSpindle=1\n";

class FourStationRunTest : public ToolingRunTest {
 protected:
  FourStationRunTest() {
    useTestChanger = false;
    link.describe = &DescribeStep;
  }
  void StartChanger(const std::string& file = FourStationFile(), const char* profile = kFourStationMachine) {
    std::ofstream(folder / "ATC.CFG", std::ios::binary) << file;
    Start(profile);
    ASSERT_NE(Sim(), nullptr);
    ASSERT_TRUE(Changer()->IsOperational());
    Changer()->SetConfigured(true);
  }
  CAtc4StationSim* Sim() const { return dynamic_cast<CAtc4StationSim*>(core.atc); }
  std::string Summary() const {
    char text[160];
    std::snprintf(text, sizeof text, "end: status %d tool %d spindle station %d stations up %d%d%d%d drawbar %s\n",
                  ctl_status_code(&core), core.currentTool, Changer()->GetCurrentTool(), Sim()->m_anStation[0],
                  Sim()->m_anStation[1], Sim()->m_anStation[2], Sim()->m_anStation[3],
                  Sim()->m_nDrawbar ? "clamped" : "open");
    return text;
  }
};

// Each case folder holds program.nc and may hold setup.txt: "stations" and the four tools they
// hold (else tools 1-4), "output1" for output 1 on at the start. The spindle starts empty at the
// machine's origin.
TEST_F(FourStationRunTest, ToolChangesRunTheFourStationSequenceAsReviewed) {
  StartChanger();
  vm::testing::ForEachGoldenCase(fs::path(VELD_TOOLING_GOLDEN_DIR) / "4station", [&](const fs::path& c) {
    ctl_set_status_code(&core, kCtlNone);
    LoadStations();
    Bits512_Set(&core.validOutputs, 1, true);
    ctl_set_output(&core, 1, false);
    std::istringstream setup(vm::testing::ReadGoldenFile(c / "setup.txt"));
    for (std::string word; setup >> word;) {
      if (word == "output1") ctl_set_output(&core, 1, true);
      if (word != "stations") continue;
      for (int s = 0, tool = 0; s < 4 && setup >> tool; ++s) Changer()->SetStationTool(s, tool);
    }
    const double origin[4] = {0, 0, 0, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, origin);
    EXPECT_TRUE(Run(vm::testing::ReadGoldenFile(c / "program.nc")));
    vm::testing::ExpectGoldenFile(c / "expected.txt", link.stream + Summary());
  });
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
}

// The same machine with three axes that travel 20 in either way from the origin, soft limits off.
constexpr const char* kFourStationMill =
    "[Settings]\nEnableATC=1\nATCType=4Station\nATCSimNoToolInSpindle=1\nNumAxes=3\nRapidFeed=200\n"
    "MaxFeed=100\nFlags=0\n"
    "[Axis0]\nID=X\nStroke=40\nSoftLimNeg=-20\nSoftLimPos=20\n"
    "[Axis1]\nID=Y\nStroke=40\nSoftLimNeg=-20\nSoftLimPos=20\n"
    "[Axis2]\nID=Z\nStroke=40\nSoftLimNeg=-20\nSoftLimPos=20\n";

// Tools 1-4 with lengths, in stations 1-4 (at the machine's Y 2, Z -3.5).
constexpr const char* kToolsWithLengths =
    "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
    "[Tool01]\nType=1\nMatl=HSS\nDiam=0.25\nHeight=0.5\nStation=1\n"
    "[Tool02]\nType=1\nMatl=HSS\nDiam=0.5\nHeight=0.75\nStation=2\n"
    "[Tool03]\nType=1\nMatl=HSS\nDiam=0.125\nHeight=1.25\nStation=3\n"
    "[Tool04]\nType=1\nMatl=HSS\nDiam=0.375\nHeight=1\nStation=4\n";

// The head's way through a change, read from the simulated machine after every step of the run:
// begun at several heights, among them within the new tool's length below the changer's height
// (machine Z 0), with and without a tool in the spindle, the change first lifts the head to Z 0
// from where it stands, and X and Y move only at Z 0, or along X at the stations' own height and
// Y (into and out of a holder, and along the rack).
TEST_F(FourStationRunTest, ChangesLiftTheHeadToTheChangerHeightBeforeItTravels) {
  toolLibrary = kToolsWithLengths;
  StartChanger(FourStationFile(), kFourStationMill);
  struct Case {
    const char* name;
    double z;         // where the head stands, machine Z
    int spindleTool;  // 0: empty
    int newTool;
  };
  const Case cases[] = {
      {"at the changer's height, spindle empty", 0, 0, 3},
      {"within the new tool's length, spindle empty", -1, 0, 3},
      {"within the new tool's length, tool 1 in the spindle", -0.5, 1, 3},
      {"within the new tool's length, tool 3 in the spindle", -0.25, 3, 2},
      {"below the new tool's length, tool 2 in the spindle", -2.5, 2, 1},
  };
  constexpr double kStationZ = -3.5;
  constexpr double kStationY = 2;
  constexpr double kTol = 1e-9;
  std::vector<std::array<double, 3>> path;
  onStep = [&] {
    ctl_refresh_position_vector(&core);
    path.push_back({core.currentPos[0], core.currentPos[1], core.currentPos[2]});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl_set_status_code(&core, kCtlNone);
    LoadStations();
    if (c.spindleTool != 0) {
      core.currentTool = c.spindleTool;
      Changer()->SetCurrentTool(c.spindleTool - 1);
    }
    const double start[4] = {3, -5, c.z, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, start);
    path.assign(1, {start[0], start[1], start[2]});
    EXPECT_TRUE(Run("G90\nT" + std::to_string(c.newTool) + " M6\nM2\n"));
    EXPECT_EQ(core.currentTool, c.newTool);
    // The first move: Z alone, up to 0.
    size_t i = 1;
    while (i < path.size() && path[i] == path[0]) ++i;
    ASSERT_LT(i, path.size());
    if (c.z < 0) {
      for (; i < path.size() && path[i][2] < -kTol; ++i) {
        ASSERT_EQ(path[i][0], start[0]) << "step " << i << " moved X below the changer's height";
        ASSERT_EQ(path[i][1], start[1]) << "step " << i << " moved Y below the changer's height";
        ASSERT_GE(path[i][2], path[i - 1][2]) << "step " << i;
      }
    }
    for (size_t k = 1; k < path.size(); ++k) {
      const auto& a = path[k - 1];
      const auto& b = path[k];
      if (a[0] == b[0] && a[1] == b[1]) continue;
      const bool atTop = std::fabs(a[2]) <= kTol && std::fabs(b[2]) <= kTol;
      const bool alongRack = std::fabs(a[2] - kStationZ) <= kTol && std::fabs(b[2] - kStationZ) <= kTol &&
                             a[1] == kStationY && b[1] == kStationY;
      EXPECT_TRUE(atTop || alongRack) << "step " << k << ": (" << a[0] << " " << a[1] << " " << a[2] << ") to ("
                                      << b[0] << " " << b[1] << " " << b[2] << ")";
    }
    EXPECT_EQ(path.back()[2], 0.0);
  }
  onStep = nullptr;
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
}

}  // namespace
}  // namespace veld::test
