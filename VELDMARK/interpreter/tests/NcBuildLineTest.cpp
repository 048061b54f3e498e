// The block builder: parsed lines (set up directly in the modal state) and the blocks they make.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "ctx/CtxFixture.h"

namespace veld {
namespace {

struct Builder {
  Builder() {
    regs[1] = 0.25;
    c.ctx->offsetRegs = regs;
    c.ctx->offsetRegCount = 4;
    nc_ctx_set_feed(c.ctx, 5.0);
    nc_modal_g(c.modal, 3) = 1;  // absolute
  }
  ~Builder() {
    nc_block_list_free_all(&out);
    nc_ctx_comp_free(c.ctx);
  }
  void Line(std::initializer_list<std::pair<int, double>> words = {}) {
    nc_block_list_free_all(&out);
    c.Line(words);
  }
  void G(int group, int value) {
    nc_modal_g(c.modal, group) = value;
    c.modal->gPresent |= 1u << group;
  }
  void M(int group, int value) {
    nc_modal_m(c.modal, group) = value;
    c.modal->mPresent |= 1u << group;
  }
  void Centre(int axis, double v) {
    c.modal->centre[axis] = v;
    c.modal->centreMask = static_cast<uint8_t>(c.modal->centreMask | (1u << axis));
  }
  int Build() { return nc_build_line(c.ctx, &out); }
  std::vector<const NcBlock*> Blocks() const {
    std::vector<const NcBlock*> v;
    for (const NcBlock* b = out.head; b != nullptr; b = b->next) v.push_back(b);
    return v;
  }
  std::vector<int> Types() const {
    std::vector<int> v;
    for (const NcBlock* b : Blocks()) v.push_back(b->type);
    return v;
  }
  double regs[4] = {0, 0, 0, 0};
  ctxtest::Ctx c;
  NcBlockList out{};
};

TEST(NcBuildLine, SpindleSpeedThenSpindleOnThenFeedMove) {
  Builder b;
  b.Line({{0, 1.0}});
  b.G(1, 1);
  b.c.Letter('F', 10);
  b.c.Letter('S', 1000);
  b.M(1, 10);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcSpindleSpeed, kNcSpindle, kNcFeedMove}));
  auto blocks = b.Blocks();
  EXPECT_DOUBLE_EQ(blocks[0]->spindleSpeed, 1000.0);
  EXPECT_EQ(blocks[1]->spindleState, 1);
  EXPECT_DOUBLE_EQ(blocks[2]->feedMove.feed, 10.0);
  EXPECT_DOUBLE_EQ(blocks[2]->feedMove.target.coords[0], 1.0);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[0], 1.0);
}

TEST(NcBuildLine, DwellTakesFAsSecondsAndKeepsTheFeed) {
  Builder b;
  b.Line();
  b.G(0, 0);
  b.c.Letter('F', 2.5);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcDwell}));
  EXPECT_EQ(b.Blocks()[0]->dwellMs, 2500);
  EXPECT_DOUBLE_EQ(nc_ctx_get_feed(b.c.ctx), 5.0);
}

TEST(NcBuildLine, ProgramFlow) {
  Builder b;
  b.Line();
  b.M(0, 2);  // sub-program call without P
  EXPECT_EQ(b.Build(), kNcErrNoSubprogram);

  b.Line();
  b.M(0, 3);
  b.c.Letter('P', 10);
  b.c.Letter('H', -3);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcInputJump}));
  EXPECT_EQ(b.Blocks()[0]->inputJump.sequence, 10);
  EXPECT_EQ(b.Blocks()[0]->inputJump.input, 2);
  EXPECT_EQ(b.Blocks()[0]->inputJump.whenOn, 0);

  b.Line();
  b.M(0, 1);
  b.c.Letter('Q', 1);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcPause}));
  EXPECT_EQ(b.Blocks()[0]->resync, 1);
}

TEST(NcBuildLine, LineErrors) {
  struct Case {
    const char* what;
    int code;
    void (*setup)(Builder&);
  };
  const Case cases[] = {
      {"G10 without L", kNcErrG10NeedsL, [](Builder& b) { b.G(0, 3); }},
      {"G2 with J in ZX", kNcErrJNotValid,
       [](Builder& b) {
         b.G(2, kNcPlaneZX);
         b.G(1, 2);
         b.Centre(1, 1.0);
       }},
      {"G2 with K in XY", kNcErrKNotValid,
       [](Builder& b) {
         b.G(1, 2);
         b.Centre(2, 1.0);
       }},
      {"G39 without compensation", kNcErrG39NotInComp,
       [](Builder& b) {
         b.G(0, 12);
         b.c.Letter('I', 1);
       }},
      {"G41 without any D", kNcErrCompNeedsD, [](Builder& b) { b.G(7, 1); }},
      {"unknown non-modal value", kNcErrUnknownCode, [](Builder& b) { b.G(0, 99); }},
  };
  for (const Case& k : cases) {
    Builder b;
    b.Line();
    k.setup(b);
    EXPECT_EQ(b.Build(), k.code) << k.what;
  }
}

TEST(NcBuildLine, ArcWithOnlyZBecomesFeedMove) {
  Builder b;
  b.Line({{2, -1.0}});
  b.G(1, 2);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcFeedMove}));
}

TEST(NcBuildLine, ArcFromCentreWords) {
  Builder b;
  b.Line({{0, 2.0}, {1, 0.0}});
  b.G(1, 3);
  b.Centre(0, 1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_FALSE(b.Types().empty());
  EXPECT_EQ(b.Types()[0], kNcArcCcw);
}

TEST(NcBuildLine, CompensationCodes) {
  Builder b;
  // G41 with I/J but no X/Y while compensation is off: only the warning.
  b.Line();
  b.G(7, 1);
  b.c.Letter('D', 1);
  b.Centre(0, 1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcMessage, kNcOffsetNumber}));
  EXPECT_STREQ(b.Blocks()[0]->message.text, "Warning! Vector ignored - no move specified");
  EXPECT_EQ(nc_ctx_comp(b.c.ctx)->buildSide, 0);

  // G41 D1 X1: start block, offset number, move.
  b.Line({{0, 1.0}});
  b.G(7, 1);
  b.G(1, 1);
  b.c.Letter('D', 1);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcCompStartLeft, kNcOffsetNumber, kNcFeedMove}));
  EXPECT_EQ(b.Blocks()[0]->compStart.offsetNumber, 1);

  // G45 while compensation is on.
  b.Line({{0, 2.0}});
  b.G(0, 13);
  EXPECT_EQ(b.Build(), kNcErrCompG45Mix);

  // G42 in another plane.
  b.Line();
  b.G(2, kNcPlaneZX);
  b.G(7, 2);
  b.c.Letter('D', 1);
  EXPECT_EQ(b.Build(), kNcErrCompPlaneChange);
  nc_modal_g(b.c.modal, 2) = kNcPlaneXY;

  // G40 without X/Y: the cancel and a unit-length move onto the line's start point.
  b.Line();
  b.G(7, 0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcCompCancel, kNcFeedMove}));
  const NcBlock* mv = b.Blocks()[1];
  EXPECT_DOUBLE_EQ(mv->feedMove.start[0], 2.0);
  EXPECT_DOUBLE_EQ(mv->feedMove.target.coords[0], 1.0);
  EXPECT_EQ(nc_ctx_comp(b.c.ctx)->buildSide, 0);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[0], 1.0);
}

TEST(NcBuildLine, ReferencePointAndPositionSet) {
  Builder b;
  b.Line({{2, 1.0}});
  b.G(0, 7);
  EXPECT_EQ(b.Build(), kNcErrRefNotSet);

  b.Line();
  b.G(0, 8);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcRefReturn}));
  EXPECT_EQ(b.Blocks()[0]->refReturn.kind, 1);

  // Now set: through Z2 to the reference point, then back through Z2 to Z0.5.
  b.Line({{2, 2.0}});
  b.G(0, 7);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcRefReturn}));
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->refReturn.intermediate.coords[2], 2.0);
  b.Line({{2, 0.5}});
  b.G(0, 9);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcRapidMove, kNcRapidMove}));
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->rapidMove.target.coords[2], 2.0);
  EXPECT_DOUBLE_EQ(b.Blocks()[1]->rapidMove.target.coords[2], 0.5);

  // Shift X to 10 while the program position is 3.
  nc_ctx_set_program_pos(b.c.ctx, std::array<double, 4>{3, 0, 0, 0}.data());
  b.Line({{0, 10.0}});
  b.G(0, 20);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcPositionSet}));
  EXPECT_DOUBLE_EQ(nc_ctx_work_offset(b.c.ctx)[0], -7.0);
}

TEST(NcBuildLine, TextOfTheLine) {
  Builder b;
  b.Line();
  b.M(7, 1);
  nc_ctx_set_line_text(b.c.ctx, "M100 (^~Check the clamp)");
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcMessage}));
  EXPECT_STREQ(b.Blocks()[0]->message.text, "\\bCheck the clamp");
  EXPECT_EQ(b.Blocks()[0]->message.display, 2);
  EXPECT_EQ(b.Blocks()[0]->message.flags & 4, 4);

  b.Line();
  b.M(7, 1);
  nc_ctx_set_line_text(b.c.ctx, "M100 no parentheses");
  EXPECT_EQ(b.Build(), kNcErrBadMessage);

  b.Line();
  b.M(3, 1);
  nc_ctx_set_line_text(b.c.ctx, "M22 missing close (");
  EXPECT_EQ(b.Build(), kNcErrM22Format);

  b.Line();
  b.M(7, 2);
  nc_ctx_set_line_text(b.c.ctx, "M101 chime");
  EXPECT_EQ(b.Build(), kNcErrBadSound);

  b.Line();
  b.M(7, 2);
  nc_ctx_set_line_text(b.c.ctx, "M101 ( chime , W L)");
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcSound}));
  EXPECT_STREQ(b.Blocks()[0]->sound.name, "chime");
  EXPECT_EQ(b.Blocks()[0]->sound.mode, 0x06);
  EXPECT_EQ(b.Blocks()[0]->sound.value, -1);  // L without a count: endless

  // The numbers of the options and the CD track reach the block.
  const struct {
    const char* line;
    int mode;
    int value;
    int track;
  } sounds[] = {
      {"M101 (chime, L3)", 0x04, 3, 0},
      {"M101 (chime, D250, S)", 0x11, 250, 0},
      {"M101 (CD:4, W)", 0x22, 0, 4},
  };
  for (const auto& c : sounds) {
    SCOPED_TRACE(c.line);
    b.Line();
    b.M(7, 2);
    nc_ctx_set_line_text(b.c.ctx, c.line);
    ASSERT_EQ(b.Build(), 0);
    ASSERT_EQ(b.Types(), (std::vector<int>{kNcSound}));
    EXPECT_EQ(b.Blocks()[0]->sound.mode, c.mode);
    EXPECT_EQ(b.Blocks()[0]->sound.value, c.value);
    EXPECT_EQ(b.Blocks()[0]->sound.track, c.track);
  }

  // Operator value input without a quoted prompt: an error block, the line goes on.
  b.Line();
  b.M(4, 4);
  b.c.Letter('P', 100);
  nc_ctx_set_line_text(b.c.ctx, "M105 P100");
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcError}));
  EXPECT_STREQ(b.Blocks()[0]->error.text, "Invalid Input Value syntax");

  b.Line();
  b.M(4, 4);
  b.c.Letter('P', 100);
  nc_ctx_set_line_text(b.c.ctx, "M105 P100 \"Depth?\" \"min=1 MAX=5\"");
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcInputValue, kNcSync}));
  EXPECT_STREQ(b.Blocks()[0]->inputValue.prompt, "Depth?");
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->inputValue.minimum, 1.0);
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->inputValue.maximum, 5.0);
}

}  // namespace
}  // namespace veld
