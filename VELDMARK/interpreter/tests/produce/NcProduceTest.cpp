// The produce loop over an in-memory program: what reaches the ready list, in which order, and
// how a faulty line stops the input.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../NcTestSupport.h"
#include "../flow/FlowFixture.h"
#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcMessageText.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/testing/PoolBalance.h"
#include "VELDMARK/core/PtrList.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcHandlerTables.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcProduceLink.h"
#include "VELDMARK/interpreter/NcVarStore.h"
#include "VELDMARK/interpreter/NcXyzaParseEnv.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

using flowtest::Interp;

class ProduceTest : public ::testing::Test {
 protected:
  testing::PoolBalance poolBalance;  // first: checked after everything else is gone
  void SetUp() override {
    ASSERT_EQ(nc_codes_load(VELD_NC_DATA_DIR "/testctl.cod", &codes), 0);
    f.obj.codes = codes;
    nc_ctx_set_axis_count(f.ctx, 4);
    f.ctx->toolAxisMask = 4;
    f.ctx->positionTol = 0.0001;
    f.ctx->arcRadiusTol = 0.002;
    f.ctx->options |= kNcOptHomed;
    f.modal->vars = &vars;
    f.modal->env = &env;
    ASSERT_TRUE(nc_interp_lists_create(&f.obj));
    nc_interp_reset(&f.obj);
  }
  void TearDown() override {
    nc_interp_lists_free(&f.obj);
    nc_ctx_comp_free(f.ctx);
    nc_codes_free(codes);
  }
  // Produces until the input has ended and nothing moves any more; the types that reached the
  // ready list, in order. Fails on a produce error or when the loop does not settle.
  std::vector<int> Run(const std::vector<std::string>& program) {
    f.text.lines = program;
    std::vector<int> types;
    for (int guard = 0; guard < 10000; ++guard) {
      EXPECT_EQ(nc_interp_produce(&f.obj), 0);
      while (nc_interp_ready(&f.obj) != 0) {
        NcBlock* b = nc_interp_take_block(&f.obj);
        types.push_back(b->type);
        taken.push_back(b);
      }
      if ((f.obj.flags & kNcInterpInputEnded) != 0 && f.obj.produced->count == 0 &&
          f.obj.compensated->count == 0 && f.obj.expanded->count == 0)
        return types;
    }
    ADD_FAILURE() << "the produce loop did not settle";
    return types;
  }
  // Runs a program through the produce loop as the core does, giving each ready block back at
  // once; false when the loop fails or does not settle. counts: what reached the core, by type.
  bool RunThrough(const std::vector<std::string>& program, std::vector<int>* counts) {
    f.text.lines = program;
    counts->assign(kNcBlockTypeCount, 0);
    for (long guard = 0; guard < 5000000; ++guard) {
      if (nc_interp_produce(&f.obj) != 0) return false;
      while (nc_interp_ready(&f.obj) != 0) {
        NcBlock* b = nc_interp_take_block(&f.obj);
        ++(*counts)[b->type];
        if (b->type == kNcErrorList) nc_error_free(b->errorList.record);
        nc_block_free(b);
      }
      if ((f.obj.flags & kNcInterpInputEnded) != 0 && f.obj.produced->count == 0 &&
          f.obj.compensated->count == 0 && f.obj.expanded->count == 0)
        return true;
    }
    return false;
  }
  void FreeTaken() {
    for (NcBlock* b : taken) {
      if (b->type == kNcErrorList) nc_error_free(b->errorList.record);
      nc_block_free(b);
    }
    taken.clear();
  }
  Interp f;
  NcCodeTable* codes = nullptr;
  NcVarTable vars;
  NcXyzaParseEnv env{f.ctx};
  std::vector<NcBlock*> taken;
};

int Count(const std::vector<int>& types, int type) {
  int n = 0;
  for (int t : types) n += t == type ? 1 : 0;
  return n;
}

TEST_F(ProduceTest, ProgramsReachTheReadyListInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> program;
    int markers;    // source-line markers that reach the core
    int feedMoves;  // type 3
    int lastType;   // what ends the run
  };
  const Case cases[] = {
      {"last line without end code ends with end of program", {"G1 X1 F10", "X2 Y1"}, 2, 2,
       kNcEndOfProgram},
      {"empty program still ends", {}, 0, 0, kNcEndOfProgram},
      // The skipped line and the ENDIF read while skipping leave no marker.
      {"lines of a false IF are skipped", {"IF [0]", "G1 X1 F10", "ENDIF", "G1 X2 F10"}, 2, 1,
       kNcEndOfProgram},
      // The WHILE line is read (and marked) four times; the ENDWHILE after the last is skipped.
      {"WHILE runs its body three times",
       {"#100=0", "WHILE [#100 < 3]", "G91 G1 X1 F10", "#100 = [#100 + 1]", "ENDWHILE"}, 14, 3,
       kNcEndOfProgram},
      {"DO ... WHILE with a false condition runs once", {"DO", "G1 X1 F10", "WHILE [0]"}, 3, 1,
       kNcEndOfProgram},
      {"ENDIF without IF stops with 1061", {"G1 X1 F10", "ENDIF", "G1 X2"}, 2, 1, kNcError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nc_interp_reset(&f.obj);
    const std::vector<int> types = Run(c.program);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(Count(types, kNcLineMarker), c.markers);
    EXPECT_EQ(Count(types, kNcFeedMove), c.feedMoves);
    EXPECT_EQ(types.back(), c.lastType);
    EXPECT_EQ(Count(types, kNcEndOfProgram), c.lastType == kNcEndOfProgram ? 1 : 0);
    if (c.lastType == kNcError) {
      EXPECT_EQ(taken.back()->error.code, kNcErrInvalidSyntax);
    }
    FreeTaken();
  }
}

// The look-ahead holds blocks that come while compensation is active until the next motion; an
// end or a stop must still reach the core when no motion is left to release them.
TEST_F(ProduceTest, EndAndStopReachTheCoreWhileCompensating) {
  struct Case {
    const char* name;
    std::vector<std::string> program;
    int lastType;
    int code;
  };
  const Case cases[] = {
      {"end with no motion since the start", {"G17 G90 G0 X0 Y0", "G41 D1", "M5"},
       kNcEndOfProgram, 0},
      {"end after motions", {"G17 G90 G0 X0 Y0", "G41 D1 G1 X2 F20", "G1 Y3", "M5"},
       kNcEndOfProgram, 0},
      {"stop after motions", {"G17 G90 G0 X0 Y0", "G41 D1 G1 X2 F20", "G1 Y3", "G45 X1"},
       kNcError, 11},
      {"stop with no motion since the start", {"G17 G90 G0 X0 Y0", "G41 D1", "G10"}, kNcError,
       1053},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nc_interp_reset(&f.obj);
    const std::vector<int> types = Run(c.program);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), c.lastType);
    if (c.lastType == kNcError) {
      EXPECT_EQ(taken.back()->error.code, c.code);
    }
    EXPECT_EQ(f.obj.pending->count, 0);
    FreeTaken();
  }
}

TEST_F(ProduceTest, FaultyLineStopsAfterEverythingBeforeIt) {
  const std::vector<int> types = Run({"G1 X1 F10", "X2", "G1 X3 Q", "X4"});
  ASSERT_FALSE(types.empty());
  // Both good lines ran; the faulty line's marker precedes its stop; nothing after it is read.
  EXPECT_EQ(Count(types, kNcFeedMove), 2);
  EXPECT_EQ(Count(types, kNcLineMarker), 3);
  EXPECT_EQ(Count(types, kNcEndOfProgram), 0);
  ASSERT_EQ(types.back(), kNcErrorList);
  const NcBlock* stop = taken.back();
  ASSERT_NE(stop->errorList.record, nullptr);
  EXPECT_EQ(stop->errorList.record->line, 2);
  EXPECT_EQ(stop->errorList.record->code, stop->errorList.code);
  EXPECT_GT(stop->errorList.record->column, 0);
  EXPECT_NE(stop->errorList.record->text[0], '\0');
  // The stop closed the stages: further calls move nothing.
  EXPECT_EQ(nc_interp_produce(&f.obj), 0);
  EXPECT_EQ(nc_interp_ready(&f.obj), 0);
  FreeTaken();
}

// Words past the 127-character limit would silently change what the line does: the line stops
// the run there before any of it runs. A comment may run past the limit.
TEST_F(ProduceTest, ALineWithWordsPastTheLimitStopsBeforeAnyOfItRuns) {
  const std::string longLine = "G1" + std::string(125, ' ') + "X2 Y3";
  std::vector<int> types = Run({"G1 X1 F10", longLine, "X4"});
  EXPECT_EQ(Count(types, kNcFeedMove), 1);
  EXPECT_EQ(Count(types, kNcLineMarker), 1);  // the long line leaves none
  ASSERT_EQ(types.back(), kNcErrorList);
  const NcErrorRecord* record = taken.back()->errorList.record;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->code, kNcErrInvalidSyntax);
  EXPECT_EQ(record->line, 1);
  EXPECT_EQ(record->column, 127);
  EXPECT_STREQ(record->text, "Line 2 is longer than 127 characters");
  FreeTaken();

  nc_interp_reset(&f.obj);
  types = Run({"G1 X1 F10 (" + std::string(200, 'c') + ")", "X2"});
  EXPECT_EQ(Count(types, kNcFeedMove), 2);
  EXPECT_EQ(types.back(), kNcEndOfProgram);
  FreeTaken();
}

TEST_F(ProduceTest, ResetFreesEveryBlockAndNextBlockWithoutOneStops) {
  const int freeBefore = nc_block_free_count();
  f.text.lines = {"G1 X1 F10", "X2", "X3"};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(nc_interp_produce(&f.obj), 0);
  EXPECT_LT(nc_block_free_count(), freeBefore);
  nc_interp_reset(&f.obj);
  EXPECT_EQ(nc_block_free_count(), freeBefore);
  EXPECT_EQ(f.obj.flags, 0u);

  CtlMotionNode node{};
  ASSERT_EQ(nc_interp_next_block(&f.obj, &node), 0);
  ASSERT_NE(node.block, nullptr);
  EXPECT_EQ(node.block->type, kNcError);
  EXPECT_EQ(node.block->error.code, 5);
  nc_block_free(node.block);
}

TEST_F(ProduceTest, EmittedBlocksGoNextToTheHeadOfTheProducedList) {
  NcBlock* head = nc_block_new_dwell(1.0);
  nc_block_list_push_back(f.obj.produced, head);
  NcBlock* after = nc_block_new_dwell(2.0);
  NcBlock* before = nc_block_new_dwell(3.0);
  NcBlock* after2 = nc_block_new_dwell(4.0);
  nc_emit_block(&f.obj, after, false);
  nc_emit_block(&f.obj, after2, false);
  nc_emit_block(&f.obj, before, true);
  std::vector<NcBlock*> order;
  for (NcBlock* b = f.obj.produced->head; b != nullptr; b = b->next) order.push_back(b);
  EXPECT_EQ(order, (std::vector<NcBlock*>{before, head, after2, after}));
  nc_block_list_free_all(f.obj.produced);
}

TEST_F(ProduceTest, LowPoolHoldsEveryStepWhileTheCoreHoldsBlocks) {
  f.text.lines = {"G1 X1 F10", "X2"};
  std::vector<NcBlock*> hog;
  while (nc_block_free_count() > 9) hog.push_back(nc_block_alloc(kNcDwell));
  // The core has a node to execute, which will give its block back.
  CtlMotionNode held{};
  ctl_node_list_push_back(&f.core.readyList, &held);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(nc_interp_produce(&f.obj), 0);
  // Compensation is off: nothing was read or moved.
  EXPECT_EQ(f.obj.produced->count, 0);
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 0);
  ctl_node_list_clear(&f.core.readyList);
  for (NcBlock* b : hog) nc_block_free(b);
  const std::vector<int> types = Run(f.text.lines);
  EXPECT_EQ(Count(types, kNcFeedMove), 2);
  FreeTaken();
}

// Blocks that only the interpreter itself can move on towards an idle core are moved on, not
// waited for.
TEST_F(ProduceTest, LowPoolMovesTheInterpretersOwnBlocksOnWhenTheCoreIsIdle) {
  int held = 0;
  for (; nc_block_free_count() > 9; ++held)
    nc_block_list_push_back(f.obj.produced, nc_block_new_dwell(1));
  std::vector<int> counts;
  ASSERT_TRUE(RunThrough({}, &counts)) << "the run did not end";
  EXPECT_EQ(counts[kNcDwell], held);
  EXPECT_EQ(counts[kNcEndOfProgram], 1);
}

// A pool that runs out with nothing left that would give a block back ends the run at once with
// 1024 "Out of Memory Error" at the line being read, instead of waiting for ever.
TEST_F(ProduceTest, ExhaustedPoolStopsTheRunWithOutOfMemoryAtTheLine) {
  f.text.lines = {"G1 X1 F10", "X2", "X3"};
  ASSERT_EQ(nc_interp_produce(&f.obj), 0);  // reads line 1
  std::vector<NcBlock*> hog;
  while (nc_block_free_count() > 5) hog.push_back(nc_block_alloc(kNcDwell));
  int rc = 0;
  for (int i = 0; i < 2000 && rc == 0; ++i) {
    rc = nc_interp_produce(&f.obj);
    while (nc_interp_ready(&f.obj) != 0) nc_block_free(nc_interp_take_block(&f.obj));
  }
  EXPECT_EQ(rc, kNcProduceNoMemory);
  EXPECT_EQ(f.Status(), kCtlErrorRecord);
  ASSERT_NE(f.core.errorRecord, nullptr);
  EXPECT_EQ(f.core.errorRecord->code, kNcErrOutOfMemory);
  EXPECT_EQ(f.core.errorRecord->line, 0);
  EXPECT_STREQ(f.core.errorRecord->text, "Out of Memory Error");
  EXPECT_NE(f.obj.flags & kNcInterpInputEnded, 0u);
  nc_error_free(f.core.errorRecord);
  f.core.errorRecord = nullptr;
  nc_interp_reset(&f.obj);
  for (NcBlock* b : hog) nc_block_free(b);
}

TEST_F(ProduceTest, LowPoolWithCompensationActiveMakesItFlushOnce) {
  f.text.lines = {"G1 X1 F10"};
  NcCompState* comp = nc_ctx_comp(f.ctx);
  comp->mode = 1;
  std::vector<NcBlock*> hog;
  while (nc_block_free_count() > 9) hog.push_back(nc_block_alloc(kNcDwell));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nc_interp_produce(&f.obj), 0);
  EXPECT_EQ(f.ctx->poolLow, 0);
  EXPECT_EQ(f.obj.produced->count, 0);
  EXPECT_EQ(nc_interp_produce(&f.obj), 0);  // the 17th
  EXPECT_EQ(f.ctx->poolLow, 1);
  // The end-look-ahead block went on (the stage ran) and its flush let the warning out; the
  // compensation-state block follows.
  bool warned = false;
  for (const NcBlockList* l : {f.obj.compensated, f.obj.pending})
    for (const NcBlock* b = l->head; b != nullptr; b = b->next)
      warned = warned || (b->type == kNcMessage &&
                          std::strcmp(b->message.text,
                                      "Cutter Comp Warning: Too many Non-Motion events.") == 0);
  EXPECT_TRUE(warned);
  EXPECT_EQ(f.obj.produced->count, 1);
  if (f.obj.produced->head != nullptr) {
    EXPECT_EQ(f.obj.produced->head->type, kNcCompState);
  }
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 0);  // no line read
  nc_interp_reset(&f.obj);
  for (NcBlock* b : hog) nc_block_free(b);
}

TEST_F(ProduceTest, InjectedLinesAreReadFirstNewestBatchFirst) {
  ASSERT_TRUE(nc_interp_inject_lines(&f.obj, "G90 G1 X7 F10", "X8", nullptr, nullptr));
  ASSERT_TRUE(nc_interp_inject_lines(&f.obj, "G90 G1 Y5 F10", nullptr, nullptr, nullptr));
  Run({"G90 G1 X1 F10"});
  std::vector<double> xs, ys;
  for (const NcBlock* b : taken) {
    if (b->type != kNcFeedMove) continue;
    xs.push_back(b->feedMove.target.coords[0]);
    ys.push_back(b->feedMove.target.coords[1]);
  }
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_DOUBLE_EQ(ys[0], 5.0);  // the later injection
  EXPECT_DOUBLE_EQ(xs[1], 7.0);
  EXPECT_DOUBLE_EQ(xs[2], 8.0);
  EXPECT_DOUBLE_EQ(xs[3], 1.0);  // then the program
  FreeTaken();
}

// Emits dwells of 1, 2 and 3 seconds, one per call.
int EmitDwells(NcInterpreter* interp, NcBlock* gen) {
  if (interp == nullptr) return 0;
  NcBlock* d = nc_block_new_dwell(static_cast<double>(++gen->object.step));
  if (gen->object.step >= 3) gen->object.step = -1;
  return nc_requeue_block(nc_interp_host(interp), d) ? 1 : 0;
}

TEST_F(ProduceTest, GeneratorsEmitAheadOfThemselvesAndVanishWhenDone) {
  const int freeBefore = nc_block_free_count();
  nc_block_list_push_back(f.obj.expanded, nc_block_new_object(1, 0, nullptr, EmitDwells));
  const std::vector<int> types = Run({"G4 P0.5"});
  std::vector<int> dwells;
  for (const NcBlock* b : taken)
    if (b->type == kNcDwell) dwells.push_back(b->dwellMs);
  EXPECT_EQ(Count(types, kNcObject), 0);
  ASSERT_GE(dwells.size(), 3u);
  EXPECT_EQ((std::vector<int>(dwells.begin(), dwells.begin() + 3)),
            (std::vector<int>{1000, 2000, 3000}));
  FreeTaken();
  // The generator's own slot came back with it.
  EXPECT_EQ(nc_block_free_count(), freeBefore);
}

// Arcs cut as segments, drilled holes and reference returns each run a generator; block delete
// drops a line's marker. Each gives its blocks back: far more of them than the pool holds run to
// the end, and the pool is full afterwards.
TEST_F(ProduceTest, GeneratorsAndDroppedLinesGiveTheirBlocksBack) {
  const int freeBefore = nc_block_free_count();
  struct Case {
    const char* name;
    std::vector<std::string> program;
    int type;   // what each repetition makes at least once
    int count;  // how many of them reach the core
  };
  std::vector<std::string> arcs = {"G17 G90 M121 F10"};
  std::vector<std::string> holes = {"G90 G81 Z-0.1 R0.1 F10"};
  std::vector<std::string> dropped = {"G90"};
  for (int i = 0; i < 600; ++i) {
    arcs.push_back(i % 2 == 0 ? "G2 X1 Y0 I0.5 J0" : "G3 X0 Y0 I-0.5 J0");
    holes.push_back("X" + std::to_string(i % 10) + " Y1");
    dropped.push_back("/G1 X1 F10");
  }
  holes.push_back("G80");
  dropped.push_back("G1 X2 F10");
  const Case cases[] = {
      {"arcs as segments", arcs, kNcFeedMove, 600 * 36},
      {"drilled holes", holes, kNcRapidMove, 600},
      {"lines dropped by block delete", dropped, kNcFeedMove, 1},
  };
  // The default expansions: arcs to the segmenter, cycles to the cycle generator.
  f.core.expanders.reset(nc_expand_table_copy());
  f.ctx->options |= kNcOptBlockDelete;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nc_interp_reset(&f.obj);
    std::vector<int> counts;
    ASSERT_TRUE(RunThrough(c.program, &counts)) << "the run did not end";
    EXPECT_GE(counts[c.type], c.count);
    EXPECT_EQ(counts[kNcEndOfProgram], 1);
    EXPECT_EQ(nc_block_free_count(), freeBefore);
  }
}

int DummyHandler(void*, void*, int) { return 1; }

TEST_F(ProduceTest, CoreTablesExpandBlocksAndGiveNodesTheirHandlers) {
  f.core.expanders = std::make_unique<CtlExpandTable>();
  f.core.handlers = std::make_unique<CtlHandlerTable>();
  (*f.core.expanders)[kNcDwell] = nc_expand_drop;
  (*f.core.handlers)[kNcFeedMove] = DummyHandler;
  f.text.lines = {"G4 P1", "G1 X1 F10"};
  std::vector<CtlTypeHandler> feedHandlers;
  int dwells = 0;
  for (int guard = 0; guard < 1000 && (f.obj.flags & kNcInterpInputEnded) == 0; ++guard) {
    ASSERT_EQ(nc_interp_produce(&f.obj), 0);
  }
  for (int guard = 0; guard < 1000; ++guard) {
    ASSERT_EQ(nc_interp_produce(&f.obj), 0);
    while (nc_interp_ready(&f.obj) != 0) {
      CtlMotionNode node{};
      ASSERT_EQ(nc_interp_next_block(&f.obj, &node), 0);
      if (node.block->type == kNcDwell) ++dwells;
      if (node.block->type == kNcFeedMove) feedHandlers.push_back(node.handler);
      nc_block_free(node.block);
    }
  }
  EXPECT_EQ(dwells, 0);
  ASSERT_EQ(feedHandlers.size(), 1u);
  EXPECT_EQ(feedHandlers[0], &DummyHandler);
}

// At interpretation time (called with the interpreter) a dwell puts a spindle-speed block in
// front of itself, once.
int EmitBeforeDwell(void* owner, void* item, int phase) {
  auto* interp = static_cast<NcInterpreter*>(owner);
  auto* b = static_cast<NcBlock*>(item);
  if (phase != 6 || b->dwellMs < 0) return 1;
  b->dwellMs = -1;  // done
  nc_emit_block(interp, nc_block_new_spindle_speed(100.0), true);
  return 1;
}

TEST_F(ProduceTest, InterpretationPhaseMayEmitBlocksBeforeTheHead) {
  f.core.handlers = std::make_unique<CtlHandlerTable>();
  (*f.core.handlers)[kNcDwell] = EmitBeforeDwell;
  (*f.core.handlers)[kNcSpindleSpeed] = DummyHandler;
  const std::vector<int> types = Run({"G4 P1"});
  std::vector<int> relevant;
  for (int t : types)
    if (t == kNcDwell || t == kNcSpindleSpeed) relevant.push_back(t);
  EXPECT_EQ(relevant, (std::vector<int>{kNcSpindleSpeed, kNcDwell}));
  FreeTaken();
}

TEST_F(ProduceTest, RunResetTakesTheCoreStartLineAndPosition) {
  f.core.startLine = 3;
  f.core.currentPos[0] = 1.5;
  f.core.currentPos[2] = -2.0;
  ASSERT_EQ(nc_interp_run_reset(&f.obj), 0);
  EXPECT_NE(f.obj.flags & kNcInterpMidStart, 0u);
  EXPECT_EQ(nc_ctx_sub_state(f.ctx)->runStartLine, 3);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(f.ctx)[0], 1.5);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(f.ctx)[2], -2.0);
}

TEST_F(ProduceTest, ClearingTheContextKeepsItsCompensationState) {
  NcCompState* comp = nc_ctx_comp(f.ctx);
  ASSERT_NE(comp, nullptr);
  nc_ctx_clear(f.ctx);
  EXPECT_EQ(nc_ctx_comp(f.ctx), comp);  // not dropped (and leaked) by the clear
}

TEST_F(ProduceTest, StartingInMidProgramMovesToTheStartLineFirst) {
  struct Case {
    const char* name;
    double startZ;        // where the machine stands in Z (X and Y at 0)
    uint8_t firstMask;    // axes of the first approach move
    uint8_t secondMask;   // axes of the second
  };
  const Case cases[] = {
      {"below the target: Z up, then across", 0.0, 0x4, 0xB},
      {"above the target: across, then Z down", 5.0, 0xB, 0x4},
  };
  const int dropFeedMoves[] = {kNcFeedMove, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nc_interp_reset(&f.obj, 2);
    nc_interp_set_skip_types(&f.obj, dropFeedMoves);
    for (int i = 0; i < 4; ++i) f.core.currentPos[i] = 0.0;
    f.core.currentPos[2] = c.startZ;
    Run({"G90 G1 X5 Y4 Z1 F10", "Z2", "X6"});
    std::vector<const NcBlock*> after;  // from the start marker on
    for (const NcBlock* b : taken)
      if (!after.empty() || b->type == kNcStartMarker) after.push_back(b);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after[1]->type, kNcMessage);
    // The whole text, which is longer than a block holds.
    EXPECT_STREQ(nc_message_text(after[1]),
                 "The machine is in wrong position to start at this line.\nThe machine will make a linear "
                 "move to the correct position if you continue.");
    EXPECT_NE(after[1]->message.flags & 2, 0);  // pauses
    ASSERT_EQ(after[2]->type, kNcFeedMove);
    ASSERT_EQ(after[3]->type, kNcFeedMove);
    EXPECT_EQ(after[2]->feedMove.target.mask, c.firstMask);
    EXPECT_EQ(after[3]->feedMove.target.mask, c.secondMask);
    EXPECT_DOUBLE_EQ(after[3]->feedMove.target.coords[0], 5.0);
    EXPECT_DOUBLE_EQ(after[3]->feedMove.target.coords[1], 4.0);
    EXPECT_DOUBLE_EQ(after[3]->feedMove.target.coords[2], 2.0);
    // Then the start line itself, parsed only now.
    EXPECT_EQ(after[4]->type, kNcLineMarker);
    EXPECT_EQ(after[4]->lineMarker.lineIndex, 2);
    EXPECT_EQ(after[5]->type, kNcFeedMove);
    EXPECT_DOUBLE_EQ(after[5]->feedMove.target.coords[0], 6.0);
    EXPECT_EQ(after[6]->type, kNcEndOfProgram);
    // No feed move of the lines before the start line reached the core.
    int feeds = 0;
    for (const NcBlock* b : taken) feeds += b->type == kNcFeedMove ? 1 : 0;
    EXPECT_EQ(feeds, 3);
    FreeTaken();
  }
}

}  // namespace
}  // namespace veld

namespace veld {
namespace {

TEST(ProduceLinkTest, CreatesTheInterpreterAndRunsAProgramThroughIt) {
  CtlCore core;
  NcProduceLink link;
  core.codeFileName = VELD_NC_DATA_DIR "/missing.cod";
  EXPECT_FALSE(link.Create(&core));
  EXPECT_EQ(core.interpreter, nullptr);

  core.codeFileName = VELD_NC_DATA_DIR "/testctl.cod";
  ASSERT_TRUE(link.Create(&core));
  NcInterpreter* interp = core.interpreter;
  ASSERT_EQ(interp, nc_interp_get());
  EXPECT_NE(core.commentChars, nullptr);
  // The program reaches the interpreter through the core's text source.
  CTextSource* source = TextSource_New();
  ASSERT_NE(source, nullptr);
  // The lines read the core's macro variables.
  TextSource_Attach(source, new CTextBufferServer("#100=2\r\nG4 F#100\r\nM5"));
  core.textSource = source;
  nc_interp_reset(interp);
  std::vector<int> types;
  int dwellMs = 0;
  for (int guard = 0; guard < 1000 && !(link.Ended(interp) && !link.HasBlocks(interp));
       ++guard) {
    ASSERT_EQ(link.Produce(interp), 0);
    while (link.Ready(interp)) {
      CtlMotionNode node{};
      ASSERT_EQ(link.NextBlock(interp, &node), 0);
      types.push_back(node.block->type);
      if (node.block->type == kNcDwell) dwellMs = node.block->dwellMs;
      nc_block_free(node.block);
    }
  }
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), kNcLineMarker);
  EXPECT_EQ(types.back(), kNcEndOfProgram);
  EXPECT_EQ(dwellMs, 2000);
  double v100 = 0;
  EXPECT_TRUE(nc_var_get(&core.macroVars, 100, &v100));
  EXPECT_EQ(v100, 2.0);

  NcErrorRecord* record = link.MakeErrorRecord(1061, 4, "Invalid Syntax");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->code, 1061);
  EXPECT_EQ(record->line, 4);
  EXPECT_STREQ(record->text, "Invalid Syntax");
  link.FreeErrorRecords(record);

  // "Custom.cod": absent at first (1025, nothing loaded), then loaded once; its comment
  // characters join the main table's, and the core sees the joined ones.
  EXPECT_FALSE(link.HasCustomCodes(interp));
  const auto folder = vm::testing::MakeTempFolder();
  const std::string customPath = (folder / "Custom.cod").string();
  EXPECT_EQ(link.LoadCustomCodes(interp, customPath.c_str()), kNcErrCantOpenCodes);
  EXPECT_FALSE(link.HasCustomCodes(interp));
  std::ofstream(customPath) << testing_nc::CodText("%", {"'G'\n(0) '\\129' 1\n"});
  ASSERT_EQ(link.LoadCustomCodes(interp, customPath.c_str()), 0);
  EXPECT_TRUE(link.HasCustomCodes(interp));
  EXPECT_NE(std::strchr(core.commentChars, '%'), nullptr);
  EXPECT_EQ(core.commentChars, interp->codes->comments);
  const NcCodeTable* custom = interp->custom;
  EXPECT_EQ(link.LoadCustomCodes(interp, customPath.c_str()), 0);
  EXPECT_EQ(interp->custom, custom);  // not loaded twice

  const int drop[] = {kNcFeedMove, kNcDwell};
  link.SetStartLineDropTypes(interp, drop, 2);
  EXPECT_NE(interp->skipTypes[kNcFeedMove / 8] & (1u << (kNcFeedMove % 8)), 0);
  EXPECT_NE(interp->skipTypes[kNcDwell / 8] & (1u << (kNcDwell % 8)), 0);
  EXPECT_EQ(interp->skipTypes[kNcRapidMove / 8] & (1u << (kNcRapidMove % 8)), 0);
  link.Destroy(&core);
  EXPECT_EQ(core.interpreter, nullptr);
  core.textSource = nullptr;
  TextSource_Delete(source);
}

}  // namespace
}  // namespace veld
