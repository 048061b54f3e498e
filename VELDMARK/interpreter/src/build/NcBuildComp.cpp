// Cutter-compensation codes of a line become marker blocks for the look-ahead.

#include <cmath>
#include <cstring>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcArcs.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {

namespace {

// Serves both as the bit position in the letters mask and as the index into letterValue, so D is 3
// in each.
constexpr int kLetterD = 'D' - 'A';

// One signed number selects between two tables. From 0 up it is an offset register, read as it
// stands; below 0 it is a negated tool number whose diameter is halved, so -5 gives
// toolDiameters[5] / 2. A missing diameter table or a tool beyond it gives radius 0 instead of an
// error.
double CompRadiusOfContext(void* user, int n) {
  const NcContext* ctx = static_cast<const NcContext*>(user);
  if (n >= 0) return nc_ctx_offset_value(ctx, n);
  // The second radius table: tool diameters by tool number.
  if (ctx->toolDiameters != nullptr && -n < kNcToolTableSize) return ctx->toolDiameters[-n] / 2.0;
  return 0.0;
}

// Matches the callback signature of the compensation state. The angles are written into the arc
// block itself, and the result is 0 in every case.
int CompPrepareArc(void* user, NcBlock* arc) {
  nc_arc_angles(static_cast<const NcContext*>(user), arc);
  return 0;
}

bool HasLetter(const NcModalState* m, char c) { return (m->letters >> (c - 'A')) & 1u; }

// The line's I/J/K words on the axes of the plane, as a vector record relative to the line's
// start (none when absent; a missing word of the plane counts as 0).
bool PlaneVector(const NcModalState* m, int plane, NcAxisPos* v) {
  const uint8_t pm = nc_plane_mask(plane);
  if ((m->centreMask & pm) == 0) return false;
  std::memset(v, 0, sizeof *v);
  for (int i = 0; i < 4; ++i)
    if ((m->centreMask & pm) >> i & 1u) v->coords[i] = m->centre[i];
  // The mask names both plane axes even when the line gave one word, so the zero left by the
  // memset counts as a real component.
  v->mask = pm;
  v->mode = kNcPosRelative;
  return true;
}

NcBlock* NewMessage(const char* text) { return nc_block_new_message(1, 0, text, 1); }

// Texts of the warnings a suspension can carry, by string number.
const char* SuspendWarningText(int id) {
  switch (id) {
    case 8504: return "Warning! Cutter Comp should be cancelled before Program End";
    case 8512: return "Warning! Cutter Comp should be cancelled before G53";
    default: return nullptr;
  }
}

}  // namespace

// Creates the state on first use. Its user pointer leads back to the context for the callbacks, so
// the state must not outlive it; nc_ctx_comp_free releases it.
NcCompState* nc_ctx_comp(NcContext* ctx) {
  if (ctx->comp == nullptr) {
    auto* st = new NcCompState{};
    st->radius = CompRadiusOfContext;
    st->prepareArc = CompPrepareArc;
    st->user = ctx;
    ctx->comp = st;
  }
  return static_cast<NcCompState*>(ctx->comp);
}

// Clearing the pointer makes a second call harmless and lets nc_ctx_comp build a fresh state
// later.
void nc_ctx_comp_free(NcContext* ctx) {
  if (ctx->comp == nullptr) return;
  auto* st = static_cast<NcCompState*>(ctx->comp);
  comp_reset(st);
  delete st;
  ctx->comp = nullptr;
}

// Ends compensation in the block stream but leaves buildSide alone, so the caller can push a
// comp-state block with that side after its move. An id without a text, such as 0, suspends
// silently.
int nc_comp_suspend_for_move(NcContext* ctx, NcBlockList* out, int message_id, int* suspended) {
  NcCompState* st = nc_ctx_comp(ctx);
  *suspended = 0;
  if (st->buildSide != 1 && st->buildSide != 2) return 0;
  NcBlock* b = nc_block_alloc(kNcCompEnd);
  if (b == nullptr) return kNcErrBlockAlloc;
  nc_block_list_push_back(out, b);
  if (const char* text = SuspendWarningText(message_id)) {
    NcBlock* msg = NewMessage(text);
    if (msg == nullptr) return kNcErrBlockAlloc;
    nc_block_list_push_back(out, msg);
  }
  *suspended = 1;
  return 0;
}

// The D word is settled first because it can turn the request into a cancel: D0 while a side is
// active does so. After that the line either keeps its side, starts one, or cancels.
int nc_build_cutter_comp(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  NcCompState* st = nc_ctx_comp(ctx);
  int request = nc_modal_g(m, 7);
  const bool active = st->buildSide == 1 || st->buildSide == 2;
  bool dueOffsetBlock = false;
  int d = 0;
  if (HasLetter(m, 'D')) {
    // The D-word step still sees it.
    if (!nc_offset_register_number(m->letterValue[kLetterD], &d)) return kNcErrOutOfRange;
    nc_ctx_set_d_number(ctx, d);
    st->offsetGiven = 1;
    if (d != 0 || !active)
      dueOffsetBlock = true;
    else
      request = 0;
  } else if (st->offsetGiven) {
    d = 0;  // as if the line carried D0
    if (active)
      request = 0;
    else
      dueOffsetBlock = true;
  } else {
    // With no D word to go by, the number held in the context applies. Starting a side needs a
    // non-zero one; a cancel does not.
    d = nc_ctx_d_number(ctx);
    if (d == 0 && request != 0) return kNcErrCompNeedsD;
  }
  const int plane = nc_modal_g(m, 2);
  const double* start = nc_ctx_start_pos(ctx);

  if (request == 1 || request == 2) {
    NcAxisPos v{};
    const bool vector = PlaneVector(m, plane, &v);
    // The side is already in force and no new vector is given, so at most the offset number
    // changes. D is removed from the letters then, or the D step of the line builder would push a
    // second offset block.
    if (st->buildSide == request && !vector) {
      if (dueOffsetBlock) {
        NcBlock* b = nc_block_new_offset_number(d);
        if (b == nullptr) return kNcErrBlockAlloc;
        nc_block_list_push_back(out, b);
        m->letters &= ~(1u << kLetterD);  // the offset change is made
      }
      return 0;
    }
    const bool hasMove = (m->axisMask & nc_plane_mask(plane)) != 0;
    if (!active && vector && !hasMove) {
      NcBlock* msg = NewMessage("Warning! Vector ignored - no move specified");
      if (msg == nullptr) return kNcErrBlockAlloc;
      nc_block_list_push_back(out, msg);
      return 0;
    }
    // Within the same plane the side or the vector may change without a cancel in between.
    if (active && plane != st->buildPlane) return kNcErrCompPlaneChange;
    if (vector) {
      // The resolution adds the line's start; the look-ahead wants the direction alone.
      nc_resolve_vector(ctx, &v);
      const int a1 = nc_plane_axis1(plane), a2 = nc_plane_axis2(plane);
      // Scaling aside, I3 from a start at 10 resolves to 13, and this brings it back to 3.
      v.coords[a1] -= start[a1];
      v.coords[a2] -= start[a2];
    }
    NcBlock* b = nc_block_new_comp_start(request == 1 ? kNcCompStartLeft : kNcCompStartRight, &v,
                                         plane, vector ? 1 : 0, d);
    if (b == nullptr) return kNcErrBlockAlloc;
    nc_block_list_push_back(out, b);
    // Side and plane are recorded only once the block is in the list. Cancel and corner moves
    // later use this plane, not the one the line selects.
    st->buildSide = request;
    st->buildPlane = plane;
    return 0;
  }
  if (request != 0) return kNcErrUnknownCode;

  // Cancel.
  const int cplane = st->buildPlane;
  const bool hasMove = (m->axisMask & nc_plane_mask(cplane)) != 0;
  NcAxisPos v{};
  // A vector without a move in the compensated plane is dropped here without a message.
  bool vector = PlaneVector(m, cplane, &v) && hasMove;
  if (vector) nc_resolve_vector(ctx, &v);  // relative to the line's start: an absolute point
  NcBlock* c = nc_block_new_comp_cancel(hasMove ? 1 : 0, &v, vector ? 1 : 0, start);
  if (c == nullptr) return kNcErrBlockAlloc;
  nc_block_list_push_back(out, c);
  st->buildSide = 0;
  if (!hasMove) {
    // A unit-length move carries the cancel through the look-ahead and ends on the start point.
    NcAxisPos t{};
    std::memcpy(t.coords, start, sizeof t.coords);
    t.mode = kNcPosMachine;
    t.mask = nc_plane_mask(cplane);
    double s[4];
    std::memcpy(s, start, sizeof s);
    // With the start at 10 on the first plane axis, the move runs from 11 back to 10.
    s[nc_plane_axis1(cplane)] += 1.0;
    NcBlock* mv = nc_modal_g(m, 1) != 0 ? nc_block_new_feed_move(&t, nc_ctx_get_feed(ctx), s, 0)
                                        : nc_block_new_rapid_move(&t, s);
    if (mv == nullptr) return kNcErrBlockAlloc;
    nc_block_list_push_back(out, mv);
    nc_ctx_set_start_pos(ctx, s);
  }
  return 0;
}

// With a radius of 5, the values 13, 14, 15 and 16 give 5, -5, 10 and -10: lengthen, shorten,
// lengthen twice, shorten twice.
double nc_offset_adjust_amount(int d, NcContext* ctx, int value) {
  double amount = CompRadiusOfContext(ctx, d);
  if (value == 15 || value == 16) amount *= 2.0;
  if (value == 14 || value == 16) amount = -amount;
  return amount;
}

// The amount is applied along the direction of travel on each masked axis. From 10 with amount 5,
// a target of 30 becomes 35 and a target of 0 becomes -5. Unless always is set, an axis that does
// not move beyond the tolerance keeps its target.
void nc_offset_adjust_move(bool always, double amount, const double start[4], NcAxisPos* target) {
  for (int i = 0; i < 4; ++i) {
    if (((target->mask >> i) & 1u) == 0) continue;
    const double move = target->coords[i] - start[i];
    if (!always && std::fabs(move) <= LinearTolerance()) continue;
    target->coords[i] += move > 0.0 ? amount : -amount;
  }
}

int nc_build_corner_move(NcContext* ctx, NcBlockList* out) {
  NcModalState* m = ctx->modal;
  NcCompState* st = nc_ctx_comp(ctx);
  if (st->buildSide == 0) return kNcErrG39NotInComp;
  NcAxisPos p{};
  // Axis words win over I/J/K when the line has both. Either way the point is resolved against the
  // start and then reduced to a direction, so X14 from 10 ends as 4.
  if (m->axisMask != 0) {
    nc_modal_get_target(m, &p);
  } else if (m->centreMask != 0) {
    nc_modal_get_centre(m, &p);
    // The low four bits of mode hold the kind of position; the other bits are kept.
    p.mode = (p.mode & ~0xFu) | kNcPosRelative;
  } else {
    return kNcErrCornerNeedsVector;
  }
  const double* start = nc_ctx_start_pos(ctx);
  nc_modal_merge_axes(ctx, &p, start);
  const int a1 = nc_plane_axis1(st->buildPlane), a2 = nc_plane_axis2(st->buildPlane);
  p.coords[a1] -= start[a1];
  p.coords[a2] -= start[a2];
  p.mode = (p.mode & ~0xFu) | kNcPosRelative;
  NcBlock* b = nc_block_new_corner(&p, nc_ctx_arc_resolution(ctx), nc_ctx_get_feed(ctx),
                                   nc_ctx_arc_mode(ctx) ? 0 : 1);
  if (b == nullptr) return kNcErrBlockAlloc;
  nc_block_list_push_back(out, b);
  return 0;
}

}  // namespace veld
