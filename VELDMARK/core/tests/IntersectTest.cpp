/*
 * Checks the plane intersection routines for circles, lines, rays and tangents against
 * hand-computed points. For the first three the return value is a kind of result and not a number
 * of points: 0 for none, 1 for a proper crossing, 2 for touching or coinciding. The tangent
 * routine differs: 0 means success and a failure is an error code. Each test starts with a
 * ToleranceGuard, because touching and parallel cases are decided by tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ToleranceGuard.h"
#include "VELDMARK/core/Plane.h"

namespace veld {
namespace {

constexpr double kPiIsect = std::numbers::pi;

void ExpectAt(const Vec2& v, double x, double y) {
  EXPECT_NEAR(v.x, x, 1e-9);
  EXPECT_NEAR(v.y, y, 1e-9);
}

// Centres 8 apart put the common chord at x = 4, and sqrt(25 - 16) = 3 gives the two heights. The
// third argument, the first circle's end point, shows up in the result only when both circles are
// the same.
TEST(CircleCircle, CrossingTouchingApartAndSame) {
  testing::ToleranceGuard guard;
  Vec2 a{}, b{};
  EXPECT_EQ(geo_circle_circle_intersect({0, 0}, 5, {9, 9}, {8, 0}, 5, a, b), 1);
  ExpectAt(a, 4, 3);
  ExpectAt(b, 4, -3);
  EXPECT_EQ(geo_circle_circle_intersect({0, 0}, 5, {9, 9}, {10, 0}, 5, a, b), 2);
  ExpectAt(a, 5, 0);
  EXPECT_EQ(geo_circle_circle_intersect({0, 0}, 5, {9, 9}, {11, 0}, 5, a, b), 0);

  // The same circle: the first one's end point.
  EXPECT_EQ(geo_circle_circle_intersect({1, 1}, 5, {6, 1}, {1, 1}, 5, a, b), 2);
  ExpectAt(a, 6, 1);
  EXPECT_EQ(geo_circle_circle_intersect({1, 1}, 5, {6, 1}, {1, 1}, 4, a, b), 0);

  // Touching from inside, either way round.
  EXPECT_EQ(geo_circle_circle_intersect({0, 0}, 2, {9, 9}, {3, 0}, 5, a, b), 2);
  ExpectAt(a, -2, 0);
  EXPECT_EQ(geo_circle_circle_intersect({0, 0}, 5, {9, 9}, {3, 0}, 2, a, b), 2);
  ExpectAt(a, 5, 0);
}

// The centres are 1 apart, less than 10 - 2 = 8, so a half chord computed regardless would be the
// root of a negative number. The NaN check guards against that reaching the output.
TEST(CircleCircle, OneCircleWhollyInsideTheOtherHasNoPoint) {
  testing::ToleranceGuard guard;
  Vec2 a{7, 7}, b{7, 7};
  EXPECT_EQ(geo_circle_circle_intersect({0, 0}, 10, {9, 9}, {1, 0}, 2, a, b), 0);
  EXPECT_FALSE(std::isnan(a.x));
}

// At y = 3 the crossings are at x = +4 and -4, and the one further along the direction comes
// first. On a miss the first output still receives the point of the line nearest the centre, here
// (0, 6).
TEST(LineCircle, CrossingTouchingAndMissing) {
  testing::ToleranceGuard guard;
  Vec2 a{}, b{};
  // Line y = 3 against a circle of radius 5 at the origin.
  EXPECT_EQ(geo_line_circle_intersect({-10, 3}, {10, 3}, {1, 0}, {0, 0}, 5, a, b), 1);
  ExpectAt(a, 4, 3);
  ExpectAt(b, -4, 3);
  // 5.000001 from the centre counts as touching with the default tolerances.
  EXPECT_EQ(geo_line_circle_intersect({-10, 5.000001}, {10, 5.000001}, {1, 0}, {0, 0}, 5, a, b), 2);
  ExpectAt(a, 0, 5.000001);
  EXPECT_EQ(geo_line_circle_intersect({-10, 6}, {10, 6}, {1, 0}, {0, 0}, 5, a, b), 0);
  ExpectAt(a, 0, 6);
}

// The upward ray meets the axis behind its origin and is still reported as 1, so the ray acts as a
// full line.
TEST(RayLine, FindsThePointAlongTheRayInEitherDirection) {
  testing::ToleranceGuard guard;
  Vec2 out{};
  // The x axis against a ray from (2, 5) going straight down and going straight up.
  const Vec2 down{0, -1};
  const Vec2 up{0, 1};
  EXPECT_EQ(geo_ray_line_intersect({0, 0}, {1, 0}, {2, 5}, vec2_angle_between({1, 0}, down), down, out), 1);
  ExpectAt(out, 2, 0);
  EXPECT_EQ(geo_ray_line_intersect({0, 0}, {1, 0}, {2, 5}, vec2_angle_between({1, 0}, up), up, out), 1);
  ExpectAt(out, 2, 0);
  // At 45 degrees.
  const Vec2 diag{std::sqrt(0.5), -std::sqrt(0.5)};
  EXPECT_EQ(geo_ray_line_intersect({0, 0}, {1, 0}, {0, 5}, vec2_angle_between({1, 0}, diag), diag, out), 1);
  ExpectAt(out, 5, 0);
  // Parallel: on the line, or apart.
  EXPECT_EQ(geo_ray_line_intersect({0, 0}, {1, 0}, {3, 0}, kPiIsect, {-1, 0}, out), 2);
  ExpectAt(out, 3, 0);
  EXPECT_EQ(geo_ray_line_intersect({0, 0}, {1, 0}, {3, 1}, 0.0, {1, 0}, out), 0);
}

// For coincident lines the second line's point is returned as the answer.
TEST(TangentIntersect, CrossingCoincidentAndParallelLines) {
  testing::ToleranceGuard guard;
  Vec2 out{};
  EXPECT_EQ(geo_tangent_intersect({0, 0}, {1, 0}, {4, -3}, {0, 1}, out), 0);
  ExpectAt(out, 4, 0);
  EXPECT_EQ(geo_tangent_intersect({0, 0}, {1, 0}, {4, 0}, {-1, 0}, out), 0);
  ExpectAt(out, 4, 0);
  EXPECT_EQ(geo_tangent_intersect({0, 0}, {1, 0}, {0, 2}, {1, 0}, out), kNcErrNoIntersection);
}

}  // namespace
}  // namespace veld
