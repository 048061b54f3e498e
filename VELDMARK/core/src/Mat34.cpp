/*
 * Builds, combines and applies affine transforms held as three rows of four numbers, with the
 * translation in the fourth column and an implied last row of 0 0 0 1. Points are treated as
 * columns to the right of the matrix.
 */
#include "VELDMARK/core/Mat34.h"

#include <cmath>

namespace veld {

void Mat34_Transform(const Vec3& p, const Mat34& m, Vec3& out) {
  // Collected in a local first, so out may be the same object as p.
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = m.m[i][0] * p.x + m.m[i][1] * p.y + m.m[i][2] * p.z + m.m[i][3];
  out = {r[0], r[1], r[2]};
}

void Mat34_Translation(const Vec3& v, Mat34& out) {
  out = Mat34{{{1.0, 0.0, 0.0, v.x}, {0.0, 1.0, 0.0, v.y}, {0.0, 0.0, 1.0, v.z}}};
}

void Mat34_Scaling(const Vec3& centre, double sx, double sy, double sz, Mat34& out) {
  // The fourth column keeps the centre fixed: with sx = 2 and centre.x = 10 it is -10, so 10 stays
  // 10 and 11 becomes 12.
  out = Mat34{{{sx, 0.0, 0.0, (1.0 - sx) * centre.x},
               {0.0, sy, 0.0, (1.0 - sy) * centre.y},
               {0.0, 0.0, sz, (1.0 - sz) * centre.z}}};
}

void Mat34_Rotation(const Vec3& point, const Vec3& axis, double angle, Mat34& out) {
  Vec3 u;
  // If the axis cannot be normalised, out is left untouched.
  if (!vec3_normalize(axis, u)) return;
  const double cs = std::cos(angle);
  const double sn = std::sin(angle);
  const double t = 1.0 - cs;
  const double ux = u.x, uy = u.y, uz = u.z;

  Mat34 r;
  r.m[0][0] = cs + t * ux * ux;
  r.m[0][1] = t * ux * uy - sn * uz;
  r.m[0][2] = t * ux * uz + sn * uy;
  r.m[1][0] = t * uy * ux + sn * uz;
  r.m[1][1] = cs + t * uy * uy;
  r.m[1][2] = t * uy * uz - sn * ux;
  r.m[2][0] = t * uz * ux - sn * uy;
  r.m[2][1] = t * uz * uy + sn * ux;
  r.m[2][2] = cs + t * uz * uz;

  // Fourth column: p - R*p, so that every point of the axis line stays where it is.
  const double up = vec3_dot(u, point);
  Vec3 uxp;
  vec3_cross(u, point, uxp);
  r.m[0][3] = t * (point.x - ux * up) - sn * uxp.x;
  r.m[1][3] = t * (point.y - uy * up) - sn * uxp.y;
  r.m[2][3] = t * (point.z - uz * up) - sn * uxp.z;
  out = r;
}

// The result applies a first and then b: doubling followed by a shift of 5 takes x = 1 to 7.
void Mat34_Multiply(const Mat34& a, const Mat34& b, Mat34& out) {
  Mat34 r;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += b.m[row][k] * a.m[k][c];
      if (c == 3) s += b.m[row][3];
      r.m[row][c] = s;
    }
  }
  out = r;
}

void Mat34_Copy(const Mat34& src, Mat34& dst) { dst = src; }

}  // namespace veld
