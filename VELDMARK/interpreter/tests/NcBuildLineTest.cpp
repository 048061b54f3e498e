// The block builder: parsed lines (set up directly in the modal state) and the blocks they make.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"
#include "ctx/CtxFixture.h"

namespace veld {
namespace {

// Checks nc_build_line one program line at a time: the modal state is filled by hand, the line is
// built, and the returned code, the blocks and the context's state afterwards are compared with
// expected values. Builder owns the block list and the offset registers that its context fixture
// reads. A test calls Line first, then adds codes and words, then Build, and only then reads
// Blocks or Types. Position, offset number and compensation stay in the context between lines, so
// in tests that build several lines on one Builder the later expectations rest on the earlier
// lines.
struct Builder {
  Builder() {
    // Register 1 is the one D1 selects, so D1 means a radius of 0.25 in the G45 to G48 cases
    // below.
    regs[1] = 0.25;
    // The context points into this object's own array, so a copied Builder would still use the
    // registers of the first one. The count set next has to match the array's size.
    c.ctx->offsetRegs = regs;
    c.ctx->offsetRegCount = 4;
    nc_ctx_set_feed(c.ctx, 5.0);
    nc_modal_g(c.modal, 3) = 1;  // absolute
  }
  // A destructor's body runs before the members are destroyed, so c.ctx still exists when its
  // compensation state is freed here.
  ~Builder() {
    nc_block_list_free_all(&out);
    nc_ctx_comp_free(c.ctx);
  }
  // Starts a new line from (axis, value) pairs; an empty list means no axis words. The last line's
  // blocks are freed first, so block pointers taken before this call must not be used after it.
  // Codes and letters are added after this call, not before.
  void Line(std::initializer_list<std::pair<int, double>> words = {}) {
    nc_block_list_free_all(&out);
    c.Line(words);
  }
  // Sets the group's value and also marks the group as programmed on this line. Writing through
  // nc_modal_g alone changes the mode in force without that mark, as the constructor does for
  // group 3.
  void G(int group, int value) {
    nc_modal_g(c.modal, group) = value;
    c.modal->gPresent |= 1u << group;
  }
  // Works like G for the M groups. For groups 11 and 12 the value is a set of bits, one for each
  // custom code number, as in CustomCodeStages.
  void M(int group, int value) {
    nc_modal_m(c.modal, group) = value;
    c.modal->mPresent |= 1u << group;
  }
  // Axis 0, 1 and 2 stand for I, J and K. The mask records which words were given, so a word of 0
  // still counts as present and differs from no word at all.
  void Centre(int axis, double v) {
    c.modal->centre[axis] = v;
    c.modal->centreMask = static_cast<uint8_t>(c.modal->centreMask | (1u << axis));
  }
  int Build() { return nc_build_line(c.ctx, &out); }
  // Lists the blocks in the order they were queued. The pointers still belong to the list and end
  // with the next Line or with the Builder.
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
  // Sets where the next line starts, in machine coordinates; the fourth axis is put at 0.
  void At(double x, double y, double z = 0.0) {
    const double p[4] = {x, y, z, 0.0};
    nc_ctx_set_program_pos(c.ctx, p);
  }
  // Declared before c and therefore destroyed after it, so the context's pointer into this array
  // is still good while c is being destroyed.
  double regs[4] = {0, 0, 0, 0};
  ctxtest::Ctx c;
  // The braces clear the list, so the first Line and the destructor can free it even when nothing
  // was built.
  NcBlockList out{};
};

// An arc's centre in machine coordinates, whether its preparation made it relative or not.
double CentreOf(const NcBlock* arc, int axis) {
  const double c = arc->arc.centre.coords[axis];
  // The kind of position sits in the low four bits of mode, so the other bits are masked off
  // before comparing. A relative centre of 1 with the arc starting at 1 gives 2; an absolute
  // centre of 2 is returned as it is.
  return (arc->arc.centre.mode & 0xFu) == kNcPosRelative ? c + arc->arc.start[axis] : c;
}

// The blocks follow a fixed running order, not the order in which words were set: F was set first
// and the spindle code last, yet speed and spindle come before the move. F makes no block of its
// own but travels inside the feed move.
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
  // The program position moves on when the line is built, before any block has run, so the next
  // line can be built from the end of this one.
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
  // 5.0 is the feed set by the constructor. Had F been taken as a feed as well, this would read
  // 2.5.
  EXPECT_DOUBLE_EQ(nc_ctx_get_feed(b.c.ctx), 5.0);
}

// G4 dwells F seconds, or P seconds when the line has no F; never zero in silence.
TEST(NcBuildLine, DwellTakesPWhenTheLineHasNoF) {
  // hasF and hasP tell a word that was not given from one given as 0. F 1.5 beside P 2 gives 1.5 *
  // 1000 = 1500 ms, and a line with neither word still makes one dwell block, of 0 ms.
  struct Case {
    const char* what;
    bool hasF;
    double f;
    bool hasP;
    double p;
    int ms;
  };
  const Case cases[] = {
      {"P alone", false, 0, true, 2.0, 2000},
      {"F over P", true, 1.5, true, 2.0, 1500},
      {"neither", false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    Builder b;
    b.Line();
    b.G(0, 0);
    if (c.hasF) b.c.Letter('F', c.f);
    if (c.hasP) b.c.Letter('P', c.p);
    ASSERT_EQ(b.Build(), 0) << c.what;
    ASSERT_EQ(b.Types(), (std::vector<int>{kNcDwell})) << c.what;
    EXPECT_EQ(b.Blocks()[0]->dwellMs, c.ms) << c.what;
  }
}

// A position, centre, offset or feed that is not a number or lies beyond the machine's range is
// refused with the line's error, and none of the line's blocks is left to run.
TEST(NcBuildLine, ValuesBeyondTheMachinesRangeAreRefused) {
  // The setups are lambdas without captures, which is what lets them convert to a plain function
  // pointer; all they need has to come through the Builder.
  struct Case {
    const char* what;
    int code;
    void (*setup)(Builder&);
  };
  const Case cases[] = {
      {"rapid beyond the range", kNcErrOutOfRange,
       [](Builder& b) {
         b.Line({{0, 1e308}});
         b.G(1, 0);
       }},
      {"incremental move that ends beyond the range", kNcErrOutOfRange,
       [](Builder& b) {
         // Start and word are 6e6 each, less than the 9e6 accepted at the end of this test. Only
         // their sum, 1.2e7, is too far, so the check has to look at the resolved end point and
         // not just at the word.
         const double far[4] = {6e6, 0, 0, 0};
         nc_ctx_set_program_pos(b.c.ctx, far);
         b.Line({{0, 6e6}});
         b.G(3, 0);
         b.G(1, 0);
       }},
      {"R-form arc whose radius squared overflows", kNcErrBadArc,
       [](Builder& b) {
         b.Line({{0, 1.0}});
         b.G(1, 2);
         b.c.Letter('R', 1e154);
       }},
      {"R-form arc whose centre lies beyond the range", kNcErrBadArc,
       [](Builder& b) {
         b.Line({{0, 1.0}});
         b.G(1, 3);
         // The end point X1 is well within range. It is the centre, which lies a whole radius of
         // 1e9 from the start, that goes beyond it.
         b.c.Letter('R', 1e9);
       }},
      {"feed beyond the range", kNcErrInvalidFeed,
       [](Builder& b) {
         b.Line({{0, 1.0}});
         b.G(1, 1);
         b.c.Letter('F', 1e300);
       }},
      {"position set beyond the range", kNcErrOutOfRange,
       [](Builder& b) {
         // No axis moves on this line; the range also holds for values that only shift the
         // coordinate system.
         b.Line({{0, -1e300}});
         b.G(0, 20);
       }},
      {"set data value beyond the range", kNcErrOutOfRange,
       [](Builder& b) {
         b.Line();
         b.G(0, 3);
         b.c.Letter('L', 1);
         b.c.Letter('R', 1e300);
       }},
      {"dwell too long to count in milliseconds", kNcErrOutOfRange,
       [](Builder& b) {
         b.Line();
         b.G(0, 0);
         // 1e300 seconds is 1e303 milliseconds, still finite as a double but far too large for an
         // integer count, so it has to be refused before the conversion.
         b.c.Letter('F', 1e300);
       }},
      {"spindle speed beyond the range", kNcErrOutOfRange,
       [](Builder& b) {
         b.Line();
         b.c.Letter('S', 1e300);
       }},
  };
  for (const Case& c : cases) {
    Builder b;
    c.setup(b);
    // A spindle speed on the line makes its block before the faulty value is met: it goes with
    // the rest of the line.
    if ((b.c.modal->letters & (1u << ('S' - 'A'))) == 0) b.c.Letter('S', 100);
    EXPECT_EQ(b.Build(), c.code) << c.what;
    // The builder takes back what it had queued for these errors. That does not hold for an error
    // returned by a custom code handler, which leaves the earlier blocks in the list; see
    // CustomCodeStages.
    EXPECT_TRUE(b.Types().empty()) << c.what;
  }
  // Within the range, the same kinds of lines build.
  Builder b;
  b.Line({{0, 9e6}});
  b.G(1, 0);
  EXPECT_EQ(b.Build(), 0);
  EXPECT_EQ(b.Types(), (std::vector<int>{kNcRapidMove}));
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
  // The size of H is the input number counted from 1 and its sign is the wanted state: -3 gives
  // input 3 - 1 = 2 and whenOn 0, a jump when the input is off.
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
         // J is the Y part of the centre, and Y is not an axis of the ZX plane. The K case below
         // sets no plane and relies on XY being in force from the start.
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
    // The setups only add codes and words, so an empty line has to be started before each of them.
    b.Line();
    k.setup(b);
    EXPECT_EQ(b.Build(), k.code) << k.what;
  }
}

// The line asks for an arc but gives no plane axis, centre or radius, so there is no arc to cut.
// It is not refused: the Z travel is made as a straight move at feed.
TEST(NcBuildLine, ArcWithOnlyZBecomesFeedMove) {
  Builder b;
  b.Line({{2, -1.0}});
  b.G(1, 2);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcFeedMove}));
}

// A counter-clockwise half circle to (2, 0) around (1, 0). Only the first block's type is checked,
// so the test does not fix how many blocks an arc line makes.
TEST(NcBuildLine, ArcFromCentreWords) {
  Builder b;
  b.Line({{0, 2.0}, {1, 0.0}});
  b.G(1, 3);
  b.Centre(0, 1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_FALSE(b.Types().empty());
  EXPECT_EQ(b.Types()[0], kNcArcCcw);
}

TEST(NcBuildLine, AnArcLetThroughBelowTheMinimumFeedIsMarkedTooSlow) {
  // Y counts although the end point has Y0, because the half circle sweeps through Y on its way.
  // With a minimum of 6 against a feed of 5 the arc gets flag 2; without kNcOptSlowFeeds the same
  // arc is refused, as ToolLengthAndFeedErrors shows.
  const struct {
    double minFeed;
    uint16_t flags;
  } cases[] = {{0.0, 0}, {6.0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minFeed);
    Builder b;
    b.c.ctx->options |= kNcOptSlowFeeds;
    b.c.ctx->minFeed[1] = c.minFeed;  // Y, a plane axis: the feed of 5 is below it
    b.Line({{0, 2.0}, {1, 0.0}});
    b.G(1, 2);
    b.Centre(0, 1.0);
    ASSERT_EQ(b.Build(), 0);
    ASSERT_FALSE(b.Types().empty());
    ASSERT_EQ(b.Types()[0], kNcArcCw);
    EXPECT_EQ(b.Blocks()[0]->arc.flags, c.flags);
  }
}

// The lines share one Builder and depend on their order. The second line turns compensation on at
// X1, the two refused lines after it must leave both the compensation and that position alone, and
// the last line cancels from there.
TEST(NcBuildLine, CompensationCodes) {
  Builder b;
  // G41 with I/J but no X/Y while compensation is off: only the warning.
  b.Line();
  b.G(7, 1);
  b.c.Letter('D', 1);
  b.Centre(0, 1.0);
  ASSERT_EQ(b.Build(), 0);
  // The D word still takes effect, so its block follows the warning although compensation does not
  // start.
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcMessage, kNcOffsetNumber}));
  EXPECT_STREQ(b.Blocks()[0]->message.text, "Warning! Vector ignored - no move specified");
  EXPECT_EQ(nc_ctx_comp(b.c.ctx)->buildSide, 0);

  // G41 D1 X1: start block, offset number, move.
  b.Line({{0, 1.0}});
  b.G(7, 1);
  b.G(1, 1);
  b.c.Letter('D', 1);
  ASSERT_EQ(b.Build(), 0);
  // The start block comes before the offset number block, so it has to carry the number itself.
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
  // G wrote ZX straight into the modal state. XY is put back so that the cancel is built in the
  // plane in which compensation was started.
  nc_modal_g(b.c.modal, 2) = kNcPlaneXY;

  // G40 without X/Y: the cancel and a unit-length move onto the line's start point.
  b.Line();
  b.G(7, 0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcCompCancel, kNcFeedMove}));
  const NcBlock* mv = b.Blocks()[1];
  // The position is still 1, because the refused G45 X2 did not move it. The added move has to end
  // there, so it begins one unit away, at 1 + 1 = 2, and the program position stays 1.
  EXPECT_DOUBLE_EQ(mv->feedMove.start[0], 2.0);
  EXPECT_DOUBLE_EQ(mv->feedMove.target.coords[0], 1.0);
  EXPECT_EQ(nc_ctx_comp(b.c.ctx)->buildSide, 0);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[0], 1.0);
}

TEST(NcBuildLine, ReferencePointAndPositionSet) {
  // The order of the lines matters: value 7 is refused until a line with value 8 has been built.
  // Building that line is enough, as no block is run here.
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
  // The line itself names only Z0.5. The first rapid goes to Z2, the intermediate point remembered
  // from the earlier line with value 7.
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcRapidMove, kNcRapidMove}));
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->rapidMove.target.coords[2], 2.0);
  EXPECT_DOUBLE_EQ(b.Blocks()[1]->rapidMove.target.coords[2], 0.5);

  // Shift X to 10 while the program position is 3.
  nc_ctx_set_program_pos(b.c.ctx, std::array<double, 4>{3, 0, 0, 0}.data());
  b.Line({{0, 10.0}});
  b.G(0, 20);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcPositionSet}));
  // The offset takes up the difference between where the axis is and what it is now called: 3 - 10
  // = -7. A later X10 then resolves to 10 - 7 = 3, the same place.
  EXPECT_DOUBLE_EQ(nc_ctx_work_offset(b.c.ctx)[0], -7.0);
}

// Messages, sound names and prompts are not words of the modal state, so these lines need their
// raw text set as well as the M group's value.
TEST(NcBuildLine, TextOfTheLine) {
  Builder b;
  b.Line();
  b.M(7, 1);
  nc_ctx_set_line_text(b.c.ctx, "M100 (^~Check the clamp)");
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcMessage}));
  // The two signs in front are not shown as typed. They come back as a prefix of a backslash and
  // the letter b, as display 2 and as flag 4.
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
  // The option letters add up as bits: W is 0x02 and L is 0x04. The blank between them separates
  // options just as a comma does, and the blanks around the name are dropped.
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
  // The limits stand in a second pair of quotes, and their keywords are read in either case: min
  // and MAX both work.
  nc_ctx_set_line_text(b.c.ctx, "M105 P100 \"Depth?\" \"min=1 MAX=5\"");
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcInputValue, kNcSync}));
  EXPECT_STREQ(b.Blocks()[0]->inputValue.prompt, "Depth?");
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->inputValue.minimum, 1.0);
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->inputValue.maximum, 5.0);
}

// Arc centres and compensation vectors given relative to the line's start are resolved once:
// a start away from the origin must not be added twice.
TEST(NcBuildLine, RelativeCentresAndVectorsAreTakenFromTheStart) {
  // cx and cy are the centre in machine coordinates, start plus words, with a word not given
  // counting as 0. For the last case that is (2 + 1, 5 + 0) = (3, 5); adding the start twice would
  // give (5, 10).
  struct Case {
    const char* what;
    double sx, sy;
    int motion;
    std::initializer_list<std::pair<int, double>> target;
    std::initializer_list<std::pair<int, double>> centre;
    double cx, cy;
  };
  const Case cases[] = {
      {"half circle from X1", 1, 0, 3, {{0, 3.0}, {1, 0.0}}, {{0, 1.0}, {1, 0.0}}, 2, 0},
      {"quarter with only J", 3, 0, 2, {{0, 4.0}, {1, 1.0}}, {{1, 1.0}}, 3, 1},
      {"quarter with only I", 2, 5, 3, {{0, 3.0}, {1, 6.0}}, {{0, 1.0}}, 3, 5},
  };
  for (const Case& k : cases) {
    Builder b;
    b.At(k.sx, k.sy);
    b.Line(k.target);
    b.G(1, k.motion);
    for (auto [axis, v] : k.centre) b.Centre(axis, v);
    ASSERT_EQ(b.Build(), 0) << k.what;
    ASSERT_FALSE(b.Types().empty()) << k.what;
    const NcBlock* arc = b.Blocks()[0];
    ASSERT_EQ(arc->type, k.motion == 2 ? kNcArcCw : kNcArcCcw) << k.what;
    EXPECT_NEAR(CentreOf(arc, 0), k.cx, 1e-9) << k.what;
    EXPECT_NEAR(CentreOf(arc, 1), k.cy, 1e-9) << k.what;
  }

  // G41 with a direction at (2, 3): the start block carries the direction alone.
  Builder b;
  b.At(2, 3);
  b.Line({{0, 4.0}});
  b.G(1, 1);
  b.G(7, 1);
  b.c.Letter('D', 1);
  b.Centre(0, 1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types()[0], kNcCompStartLeft);
  // The target here is the direction (1, 0), not the point (3, 3) that adding the start would
  // give.
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->compStart.target.coords[0], 1.0);
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->compStart.target.coords[1], 0.0);
  EXPECT_EQ(b.Blocks()[0]->compStart.approach, 1);

  // G40 with a move and a direction: the direction's point, from the line's start (4, 3).
  b.Line({{0, 6.0}});
  b.G(7, 0);
  b.Centre(1, -1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types()[0], kNcCompCancel);
  EXPECT_EQ(b.Blocks()[0]->compCancel.hasPosition, 1);
  // Unlike the start block, the cancel block holds a point: the start (4, 3) plus the direction
  // (0, -1) is (4, 2). X6, the end of the line's own move, does not appear in it.
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->compCancel.target.coords[0], 4.0);
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->compCancel.target.coords[1], 2.0);
}

// Absolute centres: the words get the work offset, a missing word keeps the last centre as it is.
TEST(NcBuildLine, AbsoluteCentreWordsKeepTheLastCentreForMissingWords) {
  Builder b;
  b.c.ctx->workOffset[0] = 1.0;
  b.c.ctx->workOffset[1] = 1.0;
  const double last[4] = {0, 2, 0, 0};
  nc_ctx_set_last_centre(b.c.ctx, last);
  b.At(1, 2);
  b.Line({{0, 2.0}, {1, 1.0}});
  nc_modal_m(b.c.modal, 6) = 1;  // absolute arc centres
  b.G(1, 3);
  b.Centre(0, 1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_FALSE(b.Types().empty());
  const NcBlock* arc = b.Blocks()[0];
  ASSERT_EQ(arc->type, kNcArcCcw);
  // With an offset of 1 on both axes the end is (2 + 1, 1 + 1) = (3, 2) and the centre's X is 1 +
  // 1 = 2. The centre's Y comes from the last centre, already 2 in machine coordinates; adding the
  // offset again would give 3 and the arc would no longer fit its start (1, 2).
  EXPECT_NEAR(arc->arc.target.coords[0], 3.0, 1e-9);
  EXPECT_NEAR(CentreOf(arc, 0), 2.0, 1e-9);
  EXPECT_NEAR(CentreOf(arc, 1), 2.0, 1e-9);
  EXPECT_NEAR(nc_ctx_last_centre(b.c.ctx)[1], 2.0, 1e-9);
}

TEST(NcBuildLine, SkipMove) {
  struct Case {
    const char* what;
    bool h;
    double hv;
    bool p;
    // input counts from 0, so H5 gives 4 and the default of 31 is the input that H32 would name.
    // on is the wanted state, which a negative H turns to 0; sequence is used only with P.
    int input, on, jump, sequence;
  };
  const Case cases[] = {
      {"default input", false, 0, false, 31, 1, 0, 0},
      {"negative H waits for off", true, -3, false, 2, 0, 0, 0},
      {"P jumps", true, 5, true, 4, 1, 1, 100},
  };
  for (const Case& k : cases) {
    Builder b;
    b.At(1, 0);
    b.Line({{0, 5.0}});
    b.G(0, 11);
    if (k.h) b.c.Letter('H', k.hv);
    if (k.p) b.c.Letter('P', 100);
    ASSERT_EQ(b.Build(), 0) << k.what;
    ASSERT_EQ(b.Types(), (std::vector<int>{kNcSkipMove})) << k.what;
    const NcSkipMoveData& s = b.Blocks()[0]->skipMove;
    EXPECT_EQ(s.input, k.input) << k.what;
    EXPECT_EQ(s.wantedState, k.on) << k.what;
    EXPECT_EQ(s.jump, k.jump) << k.what;
    EXPECT_EQ(s.jumpSequence, k.sequence) << k.what;
    EXPECT_DOUBLE_EQ(s.start[0], 1.0) << k.what;
    EXPECT_DOUBLE_EQ(s.target.coords[0], 5.0) << k.what;
    EXPECT_DOUBLE_EQ(s.feed, 5.0) << k.what;
    EXPECT_EQ(s.nested, nullptr) << k.what;
    EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[0], 5.0) << k.what;
  }

  Builder b;
  b.c.ctx->minFeed[0] = 10.0;  // the feed of 5 is too slow for X
  b.Line({{0, 5.0}});
  b.G(0, 11);
  EXPECT_EQ(b.Build(), kNcErrFeedTooSlow);
  EXPECT_TRUE(b.Types().empty());
  b.c.ctx->options |= kNcOptSlowFeeds;
  b.Line({{0, 5.0}});
  b.G(0, 11);
  ASSERT_EQ(b.Build(), 0);
  EXPECT_EQ(b.Blocks()[0]->skipMove.flags, 2);

  // The feed checks are put back as they were so that the G41 line builds, and so that
  // compensation is the one reason left for refusing the skip move after it.
  b.c.ctx->options &= ~kNcOptSlowFeeds;
  b.c.ctx->minFeed[0] = 0.0;
  b.Line({{0, 1.0}});
  b.G(7, 1);
  b.G(1, 1);
  b.c.Letter('D', 1);
  ASSERT_EQ(b.Build(), 0);
  b.Line({{0, 2.0}});
  b.G(0, 11);
  EXPECT_EQ(b.Build(), kNcErrSkipInComp);
  EXPECT_TRUE(b.Types().empty());
}

// Only Z is probed, so a line that also names X or Y is split: first a feed move across at the
// start height, then the probing move in Z from where that one ended.
TEST(NcBuildLine, DigitisingMove) {
  Builder b;
  b.At(0, 0, 0);
  b.Line({{0, 1.0}, {1, 2.0}, {2, -1.0}});
  b.G(0, 24);
  b.c.Letter('Q', 1);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcFeedMove, kNcDigitiseMove}));
  const NcBlock* over = b.Blocks()[0];
  EXPECT_DOUBLE_EQ(over->feedMove.target.coords[0], 1.0);
  EXPECT_DOUBLE_EQ(over->feedMove.target.coords[1], 2.0);
  EXPECT_DOUBLE_EQ(over->feedMove.target.coords[2], 0.0);  // still at the start height
  const NcDigitiseData& d = b.Blocks()[1]->digitise;
  EXPECT_DOUBLE_EQ(d.start[0], 1.0);
  EXPECT_DOUBLE_EQ(d.start[2], 0.0);
  EXPECT_DOUBLE_EQ(d.target.coords[2], -1.0);
  EXPECT_DOUBLE_EQ(d.feed, 5.0);
  EXPECT_EQ(d.flags, 1);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[2], -1.0);

  // Z alone: only the probing move; no Q: no flag.
  b.Line({{2, -2.0}});
  b.G(0, 24);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcDigitiseMove}));
  EXPECT_EQ(b.Blocks()[0]->digitise.flags, 0);

  b.Line({{0, 3.0}});
  b.G(0, 24);
  EXPECT_EQ(b.Build(), kNcErrDigitiseNeedsZ);
  // A line without Z is refused as a whole; the move across is not left behind in the list.
  EXPECT_TRUE(b.Types().empty());
}

// G45-G48 with D1 (radius 0.25): the move is lengthened or shortened by one or two radii.
TEST(NcBuildLine, OffsetMovesLengthenOrShortenTheMove) {
  // x, y and z are the expected end. From (0, 1, 0) with radius 0.25, G45 X2 gives 2 + 0.25 = 2.25
  // and G48 gives 2 - 2 * 0.25 = 1.5. On a negative move lengthening goes further down, to -2.25.
  // In incremental mode a word of 0 is shifted too, and downwards: Y is 1 + 0 - 0.25 = 0.75.
  struct Case {
    const char* what;
    int value;
    bool incremental;
    std::initializer_list<std::pair<int, double>> words;
    double x, y, z;
  };
  const Case cases[] = {
      {"G45 lengthens", 13, false, {{0, 2.0}}, 2.25, 1, 0},
      {"G46 shortens", 14, false, {{0, 2.0}}, 1.75, 1, 0},
      {"G47 lengthens twice", 15, false, {{0, 2.0}}, 2.5, 1, 0},
      {"G48 shortens twice", 16, false, {{0, 2.0}}, 1.5, 1, 0},
      {"G45 on a negative move", 13, false, {{0, -2.0}}, -2.25, 1, 0},
      {"an axis that does not move keeps its place", 13, false, {{0, 2.0}, {1, 1.0}}, 2.25, 1, 0},
      {"incremental: every programmed axis", 13, true, {{0, 1.0}, {1, 0.0}}, 1.25, 0.75, 0},
  };
  for (const Case& k : cases) {
    Builder b;
    b.At(0, 1, 0);
    b.Line(k.words);
    // Group 3 is changed without being marked as programmed, so the line is built as if
    // incremental mode had been set earlier.
    if (k.incremental) nc_modal_g(b.c.modal, 3) = 0;
    b.G(0, k.value);
    b.G(1, 1);
    b.c.Letter('D', 1);
    ASSERT_EQ(b.Build(), 0) << k.what;
    ASSERT_EQ(b.Types(), (std::vector<int>{kNcOffsetNumber, kNcFeedMove})) << k.what;
    EXPECT_EQ(b.Blocks()[0]->offsetNumber, 1) << k.what;
    const NcAxisPos& t = b.Blocks()[1]->feedMove.target;
    EXPECT_DOUBLE_EQ(t.coords[0], k.x) << k.what;
    EXPECT_DOUBLE_EQ(t.coords[1], k.y) << k.what;
    EXPECT_DOUBLE_EQ(t.coords[2], k.z) << k.what;  // Z was not programmed
    EXPECT_EQ(nc_ctx_d_number(b.c.ctx), 1) << k.what;
    EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[0], k.x) << k.what;
  }

  // The offset number stays in force; the next G45 line needs no D.
  Builder b;
  b.Line({{0, 1.0}});
  b.G(0, 13);
  b.G(1, 1);
  EXPECT_EQ(b.Build(), kNcErrCompNeedsD);
  b.Line({{0, 1.0}});
  b.G(0, 13);
  b.G(1, 1);
  b.c.Letter('D', 1);
  ASSERT_EQ(b.Build(), 0);
  b.Line({{0, 3.0}});
  b.G(0, 14);
  b.G(1, 1);
  ASSERT_EQ(b.Build(), 0);
  // G46 shortens: 3 - 0.25 = 2.75. The move is the first block because a line without D makes no
  // offset number block.
  EXPECT_DOUBLE_EQ(b.Blocks()[0]->feedMove.target.coords[0], 2.75);

  // An arc by radius: the radius grows with the move.
  b.At(0, 0);
  b.Line({{0, 2.0}, {1, 0.0}});
  b.G(0, 13);
  b.G(1, 2);
  b.c.Letter('R', 1.0);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_FALSE(b.Types().empty());
  const NcBlock* arc = b.Blocks()[0];
  ASSERT_EQ(arc->type, kNcArcCw);
  EXPECT_DOUBLE_EQ(arc->arc.target.coords[0], 2.25);
  // The arc starts at the origin, so the centre's distance from (0, 0) is the radius whether the
  // centre is kept relative or absolute: 1 + 0.25 = 1.25.
  const double r = std::hypot(arc->arc.centre.coords[0], arc->arc.centre.coords[1]);
  EXPECT_NEAR(r, 1.25, 1e-9);
}

// Scaled planes: a mirrored plane reverses the arc, a non-uniformly scaled one cuts the arc at
// the smaller factor and finishes the larger axis's travel with a straight move.
TEST(NcBuildLine, ArcsInScaledPlanes) {
  // Each expected point is the unscaled one times the factors. With X twice Y the arc is cut at
  // factor 1, ending at (1, 1) around (1, 0), and a straight move covers the X still to go, from 1
  // to 2.
  struct Case {
    const char* what;
    double fx, fy;
    int motion;
    bool byRadius;
    int type;
    double tx, ty;  // the arc's end
    double cx, cy;  // its centre
    bool rest;      // a straight move on to (restX, ty)
    double restX;
  };
  const Case cases[] = {
      {"uniform by radius", 2, 2, 2, true, kNcArcCw, 2, 2, 2, 0, false, 0},
      {"mirrored by radius", -1, 1, 2, true, kNcArcCcw, -1, 1, -1, 0, false, 0},
      {"mirrored by centre", -1, 1, 2, false, kNcArcCcw, -1, 1, -1, 0, false, 0},
      {"X twice Y by centre", 2, 1, 2, false, kNcArcCw, 1, 1, 1, 0, true, 2},
      {"X twice Y by radius", 2, 1, 2, true, kNcArcCw, 1, 1, 1, 0, true, 2},
  };
  for (const Case& k : cases) {
    Builder b;
    const double centre[4] = {0, 0, 0, 0};
    const double factors[4] = {k.fx, k.fy, 1, 1};
    ASSERT_EQ(nc_scaling_set(b.c.ctx, centre, factors), 0);
    b.At(0, 0);
    // A clockwise quarter from (0, 0) to (1, 1) around (1, 0), before scaling.
    b.Line({{0, 1.0}, {1, 1.0}});
    b.G(1, k.motion);
    if (k.byRadius)
      b.c.Letter('R', 1.0);
    else
      b.Centre(0, 1.0);
    ASSERT_EQ(b.Build(), 0) << k.what;
    auto blocks = b.Blocks();
    ASSERT_EQ(blocks.size(), k.rest ? 2u : 1u) << k.what;
    const NcBlock* arc = blocks[0];
    EXPECT_EQ(arc->type, k.type) << k.what;
    EXPECT_NEAR(arc->arc.target.coords[0], k.tx, 1e-9) << k.what;
    EXPECT_NEAR(arc->arc.target.coords[1], k.ty, 1e-9) << k.what;
    EXPECT_NEAR(CentreOf(arc, 0), k.cx, 1e-9) << k.what;
    EXPECT_NEAR(CentreOf(arc, 1), k.cy, 1e-9) << k.what;
    const double end = k.rest ? k.restX : k.tx;
    if (k.rest) {
      const NcBlock* mv = blocks[1];
      ASSERT_EQ(mv->type, kNcFeedMove) << k.what;
      // The straight move has to begin exactly where the arc ended, or the path would have a gap.
      EXPECT_NEAR(mv->feedMove.start[0], k.tx, 1e-9) << k.what;
      EXPECT_NEAR(mv->feedMove.target.coords[0], k.restX, 1e-9) << k.what;
      EXPECT_NEAR(mv->feedMove.target.coords[1], k.ty, 1e-9) << k.what;
    }
    EXPECT_NEAR(nc_ctx_program_pos(b.c.ctx)[0], end, 1e-9) << k.what;
  }
}

// Custom codes are called at the five stages of the build; 2049 ends a handler's calls for the
// line, 2050 ends the line, anything else is the line's error.
namespace custom {
// The handlers are plain functions with no data of their own, so what they record and what they
// answer is kept in globals. Each use has to clear calls first, or the entries of the case before
// would still be there.
std::vector<std::pair<int, int>> calls;  // (handler, stage)
// Indexed by handler, then stage; 0 lets the build go on.
int answerAt[2][5];
int Handler(int which, int stage, NcBlockList* out) {
  calls.emplace_back(which, stage);
  // The block is queued before the answer is returned, so it is in the list even when the answer
  // ends the line.
  if (stage == 0 && which == 0) nc_block_list_push_back(out, nc_block_new_dwell(1.0));
  return answerAt[which][stage];
}
// The callback does not say which code it was called for, so each handler needs a function of its
// own to record its number.
int First(int stage, NcContext*, NcBlockList* out) { return Handler(0, stage, out); }
int Second(int stage, NcContext*, NcBlockList* out) { return Handler(1, stage, out); }
}  // namespace custom

TEST(NcBuildLine, CustomCodeStages) {
  // The first number chooses the M group, 0 for group 11 and 1 for group 12, and the second is the
  // code's bit in that group. The line below sets bits 2 and 5 to reach these two handlers.
  const CtlCustomCode codes[] = {{0, 2, &custom::First}, {1, 5, &custom::Second}};
  struct Case {
    const char* what;
    // Handler which gives answer at this stage; every other call answers 0. 2049 from the second
    // handler at stage 1 stops only that handler, while the first is still called at stages 2 to
    // 4. 2050 from the first at stage 0 ends the line before the second is called at all, and the
    // result is still 0.
    int which, stage, answer;
    int result;
    std::vector<std::pair<int, int>> calls;
    std::vector<int> types;
  };
  using C = std::vector<std::pair<int, int>>;
  // The speed block is made before the handlers of stage 2 are called and the move after them,
  // which is why the error at stage 2 leaves the dwell and the speed but no move.
  const std::vector<int> all = {kNcDwell, kNcSpindleSpeed, kNcFeedMove};
  const Case cases[] = {
      {"every stage", 0, 0, 0, 0,
       C{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {1, 4}}, all},
      {"2049 at stage 1", 1, 1, kNcCustomDone, 0,
       C{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {0, 3}, {0, 4}}, all},
      {"2050 at stage 0", 0, 0, kNcCustomLineDone, 0, C{{0, 0}}, {kNcDwell}},
      {"error at stage 2", 1, 2, kNcErrUnknownCode, kNcErrUnknownCode,
       C{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}, {kNcDwell, kNcSpindleSpeed}},
  };
  for (const Case& k : cases) {
    Builder b;
    nc_ctx_set_custom_codes(b.c.ctx, codes, 2);
    custom::calls.clear();
    std::memset(custom::answerAt, 0, sizeof custom::answerAt);
    custom::answerAt[k.which][k.stage] = k.answer;
    b.Line({{0, 1.0}});
    b.G(1, 1);
    b.c.Letter('S', 1000);
    b.M(11, 1 << 2);
    b.M(12, 1 << 5 | 1 << 7);  // code 7 of group 1 has no handler
    EXPECT_EQ(b.Build(), k.result) << k.what;
    EXPECT_EQ(custom::calls, k.calls) << k.what;
    EXPECT_EQ(b.Types(), k.types) << k.what;
  }

  // Without M group 11 or 12 on the line no handler is called.
  Builder b;
  nc_ctx_set_custom_codes(b.c.ctx, codes, 2);
  custom::calls.clear();
  b.Line({{0, 1.0}});
  ASSERT_EQ(b.Build(), 0);
  EXPECT_TRUE(custom::calls.empty());
}

TEST(NcBuildLine, ToolLengthAndFeedErrors) {
  struct Case {
    const char* what;
    int code;
    void (*setup)(Builder&);
  };
  const Case cases[] = {
      {"G43 with tool heights set", kNcErrToolHeights,
       [](Builder& b) {
         b.c.ctx->toolLengthMode = 3;
         b.c.ctx->tool = 2;
         b.c.ctx->toolLengths[2][2] = 1.5;
         b.G(8, 1);
         b.c.Letter('H', 1);
       }},
      {"G43 by tool above 20", kNcErrInvalidT,
       [](Builder& b) {
         // 21 is the first tool number refused; 20 is accepted further down.
         b.G(8, 3);
         b.c.Letter('T', 21);
       }},
      {"G43 by a negative tool", kNcErrInvalidT,
       [](Builder& b) {
         b.G(8, 3);
         b.c.Letter('T', -1);
       }},
      {"G43 without any H", kNcErrToolOffsetNeedsH, [](Builder& b) { b.G(8, 1); }},
      {"feed below the axis minimum", kNcErrFeedTooSlow,
       [](Builder& b) {
         b.c.ctx->minFeed[1] = 6.0;
         // Goes to the fixture directly, replacing the empty line started by the loop with one
         // that has an axis word.
         b.c.Line({{1, 1.0}});
         b.G(1, 1);
       }},
      {"arc feed below a plane axis's minimum", kNcErrFeedTooSlow,
       [](Builder& b) {
         b.c.ctx->minFeed[1] = 6.0;
         b.c.Line({{0, 2.0}});
         b.G(1, 2);
         b.Centre(0, 1.0);
       }},
  };
  for (const Case& k : cases) {
    Builder b;
    b.Line();
    k.setup(b);
    EXPECT_EQ(b.Build(), k.code) << k.what;
    EXPECT_TRUE(b.Types().empty()) << k.what;
  }

  // G43 by tool 20 is accepted; the mode leaves G43 H usable while all heights are zero.
  Builder b;
  b.Line();
  b.G(8, 3);
  b.c.Letter('T', 20);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcToolLength2}));
  // The tool number is stored with its bits inverted: ~20 is -21. This is negative for every tool
  // from 0 up, as ~0 is -1, where a plain minus sign would leave tool 0 at 0.
  EXPECT_EQ(b.Blocks()[0]->toolLength.offset, ~20);
  b.Line();
  b.G(8, 1);
  b.c.Letter('H', 1);
  ASSERT_EQ(b.Build(), 0);
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcToolLength1}));
}

TEST(NcBuildLine, PlaySoundOptionsKeepTheirNumbers) {
  // The mode is the sum of the option bits: L3 and W give 0x04 + 0x02 = 0x06. L without a number
  // keeps its bit and sets the value to -1. C adds no bit, so the track case is 0x20 + 0x04 =
  // 0x24, and its name is kept as written with the blanks around it removed.
  struct Case {
    const char* line;
    int mode, value, track;
    const char* name;
  };
  const Case cases[] = {
      {"M101 (chime)", 0x00, 0, 0, "chime"},
      {"M101 (chime,D500,S)", 0x11, 500, 0, "chime"},
      {"M101 (chime, L3, W)", 0x06, 3, 0, "chime"},
      {"M101 (chime,L)", 0x04, -1, 0, "chime"},
      {"M101 ( cd:7 ,C,L2)", 0x24, 2, 7, "cd:7"},
  };
  for (const Case& k : cases) {
    Builder b;
    b.Line();
    b.M(7, 2);
    nc_ctx_set_line_text(b.c.ctx, k.line);
    ASSERT_EQ(b.Build(), 0) << k.line;
    ASSERT_EQ(b.Types(), (std::vector<int>{kNcSound})) << k.line;
    const NcSoundData& s = b.Blocks()[0]->sound;
    EXPECT_EQ(s.mode, k.mode) << k.line;
    EXPECT_EQ(s.value, k.value) << k.line;
    EXPECT_EQ(s.track, k.track) << k.line;
    EXPECT_STREQ(s.name, k.name) << k.line;
  }
}

// With polar input on, X is the radius and Y the angle. Programming the mode again must not clear
// the radius: 2 at 90 degrees is (0, 2), while a lost radius would give Y 0. The comparison allows
// 1e-12 because the cosine of 90 degrees does not come out as exactly 0.
TEST(NcBuildLine, PolarOnAgainInTheSamePlaneKeepsTheRadius) {
  Builder b;
  b.Line({{0, 2.0}, {1, 0.0}});  // radius 2 at 0 degrees
  b.G(17, 1);
  b.G(1, 1);
  ASSERT_EQ(b.Build(), 0);
  EXPECT_DOUBLE_EQ(nc_ctx_program_pos(b.c.ctx)[0], 2.0);
  b.Line({{1, 90.0}});  // the angle alone: the radius of the line before
  b.G(17, 1);
  ASSERT_EQ(b.Build(), 0);
  EXPECT_NEAR(nc_ctx_program_pos(b.c.ctx)[0], 0.0, 1e-12);
  EXPECT_NEAR(nc_ctx_program_pos(b.c.ctx)[1], 2.0, 1e-12);
}

TEST(NcBuildLine, ChainingUnderCompensationSuspendsItWithAWarning) {
  Builder b;
  b.Line({{0, 1.0}});
  b.G(7, 1);
  b.G(1, 1);
  b.c.Letter('D', 1);
  ASSERT_EQ(b.Build(), 0);
  b.Line();
  b.M(3, 0);
  ASSERT_EQ(b.Build(), 0);
  // Compensation is ended before the chain and its state is given again by the last block, whose
  // value 1 is the one G41 has in group 7. The warning does not stop the build, which still
  // returns 0.
  ASSERT_EQ(b.Types(), (std::vector<int>{kNcCompEnd, kNcMessage, kNcChain, kNcSync, kNcCompState}));
  EXPECT_STREQ(b.Blocks()[1]->message.text,
               "Warning! Cutter Comp should be cancelled before Program End");
  EXPECT_EQ(b.Blocks()[4]->compState, 1);
}

}  // namespace
}  // namespace veld
