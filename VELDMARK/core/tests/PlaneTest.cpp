/*
 * Exercises plane lookups, updates of coordinate records and the search for an arc's centre from
 * its radius. The arc tests pass a start array, an end record and a plane code, then check the
 * return code (0 or an error) and the centre record that the caller supplied.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ToleranceGuard.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {
namespace {

TEST(PlaneTable, AxesAndMasks) {
  struct Case {
    int plane;
    uint8_t mask;
    int axis1, axis2;
  };
  // The mask has one bit per axis index, so ZX is 4 + 1 = 5, while its axis order is 2 first, then
  // 0.
  for (const Case& c : {Case{kNcPlaneXY, 3, 0, 1}, Case{kNcPlaneZX, 5, 2, 0},
                        Case{kNcPlaneYZ, 6, 1, 2}}) {
    EXPECT_EQ(nc_plane_mask(c.plane), c.mask);
    EXPECT_EQ(nc_plane_axis1(c.plane), c.axis1);
    EXPECT_EQ(nc_plane_axis2(c.plane), c.axis2);
  }
  const double coords[4] = {1, 2, 3, 4};
  Vec2 v;
  nc_plane_components(kNcPlaneZX, coords, v);
  EXPECT_EQ(v.x, 3);
  EXPECT_EQ(v.y, 1);
  // An unknown plane code reads as XY rather than outside the table.
  EXPECT_EQ(nc_plane_mask(7), 3);
  EXPECT_EQ(nc_plane_axis2(-1), 1);
}

TEST(CoordinateRecords, SetReplacesOnlyTheLowNibbles) {
  NcAxisPos rec{{9, 9, 9, 9}, 0xABCD0005u, 0x9F};
  const double coords[4] = {1, 2, 3, 4};
  // Mask 0x13 gives only its low nibble, so 0x9F becomes 0x93. Coordinate 3 is copied although its
  // mask bit is clear.
  EXPECT_EQ(nc_pos_set(&rec, coords, 0x13, 2), &rec);
  EXPECT_EQ(rec.coords[3], 4);
  EXPECT_EQ(rec.mode, 0xABCD0002u);
  EXPECT_EQ(rec.mask, 0x93);

  double b[4] = {10, 10, 10, 10};
  // Mask 0x5 picks axes 0 and 2: (1+10)/2 = 5.5 and (3+10)/2 = 6.5. The result lands in the second
  // array.
  nc_pos_midpoint(coords, b, 0x5);
  EXPECT_EQ(b[0], 5.5);
  EXPECT_EQ(b[1], 10);
  EXPECT_EQ(b[2], 6.5);
  EXPECT_EQ(b[3], 10);
}

TEST(RadiusArcCentre, ChoosesTheSideByDirectionAndSign) {
  testing::ToleranceGuard guard;
  ApplyToleranceSetting(kToleranceSettingDefault);  // the tolerances of a started system
  // Distance from the chord's middle to the centre for radius 6; half of the 10 long chord is 5,
  // squared 25.
  const double half = std::sqrt(36.0 - 25.0);       // 3.3166...
  struct Case {
    double r;
    int type;
    double cx, cy;
  };
  const Case cases[] = {
      {5, kNcArcCw, 5, 0},          {5, kNcArcCcw, 5, 0},
      {6, kNcArcCw, 5, -half},      {6, kNcArcCcw, 5, half},
      {-6, kNcArcCw, 5, half},      {-6, kNcArcCcw, 5, -half},
      {5.0000001, kNcArcCw, 5, 0},  // h within the linear tolerance: the chord's midpoint
  };
  const double start[4] = {0, 0, 0, 0};
  const NcAxisPos end{{10, 0, 2, 0}, 0, 0x7};
  for (const Case& c : cases) {
    NcAxisPos centre{{0, 0, 77, 0}, 0x30, 0xF0};
    ASSERT_EQ(nc_arc_centre_from_radius(c.r, start, &end, kNcPlaneXY, c.type, &centre), 0);
    EXPECT_NEAR(centre.coords[0], c.cx, 1e-9) << c.r << " " << c.type;
    EXPECT_NEAR(centre.coords[1], c.cy, 1e-9) << c.r << " " << c.type;
    EXPECT_EQ(centre.coords[2], 77);   // off-plane axes are not touched
    EXPECT_EQ(centre.mask, 0xF3);      // the plane's axes exactly, upper bits kept
    EXPECT_EQ(centre.mode, 0x32u);     // absolute machine mode
  }
}

TEST(RadiusArcCentre, RefusesEqualEndsAndTooSmallRadii) {
  testing::ToleranceGuard guard;
  const double start[4] = {0, 0, 0, 0};
  NcAxisPos centre{};
  // Only Z differs, and Z lies outside the XY plane, so the ends count as equal.
  const NcAxisPos same{{0, 0, 5, 0}, 0, 0x7};
  EXPECT_EQ(nc_arc_centre_from_radius(5, start, &same, kNcPlaneXY, kNcArcCw, &centre),
            kNcErrArcEndpointsSame);
  const NcAxisPos end{{10, 0, 0, 0}, 0, 0x3};
  // Half the chord is 5, so no circle of radius 4 reaches both ends.
  EXPECT_EQ(nc_arc_centre_from_radius(4, start, &end, kNcPlaneXY, kNcArcCw, &centre),
            kNcErrRadiusTooSmall);
}

TEST(RadiusArcCentre, ZxPlaneUsesZFirstAndXSecond) {
  testing::ToleranceGuard guard;
  const double start[4] = {0, 3, 0, 0};
  // The end flags only Z, yet the centre's mask must come out with both plane axes.
  const NcAxisPos end{{0, 3, 10, 0}, 0, 0x4};  // Z10 X0
  NcAxisPos centre{};
  ASSERT_EQ(nc_arc_centre_from_radius(5, start, &end, kNcPlaneZX, kNcArcCw, &centre), 0);
  EXPECT_NEAR(centre.coords[2], 5, 1e-12);
  EXPECT_NEAR(centre.coords[0], 0, 1e-12);
  EXPECT_EQ(centre.mask, 0x5);
}

}  // namespace
}  // namespace veld
