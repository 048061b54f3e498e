/*
 * Tests for the process-wide linear, fine and angular tolerances. The fine value follows the
 * linear one at one percent, and the angular one is the linear value times a stored factor. Since
 * the values are global, every test holds a guard that resets them on entry and exit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ToleranceGuard.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {
namespace {

TEST(Tolerance, StartsAtTheBuiltInValues) {
  testing::ToleranceGuard guard;
  EXPECT_DOUBLE_EQ(LinearTolerance(), 0.000001);
  EXPECT_DOUBLE_EQ(FineTolerance(), 0.00000001);
  EXPECT_DOUBLE_EQ(AngularTolerance(), 0.00001);
}

TEST(Tolerance, LinearChangeKeepsTheAngularRatioAndFineIsOnePercent) {
  testing::ToleranceGuard guard;
  SetAngularToleranceFactor(7.0);
  SetLinearTolerance(0.00002);
  EXPECT_DOUBLE_EQ(LinearTolerance(), 0.00002);
  EXPECT_DOUBLE_EQ(FineTolerance(), 0.0000002);
  // The factor of 7 survives the linear change: 0.00002 * 7 = 0.00014.
  EXPECT_NEAR(AngularTolerance(), 0.00014, 1e-15);

  SetLinearTolerance(0.00005);
  SetAngularToleranceFactor(10.0);
  EXPECT_DOUBLE_EQ(LinearTolerance(), 0.00005);
  EXPECT_DOUBLE_EQ(FineTolerance(), 0.0000005);
  EXPECT_DOUBLE_EQ(AngularTolerance(), 0.0005);
}

TEST(Tolerance, UnusableLinearValuesAreIgnored) {
  testing::ToleranceGuard guard;
  for (double bad : {0.0, -0.001, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    // A refused value leaves the angular tolerance alone as well as the linear one.
    SetLinearTolerance(bad);
    EXPECT_DOUBLE_EQ(LinearTolerance(), 0.000001) << bad;
    EXPECT_DOUBLE_EQ(AngularTolerance(), 0.00001) << bad;
  }
}

TEST(Tolerance, ProfileSettingIsClampedAndAngularIsTenTimesLinear) {
  testing::ToleranceGuard guard;
  struct Case {
    double profile;
    double linear;
  };
  // Settings are held between 0.000001 and 0.005, and the value actually applied is returned.
  for (const Case& c : {Case{0.1, 0.005}, Case{0.0, 0.000001}, Case{0.00005, 0.00005},
                        Case{-3.0, 0.000001}}) {
    EXPECT_DOUBLE_EQ(ApplyToleranceSetting(c.profile), c.linear) << c.profile;
    EXPECT_DOUBLE_EQ(LinearTolerance(), c.linear) << c.profile;
    EXPECT_DOUBLE_EQ(FineTolerance(), c.linear * 0.01) << c.profile;
    EXPECT_DOUBLE_EQ(AngularTolerance(), c.linear * 10.0) << c.profile;
  }
}

}  // namespace
}  // namespace veld
