// Resolution of programmed positions into machine coordinates.
#include "VELDMARK/interpreter/NcResolve.h"

#include <cmath>

#include "VELDMARK/interpreter/NcContext.h"

namespace veld {

namespace resolve_detail {

// Turns programmed axis words, absolute or relative, into machine coordinates, in place. Resolve
// keeps a fixed order: polar conversion or millimetres to inches, work offset and tool length for
// absolute positions, scaling, rotation, and last the start position for relative ones. Polar and
// Rotate also write memories in the context that later lines read, so each position should be
// resolved once and in program order.
bool Has(const NcAxisPos* p, int i) { return ((p->mask >> i) & 1) != 0; }

void ToInches(NcAxisPos* p, int skipAxis) {
  // Stops at index 2: the fourth axis keeps its programmed value in either unit system.
  for (int i = 0; i < 3; ++i) {
    if (i != skipAxis && Has(p, i)) {
      p->coords[i] *= kNcInchPerMm;
    }
  }
}

void Polar(NcContext* ctx, NcAxisPos* p) {
  NcPolarState& s = ctx->polar;
  const bool hasRadius = (p->mask & s.radiusBit) != 0;
  const bool hasAngle = (p->mask & s.angleBit) != 0;
  if (!hasRadius && !hasAngle) {
    if (ctx->units != 0) ToInches(p, -1);
    return;
  }
  // The angle word is in degrees, not a length, so it must not be converted to inches.
  if (ctx->units != 0) ToInches(p, s.angleAxis);
  const bool incremental = (p->mode & 0xF) == kNcPosRelative;
  const double rho = hasRadius ? p->coords[s.radiusAxis] : s.prevRadius;
  double theta = s.prevAngle;
  if (hasAngle) {
    theta = p->coords[s.angleAxis] * kNcDegToRad;
    // prevAngle is kept in radians, so the word is converted first: 30 degrees after 45 gives 75.
    if (incremental) theta += s.prevAngle;
  }
  s.prevRadius = rho;
  s.prevAngle = theta;
  double x = rho * std::cos(theta);
  double y = rho * std::sin(theta);
  if (hasRadius) {
    if (incremental) {
      x += s.last[0];
      y += s.last[1];
    }
    s.origin[0] = s.last[0];
    s.origin[1] = s.last[1];
  } else {
    x += s.origin[0];
    y += s.origin[1];
  }
  // Resolve reads the mode again after this call, so even an incremental polar point goes on as
  // absolute: it gets the work offset and not the start position.
  p->mode = (p->mode & ~0xFu) | kNcPosAbsolute;
  p->mask = static_cast<uint8_t>(p->mask | s.radiusBit | s.angleBit);
  p->coords[s.radiusAxis] = x;
  p->coords[s.angleAxis] = y;
  s.last[0] = x;
  s.last[1] = y;
}

void Scale(NcContext* ctx, NcAxisPos* p, bool absolute) {
  const NcScaleState& s = ctx->scaling;
  for (int i = 0; i < 4; ++i) {
    if (Has(p, i) && ((s.scaledMask >> i) & 1)) {
      p->coords[i] *= s.factor[i];
      if (absolute && ((s.offsetMask >> i) & 1)) {
        p->coords[i] += s.offset[i];
      }
    }
  }
}

void Rotate(NcContext* ctx, NcAxisPos* p, bool absolute, double memory[4]) {
  const NcRotationState& r = ctx->rotation;
  if (r.mask == 0) {
    return;
  }
  const int axes[2] = {r.axis1, r.axis2};
  for (int a : axes) {
    if (Has(p, a)) {
      // The memory holds the position before rotation, so an absolute line that names one axis can
      // still rotate the full pair. A relative line takes 0 for the missing axis.
      memory[a] = absolute ? p->coords[a] : memory[a] + p->coords[a];
    } else {
      p->coords[a] = absolute ? memory[a] : 0.0;
    }
  }
  const double u = p->coords[r.axis1];
  const double v = p->coords[r.axis2];
  p->coords[r.axis1] = r.cosA * u - r.sinA * v;
  p->coords[r.axis2] = r.sinA * u + r.cosA * v;
  if (absolute) {
    p->coords[r.axis1] += r.trans1;
    p->coords[r.axis2] += r.trans2;
  }
  // Turning one axis moves both: a relative 1 on axis1 at 90 degrees becomes 0 and 1, so the
  // second axis must count as given.
  p->mask = static_cast<uint8_t>(p->mask | r.mask);
}

NcAxisPos* Resolve(NcContext* ctx, NcAxisPos* p, bool vector) {
  const uint32_t mode = p->mode & 0xF;
  if (mode != kNcPosAbsolute && mode != kNcPosRelative) {
    return p;
  }
  if (!vector && (ctx->xform & kNcXformPolar) != 0) {
    Polar(ctx, p);
  } else if (ctx->units != 0) {
    ToInches(p, -1);
  }
  const bool absolute = (p->mode & 0xF) == kNcPosAbsolute;
  if (absolute) {
    for (int i = 0; i < 4; ++i) {
      if (Has(p, i)) {
        p->coords[i] += ctx->workOffset[i];
        if ((ctx->toolAxisMask >> i) & 1) p->coords[i] += ctx->toolLength[i];
      }
    }
  }
  if (ctx->xform & kNcXformScale) Scale(ctx, p, absolute);
  if (ctx->xform & kNcXformRotate) {
    Rotate(ctx, p, absolute, vector ? ctx->rotation.vectorMemory : ctx->rotation.pointMemory);
  }
  for (int i = 0; i < 4; ++i) {
    if (!Has(p, i)) continue;
    if (!absolute) {
      p->coords[i] += ctx->startPos[i];
    } else if ((ctx->toolAxisMask >> i) & 1) {
      // Takes back the length added before scaling. Without scaling or rotation the two cancel;
      // with length 2, factor 3 and no offsets, 1 becomes 3, then 9, then 7.
      p->coords[i] -= ctx->toolLength[i];
    }
  }
  p->mode = (p->mode & ~0xFu) | kNcPosMachine;
  return p;
}

// The programmed axes are resolved first and the missing ones then taken from fill as they are:
// fill holds machine coordinates, which must not get the offsets, scaling or the start position
// added a second time.
NcAxisPos* Merge(NcContext* ctx, NcAxisPos* p, const double* fill, bool vector) {
  Resolve(ctx, p, vector);
  if (fill != nullptr) {
    for (int i = 0; i < 4; ++i) {
      // With allAxes 7 and only axis 0 resolved, axes 1 and 2 come from fill and the mask becomes
      // 7.
      if (((ctx->allAxes >> i) & 1) && !Has(p, i)) {
        p->coords[i] = fill[i];
        p->mask = static_cast<uint8_t>(p->mask | (1u << i));
      }
    }
  }
  return p;
}

}  // namespace resolve_detail

NcAxisPos* nc_resolve_point(NcContext* ctx, NcAxisPos* p) {
  return resolve_detail::Resolve(ctx, p, false);
}
// Vectors skip the polar step and use their own rotation memory, so they leave the one for points
// alone.
NcAxisPos* nc_resolve_vector(NcContext* ctx, NcAxisPos* p) {
  return resolve_detail::Resolve(ctx, p, true);
}
NcAxisPos* nc_modal_merge_axes(NcContext* ctx, NcAxisPos* p, const double* fill) {
  return resolve_detail::Merge(ctx, p, fill, false);
}
NcAxisPos* nc_modal_merge_axes_vector(NcContext* ctx, NcAxisPos* p, const double* fill) {
  return resolve_detail::Merge(ctx, p, fill, true);
}

}  // namespace veld
