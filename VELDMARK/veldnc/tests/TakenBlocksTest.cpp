// The blocks a run printed with --blocks: a run that stopped is printed through the line it
// stopped at, the same blocks however far the core had read ahead of the machine by then.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "veld_nc_taken_blocks.h"

namespace veld::nc_tool {
namespace {

// A program's blocks as the core took them: a line marker for each entry of `lines` (counted
// from 0, in the order they were read: a loop reads a line again), each followed by one move.
class TakenProgram {
 public:
  explicit TakenProgram(const std::vector<int>& lines) {
    for (const int line : lines) {
      NcBlock* marker = nc_block_alloc(kNcLineMarker);
      marker->lineMarker.lineIndex = line;
      std::snprintf(marker->lineMarker.text, sizeof marker->lineMarker.text, "G1 X%d", line + 1);
      const NcAxisPos target{{static_cast<double>(line + 1), 0, 0, 0}, 2, 1};
      NcBlock* move = nc_block_new_feed_move(&target, 10, nullptr, 0);
      for (NcBlock* block : {marker, move}) {
        blocks_.push_back(block);
        taken_.Take(block);
      }
    }
    nodes_.resize(blocks_.size());
    for (std::size_t i = 0; i < blocks_.size(); ++i) nodes_[i].block = blocks_[i];
  }
  ~TakenProgram() {
    for (NcBlock* block : blocks_) nc_block_free(block);
  }
  // The run's end with the machine having finished the first `finished` blocks: the next one is
  // active (when `active`), two more at the controller, the rest prepared.
  std::string StoppedAt(std::size_t finished, bool active, int stopLine) {
    CtlCore core;
    std::size_t next = finished;
    if (active && next < nodes_.size()) core.activeNode = &nodes_[next++];
    for (const std::size_t sent = next + 2; next < nodes_.size(); ++next) {
      ctl_node_list_push_back(next < sent ? &core.sentList : &core.readyList, &nodes_[next]);
    }
    taken_.NoteHeld(&core);
    ctl_node_list_clear(&core.readyList);
    ctl_node_list_clear(&core.sentList);
    core.activeNode = nullptr;
    return taken_.Text(stopLine);
  }
  std::size_t Count() const { return blocks_.size(); }

 private:
  std::vector<NcBlock*> blocks_;
  std::vector<CtlMotionNode> nodes_;
  TakenBlocks taken_;
};

std::string Stream(const std::vector<int>& lines) {
  std::string text;
  for (const int line : lines) {
    text += std::to_string(line + 1) + " G1 X" + std::to_string(line + 1) + "\n";
    text += "  3: from (0 0 0 0) to (" + std::to_string(line + 1) + " 0 0 0) mode 2 mask 1 feed 10 flags 0\n";
  }
  return text;
}

TEST(TakenBlocksTest, RunThatEndedIsPrintedWhole) {
  TakenProgram program({0, 1, 2, 3});
  EXPECT_EQ(program.StoppedAt(program.Count(), false, -1), Stream({0, 1, 2, 3}));
}

// The controller refused the move of line 3 (index 2) of five lines: whichever block the machine
// had not finished yet, and however many past the refusal the core had taken, the blocks printed
// are those through line 3.
TEST(TakenBlocksTest, StoppedRunIsPrintedThroughItsStopLineWhereverTheMachineWas) {
  const std::string expected = Stream({0, 1, 2});
  for (const std::size_t taken : {6u, 7u, 8u, 10u}) {
    std::vector<int> lines;
    for (std::size_t i = 0; i < taken / 2; ++i) lines.push_back(static_cast<int>(i));
    TakenProgram program(lines);
    for (std::size_t finished = 0; finished <= 6 && finished <= program.Count(); ++finished) {
      for (const bool active : {false, true}) {
        SCOPED_TRACE("taken " + std::to_string(taken) + " finished " + std::to_string(finished) +
                     (active ? " active" : ""));
        EXPECT_EQ(program.StoppedAt(finished, active, 2), expected);
      }
    }
  }
}

// A loop reads lines 2 and 3 (indexes 1, 2) again and again: the stop is at the pass the machine
// was in, not at the first or the last the core took.
TEST(TakenBlocksTest, StopInALoopIsAtThePassTheMachineWasIn) {
  TakenProgram program({0, 1, 2, 1, 2, 1, 2, 1, 2});
  struct Case {
    std::size_t finished;
    int stopLine;
    std::vector<int> printed;
  };
  const Case cases[] = {
      // In the second pass, line 3's move not finished: stopped in line 3.
      {9, 2, {0, 1, 2, 1, 2}},
      // The second pass's line 2 finished, its line 3 not begun: stopped in line 3 all the same
      // when the controller had reached it, in line 2 when it had not.
      {8, 2, {0, 1, 2, 1, 2}},
      {8, 1, {0, 1, 2, 1}},
      // The third pass's line 2 under way.
      {11, 1, {0, 1, 2, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("finished " + std::to_string(c.finished) + " stop line " + std::to_string(c.stopLine));
    EXPECT_EQ(program.StoppedAt(c.finished, true, c.stopLine), Stream(c.printed));
  }
}

// A stop line none of the taken markers names (a line of another file) leaves the blocks whole.
TEST(TakenBlocksTest, StopLineNotTakenLeavesTheBlocksWhole) {
  TakenProgram program({0, 1, 2});
  EXPECT_EQ(program.StoppedAt(2, true, 7), Stream({0, 1, 2}));
}

}  // namespace
}  // namespace veld::nc_tool
