// Builders of the lines that switch scaling and rotation and of canned-cycle lines.
#include <cmath>

#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {

namespace build_detail {

// Carries out the scaling, rotation and canned-cycle words of one line, read from the modal state.
// The scaling and rotation builders resolve the axis words to a centre in machine coordinates and
// pass it to the switches in the context. The cycle builder stores the values that stay in force
// between lines, then appends a rapid move to the hole and a cycle block. A result of 0 means
// success, anything else is an error code.
constexpr int kGroupPlane = 2;
constexpr int kGroupDistance = 3;
constexpr int kGroupUnits = 6;
constexpr int kGroupCycle = 9;
constexpr int kGroupReturn = 10;
constexpr int kGroupScaling = 11;
constexpr int kGroupRotation = 16;

// Expects an upper-case letter: A is bit 0, so P is bit 15.
bool Letter(const NcModalState* m, char c) { return ((m->letters >> (c - 'A')) & 1) != 0; }
double LetterValue(const NcModalState* m, char c) { return m->letterValue[c - 'A']; }

// The line's axis words in their programmed mode (the words stay on the line).
NcAxisPos LineAxes(const NcModalState* m) {
  NcAxisPos p{};
  for (int i = 0; i < 4; ++i) p.coords[i] = m->axis[i];
  p.mask = m->axisMask;
  p.mode = (m->incrementalMask != 0 || nc_modal_g(m, kGroupDistance) == 0) ? kNcPosRelative
                                                                          : kNcPosAbsolute;
  return p;
}

// Lets callers turn the null of a failed block builder into kNcErrOutOfMemory.
bool Append(NcBlockList* out, NcBlock* b) {
  if (b == nullptr) return false;
  nc_block_list_push_back(out, b);
  return true;
}

}  // namespace build_detail

int nc_build_scaling(NcContext* ctx, NcBlockList* out) {
  using namespace build_detail;
  NcModalState* m = ctx->modal;
  if (nc_modal_g(m, kGroupScaling) == 0) {
    nc_scaling_off(ctx);
    return 0;
  }
  NcAxisPos centre = LineAxes(m);
  // Axes the line leaves out take the start position as their centre.
  nc_modal_merge_axes(ctx, &centre, ctx->startPos);
  double factors[4];
  const bool all = Letter(m, 'P');
  for (int i = 0; i < 4; ++i) {
    // One P factor applies to every axis and wins over the per-axis words, which here carry
    // factors and not a centre. An axis with neither gets its default.
    if (all) {
      factors[i] = LetterValue(m, 'P');
    } else if ((m->centreMask >> i) & 1) {
      factors[i] = m->centre[i];
    } else {
      factors[i] = ctx->scaling.defaultFactor[i];
    }
  }
  // The words are used up as factors, so they must not remain on the line as centre words.
  m->centreMask = 0;
  // Only a message: the negative factor is still passed on and mirrors Z.
  if (factors[2] < 0.0) {
    if (!build_detail::Append(out, nc_block_new_message(1, 0, "Negative Z Scale Factor Commanded", 2))) {
      return kNcErrOutOfMemory;
    }
  }
  return nc_scaling_set(ctx, centre.coords, factors);
}

int nc_build_rotation(NcContext* ctx) {
  using namespace build_detail;
  NcModalState* m = ctx->modal;
  if (nc_modal_g(m, kGroupRotation) == 0) {
    nc_rotation_off(ctx);
    return 0;
  }
  NcAxisPos centre = LineAxes(m);
  nc_modal_merge_axes(ctx, &centre, ctx->startPos);
  double angle = Letter(m, 'R') ? LetterValue(m, 'R') : ctx->rotation.defaultAngle;
  if (nc_modal_g(m, kGroupDistance) == 0 && (ctx->xform & kNcXformRotate) != 0) {
    // In incremental distance mode the new angle adds to the active one, which is stored in
    // radians: 15 after 30 gives 45 degrees.
    angle += ctx->rotation.angle / kNcDegToRad;
  }
  return nc_rotation_set(ctx, &centre, angle, nc_modal_g(m, kGroupPlane));
}

int nc_build_cycle(NcContext* ctx, NcBlockList* out) {
  using namespace build_detail;
  NcModalState* m = ctx->modal;
  const bool given = ((m->gPresent >> kGroupCycle) & 1) != 0;
  if (!given && (m->gPresent & 1) != 0 && ctx->cycleKind != 0) {
    // A motion word without a cycle word ends the cycle.
    nc_ctx_cancel_cycle(ctx);
    return 0;
  }
  const int kind = nc_modal_g(m, kGroupCycle);
  if (kind == 0) {
    if (given && ctx->cycleKind != 0) nc_ctx_cancel_cycle(ctx);
    return 0;
  }
  if (!(kind >= 4 && kind <= 9) && kind != 12 && kind != 13) {
    return kNcErrUnknownCode;
  }
  const bool metric = nc_modal_g(m, kGroupUnits) != 0;
  const bool incremental = nc_modal_g(m, kGroupDistance) == 0;
  if (Letter(m, 'P')) {
    // The dwell at the bottom of the hole, as G4's.
    if (!nc_dwell_seconds_valid(LetterValue(m, 'P'))) return kNcErrOutOfRange;
    nc_ctx_set_cycle_p(ctx, LetterValue(m, 'P'));
  }
  int repeat = 1;
  // L wins over the third centre word. That word is cleared once read as a count, and without
  // either the count is 1.
  if (Letter(m, 'L')) {
    if (!nc_whole_number(LetterValue(m, 'L'), &repeat)) return kNcErrOutOfRange;
  } else if ((m->centreMask >> 2) & 1) {
    if (!nc_whole_number(m->centre[2], &repeat)) return kNcErrOutOfRange;
    m->centreMask = static_cast<uint8_t>(m->centreMask & ~4u);
  }
  if (Letter(m, 'Q')) {
    // Q does not pass through the position resolution, so its unit is converted here.
    nc_ctx_set_cycle_q(ctx, LetterValue(m, 'Q') * (metric ? kNcInchPerMm : 1.0));
  }
  // Read before cycleKind is set below. The initial Z is taken only on the line that starts the
  // cycle, and only that line must give R.
  const bool first = ctx->cycleKind == 0;
  if (first) nc_ctx_set_cycle_initial_z(ctx, ctx->startPos[2]);
  ctx->cycleKind = kind;
  const bool hasR = Letter(m, 'R');
  if (hasR) {
    NcAxisPos r{};
    r.coords[2] = LetterValue(m, 'R');
    r.mask = 4;
    r.mode = incremental ? kNcPosRelative : kNcPosAbsolute;
    nc_modal_merge_axes(ctx, &r, ctx->startPos);
    nc_ctx_set_cycle_r(ctx, r.coords[2]);
  } else if (first) {
    return kNcErrCycleNeedsR;
  }
  const NcAxisPos words = LineAxes(m);
  if ((words.mask & 4) != 0) {
    if (words.mode == kNcPosRelative) {
      // An incremental depth counts from the R level, not from the start position that
      // nc_resolve_point would add, so units and scaling are applied by hand. With cycleR 0.1 and
      // an unscaled -0.5 inch the depth is -0.4.
      double z = words.coords[2] * (metric ? kNcInchPerMm : 1.0);
      if ((nc_scaling_mask(ctx) & 4) != 0) z *= nc_scaling_factor(ctx, 2);
      nc_ctx_set_cycle_depth_z(ctx, ctx->cycleR + z);
    } else {
      NcAxisPos z{};
      z.coords[2] = words.coords[2];
      z.mask = 4;
      z.mode = kNcPosAbsolute;
      nc_resolve_point(ctx, &z);
      nc_ctx_set_cycle_depth_z(ctx, z.coords[2]);
    }
  } else if (first && hasR) {
    return kNcErrCycleNeedsZ;
  }
  // Without axis words the line only changes the stored cycle values and makes no hole.
  if ((words.mask & 0xF) == 0) {
    return 0;
  }
  NcAxisPos hole = words;
  hole.mask = static_cast<uint8_t>(hole.mask & ~4u);
  // A line with Z alone needs no move, but still gets its cycle block below.
  if ((hole.mask & 0xB) != 0) {
    // Merging resolves in place, so it works on a copy: the cycle block takes the hole in its
    // programmed words.
    NcAxisPos target = hole;
    nc_modal_merge_axes(ctx, &target, ctx->startPos);
    // The move to the hole leaves Z where it is.
    target.mask = static_cast<uint8_t>(target.mask & ~4u);
    target.coords[2] = ctx->startPos[2];
    nc_ctx_update_program_pos(ctx, &target);
    if (!build_detail::Append(out, nc_block_new_rapid_move(&target, ctx->startPos))) {
      return kNcErrOutOfMemory;
    }
  }
  // A count of 0 still makes the move to the hole but appends no cycle.
  if (repeat > 0) {
    const int returnToInitial = nc_modal_g(m, kGroupReturn) == 0 ? 1 : 0;
    if (!build_detail::Append(out, nc_block_new_cycle(kind, returnToInitial, &hole, ctx->startPos, repeat, 0,
                                        ctx->feed))) {
      return kNcErrOutOfMemory;
    }
  }
  return 0;
}

}  // namespace veld
