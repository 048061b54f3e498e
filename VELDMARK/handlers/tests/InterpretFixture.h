/*
 * Runs whole programs from memory through the interpreter's produce loop and keeps the blocks that
 * come out. SetUp wires modal state, context, parse environment, text source and core to one
 * another and fills the handler table, so each produced block passes through its handler's
 * interpretation phase. A test sets inputs, limits or status bits on the core, calls Run with its
 * lines and examines the taken blocks. Tests with several programs call Restart between them,
 * since the blocks and the position would otherwise carry over.
 */
#pragma once
// The produce loop over an in-memory program, with the default handlers as the core's table, so
// that their interpretation-time phase shapes what reaches the ready list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/testing/PoolBalance.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/core/CTextServer.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "VELDMARK/interpreter/NcVarStore.h"
#include "VELDMARK/interpreter/NcXyzaParseEnv.h"

namespace veld::handlertest {

// Serves the program lines from a vector. The editing calls do nothing, and LineLength is always
// 0, so the length of a line has to come from GetLine.
class LinesServer : public CTextServer {
 public:
  std::vector<std::string> lines;
  int GetLineCount() override { return static_cast<int>(lines.size()); }
  int LineIndex(int line) override { return line >= 0 && line < GetLineCount() ? line : -1; }
  int LineLength(int) override { return 0; }
  int GetLine(int line, char* buffer, int maximum) override {
    if (line < 0 || line >= GetLineCount()) return 0;
    // Copies at most maximum characters and adds no terminator; the returned count is the length.
    // A line of 5 with room for 3 gives 3.
    const int n = std::min(maximum, static_cast<int>(lines[line].size()));
    lines[line].copy(buffer, static_cast<size_t>(n));
    return n;
  }
  void SetSelection(int, int, bool) override {}
  int ReplaceSelection(const char*) override { return 1; }
};

// Holds one interpreter with its core. Blocks taken from the ready list belong to the fixture and
// must be freed before the lists and the context go.
class InterpretTest : public ::testing::Test {
 protected:
  testing::PoolBalance poolBalance;  // first: checked after everything else is gone
  void SetUp() override {
    ASSERT_EQ(nc_codes_load(VELD_NC_DATA_DIR "/testctl.cod", &obj.codes), 0);
    modal = nc_modal_new();
    nc_modal_reset(modal);
    ctx = nc_ctx_new(modal, nullptr);
    modal->context = ctx;
    modal->vars = &vars;
    env = std::make_unique<NcXyzaParseEnv>(ctx);
    modal->env = env.get();
    obj.host.context = ctx;
    obj.host.core = &core;
    obj.modal = modal;
    TextSource_Attach(source, &text);
    source->lineCount = -1;  // the tests set the lines after attaching: always ask
    core.textSource = source;
    core.interpreter = &obj;
    core.axisCount = 3;
    core.axes = std::make_unique<CtlAxis[]>(4);
    for (int a = 0; a < 4; ++a) {
      core.axes[a].letter = static_cast<uint8_t>("XYZA"[a]);
      // Wide limits on each axis; a test that needs a limit narrows it itself.
      core.axes[a].softLimNeg = -100;
      core.axes[a].softLimPos = 100;
    }
    core.feeds.minDist = 0.0001;
    core.rotaryFactor = 1;
    nc_install_default_handlers();
    core.handlers = std::make_unique<CtlHandlerTable>();
    for (int t = 0; t < kNcBlockTypeCount; ++t) (*core.handlers)[t] = nc_default_type_handler(t);
    ctx->core = &core;
    nc_ctx_set_axis_count(ctx, 3);
    // One bit per axis, X first: 4 is Z.
    ctx->toolAxisMask = 4;
    ctx->positionTol = 0.0001;
    ctx->arcRadiusTol = 0.002;
    nc_sub_reset(&obj);
    // The lists must exist before the reset that follows.
    ASSERT_TRUE(nc_interp_lists_create(&obj));
    nc_interp_reset(&obj);
  }
  void TearDown() override {
    FreeTaken();
    nc_interp_lists_free(&obj);
    nc_sub_free(ctx);
    nc_ctx_comp_free(ctx);
    nc_ctx_free(ctx);
    nc_codes_free(obj.codes);
    // The core's pointers are cleared on the way, so that it does not keep the interpreter or the
    // source once they are gone.
    core.interpreter = nullptr;
    ctl_unwind_text_sources(&core);
    core.textSource = nullptr;
    TextSource_Delete(source);
  }
  // Produces until the input has ended and the lists are empty; the blocks that reached the
  // ready list, in order (owned by the fixture).
  const std::vector<NcBlock*>& Run(const std::vector<std::string>& program) {
    text.lines = program;
    for (int guard = 0; guard < 10000; ++guard) {
      EXPECT_EQ(nc_interp_produce(&obj), 0);
      while (nc_interp_ready(&obj) != 0) taken.push_back(nc_interp_take_block(&obj));
      // The end of the input is not enough: blocks may still wait in the lists between reading and
      // ready, so all three must be empty as well.
      if ((obj.flags & kNcInterpInputEnded) != 0 && obj.produced->count == 0 &&
          obj.compensated->count == 0 && obj.expanded->count == 0)
        return taken;
    }
    // Reached only after 10000 rounds; a loop that never settles fails the test instead of hanging
    // it.
    ADD_FAILURE() << "the produce loop did not settle";
    return taken;
  }
  // A fresh run from the origin.
  void Restart() {
    FreeTaken();
    // The reset is followed by setting both positions to 0, so the first move of the next program
    // starts at the origin.
    nc_interp_reset(&obj);
    const double origin[4] = {0, 0, 0, 0};
    nc_ctx_set_program_pos(ctx, origin);
    nc_ctx_set_start_pos(ctx, origin);
  }
  std::vector<const NcBlock*> OfType(int type) const {
    std::vector<const NcBlock*> out;
    for (const NcBlock* b : taken)
      if (b->type == type) out.push_back(b);
    return out;
  }
  void FreeTaken() {
    for (NcBlock* b : taken) {
      // The record of an error list is freed separately, and before the block that points to it.
      if (b->type == kNcErrorList) nc_error_free(b->errorList.record);
      nc_block_free(b);
    }
    taken.clear();
  }

  CtlCore core;
  NcInterpreter obj{};
  NcModalState* modal = nullptr;
  NcContext* ctx = nullptr;
  CTextSource* source = new CTextSource;
  LinesServer& text = *new LinesServer;  // owned by source
  NcVarTable vars;
  std::unique_ptr<NcXyzaParseEnv> env;
  std::vector<NcBlock*> taken;
};

}  // namespace veld::handlertest
