/*
 * Expands canned cycle blocks into the moves they stand for and compares the stream with short
 * text lines. CycleRun holds the context and fake host, sets the cycle words, and steps the
 * generator returned by nc_cycle_expand until it finishes. Separate tests cover the check for
 * required words and nc_build_cycle, which turns a program line into a positioning move and a
 * cycle block. The cycle words live in the context, so they must be set before the expansion.
 */
#include <gtest/gtest.h>

#include <string>

#include "CtxFixture.h"
#include "VELDMARK/interpreter/NcCycles.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {
namespace {

using ctxtest::Ctx;
using ctxtest::Host;

// One line of the emitted stream: "R z" rapid, "F z" feed, "RX x" rapid to a hole, "S n" spindle,
// "D" dwell, "P" pause.
std::vector<std::string> Describe(const std::vector<NcBlock*>& blocks) {
  std::vector<std::string> out;
  char text[64];
  for (NcBlock* b : blocks) {
    switch (b->type) {
      case kNcRapidMove:
        // A rapid with X in its mask is taken as a move to a hole. Otherwise Z is printed, whether
        // or not the mask has it.
        if (b->rapidMove.target.mask & 1) {
          std::snprintf(text, sizeof text, "RX %.4f", b->rapidMove.target.coords[0]);
        } else {
          std::snprintf(text, sizeof text, "R %.4f", b->rapidMove.target.coords[2]);
        }
        break;
      case kNcFeedMove:
        std::snprintf(text, sizeof text, "F %.4f", b->feedMove.target.coords[2]);
        break;
      case kNcSpindle: std::snprintf(text, sizeof text, "S %d", b->spindleState); break;
      case kNcDwell: std::snprintf(text, sizeof text, "D %d", b->dwellMs); break;
      case kNcPause: std::snprintf(text, sizeof text, "P"); break;
      default: std::snprintf(text, sizeof text, "type %d", b->type); break;
    }
    out.emplace_back(text);
  }
  return out;
}

// The host is initialised from c.ctx, so c has to stay declared before h.
struct CycleRun {
  Ctx c;
  Host h{c.ctx};
  CycleRun() { c.ctx->startPos[2] = c.ctx->programPos[2] = 1.0; }
  void Params(double r, double d, double q) {
    nc_ctx_set_cycle_r(c.ctx, r);
    nc_ctx_set_cycle_depth_z(c.ctx, d);
    nc_ctx_set_cycle_initial_z(c.ctx, 1.0);
    // Zero means that Q was not programmed: the setter is skipped, so the context does not record
    // the word as given.
    if (q != 0) nc_ctx_set_cycle_q(c.ctx, q);
  }
  // The result is either a generator object or an error block, and the caller frees it. Run
  // expects the generator.
  NcBlock* Expand(int kind, int repeat = 1, NcAxisPos hole = {}) {
    NcBlock* cycle = nc_block_new_cycle(kind, 0, &hole, c.ctx->startPos, repeat, 0, 5.0);
    return nc_cycle_expand(h.interp(), cycle);
  }
  std::vector<std::string> Run(int kind, int repeat = 1, NcAxisPos hole = {}) {
    NcBlock* gen = Expand(kind, repeat, hole);
    EXPECT_EQ(gen->type, kNcObject);
    // One generator step may queue several blocks or none. Flushing after each step keeps the
    // steps in order, and the guard stops a generator that never sets a negative step.
    for (int guard = 0; guard < 100 && gen->object.step >= 0; ++guard) {
      gen->object.generator(h.interp(), gen);
      h.Flush();
    }
    nc_block_free(gen);
    auto out = Describe(h.run);
    h.FreeRun();
    return out;
  }
};

TEST(NcCycles, PeckCycleReturnsToRBetweenPecksAndDropsJustAboveTheLastDepth) {
  CycleRun r;
  r.Params(0.1, -1.0, 0.4);
  const std::vector<std::string> expected = {"R 0.1000",  "F -0.3000", "R 0.1000",
                                             "R -0.2995", "F -0.7000", "R 0.1000",
                                             "R -0.6995", "F -1.0000", "R 0.1000"};
  // Pecks start at R: 0.1 - 0.4 = -0.3, then -0.7. The next would be -1.1 and is cut to the depth
  // of -1.0. After each retract the rapid stops 0.0005 above the depth already reached, such as
  // -0.2995 over -0.3, and the feed takes over from there.
  EXPECT_EQ(r.Run(6), expected);
}

TEST(NcCycles, RepeatedIncrementalHolesAreOneUnitApart) {
  CycleRun r;
  r.Params(0.1, -1.0, 0);
  r.c.ctx->startPos[0] = r.c.ctx->programPos[0] = 1.0;  // the builder's move to the first hole
  NcAxisPos hole{{1, 0, 0, 0}, kNcPosRelative, 1};
  const std::vector<std::string> expected = {
      "R 0.1000", "F -1.0000", "R 0.1000", "RX 2.0000", "R 0.1000", "F -1.0000", "R 0.1000",
      "RX 3.0000", "R 0.1000", "F -1.0000", "R 0.1000"};
  // Three repeats give two positioning moves, to X 2 and X 3, because the first hole is drilled
  // where the tool already stands. The moves between holes run at the R level.
  EXPECT_EQ(r.Run(4, 3, hole), expected);
}

TEST(NcCycles, SequencesOfTheOtherKinds) {
  struct Case {
    int kind;
    bool spindle;
    bool p;
    std::vector<std::string> expected;
  };
  // P is in seconds and the dwell in milliseconds, so 1.5 becomes 1500. Kind 9 depends on the
  // spindle: when it runs, the cycle stops it, pauses, retracts and starts it again; when it is
  // off, P gives a dwell instead. Kind 10 finishes without emitting a block.
  const Case cases[] = {
      {5, false, true, {"R 0.1000", "F -1.0000", "D 1500", "R 0.1000"}},
      {7, false, false, {"R 0.1000", "F -1.0000", "F 0.1000"}},
      {12, false, true, {"R 0.1000", "F -1.0000", "D 1500", "F 0.1000"}},
      {9, true, false, {"R 0.1000", "F -1.0000", "S 0", "P", "R 0.1000", "S 1"}},
      {9, false, true, {"R 0.1000", "F -1.0000", "D 1500", "R 0.1000"}},
      {10, false, false, {}},
  };
  // Retracting to the initial level.
  {
    CycleRun r;
    r.Params(0.1, -1.0, 0);
    NcAxisPos hole{};
    // The second argument is 1 here, where Expand passes 0. It adds a last rapid from R up to the
    // initial level of 1.0 after the feed out to 0.1.
    NcBlock* cycle = nc_block_new_cycle(8, 1, &hole, r.c.ctx->startPos, 1, 0, 5.0);
    NcBlock* gen = nc_cycle_expand(r.h.interp(), cycle);
    for (int guard = 0; guard < 20 && gen->object.step >= 0; ++guard) {
      gen->object.generator(r.h.interp(), gen);
      r.h.Flush();
    }
    nc_block_free(gen);
    const std::vector<std::string> expected = {"R 0.1000", "F -1.0000", "F 0.1000", "R 1.0000"};
    EXPECT_EQ(Describe(r.h.run), expected);
    r.h.FreeRun();
  }
  for (const Case& k : cases) {
    CycleRun r;
    r.Params(0.1, -1.0, 0);
    if (k.p) nc_ctx_set_cycle_p(r.c.ctx, 1.5);
    r.c.ctx->spindleState = k.spindle ? 1 : 0;
    EXPECT_EQ(r.Run(k.kind), k.expected) << "kind " << k.kind;
  }
}

TEST(NcCycles, MissingWordsStopBeforeAnyMove) {
  struct Case {
    int kind;
    uint32_t flags;
    double q;
    int code;
  };
  // The Q rows bracket the smallest accepted peck: 0.0001 is refused and 0.0002 passes.
  const Case cases[] = {
      {5, kNcCycR | kNcCycDepthZ, 0, kNcErrPRequired},
      {4, kNcCycR, 0, kNcErrZRequired},
      {4, kNcCycDepthZ, 0, kNcErrRRequired},
      {6, kNcCycR | kNcCycDepthZ, 0, kNcErrQRequired},
      {6, kNcCycR | kNcCycDepthZ | kNcCycQ, 0.0001, kNcErrQTooSmall},
      {6, kNcCycR | kNcCycDepthZ | kNcCycQ, 0.0002, 0},
      {10, 0, 0, 0},
  };
  for (const Case& k : cases) {
    Ctx c;
    // Which words are present comes from the flags argument, but the size of Q is read from the
    // context, so both have to be set.
    c.ctx->cycleQ = k.q;
    EXPECT_EQ(nc_cycle_required_words(k.kind, k.flags, c.ctx), k.code) << k.kind;
  }
  CycleRun r;
  nc_ctx_set_cycle_r(r.c.ctx, 0.1);
  nc_ctx_set_cycle_depth_z(r.c.ctx, -1);
  // R and Z are set but P is not. The error block carries the cycle block nested inside it, and
  // freeing the error must release both, since the test frees nothing else.
  NcBlock* b = r.Expand(5);
  ASSERT_EQ(b->type, kNcError);
  EXPECT_EQ(b->error.code, kNcErrPRequired);
  EXPECT_STREQ(b->error.text, "'P' CODE Required.");
  ASSERT_NE(b->error.nested, nullptr);
  EXPECT_EQ(b->error.nested->type, kNcCycle);
  nc_block_free(b);
  // Rigid tapping without a controller that taps.
  nc_ctx_set_cycle_p(r.c.ctx, 1);
  // P is now present, so the refusal comes from the controller's abilities and not from a missing
  // word.
  b = r.Expand(13);
  EXPECT_EQ(b->error.code, kNcErrTappingNotSupported);
  nc_block_free(b);
}

TEST(NcCycles, CycleLineBuilder) {
  Ctx c;
  c.ctx->startPos[2] = 2.0;
  NcBlockList out{};
  c.Line({{0, 1.0}, {1, 2.0}, {2, -1.0}});
  nc_modal_g(c.modal, 9) = 4;
  c.modal->gPresent = 1u << 9;
  // X, Y and Z are on the line but R is not. cycleKind is cleared after each failed attempt so
  // that the next line starts with no cycle active.
  EXPECT_EQ(nc_build_cycle(c.ctx, &out), kNcErrCycleNeedsR);
  c.ctx->cycleKind = 0;
  c.Line({{0, 1.0}});
  c.modal->gPresent = 1u << 9;
  c.Letter('R', 0.1);
  EXPECT_EQ(nc_build_cycle(c.ctx, &out), kNcErrCycleNeedsZ);
  c.ctx->cycleKind = 0;

  c.Line({{0, 1.0}, {1, 2.0}, {2, -1.0}});
  c.modal->gPresent = 1u << 9;
  c.Letter('R', 0.1);
  c.Letter('L', 2);
  // The line yields two blocks: a rapid to X and Y, then the cycle. Z is left out of both masks
  // because here it is the hole depth, not a position. Kind 4 is still in force from the first
  // line, as nc_modal_begin_line does not clear the modal G value, and L becomes the repeat count.
  ASSERT_EQ(nc_build_cycle(c.ctx, &out), 0);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.head->type, kNcRapidMove);
  EXPECT_EQ(out.head->rapidMove.target.mask & 4, 0);
  EXPECT_DOUBLE_EQ(out.head->rapidMove.target.coords[0], 1.0);
  EXPECT_DOUBLE_EQ(out.head->rapidMove.target.coords[1], 2.0);
  EXPECT_EQ(out.tail->type, kNcCycle);
  EXPECT_EQ(out.tail->cycle.kind, 4);
  EXPECT_EQ(out.tail->cycle.repeat, 2);
  EXPECT_EQ(out.tail->cycle.hole.mask & 4, 0);
  EXPECT_DOUBLE_EQ(c.ctx->cycleR, 0.1);
  EXPECT_DOUBLE_EQ(c.ctx->cycleDepthZ, -1.0);
  // The initial level is the Z where the line started, 2.0, not the programmed Z of -1.
  EXPECT_DOUBLE_EQ(c.ctx->cycleInitialZ, 2.0);
  nc_block_list_free_all(&out);

  // An unknown kind, then a motion word that ends the cycle.
  nc_modal_g(c.modal, 9) = 99;
  EXPECT_EQ(nc_build_cycle(c.ctx, &out), kNcErrUnknownCode);
  nc_modal_begin_line(c.modal);
  // Bit 0 marks a G word of the motion group. It ends the cycle both in the context and in modal
  // group 9, so later lines with axis words do not drill again.
  c.modal->gPresent = 1;
  nc_build_cycle(c.ctx, &out);
  EXPECT_EQ(c.ctx->cycleKind, 0);
  EXPECT_EQ(nc_modal_g(c.modal, 9), 0);
}

}  // namespace
}  // namespace veld
