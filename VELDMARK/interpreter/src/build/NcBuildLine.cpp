// The block builder: one parsed line becomes its blocks, in a fixed order.

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcArcs.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcBuildText.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {

namespace build_detail {

bool Has(const NcModalState* m, char c) { return (m->letters >> (c - 'A')) & 1u; }
// Reading a word also removes its letter, so a later Has on the same line is false. That is how a
// word used by one step stays hidden from the steps after it.
double Take(NcModalState* m, char c) { return nc_modal_take_letter(m, c - 'A'); }
// The letter's whole part, the letter taken: 0, or 1063 when the value lies beyond the int range.
int TakeWhole(NcModalState* m, char c, int* value) {
  return nc_whole_number(Take(m, c), value) ? 0 : kNcErrOutOfRange;
}
// An offset register number (D, H), the letter taken: 0, or 1063 beyond the registers.
int TakeRegister(NcModalState* m, char c, int* value) {
  return nc_offset_register_number(Take(m, c), value) ? 0 : kNcErrOutOfRange;
}
// A repeat count (L): a whole number from 1.
int TakeCount(NcModalState* m, char c, int* value) {
  const double count = Take(m, c);
  // The negated test also turns away a NaN, for which every comparison is false. 0 and 2.5 fail
  // here as well.
  if (!(count >= 1.0 && count == std::trunc(count)) || !nc_whole_number(count, value)) return kNcErrOutOfRange;
  return 0;
}
bool GGiven(const NcModalState* m, int n) { return (m->gPresent >> n) & 1u; }
bool MGiven(const NcModalState* m, int n) { return (m->mPresent >> n) & 1u; }

// Turns a failed allocation into an error code, which lets callers nest the block's constructor
// directly in the call.
int Push(NcBlockList* out, NcBlock* b) {
  if (b == nullptr) return kNcErrBlockAlloc;
  nc_block_list_push_back(out, b);
  return 0;
}

// The on codes are read from M group 1 and the off codes from group 2. Value 0 is the auxiliary
// switch, and 10 and 11 on or 10 off drive the spindle. Value 1 takes its output from H, counted
// from 1, and the remaining values map to output v - 2, so 5 is output 3.
int Switch(NcContext* ctx, NcBlockList* out, bool on) {
  NcModalState* m = ctx->modal;
  const int v = nc_modal_m(m, on ? 1 : 2);
  if (v == 0) return Push(out, nc_block_new_aux_switch(on ? 1 : 0));
  if (on && (v == 10 || v == 11)) {
    ctx->spindleState = v == 10 ? 1 : 2;
    return Push(out, nc_block_new_spindle(ctx->spindleState));
  }
  if (!on && v == 10) {
    ctx->spindleState = 0;
    return Push(out, nc_block_new_spindle(0));
  }
  int output = 1;
  if (v == 1) {
    // Without an H word the code works on output 1.
    int h = 2;
    if (Has(m, 'H') && TakeWhole(m, 'H', &h) != 0) return kNcErrOutOfRange;
    output = h - 1;
  } else {
    output = v - 2;
  }
  // Catches H0, which would give output -1, and numbers past the 512 output bits before the
  // context is touched.
  if (output < 0 || output >= 512) return kNcErrUnknownAddress;
  nc_ctx_set_output_bit(ctx, output, on);
  return Push(out, nc_block_new_output(on ? 1 : 0, output));
}

}  // namespace build_detail

using namespace build_detail;

// Compares the feed in force with the minimum of each axis in the mask. A feed that is too low is
// an error unless the slow-feed option is on; then the call succeeds with too_slow set, and the
// callers store that as flag 2 in their move block.
int nc_check_min_feed(int axis_mask, NcContext* ctx, bool* too_slow) {
  *too_slow = false;
  const double feed = nc_ctx_get_feed(ctx);
  for (int i = 0; i < 4 && i < nc_ctx_axis_count(ctx); ++i) {
    if (((axis_mask >> i) & 1) && feed + AngularTolerance() < ctx->minFeed[i]) *too_slow = true;
  }
  if (*too_slow && (ctx->options & kNcOptSlowFeeds) == 0) return kNcErrFeedTooSlow;
  return 0;
}

// Groups 11 and 12 hold bit sets of up to 16 custom codes, and each bit still set has its handler
// called at every stage. kNcCustomDone retires the code, 0 keeps it for the next stage, and any
// other result ends the loop and goes to the caller.
int nc_call_custom_codes(NcContext* ctx, int stage, NcBlockList* out, bool* more) {
  NcModalState* m = ctx->modal;
  *more = MGiven(m, 11) || MGiven(m, 12);
  if (!*more) return 0;
  for (int kind = 0; kind < 2; ++kind) {
    // A reference, so that clearing a bit below also holds for the later stages of the line.
    int32_t& bits = nc_modal_m(m, 11 + kind);
    for (int n = 0; n < 16; ++n) {
      if (((bits >> n) & 1) == 0) continue;
      NcCustomCodeFn fn = nc_ctx_find_custom_code(ctx, kind, n);
      // A code without a handler is passed over without an error, and its bit stays set.
      if (fn == nullptr) continue;
      int r = fn(stage, ctx, out);
      if (r == kNcCustomDone) {
        bits &= ~(1 << n);
      } else if (r != 0) {
        return r;
      }
    }
  }
  return 0;
}

// Returns the block through out and leaves pushing it to the caller. The null check at the end
// covers the allocation of every case, so the cases need not test for it themselves.
int nc_build_program_flow(NcContext* ctx, NcBlock** out) {
  NcModalState* m = ctx->modal;
  m->mPresent &= ~1u;
  *out = nullptr;
  const int line = nc_ctx_current_line(ctx);
  switch (nc_modal_m(m, 0)) {
    case 0: *out = nc_block_alloc(kNcEndOfProgram); break;
    case 1:
      *out = nc_block_alloc(kNcPause);
      // Without a Q word the pause block keeps the resync value it was allocated with.
      if (*out != nullptr && Has(m, 'Q'))
        (*out)->resync = std::fabs(Take(m, 'Q') - 1.0) <= LinearTolerance();
      break;
    case 2: {
      if (!Has(m, 'P')) return kNcErrNoSubprogram;
      int p = 0;
      // One call is the default; TakeCount refuses L0 and fractions.
      int l = 1;
      if (TakeWhole(m, 'P', &p) != 0 || (Has(m, 'L') && TakeCount(m, 'L', &l) != 0)) return kNcErrOutOfRange;
      // No sub-program has a negative number; -1 stands for the lines of a source a line opened.
      if (p < 0) return kNcErrOutOfRange;
      *out = nc_block_new_sub_call(line, p, l);
      break;
    }
    case 3:
      // Three forms share this code: no P returns from a sub-program, P alone jumps to a sequence
      // number, and P with H jumps on an input. The size of H gives the input, counted from 1, and
      // its sign the level, so H-5 means input 4 at level 0.
      if (!Has(m, 'P')) {
        *out = nc_block_alloc(kNcSubReturn);
      } else if (Has(m, 'H')) {
        int p = 0;
        int h = 0;
        if (TakeWhole(m, 'P', &p) != 0 || TakeWhole(m, 'H', &h) != 0) return kNcErrOutOfRange;
        *out = nc_block_new_input_jump(p, std::abs(h) - 1, h > 0 ? 1 : 0);
      } else {
        int p = 0;
        if (TakeWhole(m, 'P', &p) != 0) return kNcErrOutOfRange;
        *out = nc_block_new_goto_n(p);
      }
      break;
    case 4: {
      // -1 marks a repeat without an L word.
      int l = -1;
      if (Has(m, 'L') && TakeWhole(m, 'L', &l) != 0) return kNcErrOutOfRange;
      *out = nc_block_new_repeat(line, l);
      break;
    }
    case 5: *out = nc_block_alloc(kNcSync); break;
    default: return kNcErrUnknownCode;
  }
  return *out == nullptr ? kNcErrBlockAlloc : 0;
}

// Value 0 cancels, 1 and 2 read the length from an H register, and 3 reads it from the tool table.
// The context is updated before the block is built, together with toolLengthMode, which a later
// line checks when it changes from 3 to 1 or 2.
int nc_build_tool_length(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  m->gPresent &= ~(1u << 8);
  const int v = nc_modal_g(m, 8);
  if (v == 0) {
    nc_ctx_set_tool_length(ctx, 0, 0.0, ctx->toolAxisMask);
    ctx->toolLengthMode = 0;
    return Push(out, nc_block_new_tool_length_cancel(nc_ctx_work_offset(ctx)));
  }
  if (v < 1 || v > 3) return kNcErrUnknownCode;
  int reg = 0;
  int tool = 0;
  if (v == 3) {
    // The tool in use applies unless the line names another with T.
    tool = ctx->tool;
    if (Has(m, 'T') && TakeWhole(m, 'T', &tool) != 0) return kNcErrInvalidT;
    // The tool library always holds tools 0-20.
    if (tool < 0 || tool >= kNcToolTableSize) return kNcErrInvalidT;
    // The complement keeps tools apart from registers, which are positive here: tool 0 becomes -1
    // and tool 5 becomes -6, so tool 0 stays distinguishable.
    reg = ~tool;
  } else {
    if (Has(m, 'H')) {
      int h = 0;
      if (TakeRegister(m, 'H', &h) != 0) return kNcErrOutOfRange;
      // H is stored in the context, so a later line may repeat the code without it. Register 0
      // counts as no register and is refused.
      nc_ctx_set_h_number(ctx, h);
    }
    reg = nc_ctx_h_number(ctx);
    if (reg == 0) return kNcErrToolOffsetNeedsH;
    // Only a warning: in the other planes the offset still goes on axis mask 4, which is Z.
    if (nc_modal_g(m, 2) != 0) {
      int e = Push(out, nc_block_new_message(1, 0, "G43/G44 not supported in G18 or G19. Z Axis will be offset.", 1));
      if (e != 0) return e;
    }
    // Going straight from mode 3 to a register offset is refused while the current tool has a
    // length of its own; cancelling first resets the mode and lifts this.
    if (ctx->toolLengthMode == 3 && std::fabs(nc_ctx_tool_length(ctx, ctx->tool)) > LinearTolerance())
      return kNcErrToolHeights;
  }
  double amount = v == 3 ? nc_ctx_tool_length(ctx, tool) : nc_ctx_offset_value(ctx, reg);
  // The option zeroes the length only. The mode and the block are still set, so the checks on
  // later lines behave the same.
  if ((ctx->options & kNcOptNoToolOffset) != 0) amount = 0.0;
  nc_ctx_set_tool_length(ctx, v, amount, 4);
  ctx->toolLengthMode = v;
  return Push(out, nc_block_new_tool_length(v == 1 ? kNcToolLength1 : kNcToolLength2,
                                            v == 3 ? 3 : v, reg, 4, nc_ctx_work_offset(ctx)));
}

// Builds the non-modal G code of the line. Its group bit is cleared at once, so the caller has to
// copy the bit and the value beforehand. Cases that move while compensation is active suspend it
// first, and push a comp-state block once their own moves are in the list.
int nc_build_nonmodal(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  NcCompState* st = nc_ctx_comp(ctx);
  m->gPresent &= ~1u;
  const int v = nc_modal_g(m, 0);
  switch (v) {
    case 0: {
      // Seconds by F, or by P when the line gives no F.
      double seconds = 0.0;
      // F is still there because the line builder does not take it as a feed on a dwell line. With
      // neither F nor P the dwell is 0 seconds.
      if (Has(m, 'F')) {
        seconds = Take(m, 'F');
      } else if (Has(m, 'P')) {
        seconds = Take(m, 'P');
      }
      // The dwell is kept in whole milliseconds; a negative one is no dwell at all.
      if (!nc_dwell_seconds_valid(seconds)) return kNcErrOutOfRange;
      return Push(out, nc_block_new_dwell(seconds));
    }
    case 3: {
      if (!Has(m, 'L')) return kNcErrG10NeedsL;
      int l = 0;
      if (TakeWhole(m, 'L', &l) != 0) return kNcErrOutOfRange;
      // Presence is passed along with the values, so that R0 can be told from a missing R.
      bool h = Has(m, 'H'), p = Has(m, 'P'), r = Has(m, 'R');
      int hv = 0;
      int pv = 0;
      if ((h && TakeWhole(m, 'H', &hv) != 0) || (p && TakeWhole(m, 'P', &pv) != 0)) return kNcErrOutOfRange;
      double rv = r ? Take(m, 'R') : 0.0;
      return Push(out, nc_block_new_set_data(l, h, p, r, hv, pv, rv));
    }
    case 11: {
      // Skip move: a feed move that watches an input and may jump when it trips.
      if (st->buildSide != 0) return kNcErrSkipInComp;
      // The default of 32 means input 31 at level 1. A negative H selects level 0, as in the input
      // jump.
      int h = 32;
      if (Has(m, 'H') && TakeWhole(m, 'H', &h) != 0) return kNcErrOutOfRange;
      const bool jump = Has(m, 'P');
      int sequence = 0;
      if (jump && TakeWhole(m, 'P', &sequence) != 0) return kNcErrOutOfRange;
      double start[4];
      std::memcpy(start, nc_ctx_program_pos(ctx), sizeof start);
      NcAxisPos t{};
      nc_modal_get_target(m, &t);
      nc_modal_merge_axes(ctx, &t, start);
      bool slow = false;
      // Checked before the block is made, so a refused feed leaves nothing to free and the program
      // position unchanged.
      int e = nc_check_min_feed(t.mask, ctx, &slow);
      if (e != 0) return e;
      NcBlock* b = nc_block_new_skip_move(&t, start, nc_ctx_get_feed(ctx), std::abs(h) - 1,
                                          h > 0 ? 1 : 0, jump ? 1 : 0, sequence, nullptr);
      if (b == nullptr) return kNcErrBlockAlloc;
      b->skipMove.flags = slow ? 2 : 0;
      nc_ctx_update_program_pos(ctx, &t);
      nc_block_list_push_back(out, b);
      return 0;
    }
    case 12: return nc_build_corner_move(ctx, out);
    case 13:
    case 14:
    case 15:
    case 16:
      // These values only pass their checks here. The move itself comes from BuildMotion, which
      // receives the value as offsetValue. The D word is left in place for the D step.
      if (st->buildSide != 0) return kNcErrCompG45Mix;
      if (!st->offsetGiven) {
        if (!Has(m, 'D')) return kNcErrCompNeedsD;
        st->offsetGiven = 1;
      }
      return 0;
    case 21:
    case 22: {
      int h = 32;
      if (Has(m, 'H') && TakeWhole(m, 'H', &h) != 0) return kNcErrOutOfRange;
      // Inputs are counted from 1 in the program, so the default of 32 is input 31.
      return Push(out, nc_block_new_wait_input(v == 21 ? kNcWaitInputOff : kNcWaitInputOn, h - 1));
    }
    case 18: {
      if (nc_modal_g(m, 3) == 0) return 0;  // ignored in incremental mode
      if ((ctx->options & kNcOptHomed) == 0) return kNcErrRefNotSet;
      int suspended = 0;
      int e = nc_comp_suspend_for_move(ctx, out, 8512, &suspended);
      if (e != 0) return e;
      const double* start = nc_ctx_start_pos(ctx);
      NcAxisPos t{};
      std::memcpy(t.coords, start, sizeof t.coords);
      // The words are taken straight from the line and only converted for units. No work offset is
      // added, because the target is in machine coordinates; axes the line does not name stay at
      // the start.
      for (int i = 0; i < 4; ++i)
        if ((m->axisMask >> i) & 1)
          t.coords[i] = ctx->units ? m->axis[i] * kNcInchPerMm : m->axis[i];
      t.mask = nc_ctx_all_axes_mask(ctx);
      t.mode = kNcPosMachine;
      e = Push(out, nc_block_new_ref_move(&t, start));
      if (e == 0) nc_ctx_update_program_pos(ctx, &t);
      m->axisMask = 0;  // the axis words were this move's
      if (e == 0 && suspended) e = Push(out, nc_block_new_comp_state(st->buildSide));
      return e;
    }
    case 7:
    case 8:
    case 28: {
      // Value 7 needs the reference point to be known already, while 8 and 28 establish it below.
      if (v == 7 && (ctx->options & kNcOptHomed) == 0) return kNcErrRefNotSet;
      int suspended = 0;
      int e = nc_comp_suspend_for_move(ctx, out, 0, &suspended);
      if (e != 0) return e;
      uint8_t axes = nc_ctx_all_axes_mask(ctx);
      if (Has(m, 'C')) {
        int c = 0;
        if (TakeWhole(m, 'C', &c) != 0) return kNcErrOutOfRange;
        // C is a bit mask of axes, not a position: C5 selects axes 0 and 2. Without it all axes
        // return.
        axes = static_cast<uint8_t>(c & 0xFF);
      }
      const bool q = Has(m, 'Q');
      // Only the presence of Q matters; its value is thrown away, but the letter must still be
      // taken.
      if (q) Take(m, 'Q');
      double distance = 0.0;
      if (v == 7) distance = Has(m, 'L') ? Take(m, 'L') : nc_ctx_return_distance(ctx);
      const double* start = nc_ctx_start_pos(ctx);
      NcAxisPos inter{};
      // With no axis words the intermediate point is the start itself.
      std::memcpy(inter.coords, start, sizeof inter.coords);
      if (m->axisMask != 0) {
        nc_modal_get_target(m, &inter);
        nc_modal_merge_axes(ctx, &inter, start);
        NcAxisPos keep = inter;
        nc_ctx_merge_position(ctx, &keep);  // the point a later return passes through
      }
      if (v != 7) ctx->options |= kNcOptHomed;  // the reference point is now set
      e = Push(out, nc_block_new_ref_return(v == 7 ? 0 : 1, &inter, start, axes, distance, q,
                                            v == 28));
      if (e == 0 && suspended) e = Push(out, nc_block_new_comp_state(st->buildSide));
      return e;
    }
    case 9: {
      int suspended = 0;
      int e = nc_comp_suspend_for_move(ctx, out, 0, &suspended);
      if (e != 0) return e;
      // Two rapids are built: first to the stored intermediate point, then to the target. An axis
      // takes the stored value only if the line names it and a stored value exists; the others
      // hold their start position in between.
      const uint8_t lineAxes = m->axisMask;
      double start[4];
      std::memcpy(start, nc_ctx_program_pos(ctx), sizeof start);
      NcAxisPos target{};
      nc_modal_get_target(m, &target);
      nc_modal_merge_axes(ctx, &target, start);
      NcAxisPos mid{};
      std::memcpy(mid.coords, start, sizeof mid.coords);
      for (int i = 0; i < 4; ++i)
        if (((lineAxes & ctx->stored.mask) >> i) & 1) mid.coords[i] = ctx->stored.coords[i];
      mid.mask = lineAxes;
      mid.mode = kNcPosMachine;
      e = Push(out, nc_block_new_rapid_move(&mid, start));
      if (e == 0) e = Push(out, nc_block_new_rapid_move(&target, mid.coords));
      if (e == 0) nc_ctx_update_program_pos(ctx, &target);
      if (e == 0 && suspended) e = Push(out, nc_block_new_comp_state(st->buildSide));
      return e;
    }
    case 20:
    case 27: {
      int suspended = 0;
      int e = nc_comp_suspend_for_move(ctx, out, 0, &suspended);
      if (e != 0) return e;
      double start[4];
      std::memcpy(start, nc_ctx_program_pos(ctx), sizeof start);
      NcAxisPos t{};
      nc_modal_get_target(m, &t);
      // The shift works on machine coordinates: the value given is where the current point is in
      // the work coordinates in force, which already hold the work offset.
      const double* offset = nc_ctx_work_offset(ctx);
      // X20 with a work offset of 100 on X becomes 120.
      for (int i = 0; i < 4; ++i) {
        if (((t.mask >> i) & 1) == 0) continue;
        if (ctx->units) t.coords[i] *= kNcInchPerMm;
        t.coords[i] += offset[i];
      }
      t.mode = kNcPosAbsolute;
      nc_ctx_shift_position(ctx, &t, start);
      // The work offset is fetched again here, after the shift, and not taken from the pointer
      // read before it.
      e = Push(out, nc_block_new_position_set(&t, start, nc_ctx_work_offset(ctx), v == 27));
      if (e == 0 && suspended) e = Push(out, nc_block_new_comp_state(st->buildSide));
      return e;
    }
    case 24: {
      // Digitising: over to the point at the current height, then the probing Z move.
      constexpr int kZ = 2;
      if (((m->axisMask >> kZ) & 1u) == 0) return kNcErrDigitiseNeedsZ;
      const bool q = Has(m, 'Q') && std::fabs(Take(m, 'Q') - 1.0) <= LinearTolerance();
      double start[4];
      std::memcpy(start, nc_ctx_program_pos(ctx), sizeof start);
      NcAxisPos t{};
      nc_modal_get_target(m, &t);
      nc_modal_merge_axes(ctx, &t, start);
      NcAxisPos over = t;
      // Z stays at the start height for the first move, so the approach is level and the probing
      // move alone changes Z.
      over.coords[kZ] = start[kZ];
      bool moves = false;
      for (int i = 0; i < 4; ++i)
        if (((over.mask >> i) & 1u) && std::fabs(over.coords[i] - start[i]) > LinearTolerance())
          moves = true;
      // When only Z changes, the approach would have no length and is left out.
      if (moves) {
        int e = Push(out, nc_block_new_feed_move(&over, nc_ctx_get_feed(ctx), start, 0));
        if (e != 0) return e;
      }
      int e = Push(out, nc_block_new_arc_point(&t, over.coords, nc_ctx_get_feed(ctx), q ? 1 : 0));
      if (e == 0) nc_ctx_update_program_pos(ctx, &t);
      return e;
    }
    case 25:
      // Starting the servo makes the present spindle position the zero for the angles that follow.
      nc_ctx_set_spindle_homed(ctx, 1);
      nc_ctx_set_spindle_angle(ctx, 0.0);
      return Push(out, nc_block_alloc(kNcSpindleServoStart));
    case 26: {
      double angle = 0.0;
      if (Has(m, 'C')) {
        angle = Take(m, 'C');
        // In incremental mode C is added to the last angle: C30 after 90 gives 120.
        if (nc_modal_g(m, 3) == 0) angle += nc_ctx_get_spindle_angle(ctx);
      }
      // F is the turning rate on this line, which is why the line builder does not store it as the
      // feed.
      double rate = Has(m, 'F') ? Take(m, 'F') : 60.0;
      nc_ctx_set_spindle_angle(ctx, angle);
      return Push(out, nc_block_new_spindle_orient(angle, rate, nc_ctx_program_pos(ctx)));
    }
    default: return kNcErrUnknownCode;
  }
}

namespace {

// Scaling of the arc's plane: a non-uniformly scaled plane makes an ellipse, which is cut as the
// arc scaled by the smaller factor followed by a straight move along the larger-factor axis.
struct ArcScaling {
  bool scaled = false;   // scaling affects the plane
  double smaller = 1.0;  // magnitude of the smaller factor of the plane's two axes
  int larger = -1;       // axis with the larger factor when the plane is scaled non-uniformly
  double ratio = 1.0;    // smaller / larger magnitude
  // Shrinks the travel on the larger-factor axis so that the arc stays circular. With factors 2
  // and 1 the ratio is 0.5, and a point at 50 with the start at 10 moves to 30. For a uniform
  // scale larger is -1 and nothing changes.
  void Pull(const double start[4], double c[4]) const {
    if (larger >= 0) c[larger] = start[larger] + ratio * (c[larger] - start[larger]);
  }
};

ArcScaling ScalingOfPlane(const NcContext* ctx, int plane) {
  ArcScaling s;
  if ((nc_scaling_mask(ctx) & nc_plane_mask(plane)) == 0) return s;
  s.scaled = true;
  const int a1 = nc_plane_axis1(plane), a2 = nc_plane_axis2(plane);
  // Magnitudes only; the sign of a factor is a mirror, which BuildArc deals with by swapping the
  // arc direction.
  const double f1 = std::fabs(nc_scaling_factor(ctx, a1));
  const double f2 = std::fabs(nc_scaling_factor(ctx, a2));
  s.smaller = std::fmin(f1, f2);
  if (nc_scaling_plane_nonuniform(ctx, plane)) {
    s.larger = f1 > f2 ? a1 : a2;
    s.ratio = s.smaller / std::fmax(f1, f2);
  }
  return s;
}

// Arc of the line (motion 2 or 3) from start to the resolved target t.
int BuildArc(NcContext* ctx, NcBlockList* out, const double start[4], const NcAxisPos& full,
             double amount, bool offsetMove) {
  NcModalState* m = ctx->modal;
  NcCompState* st = nc_ctx_comp(ctx);
  const int plane = nc_modal_g(m, 2);
  const uint8_t pm = nc_plane_mask(plane);
  bool slow = false;
  // Both plane axes are checked, even if the line names one, since an arc can move both.
  int e = nc_check_min_feed(full.mask | pm, ctx, &slow);
  if (e != 0) return e;
  int type = nc_modal_g(m, 1) == 2 ? kNcArcCw : kNcArcCcw;
  // A plane mirrored an odd number of times runs the arc the other way round.
  if (nc_scaling_arc_reversed(ctx, plane)) type = type == kNcArcCw ? kNcArcCcw : kNcArcCw;
  // Taken before the arc is built, so that this arc already uses the new resolution. The L step at
  // the end of the line then finds nothing left.
  if (Has(m, 'L')) {
    e = nc_ctx_set_arc_resolution(ctx, Take(m, 'L'));
    if (e != 0) return e;
  }
  const ArcScaling scaling = ScalingOfPlane(ctx, plane);
  // t is where the circular part ends; full remains the programmed target and is needed again for
  // the closing straight move.
  NcAxisPos t = full;
  scaling.Pull(start, t.coords);
  NcAxisPos c{};
  if (Has(m, 'R')) {
    // The order matters: the radius is converted and scaled first and the offset amount added
    // last, so the offset itself is not scaled.
    double r = Take(m, 'R');
    if (ctx->units) r *= kNcInchPerMm;
    if (scaling.scaled) r *= scaling.smaller;
    if (offsetMove) r += amount;
    e = nc_arc_centre_from_radius(r, start, &t, plane, type, &c);
    if (e != 0) return e;
  } else {
    // A centre word for the axis outside the plane is an error, not ignored.
    if (plane == kNcPlaneZX && (m->centreMask & 2)) return kNcErrJNotValid;
    if (plane == kNcPlaneYZ && (m->centreMask & 1)) return kNcErrINotValid;
    if (plane == kNcPlaneXY && (m->centreMask & 4)) return kNcErrKNotValid;
    nc_modal_get_centre(m, &c);
    if ((c.mode & 0xFu) == kNcPosAbsolute) {
      // Words the line lacks keep the last centre (already machine coordinates).
      c.mask = static_cast<uint8_t>(c.mask & pm);
      nc_modal_merge_axes_vector(ctx, &c, nc_ctx_last_centre(ctx));
    } else {
      // Relative to the line's start, which the resolution adds; a missing word counts as 0.
      for (int i = 0; i < 4; ++i)
        if (((pm & ~c.mask) >> i) & 1u) c.coords[i] = 0.0;
      c.mask = pm;
      nc_resolve_vector(ctx, &c);
      if (offsetMove) {
        // The centre is shifted by the same rule as the target, but an axis on which it coincides
        // with the start keeps its value.
        NcAxisPos moved = c;
        moved.mask = pm;
        nc_offset_adjust_move(false, amount, start, &moved);
        std::memcpy(c.coords, moved.coords, sizeof c.coords);
      }
    }
    c.mode = (c.mode & ~0xFu) | kNcPosMachine;
    c.mask = pm;
    // Stored before the pull, so a later arc that leaves out a centre word inherits the programmed
    // centre and not the shrunken one.
    nc_ctx_set_last_centre(ctx, c.coords);
    scaling.Pull(start, c.coords);
  }
  NcBlock* arc = nc_block_new_arc(type, start, &t, &c, plane, nc_ctx_arc_mode(ctx) ? 0 : 1,
                                  nc_ctx_arc_resolution(ctx), nc_ctx_get_feed(ctx), 0.0, 0.0);
  if (arc == nullptr) return kNcErrBlockAlloc;
  arc->arc.flags = slow ? 2 : 0;
  // The program position becomes the full target, not the end of the circular part, because the
  // straight move below covers the difference.
  nc_ctx_update_program_pos(ctx, &full);
  e = nc_arc_finish(ctx, out, arc, st->buildSide == 1 || st->buildSide == 2);
  if (e != 0 || scaling.larger < 0) return e;
  // The rest of the larger-factor axis's travel.
  NcAxisPos rest = full;
  // Continuing the example with ratio 0.5: the arc stops at 30 on the larger-factor axis, and this
  // move goes on to 50.
  rest.mode = (rest.mode & ~0xFu) | kNcPosMachine;
  return Push(out, nc_block_new_feed_move(&rest, nc_ctx_get_feed(ctx), t.coords, slow ? 2 : 0));
}

// The motion of the line (rapid, feed or arc) from the program position. offsetValue is the
// non-modal value 13-16 of a G45-G48 line (the move is lengthened or shortened), else 0.
int BuildMotion(NcContext* ctx, NcBlockList* out, int offsetValue) {
  NcModalState* m = ctx->modal;
  const int motion = nc_modal_g(m, 1);
  double start[4];
  std::memcpy(start, nc_ctx_program_pos(ctx), sizeof start);
  const uint8_t lineAxes = m->axisMask;
  NcAxisPos t{};
  nc_modal_get_target(m, &t);
  // Read before the merge resolves the target. It decides whether an axis programmed with a zero
  // move is still lengthened.
  const bool incremental = (t.mode & 0xFu) == kNcPosRelative;
  nc_modal_merge_axes(ctx, &t, start);
  double amount = 0.0;
  if (offsetValue != 0) {
    int d = nc_ctx_d_number(ctx);
    if (Has(m, 'D')) {
      if (TakeRegister(m, 'D', &d) != 0) return kNcErrOutOfRange;
      nc_ctx_set_d_number(ctx, d);
    }
    amount = nc_offset_adjust_amount(d, ctx, offsetValue);
    // Only the axes the line programs are lengthened: the others do not move.
    NcAxisPos programmed = t;
    // The merged target covers more axes than the line names, and those must not pick up the
    // offset.
    programmed.mask = static_cast<uint8_t>(t.mask & lineAxes);
    nc_offset_adjust_move(incremental, amount, start, &programmed);
    std::memcpy(t.coords, programmed.coords, sizeof t.coords);
  }
  // Checked before any motion block is made, so an unknown motion code leaves the program position
  // as it was.
  if (motion > 3 || motion < 0) return kNcErrUnknownAddress;
  NcBlock* b = nullptr;
  bool slow = false;
  const int plane = nc_modal_g(m, 2);
  const uint8_t pm = nc_plane_mask(plane);
  if (motion == 0) {
    b = nc_block_new_rapid_move(&t, start);
  } else if (motion == 1 || ((lineAxes & pm) == 0 && lineAxes != 0)) {
    // Also reached with an arc code in force when the line names only axes outside the plane: a
    // lone Z in the XY plane is a straight feed move.
    int e = nc_check_min_feed(t.mask, ctx, &slow);
    if (e != 0) return e;
    b = nc_block_new_feed_move(&t, nc_ctx_get_feed(ctx), start, slow ? 2 : 0);
  } else {
    return BuildArc(ctx, out, start, t, amount, offsetValue != 0);
  }
  if (b == nullptr) return kNcErrBlockAlloc;
  nc_ctx_update_program_pos(ctx, &t);
  nc_block_list_push_back(out, b);
  return 0;
}

// Works on the raw text of the line, since the message is not among its parsed words. For "(^~LOAD
// PART)" the two prefixes ask for a beep and display 2, and the text shown is "LOAD PART" behind
// the beep mark. Without an opening bracket the line is an error.
int BuildMessage(NcContext* ctx, NcBlockList* out) {
  char line[160];
  std::strncpy(line, nc_ctx_get_line_text(ctx), sizeof line - 1);
  // strncpy leaves the copy unterminated when the line fills the buffer. Text past 159 characters
  // is lost.
  line[sizeof line - 1] = '\0';
  char* open = std::strchr(line, '(');
  if (open == nullptr) return kNcErrBadMessage;
  char* text = open + 1;
  // If the closing bracket is missing, the message runs to the end of the copied line.
  if (char* close = std::strchr(text, ')')) *close = '\0';
  int display = 1;
  bool beep = false;
  // The prefixes may come in either order and repeat; the first other character starts the text.
  while (*text == '^' || *text == '~') {
    if (*text == '^') beep = true;
    if (*text == '~') display = 2;
    ++text;
  }
  // A beep is asked for by a "\\b" in the text, which the message area removes.
  char shown[kNcBlockTextSize];
  std::snprintf(shown, sizeof shown, "%s%s", beep ? "\\b" : "", text);
  NcBlock* b = nc_block_new_message(0, 0, shown, display);
  if (b == nullptr) return kNcErrBlockAlloc;
  b->message.flags |= 4;  // a program message
  nc_block_list_push_back(out, b);
  return 0;
}

// The words every handler of the line (the changers' and tool-life codes among them) takes as
// whole numbers, checked before any of them sees the line: a tool number that is not one, and a
// sequence number beyond the int range, stop the run at their line.
int CheckNumberWords(const NcModalState* m) {
  // Only receives the converted number. The letters are read and not taken, so the handlers still
  // find them.
  int whole = 0;
  if (Has(m, 'T') && !nc_tool_number(m->letterValue['T' - 'A'], &whole)) return kNcErrInvalidT;
  if (Has(m, 'N') && !nc_whole_number(m->letterValue['N' - 'A'], &whole)) return kNcErrOutOfRange;
  return 0;
}

// Runs one stage and turns kNcCustomLineDone into success with stop set. VELD_STEP then leaves the
// line early without an error, keeping the blocks made so far.
int CustomStage(NcContext* ctx, int stage, NcBlockList* out, bool* stop) {
  bool more = false;
  int r = nc_call_custom_codes(ctx, stage, out, &more);
  if (r == kNcCustomLineDone) {
    *stop = true;
    return 0;
  }
  return r;
}

}  // namespace

namespace {

int BuildLineBlocks(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  NcCompState* st = nc_ctx_comp(ctx);
  // Keeps the full set of letters, since the steps below remove them as they use them.
  m->savedLetters = m->letters;
  // The start is fixed once for the whole line. Moves made by a step advance the program position,
  // while handlers that read the start position still measure from here.
  nc_ctx_set_start_pos(ctx, nc_ctx_program_pos(ctx));
  bool stop = false;
  int e = CheckNumberWords(m);
  if (e != 0) return e;
// Returns from the enclosing function on an error or on a stop, and relies on its locals e and
// stop. Steps that cannot set stop pass through that test unaffected.
#define VELD_STEP(expr)        \
  do {                         \
    e = (expr);                \
    if (e != 0) return e;      \
    if (stop) return 0;        \
  } while (0)

  if (MGiven(m, 3)) VELD_STEP(nc_build_text_command(ctx, out));
  // Value 4 of this group runs ahead of the custom codes; values 0 to 3 wait until the feed and
  // spindle speed are set.
  if (MGiven(m, 4) && nc_modal_m(m, 4) == 4) VELD_STEP(nc_build_input_value(ctx, out));
  VELD_STEP(CustomStage(ctx, 0, out, &stop));
  if (MGiven(m, 7)) {
    switch (nc_modal_m(m, 7)) {
      case 0: VELD_STEP(nc_build_part_radius(ctx)); break;
      case 1: VELD_STEP(BuildMessage(ctx, out)); break;
      case 2: VELD_STEP(nc_build_play_sound(ctx, out)); break;
      default: return kNcErrUnknownCode;
    }
  }
  // On these two codes F means a time or a turning rate, so it must not become the feed.
  const bool dwellLine = GGiven(m, 0) && (nc_modal_g(m, 0) == 0 || nc_modal_g(m, 0) == 26);
  if (Has(m, 'F') && !dwellLine) {
    double f = Take(m, 'F');
    // In the units the line sets, as its axis words are.
    const bool metric = GGiven(m, 6) ? nc_modal_g(m, 6) != 0 : ctx->units != 0;
    if (metric) f *= kNcInchPerMm;
    // Set ahead of everything that moves, so the feed already holds for the moves of its own line.
    VELD_STEP(nc_ctx_set_feed(ctx, f));
  }
  if (Has(m, 'S')) {
    double s = Take(m, 'S');
    ctx->spindleSpeed = s;
    VELD_STEP(Push(out, nc_block_new_spindle_speed(s)));
  }
  if (MGiven(m, 4)) {
    const int v = nc_modal_m(m, 4);
    if (v == 0 || v == 1) {
      nc_ctx_set_arc_mode(ctx, v == 0);
      VELD_STEP(Push(out, nc_block_new_arc_mode(v == 0)));
    } else if (v == 2 || v == 3) {
      nc_ctx_set_spindle_servo(ctx, v == 3);
      VELD_STEP(Push(out, nc_block_new_spindle_servo_off(v == 3)));
    }
  }
  VELD_STEP(CustomStage(ctx, 1, out, &stop));
  // On switches come before the motion of the line and off switches after it, so the spindle or an
  // output is on for the whole move.
  if (MGiven(m, 1)) VELD_STEP(Switch(ctx, out, true));
  if (MGiven(m, 0)) {
    NcBlock* b = nullptr;
    VELD_STEP(nc_build_program_flow(ctx, &b));
    nc_block_list_push_back(out, b);
  }
  if (GGiven(m, 5)) ctx->feedMode = nc_modal_g(m, 5);
  // A code that repeats the units in force produces no block; the coordinate system below is
  // handled the same way.
  if (GGiven(m, 6) && nc_modal_g(m, 6) != ctx->units) {
    ctx->units = nc_modal_g(m, 6);
    VELD_STEP(Push(out, nc_block_new_units(ctx->units != 0)));
  }
  if (GGiven(m, 14) && nc_modal_g(m, 14) != ctx->coordSys) {
    nc_ctx_select_coord_sys(ctx, nc_modal_g(m, 14));
    VELD_STEP(Push(out, nc_block_new_coord_sys(nc_modal_g(m, 14), nc_ctx_work_offset(ctx))));
  }
  if (GGiven(m, 11)) VELD_STEP(nc_build_scaling(ctx, out));
  if (GGiven(m, 16)) VELD_STEP(nc_build_rotation(ctx));
  if (GGiven(m, 17)) {
    // Switching on again in the same plane keeps the polar origin and last point.
    const int plane = nc_modal_g(m, 2);
    if (nc_modal_g(m, 17) == 0)
      nc_polar_off(ctx);
    else if ((ctx->xform & kNcXformPolar) == 0 || ctx->polar.plane != plane)
      nc_polar_on(ctx, plane);
  }
  // Units, coordinate system, scaling, rotation, polar mode, tool length and compensation are all
  // settled before the first step that builds a programmed move, because target resolution depends
  // on the context they change.
  if (GGiven(m, 8)) VELD_STEP(nc_build_tool_length(ctx, out));
  if (GGiven(m, 7)) VELD_STEP(nc_build_cutter_comp(ctx, out));
  // Copied now because nc_build_nonmodal clears the group bit, and the motion step further down
  // still needs both.
  const bool nonmodal = GGiven(m, 0);
  const int nonmodalValue = nc_modal_g(m, 0);
  if (nonmodal) VELD_STEP(nc_build_nonmodal(ctx, out));
  // A cycle in force also runs on lines that do not repeat its code.
  if (GGiven(m, 9) || ctx->cycleKind != 0) VELD_STEP(nc_build_cycle(ctx, out));
  // Reached only if no earlier step took the D word, for instance a line with D alone or one that
  // just started compensation.
  if (Has(m, 'D')) {
    int d = 0;
    VELD_STEP(TakeRegister(m, 'D', &d));
    nc_ctx_set_d_number(ctx, d);
    const bool active = st->buildSide == 1 || st->buildSide == 2;
    if (d != 0 || !active) {
      VELD_STEP(Push(out, nc_block_new_offset_number(d)));
    } else {
      // D0 with a side active is a cancel. nc_build_cutter_comp reads the D word itself, so the
      // letter just taken is put back for it.
      nc_modal_g(m, 7) = 0;
      m->letters |= 1u << ('D' - 'A');
      VELD_STEP(nc_build_cutter_comp(ctx, out));
    }
  }
  VELD_STEP(CustomStage(ctx, 2, out, &stop));
  const int motion = nc_modal_g(m, 1);
  // An arc may be programmed by its centre words alone, with no axis word; a straight move may
  // not.
  const bool motionLine = m->axisMask != 0 || (m->centreMask != 0 && (motion == 2 || motion == 3));
  // The builders of these codes have already made the move from the same axis words; a second one
  // here would repeat it.
  const bool ownMove = nonmodal && (nonmodalValue == 18 || nonmodalValue == 12 ||
                                    nonmodalValue == 11 || nonmodalValue == 24);
  // On a line with value 15, BuildMotion gets 15 and lengthens the move twice; on other lines it
  // gets 0 and leaves the target alone.
  const int offsetValue = nonmodal && nonmodalValue >= 13 && nonmodalValue <= 16 ? nonmodalValue : 0;
  // While a cycle is in force the axis words belong to nc_build_cycle, so no ordinary move is
  // made.
  if (motionLine && !ownMove && ctx->cycleKind == 0) VELD_STEP(BuildMotion(ctx, out, offsetValue));
  VELD_STEP(CustomStage(ctx, 3, out, &stop));
  if (MGiven(m, 2)) VELD_STEP(Switch(ctx, out, false));
  // An L that no earlier step used sets the arc resolution, and so applies from the next arc on.
  // Within a cycle it is left alone.
  if (Has(m, 'L') && ctx->cycleKind == 0) VELD_STEP(nc_ctx_set_arc_resolution(ctx, Take(m, 'L')));
  VELD_STEP(CustomStage(ctx, 4, out, &stop));
#undef VELD_STEP
  return 0;
}

}  // namespace

// Builds the line and then checks the range of its blocks. On a range failure the line's blocks
// are removed again, while blocks already in the list from earlier lines stay. Only blocks are
// undone: positions, feed and modes changed in the context keep their new values.
int nc_build_line(NcContext* ctx, NcBlockList* out) {
  // The tail before building marks where this line begins. A null tail means the list was empty,
  // so the line then starts at the head.
  NcBlock* const before = nc_block_list_tail(out);
  int e = BuildLineBlocks(ctx, out);
  // A value out of range leaves nothing of the line to run (the other errors keep, as the line's
  // builder made them, the blocks before the faulty word).
  bool drop = e == kNcErrOutOfRange;
  NcBlock* const first = before != nullptr ? before->next : nc_block_list_head(out);
  // Runs only if the line was built without an error, and stops at the first block out of range.
  // One such block drops the whole line, not just itself.
  for (NcBlock* b = first; e == 0 && b != nullptr; b = b->next) {
    e = nc_block_check_range(b);
    drop = e != 0;
  }
  if (drop) {
    for (NcBlock* b = first; b != nullptr;) {
      // The link is read first because the block is freed before the loop moves on.
      NcBlock* next = b->next;
      nc_block_free(nc_block_list_remove(out, b));
      b = next;
    }
  }
  return e;
}

}  // namespace veld
