#pragma once

// Small vectors of the plane and of space, as free functions on plain records.
// Every output may alias an input.

namespace veld {

// In-plane vector: (value on the plane's first axis, value on its second axis).
struct Vec2 {
  double x;
  double y;
};

struct Vec3 {
  double x;
  double y;
  double z;
};

void vec2_add(const Vec2& a, const Vec2& b, Vec2& out);
void vec2_sub(const Vec2& a, const Vec2& b, Vec2& out);
void vec2_add_scaled(const Vec2& a, const Vec2& d, double s, Vec2& out);  // a + s*d
void vec2_scale(const Vec2& a, double s, Vec2& out);
void vec2_neg(const Vec2& a, Vec2& out);
void vec2_perp_cw(const Vec2& a, Vec2& out);  // (a.y, -a.x): a turned 90 degrees clockwise
void vec2_set(double x, double y, Vec2& out);
void vec2_copy(const Vec2& a, Vec2& out);
void vec2_zero(Vec2& out);

double vec2_length(const Vec2& a);
double vec2_length_sq(const Vec2& a);
double vec2_manhattan(const Vec2& a);
double vec2_distance(const Vec2& a, const Vec2& b);
// Both components within the angular tolerance of zero.
bool vec2_is_zero(const Vec2& a);
// False (out untouched) for the exact zero vector; otherwise out := a / |a|.
bool vec2_normalize(const Vec2& a, Vec2& out);

// Sine and cosine of the angle from a to b; 0 when either vector has length exactly 0.
double vec2_sin_between(const Vec2& a, const Vec2& b);
double vec2_cos_between(const Vec2& a, const Vec2& b);
// Counter-clockwise angle that turns a into b, from about 0 up to 2*pi.
double vec2_angle_between(const Vec2& a, const Vec2& b);

// Parameter t of the foot of the perpendicular from r onto the line through p and q
// (foot = p + t*(q - p)); writes the foot to *out when out is given. A degenerate line (p = q)
// gives t = 0 and the foot p.
double vec2_project_on_line(const Vec2& p, const Vec2& q, const Vec2& r, Vec2* out);

// Angle in radians, from minus the linear tolerance up to 2*pi, of a sine/cosine pair;
// components within the angular tolerance count as zero.
double angle_from_sin_cos(double sn, double cs);

// False when |x|+|y|+|z| is at most the linear tolerance (out untouched).
bool vec3_normalize(const Vec3& a, Vec3& out);
double vec3_length(const Vec3& a);
double vec3_dot(const Vec3& a, const Vec3& b);
void vec3_cross(const Vec3& a, const Vec3& b, Vec3& out);
// |a x b| / (|a| |b|) and a.b / (|a| |b|); 0 when either vector has length exactly 0.
double vec3_sin_between(const Vec3& a, const Vec3& b);
double vec3_cos_between(const Vec3& a, const Vec3& b);
// Angle between the two vectors, 0 to pi.
double vec3_angle_between(const Vec3& a, const Vec3& b);

}  // namespace veld
