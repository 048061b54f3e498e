// The dual-table changer on the real controller's double: its oriented sequences as golden block
// streams, the servo spindle left alone when it already servoed, the simulation running the
// table's sequence, the lock angles and the orient subroutine's stack.
#include <gtest/gtest.h>

#include <vector>

#include "../../src/AtcOrientSteps.h"
#include "QuillonFixture.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "platform/testing/GoldenCases.h"

namespace veld::testing {
namespace {

TEST_F(QuillonTest, ExchangesBetweenFarAndNearHoldersOrientTheSpindleToEachHoldersLockAngle) {
  auto atc = Make();
  // Far apart, both entered sideways: the spindle lifts to Z 0 between them.
  vm::testing::ExpectGoldenFile(Golden("exchange-far-side-entry.txt"), Stream(&quillon_sequence, Change(0, 2)));
  EXPECT_EQ(c_.ctx->spindleServo, 0);  // the sequence's servo mode ends with it
  EXPECT_EQ(c_.ctx->spindleHomed, 0);
  EXPECT_TRUE(LogHas("Rotating spindle to 69.0 degrees"));  // remove offset 54 + lock angle 15
  EXPECT_TRUE(LogHas("Putting Spindle out of Servo mode"));
  // Near holders, the new one entered from above: no lift, Z stays above the higher holder.
  vm::testing::ExpectGoldenFile(Golden("exchange-near-top-entry.txt"), Stream(&quillon_sequence, Change(0, 1)));
}

TEST_F(QuillonTest, ALoadIntoAnEmptySpindleGoesStraightToTheNewHolder) {
  auto atc = Make();
  ToolChangeRecord* load = Change(kAtcNoStation, 2, kChangeLoadOnly);
  load->bLoadStation = 1;
  vm::testing::ExpectGoldenFile(Golden("load-with-prompt.txt"), Stream(&quillon_sequence, load));
  EXPECT_TRUE(LogHas("Jumping to Insert Init"));
  EXPECT_TRUE(LogHas("Prompting operator to put tool 3 in station 3"));
}

TEST_F(QuillonTest, AnM6WithTheSpindleAlreadyServoingSkipsTheStopAndItsWaitAndLeavesItServoing) {
  auto atc = Make();
  c_.ctx->spindleServo = 1;
  c_.ctx->spindleHomed = 1;
  const std::string stream = Stream(&quillon_sequence, Change(0, 2));
  EXPECT_EQ(stream.find("16: state 0"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("16: state 1"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("wait for the spindle to stop"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("69:"), std::string::npos) << stream;  // no servo-mode block either way
  EXPECT_EQ(stream.find("67:"), std::string::npos) << stream;  // homed already
  EXPECT_EQ(c_.ctx->spindleServo, 1);
  EXPECT_EQ(c_.ctx->spindleHomed, 1);
  EXPECT_TRUE(LogHas("Not Shutting spindle off: Already Servoing"));
  EXPECT_TRUE(LogHas("Spindle Already Servoing - skipping WaitSpindleStop()"));
}

TEST_F(QuillonTest, WithTheSimulationControlItMovesExactlyLikeTheTableChanger) {
  auto atc = Make();
  core_.controllerKind = kCtlKindSimulation;
  for (int kind : {kChangeExchange, kChangeLoadOnly}) {
    const int from = kind == kChangeExchange ? 0 : kAtcNoStation;
    const std::string table = Stream(&table_sequence, Change(from, 2, kind));
    EXPECT_EQ(Stream(&quillon_sequence, Change(from, 2, kind)), table);
  }
}

TEST_F(QuillonTest, TheSameToolRestartsTheSpindleAndAToolOfNoStationGoesToTheManualSteps) {
  auto atc = Make();
  const std::string same = Stream(&quillon_sequence, Change(1, 1));
  EXPECT_NE(same.find("16: state 1"), std::string::npos) << same;
  EXPECT_EQ(same.find("drawbar"), std::string::npos) << same;
  EXPECT_TRUE(LogHas("OldTool = NewTool = 2"));
  ToolChangeRecord* foreign = Change(1, 2);
  foreign->bForeignTool = 1;
  const std::string manual = Stream(&quillon_sequence, foreign);
  EXPECT_NE(manual.find("reference tool insert"), std::string::npos) << manual;
  EXPECT_TRUE(LogHas("Need To Remove Ref Tool"));
}

TEST_F(QuillonTest, LockAnglesComeFromTheHoldersAndNothingOutsideThem) {
  auto atc = Make();
  EXPECT_DOUBLE_EQ(atc->GetLockAngle(0), 15);
  EXPECT_DOUBLE_EQ(atc->GetLockAngle(2), 45);
  EXPECT_DOUBLE_EQ(atc->GetLockAngle(3), 0);
  EXPECT_DOUBLE_EQ(atc->GetLockAngle(-1), 0);
  EXPECT_EQ(atc->m_pfnSequence, &quillon_sequence);
  ToolingServices services;
  CATC* made = services.CreateChanger("custdualtable");
  EXPECT_STREQ(made->GetRuntimeClass(), "CAtcQuillon");
  services.DeleteChanger(made);
}

TEST_F(QuillonTest, ItMayBeOperatedWhileNoProgramRunsOrWhileTheProgramIsPaused) {
  auto atc = Make();
  EXPECT_TRUE(atc->CanOperate());
  ctl_set_status_flag(&core_, kStRunning, true);
  EXPECT_FALSE(atc->CanOperate());
  ctl_set_status_flag(&core_, kStPaused, true);
  EXPECT_TRUE(atc->CanOperate());
}

TEST_F(QuillonTest, AnExhaustedBlockPoolHoldsTheSequenceWhereItIsAndLosesNothing) {
  auto atc = Make();
  const std::string whole = Stream(&quillon_sequence, Change(0, 2));
  // Every block of the pool taken: the orient subroutine's servo and home steps cannot emit.
  NcBlock* gen = nc_block_new_object(4, 0, Change(0, 2), &quillon_sequence);
  std::string out;
  auto call = [&] {
    gen->object.generator(host_.interp(), gen);
    for (NcBlock* b : host_.queue) out += Line(b);
    host_.Flush();
  };
  for (int i = 0; i < 6; ++i) call();  // into the orient subroutine
  std::vector<NcBlock*> held;
  while (NcBlock* b = nc_block_alloc(kNcPause)) held.push_back(b);
  ASSERT_FALSE(held.empty());
  const int step = gen->object.step;
  const int servo = c_.ctx->spindleServo;
  for (int i = 0; i < 20; ++i) call();
  EXPECT_EQ(gen->object.step, step);
  EXPECT_EQ(c_.ctx->spindleServo, servo);
  for (NcBlock* b : held) nc_block_free(b);
  for (int calls = 0; calls < 300 && gen->object.step >= 0; ++calls) call();
  EXPECT_EQ(out, whole);
  host_.FreeRun();
  nc_block_free(gen);
}

TEST(QuillonOrientStack, ACallBeyondTheFourEntriesIsSkippedAndTheSequenceGoesOnAtItsReturnStep) {
  ToolChangeRecord r;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(atc_sequence::CallOrient(r, 10 + i), atc_sequence::kOrientSubroutine);
  EXPECT_EQ(atc_sequence::CallOrient(r, 99), 99);
  EXPECT_EQ(r.nDepth, 4);
  EXPECT_EQ(r.anReturn[3], 13);
}

}  // namespace
}  // namespace veld::testing
