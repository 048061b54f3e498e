#pragma once

// The plane table, coordinate-record helpers, radius-form arc centres and the line/circle
// intersection primitives the cutter compensation is built on. All geometry is two-dimensional
// in the active plane; the other axes of a move are carried unchanged.

#include <cstdint>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Vec.h"

namespace veld {

// Plane codes (the value of the plane modal group). An unknown code is treated as XY.
inline constexpr int kNcPlaneXY = 0;  // G17: X then Y
inline constexpr int kNcPlaneZX = 1;  // G18: Z then X
inline constexpr int kNcPlaneYZ = 2;  // G19: Y then Z

// Interpreter error codes these routines answer.
inline constexpr int kNcErrNoIntersection = 14;      // "No Intersection found where one was required"
inline constexpr int kNcErrRadiusTooSmall = 1044;    // "Specified RADIUS is TOO SMALL"
inline constexpr int kNcErrArcEndpointsSame = 1045;  // "Endpoints of ARC must be different"

uint8_t nc_plane_mask(int plane);  // axis bits X=1, Y=2, Z=4
int nc_plane_axis1(int plane);     // index of the first axis in four-coordinate arrays
int nc_plane_axis2(int plane);
void nc_plane_components(int plane, const double coords[4], Vec2& out);

// Copies the coordinates and replaces the low 4 bits of mode word and mask; returns rec.
NcAxisPos* nc_pos_set(NcAxisPos* rec, const double coords[4], uint8_t mask, int mode);
// b[i] := (a[i] + b[i]) / 2 for each of the first four axes set in mask.
void nc_pos_midpoint(const double a[4], double b[4], uint8_t mask);

// Centre of a radius-form arc (type 5 clockwise, 6 counter-clockwise) from start to end.
// A positive radius gives the arc of at most 180 degrees, a negative one the longer arc.
// The centre gets the plane's axis mask and mode 2. Returns 0, kNcErrArcEndpointsSame or
// kNcErrRadiusTooSmall.
int nc_arc_centre_from_radius(double r, const double start[4], const NcAxisPos* end, int plane,
                              int arcType, NcAxisPos* centre);

// Point on the line through r with unit direction d that lies on the line through p and q;
// angle is the angle between the lines (vec2_angle_between). 0: parallel and r is off the line;
// 1: found; 2: parallel with r on the line (out = r).
int geo_ray_line_intersect(const Vec2& p, const Vec2& q, const Vec2& r, double angle,
                           const Vec2& d, Vec2& out);
// Line through p and q (unit direction dir) against a circle. 0: misses (out1 = the point of the
// line nearest the centre); 1: two points, out1 = foot + h*dir, out2 = foot - h*dir;
// 2: touches (out1 = the touching point).
int geo_line_circle_intersect(const Vec2& p, const Vec2& q, const Vec2& dir, const Vec2& centre,
                              double radius, Vec2& out1, Vec2& out2);
// Two circles. 0: none; 1: two points; 2: one point (tangency, or the same circle, when
// out1 = end1).
int geo_circle_circle_intersect(const Vec2& c1, double r1, const Vec2& end1, const Vec2& c2,
                                double r2, Vec2& out1, Vec2& out2);
// Line through p with direction dp against the line through r with direction dr:
// 0 on success, kNcErrNoIntersection when they are parallel and apart.
int geo_tangent_intersect(const Vec2& p, const Vec2& dp, const Vec2& r, const Vec2& dr, Vec2& out);

}  // namespace veld
