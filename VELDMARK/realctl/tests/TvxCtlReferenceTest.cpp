// The reference position sequence of the real controller: the blocks it emits axis by axis, the
// check against the stored reference and its one report, the homing record.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "SequenceFixture.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"

namespace veld::testing {
namespace {

class TvxCtlReferenceTest : public TvxCtlSequenceTest {
 protected:
  void SetUp() override {
    TvxCtlSequenceTest::SetUp();
    const std::uint8_t order[4] = {2, 0, 1, 0x80};
    std::copy(order, order + 4, core_.homingOrder);
    core_.refPointDelay = 3000;
  }
  // The sequence of a G27/G28-kind block: kind 1 sets, 0 checks.
  std::vector<std::string> Reference(int kind, std::uint8_t mask, double tolerance, const NcAxisPos* via = nullptr,
                                     int secondForm = 0) {
    NcAxisPos none{};
    const double start[4] = {};
    NcBlock* b = nc_block_new_ref_return(kind, via != nullptr ? via : &none, start, mask, tolerance, 0, secondForm);
    NcBlock* gen = tvx_ctl_reference_expand(host_.interp(), b);
    EXPECT_EQ(gen->type, kNcObject);
    return RunGenerator(gen);
  }
  std::string Line(const char* what, char axis) {
    return std::string("44: flags 0 display 1 text \"") + what + " " + axis + "-Axis Reference Position\"";
  }
  static std::string Report(const std::string& text) { return "44: flags 4 display 1 text \"\nErrors: " + text + "\""; }
};

TEST_F(TvxCtlReferenceTest, CheckingCollectsEveryAxisAndReportsTheFailedOnesOnceAtTheEnd) {
  // X is where it was referenced, Y 0.02 away: only Y fails a tolerance of 0.01.
  W().SetOutput("GetPreHomePosition", {0.0, 0.02});
  const std::vector<std::string> expected = {
      Line("Checking", 'X'), Report(""), "homing move axis 0", "54:", "54:",
      Line("Checking", 'Y'), Report("X=0 "), "homing move axis 1", "54:", "54:",
      "dwell 3000 ms", Line("Checking", 'Y'), Report("X=0 Y=0.02 "),
      "44: flags 0 display 1 text \"\"",
      "reference checked",
  };
  EXPECT_EQ(Reference(0, 0b011, 0.01), expected);
  EXPECT_EQ(core_.refCheckAxes, 0b010);
  EXPECT_EQ(core_.softLimitOverride.load(), 0) << "soft limits are back on after the sequence";

  // The result ends the run with the failed axes.
  NcBlock* result = nc_block_new_callback(&tvx_ctl_reference_result, 0);
  CtlMotionNode& node = Node(result);
  EXPECT_EQ(Phase(node, 4), 1);
  EXPECT_TRUE(ctl_status(&core_) & kStInterpHeld);
  EXPECT_EQ(Phase(node, 3), 1);
  EXPECT_EQ(ctl_status_code(&core_), kCtlErrorRecord);
  ASSERT_NE(core_.errorRecord, nullptr);
  EXPECT_EQ(core_.errorRecord->code, 13);
  EXPECT_STREQ(core_.errorRecord->text, "Reference Point Check Failed: Y ");
  link_.FreeErrorRecords(core_.errorRecord);
  core_.errorRecord = nullptr;

  // Without failures the interpreter is let go and nothing stops.
  ctl_set_status_code(&core_, 0);
  core_.refCheckAxes = 0;
  CtlMotionNode& passed = Node(nc_block_new_callback(&tvx_ctl_reference_result, 0));
  EXPECT_EQ(Phase(passed, 4), 1);
  EXPECT_EQ(Phase(passed, 3), 1);
  EXPECT_FALSE(ctl_status(&core_) & kStInterpHeld);
  EXPECT_EQ(ctl_status_code(&core_), 0);
}

TEST_F(TvxCtlReferenceTest, SettingWithASerialChangerWrapsTheSequenceInItsCommands) {
  core_.atc = reinterpret_cast<CATC*>(&tooling_);  // only handed back to the tooling stand-in
  core_.statusWord.fetch_or(kStFeedOverride);
  core_.softLimitOverride.store(1);  // already off: left alone
  c_.ctx->programPos[2] = 1;
  NcAxisPos via{};
  via.coords[2] = 2;
  via.mask = 4;
  const std::vector<std::string> expected = {
      "changer command 9 value 0",
      "4: from (0 0 1 0) to (0 0 2 0) mode 0 mask 4",
      "65: value 0",
      Line("Setting", 'Z'), "homing move axis 2", "54:", "54:",
      Line("Setting", 'X'), "homing move axis 0", "54:", "54:",
      // The last axis's line stands: a setting has no report to show again with it.
      "44: flags 0 display 1 text \"\"",
      "2: target (0 0 2 0) mode 2 mask 5",
      "reference set",
      "65: value 1",
      "changer command 2 value 3000",
  };
  const std::vector<std::string> got = Reference(1, 0b101, 0, &via, 1);
  ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (expected[i].rfind("2: ", 0) == 0) {
      EXPECT_EQ(got[i].substr(0, 2), "2:") << i;  // the position set, built from the interpreter's position
    } else {
      EXPECT_EQ(got[i], expected[i]) << i;
    }
  }
  EXPECT_EQ(core_.softLimitOverride.load(), 1);

  // The result marks the machine homed.
  CtlMotionNode& result = Node(nc_block_new_callback(&tvx_ctl_reference_result, 1));
  EXPECT_EQ(Phase(result, 3), 1);
  EXPECT_TRUE(ctl_status(&core_) & kStHomed);
}

TEST_F(TvxCtlReferenceTest, AnOrderThatEndsAtOnceEmitsOnlyTheClosingSteps) {
  core_.homingOrder[0] = 0x80;
  EXPECT_EQ(Reference(1, 0b111, 0),
            (std::vector<std::string>{"44: flags 0 display 1 text \"\"", "reference set"}));
  EXPECT_EQ(Reference(0, 0b111, 0.01),
            (std::vector<std::string>{"dwell 3000 ms", "44: flags 0 display 1 text \"\"", "reference checked"}));
}

TEST_F(TvxCtlReferenceTest, TheHomingMoveIsAStoppingKind11RecordOfTheAxis) {
  core_.axes[1].homeNegDir = 1;
  core_.homingFeeds[0] = 25;
  core_.homingFeeds[2] = 0.5;
  CtlMotionNode& node = Node(nc_block_new_callback(&tvx_ctl_homing_move, 1));
  EXPECT_EQ(Phase(node, 4), 1);
  EXPECT_EQ(record_.type, kMoveAxisHoming);
  EXPECT_EQ(record_.homing.axis, 1);
  EXPECT_EQ(record_.homing.direction, 1);
  EXPECT_FLOAT_EQ(record_.homing.speed, 25.0f);
  EXPECT_FLOAT_EQ(record_.homing.backoffDivisor, 50.0f);
  EXPECT_EQ(record_.SegmentClass(), 4);
  EXPECT_EQ(node.flags & 0x4u, 0x4u);
  EXPECT_EQ(Phase(node, 5), 1);
  EXPECT_EQ(node.flags & 0x1u, 0x1u);
  QueueEntry* queued = Tvx().Queue().Pop();
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->record, &record_);
}

TEST_F(TvxCtlReferenceTest, TheDwellEndsAtItsDeadlineOnTheProcessClock) {
  CtlMotionNode& node = Node(nc_block_new_callback(&tvx_ctl_dwell, 3000));
  EXPECT_EQ(Phase(node, 4), 1);
  EXPECT_EQ(node.flags & 0x20u, 0x20u);
  EXPECT_EQ(Phase(node, 1), 1);
  EXPECT_EQ(Phase(node, 2), 0);
  clock_.Advance(2999);
  EXPECT_EQ(Phase(node, 2), 0);
  clock_.Advance(1);
  EXPECT_EQ(Phase(node, 2), 1);
}

}  // namespace
}  // namespace veld::testing
