#include <cmath>
#include <numbers>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

int geo_ray_line_intersect(const Vec2& p, const Vec2& q, const Vec2& r, double angle,
                           const Vec2& d, Vec2& out) {
  constexpr double pi = std::numbers::pi;
  const double linTol = LinearTolerance();
  const double fromPi = std::fabs(angle - pi);
  // Angle near pi, 0 or 2 pi.
  const bool parallel = fromPi <= linTol || std::fabs(fromPi - pi) <= linTol;

  Vec2 foot;
  vec2_project_on_line(p, q, r, &foot);
  const double dist = vec2_distance(r, foot);
  if (dist <= AngularTolerance()) {
    out = r;
    return parallel ? 2 : 1;
  }
  if (parallel) return 0;

  // Distance along d to the line: dist / |sin(angle)|, signed by the side the line lies on.
  double t = dist / std::cos(std::fabs(fromPi - pi / 2.0));
  const Vec2 toFoot{foot.x - r.x, foot.y - r.y};
  const double side = vec2_angle_between(d, toFoot);
  if (side > pi / 2.0 && side < 3.0 * pi / 2.0) t = -t;
  vec2_add_scaled(r, d, t, out);
  return 1;
}

int geo_line_circle_intersect(const Vec2& p, const Vec2& q, const Vec2& dir, const Vec2& centre,
                              double radius, Vec2& out1, Vec2& out2) {
  Vec2 foot;
  vec2_project_on_line(p, q, centre, &foot);
  const double a = vec2_distance(centre, foot);
  if (std::fabs(a - radius) <= AngularTolerance()) {
    out1 = foot;
    return 2;
  }
  if (a > radius) {
    out1 = foot;
    return 0;
  }
  const double h = std::sqrt(radius * radius - a * a);
  const Vec2 f = foot;  // out1 or out2 may alias an input
  vec2_add_scaled(f, dir, h, out1);
  vec2_add_scaled(f, dir, -h, out2);
  return 1;
}

int geo_circle_circle_intersect(const Vec2& c1, double r1, const Vec2& end1, const Vec2& c2,
                                double r2, Vec2& out1, Vec2& out2) {
  const double linTol = LinearTolerance();
  const double angTol = AngularTolerance();
  Vec2 u;
  vec2_sub(c2, c1, u);
  const double a = vec2_length(u);
  if (a <= linTol) {
    if (std::fabs(r1 - r2) <= linTol) {
      out1 = end1;
      return 2;
    }
    return 0;
  }
  vec2_normalize(u, u);
  const Vec2 first = c1;
  const Vec2 second = c2;
  const double g = r2 + r1 - a;
  if (std::fabs(g) <= angTol) {  // touching from outside
    vec2_add_scaled(first, u, r1, out1);
    return 2;
  }
  if (g < 0.0) return 0;  // apart
  if (std::fabs(r1 + a - r2) <= angTol) {  // the first touches the second from inside
    vec2_add_scaled(first, u, -r1, out1);
    return 2;
  }
  if (std::fabs(r2 + a - r1) <= angTol) {  // the second touches the first from inside
    vec2_add_scaled(second, u, r2, out1);
    return 2;
  }
  const double x = (a * a + r1 * r1 - r2 * r2) / (2.0 * a);  // from c1 to the common chord
  const double hSq = r1 * r1 - x * x;
  if (hSq < 0.0) return 0;  // one circle lies inside the other
  const double h = std::sqrt(hSq);
  Vec2 base;
  vec2_add_scaled(first, u, x, base);
  const Vec2 n{-u.y, u.x};
  vec2_add_scaled(base, n, h, out1);
  vec2_add_scaled(base, n, -h, out2);
  return 1;
}

int geo_tangent_intersect(const Vec2& p, const Vec2& dp, const Vec2& r, const Vec2& dr, Vec2& out) {
  Vec2 q;
  vec2_add(p, dp, q);
  const int found = geo_ray_line_intersect(p, q, r, vec2_angle_between(dp, dr), dr, out);
  return found == 0 ? kNcErrNoIntersection : 0;
}

}  // namespace veld
