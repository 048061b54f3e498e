/*
 * Answers geometric questions about a single NC block: its end points, feed, direction, path
 * length and running time. The target and start getters choose the right member by block type, and
 * the direction and length code reads positions through them. Time is then worked out from length
 * and feed. Block types without the asked-for data give null, false or zero.
 */
#include <cmath>
#include <numbers>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/Vec.h"

namespace veld {

namespace geometry_detail {

bool IsArc(const NcBlock* b) { return b->type == kNcArcCw || b->type == kNcArcCcw; }

// Centre of an arc relative to its start, on the axes i and j.
Vec2 RelativeCentre(const NcBlock* b, int i, int j) {
  const NcArcData& a = b->arc;
  // The low four bits of the mode say how the centre is given. A centre that is not relative has
  // the start subtracted, so callers see one form.
  if ((a.centre.mode & 0xFu) == kNcPosRelative) return {a.centre.coords[i], a.centre.coords[j]};
  return {a.centre.coords[i] - a.start[i], a.centre.coords[j] - a.start[j]};
}

bool ValidAxis(int axis) { return axis >= 0 && axis < 4; }

// Writes only out[i] and out[j], so out must reach the larger index. For a straight move the
// result is the whole displacement, not a unit vector.
bool Direction(const NcBlock* b, double out[], int i, int j, bool atEnd) {
  if (b == nullptr || out == nullptr || !ValidAxis(i) || !ValidAxis(j)) return false;
  const NcAxisPos* target = nc_block_get_target(b);
  const double* start = nc_block_get_start(b);
  if (target == nullptr || start == nullptr) return false;
  if (!IsArc(b)) {
    out[i] = target->coords[i] - start[i];
    out[j] = target->coords[j] - start[j];
    return true;
  }
  // Radius vector from the centre to the point, turned a quarter clockwise; the other way round
  // for a counter-clockwise arc.
  const Vec2 c = RelativeCentre(b, i, j);  // centre - start
  Vec2 radius{-c.x, -c.y};                 // start - centre
  if (atEnd) {
    // Adding the move from start to target turns start - centre into target - centre.
    radius.x += target->coords[i] - start[i];
    radius.y += target->coords[j] - start[j];
  }
  Vec2 dir;
  // With the start at (10, 0) and the centre at (0, 0), the radius (10, 0) turns into (0, -10) for
  // a clockwise arc and is negated to (0, 10) for the other.
  vec2_perp_cw(radius, dir);
  if (b->type == kNcArcCcw) vec2_neg(dir, dir);
  out[i] = dir.x;
  out[j] = dir.y;
  return true;
}

}  // namespace geometry_detail

using namespace geometry_detail;

NcAxisPos* nc_block_get_target(NcBlock* b) {
  // The cast to const selects the other overload; without it this function would call itself for
  // ever. Removing const from the result is sound because the caller's block was not const.
  return const_cast<NcAxisPos*>(nc_block_get_target(static_cast<const NcBlock*>(b)));
}

const NcAxisPos* nc_block_get_target(const NcBlock* b) {
  if (b == nullptr) return nullptr;
  switch (b->type) {
    case kNcPositionSet: return &b->positionSet.target;
    case kNcFeedMove: return &b->feedMove.target;
    case kNcRapidMove:
    case kNcRefMove: return &b->rapidMove.target;
    case kNcSkipMove: return &b->skipMove.target;
    case kNcDigitiseMove: return &b->digitise.target;
    case kNcArcCw:
    case kNcArcCcw: return &b->arc.target;
    // A reference return reports its intermediate point as the target, so direction and length
    // cover the move to that point only.
    case kNcRefReturn: return &b->refReturn.intermediate;
    default: return nullptr;
  }
}

double* nc_block_get_start(NcBlock* b) {
  return const_cast<double*>(nc_block_get_start(static_cast<const NcBlock*>(b)));
}

const double* nc_block_get_start(const NcBlock* b) {
  if (b == nullptr) return nullptr;
  switch (b->type) {
    case kNcPositionSet: return b->positionSet.start;
    case kNcFeedMove: return b->feedMove.start;
    case kNcRapidMove:
    case kNcRefMove: return b->rapidMove.start;
    case kNcSkipMove: return b->skipMove.start;
    case kNcDigitiseMove: return b->digitise.start;
    case kNcArcCw:
    case kNcArcCcw: return b->arc.start;
    case kNcRefReturn: return b->refReturn.start;
    default: return nullptr;
  }
}

// Leaves *out alone when the type has no feed, which nc_block_minutes relies on. A null out just
// asks whether there is one.
bool nc_block_get_feed(const NcBlock* b, double* out) {
  if (b == nullptr) return false;
  double feed = 0.0;
  switch (b->type) {
    case kNcFeedMove: feed = b->feedMove.feed; break;
    case kNcArcCw:
    case kNcArcCcw: feed = b->arc.feed; break;
    case kNcSkipMove: feed = b->skipMove.feed; break;
    case kNcDigitiseMove: feed = b->digitise.feed; break;
    case kNcCorner: feed = b->corner.feed; break;
    default: return false;
  }
  if (out != nullptr) *out = feed;
  return true;
}

bool nc_block_dir_at_start(const NcBlock* b, double out[], int i, int j) {
  return Direction(b, out, i, j, false);
}

bool nc_block_dir_at_end(const NcBlock* b, double out[], int i, int j) {
  return Direction(b, out, i, j, true);
}

long double nc_block_length(const NcBlock* b) {
  if (b == nullptr) return 0.0L;
  // The types let through here must be ones both getters know, because the pointers below are used
  // without a null check.
  if (b->type != kNcFeedMove && b->type != kNcRapidMove && !IsArc(b) && b->type != kNcRefReturn)
    return 0.0L;
  const NcAxisPos* target = nc_block_get_target(b);
  const double* start = nc_block_get_start(b);
  const unsigned mask = target->mask & 0xFu;
  // A block that names no axis has no length, and this applies to arcs too.
  if (mask == 0) return 0.0L;

  if (IsArc(b)) {
    const int i = nc_plane_axis1(b->arc.plane);
    const int j = nc_plane_axis2(b->arc.plane);
    const Vec2 c = RelativeCentre(b, i, j);
    const Vec2 toStart{-c.x, -c.y};
    const Vec2 toEnd{target->coords[i] - start[i] - c.x, target->coords[j] - start[j] - c.y};
    constexpr long double twoPi = 2.0L * std::numbers::pi_v<long double>;
    long double angle;
    if (vec2_distance(toStart, toEnd) <= LinearTolerance()) {
      angle = twoPi;  // start and end coincide: a full circle in either direction
    } else {
      angle = vec2_angle_between(toStart, toEnd);
      // A clockwise arc takes the rest of the circle: an angle of pi/2 becomes 3*pi/2, so a radius
      // of 10 gives about 47.12.
      if (b->type == kNcArcCw) angle = twoPi - angle;
    }
    return std::fabs(static_cast<long double>(vec2_length(c)) * angle);
  }

  long double sum = 0.0L;
  for (int axis = 0; axis < 4; ++axis) {
    // Axes the block does not name are left out, whatever their coordinates hold. Differences of 3
    // and 4 on two named axes give 5.
    if ((mask & (1u << axis)) == 0) continue;
    const long double d = static_cast<long double>(target->coords[axis]) - start[axis];
    sum += d * d;
  }
  return std::sqrt(sum);
}

// Sets *lengthOut, when given, on every path, including those that return no time.
long double nc_block_minutes(const NcBlock* b, double rapidRate, double* lengthOut) {
  if (b == nullptr) {
    if (lengthOut != nullptr) *lengthOut = 0.0;
    return 0.0L;
  }
  if (b->type == kNcDwell) {
    if (lengthOut != nullptr) *lengthOut = 0.0;
    // Milliseconds to minutes: 90000 gives 1.5.
    return static_cast<long double>(b->dwellMs) * 0.001L / 60.0L;
  }
  const long double length = nc_block_length(b);
  if (lengthOut != nullptr) *lengthOut = static_cast<double>(length);
  if (std::fabs(length) <= LinearTolerance()) return 0.0L;
  double rate = rapidRate;
  // A block with its own feed replaces the rapid rate; others keep it. A length of 300 at a rate
  // of 600 takes 0.5 minutes.
  nc_block_get_feed(b, &rate);
  // Without a usable rate the time is unknown; report none rather than an infinite time.
  if (!(rate > 0.0) || !std::isfinite(rate)) return 0.0L;
  return length / rate;
}

}  // namespace veld
