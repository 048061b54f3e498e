/*
 * Checks the 2D and 3D vector helpers and angle_from_sin_cos against hand-worked results. Plane
 * angles are in radians and run from 0 upward through the full turn, so a clockwise quarter turn
 * reads as 3*pi/2. Where a call must fail, the output starts with marker values that have to
 * survive it. Some calls use one variable as both input and output, so the helper must finish
 * reading before it overwrites.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ToleranceGuard.h"
#include "VELDMARK/core/Vec.h"

namespace veld {
namespace {

constexpr double kPiVec = std::numbers::pi;

TEST(AngleFromSinCos, CoversTheQuadrantsAndNeverGoesNegative) {
  testing::ToleranceGuard guard;
  struct Case {
    double sn, cs, angle;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0},          {0.0, -1.0, kPiVec},         {1.0, 0.0, kPiVec / 2},
      {-1.0, 0.0, 3 * kPiVec / 2}, {0.000001, 1.0, 0.0},     {0.0, 0.0, 0.0},
      {-0.5, 0.866, 2 * kPiVec + std::atan2(-0.5, 0.866)},  // about 5.76
      {0.5, -0.866, std::atan2(0.5, -0.866)},
  };
  for (const Case& c : cases) {
    // For (-1, 0) atan2 gives -pi/2, and a full turn added makes 3*pi/2. For (0.000001, 1) the
    // plain arctangent would be about 1e-6, far outside the 1e-12 allowed here, so such a small
    // sine has to count as zero.
    const double a = angle_from_sin_cos(c.sn, c.cs);
    EXPECT_NEAR(a, c.angle, 1e-12) << c.sn << ", " << c.cs;
    EXPECT_GE(a, 0.0);
  }
  EXPECT_NEAR(angle_from_sin_cos(-0.5, 0.866), 5.76, 0.01);
}

TEST(Vec2, AngleBetweenIsCounterClockwiseFromFirstToSecond) {
  testing::ToleranceGuard guard;
  EXPECT_NEAR(vec2_angle_between({1, 0}, {0, 1}), kPiVec / 2, 1e-12);
  // Swapping the arguments gives the rest of the turn: 2*pi - pi/2 = 3*pi/2.
  EXPECT_NEAR(vec2_angle_between({0, 1}, {1, 0}), 3 * kPiVec / 2, 1e-12);
  EXPECT_NEAR(vec2_angle_between({1, 1}, {-1, -1}), kPiVec, 1e-12);
  EXPECT_DOUBLE_EQ(vec2_sin_between({0, 0}, {1, 0}), 0.0);
  EXPECT_DOUBLE_EQ(vec2_cos_between({1, 0}, {0, 0}), 0.0);
}

TEST(Vec2, NormalizeHandlesZeroAndExtremeMagnitudes) {
  Vec2 out{7, 7};
  EXPECT_FALSE(vec2_normalize({0, 0}, out));
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.y, 7);

  ASSERT_TRUE(vec2_normalize({3, 4}, out));
  EXPECT_DOUBLE_EQ(out.x, 0.6);
  EXPECT_DOUBLE_EQ(out.y, 0.8);

  // Squares of these would overflow or underflow.
  ASSERT_TRUE(vec2_normalize({3e300, 4e300}, out));
  EXPECT_NEAR(out.x, 0.6, 1e-15);
  ASSERT_TRUE(vec2_normalize({3e-300, -4e-300}, out));
  EXPECT_NEAR(out.y, -0.8, 1e-15);

  Vec2 v{0, 5};  // output aliasing the input
  ASSERT_TRUE(vec2_normalize(v, v));
  EXPECT_DOUBLE_EQ(v.y, 1.0);
}

TEST(Vec2, PerpendicularAndAliasedOutputs) {
  Vec2 a{1, 2};
  vec2_perp_cw(a, a);
  EXPECT_EQ(a.x, 2);
  EXPECT_EQ(a.y, -1);
  // The perpendicular left a at (2, -1), so a + 2a gives (6, -3).
  vec2_add_scaled(a, a, 2.0, a);
  EXPECT_EQ(a.x, 6);
  EXPECT_EQ(a.y, -3);
  EXPECT_DOUBLE_EQ(vec2_manhattan({-3, 4}), 7.0);
  EXPECT_DOUBLE_EQ(vec2_distance({1, 1}, {4, 5}), 5.0);
}

TEST(Vec2, IsZeroUsesTheAngularTolerance) {
  testing::ToleranceGuard guard;
  EXPECT_TRUE(vec2_is_zero({0.000009, -0.000009}));
  EXPECT_FALSE(vec2_is_zero({0.00002, 0}));
}

TEST(Vec2, ProjectionGivesTheFootOfThePerpendicular) {
  Vec2 foot;
  EXPECT_DOUBLE_EQ(vec2_project_on_line({0, 0}, {10, 0}, {3, 5}, &foot), 0.3);
  EXPECT_DOUBLE_EQ(foot.x, 3.0);
  EXPECT_DOUBLE_EQ(foot.y, 0.0);
  // The returned parameter is not clamped to the segment: x = -5 on a line of length 10 gives
  // -0.5. The foot pointer may be null.
  EXPECT_DOUBLE_EQ(vec2_project_on_line({0, 0}, {10, 0}, {-5, 1}, nullptr), -0.5);

  // A line of zero length has its only point as the foot, never NaN.
  EXPECT_EQ(vec2_project_on_line({2, 2}, {2, 2}, {5, 5}, &foot), 0.0);
  EXPECT_EQ(foot.x, 2.0);
  EXPECT_EQ(foot.y, 2.0);
}

TEST(Vec3, NormalizeAndAngles) {
  testing::ToleranceGuard guard;
  Vec3 out{9, 9, 9};
  EXPECT_FALSE(vec3_normalize({0.0000003, 0.0000003, 0.0000003}, out));  // sum within tolerance
  EXPECT_EQ(out.x, 9);
  ASSERT_TRUE(vec3_normalize({0, 3, 4}, out));
  EXPECT_DOUBLE_EQ(out.y, 0.6);
  EXPECT_DOUBLE_EQ(out.z, 0.8);

  EXPECT_NEAR(vec3_angle_between({1, 0, 0}, {0, 0, 1}), kPiVec / 2, 1e-12);
  EXPECT_NEAR(vec3_angle_between({1, 0, 0}, {-1, 0, 0}), kPiVec, 1e-12);
  // The cross product has length 1 and the lengths multiply to sqrt(2), so the sine is 1/sqrt(2).
  EXPECT_NEAR(vec3_sin_between({1, 1, 0}, {1, 0, 0}), std::sqrt(0.5), 1e-12);
  EXPECT_EQ(vec3_sin_between({0, 0, 0}, {1, 0, 0}), 0.0);
}

}  // namespace
}  // namespace veld
