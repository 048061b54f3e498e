// The estimate's adder: everything is added in the order it came, an arc's segments as the run
// makes them (its middle segments summed at once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "EstimateAdder.h"
#include "VELDMARK/core/NcArcSteps.h"
#include "VELDMARK/core/Plane.h"

namespace veld::run_detail {
namespace {

constexpr double kTolerance = 0.0001;

// An arc of the given plane from (1, 2, -0.5), turning by `sweep` radians about a centre
// `radius` away along the plane's first axis, rising `rise` along the third axis.
NcArcData Arc(int plane, double radius, double sweep, double rise, double feed, double stepDeg) {
  NcArcData a{};
  const double start[4] = {1, 2, -0.5, 0};
  const int u = nc_plane_axis1(plane), v = nc_plane_axis2(plane);
  const int w = 3 - u - v;
  for (int i = 0; i < 4; ++i) a.start[i] = start[i];
  a.centre.coords[u] = -radius;
  a.centre.mode = kNcPosRelative;
  a.target.coords[u] = start[u] - radius + radius * std::cos(sweep);
  a.target.coords[v] = start[v] + radius * std::sin(sweep);
  a.target.coords[w] = start[w] + rise;
  a.target.mask = 0x7;
  a.plane = plane;
  a.segment = 1;
  a.feed = feed;
  a.sweep = sweep;
  a.stepAngle = (sweep < 0 ? -stepDeg : stepDeg) * M_PI / 180.0;
  return a;
}

// The segments as the run makes them (a whole position each), added as the estimate adds moves.
void AddAsTheRunMakesThem(const NcArcData& arc, int axes, EstimateSums& sums) {
  NcArcData a = arc;
  NcArcSteps steps;
  nc_arc_steps_begin(a, steps);
  if (!(a.feed > 0.0 && std::isfinite(a.feed))) return;
  while (steps.remaining > 0) {
    double from[4];
    const NcAxisPos end = nc_arc_steps_next(a, steps, from);
    long double sum = 0.0L;
    bool moves = false;
    for (int i = 0; i < 4; ++i) {
      if (!((end.mask >> i) & 1)) continue;
      if (i < axes && std::fabs(end.coords[i] - from[i]) < 1e-6) continue;
      const long double d = static_cast<long double>(end.coords[i]) - from[i];
      sum += d * d;
      moves = true;
    }
    if (!moves) continue;
    const long double length = std::sqrt(sum);
    if (std::fabs(length) <= kTolerance) continue;
    const double minutes = static_cast<double>(length / static_cast<long double>(a.feed));
    if (minutes > 0) {
      sums.minutes += minutes + kBlockOverheadMinutes;
      sums.distance += static_cast<double>(length);
    }
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The arcs' middle segments are summed in a closed form: the totals agree with the segments
// added one at a time to far more digits than an estimate shows (and than its sums keep exactly).
// (The segments made one at a time turn the radius by a rotation each, which drifts by a few
// units of the last place over 10^5 segments.)
bool SameTotal(double summed, double walked) {
  return std::fabs(summed - walked) <= 1e-10 * std::max(1.0, std::fabs(walked));
}

TEST(EstimateAdderTest, ArcsWorkedOutAsideAddUpAsInPlaceAndAsTheRunMakesTheSegments) {
  std::mt19937_64 random(120);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Item {
    bool arc;
    NcArcData data;
    double minutes, length;
  };
  // More items than the adder holds, so that the run thread waits for room.
  std::vector<Item> items;
  for (int i = 0; i < 3000; ++i) {
    if (i % 3 == 2) {
      items.push_back({false, {}, unit(random) * 0.01, unit(random)});
      continue;
    }
    const int plane = i % 7 == 0 ? kNcPlaneZX : i % 11 == 0 ? kNcPlaneYZ : kNcPlaneXY;
    const double sweep = (unit(random) * 2 - 1) * 2 * M_PI;
    // Some helixes rise less than the prune tolerance per segment, some not at all.
    const double rise = i % 5 == 0 ? 0.0 : i % 5 == 1 ? 2e-6 : unit(random) - 0.5;
    // A feed of 0 or not a number adds nothing.
    const double feed = i % 97 == 0 ? 0.0 : i % 89 == 0 ? std::nan("") : 1 + unit(random) * 60;
    items.push_back({true, Arc(plane, 0.01 + unit(random), sweep, rise, feed, 1 + unit(random) * 9),
                     0, 0});
  }
  for (const int axes : {3, 2}) {
    SCOPED_TRACE(axes);
    EstimateSums inPlace, asRun;
    for (const Item& item : items) {
      if (item.arc) {
        AddArcSegments(item.data, axes, kTolerance, inPlace);
        AddAsTheRunMakesThem(item.data, axes, asRun);
      } else {
        for (EstimateSums* sums : {&inPlace, &asRun}) {
          sums->minutes += item.minutes + kBlockOverheadMinutes;
          sums->distance += item.length;
        }
      }
    }
    EXPECT_TRUE(SameTotal(inPlace.minutes, asRun.minutes)) << inPlace.minutes - asRun.minutes;
    EXPECT_TRUE(SameTotal(inPlace.distance, asRun.distance)) << inPlace.distance - asRun.distance;
    // Twice in a row: the adder starts from zero each time.
    EstimateAdder adder;
    for (int round = 0; round < 2; ++round) {
      adder.Begin();
      for (const Item& item : items) {
        if (item.arc) {
          adder.AddArc(item.data, axes, kTolerance);
        } else {
          adder.AddMove(item.minutes, item.length);
        }
      }
      const EstimateSums aside = adder.End();
      EXPECT_TRUE(SameBits(aside.minutes, inPlace.minutes)) << aside.minutes - inPlace.minutes;
      EXPECT_TRUE(SameBits(aside.distance, inPlace.distance)) << aside.distance - inPlace.distance;
    }
  }
}

// Arcs of many segments (up to 10^5), of one to three segments, full circles, helixes whose rise
// per segment lies at the prune tolerance and at either side of it, arcs whose segments are too
// short to count, on a machine that prunes the rising axis and on one that does not: the middle
// segments summed as one add up to the segments made one at a time.
TEST(EstimateAdderTest, ArcsOfEveryCountSumAsTheirSegments) {
  const struct {
    double radius, sweep, rise, stepDeg;
  } cases[] = {
      {0.025, M_PI, 0, 5},          {0.025, -M_PI, 0, 5},       {50, 2 * M_PI, 0, 0.0036},
      {3, 2 * M_PI, 0.5, 0.01},     {0.5, 0.1, 0, 5},           {0.5, 0.1, 0, 3},
      {0.5, 0.15, 0, 5},            {0.5, 2 * M_PI, 0, 7},      {1, 2 * M_PI, 360 * 1e-6, 1},
      {1, 2 * M_PI, 360 * 1.001e-6, 1}, {1, 2 * M_PI, 360 * 0.999e-6, 1}, {0.01, 2 * M_PI, 0, 0.05},
      {0.2, -4.5, -0.3, 2.5},       {1e-4, M_PI, 0, 5},
  };
  for (const auto& c : cases) {
    for (const int axes : {3, 2}) {
      SCOPED_TRACE(::testing::Message() << c.radius << " " << c.sweep << " " << c.rise << " " << c.stepDeg << " axes " << axes);
      const NcArcData arc = Arc(kNcPlaneXY, c.radius, c.sweep, c.rise, 25.0, c.stepDeg);
      EstimateSums summed, walked;
      AddArcSegments(arc, axes, kTolerance, summed);
      AddAsTheRunMakesThem(arc, axes, walked);
      EXPECT_TRUE(SameTotal(summed.minutes, walked.minutes)) << summed.minutes - walked.minutes;
      EXPECT_TRUE(SameTotal(summed.distance, walked.distance)) << summed.distance - walked.distance;
    }
  }
}

// Many short arcs and moves, one after the other: the same totals as added in place, in order.
TEST(EstimateAdderTest, ManyShortArcsAndMovesAddUpAsInPlace) {
  std::mt19937_64 random(4096);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  EstimateAdder adder;
  adder.Begin();
  EstimateSums inPlace;
  for (int i = 0; i < 40000; ++i) {
    if (i % 4 == 3) {
      const double minutes = unit(random) * 0.01, length = unit(random);
      adder.AddMove(minutes, length);
      inPlace.minutes += minutes + kBlockOverheadMinutes;
      inPlace.distance += length;
      continue;
    }
    // Two to four segments each.
    const NcArcData arc = Arc(kNcPlaneXY, 0.1 + unit(random), 0.3 + unit(random) * 0.3, 0.0, 20.0, 10.0);
    adder.AddArc(arc, 3, kTolerance);
    AddArcSegments(arc, 3, kTolerance, inPlace);
  }
  const EstimateSums aside = adder.End();
  EXPECT_TRUE(SameBits(aside.minutes, inPlace.minutes)) << aside.minutes - inPlace.minutes;
  EXPECT_TRUE(SameBits(aside.distance, inPlace.distance)) << aside.distance - inPlace.distance;
}

// An adder ended with nothing handed over, or never begun, gives zero totals.
TEST(EstimateAdderTest, NothingHandedOverAddsUpToZero) {
  EstimateAdder adder;
  EXPECT_EQ(adder.End().minutes, 0.0);
  adder.Begin();
  const EstimateSums sums = adder.End();
  EXPECT_EQ(sums.minutes, 0.0);
  EXPECT_EQ(sums.distance, 0.0);
}

}  // namespace
}  // namespace veld::run_detail
