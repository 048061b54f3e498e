// T and M6 in whole runs on the simulation control: the changer's block stream against reviewed
// ones, the handler's errors, the M6 to the tool already in the spindle, the M6 a start in
// mid-program skipped, and the machine without a changer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ToolingFixture.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "platform/testing/GoldenCases.h"

namespace veld::test {
namespace {

namespace fs = std::filesystem;

class AtcRunTest : public ToolingRunTest {
 protected:
  std::string Summary() const {
    char text[128];
    std::snprintf(text, sizeof text, "end: status %d tool %d spindle station %d\n",
                  ctl_status_code(&core), core.currentTool, Changer()->GetCurrentTool());
    return text;
  }
  int ErrorCode() const { return core.errorRecord != nullptr ? core.errorRecord->code : 0; }
  std::string ErrorText() const { return core.errorRecord != nullptr ? core.errorRecord->text : ""; }
};

// Each case folder holds program.nc; expected.txt is the block stream the core took and the state
// at the end. The machine starts with no tool in the spindle and tools 1-4 in stations 1-4.
TEST_F(AtcRunTest, ToolChangesRunTheChangersSequenceAsReviewed) {
  Start(kChangerMachine);
  vm::testing::ForEachGoldenCase(fs::path(VELD_TOOLING_GOLDEN_DIR) / "m6", [&](const fs::path& folder) {
    ctl_set_status_code(&core, kCtlNone);
    LoadStations();
    // Every case starts with the machine at its origin.
    const double origin[4] = {0, 0, 0, 0};
    ctl_slot<kSlotSetPositions>(core.driver)(&core, origin);
    EXPECT_TRUE(Run(vm::testing::ReadGoldenFile(folder / "program.nc")));
    vm::testing::ExpectGoldenFile(folder / "expected.txt", link.stream + Summary());
  });
}

TEST_F(AtcRunTest, ManyMoreChangesThanTheBlockPoolHoldsRunToTheEnd) {
  Start(kChangerMachine);
  LoadStations();
  std::string program;
  for (int i = 0; i < 300; ++i) program += "T1 M6\r\nT2 M6\r\n";
  program += "M2\r\n";
  ASSERT_TRUE(Run(program));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_EQ(core.currentTool, 2);
  // Every change's block and record came back.
  EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
}

TEST_F(AtcRunTest, AnM6ThatCannotBeDoneStopsTheRunWithItsError) {
  Start(kChangerMachine);
  const struct {
    const char* program;
    bool homed;
    int code;
    const char* text;
  } cases[] = {
      {"G0 X1\r\nM6\r\nM2\r\n", true, 1055, "M6 Requires 'T' code."},
      {"T99 M6\r\nM2\r\n", true, 12, "Invalid 'T' Code"},
      {"T6 M6\r\nM2\r\n", true, 12, "Invalid 'T' Code"},  // undefined in the library
      // Tool words that are no tool number: none of them is taken as another tool.
      {"T1e10 M6\r\nM2\r\n", true, 12, "Invalid 'T' Code"},
      {"T-1e10 M6\r\nM2\r\n", true, 12, "Invalid 'T' Code"},
      {"T2.5 M6\r\nM2\r\n", true, 12, "Invalid 'T' Code"},
      {"T3000000000\r\nM6\r\nM2\r\n", true, 12, "Invalid 'T' Code"},
      {"T2 M6\r\nM2\r\n", false, 1046, "Reference Point Has Not Been Set!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ctl_set_status_code(&core, kCtlNone);
    LoadStations();
    ctl_set_homed(&core, c.homed);
    ASSERT_TRUE(Run(c.program));
    EXPECT_EQ(ctl_status_code(&core), kCtlErrorRecord);
    EXPECT_EQ(ErrorCode(), c.code);
    EXPECT_EQ(ErrorText(), c.text);
    EXPECT_EQ(core.currentTool, 0);
  }
}

TEST_F(AtcRunTest, AnM6ToTheToolInTheSpindleWithQ1234EmitsNothing) {
  Start(kChangerMachine);
  LoadStations();
  core.currentTool = 2;
  Changer()->SetCurrentTool(1);
  ASSERT_TRUE(Run("T2 M6 Q1234\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_EQ(link.stream.find("  42:"), std::string::npos) << link.stream;
  EXPECT_EQ(link.stream.find("  61:"), std::string::npos) << link.stream;

  // Without the marker the changer's sequence still runs and decides what moves.
  ctl_set_status_code(&core, kCtlNone);
  ASSERT_TRUE(Run("T2 M6\r\nM2\r\n"));
  EXPECT_NE(link.stream.find("  61: value 2"), std::string::npos) << link.stream;
  EXPECT_EQ(core.currentTool, 2);
  EXPECT_EQ(Changer()->GetCurrentTool(), 1);
}

TEST_F(AtcRunTest, AStartAfterASkippedM6FirstSaysSoThenChangesToThePendingTool) {
  Start(kChangerMachine);
  LoadStations();
  // Lines 1 and 2 are skipped to reach line 3.
  ASSERT_TRUE(Run("T3\r\nM6\r\nG0 X1\r\nG0 X2\r\nM2\r\n", 2));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop) << link.stream;
  const size_t message = link.stream.find("An M06 was skipped.  It will be performed now.");
  const size_t change = link.stream.find("  61: value 3");
  ASSERT_NE(message, std::string::npos) << link.stream;
  ASSERT_NE(change, std::string::npos) << link.stream;
  EXPECT_LT(message, change);
  // The message pauses the run.
  EXPECT_FALSE(shell.pauses.empty());
  EXPECT_EQ(core.currentTool, 3);
  EXPECT_EQ(Changer()->GetCurrentTool(), 2);
}

TEST_F(AtcRunTest, AChangeNearTheChangerWarnsAndPausesFirst) {
  Start(kChangerMachine, [](TestChanger& c) { c.nearChanger = true; });
  LoadStations();
  ASSERT_TRUE(Run("T1 M6\r\nM2\r\n"));
  const size_t warning = link.stream.find("Warning: The spindle is close to the tool changer.");
  ASSERT_NE(warning, std::string::npos) << link.stream;
  EXPECT_LT(warning, link.stream.find("  42:"));
  EXPECT_FALSE(shell.pauses.empty());
}

TEST_F(AtcRunTest, AChangerThatDidNotInitialiseRefusesTheRun) {
  Start(kChangerMachine, [](TestChanger& c) { c.initSucceeds = false; });
  EXPECT_FALSE(Changer()->IsOperational());
  EXPECT_FALSE(Run("G0 X1\r\nM2\r\n"));
  ASSERT_FALSE(ui.MessageBoxes().empty());
  EXPECT_EQ(ui.MessageBoxes().back().text,
            "You cannot run a program until the ATC\ninitializes properly at program startup");
}

TEST_F(AtcRunTest, AnEstimateLeavesTheChangerOutAndPromptsForTheTool) {
  Start(kChangerMachine);
  LoadStations();
  core.estimating.store(1);
  ASSERT_TRUE(Run("T2 M6\r\nM2\r\n"));
  core.estimating.store(0);
  EXPECT_EQ(link.stream.find("  42:"), std::string::npos) << link.stream;
  EXPECT_NE(link.stream.find("Insert Tool 2 now (Half inch ball mill)"), std::string::npos)
      << link.stream;
}

TEST_F(AtcRunTest, WithoutAChangerTTakesTheToolAndM6PromptsForIt) {
  Start(kPlainMachine);
  ASSERT_TRUE(Run("T2 M6\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop) << link.stream;
  EXPECT_NE(link.stream.find("  61: value 2"), std::string::npos) << link.stream;
  EXPECT_NE(link.stream.find("Insert Tool 2 now (Half inch ball mill)"), std::string::npos)
      << link.stream;
  EXPECT_EQ(core.currentTool, 2);

  ctl_set_status_code(&core, kCtlNone);
  ASSERT_TRUE(Run("T9\r\nM2\r\n"));
  EXPECT_EQ(ErrorCode(), 12);
}

}  // namespace
}  // namespace veld::test
