// Arc preparation: check, correction, angles, full circles and the helix check.
#include "VELDMARK/interpreter/NcArcs.h"

#include <cmath>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"

namespace veld {

namespace arc_detail {

// Prepares an arc block for running: it measures both radii about the centre, refuses or repairs
// an arc whose radii disagree, and works out sweep and step angle. The full preparation may put
// several blocks on the output list, in running order: a warning, the arc or its two halves, then
// a short correcting feed move. A shorter entry point only refreshes the angles of an arc and
// produces no blocks. Both rest on the same measurement, which has to be repeated whenever the
// target changes.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadiusCorrection = 0.001;
constexpr uint32_t kCapHelixOne = 0x800;
constexpr uint32_t kCapHelixAny = 0x1000;

struct Geometry {
  int u, v;
  double r1[2], r2[2];
  double len1, len2;
};

Geometry Measure(const NcArcData& a) {
  Geometry g{};
  g.u = nc_plane_axis1(a.plane);
  g.v = nc_plane_axis2(a.plane);
  // The centre may already be relative to the start.
  double cu = a.centre.coords[g.u], cv = a.centre.coords[g.v];
  if ((a.centre.mode & 0xF) == kNcPosRelative) {
    cu += a.start[g.u];
    cv += a.start[g.v];
  }
  // r1 and r2 run from the centre to the start and to the end, so their lengths are equal on a
  // true arc.
  g.r1[0] = a.start[g.u] - cu;
  g.r1[1] = a.start[g.v] - cv;
  g.r2[0] = a.target.coords[g.u] - cu;
  g.r2[1] = a.target.coords[g.v] - cv;
  g.len1 = std::hypot(g.r1[0], g.r1[1]);
  g.len2 = std::hypot(g.r2[0], g.r2[1]);
  return g;
}

double Angle(const double r[2]) {
  double a = std::atan2(r[1], r[0]);
  // atan2 gives -pi to pi; the shift brings negative angles into 0 to 2 pi, which Sweep relies on
  // to need one wrap at most.
  if (a < 0) a += kTwoPi;
  return a;
}

double Sweep(int type, const Geometry& g) {
  const double a1 = Angle(g.r1), a2 = Angle(g.r2);
  // The sweep comes out non-negative in both directions. Counter-clockwise from 350 to 10 degrees
  // gives -340, wrapped to 20; clockwise between the same points gives 340.
  double s = type == kNcArcCcw ? a2 - a1 : a1 - a2;
  if (s < 0) s += kTwoPi;
  return s;
}

double StepAngle(int type, const NcArcData& a, double radius) {
  double r = a.resolution;
  if (r < 0) r = radius > 0 ? -r / radius : 0.0;
  const double step = r * M_PI / 180.0;
  // The sweep carries no sign, so the direction lives in the step: a resolution of 5 degrees gives
  // about 0.0873 counter-clockwise and -0.0873 clockwise.
  return type == kNcArcCw ? -step : step;
}

void MakeCentreRelative(NcArcData& a, const Geometry& g) {
  // Centre minus start is the negated r1. Only the low four mode bits are replaced; the others
  // stay.
  a.centre.coords[g.u] = -g.r1[0];
  a.centre.coords[g.v] = -g.r1[1];
  a.centre.mode = (a.centre.mode & ~0xFu) | kNcPosRelative;
}

bool Append(NcBlockList* list, NcBlock* b) {
  if (b == nullptr) return false;
  nc_block_list_push_back(list, b);
  return true;
}

}  // namespace arc_detail

int nc_arc_finish(const NcContext* ctx, NcBlockList* produced, NcBlock* arc,
                  bool split_full_circle) {
  using namespace arc_detail;
  NcArcData& a = arc->arc;
  Geometry g = Measure(a);
  const double tol = LinearTolerance();
  const bool strict = (ctx->status & kStWarningsAsErrors) != 0;
  const double diff = std::fabs(g.len1 - g.len2);
  // A radius within the tolerance leaves no usable angle, and this test also keeps the later
  // division by len2 away from zero. A radius mismatch is fatal only when warnings count as
  // errors. The refusal travels as an error block in the list, so the return value is still 0.
  if (g.len1 <= tol || g.len2 <= tol || (diff > ctx->arcRadiusTol && strict)) {
    NcBlock* err = nc_block_new_error(arc, kNcErrBadArc, nc_error_text(kNcErrBadArc));
    if (err == nullptr) return kNcErrOutOfMemory;
    nc_block_list_push_back(produced, err);
    return 0;
  }
  if (diff > ctx->arcRadiusTol) {
    if (!arc_detail::Append(produced, nc_block_new_message(1, 1, "Warning... Bad Arc.", 2))) {
      return kNcErrOutOfMemory;
    }
  }
  NcBlock* correction = nullptr;
  if (diff > kRadiusCorrection) {
    // End on the start circle and reach the programmed end with a short feed move.
    const NcAxisPos programmed = a.target;
    // With radii 10 and 10.002 the difference exceeds 0.001, k is about 0.9998, and the end is
    // pulled along its own ray onto radius 10. The programmed end was saved first because the
    // target is overwritten here.
    const double k = g.len1 / g.len2;
    double cu = a.target.coords[g.u] - g.r2[0], cv = a.target.coords[g.v] - g.r2[1];
    a.target.coords[g.u] = cu + g.r2[0] * k;
    a.target.coords[g.v] = cv + g.r2[1] * k;
    correction = nc_block_new_feed_move(&programmed, a.feed, a.target.coords, 0);
    if (correction == nullptr) return kNcErrOutOfMemory;
    g = Measure(a);
  }
  const uint8_t planeMask = nc_plane_mask(a.plane);
  if (a.segment == 0) {
    int helixAxes = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t bit = static_cast<uint8_t>(1u << i);
      // Counts programmed axes outside the plane that really move. With only the one-axis
      // capability, Z alone passes, while Z together with a fourth axis marks the arc for
      // segmenting.
      if ((a.target.mask & bit) && !(planeMask & bit) &&
          std::fabs(a.target.coords[i] - a.start[i]) > ctx->positionTol) {
        ++helixAxes;
      }
    }
    const bool accepted = helixAxes == 0 || (ctx->capabilities & kCapHelixAny) != 0 ||
                          (helixAxes == 1 && (ctx->capabilities & kCapHelixOne) != 0);
    if (!accepted) a.segment = 1;
  }
  double sweep = Sweep(arc->type, g);
  // Equal start and end give a sweep near 0 or near 2 pi depending on rounding, and both mean a
  // full circle. Storing exactly kTwoPi makes the equality test below reliable.
  if (std::fabs(sweep * g.len1) < ctx->positionTol || std::fabs(sweep - kTwoPi) <= tol) {
    sweep = kTwoPi;
  }
  const bool full = sweep == kTwoPi;
  // Start minus r1 is the absolute centre, whichever mode the centre was given in.
  const double centreU = a.start[g.u] - g.r1[0];
  const double centreV = a.start[g.v] - g.r1[1];
  if (a.segment == 0) MakeCentreRelative(a, g);
  a.target.mask = static_cast<uint8_t>(a.target.mask | planeMask);
  a.stepAngle = StepAngle(arc->type, a, g.len1);
  a.sweep = sweep;
  if (full && split_full_circle) {
    // Copied after the angles are set and before the target changes, so the second half keeps the
    // step angle and the original end.
    NcBlock* second = nc_block_copy(arc);
    if (second == nullptr) {
      nc_block_free(correction);
      return kNcErrCopyFailed;
    }
    second->next = second->prev = nullptr;
    NcAxisPos mid = a.target;
    // The midpoint lies opposite the start: centre 0 and start 10 give -10. Other programmed axes
    // go half way, so a helix from Z 0 to Z -2 splits at Z -1.
    mid.coords[g.u] = 2 * centreU - a.start[g.u];
    mid.coords[g.v] = 2 * centreV - a.start[g.v];
    for (int i = 0; i < 4; ++i) {
      if (i != g.u && i != g.v && ((a.target.mask >> i) & 1)) {
        mid.coords[i] = (a.start[i] + a.target.coords[i]) / 2;
      }
    }
    a.target = mid;
    a.sweep = sweep / 2;
    NcArcData& b = second->arc;
    for (int i = 0; i < 4; ++i) b.start[i] = mid.coords[i];
    if (b.segment == 0) {
      // Seen from the midpoint the centre lies the other way, so the offset is +r1 where the first
      // half has -r1.
      b.centre.coords[g.u] = g.r1[0];
      b.centre.coords[g.v] = g.r1[1];
    }
    b.sweep = sweep / 2;
    nc_block_list_push_back(produced, arc);
    nc_block_list_push_back(produced, second);
  } else {
    nc_block_list_push_back(produced, arc);
  }
  // Goes last because it starts at the corrected end of the arc.
  if (correction != nullptr) nc_block_list_push_back(produced, correction);
  return 0;
}

void nc_arc_angles(const NcContext* ctx, NcBlock* arc) {
  using namespace arc_detail;
  NcArcData& a = arc->arc;
  const Geometry g = Measure(a);
  double sweep = Sweep(arc->type, g);
  // As in nc_arc_finish, a sweep too short to be a move stands for a whole circle.
  if (std::fabs(sweep * g.len1) < ctx->positionTol) sweep = kTwoPi;
  if (a.segment == 0) MakeCentreRelative(a, g);
  a.stepAngle = StepAngle(arc->type, a, g.len1);
  a.sweep = sweep;
}

}  // namespace veld
