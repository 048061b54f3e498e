/*
 * Arithmetic on two- and three-component vectors, and angles recovered from sine and cosine. The
 * angle functions divide cross and dot products by the lengths and pass the results to
 * angle_from_sin_cos, which snaps values near an axis to exact angles. Vectors of zero length are
 * caught before the divisions.
 */
#include "VELDMARK/core/Vec.h"

#include <cmath>
#include <numbers>

#include "VELDMARK/core/Tolerance.h"

namespace veld {

void vec2_add(const Vec2& a, const Vec2& b, Vec2& out) { out = {a.x + b.x, a.y + b.y}; }
void vec2_sub(const Vec2& a, const Vec2& b, Vec2& out) { out = {a.x - b.x, a.y - b.y}; }
void vec2_add_scaled(const Vec2& a, const Vec2& d, double s, Vec2& out) {
  out = {a.x + s * d.x, a.y + s * d.y};
}
void vec2_scale(const Vec2& a, double s, Vec2& out) { out = {s * a.x, s * a.y}; }
void vec2_neg(const Vec2& a, Vec2& out) { out = {-a.x, -a.y}; }
// Quarter turn clockwise: (1, 0) becomes (0, -1). The new value is complete before it is assigned,
// so out may be the same object as a.
void vec2_perp_cw(const Vec2& a, Vec2& out) { out = Vec2{a.y, -a.x}; }
void vec2_set(double x, double y, Vec2& out) { out = {x, y}; }
void vec2_copy(const Vec2& a, Vec2& out) { out = a; }
void vec2_zero(Vec2& out) { out = {0.0, 0.0}; }

double vec2_length(const Vec2& a) { return std::hypot(a.x, a.y); }
double vec2_length_sq(const Vec2& a) { return a.x * a.x + a.y * a.y; }
double vec2_manhattan(const Vec2& a) { return std::fabs(a.x) + std::fabs(a.y); }
double vec2_distance(const Vec2& a, const Vec2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool vec2_is_zero(const Vec2& a) {
  const double tol = AngularTolerance();
  return std::fabs(a.x) <= tol && std::fabs(a.y) <= tol;
}

bool vec2_normalize(const Vec2& a, Vec2& out) {
  // Dividing by the sum of magnitudes first keeps the squares from overflowing or underflowing.
  const double sum = std::fabs(a.x) + std::fabs(a.y);
  // Refuses an exact zero and leaves out unchanged; vec3_normalize already refuses a sum within
  // the linear tolerance.
  if (sum == 0.0) return false;
  const Vec2 s{a.x / sum, a.y / sum};
  // For (3, 4) the sum is 7, the scaled vector (3/7, 4/7) has length 5/7, and the result is (0.6,
  // 0.8).
  const double len = std::hypot(s.x, s.y);
  out = {s.x / len, s.y / len};
  return true;
}

// Signed: positive when b lies counterclockwise from a, which lets vec2_angle_between cover the
// full turn.
double vec2_sin_between(const Vec2& a, const Vec2& b) {
  const double la = vec2_length(a);
  const double lb = vec2_length(b);
  if (la == 0.0 || lb == 0.0) return 0.0;
  return (a.x * b.y - a.y * b.x) / (la * lb);
}

double vec2_cos_between(const Vec2& a, const Vec2& b) {
  const double la = vec2_length(a);
  const double lb = vec2_length(b);
  if (la == 0.0 || lb == 0.0) return 0.0;
  return (a.x * b.x + a.y * b.y) / (la * lb);
}

double vec2_angle_between(const Vec2& a, const Vec2& b) {
  return angle_from_sin_cos(vec2_sin_between(a, b), vec2_cos_between(a, b));
}

// Returns the position of the foot of r along the line, 0 at p and 1 at q, without clamping. With
// p (0, 0), q (10, 0) and r (15, 3) it gives 1.5 and the point (15, 0). If p and q coincide, it
// gives 0 and p.
double vec2_project_on_line(const Vec2& p, const Vec2& q, const Vec2& r, Vec2* out) {
  const Vec2 d{q.x - p.x, q.y - p.y};
  const double lenSq = vec2_length_sq(d);
  double t = 0.0;
  if (lenSq != 0.0) t = (d.x * (r.x - p.x) + d.y * (r.y - p.y)) / lenSq;
  if (out != nullptr) *out = Vec2{p.x + t * d.x, p.y + t * d.y};
  return t;
}

double angle_from_sin_cos(double sn, double cs) {
  constexpr double pi = std::numbers::pi;
  const double angTol = AngularTolerance();
  if (std::fabs(cs) <= angTol) {
    if (std::fabs(sn) <= angTol) return 0.0;
    return sn > 0.0 ? pi / 2.0 : 3.0 * pi / 2.0;
  }
  if (std::fabs(sn) <= angTol) return cs > 0.0 ? 0.0 : pi;
  const double d = std::atan2(sn, cs);
  // Negative angles are raised by a full turn: -pi/4 becomes 7pi/4. One within the linear
  // tolerance below zero is returned as it is, so that it does not jump to nearly 2pi.
  return d < -LinearTolerance() ? d + 2.0 * pi : d;
}

bool vec3_normalize(const Vec3& a, Vec3& out) {
  const double sum = std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z);
  if (sum <= LinearTolerance()) return false;
  const Vec3 s{a.x / sum, a.y / sum, a.z / sum};
  const double len = vec3_length(s);
  out = {s.x / len, s.y / len, s.z / len};
  return true;
}

double vec3_length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
double vec3_dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void vec3_cross(const Vec3& a, const Vec3& b, Vec3& out) {
  out = Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double vec3_sin_between(const Vec3& a, const Vec3& b) {
  const double l = vec3_length(a) * vec3_length(b);
  if (l == 0.0) return 0.0;
  Vec3 c;
  vec3_cross(a, b, c);
  return vec3_length(c) / l;
}

double vec3_cos_between(const Vec3& a, const Vec3& b) {
  const double l = vec3_length(a) * vec3_length(b);
  if (l == 0.0) return 0.0;
  return vec3_dot(a, b) / l;
}

// The sine comes from the length of the cross product and is not negative, so the angle lies
// between 0 and pi and carries no sense of rotation.
double vec3_angle_between(const Vec3& a, const Vec3& b) {
  return angle_from_sin_cos(vec3_sin_between(a, b), vec3_cos_between(a, b));
}

}  // namespace veld
