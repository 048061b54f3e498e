// Tool life in whole runs on the simulation control: the machine's code file sends G0, M6 and
// G131.2 through the tool-life codes, which rewrite them into the machine's own codes and check
// the tool; an expired tool is swapped for its sister station's tool, or the run stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ToolingFixture.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/tooling/ToolLife.h"
#include "platform/testing/GoldenCases.h"

namespace veld::test {
namespace tool_life_run_test {

namespace fs = std::filesystem;

// G0, M6, G131.2 and G801.4 go to the tool-life codes 11-14; the rewritten codes are the plain
// rapid, the changer's M6 and, for the measurement, a feed move.
constexpr const char* kToolLifeCodes =
    "{\nComments: \"(;\"\n"
    "{\n\t'G'\n\t(0) '\\171' 11\n\t(801.1) '\\129' 0\n\t(131.2) '\\171' 13\n\t(801.3) '\\129' 1\n"
    "\t(801.4) '\\171' 14\n}\n"
    "{\n\t'M'\n\t(6) '\\171' 12\n\t(801.2) '\\172' 9\n}\n}\n";

constexpr const char* kToolLifeMachine =
    "[Settings]\nEnableATC=1\nATCType=4Station\nSimATCNumHolders=4\nEnableTormane=1\n";

class ToolLifeRunTest : public ToolingRunTest {
 protected:
  void SetUp() override {
    std::ofstream(folder / "Custom.cod", std::ios::binary) << kToolLifeCodes;
    life->m_strPath = (folder / kToolLifeFileName).string();
  }
  void TearDown() override {
    ToolingRunTest::TearDown();
    life->m_strPath.clear();
    life->m_arrStations.clear();
  }
  void StartWithData(const std::string& data, const char* profile = kToolLifeMachine) {
    std::ofstream(life->m_strPath, std::ios::binary | std::ios::trunc) << data;
    Start(profile);
    LoadStations();
  }
  // The end of the run and the stations' records as the file holds them after it.
  std::string Summary() const {
    std::string text;
    char line[256];
    const bool stopped = ctl_status_code(&core) == kCtlErrorRecord && core.errorRecord != nullptr;
    std::snprintf(line, sizeof line, "end: status %d error %d '%s' tool %d\n", ctl_status_code(&core),
                  stopped ? core.errorRecord->code : 0, stopped ? core.errorRecord->text : "", core.currentTool);
    text += line;
    const CIniFile file(life->m_strPath.c_str(), nullptr);
    for (int s = 0; s < 4; ++s) {
      const std::string section = ToolLifeSection(s);
      std::snprintf(line, sizeof line, "station %d: used %lds %.4fm failed %ld\n", s,
                    file.ReadInt(section.c_str(), "UsedSeconds", -1), file.ReadDouble(section.c_str(), "UsedMeters", -1),
                    file.ReadInt(section.c_str(), "FailedCheck", -1));
      text += line;
    }
    return text;
  }

  bool Registered(int code) const {
    for (const CtlCustomCode& c : core.customCodes) {
      if (c.group == 0 && c.code == code) return true;
    }
    return false;
  }

  static constexpr int kCodes[] = {kToolLifeRapidCode, kToolLifeChangeCode, kToolLifeMeasureCode,
                                   kToolLifeAfterMeasureCode};
  CToolLife* life = CToolLife::Instance();
};

// Each case folder holds program.nc and the ToolingData.ini it starts with; expected.txt is the
// block stream the core took, the end of the run and the records saved at its end. The machine
// starts with no tool in the spindle and tools 1-4 in stations 0-3.
TEST_F(ToolLifeRunTest, ToolsAreCheckedCountedAndSwappedAsReviewed) {
  StartWithData("");
  vm::testing::ForEachGoldenCase(fs::path(VELD_TOOLING_GOLDEN_DIR) / "toollife", [&](const fs::path& golden) {
    ctl_set_status_code(&core, kCtlNone);
    std::ofstream(life->m_strPath, std::ios::binary | std::ios::trunc)
        << vm::testing::ReadGoldenFile(golden / "ToolingData.ini");
    life->LoadStations(&core);
    LoadStations();
    const double origin[4] = {0, 0, 0, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, origin);
    EXPECT_TRUE(Run(vm::testing::ReadGoldenFile(golden / "program.nc")));
    vm::testing::ExpectGoldenFile(golden / "expected.txt", link.stream + Summary());
  });
}

TEST_F(ToolLifeRunTest, TheMonitorIsInstalledOnlyWhenTheMachineEnablesIt) {
  Start(kChangerMachine);
  for (int code : kCodes) EXPECT_FALSE(Registered(code)) << code;
  LoadStations();
  ASSERT_TRUE(Run("G1 X1 F10\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_FALSE(fs::exists(life->m_strPath));
}

TEST_F(ToolLifeRunTest, ClosingTheControllerWritesEveryRecord) {
  StartWithData("[" + ToolLifeSection(2) + "]\nMetric=hours\nLimitSeconds=90\n");
  for (int code : kCodes) EXPECT_TRUE(Registered(code)) << code;
  ASSERT_EQ(life->m_arrStations.size(), 4u);
  life->Station(2)->m_nUsedSeconds = 12;
  session.Stop();
  const CIniFile file(life->m_strPath.c_str(), nullptr);
  EXPECT_EQ(file.ReadString(ToolLifeSection(2).c_str(), "Metric", ""), "Hours");
  EXPECT_EQ(file.ReadInt(ToolLifeSection(2).c_str(), "UsedSeconds", 0), 12);
  EXPECT_EQ(file.ReadString(ToolLifeSection(3).c_str(), "Metric", ""), "Undef");
}

TEST_F(ToolLifeRunTest, AToolWordThatIsNoToolNumberStopsTheRunAtItsLine) {
  StartWithData("[" + ToolLifeSection(0) + "]\nMetric=Hours\nLimitSeconds=3600\n");
  for (const char* program : {"T1e10 M6\r\nM2\r\n", "T2.5 M6\r\nM2\r\n", "T-3e9 M6\r\nM2\r\n"}) {
    SCOPED_TRACE(program);
    ctl_set_status_code(&core, kCtlNone);
    LoadStations();
    ASSERT_TRUE(Run(program));
    ASSERT_EQ(ctl_status_code(&core), kCtlErrorRecord);
    ASSERT_NE(core.errorRecord, nullptr);
    EXPECT_EQ(core.errorRecord->code, 12);
    EXPECT_EQ(core.currentTool, 0);
  }
}

TEST_F(ToolLifeRunTest, AFailedLengthCheckMarksTheStationAndTheNextCheckSwapsTheTool) {
  StartWithData("[" + ToolLifeSection(0) + "]\nMetric=Hours\nLimitSeconds=3600\nSister=1\n");
  ASSERT_TRUE(Run("T1 M6\r\nM2\r\n"));
  ASSERT_EQ(core.currentTool, 1);
  ctl_set_status_code(&core, kCtlNone);

  // The controller reports the failed check: the run goes on, the station is marked.
  ctl_set_status_code(&core, 56);
  EXPECT_TRUE(ctl_stop_check(&core));
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);
  EXPECT_EQ(life->Station(0)->m_bFailedCheck, 1);
  // Another status code still stops the run.
  ctl_set_status_code(&core, kCtlSoftLimit);
  EXPECT_FALSE(ctl_stop_check(&core));
  ctl_set_status_code(&core, kCtlNone);

  // The check after the next measurement changes to the sister station's tool.
  ASSERT_TRUE(Run("G131.2 Z-1\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop) << link.stream;
  EXPECT_EQ(core.currentTool, 2) << link.stream;
}

TEST_F(ToolLifeRunTest, WhenTheSisterToolIsExpiredTooTheOperatorIsAskedBeforeTheChange) {
  StartWithData("[" + ToolLifeSection(0) + "]\nMetric=Hours\nLimitSeconds=60\nUsedSeconds=60\nSister=1\n[" +
                ToolLifeSection(1) + "]\nMetric=Meters\nLimitMeters=1\nUsedMeters=2\n");
  int steps = 0;
  onStep = [&] {
    // The operator answers a while after the box came up.
    if (++steps == 50) ui.RunPending();
  };
  ASSERT_TRUE(Run("T1 M6\r\nM2\r\n"));
  onStep = nullptr;
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop) << link.stream;
  ASSERT_EQ(ui.MessageBoxes().size(), 1u);
  EXPECT_NE(ui.MessageBoxes()[0].text.find("Tool 1 and its sister tool 2 are both expired"), std::string::npos);
  // The operator went on with the tool the program named.
  EXPECT_EQ(core.currentTool, 1);
}

TEST_F(ToolLifeRunTest, ACodeFileThatSendsAnotherCodeHereStopsTheLineInsteadOfLooping) {
  std::ofstream(folder / "Custom.cod", std::ios::binary | std::ios::trunc)
      << "{\nComments: \"(;\"\n{\n\t'G'\n\t(1) '\\171' 11\n}\n}\n";
  StartWithData("");
  ASSERT_TRUE(Run("G1 X1 F10\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlErrorRecord);
  ASSERT_NE(core.errorRecord, nullptr);
  EXPECT_EQ(core.errorRecord->code, kNcErrUnknownCode);
}

TEST_F(ToolLifeRunTest, ARunLongerThanTheBlockPoolCountsEveryMove) {
  StartWithData("[" + ToolLifeSection(0) + "]\nMetric=Meters\nLimitMeters=1000\n");
  ASSERT_TRUE(Run("T1 M6\r\nM2\r\n"));
  ctl_set_status_code(&core, kCtlNone);
  const double before = life->Station(0)->m_dUsedMeters;
  std::string program;
  for (int i = 0; i < 400; ++i) program += "G1 X1 F60\r\nG0 X0\r\n";
  program += "M2\r\n";
  ASSERT_TRUE(Run(program));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  // 400 feed moves of one inch and as many rapids back; the feed moves took a second each.
  EXPECT_NEAR(life->Station(0)->m_dUsedMeters - before, 800 * 0.0254, 1e-6);
  EXPECT_GE(life->Station(0)->m_nUsedSeconds, 400);
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
}

}  // namespace tool_life_run_test
}  // namespace veld::test
