/*
 * Tests how a programmed point becomes a machine position and what units, offsets, scaling,
 * rotation and polar mode do to it. A test prepares the context, builds a point with Pos and hands
 * it to a resolve call, which rewrites the point in place. Transforms live in the context, so they
 * must be set before the point is resolved and stay in force for later points until replaced or
 * switched off.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CtxFixture.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {
namespace {

using ctxtest::Ctx;

// Bit n of mask says that coordinate n was given, so 0x9 means the first and the fourth axis. The
// initialiser follows the struct's order, mode before mask, the reverse of the parameters.
NcAxisPos Pos(double x, double y, double z, double a, uint8_t mask, uint32_t mode) {
  NcAxisPos p{{x, y, z, a}, mode, mask};
  return p;
}

TEST(NcResolve, MetricLinearAxesAreConvertedTheFourthAxisIsNot) {
  Ctx c;
  c.ctx->units = 1;
  c.ctx->workOffset[0] = 2.0;
  NcAxisPos p = Pos(25.4, 0, 0, 90, 0x9, kNcPosAbsolute);
  // The unit conversion comes before the offset: 25.4 / 25.4 + 2 = 3. Adding the offset first
  // would give about 1.08.
  nc_resolve_point(c.ctx, &p);
  EXPECT_DOUBLE_EQ(p.coords[0], 3.0);
  EXPECT_DOUBLE_EQ(p.coords[3], 90.0);
  EXPECT_EQ(p.mode & 0xF, kNcPosMachine);
  // Machine coordinates pass untouched.
  NcAxisPos m = Pos(25.4, 0, 0, 0, 1, kNcPosMachine);
  nc_resolve_point(c.ctx, &m);
  EXPECT_DOUBLE_EQ(m.coords[0], 25.4);
}

TEST(NcResolve, IncrementalAddsTheStartAndToolOffsetOnlyThroughTheWorkOffset) {
  Ctx c;
  c.ctx->startPos[0] = 1.0;
  c.ctx->startPos[2] = 5.0;
  c.ctx->workOffset[2] = 1.0;
  c.ctx->toolLength[2] = -2.0;
  NcAxisPos inc = Pos(0.5, 0, 0, 0, 1, kNcPosRelative);
  nc_resolve_point(c.ctx, &inc);
  EXPECT_DOUBLE_EQ(inc.coords[0], 1.5);
  NcAxisPos z = Pos(0, 0, 3, 0, 4, kNcPosAbsolute);
  nc_resolve_point(c.ctx, &z);
  // 3 + 1 = 4: the work offset goes in. Adding the tool length of -2 as well would give 2.
  EXPECT_DOUBLE_EQ(z.coords[2], 4.0);
}

TEST(NcResolve, ScalingAboutACentreMirroringAndTooSmallFactors) {
  Ctx c;
  const double centre[4] = {1, 1, 0, 0};
  const double f[4] = {2, 2, 1, 1};
  ASSERT_EQ(nc_scaling_set(c.ctx, centre, f), 0);
  // Distances from the centre are multiplied: X becomes 1 + (3 - 1) * 2 = 5, while Y lies on the
  // centre and stays at 1.
  NcAxisPos p = Pos(3, 1, 0, 0, 3, kNcPosAbsolute);
  nc_resolve_point(c.ctx, &p);
  EXPECT_DOUBLE_EQ(p.coords[0], 5.0);
  EXPECT_DOUBLE_EQ(p.coords[1], 1.0);
  // An incremental distance is scaled by itself, 1 * 2 = 2. Treated as a position about the centre
  // it would give 1 + (1 - 1) * 2 = 1.
  NcAxisPos inc = Pos(1, 0, 0, 0, 1, kNcPosRelative);
  nc_resolve_point(c.ctx, &inc);
  EXPECT_DOUBLE_EQ(inc.coords[0], 2.0);
  EXPECT_FALSE(nc_scaling_arc_reversed(c.ctx, 0));
  EXPECT_FALSE(nc_scaling_plane_nonuniform(c.ctx, 0));

  const double zero[4] = {0, 0, 0, 0};
  const double mirror[4] = {-1, 1, 1, 1};
  ASSERT_EQ(nc_scaling_set(c.ctx, zero, mirror), 0);
  // Mirroring a single axis reverses arcs in the planes that contain it; X belongs to planes 0 and
  // 1 but not to 2.
  EXPECT_TRUE(nc_scaling_arc_reversed(c.ctx, 0));
  EXPECT_TRUE(nc_scaling_arc_reversed(c.ctx, 1));
  EXPECT_FALSE(nc_scaling_arc_reversed(c.ctx, 2));
  const double stretch[4] = {2, 1, 1, 1};
  ASSERT_EQ(nc_scaling_set(c.ctx, zero, stretch), 0);
  // With factors 2 and 1 a circle in plane 0 would not stay a circle. The mask is bit 0 because X
  // alone has a factor other than 1.
  EXPECT_TRUE(nc_scaling_plane_nonuniform(c.ctx, 0));
  EXPECT_EQ(nc_scaling_mask(c.ctx), 1);

  const double tiny[4] = {1, 0.00005, 1, 1};
  EXPECT_EQ(nc_scaling_set(c.ctx, zero, tiny), kNcErrScaleTooSmall);
  EXPECT_EQ(nc_scaling_mask(c.ctx), 1);  // the masks stay as they were
  const double none[4] = {1, 1, 1, 1};
  ASSERT_EQ(nc_scaling_set(c.ctx, zero, none), 0);
  EXPECT_EQ(nc_scaling_mask(c.ctx), 0);  // nothing scaled: scaling is off
}

TEST(NcResolve, G51WithSomeFactorWordsAndNoPUsesTheZeroDefault) {
  Ctx c;
  nc_modal_begin_line(c.modal);
  nc_modal_g(c.modal, 11) = 1;
  c.modal->centre[0] = 2;
  c.modal->centreMask = 1;
  NcBlockList out{};
  EXPECT_EQ(nc_build_scaling(c.ctx, &out), kNcErrScaleTooSmall);
  nc_modal_begin_line(c.modal);
  c.Letter('P', -1.0);
  EXPECT_EQ(nc_build_scaling(c.ctx, &out), 0);
  ASSERT_EQ(out.count, 1);  // the negative Z factor is reported
  EXPECT_STREQ(out.head->message.text, "Negative Z Scale Factor Commanded");
  nc_block_list_free_all(&out);
  nc_modal_g(c.modal, 11) = 0;
  EXPECT_EQ(nc_build_scaling(c.ctx, &out), 0);
  EXPECT_EQ(nc_scaling_mask(c.ctx), 0);
}

TEST(NcResolve, RotationAboutTheOriginAndAngleArithmetic) {
  Ctx c;
  NcAxisPos centre = Pos(0, 0, 0, 0, 0, kNcPosMachine);
  // 450 is a full turn plus 90, so both angles must take (1, 0) to (0, 1).
  const double angles[] = {90.0, 450.0};
  for (double angle : angles) {
    nc_rotation_off(c.ctx);
    ASSERT_EQ(nc_rotation_set(c.ctx, &centre, angle, 0), 0);
    NcAxisPos p = Pos(1, 0, 0, 0, 3, kNcPosAbsolute);
    nc_resolve_point(c.ctx, &p);
    EXPECT_NEAR(p.coords[0], 0.0, 1e-12) << angle;
    EXPECT_NEAR(p.coords[1], 1.0, 1e-12) << angle;
  }
  // R0 keeps rotation on with nothing rotated.
  ASSERT_EQ(nc_rotation_set(c.ctx, &centre, 0.0, 0), 0);
  EXPECT_TRUE(c.ctx->xform & kNcXformRotate);
  EXPECT_EQ(c.ctx->rotation.mask, 0);

  // In G91 a second G68 R10 after G68 R30 gives 40 degrees.
  nc_rotation_off(c.ctx);
  nc_modal_begin_line(c.modal);
  nc_modal_g(c.modal, 16) = 1;
  nc_modal_g(c.modal, 3) = 0;
  c.Letter('R', 30);
  ASSERT_EQ(nc_build_rotation(c.ctx), 0);
  c.Letter('R', 10);
  ASSERT_EQ(nc_build_rotation(c.ctx), 0);
  EXPECT_NEAR(c.ctx->rotation.angle / kNcDegToRad, 40.0, 1e-9);
}

TEST(NcResolve, RotationAboutACentreKeepsTheMissingAxisFromMemory) {
  Ctx c;
  c.ctx->startPos[0] = 2;
  c.ctx->startPos[1] = 1;
  NcAxisPos centre = Pos(1, 1, 0, 0, 3, kNcPosMachine);
  nc_rotation_set(c.ctx, &centre, 180.0, 0);
  NcAxisPos p = Pos(3, 0, 0, 0, 1, kNcPosAbsolute);  // Y from the memory (1)
  // Seen from the centre (1, 1), the point (3, 1) is (2, 0); half a turn makes that (-2, 0), which
  // is (-1, 1) in machine terms. Y joins the mask although X alone was given, because a rotation
  // can move both axes.
  nc_resolve_point(c.ctx, &p);
  EXPECT_NEAR(p.coords[0], -1.0, 1e-12);
  EXPECT_NEAR(p.coords[1], 1.0, 1e-12);
  EXPECT_EQ(p.mask & 3, 3);
}

TEST(NcResolve, PolarCoordinates) {
  Ctx c;
  nc_polar_on(c.ctx, 0);
  // The first coordinate is the radius and the second the angle in degrees, so radius 2 at 90
  // lands on (0, 2).
  NcAxisPos p = Pos(2, 90, 0, 0, 3, kNcPosAbsolute);
  nc_resolve_point(c.ctx, &p);
  EXPECT_NEAR(p.coords[0], 0.0, 1e-12);
  EXPECT_NEAR(p.coords[1], 2.0, 1e-12);
  // Angle only: the previous radius about the last origin.
  NcAxisPos q = Pos(0, 180, 0, 0, 2, kNcPosAbsolute);
  nc_resolve_point(c.ctx, &q);
  EXPECT_NEAR(q.coords[0], -2.0, 1e-12);
  EXPECT_NEAR(q.coords[1], 0.0, 1e-12);
  // Vectors are not converted.
  NcAxisPos v = Pos(2, 90, 0, 0, 3, kNcPosAbsolute);
  nc_resolve_vector(c.ctx, &v);
  EXPECT_DOUBLE_EQ(v.coords[1], 90.0);
  // Metric: the radius is converted, the angle is not.
  nc_polar_on(c.ctx, 0);
  c.ctx->units = 1;
  NcAxisPos m = Pos(25.4, 90, 0, 0, 3, kNcPosAbsolute);
  nc_resolve_point(c.ctx, &m);
  EXPECT_NEAR(m.coords[1], 1.0, 1e-12);
  nc_polar_off(c.ctx);
  EXPECT_FALSE(c.ctx->xform & kNcXformPolar);
}

TEST(NcResolve, MergeFillsMissingMachineAxes) {
  Ctx c;
  nc_ctx_set_axis_count(c.ctx, 3);
  const double fill[4] = {7, 8, 9, 10};
  NcAxisPos p = Pos(1, 0, 0, 0, 1, kNcPosMachine);
  nc_modal_merge_axes(c.ctx, &p, fill);
  // Mask 7 is the three configured axes. The fourth lies beyond the axis count, so it keeps 0 and
  // does not take the 10 from fill.
  EXPECT_EQ(p.mask, 7);
  EXPECT_DOUBLE_EQ(p.coords[1], 8.0);
  EXPECT_DOUBLE_EQ(p.coords[3], 0.0);
}

}  // namespace
}  // namespace veld
