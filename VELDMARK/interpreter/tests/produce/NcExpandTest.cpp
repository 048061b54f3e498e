// The default handler tables, the default expansions, requeued blocks, and the run settings the
// interpreter takes from the core (optional flags, soft limits, the start move's take-over).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../flow/FlowFixture.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcContextParseEnv.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcArcs.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcCycles.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcHandlerTables.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcProduceLink.h"
#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld {
namespace {

using flowtest::Interp;

int PassHandler(void*, void*, int) { return 1; }

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nc_codes_load(VELD_NC_DATA_DIR "/testctl.cod", &codes), 0);
    f.obj.codes = codes;
    nc_ctx_set_axis_count(f.ctx, 4);
    f.ctx->toolAxisMask = 4;
    f.ctx->positionTol = 0.0001;
    f.ctx->arcRadiusTol = 0.002;
    f.ctx->options |= kNcOptHomed;
    f.modal->vars = &vars;
    ASSERT_TRUE(nc_interp_lists_create(&f.obj));
    nc_interp_reset(&f.obj);
  }
  void TearDown() override {
    for (NcBlock* b : taken) nc_block_free(b);
    nc_interp_lists_free(&f.obj);
    nc_ctx_comp_free(f.ctx);
    nc_codes_free(codes);
  }
  // Every type runs (a table in force where every entry passes), with the default expansions.
  void InstallTables() {
    f.core.handlers = std::make_unique<CtlHandlerTable>();
    for (CtlTypeHandler& h : *f.core.handlers) h = PassHandler;
    f.core.expanders.reset(nc_expand_table_copy());
  }
  // Produces until the input has ended and every list is empty; the blocks that became ready.
  std::vector<NcBlock*> Drain() {
    for (int guard = 0; guard < 10000; ++guard) {
      EXPECT_EQ(nc_interp_produce(&f.obj), 0);
      while (nc_interp_ready(&f.obj) != 0) taken.push_back(nc_interp_take_block(&f.obj));
      if ((f.obj.flags & kNcInterpInputEnded) != 0 && f.obj.produced->count == 0 &&
          f.obj.compensated->count == 0 && f.obj.expanded->count == 0 &&
          f.obj.ready->count == 0)
        break;
    }
    return taken;
  }
  std::vector<int> Types() {
    std::vector<int> types;
    for (const NcBlock* b : taken) types.push_back(b->type);
    return types;
  }
  Interp f;
  NcCodeTable* codes = nullptr;
  NcVarTable vars;
  std::vector<NcBlock*> taken;
};

TEST(HandlerTablesTest, DefaultTablesAndTheTablesInForce) {
  // Registered default handlers reach later copies; the expansion table holds the defaults.
  ASSERT_TRUE(nc_set_default_type_handler(kNcDwell, PassHandler));
  EXPECT_FALSE(nc_set_default_type_handler(77, PassHandler));
  std::unique_ptr<CtlHandlerTable> exec(nc_exec_table_copy());
  std::unique_ptr<CtlExpandTable> expand(nc_expand_table_copy());
  ASSERT_TRUE(exec && expand);
  EXPECT_EQ((*exec)[kNcDwell], &PassHandler);
  EXPECT_EQ(nc_default_type_handler(kNcDwell), &PassHandler);
  EXPECT_EQ(nc_default_type_handler(-1), nullptr);
  nc_set_default_type_handler(kNcDwell, nullptr);
  EXPECT_EQ((*exec)[kNcDwell], &PassHandler);  // a copy, not the table itself

  const struct {
    int type;
    NcExpandHandler handler;
  } expansions[] = {
      {kNcArcCw, nc_arc_expand},           {kNcArcCcw, nc_arc_expand},
      {kNcOutputOn, nc_expand_output},     {kNcOutputOff, nc_expand_output},
      {kNcSkipMove, nc_expand_skip_move},  {kNcRefMove, nc_expand_ref_move},
      {kNcRefReturn, nc_expand_ref_return}, {kNcCycle, nc_cycle_expand},
      {kNcDigitiseMove, nc_expand_digitise}, {kNcSpindleServoMode, nc_expand_spindle_servo},
      {kNcFeedMove, nullptr},              {kNcDwell, nullptr},
  };
  for (const auto& e : expansions) {
    EXPECT_EQ((*expand)[static_cast<size_t>(e.type)], e.handler) << "type " << e.type;
    EXPECT_EQ(nc_default_expand_handler(e.type), e.handler) << "type " << e.type;
  }

  // The interpreter looks handlers up in the core's tables.
  Interp f;
  EXPECT_EQ(nc_get_type_handler(&f.obj, kNcDwell), nullptr);  // the core has no table
  f.core.handlers.reset(exec.release());
  f.core.expanders.reset(expand.release());
  EXPECT_EQ(nc_get_type_handler(&f.obj, kNcDwell), &PassHandler);
  EXPECT_EQ(nc_get_expand_handler(&f.obj, kNcOutputOn), &nc_expand_output);
  EXPECT_EQ(nc_get_type_handler(&f.obj, 77), nullptr);
  EXPECT_EQ(nc_get_expand_handler(&f.obj, 77), nullptr);
}

TEST_F(ExpandTest, SingleBlockExpansions) {
  NcAxisPos target{};
  target.mask = 0x3;
  target.coords[0] = 4;
  target.coords[1] = 5;
  const double start[4] = {1, 2, 3, 0};
  struct Case {
    const char* name;
    NcBlock* block;
    bool directionOutput;  // output 8 is on
    int type;              // of the result
    int payload;           // spindle state or value of the result, -1 not checked
  };
  NcBlock* skip = nc_block_new_skip_move(&target, start, 12.5, 3, 1, 0, 0, nullptr);
  skip->skipMove.flags = 0x3;
  const Case cases[] = {
      {"spindle output on", nc_block_new_output(1, 0), false, kNcSpindle, 1},
      {"spindle output on, reversed", nc_block_new_output(1, 0), true, kNcSpindle, 2},
      {"spindle output off", nc_block_new_output(0, 0), false, kNcSpindle, 0},
      {"another output", nc_block_new_output(1, 3), true, kNcOutputOn, -1},
      {"digitise move", nc_block_new_arc_point(&target, start, 10, 0), false, kNcRapidMove, -1},
      {"servo mode off", nc_block_new_spindle_servo_off(0), false, kNcSpindleServoSwitch, 0},
      {"skip move", skip, false, kNcSkipMove, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.block, nullptr);
    Bits512_Set(&f.ctx->outputs, 8, c.directionOutput);
    NcExpandHandler expand = nc_default_expand_handler(c.block->type);
    ASSERT_NE(expand, nullptr);
    NcBlock* out = expand(&f.obj, c.block);
    ASSERT_NE(out, nullptr);
    taken.push_back(out);
    EXPECT_EQ(out->type, c.type);
    if (c.type == kNcSpindle) {
      EXPECT_EQ(out->spindleState, c.payload);
    }
    if (c.type == kNcSpindleServoSwitch) {
      EXPECT_EQ(out->value, c.payload);
    }
    if (c.type == kNcRapidMove) {
      EXPECT_EQ(out->rapidMove.target.coords[0], 4);
      EXPECT_EQ(out->rapidMove.start[2], 3);
    }
  }
  // The skip move keeps a feed move of its own with its target, feed and start, and bit 1 of its
  // flags.
  const NcBlock* nested = skip->skipMove.nested;
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->type, kNcFeedMove);
  EXPECT_EQ(nested->feedMove.feed, 12.5);
  EXPECT_EQ(nested->feedMove.target.coords[1], 5);
  EXPECT_EQ(nested->feedMove.start[0], 1);
  EXPECT_EQ(nested->feedMove.flags, 0x2);
}

TEST_F(ExpandTest, GeneratorExpansionsEmitTheirSequence) {
  struct Case {
    const char* name;
    int spindleState;
    NcBlock* block;
    std::vector<int> types;  // what reaches the core, the end of the program last
  };
  const Case cases[] = {
      {"servo mode on while the spindle runs", 1, nc_block_new_spindle_servo_off(1),
       {kNcSpindle, kNcSpindleWait, kNcSpindleServoSwitch, kNcEndOfProgram}},
      {"servo mode on with the spindle stopped", 0, nc_block_new_spindle_servo_off(1),
       {kNcSpindleWait, kNcSpindleServoSwitch, kNcEndOfProgram}},
      // A core without axes: limits off, the cleared message, the end callback, limits on.
      {"reference return", 0, nc_block_new_ref_return(0, nullptr, nullptr, 0, 0, 0, 0),
       {kNcLimitOverride, kNcMessage, kNcCallback, kNcLimitOverride, kNcEndOfProgram}},
  };
  InstallTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nc_interp_reset(&f.obj);
    f.ctx->spindleState = c.spindleState;
    nc_block_list_push_back(f.obj.compensated, c.block);
    Drain();
    EXPECT_EQ(Types(), c.types);
    for (NcBlock* b : taken) nc_block_free(b);
    taken.clear();
  }
}

// Phase 6 of a rapid move: the first call consumes the move and puts a dwell in its place.
int ConsumeRapid(void* owner, void* item, int phase) {
  auto* interp = static_cast<NcInterpreter*>(owner);
  auto* b = static_cast<NcBlock*>(item);
  if (phase != kNcPhaseInterpret) return 1;
  if (b->type != kNcRapidMove) return 1;
  nc_emit_block(interp, nc_block_new_dwell(1.0), false);
  nc_block_free(nc_block_list_remove(interp->produced, b));
  return 1;
}

TEST_F(ExpandTest, RequeuedAndReplacedBlocksGetTheirInterpretationPhase) {
  InstallTables();
  NcAxisPos target{};
  target.mask = 1;
  target.coords[0] = 2;
  // Requeued blocks are expanded: a spindle output becomes a spindle block, in order before
  // what stood on the expanded list.
  nc_block_list_push_back(f.obj.expanded, nc_block_new_dwell(5.0));
  nc_requeue_blocks(&f.obj, nc_block_new_output(1, 0));
  ASSERT_EQ(f.obj.expanded->count, 2);
  EXPECT_EQ(f.obj.expanded->head->type, kNcSpindle);
  EXPECT_EQ(f.obj.produced->count, 0);

  // A machine-coordinate move becomes a rapid move that passes through phase 6 at once: here it
  // is consumed and a dwell takes its place.
  (*f.core.handlers)[kNcRapidMove] = ConsumeRapid;
  NcBlock* ref = nc_block_new_ref_move(&target, nullptr);
  NcBlock* waiting = nc_block_new_dwell(9.0);  // read ahead; its phase is not run again
  nc_block_list_push_back(f.obj.produced, waiting);
  EXPECT_EQ(nc_expand_ref_move(&f.obj, ref), nullptr);
  ASSERT_EQ(f.obj.produced->count, 2);
  EXPECT_EQ(f.obj.produced->head->dwellMs, 1000);
  EXPECT_EQ(f.obj.produced->tail, waiting);

  // Without a phase that consumes it, the rapid move goes on in its place.
  (*f.core.handlers)[kNcRapidMove] = PassHandler;
  NcBlock* out = nc_expand_ref_move(&f.obj, nc_block_new_ref_move(&target, nullptr));
  ASSERT_NE(out, nullptr);
  taken.push_back(out);
  EXPECT_EQ(out->type, kNcRapidMove);
  EXPECT_EQ(out->rapidMove.target.coords[0], 2);
  EXPECT_EQ(f.obj.produced->count, 2);
}

TEST_F(ExpandTest, BlocksWithoutAHandlerInForceDoNotReachTheCore) {
  f.core.handlers = std::make_unique<CtlHandlerTable>();
  (*f.core.handlers)[kNcDwell] = PassHandler;
  (*f.core.handlers)[kNcEndOfProgram] = PassHandler;
  f.text.lines = {"G4 P1", "G1 X1 F10", "G4 P2"};
  Drain();
  EXPECT_EQ(Types(), (std::vector<int>{kNcDwell, kNcDwell, kNcEndOfProgram}));
}

TEST_F(ExpandTest, OptionalFlagsFollowTheStatusWord) {
  NcProduceLink link;
  const struct {
    uint32_t status;
    uint32_t options;
  } cases[] = {
      {0, 0},
      {kStOptionalSkip, kNcOptBlockDelete},
      {kStOptionalStop, kNcOptOptionalStop},
      {kStOptionalSkip | kStOptionalStop | kStRunning, kNcOptBlockDelete | kNcOptOptionalStop},
  };
  for (const auto& c : cases) {
    f.ctx->options |= kNcOptBlockDelete | kNcOptOptionalStop;
    link.SetOptionalFlags(&f.obj, c.status);
    EXPECT_EQ(f.ctx->options & (kNcOptBlockDelete | kNcOptOptionalStop), c.options);
    EXPECT_NE(f.ctx->options & kNcOptHomed, 0u);  // other options kept
  }
  // Block delete drops the lines that begin with '/' only while optional skip is on.
  NcContextParseEnv env(&f.core, f.ctx);
  f.modal->env = &env;
  link.SetOptionalFlags(&f.obj, kStOptionalSkip);
  f.text.lines = {"/G4 P1", "G4 P2"};
  Drain();
  int dwells = 0;
  for (const NcBlock* b : taken) dwells += b->type == kNcDwell ? 1 : 0;
  EXPECT_EQ(dwells, 1);
  f.modal->env = nullptr;
}

TEST_F(ExpandTest, ResetCopiesTheSoftLimits) {
  f.core.axisCount = 3;
  f.core.axes = std::make_unique<CtlAxis[]>(3);
  for (int i = 0; i < 3; ++i) {
    f.core.axes[i].softLimNeg = -10.0 - i;
    f.core.axes[i].softLimPos = 20.0 + i;
  }
  nc_interp_reset(&f.obj);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.obj.softLimits[i][0], -10.0 - i);
    EXPECT_EQ(f.obj.softLimits[i][1], 20.0 + i);
  }
  EXPECT_EQ(f.obj.softLimits[3][0], 0.0);
  EXPECT_EQ(f.obj.softLimits[3][1], 0.0);
}

// A driver layer that makes the approach itself and reports its result (the target it saw,
// with the tool length on Z, is kept).
double g_takeOverZ = 0;
int g_takeOverResult = 0;
NcInterpreter* g_takeOverInterp = nullptr;
int TakeOverStartMove(CtlCore*, int* result) {
  g_takeOverZ = g_takeOverInterp->host.context->startMoveTarget[2];
  *result = g_takeOverResult;
  return 1;
}
int DeclineStartMove(CtlCore*, int*) { return 0; }

TEST_F(ExpandTest, DriverLayerMayTakeOverTheStartMove) {
  CtlDriverTable table{};
  f.core.driver = &table;
  g_takeOverInterp = &f.obj;
  struct Case {
    const char* name;
    CtlIntPtrFn slot;
    int result;
    int expected;      // of the start move
    size_t produced;   // blocks it appended
  };
  const Case cases[] = {
      {"taken over", TakeOverStartMove, 0, 0, 0},
      {"taken over with an error", TakeOverStartMove, 8, 8, 0},
      // Marker, message, Z up, the other axes.
      {"declined", DeclineStartMove, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctl_set_slot<kSlotValueQuery>(&table, c.slot);
    g_takeOverResult = c.result;
    nc_interp_reset(&f.obj, 1);
    const double program[4] = {1, 2, 3, 0};
    nc_ctx_set_program_pos(f.ctx, program);
    f.ctx->toolLength[2] = 0.5;
    for (double& p : f.core.currentPos) p = 0;
    EXPECT_EQ(nc_interp_start_move(&f.obj), c.expected);
    EXPECT_EQ(static_cast<size_t>(f.obj.produced->count), c.produced);
    EXPECT_EQ(f.ctx->startMove, 0);
    EXPECT_EQ(f.obj.flags & kNcInterpMidStart, 0u);
    if (c.slot == TakeOverStartMove) {
      EXPECT_DOUBLE_EQ(g_takeOverZ, 3.5);
    }
    if (c.produced == 4) {
      // The moves go to the program position in machine coordinates (tool length removed).
      const NcBlock* last = f.obj.produced->tail;
      EXPECT_EQ(last->feedMove.target.mode & 0xF, kNcPosMachine);
      EXPECT_DOUBLE_EQ(last->feedMove.target.coords[0], 1.0);
      EXPECT_DOUBLE_EQ(last->feedMove.target.coords[2], 3.0);
      EXPECT_DOUBLE_EQ(nc_ctx_program_pos(f.ctx)[2], 3.0);
    }
    nc_interp_reset(&f.obj);
  }
  f.core.driver = nullptr;
}

}  // namespace
}  // namespace veld
