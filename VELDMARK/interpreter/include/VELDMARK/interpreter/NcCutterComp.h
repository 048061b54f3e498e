#pragma once
// Cutter compensation look-ahead: motion blocks in the compensation plane are offset by the tool
// radius and joined at their corners; non-motion blocks between two motions are held and released
// between them so the program order never changes.

#include <cstdint>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Vec.h"

namespace veld {

inline constexpr int kNcCompPoolSize = 34;
inline constexpr int kNcCompLookaheadMax = 32;

// Interpreter error codes the look-ahead answers.
inline constexpr int kNcErrCompOutOfMemory = 8;        // "Out of Memory Error"
inline constexpr int kNcErrCompTangentsParallel = 14;  // "No Intersection found where one was required"
inline constexpr int kNcErrCompCirclesApart = 15;      // same text
inline constexpr int kNcErrCompArcOffsetChange = 16;   // "Can't start Cutter Comp. or change offsets on arc"

// Entry flags.
inline constexpr uint32_t kNcCompStartRadiusZero = 1u << 0;
inline constexpr uint32_t kNcCompEndRadiusZero = 1u << 1;
inline constexpr uint32_t kNcCompRecornered = 1u << 2;
inline constexpr uint32_t kNcCompNoPlaneMotion = 1u << 3;

struct NcCompEntry {
  NcBlock* own;           // the motion block; none for a free slot
  NcBlockList generated;  // own block plus the moves added before or after it
  NcBlockList held;       // non-motion blocks that came between the previous motion and this one
  int32_t line;           // 1 straight move, 0 arc
  int32_t invalid;
  int32_t side;  // left-hand flag for corner classification
  int32_t endFixed;
  int32_t closed;
  Vec2 progStart, progEnd;
  Vec2 compStart, startOffset;
  double startRadius;
  Vec2 compEnd, endOffset;
  double endRadius;
  double progRadius, compRadius;
  Vec2 centre;
  Vec2 startDir, endDir;
  Vec2 progStartTan, progEndTan;
  int32_t prevMode, mode;
  uint32_t flags;
  NcCompEntry* doneNext;
};

// Radius of an offset number (a negative number reads the second radius table); the context
// provides it. No function: every radius is 0.
using NcCompRadiusFn = double (*)(void* user, int offsetNumber);
// Prepares an arc again after its end point or centre changed (sweep, step angle); answers 0 or
// an interpreter error code. No function: the arc is left as closed.
using NcCompArcFn = int (*)(void* user, NcBlock* arc);

struct NcCompState {
  int32_t buildSide;  // 0 none, 1 left, 2 right
  int32_t buildPlane;
  int32_t mode;  // 0 off, 1 left, 2 right, 3 cancelling, 4 suspended
  int32_t cancelSide;  // side that was active when cancelling started (offsets of mode 3)
  int32_t plane, axis1, axis2;
  uint8_t planeMask;
  int32_t offsetNumber;
  Vec2 direction;
  int32_t vectorGiven;
  Vec2 lastPos;
  int32_t lastPosValid;
  NcCompEntry pool[kNcCompPoolSize];
  int32_t nextSlot;
  NcCompEntry* pending;
  NcCompEntry* next;
  double turn, sideTurn;
  int32_t prevWasFeed;
  double lastFeed;
  double lastRadius;
  int32_t prevEntryMode;
  struct {
    NcCompEntry* head;
    NcCompEntry* tail;
    int32_t count;
  } done;
  int32_t flush;
  int32_t offsetGiven;
  NcBlock* savedWarning;

  NcCompRadiusFn radius;
  NcCompArcFn prepareArc;
  void* user;
};

// Precalc buffer size: finished entries that wait before release (1-32; run start sets 1).
bool comp_set_lookahead(int n);
int comp_lookahead();

// Frees every block the state holds and zeroes it (the radius and arc hooks are kept).
void comp_reset(NcCompState* st);
// Keeps msg as the warning to insert at the next forced flush (frees any earlier one).
void comp_save_warning(NcCompState* st, NcBlock* msg);

// One block leaving the expansion step: start/change blocks (35, 36) and resume (51) set the mode,
// every block is routed to the output list, the hold list or the look-ahead. An error of the
// look-ahead becomes a stop-with-error block (type 45) on the hold list. Answers that error or 0.
int comp_expand_block(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold);
// Look-ahead step for types 1, 3-6, 37, 38, 45, 47, 49 and 52 while the mode is 1, 2 or 3.
int comp_process_block(NcCompState* st, NcBlock* b, NcBlockList* out, NcBlockList* hold);

// Corner between the pending and the next entry; 0 or 8, 14, 15 or an arc-preparation error.
int comp_corner(NcCompState* st);
int comp_corner_inside(NcCompState* st);
int comp_corner_extend(NcCompState* st);
int comp_corner_chamfer(NcCompState* st);
int comp_corner_reversal(NcCompState* st);
int comp_recorner_straight(NcCompState* st);

}  // namespace veld
