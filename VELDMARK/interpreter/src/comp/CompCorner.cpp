// Corners between two offset paths: where the first one ends and which connecting moves join them.

#include <cmath>
#include <numbers>

#include "CompDetail.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

using namespace comp_detail;

namespace {

// Joins the pending entry to the next one where their offset paths meet. comp_corner measures the
// turn and picks a construction; the construction fixes the pending entry's end with CloseEntry
// and adds connecting moves with Connect. Both advance st->lastPos, so the steps must run in path
// order: the pending end, the crossing, then the next start. The first error ends a construction
// and is returned.
constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

double CornerRawAngle(const NcCompState* st) {
  return vec2_angle_between(st->pending->endDir, st->next->startDir);
}

Vec2 NearerTo(const Vec2& ref, const Vec2& a, const Vec2& b) {
  return vec2_distance(ref, a) <= vec2_distance(ref, b) ? a : b;
}

// Closes p at x1 (a line) or at its compensated end followed by a move to x1 (an arc), then
// crosses to x2 before n's own block and, for an arc n, on to n's compensated start.
int CloseThroughCross(NcCompState* st, const Vec2& x1, const Vec2& x2) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  int err = 0;
  // A line can be lengthened or cut to end at x1, but an arc has to end on its offset circle, so
  // its way to x1 is a separate move.
  if (p->line) {
    err = CloseEntry(st, p, x1);
  } else {
    err = CloseEntry(st, p, p->compEnd);
    if (err == 0) err = Connect(st, p, x1, false);
  }
  if (err != 0) return err;
  err = Connect(st, n, x2, true);
  // A line n needs no such move: its own block later starts at lastPos, which is x2.
  if (err == 0 && !n->line) err = Connect(st, n, n->compStart, true);
  return err;
}

// The cross line through m with direction d, cut with p's end tangent and n's start tangent.
int CrossLine(NcCompState* st, const Vec2& m, const Vec2& d) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  // The offset ends serve as crossing points where a tangent gives no intersection with the cross
  // line.
  Vec2 x1 = p->compEnd;
  Vec2 x2 = n->compStart;
  Vec2 t;
  if (geo_tangent_intersect(m, d, p->compEnd, p->endDir, t) == 0) x1 = t;
  if (geo_tangent_intersect(m, d, n->compStart, n->startDir, t) == 0) x2 = t;
  return CloseThroughCross(st, x1, x2);
}

}  // namespace

int comp_corner_inside(NcCompState* st) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  Vec2 x{}, o2{};
  if (p->line && n->line) {
    int r = geo_ray_line_intersect(p->compStart, p->compEnd, n->compStart, CornerRawAngle(st),
                                   n->startDir, x);
    // Without an intersection, as when the lines run straight on, p keeps its own offset end.
    if (r == 0) x = p->compEnd;
    return CloseEntry(st, p, x);
  }
  if (!p->line && !n->line) {
    int r = geo_circle_circle_intersect(p->centre, p->compRadius, p->compEnd, n->centre,
                                        n->compRadius, x, o2);
    if (r == 0) return kNcErrCompCirclesApart;
    // Of two intersections the one nearer p's offset end is taken, which changes p least.
    if (r == 1) x = NearerTo(p->compEnd, x, o2);
    return CloseEntry(st, p, x);
  }
  // One line and one arc: the line against the arc's offset circle.
  NcCompEntry* ln = p->line ? p : n;
  NcCompEntry* arc = p->line ? n : p;
  Vec2 dir = p->line ? p->endDir : n->startDir;
  int r = geo_line_circle_intersect(ln->compStart, ln->compEnd, dir, arc->centre, arc->compRadius,
                                    x, o2);
  // OvercutFails rejects an invalid entry once its end is fixed, unless it is closed.
  if (r == 0) arc->invalid = 1;  // x: the point of the line nearest the centre
  if (r == 1) x = NearerTo(p->compEnd, x, o2);
  return CloseEntry(st, p, x);
}

int comp_corner_extend(NcCompState* st) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  if (p->line && n->line) return comp_corner_inside(st);
  Vec2 x{};
  if (geo_tangent_intersect(p->compEnd, p->endDir, n->compStart, n->startDir, x) != 0) {
    if (!p->line) {
      // An arc p still gets its offset end before the error is returned; a line p stays open.
      int err = CloseEntry(st, p, p->compEnd);
      if (err != 0) return err;
    }
    return kNcErrCompTangentsParallel;
  }
  int err = 0;
  // n is an arc in this branch, so p is lengthened to x and a straight move leads on to the arc's
  // start.
  if (p->line) {
    err = CloseEntry(st, p, x);
    if (err == 0) err = Connect(st, p, n->compStart, false);
    return err;
  }
  err = CloseEntry(st, p, p->compEnd);
  if (err == 0) err = Connect(st, p, x, false);
  if (err == 0) err = Connect(st, n, n->compStart, true);
  return err;
}

int comp_corner_chamfer(NcCompState* st) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  double a = CornerRawAngle(st);
  if (p->line && n->line && std::fabs(a - 1.5 * kPi) <= LinearTolerance())
    return comp_corner_inside(st);
  // The cross line lies at distance rho from the programmed corner, square to the middle direction
  // u of the two offsets. With radius 1 and offsets (0,-1) and (1,0), it cuts the paths at
  // (0.414,-1) and (1,-0.414) from the corner.
  double rho = std::fmax(p->endRadius, n->startRadius);
  Vec2 w{};
  vec2_add(p->endOffset, n->startOffset, w);
  Vec2 u{};
  // Opposite offsets cancel out and leave no middle direction.
  if (!vec2_normalize(w, u)) u = p->endOffset;
  Vec2 m{};
  vec2_add_scaled(p->progEnd, u, rho, m);
  Vec2 d{};
  vec2_perp_cw(u, d);
  return CrossLine(st, m, d);
}

int comp_corner_reversal(NcCompState* st) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  Vec2 diff{}, u{};
  // On a reversal this difference points along p's travel. With tangents (1,0) and (-1,0), the
  // corner at (10,0) and radius 0.5, the cross line is x = 10.5, so the path passes the corner
  // before it changes sides.
  vec2_sub(p->progEndTan, n->progStartTan, diff);
  if (!vec2_normalize(diff, u)) u = p->progEndTan;
  Vec2 m{};
  vec2_add_scaled(p->progEnd, u, p->endRadius, m);
  Vec2 d{};
  vec2_perp_cw(u, d);
  return CrossLine(st, m, d);
}

int comp_recorner_straight(NcCompState* st) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  // Keeps the target p already has instead of computing a new intersection.
  Vec2 end = Get2(st, nc_block_get_target(p->own)->coords);
  int err = CloseEntry(st, p, end);
  if (err == 0) err = Connect(st, p, n->compStart, false);
  return err;
}

int comp_corner(NcCompState* st) {
  NcCompEntry* p = st->pending;
  NcCompEntry* n = st->next;
  if (st->mode == 0 || p == nullptr || n == nullptr) return 0;
  const double tol = LinearTolerance();
  // Without an offset on either side there is nothing to construct; closed makes ReleaseEntry pass
  // on what it holds.
  if ((p->flags & kNcCompEndRadiusZero) && (n->flags & kNcCompStartRadiusZero)) {
    int err = CloseEntry(st, p, p->compEnd);
    p->closed = 1;
    return err;
  }
  // p ramps on from zero offset, so it runs straight to the start of n's offset path.
  if (p->flags & kNcCompStartRadiusZero) {
    int err = CloseEntry(st, p, n->compStart);
    p->closed = 1;
    return err;
  }
  double a = CornerRawAngle(st);
  // Mirrors the angle when side is clear, so that r below 180 degrees means an inside corner for
  // both sides: a = 90 gives 90 with side set and 270 without. An angle of about 0 is left alone,
  // or a straight run would become 360 and be extended.
  double r = (!n->side && std::fabs(a) > tol) ? 2.0 * kPi - a : a;
  st->turn = a;
  st->sideTurn = r;
  if ((n->flags & kNcCompRecornered) && (r < 5.0 * kDegree || r > 355.0 * kDegree))
    return comp_recorner_straight(st);
  // Must precede the next two tests, which would otherwise claim the degree on either side of 180.
  if (std::fabs(r - kPi) < kDegree) return comp_corner_reversal(st);
  if (r >= 0.0 && r < kPi) return comp_corner_inside(st);
  if (r > kPi && r <= 1.5 * kPi) return comp_corner_chamfer(st);
  return comp_corner_extend(st);
}

}  // namespace veld
