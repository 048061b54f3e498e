// Canned-cycle expansion and step generation.
#include "VELDMARK/interpreter/NcCycles.h"

#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {

namespace cycle_detail {

// Expands a canned cycle into moves, one step at a time. The cycle is checked for its required
// words and wrapped in a generator, whose step function emits the next part of the drilling
// sequence and advances the state kept in the cycle block. When a repetition ends, the state is
// reset for the next hole until the repeat count is reached. Requeued blocks run last in, first
// out, so a step that emits several blocks lists them in reverse running order.
constexpr double kPeckClearance = 0.0005;
constexpr double kBoreRetractFactor = 1.6;

struct Emitter {
  NcInterpHost* host;
  NcContext* ctx;
  // A Z-only move in machine coordinates from the start of the line, which then moves there.
  void Z(double z, bool rapid, double feed) {
    NcAxisPos t{};
    t.coords[2] = z;
    t.mask = 4;
    t.mode = kNcPosMachine;
    NcBlock* b = rapid ? nc_block_new_rapid_move(&t, ctx->startPos)
                       : nc_block_new_feed_move(&t, feed, ctx->startPos, 0);
    // Updated only after the block is built, because the block needs the old Z as its start. Later
    // moves then begin at the new height.
    ctx->startPos[2] = z;
    ctx->programPos[2] = z;
    nc_requeue_block(host, b);
  }
  void Rapid(double z) { Z(z, true, 0.0); }
  void Feed(double z, double feed) { Z(z, false, feed); }
  void Dwell(double seconds) { nc_requeue_block(host, nc_block_new_dwell(seconds)); }
  void Spindle(int state) { nc_requeue_block(host, nc_block_new_spindle(state)); }
  void Pause() { nc_requeue_block(host, nc_block_alloc(kNcPause)); }
};

// Emits one step of the sequence and sets the next step state (-1: the repetition ends).
void Sequence(Emitter& e, NcCycleData& c) {
  NcContext* ctx = e.ctx;
  const double R = ctx->cycleR;
  const double D = ctx->cycleDepthZ;
  const double I = ctx->cycleInitialZ;
  const double P = ctx->cycleP;
  const double Q = ctx->cycleQ;
  const double F = c.feed;
  // The final retract level: the initial height or only the R plane.
  const double back = c.returnToInitial ? I : R;
  const int s = c.stepState;
  int next = s + 1;
  switch (c.kind) {
    case 4:
      if (s == 0) e.Rapid(R);
      else if (s == 1) e.Feed(D, F);
      else { e.Rapid(back); next = -1; }
      break;
    // The dwell is requeued after the retract and so runs before it, at the bottom of the hole.
    case 5:
      if (s == 0) e.Rapid(R);
      else if (s == 1) e.Feed(D, F);
      else { e.Rapid(back); e.Dwell(P); next = -1; }
      break;
    case 8:
    case 12:
      if (s == 0) e.Rapid(R);
      else if (s == 1) e.Feed(D, F);
      else if (s == 2) {
        e.Feed(R, F);
        if (c.kind == 12) e.Dwell(P);
        // Any state above 2 reaches the last branch, a rapid from R up to the initial level;
        // without that return the hole ends at R.
        next = c.returnToInitial ? 4 : -1;
      } else { e.Rapid(I); next = -1; }
      break;
    case 7:
      // Feeds out faster than in: a feed of 100 retracts at 160.
      if (s == 0) e.Rapid(R);
      else if (s == 1) e.Feed(D, F);
      else if (s == 2) { e.Feed(R, F * kBoreRetractFactor); next = c.returnToInitial ? 3 : -1; }
      else { e.Rapid(I); next = -1; }
      break;
    case 9:
      // The counter remembers the spindle state before the stop, so the last step restores the
      // same state; 0 means it was not turning, and both stop and restart are skipped.
      if (s == 0) { e.Rapid(R); c.counter = ctx->spindleState; }
      else if (s == 1) e.Feed(D, F);
      else if (s == 2) { if (c.counter != 0) e.Spindle(0); }
      else {
        // Runs as: dwell or pause, retract, spindle restart.
        if (c.counter != 0) e.Spindle(c.counter);
        e.Rapid(back);
        if (ctx->cycleFlags & kNcCycP) e.Dwell(P); else e.Pause();
        next = -1;
      }
      break;
    case 6:
      if (s == 0) {
        e.Rapid(R);
        // The counter is 0 only at the start of a hole, where there is no earlier peck to return
        // to, so step 1 is skipped.
        if (c.counter == 0) { c.counter = 1; next = 2; }
      } else if (s == 1) {
        // Returns to just above the depth already cut. With R 2 and Q 5 the first peck ends at -3,
        // so this rapid stops at -2.9995.
        e.Rapid(R - (c.counter - 1) * Q + kPeckClearance);
      } else if (s == 2) {
        const double z = R - c.counter * Q;
        // With R 2, Q 5 and depth -10 the pecks go to -3 and -8; the next would be -13, so the
        // last feed goes to -10. The tolerance makes a peck that lands practically on the depth
        // the final one.
        if (z >= D + LinearTolerance()) { e.Feed(z, F); ++c.counter; next = 0; }
        else { e.Feed(D, F); next = 3; }
      } else { e.Rapid(back); next = -1; }
      break;
    default:  // 10, 11: nothing to do
      next = -1;
      break;
  }
  c.stepState = next;
}

}  // namespace cycle_detail

int nc_cycle_required_words(int kind, uint32_t flags, const NcContext* ctx) {
  bool z = false, r = false, q = false, p = false;
  switch (kind) {
    case 4: case 7: case 8: case 9: case 13: z = r = true; break;
    case 5: case 12: z = r = p = true; break;
    case 6: z = r = q = true; break;
    default: break;
  }
  // The first missing word in the order Z, R, Q, P decides the error. Kinds not listed above need
  // none.
  if (z && !(flags & kNcCycDepthZ)) return kNcErrZRequired;
  if (r && !(flags & kNcCycR)) return kNcErrRRequired;
  if (q && !(flags & kNcCycQ)) return kNcErrQRequired;
  if (p && !(flags & kNcCycP)) return kNcErrPRequired;
  if (kind == 6 && ctx->cycleQ < 2.0 * ctx->positionTol) return kNcErrQTooSmall;
  return 0;
}

NcBlock* nc_cycle_expand(NcInterpreter* interp, NcBlock* cycle) {
  NcContext* ctx = nc_interp_host(interp)->context;
  int code = nc_cycle_required_words(cycle->cycle.kind, ctx->cycleFlags, ctx);
  // nc_cycle_step calls the tapping handler without a test, so a missing handler has to be caught
  // here.
  if (code == 0 && cycle->cycle.kind == 13 && ctx->rigidTap == nullptr) {
    code = kNcErrTappingNotSupported;
  }
  NcBlock* out = code != 0 ? nc_block_new_error(cycle, code, nc_error_text(code))
                           : nc_block_new_object(3, 0, cycle, nc_cycle_step);
  // If no block could be allocated, the caller gets the cycle itself back.
  return out != nullptr ? out : cycle;
}

int nc_cycle_step(NcInterpreter* interp, NcBlock* gen) {
  auto* cycleBlock = static_cast<NcBlock*>(gen->object.object);
  // A null interpreter asks for release: the generator owns the cycle block and frees it here.
  if (interp == nullptr) {
    nc_block_free(cycleBlock);
    gen->object.object = nullptr;
    return 1;
  }
  NcInterpHost* host = nc_interp_host(interp);
  NcContext* ctx = host->context;
  NcCycleData& c = cycleBlock->cycle;
  cycle_detail::Emitter e{host, ctx};
  NcBlock* toHole = nullptr;
  // True only at the first step of a later pass, so the first hole gets no positioning move from
  // here.
  if (c.stepState == 0 && c.passes > 0 && (c.hole.mode & 0xF) == kNcPosRelative &&
      (c.hole.mask & 0xF) != 0) {
    // The next hole of a row of equally spaced holes.
    NcAxisPos t = c.hole;
    nc_modal_merge_axes(ctx, &t, ctx->startPos);
    // Drops Z, so the travel between holes leaves the height alone.
    t.mask = static_cast<uint8_t>(t.mask & ~4u);
    nc_ctx_update_program_pos(ctx, &t);
    toHole = nc_block_new_rapid_move(&t, ctx->startPos);
  }
  // Must follow the building of the hole move, which needs the old start; the Z moves below then
  // start over the new hole.
  nc_ctx_set_start_pos(ctx, ctx->programPos);
  if (c.kind == 13) {
    // The handler drives c.stepState itself; the pass ends when it leaves -1 there.
    ctx->rigidTap(interp, cycleBlock);
  } else {
    cycle_detail::Sequence(e, c);
  }
  // Requeued last, so the move to the hole runs before the step's moves.
  if (toHole != nullptr) nc_requeue_block(host, toHole);
  if (c.stepState == -1) {
    ++c.passes;
    c.counter = 0;
    // Checked after the pass, so a repeat count of 0 still makes one hole, and 3 restarts twice.
    if (c.passes >= c.repeat) {
      gen->object.step = -1;
    } else {
      c.stepState = 0;
    }
  }
  return 1;
}

}  // namespace veld
