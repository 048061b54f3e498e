/*
 * Maps a plane number to its two axes and does the position arithmetic built on that mapping. The
 * table's axis order fixes the turning sense, and the arc centre calculation relies on it for its
 * signs. Position updates touch only the low four bits of mask and mode and keep the others.
 */
#include "VELDMARK/core/Plane.h"

#include <cmath>

#include "VELDMARK/core/Tolerance.h"

namespace veld {

namespace plane_detail {

struct PlaneEntry {
  uint8_t mask;
  int axis1;
  int axis2;
};

// XY (G17), ZX (G18), YZ (G19): counter-clockwise turns from the first axis towards the second.
constexpr PlaneEntry kPlanes[3] = {{3, 0, 1}, {5, 2, 0}, {6, 1, 2}};

// A plane number outside 0 to 2 falls back to XY.
const PlaneEntry& Entry(int plane) { return kPlanes[(plane >= 0 && plane < 3) ? plane : 0]; }

}  // namespace plane_detail

using namespace plane_detail;

uint8_t nc_plane_mask(int plane) { return Entry(plane).mask; }
int nc_plane_axis1(int plane) { return Entry(plane).axis1; }
int nc_plane_axis2(int plane) { return Entry(plane).axis2; }

void nc_plane_components(int plane, const double coords[4], Vec2& out) {
  out = {coords[nc_plane_axis1(plane)], coords[nc_plane_axis2(plane)]};
}

NcAxisPos* nc_pos_set(NcAxisPos* rec, const double coords[4], uint8_t mask, int mode) {
  if (rec == nullptr) return nullptr;
  for (int i = 0; i < 4; ++i) rec->coords[i] = coords != nullptr ? coords[i] : 0.0;
  rec->mode = (rec->mode & ~0xFu) | (static_cast<uint32_t>(mode) & 0xFu);
  rec->mask = static_cast<uint8_t>((rec->mask & 0xF0u) | (mask & 0x0Fu));
  return rec;
}

// The result replaces b; axes not in the mask keep their value.
void nc_pos_midpoint(const double a[4], double b[4], uint8_t mask) {
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i)) b[i] = (a[i] + b[i]) / 2.0;
}

int nc_arc_centre_from_radius(double r, const double start[4], const NcAxisPos* end, int plane,
                              int arcType, NcAxisPos* centre) {
  const int i = nc_plane_axis1(plane);
  const int j = nc_plane_axis2(plane);
  const Vec2 s{start[i], start[j]};
  const Vec2 e{end->coords[i], end->coords[j]};
  Vec2 v;
  vec2_sub(e, s, v);
  const double d = vec2_length(v);
  const double tol = LinearTolerance();
  if (d <= tol) return kNcErrArcEndpointsSame;

  // Squared distance from chord to centre. From (0,0) to (6,0) with r = 5 it is 25 - 9 = 16, so
  // the centre lies 4 off the midpoint: (3,-4) clockwise, (3,4) counter-clockwise. A negative r
  // swaps the sides. Near zero the midpoint itself is the centre.
  const double h = r * r - (d / 2.0) * (d / 2.0);
  Vec2 offset{0.0, 0.0};
  if (std::fabs(h) > tol) {
    if (h < 0.0) return kNcErrRadiusTooSmall;
    double scale = std::sqrt(h) / d * (arcType == kNcArcCw ? -1.0 : 1.0);
    if (r < 0.0) scale = -scale;
    offset = {-v.y * scale, v.x * scale};  // the chord turned a quarter counter-clockwise
  }
  centre->coords[i] = s.x + v.x / 2.0 + offset.x;
  centre->coords[j] = s.y + v.y / 2.0 + offset.y;
  centre->mask = static_cast<uint8_t>((centre->mask & 0xF0u) | nc_plane_mask(plane));
  centre->mode = (centre->mode & ~0xFu) | kNcPosMachine;
  return 0;
}

}  // namespace veld
