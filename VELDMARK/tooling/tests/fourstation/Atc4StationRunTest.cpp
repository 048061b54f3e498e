// The simulated four-station changer ("4Station") made by the simulation control's changer
// factory, in whole runs: the block streams of its tool changes against reviewed ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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
  void StartChanger(const std::string& file = FourStationFile()) {
    std::ofstream(folder / "ATC.CFG", std::ios::binary) << file;
    Start(kFourStationMachine);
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

}  // namespace
}  // namespace veld::test
