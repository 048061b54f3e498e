// The sample set of the thinning worksheet: values relative to the part's first work offset, the
// growth of the sample list, the part's states and the release of a waiting step; and the five
// probe points of a probing line.
#include <gtest/gtest.h>

#include <array>

#include "VELDMARK/tooling/odrisk/ProbeCycle.h"
#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"

namespace veld {
namespace {

std::array<double, kProbePoints> Sample(const ProbeSampleSet& set, int index) {
  std::array<double, kProbePoints> values{};
  EXPECT_TRUE(set.GetSample(index, values.data())) << "sample " << index;
  return values;
}

TEST(ProbeSampleSet, MetricValuesAreMicrometresFromTheWorkOffsetAtTheFirstValue) {
  ProbeSampleSet set;
  ASSERT_TRUE(set.RecordValue(0, 1.001, ProbeFrame{1.0, true}));
  // A work offset changed later does not move the part's base.
  ASSERT_TRUE(set.RecordValue(1, 0.999, ProbeFrame{2.0, true}));
  const auto values = Sample(set, 0);
  EXPECT_NEAR(values[0], 25.4, 1e-9);
  EXPECT_NEAR(values[1], -25.4, 1e-9);
  EXPECT_DOUBLE_EQ(set.GetBaseZ(), 1.0);
  EXPECT_DOUBLE_EQ(set.GetScale(), kProbeScaleMetric);

  // A new part in inches: ten-thousandths from the base the part started with.
  set.Reset(ProbePartStart{0, ProbeFrame{-0.5, false}, "part.nc"});
  ASSERT_TRUE(set.RecordValue(4, -0.4999, ProbeFrame{-0.5, false}));
  EXPECT_NEAR(Sample(set, 0)[4], 1.0, 1e-6);
}

TEST(ProbeSampleSet, RecordingBeyondTheLastSampleCopiesTheLastOne) {
  ProbeSampleSet set;
  set.SetCurrentSample(3);
  ASSERT_TRUE(set.RecordValue(2, 0.5, ProbeFrame{0, false}));
  ASSERT_EQ(set.GetSampleCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Sample(set, i), (std::array<double, 5>{})) << "sample " << i;
  EXPECT_EQ(Sample(set, 3), (std::array<double, 5>{0, 0, 5000, 0, 0}));
  EXPECT_EQ(set.GetSampleMask(), 1u << 3);

  // Sample 5 starts from sample 3's values; sample 4 is the same copy.
  set.SetCurrentSample(5);
  ASSERT_TRUE(set.RecordValue(0, 0.1, ProbeFrame{0, false}));
  EXPECT_EQ(Sample(set, 4), (std::array<double, 5>{0, 0, 5000, 0, 0}));
  EXPECT_EQ(Sample(set, 5), (std::array<double, 5>{1000, 0, 5000, 0, 0}));
  EXPECT_EQ(set.GetSampleMask(), (1u << 3) | (1u << 5));

  // The mask has 32 bits: sample 33 marks bit 1.
  set.SetCurrentSample(33);
  ASSERT_TRUE(set.RecordValue(0, 0, ProbeFrame{0, false}));
  EXPECT_EQ(set.GetSampleMask(), (1u << 1) | (1u << 3) | (1u << 5));

  double out[kProbePoints];
  EXPECT_FALSE(set.GetSample(34, out));
  EXPECT_FALSE(set.GetSample(-1, out));
  EXPECT_FALSE(set.RecordValue(5, 0, ProbeFrame{}));
  EXPECT_FALSE(set.RecordValue(-1, 0, ProbeFrame{}));
}

TEST(ProbeSampleSet, APartIsFinishedWhenDoneOrEmpty) {
  ProbeSampleSet set;
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_TRUE(set.IsFinished());
  set.Reset(ProbePartStart{1700000000, ProbeFrame{}, "p.nc"});
  EXPECT_TRUE(set.IsFinished());  // empty
  set.RecordValue(0, 1, ProbeFrame{});
  EXPECT_FALSE(set.IsEmpty());
  EXPECT_FALSE(set.IsFinished());
  set.SetDone(true);
  EXPECT_TRUE(set.IsFinished());
  EXPECT_EQ(set.GetStartTime(), 1700000000);
  EXPECT_EQ(set.GetPartProgram(), "p.nc");
  EXPECT_TRUE(set.SetStatusMessage("Loading"));
  EXPECT_FALSE(set.SetStatusMessage("Loading"));
  set.Reset(ProbePartStart{});
  EXPECT_EQ(set.GetStatusMessage(), "");
  EXPECT_EQ(set.GetSampleCount(), 0);
}

TEST(ProbeSampleSet, AReleaseIsTakenOnce) {
  ProbeSampleSet set;
  EXPECT_FALSE(set.TakeRelease());
  set.ReleaseStep();
  set.ReleaseStep();
  EXPECT_TRUE(set.TakeRelease());
  EXPECT_FALSE(set.TakeRelease());
}

TEST(ProbeCycle, FourInsetCornersAndTheCentreInTheLinesDirection) {
  const struct {
    double start[4], target[4], inset;
    double expected[5][2];
  } cases[] = {
      {{0, 0, 0, 0}, {4, -2, -1, 0}, 0.5, {{0.5, -0.5}, {3.5, -0.5}, {3.5, -1.5}, {0.5, -1.5}, {2, -1}}},
      {{1, 1, 0, 0}, {-1, 3, 0, 0}, 0.25, {{0.75, 1.25}, {-0.75, 1.25}, {-0.75, 2.75}, {0.75, 2.75}, {0, 2}}},
  };
  for (const auto& c : cases) {
    ProbeCycle cycle;
    cycle.inset = c.inset;
    ProbeCycleSetLine(&cycle, c.start, c.target);
    for (int p = 0; p < 5; ++p) {
      double x = 0, y = 0;
      ProbeCyclePoint(cycle, p, &x, &y);
      EXPECT_DOUBLE_EQ(x, c.expected[p][0]) << "point " << p << " to (" << c.target[0] << ", " << c.target[1] << ")";
      EXPECT_DOUBLE_EQ(y, c.expected[p][1]) << "point " << p << " to (" << c.target[0] << ", " << c.target[1] << ")";
    }
  }
}

}  // namespace
}  // namespace veld
