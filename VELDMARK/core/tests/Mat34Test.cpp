/*
 * Checks 3x4 transforms by building a matrix, sending points through it and comparing with
 * hand-computed positions. Points are used instead of matrix elements, except where a matrix must
 * stay unchanged or two products must agree.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "VELDMARK/core/Mat34.h"

namespace veld {
namespace {

void ExpectPoint(const Vec3& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-12);
  EXPECT_NEAR(p.y, y, 1e-12);
  EXPECT_NEAR(p.z, z, 1e-12);
}

// (2, 0, 0) lies one unit along x from the axis; a quarter turn makes that one unit along y,
// giving (1, 1, 0).
TEST(Mat34, RotationAboutAnAxisThroughAPoint) {
  Mat34 m;
  Mat34_Rotation({1, 0, 0}, {0, 0, 1}, std::numbers::pi / 2, m);
  Vec3 out;
  Mat34_Transform({2, 0, 0}, m, out);
  ExpectPoint(out, 1, 1, 0);
  Mat34_Transform({1, 0, 7}, m, out);  // on the axis: stays
  ExpectPoint(out, 1, 0, 7);

  // A non-unit axis is normalised; a quarter turn about x takes y to z.
  Mat34_Rotation({0, 0, 0}, {5, 0, 0}, std::numbers::pi / 2, m);
  Mat34_Transform({0, 1, 0}, m, out);
  ExpectPoint(out, 0, 0, 1);
}

TEST(Mat34, RotationWithoutAnAxisLeavesTheOutputUntouched) {
  Mat34 m;
  // A translation is loaded first so that any write by the refused rotation would show.
  Mat34_Translation({1, 2, 3}, m);
  const Mat34 before = m;
  Mat34_Rotation({0, 0, 0}, {0, 0, 0}, 1.0, m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], before.m[r][c]);
}

// Distances from the centre are scaled: 1 + (3 - 1)*2 = 5.
TEST(Mat34, ScalingKeepsTheCentreFixed) {
  Mat34 m;
  Mat34_Scaling({1, 1, 0}, 2, 2, 1, m);
  Vec3 out;
  Mat34_Transform({3, 1, 0}, m, out);
  ExpectPoint(out, 5, 1, 0);
  Mat34_Transform({1, 1, 4}, m, out);
  ExpectPoint(out, 1, 1, 4);
}

// (1, 0, 0) turns to (0, 1, 0) and shifts to (10, 1, 0); the other order would give (0, 11, 0).
TEST(Mat34, MultiplyAppliesFirstThenSecondEvenWhenAliased) {
  Mat34 rotate, shift, product;
  Mat34_Rotation({0, 0, 0}, {0, 0, 1}, std::numbers::pi / 2, rotate);
  Mat34_Translation({10, 0, 0}, shift);
  Mat34_Multiply(rotate, shift, product);  // rotate, then shift
  Vec3 out;
  Mat34_Transform({1, 0, 0}, product, out);
  ExpectPoint(out, 10, 1, 0);

  // The output may be either input, so no element may be overwritten while it is still needed.
  Mat34 aliasedA = rotate;
  Mat34_Multiply(aliasedA, shift, aliasedA);
  Mat34 aliasedB = shift;
  Mat34_Multiply(rotate, aliasedB, aliasedB);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_DOUBLE_EQ(aliasedA.m[r][c], product.m[r][c]);
      EXPECT_DOUBLE_EQ(aliasedB.m[r][c], product.m[r][c]);
    }
  }
  Mat34 copy;
  Mat34_Copy(product, copy);
  Mat34_Transform({1, 0, 0}, copy, out);
  ExpectPoint(out, 10, 1, 0);
}

}  // namespace
}  // namespace veld
