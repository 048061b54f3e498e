// The spline keywords: the tables of an axis's own group (all three at once, one of them, or the
// range taken again from the count in the position table), the range and times of the next
// spline, and the spline itself. A spline at the head reports its own range and segment; a new
// range written while it runs is taken at its next segment.
#include <algorithm>
#include <mutex>
#include <vector>

#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::IntWord;

constexpr uint16_t kErrTableData = 13;
constexpr int32_t kMinSplineMs = 4, kMaxSplineMs = 60000;
constexpr int32_t kWrittenModeBits = 0x0F;
// The bits an executing spline must keep for a write to change only its mode.
constexpr int32_t kKeptModeBits = kSplinePositions | kSplineFromDemand | kSplineOwnSlope;
constexpr int32_t kTableKindOffset = 8;
constexpr int32_t kLastGroupTableKind = 4;

// The spline at the head of the axis's moving group (its active group, else its own), or null.
MoveEntry* HeadSpline(AxisRecord& a, MoveGroup& own) {
    MoveGroup* g = a.activeGroup.load();
    MoveEntry* head = (g != nullptr ? g : &own)->buffer.head;
    return head != nullptr && head->kind == kKindSpline ? head : nullptr;
}

// The points the group's position table holds (its size less the count word).
int32_t TablePoints(const MasterWords& m) {
    return std::max(static_cast<int32_t>(m.tables[kSplinePositionTable].size()) - 1, 0);
}

// A spline can run when the table length has points in the position table and the velocity and
// time tables, when present, have a value for each of them.
bool TablesHold(const MasterWords& m) {
    const auto n = static_cast<size_t>(m.tableLength);
    if (m.tableLength < 1 || m.tableLength > TablePoints(m)) return false;
    for (size_t t : {kSplineVelocityTable, kSplineTimeTable})
        if (!m.tables[t].empty() && m.tables[t].size() < n) return false;
    return true;
}

uint16_t ReadRangeWord(const uint32_t* args, uint32_t* reply, int32_t SplineWords::*running, int32_t MasterWords::*idle) {
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) {
        const MoveEntry* head = HeadSpline(a, own);
        reply[0] = IntWord(head != nullptr ? head->spline.*running : own.master.*idle);
        return uint16_t{0};
    });
}

uint16_t ReadSplineMs(const uint32_t* args, uint32_t* reply, int32_t MasterWords::*field) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        reply[0] = IntWord(own.master.*field);
        return uint16_t{0};
    });
}

uint16_t WriteSplineMs(const uint32_t* args, int32_t MasterWords::*field) {
    const auto ms = static_cast<int32_t>(args[1]);
    if (ms < kMinSplineMs || ms > kMaxSplineMs) return kErrRange;
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        own.master.*field = ms;
        return uint16_t{0};
    });
}

// A new first or last segment; a spline at the head takes the range at its next segment.
template <typename Valid>
uint16_t WriteRange(const uint32_t* args, int32_t MasterWords::*field, Valid valid) {
    const auto v = static_cast<int32_t>(args[1]);
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        if (!valid(own.master, v)) return kErrRange;
        own.master.*field = v;
        if (MoveEntry* head = HeadSpline(a, own)) head->spline.reload = true;
        return 0;
    });
}

// Loads a spline of the axis with `mode`, or changes the mode of the spline that executes.
uint16_t LoadSpline(uint32_t axis, int32_t mode) {
    if ((mode & kSplineFromDemand) != 0 && (mode & kSplinePositions) == 0) return kErrRange;
    AxisRecord* a = ConfiguredAxis(static_cast<int>(axis));
    if (a == nullptr) return kErrConfiguration;
    if (const uint16_t e = MoveCheckAxis(*a)) return e;
    if (const uint16_t e = MoveCheckProfiler(*a)) return e;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* own = a->ownGroup;
    if (own == nullptr) return kErrNotInFrame;
    MasterWords& m = own->master;
    if (!TablesHold(m)) return kErrTableData;
    MoveGroup* g = nullptr;
    JoinJournal joins;
    auto refuse = [&](uint16_t e) {
        joins.undo();
        return e;
    };
    if (const uint16_t e = GroupJoin(g, *a, &joins)) return refuse(e);
    if (g->buffer.write == nullptr) return refuse(kErrFull);
    MoveEntry& head = *g->buffer.head;
    if (g->superimposed.kind != 0 || (head.kind != 0 && head.kind != kKindSpline)) return refuse(kErrMoving);
    if (head.kind == kKindSpline && (head.entryFlags & kEntryStarted) != 0 && ((head.spline.mode ^ mode) & kKeptModeBits) == 0) {
        head.spline.mode = (head.spline.mode & ~kWrittenModeBits) | mode;
        return 0;
    }
    MoveEntry& e = *g->buffer.write;
    if (e.kind != 0) return refuse(kErrFull);
    const int idx = GroupIndex(*g, a);
    FillEntry(*g, e, kKindSpline, idx);
    e.axisKinds[static_cast<size_t>(idx)] = kKindSpline;
    SplineWords& s = e.spline;
    s.tables = &m;
    s.mode = mode;
    if (!m.tables[kSplineVelocityTable].empty()) s.mode |= kSplineVelocities;
    if (!m.tables[kSplineTimeTable].empty()) s.mode |= kSplineTimes;
    if ((s.mode & (kSplineOwnSlope | kSplineVelocities)) == 0) s.mode |= kSplineSlopes;
    if ((s.mode & kSplinePositions) == 0) s.mode |= kSplineIncremental;
    s.end = std::clamp(m.splineEnd, 1, m.tableLength);
    s.start = m.splineStart > s.end ? 1 : std::max(m.splineStart, 1);
    s.index = s.start;
    // Times in ms to samples at the group's profile rate.
    s.samplesPerSecond = static_cast<float>(g->profileRate);
    s.segmentSamples = static_cast<float>(m.splineTime) * s.samplesPerSecond / 1000.0f;
    s.suspendSamples = static_cast<float>(m.splineSuspendTime) * s.samplesPerSecond / 1000.0f;
    Commit(*g);
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t ReadSpline(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) {
        const MoveEntry* head = HeadSpline(a, own);
        reply[0] = IntWord(head != nullptr ? head->spline.mode : 0);
        return uint16_t{0};
    });
}
uint16_t WriteSpline(const uint32_t* args) { return LoadSpline(args[0], static_cast<int32_t>(args[1])); }

uint16_t ReadSplineEnd(const uint32_t* args, uint32_t* reply) { return ReadRangeWord(args, reply, &SplineWords::end, &MasterWords::splineEnd); }
uint16_t WriteSplineEnd(const uint32_t* args) {
    return WriteRange(args, &MasterWords::splineEnd, [](const MasterWords& m, int32_t v) { return v >= 1 && v <= m.tableLength && v >= m.splineStart; });
}
uint16_t ReadSplineStart(const uint32_t* args, uint32_t* reply) {
    return ReadRangeWord(args, reply, &SplineWords::start, &MasterWords::splineStart);
}
uint16_t WriteSplineStart(const uint32_t* args) {
    return WriteRange(args, &MasterWords::splineStart, [](const MasterWords& m, int32_t v) { return v >= 1 && v <= m.splineEnd && v <= m.tableLength; });
}

uint16_t ReadSplineIndex(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) {
        const MoveEntry* head = HeadSpline(a, own);
        reply[0] = IntWord(head != nullptr ? head->spline.index : 0);
        return uint16_t{0};
    });
}

uint16_t ReadSplineTime(const uint32_t* args, uint32_t* reply) { return ReadSplineMs(args, reply, &MasterWords::splineTime); }
uint16_t WriteSplineTime(const uint32_t* args) { return WriteSplineMs(args, &MasterWords::splineTime); }
uint16_t ReadSplineSuspendTime(const uint32_t* args, uint32_t* reply) { return ReadSplineMs(args, reply, &MasterWords::splineSuspendTime); }
uint16_t WriteSplineSuspendTime(const uint32_t* args) { return WriteSplineMs(args, &MasterWords::splineSuspendTime); }

// Keyword 236: the table length again from the count in the position table.
uint16_t WriteSplineRangeReset(const uint32_t* args) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) -> uint16_t {
        MasterWords& m = own.master;
        const TableWords& p = m.tables[kSplinePositionTable];
        if (p.empty()) return kErrTableData;
        const auto n = static_cast<int32_t>(p[0]);
        if (n < 1 || n > TablePoints(m)) return kErrTableData;
        m.tableLength = n;
        m.splineStart = 1;
        m.splineEnd = n;
        return 0;
    });
}

// Keyword 446: the spline's points (count and positions, user units) and, each optional and
// given by its own count, the velocities at the points (user units per second) and the segment
// times (ms), of which as many as points are taken. A table not given is dropped.
uint16_t WriteSplineTables(const uint32_t* args, int16_t* argsUsed) {
    const int16_t have = *argsUsed;
    if (have < 2) return kErrRange;
    const auto count = static_cast<int32_t>(args[1]);
    if (count < 1 || count > have - 2) return kErrRange;
    int32_t used = 2 + count;
    // Where the velocities and the times start, -1 when not given.
    int32_t velocitiesAt = -1, timesAt = -1;
    for (int32_t* at : {&velocitiesAt, &timesAt}) {
        if (used >= have) break;
        const auto n = static_cast<int32_t>(args[used]);
        if (n < 0 || n > have - used - 1 || (n != 0 && n < count)) return kErrRange;
        if (n != 0) *at = used + 1;
        used += 1 + n;
    }
    *argsUsed = static_cast<int16_t>(used);
    if (args[0] >= static_cast<uint32_t>(axes::kAxes)) return kErrAxisOutOfRange;
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        TableWords positions, velocities, times;
        if (const uint16_t e = ResizeTable(positions, count + 1)) return e;
        positions[0] = static_cast<float>(count);
        for (int32_t i = 0; i < count; ++i) positions[static_cast<size_t>(i + 1)] = AsFloat(args[2 + i]) * a.posScale;
        auto fill = [&](TableWords& t, int32_t at, float scale) -> uint16_t {
            if (at < 0) return 0;
            if (const uint16_t e = ResizeTable(t, count)) return e;
            for (int32_t i = 0; i < count; ++i) t[static_cast<size_t>(i)] = AsFloat(args[at + i]) * scale;
            return 0;
        };
        if (const uint16_t e = fill(velocities, velocitiesAt, a.speedScale)) return e;
        if (const uint16_t e = fill(times, timesAt, 1.0f)) return e;
        MasterWords& m = own.master;
        m.tables[kSplinePositionTable] = std::move(positions);
        m.tables[kSplineVelocityTable] = std::move(velocities);
        m.tables[kSplineTimeTable] = std::move(times);
        m.tableLength = count;
        m.splineStart = 1;
        m.splineEnd = count;
        return 0;
    });
}

// Keyword 517: values into one table of the group, as the table-data keyword does for its kinds
// 8 to 12 (0 the spline's positions, 1 velocities, 2 times, 3 and 4 the cam's tables).
uint16_t WriteGroupTable(const uint32_t* args, int16_t* argsUsed) {
    if (*argsUsed < 2) return kErrRange;
    const auto kind = static_cast<int32_t>(args[1]);
    if (kind < 0 || kind > kLastGroupTableKind) return kErrRange;
    std::vector<uint32_t> shifted(args, args + *argsUsed);
    shifted[1] = static_cast<uint32_t>(kind + kTableKindOffset);
    return WriteTableData(shifted.data(), argsUsed);
}

}  // namespace vm::simvanta::handlers
