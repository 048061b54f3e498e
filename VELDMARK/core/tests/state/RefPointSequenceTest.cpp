/*
 * Runs the reference-point sequence without a machine. A return block goes to
 * ctl_ref_sequence_begin, then Describe pulls blocks from ctl_ref_sequence_next until it yields
 * null and turns each into a text line to compare. A recording host stands in for the axis
 * positions. Callback blocks outlive that loop, because the tests run their function by hand and
 * compare the core's status bits before and after.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StateFixture.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/RefPointSequence.h"

namespace veld::test {
namespace {

class RecordingHost : public RefSequenceHost {
 public:
  // X, Y and Z start at 1, a value no test expects at the end, so an axis that was never set shows
  // up.
  double position[4] = {1, 1, 1, 0};
  int offsetBlocks = 0;
  void GetPosition(double out[4]) override {
    for (int a = 0; a < 4; ++a) out[a] = position[a];
  }
  void SetAxisPosition(int axis, double value) override { position[axis] = value; }
  NcBlock* MakeOffsetBlock() override {
    ++offsetBlocks;
    return nc_block_alloc(kNcPositionSet);
  }
};

// One line per block: its type and what identifies it.
std::vector<std::string> Describe(CtlCore* core, RefSequenceHost* host, RefSequenceState* state,
                                  std::vector<NcBlock*>* kept) {
  // Each block pulled belongs to this loop, which frees it once described; callback blocks go to
  // kept instead, and the caller must free those.
  std::vector<std::string> lines;
  while (NcBlock* b = ctl_ref_sequence_next(core, host, state)) {
    std::string line = std::to_string(b->type);
    if (b->type == kNcLimitOverride) line += " " + std::to_string(b->value);
    if (b->type == kNcMessage) line += " '" + std::string(b->message.text) + "'";
    // The axis lines show only once the axis has arrived.
    if (b->type == kNcMessage && (b->message.flags & kNcMessageWaitEmpty)) line += " wait";
    // Bit i of the mask stands for axis i, so "mask 4" is a move of Z alone.
    if (b->type == kNcFeedMove) line += " mask " + std::to_string(b->feedMove.target.mask);
    lines.push_back(line);
    if (b->type == kNcCallback) {
      kept->push_back(b);
    } else {
      nc_block_free(b);
    }
  }
  return lines;
}

using RefPointSequenceTest = MachineFolderTest;

TEST_F(RefPointSequenceTest, SettingHomesEachAxisInOrderAndMarksTheMachineHomed) {
  WriteProfile("[Homing]\nRefPtPos=0.5 -0.25 -1\nFeedIn1=30\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  // Mask 0x7 asks for X, Y and Z together; the sequence splits it into one move per axis, Z first
  // (4, then 1, then 2).
  NcBlock* g28 = nc_block_new_ref_return(1, nullptr, nullptr, 0x7, 0, 0, 0);
  ASSERT_NE(g28, nullptr);
  RecordingHost host;
  RefSequenceState state;
  ctl_set_pending_flags(&core, 0x1, true);  // offsets follow a set reference point
  ctl_ref_sequence_begin(&core, &state, g28);
  std::vector<NcBlock*> kept;
  const std::vector<std::string> expected = {
      "55 1",
      "3 mask 4", "44 'Setting Z-Axis Reference Position' wait",
      "3 mask 1", "44 'Setting X-Axis Reference Position' wait",
      "3 mask 2", "44 'Setting Y-Axis Reference Position' wait",
      "44 ''", "2", "42", "55 0"};
  EXPECT_EQ(Describe(&core, &host, &state, &kept), expected);
  EXPECT_DOUBLE_EQ(host.position[0], 0.5);
  EXPECT_DOUBLE_EQ(host.position[1], -0.25);
  EXPECT_DOUBLE_EQ(host.position[2], -1);
  EXPECT_EQ(host.offsetBlocks, 1);
  ASSERT_EQ(kept.size(), 1u);
  // Producing the blocks does not mark the machine homed; that happens when the callback runs in
  // its send phase.
  EXPECT_EQ(ctl_status(&core) & kStHomed, 0u);
  kept[0]->callback.fn(&core, kept[0], kPhaseSend);
  EXPECT_NE(ctl_status(&core) & kStHomed, 0u);
  nc_block_free(kept[0]);
  nc_block_free(g28);
}

TEST_F(RefPointSequenceTest, CheckingGoesThroughTheIntermediatePointAndHoldsTheInterpreter) {
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  NcAxisPos via{};
  via.coords[0] = 2;
  // Only X is in either mask, so a single axis move and a single message to wait for are expected.
  via.mask = 0x1;
  NcBlock* g27 = nc_block_new_ref_return(0, &via, nullptr, 0x1, 0, 0, 0);
  ASSERT_NE(g27, nullptr);
  RecordingHost host;
  RefSequenceState state;
  ctl_ref_sequence_begin(&core, &state, g27);
  std::vector<NcBlock*> kept;
  const std::vector<std::string> expected = {
      "4", "55 1", "3 mask 1", "44 'Checking X-Axis Reference Position' wait", "44 ''", "42",
      "55 0"};
  EXPECT_EQ(Describe(&core, &host, &state, &kept), expected);
  EXPECT_DOUBLE_EQ(host.position[0], 0);  // a check leaves the position where the move ended
  ASSERT_EQ(kept.size(), 1u);
  // Set by hand, since no handler runs here. With an axis to check, the prepare phase holds the
  // interpreter, and the send phase releases it and clears the mask.
  core.refCheckAxes = 0x1;
  kept[0]->callback.fn(&core, kept[0], kPhasePrepare);
  EXPECT_NE(ctl_status(&core) & kStInterpHeld, 0u);
  kept[0]->callback.fn(&core, kept[0], kPhaseSend);
  EXPECT_EQ(ctl_status(&core) & kStInterpHeld, 0u);
  EXPECT_EQ(core.refCheckAxes, 0);
  nc_block_free(kept[0]);
  nc_block_free(g27);
}

}  // namespace
}  // namespace veld::test
