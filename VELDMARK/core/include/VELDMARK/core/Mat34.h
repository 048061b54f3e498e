#pragma once

#include "VELDMARK/core/Vec.h"

namespace veld {

// Affine transform of space: 3 rows of 4; the point p maps to
// m[r][0]*p.x + m[r][1]*p.y + m[r][2]*p.z + m[r][3] for row r.
struct Mat34 {
  double m[3][4];
};

void Mat34_Transform(const Vec3& p, const Mat34& m, Vec3& out);
void Mat34_Translation(const Vec3& v, Mat34& out);
// Scaling by sx, sy, sz about the centre point.
void Mat34_Scaling(const Vec3& centre, double sx, double sy, double sz, Mat34& out);
// Rotation by angle (radians) about the line through point with direction axis;
// out is left untouched when the axis cannot be normalised.
void Mat34_Rotation(const Vec3& point, const Vec3& axis, double angle, Mat34& out);
// out := apply a first, then b. out may be a or b.
void Mat34_Multiply(const Mat34& a, const Mat34& b, Mat34& out);
void Mat34_Copy(const Mat34& src, Mat34& dst);

}  // namespace veld
