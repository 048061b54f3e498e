// The polar, scaling and rotation switches of the coordinate resolution.
#include <cmath>
#include <cstring>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {

// Switches polar, scaling and rotation through flags in the context's xform word and prepares the
// numbers that the coordinate resolution applies to each point. Scaling and rotation about a
// centre are reduced to a product plus a fixed offset, so the centre is not needed again per
// point. Switching polar on clears its whole state, while switching it off drops only the flag.
void nc_polar_on(NcContext* ctx, int plane) {
  NcPolarState& s = ctx->polar;
  std::memset(&s, 0, sizeof(s));
  s.plane = plane;
  s.radiusAxis = nc_plane_axis1(plane);
  s.angleAxis = nc_plane_axis2(plane);
  s.radiusBit = static_cast<uint8_t>(1u << s.radiusAxis);
  s.angleBit = static_cast<uint8_t>(1u << s.angleAxis);
  s.mask = nc_plane_mask(plane);
  ctx->xform |= kNcXformPolar;
}

void nc_polar_off(NcContext* ctx) { ctx->xform &= ~kNcXformPolar; }

int nc_scaling_set(NcContext* ctx, const double centre[4], const double factors[4]) {
  NcScaleState& s = ctx->scaling;
  const double tol = LinearTolerance();
  std::memcpy(s.factor, factors, sizeof(s.factor));
  uint8_t scaled = 0, offset = 0, mirror = 0;
  for (int i = 0; i < ctx->axisCount && i < 4; ++i) {
    const double f = factors[i];
    // The negated comparison also refuses NaN. The sign does not matter here, so -1 is accepted as
    // a mirror.
    if (!(std::fabs(f) >= 0.0001)) {
      return kNcErrScaleTooSmall;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (std::fabs(centre[i]) > tol) {
      // Keeps the centre in place: with centre 3 and factor 2 the offset is -3, so 5 becomes 10 -
      // 3 = 7, twice as far from 3.
      s.offset[i] = centre[i] * (1.0 - f);
      offset |= bit;
      scaled |= bit;
    } else if (f != 1.0) {
      s.offset[i] = 0.0;
      scaled |= bit;
    } else {
      s.offset[i] = 0.0;
    }
    if (f < 0.0) mirror |= bit;
  }
  uint8_t planes = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int a = nc_plane_axis1(plane);
    const int b = nc_plane_axis2(plane);
    if (std::fabs(std::fabs(factors[a]) - std::fabs(factors[b])) > tol) {
      planes |= static_cast<uint8_t>(1u << plane);
    }
    const int mirrored = ((mirror >> a) & 1) + ((mirror >> b) & 1);
    // Mirroring both axes of a plane keeps the arc direction, mirroring one reverses it. Bits 0 to
    // 2 mark planes with unequal factors, bits 4 to 6 reversed ones: factors -1 and 1 in plane 0
    // give 0x10.
    if (mirrored % 2 == 1) planes |= static_cast<uint8_t>(0x10u << plane);
  }
  s.scaledMask = scaled;
  s.offsetMask = offset;
  s.mirrorMask = mirror;
  s.planeBits = planes;
  if (scaled != 0) {
    ctx->xform |= kNcXformScale;
  } else {
    ctx->xform &= ~kNcXformScale;
  }
  return 0;
}

void nc_scaling_off(NcContext* ctx) { ctx->xform &= ~kNcXformScale; }

uint8_t nc_scaling_mask(const NcContext* ctx) {
  return (ctx->xform & kNcXformScale) ? ctx->scaling.scaledMask : 0;
}

// Returns the stored factor even while scaling is off, so check nc_scaling_mask first.
double nc_scaling_factor(const NcContext* ctx, int axis) {
  return axis >= 0 && axis < 4 ? ctx->scaling.factor[axis] : 1.0;
}

bool nc_scaling_plane_nonuniform(const NcContext* ctx, int plane) {
  return (ctx->xform & kNcXformScale) && plane >= 0 && plane < 3 &&
         ((ctx->scaling.planeBits >> plane) & 1);
}

bool nc_scaling_arc_reversed(const NcContext* ctx, int plane) {
  return (ctx->xform & kNcXformScale) && plane >= 0 && plane < 3 &&
         ((ctx->scaling.planeBits >> (4 + plane)) & 1);
}

int nc_rotation_set(NcContext* ctx, NcAxisPos* centre, double angleDegrees, int plane) {
  NcRotationState& r = ctx->rotation;
  const double angle = std::fmod(angleDegrees, 360.0) * kNcDegToRad;
  // The plane and both memories are set only when rotation is switched on; a later call while it
  // is active ignores its plane argument.
  if ((ctx->xform & kNcXformRotate) == 0) {
    std::memcpy(r.pointMemory, ctx->startPos, sizeof(r.pointMemory));
    std::memcpy(r.vectorMemory, ctx->lastCentre, sizeof(r.vectorMemory));
    ctx->xform |= kNcXformRotate;
    r.plane = plane;
    r.axis1 = nc_plane_axis1(plane);
    r.axis2 = nc_plane_axis2(plane);
    r.bit1 = static_cast<uint8_t>(1u << r.axis1);
    r.bit2 = static_cast<uint8_t>(1u << r.axis2);
    centre->mask = static_cast<uint8_t>((centre->mask & 0xF0) | 0xF);
  }
  r.angle = angle;
  // With no axis marked, the earlier centre stays in force.
  if ((centre->mask & 0xF) != 0) {
    std::memcpy(r.centre, centre->coords, sizeof(r.centre));
  }
  if (std::fabs(angle) <= LinearTolerance()) {
    // A zero mask makes Rotate return at once, yet the flag stays set, so a later incremental
    // angle can build on this one.
    r.mask = 0;
    return 0;
  }
  r.mask = nc_plane_mask(r.plane);
  r.cosA = std::cos(angle);
  r.sinA = std::sin(angle);
  const double cx = r.centre[r.axis1];
  const double cy = r.centre[r.axis2];
  // Moves the turning point from zero to the centre. For centre (2, 0) and 90 degrees these are 2
  // and -2, so (3, 0) turns to (0, 3) and lands on (2, 1).
  r.trans1 = (1.0 - r.cosA) * cx + r.sinA * cy;
  r.trans2 = (1.0 - r.cosA) * cy - r.sinA * cx;
  return 0;
}

void nc_rotation_off(NcContext* ctx) {
  ctx->xform &= ~kNcXformRotate;
  ctx->rotation.mask = 0;
}

}  // namespace veld
