// The spline executor: one axis runs through the points of its own group's spline tables, each
// segment a cubic in time that ends exactly on its point. The end velocity of a segment comes from
// the velocity table, from the slopes around its point, or (mode bit 3, looking at no point ahead)
// from the segment's own slope; the last segment of a spline that does not cycle ends at rest. A suspend,
// hold or stop slows the spline's time down to rest along the same path over the suspend time,
// and the release speeds it up again over half the suspend and segment times. Runs under the
// profiler mutex; the tables are checked at every segment, since the host may load new ones while
// the spline runs.
#include <algorithm>
#include <cmath>

#include "MoveLoad.h"

namespace vm::simvanta::moves {

namespace {

using axes::Wrap;

// The time of a segment never goes below one sample.
constexpr float kMinSegmentSamples = 1.0f;
constexpr float kSlopeShare = 0.333f;

const TableWords& Positions(const SplineWords& s) { return s.tables->tables[kSplinePositionTable]; }

// The table point i (0 is the table's origin); false when the table no longer holds it.
bool Point(const SplineWords& s, int32_t i, float* out) {
    if (i == 0) {
        *out = 0;
        return true;
    }
    const TableWords& p = Positions(s);
    if (i < 0 || static_cast<size_t>(i) >= p.size()) return false;
    *out = p[static_cast<size_t>(i)];
    return true;
}

// The distance of segment i when it starts at `at`: the table's increment, or with absolute
// positions from the start position to the first point of the range.
bool Distance(const SplineWords& s, int32_t i, float at, float* out) {
    float p = 0, q = 0;
    if (!Point(s, i, &p)) return false;
    if ((s.mode & kSplineIncremental) != 0) {
        *out = p;
        return true;
    }
    if ((s.mode & kSplineFromDemand) != 0 && i == s.start) {
        *out = Wrap(p - at);
        return true;
    }
    if (!Point(s, i - 1, &q)) return false;
    *out = p - q;
    return true;
}

bool Samples(const SplineWords& s, int32_t i, float* out) {
    float t = s.segmentSamples;
    if ((s.mode & kSplineTimes) != 0) {
        const TableWords& times = s.tables->tables[kSplineTimeTable];
        if (i < 1 || static_cast<size_t>(i) > times.size()) return false;
        t = times[static_cast<size_t>(i - 1)] * s.samplesPerSecond / 1000.0f;
    }
    *out = std::max(t, kMinSegmentSamples);
    return true;
}

bool Velocity(const SplineWords& s, int32_t i, float* out) {
    const TableWords& v = s.tables->tables[kSplineVelocityTable];
    if (i < 1 || static_cast<size_t>(i) > v.size()) return false;
    *out = v[static_cast<size_t>(i - 1)] / s.samplesPerSecond;
    return true;
}

// The segment after i: 0 when the spline ends there.
int32_t Next(const SplineWords& s, int32_t i) {
    if (i < s.end) return i + 1;
    return (s.mode & kSplineCyclic) != 0 ? s.start : 0;
}

// Takes the group's range again after a SplineStart or SplineEnd write.
void Reload(SplineWords& s) {
    s.reload = false;
    s.lookAhead = 0;
    const auto points = static_cast<int32_t>(Positions(s).size()) - 1;
    s.end = std::clamp(s.tables->splineEnd, 1, std::max(std::min(points, s.tables->tableLength), 1));
    s.start = s.tables->splineStart > s.end ? 1 : std::max(s.tables->splineStart, 1);
}

// Segment i from `at` with start velocity v: false when the tables no longer hold it.
bool Begin(SplineWords& s, int32_t i, float at, float v) {
    float d = 0, t = 0;
    if (!Distance(s, i, at, &d) || !Samples(s, i, &t)) return false;
    const int32_t n = Next(s, i);
    float w = 0;
    if (n == 0) {
        w = 0;  // the end of the spline is at rest
    } else if ((s.mode & kSplineVelocities) != 0) {
        if (!Velocity(s, i, &w)) return false;
    } else if ((s.mode & kSplineOwnSlope) != 0) {
        w = d / t;
    } else {
        float dn = 0, tn = 0;
        if (!Distance(s, n, Wrap(at + d), &dn) || !Samples(s, n, &tn)) return false;
        w = kSlopeShare * (d / t + dn / tn + (d + dn) / (t + tn));
    }
    // The cubic from v to w that ends on the point after t samples.
    s.index = i;
    s.from = at;
    s.distance = d;
    s.t = t;
    s.v = v;
    s.w = w;
    s.b = (6.0f * d - 2.0f * t * (w - v) - 6.0f * t * v) / (t * t);
    s.c = 2.0f * (w - v - t * s.b) / (t * t);
    if ((s.mode & kSplineCyclic) == 0) ++s.lookAhead;
    return true;
}

float PositionAt(const SplineWords& s) {
    const float k = s.k;
    return Wrap(s.from + k * (s.v + k * k * s.c / 6) + s.b * k * k / 2);
}

}  // namespace

bool SplineStarving(const SplineWords& s) {
    const bool near = (s.mode & (kSplineOwnSlope | kSplineVelocities)) != 0;
    return s.lookAhead > (near ? 1 : 3);
}

bool RunSpline(MoveGroup& g, MoveEntry& e, bool stopping) {
    SplineWords& s = e.spline;
    axes::AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)];
    if (a == nullptr || s.tables == nullptr) {
        Retire(g, false);
        return false;
    }
    if (!s.begun) {
        s.begun = true;
        if (!Begin(s, s.start, a->demandBase.load(), 0)) {
            Retire(g, false);
            return false;
        }
    }
    const bool resting = stopping || (e.entryFlags & (kEntryHeld | kEntrySuspended)) != 0;
    if (resting)
        s.rate = std::max(0.0f, s.rate - 1.0f / std::max(s.suspendSamples, kMinSegmentSamples));
    else if (s.rate < 1.0f)
        s.rate = std::min(1.0f, s.rate + 2.0f / std::max(s.suspendSamples + s.t, kMinSegmentSamples));
    s.k += s.rate;
    while (s.k >= s.t) {
        s.k -= s.t;
        const float at = Wrap(s.from + s.distance);
        if (s.reload) Reload(s);
        const int32_t n = Next(s, s.index);
        if (n == 0 || !Begin(s, n, at, s.w)) {
            a->demandBase.store(at);
            Retire(g, false);
            return false;
        }
    }
    a->demandBase.store(PositionAt(s));
    return s.rate > 0;
}

}  // namespace vm::simvanta::moves
