// The four-station changer's waits and pauses on the real controller's double: the air-pressure
// step that pauses the program after a long wait and runs again, and Debug M6, which pauses after
// every emitted step while the machine single-steps.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../fourstation/FourStationFile.h"
#include "SequenceFixture.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"

namespace veld::testing {
namespace {

using veld::test::FourStationFile;

class FourStationWaitsTest : public TvxCtlSequenceTest {
 protected:
  // The changer lives until the nodes that name it are released.
  CAtc4StationTVX* Make(const std::string& file) {
    std::ofstream(folder_ / "ATC.CFG", std::ios::binary) << file;
    changer_ = std::make_unique<CAtc4StationTVX>();
    changer_->m_pCore = &core_;
    changer_->m_bEnabled = 1;
    EXPECT_TRUE(changer_->Init());
    core_.atc = changer_.get();
    return changer_.get();
  }
  void SetUp() override {
    TvxCtlSequenceTest::SetUp();
    ASSERT_TRUE(ctl_node_pool_create(&core_));
  }
  void TearDown() override {
    ctl_release_all_nodes(&core_);
    ctl_node_pool_destroy(&core_);
    TvxCtlSequenceTest::TearDown();
    changer_.reset();
  }
  std::unique_ptr<CAtc4StationTVX> changer_;
};

TEST_F(FourStationWaitsTest, AirPressureLowForLongPausesTheProgramAndTheStepRunsAgain) {
  std::string file = FourStationFile();
  file.replace(file.find("Pause LowPress:\t0"), 17, "Pause LowPress:\t1");
  CAtc4StationTVX* atc = Make(file);
  ASSERT_EQ(atc->m_bPauseLowPressure, 1);
  core_.capabilities.fetch_or(kCapPause);
  NcBlock* air = nc_block_new_callback(&wait_air_pressure, 0);
  blocks_.push_back(air);

  // Pressure good: done at once, nothing queued again.
  SetInput(kTvxInAirPressure, true);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhaseStart), 1);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhasePoll), 1);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhaseEnd), 1);
  EXPECT_EQ(core_.readyList.count, 0);
  EXPECT_EQ(shell_.pauses, 0);

  // Low for less than the delay: the step waits, then goes on.
  SetInput(kTvxInAirPressure, false);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhaseStart), 1);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhasePoll), 0);
  vm::sys::SleepMs(2999);
  SetInput(kTvxInAirPressure, true);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhasePoll), 1);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhaseEnd), 1);
  EXPECT_EQ(core_.readyList.count, 0);
  EXPECT_EQ(shell_.pauses, 0);

  // Low for the whole delay: the program pauses and the step waits again first.
  SetInput(kTvxInAirPressure, false);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhaseStart), 1);
  vm::sys::SleepMs(3000);
  SetInput(kTvxInAirPressure, true);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhasePoll), 1);
  EXPECT_EQ(wait_air_pressure(&core_, air, kPhaseEnd), 1);
  EXPECT_EQ(shell_.pauses, 1);
  EXPECT_EQ(shell_.messages.back(), "Air Pressure has been restored.  Ready to continue.");
  ASSERT_EQ(core_.readyList.count, 1);
  const NcBlock* again = core_.readyList.head->block;
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->type, kNcCallback);
  EXPECT_EQ(again->callback.fn, &wait_air_pressure);
}

TEST_F(FourStationWaitsTest, DebugM6PausesAfterEveryEmittedStepWhileSingleStepping) {
  Make(FourStationFile("1"));
  auto run = [&](bool singleStep) {
    ctl_set_status_flag(&core_, kStSingleStep, singleStep);
    auto* r = new ToolChangeRecord{};
    r->nOldStation = kAtcNoStation;
    r->nNewStation = 1;
    r->nNewTool = 2;
    r->nKind = kChangeLoadOnly;
    NcBlock* gen = nc_block_new_object(4, 0, r, &four_station_sequence);
    int calls = 0, pauses = 0;
    for (; calls < 300 && gen->object.step >= 0; ++calls) {
      const std::size_t before = host_.queue.size();
      gen->object.generator(host_.interp(), gen);
      // The pause, when there is one, runs after what the call emitted.
      if (host_.queue.size() > before && host_.queue.back()->type == kNcPause) ++pauses;
      host_.Flush();
    }
    host_.FreeRun();
    nc_block_free(gen);
    return std::make_pair(calls, pauses);
  };
  const auto [calls, pauses] = run(true);
  // Every call emits a step (the sequence passes over the steps that emit nothing), and each is
  // followed by its pause.
  EXPECT_GT(calls, 10);
  EXPECT_EQ(pauses, calls);
  EXPECT_EQ(run(false).second, 0);
  ctl_set_status_flag(&core_, kStSingleStep, false);
}

}  // namespace
}  // namespace veld::testing
