// The master-slave keywords: the master source of an axis's own group, gearing (Follow), follow
// moves (Fly), offsets and cams with their tables. Loads check the axis first (they may wait for
// the drive's handshake), then change the group under the profiler mutex; a load that fails
// leaves the group as it was.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "AxisKeywordSupport.h"
#include "MasterSource.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::IntWord;
using axes::Wrap;

// LoadCam and WriteCamRangeReset return this when there is no position table to work on.
constexpr uint16_t kErrNoTable = 13;
// Returned by WriteDoCamPhase when the axis has no running cam to shift.
constexpr uint16_t kErrAxisMode = 72;
constexpr int32_t kMaxTableStep = 251;
// Used as a mask over the kind of the move loaded last, so a follow move is accepted behind these
// kinds and refused behind others.
constexpr uint32_t kFollowAfter = kKindVector | kKindFollow | kKindDwell | kKindOutput;

using ProfilerLock = std::lock_guard<vm::sys::RecursiveMutex>;

// A word of the own group's master-slave settings.
template <typename T>
uint16_t ReadMasterWord(const uint32_t* args, uint32_t* reply, T MasterWords::*field) {
    // The field's type picks the reply format: floating fields go through FloatWord, integer
    // fields through IntWord.
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        const T v = own.master.*field;
        if constexpr (std::is_floating_point_v<T>)
            reply[0] = FloatWord(v);
        else
            reply[0] = IntWord(v);
        return uint16_t{0};
    });
}

// A master travel in master user units: it needs the master channel (3 without).
uint16_t WriteMasterTravel(const uint32_t* args, float MasterWords::*field) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) -> uint16_t {
        // The value is stored in user units and scaled only when a move is loaded, so a change
        // here does not reach moves already queued.
        if (own.master.source.channel < 0) return kErrRange;
        own.master.*field = AsFloat(args[1]);
        return 0;
    });
}

// A cam point (1 to the table length) of the group; a running cam takes it at its next restart.
uint16_t WriteCamPoint(const uint32_t* args, int32_t MasterWords::*field) {
    const auto v = static_cast<int32_t>(args[1]);
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) -> uint16_t {
        // Without a table the length is 0 and each point is refused, so the table has to be
        // written before the start and end points.
        if (v < 1 || v > own.master.tableLength) return kErrRange;
        own.master.*field = v;
        return 0;
    });
}

// The group whose ring the axis's moves are in: its active group, else its own.
MoveGroup& MovingGroup(AxisRecord& a, MoveGroup& own) {
    MoveGroup* g = a.activeGroup.load();
    return g != nullptr ? *g : own;
}

bool FollowHeads(const MoveGroup& g) { return g.buffer.head != nullptr && g.buffer.head->kind == kKindFollow; }

// The last follow move queued in the ring, null when none.
MoveEntry* LastFollow(MoveGroup& g) {
    MoveEntry* found = nullptr;
    if (g.buffer.head == nullptr) return nullptr;
    MoveEntry* e = g.buffer.head;
    // The ring has no end marker. The walk stops at the first empty entry or after size entries,
    // whichever comes first; without the count a full ring would never end it.
    for (int n = 0; n < g.buffer.size && e->kind != 0; ++n, e = e->next)
        if (e->kind == kKindFollow) found = e;
    return found;
}

const MoveEntry* RunningCam(const MoveGroup& g) { return g.superimposed.kind == kKindCam ? &g.superimposed : nullptr; }

// A value of the running cam (`running` of its words), else `idle` of the group's words.
template <typename Running, typename Idle>
uint16_t ReadCamValue(const uint32_t* args, uint32_t* reply, Running running, Idle idle) {
    // The cam is looked for in the group the axis moves in, while the idle value comes from the
    // axis's own group. The two differ when the axis is active in another group.
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) {
        const MoveEntry* cam = RunningCam(MovingGroup(a, own));
        reply[0] = cam != nullptr ? running(cam->slave) : idle(own.master);
        return uint16_t{0};
    });
}

// The checks before a load, without the profiler mutex.
uint16_t CheckLoad(AxisRecord& a) {
    if (const uint16_t e = MoveCheckAxis(a)) return e;
    return MoveCheckProfiler(a);
}

// A load's common start under the profiler mutex: the axis joins its group.
struct Joined {
    // Carries the result of Join through a load. The journal records what the join changed, so
    // each refusal after it has to go through refuse(), or the axis would stay in the group.
    MoveGroup* group = nullptr;
    JoinJournal journal;
    int index = -1;
    uint16_t refuse(uint16_t e) {
        journal.undo();
        return e;
    }
};
uint16_t Join(AxisRecord& a, Joined* j) {
    if (const uint16_t e = GroupJoin(j->group, a, &j->journal)) return j->refuse(e);
    // No write entry means the ring can take no move. The test comes after GroupJoin because only
    // then is the group known.
    if (j->group->buffer.write == nullptr) return j->refuse(kErrFull);
    j->index = GroupIndex(*j->group, &a);
    return 0;
}

// Whether a follow move can be queued: the move loaded last ends with a kind it may follow, the
// write entry is free and the master distance is not 0.
uint16_t CanQueueFollow(MoveGroup& g, const MasterWords& m) {
    // An entry of kind 0 means that nothing was loaded before, which is a valid start for a follow
    // move.
    const MoveEntry& last = LastLoaded(g);
    if (last.kind != 0 && (last.kind & kFollowAfter) == 0) return kErrMoving;
    if (g.buffer.write->kind != 0) return kErrFull;
    // Written as a negated comparison so that a NaN distance is refused along with 0. QueueFollow
    // divides by this length.
    if (!(std::fabs(m.masterDistance * MasterScale(m.source)) > 0)) return kErrRange;
    return 0;
}

// Queues a follow move of slave distance d (counts) over the group's master distance, ramping
// from the ratio the move before it ends with.
uint16_t QueueFollow(MoveGroup& g, AxisRecord& a, int idx, const MasterWords& m, float d) {
    // The test comes before the first change, so a refusal leaves the ring and the gearing entry
    // untouched.
    if (const uint16_t e = CanQueueFollow(g, m)) return e;
    const float signedLength = m.masterDistance * MasterScale(m.source);
    const float length = std::fabs(signedLength);
    MoveEntry* before = LastFollow(g);
    MoveEntry& gearing = g.superimposed;
    // The start ratio c comes from the last queued follow move, else from a gearing move, else it
    // is 0. The start position p0 is provisional, because the executor replaces it at the move's
    // first sample.
    float c = 0, p0 = a.demandBase.load();
    if (before != nullptr) {
        c = before->slave.endRatio;
        p0 = before->end[static_cast<size_t>(before->carrier)];
    } else if (gearing.kind == kKindGearing) {
        c = gearing.slave.ratio;
        p0 = 0;
        // The gearing move stops driving the axis until this follow move hands over to it; both
        // would otherwise write the same demand.
        gearing.slave.waiting = true;
    }
    MoveEntry& e = *g.buffer.write;
    FillEntry(g, e, kKindFollow, idx);
    e.axisKinds[static_cast<size_t>(idx)] = kKindFollow;
    SlaveWords& w = e.slave;
    w.master = m.source;
    w.restart = 1;
    w.length = length;
    // The remainder counts down from the full length as a positive number; the sign of the
    // distance is kept apart in masterDir.
    w.masterRemaining = length;
    w.masterDir = signedLength < 0 ? -1.0f : 1.0f;
    w.slaveDistance = d;
    w.k1 = c;
    // The slave path is a parabola over the master travel that starts with slope c and reaches d
    // at the full length. With c = 0.5, d = 300 and length 200, k2 is 0.005 and the end ratio 2.5;
    // a following move takes that end ratio as its c, so the speed has no step between them.
    w.k2 = (d / length - c) / length;
    w.endRatio = 2 * d / length - c;
    w.p0 = p0;
    w.firstSample = true;
    e.end[static_cast<size_t>(idx)] = Wrap(p0 + d);
    // The write position moves on only after the entry is complete, and recount() follows because
    // the ring's content has changed.
    g.buffer.write = e.next;
    g.buffer.recount();
    return 0;
}

// The gearing entry of the group (made from the superimposed entry when it holds none).
void TakeGearing(MoveGroup& g, int idx, const MasterWords& m) {
    MoveEntry& sup = g.superimposed;
    // A gearing move that is already there keeps its ratio and gets the new mode. It restarts from
    // the present position unless it waits, since a waiting one receives its reference from the
    // follow move that ends.
    if (sup.kind == kKindGearing) {
        sup.slave.gearMode = m.followMode;
        if (!sup.slave.waiting) sup.slave.restart = 1;
        return;
    }
    FillEntry(g, sup, kKindGearing, idx);
    sup.axisKinds[static_cast<size_t>(idx)] = kKindGearing;
    SlaveWords& w = sup.slave;
    w.master = m.source;
    w.restart = 1;
    w.masterLast = MasterValue(m.source);
    w.gearMode = m.followMode;
    w.masterDistance = m.masterDistance * MasterScale(m.source);
    // The ratio starts at 0 and the caller sets the real one. LoadGearing depends on this 0 when
    // it ramps a new gearing move up from standstill.
    w.ratio = 0;
}

// A load's common steps: the axis's checks, then under the profiler mutex the join, the own
// group's settings and (when the move follows a master) the master check; then
// fill(axis, group, index, settings) makes the move. A refusal takes the join back.
template <typename Fill>
uint16_t MasterLoad(uint32_t axis, bool needsMaster, Fill fill) {
    // The axis checks run before the mutex is taken, because they can wait and would hold up the
    // profile step. From Join on, each error path goes through refuse().
    AxisRecord* a = ConfiguredAxis(static_cast<int>(axis));
    if (a == nullptr) return kErrConfiguration;
    if (const uint16_t e = CheckLoad(*a)) return e;
    ProfilerLock profiler(Controller().profilerMutex());
    Joined j;
    if (const uint16_t e = Join(*a, &j)) return e;
    if (a->ownGroup == nullptr) return j.refuse(kErrNotInFrame);
    // The settings come from the axis's own group even when the join put the axis into another
    // group; the move itself goes into the joined one.
    const MasterWords& m = a->ownGroup->master;
    if (needsMaster)
        if (const uint16_t e = MasterCheck(m.source)) return j.refuse(e);
    if (const uint16_t e = fill(*a, *j.group, j.index, m)) return j.refuse(e);
    return 0;
}

uint16_t LoadGearing(uint32_t axis, float value) {
    return MasterLoad(axis, true, [&](AxisRecord& a, MoveGroup& g, int idx, const MasterWords& m) -> uint16_t {
        const bool followHeads = FollowHeads(g);
        const int mode = m.followMode;
        // Behind a follow move at the head only modes 3 and 4 may load a new ratio.
        if (followHeads && mode != 3 && mode != 4) return kErrMoving;
        // The ratio is kept in slave counts per master count. With a position scale of 1000 and a
        // master scale of 500, a value of 2 becomes 4.
        const float r = value * a.posScale * MasterScaleInv(m.source);
        MoveEntry& sup = g.superimposed;
        const bool geared = sup.kind == kKindGearing;
        // Repeating the present ratio changes nothing and does not restart the gearing move.
        if (geared && !followHeads && sup.slave.ratio == r) return 0;
        MoveEntry* lastFollow = followHeads ? LastFollow(g) : nullptr;
        // The ratio the axis will have when this load takes effect: the end of the last queued
        // follow move, else the running gearing ratio, else standstill.
        const float present = lastFollow != nullptr ? lastFollow->slave.endRatio : geared ? sup.slave.ratio : 0.0f;
        // Modes 0 and 1 switch the ratio at once, mode 2 only between two ratios that are not 0.
        // In the remaining cases a different ratio is reached over a follow move as a ramp.
        const bool atOnce = (mode == 2 && present != 0 && r != 0) || mode == 0 || mode == 1;
        const bool ramp = !atOnce && r != present;
        // Everything that can refuse the load is tested before the group changes.
        if (ramp)
            if (const uint16_t e = CanQueueFollow(g, m)) return e;
        TakeGearing(g, idx, m);
        // The gearing move has to let the follow moves ahead of it finish first.
        if (followHeads) sup.slave.waiting = true;
        if (atOnce) {
            sup.slave.ratio = r;
        } else if (ramp) {
            // The slave distance is the mean of both ratios times the master distance, which makes
            // the ramp end with ratio r: from 0 to 2 over 200 gives 200, and QueueFollow's end
            // ratio is 2 * 200 / 200 - 0 = 2. The new ratio must be stored after this call,
            // because QueueFollow reads the old one as its start. Its result needs no test, as
            // CanQueueFollow has already passed.
            QueueFollow(g, a, idx, m, sup.slave.masterDistance * (r + present) / 2);
            sup.slave.waiting = true;
            sup.slave.ratio = r;
        }
        // In mode 4 the loaded move is left for a separate start.
        if (mode != 4) GroupStartLoaded(g);
        GroupStartIfImmediate(g);
        return 0;
    });
}

uint16_t LoadFly(uint32_t axis, float distance) {
    return MasterLoad(axis, true, [&](AxisRecord& a, MoveGroup& g, int idx, const MasterWords& m) -> uint16_t {
        if (const uint16_t e = QueueFollow(g, a, idx, m, distance)) return e;
        // With a gearing move present the follow move starts by itself, except in mode 4.
        if (g.superimposed.kind == kKindGearing && m.followMode != 4) GroupStartLoaded(g);
        GroupStartIfImmediate(g);
        return 0;
    });
}

uint16_t LoadOffset(uint32_t axis, float x) {
    // An offset of 0 succeeds before any check, so it does not even look at the axis.
    if (x == 0) return 0;
    return MasterLoad(axis, false, [&](AxisRecord&, MoveGroup& g, int idx, const MasterWords& m) -> uint16_t {
        // A group holds one offset at a time; a second one is refused until the first has gone.
        if (g.offset.kind != 0) return kErrMoving;
        // Modes 0 and 1 run over time and need no master. That is why MasterLoad is called without
        // its master check and the check is made here for the other modes.
        const bool timed = m.offsetMode == 0 || m.offsetMode == 1;
        if (!timed)
            if (const uint16_t e = MasterCheck(m.source)) return e;
        const float signedLength = m.offsetDistance * MasterScale(m.source);
        // Half of this length is a divisor below, so 0 is refused before the entry is filled.
        if (!timed && signedLength == 0) return kErrRange;
        MoveEntry& e = g.offset;
        FillEntry(g, e, kKindOffset, idx);
        e.axisKinds[static_cast<size_t>(idx)] = kKindOffset;
        SlaveWords& w = e.slave;
        w.offsetMode = m.offsetMode;
        w.offsetTotal = x;
        // NaN compares unequal to every number, so no real position can be taken for this start
        // value.
        w.offsetLastPos = std::nanf("");
        if (timed) {
            // The sign goes into the direction and the size into the remaining travel, which is
            // therefore not negative.
            e.direction = x < 0 ? -1.0f : 1.0f;
            w.offsetLeft = std::fabs(x);
            // Without a speed of its own the offset runs at the axis's speed.
            if (m.offsetSpeed > 0) e.speed = m.offsetSpeed * g.profilePeriodS;
        } else {
            // An offset over master travel has two halves: the first raises the ratio from 0 to
            // its peak, the second covers the other half of x. For x = 100 over 400, each half is
            // 50 over 200, k2 is 0.00125 and the peak ratio is 0.5.
            const float half = std::fabs(signedLength) / 2;
            w.master = m.source;
            w.restart = 1;
            w.masterDir = signedLength < 0 ? -1.0f : 1.0f;
            w.length = w.masterRemaining = half;
            w.slaveDistance = x / 2;
            w.secondSection = x / 2;
            w.hasSecond = true;
            w.k1 = 0;
            w.k2 = (w.slaveDistance / half) / half;
            w.endRatio = 2 * w.slaveDistance / half;
            w.p0 = 0;
        }
        GroupStartIfImmediate(g);
        return 0;
    });
}

uint16_t LoadCam(uint32_t axis, int32_t bits) {
    // Bit 2 is valid only together with bit 1, and bit 32 only together with bit 16; this is
    // tested before the axis is touched.
    if (((bits & 2) != 0 && (bits & 1) == 0) || ((bits & 32) != 0 && (bits & 16) == 0)) return kErrRange;
    return MasterLoad(axis, true, [&](AxisRecord& a, MoveGroup& g, int idx, const MasterWords& m) -> uint16_t {
        const int32_t count = std::min(m.tableLength, static_cast<int32_t>(m.tables[0].size()) - 1);
        if (count < 1) return kErrNoTable;
        // A cam can be loaded only while the ring is empty.
        if (g.buffer.head->kind != 0) return kErrMoving;
        MoveEntry& sup = g.superimposed;
        if (sup.kind == kKindCam) {
            constexpr int32_t kFixed = 1 | 2 | 8 | 16 | 32;
            // A running cam accepts a change of bit 4 alone among the six mode bits. Going from 4
            // to 0 lets a cyclic cam stop at its end point; going from 4 to 5 would switch between
            // relative and absolute values in mid-run and is refused.
            if (((sup.slave.camMode ^ bits) & kFixed) != 0) return kErrMoving;
            // The bits above the six mode bits are kept, so the mark for a master table survives
            // the change.
            sup.slave.camMode = static_cast<int16_t>((sup.slave.camMode & ~0x3F) | (bits & 0x3F));
            return 0;
        }
        if (sup.kind != 0) return kErrMoving;
        FillEntry(g, sup, kKindCam, idx);
        sup.axisKinds[static_cast<size_t>(idx)] = kKindCam;
        SlaveWords& w = sup.slave;
        w.master = m.source;
        w.restart = 1;
        w.camFixedLength = m.masterDistance * MasterScale(m.source);
        // The end is limited to the table first, since the start is judged against it: start 8
        // with end 5 begins at point 1.
        w.camEnd = std::clamp(m.camEnd, 1, count);
        w.camStart = m.camStart > w.camEnd ? 1 : std::max(m.camStart, 1);
        w.camIndex = w.camStart;
        w.camAmplitude = m.camAmplitude;
        // Bit 0x80 is not part of the keyword's value. It records at load time that segment
        // lengths come from the master table; RunCam uses the fixed length when it is clear.
        w.camMode = static_cast<int16_t>((bits & 0x3F) | (m.tables[1].empty() ? 0 : 0x80));
        // The cam's values are added to this position, so the cam begins where the axis stands at
        // load.
        w.camBase = a.demandBase.load();
        GroupStartIfImmediate(g);
        return 0;
    });
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;
using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::IntWord;

uint16_t ReadMasterSource(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        reply[0] = IntWord(own.master.source.kind);
        return uint16_t{0};
    });
}
uint16_t WriteMasterSource(const uint32_t* args) {
    const auto kind = static_cast<int32_t>(args[1]);
    if (kind != 0 && kind != 1 && kind != 4 && kind != 6) return kErrRange;
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        // The source cannot change while a follow move is at the head, since that move's remaining
        // master travel is counted on it.
        if (FollowHeads(MovingGroup(a, own))) return kErrMoving;
        own.master.source.kind = static_cast<int16_t>(kind);
        return 0;
    });
}

uint16_t ReadMasterChannel(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        reply[0] = IntWord(own.master.source.channel);
        return uint16_t{0};
    });
}
uint16_t WriteMasterChannel(const uint32_t* args) {
    const auto channel = static_cast<int32_t>(args[1]);
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        if (FollowHeads(MovingGroup(a, own))) return kErrMoving;
        // -1 takes the channel away and needs no check. Another channel is checked against the
        // source kind set at this moment, so the kind should be written first.
        if (channel != -1)
            if (const uint16_t e = SourceChannelCheck(own.master.source.kind, channel)) return e;
        own.master.source.channel = static_cast<int16_t>(channel);
        return 0;
    });
}

uint16_t ReadMasterDistance(const uint32_t* args, uint32_t* reply) { return ReadMasterWord(args, reply, &MasterWords::masterDistance); }
uint16_t WriteMasterDistance(const uint32_t* args) { return WriteMasterTravel(args, &MasterWords::masterDistance); }

uint16_t ReadFollowMode(const uint32_t* args, uint32_t* reply) { return ReadMasterWord(args, reply, &MasterWords::followMode); }
// While a gearing move runs only a change between the direct mode 0 and the profiled mode 1 is
// taken; the gearing move then starts again from where it is with its present ratio.
uint16_t WriteFollowMode(const uint32_t* args) {
    const auto mode = static_cast<int16_t>(args[1]);
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        MoveGroup& g = MovingGroup(a, own);
        if (FollowHeads(g)) return kErrMoving;
        MoveEntry& sup = g.superimposed;
        if (sup.kind == kKindGearing && mode != own.master.followMode) {
            const bool between = (mode == 0 || mode == 1) && (own.master.followMode == 0 || own.master.followMode == 1);
            if (!between) return kErrMoving;
            // RunGearing reads the mode from the entry and not from the group's words, so both
            // have to be changed.
            sup.slave.gearMode = mode;
            sup.slave.restart = 1;
        }
        own.master.followMode = mode;
        return 0;
    });
}

uint16_t ReadFollow(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) {
        const MoveEntry& sup = MovingGroup(a, own).superimposed;
        // A gearing move that still waits for its ramp already reports the new ratio, because
        // LoadGearing stores it at load.
        const float ratio = sup.kind == kKindGearing ? sup.slave.ratio : 0.0f;
        // This reverses the scaling of LoadGearing: an inner ratio of 4 with scales 1000 and 500
        // reads as 2 again. A ratio of 0 skips it and reads as plain 0.
        reply[0] = FloatWord(ratio == 0 ? 0.0f : ratio * a.posScaleInv * MasterScale(own.master.source));
        return uint16_t{0};
    });
}
uint16_t WriteFollow(const uint32_t* args) { return LoadGearing(args[0], AsFloat(args[1])); }

uint16_t WriteFly(const uint32_t* args) { return LoadFly(args[0], AsFloat(args[1])); }

uint16_t WriteOffset(const uint32_t* args) { return LoadOffset(args[0], AsFloat(args[1])); }

uint16_t ReadOffsetDistance(const uint32_t* args, uint32_t* reply) { return ReadMasterWord(args, reply, &MasterWords::offsetDistance); }
uint16_t WriteOffsetDistance(const uint32_t* args) { return WriteMasterTravel(args, &MasterWords::offsetDistance); }

uint16_t ReadOffsetMode(const uint32_t* args, uint32_t* reply) { return ReadMasterWord(args, reply, &MasterWords::offsetMode); }
uint16_t WriteOffsetMode(const uint32_t* args) {
    const auto mode = static_cast<int32_t>(args[1]);
    // LoadOffset takes 0 and 1 as offsets over time and the other values as offsets over master
    // travel. The mode counts at load, so an offset under way keeps its own.
    if (mode == 2 || mode == 3) return kErrRange;
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        own.master.offsetMode = static_cast<int16_t>(mode);
        return uint16_t{0};
    });
}

uint16_t ReadOffsetSpeed(const uint32_t* args, uint32_t* reply) { return ReadMasterWord(args, reply, &MasterWords::offsetSpeed); }
uint16_t WriteOffsetSpeed(const uint32_t* args) {
    const float v = AsFloat(args[1]);
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) {
        own.master.offsetSpeed = v;
        MoveGroup& g = MovingGroup(a, own);
        // An offset under way gets the new speed at once, converted from per second to per sample:
        // 50 with a period of 0.001 s is 0.05.
        if (g.offset.kind == kKindOffset) g.offset.speed = v * g.profilePeriodS;
        return uint16_t{0};
    });
}

uint16_t ReadCam(const uint32_t* args, uint32_t* reply) {
    // The inner mark 0x80 is removed, so the reply holds the bits as WriteCam took them; it is 0
    // without a running cam.
    return ReadCamValue(
        args, reply, [](const SlaveWords& w) { return IntWord(w.camMode & ~0x80); }, [](const MasterWords&) { return 0u; });
}
uint16_t WriteCam(const uint32_t* args) { return LoadCam(args[0], static_cast<int32_t>(args[1])); }

uint16_t ReadCamAmplitude(const uint32_t* args, uint32_t* reply) {
    return ReadCamValue(
        args, reply, [](const SlaveWords& w) { return FloatWord(w.camAmplitude); },
        [](const MasterWords& m) { return FloatWord(m.camAmplitude); });
}
uint16_t WriteCamAmplitude(const uint32_t* args) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) {
        // A running cam keeps its amplitude until its next cycle begins. Until then
        // ReadCamAmplitude still returns the old value, because it reads the running cam first.
        own.master.camAmplitude = AsFloat(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadCamEnd(const uint32_t* args, uint32_t* reply) {
    return ReadCamValue(
        args, reply, [](const SlaveWords& w) { return IntWord(w.camEnd); }, [](const MasterWords& m) { return IntWord(m.camEnd); });
}
uint16_t WriteCamEnd(const uint32_t* args) { return WriteCamPoint(args, &MasterWords::camEnd); }

uint16_t ReadCamStart(const uint32_t* args, uint32_t* reply) {
    return ReadCamValue(
        args, reply, [](const SlaveWords& w) { return IntWord(w.camStart); }, [](const MasterWords& m) { return IntWord(m.camStart); });
}
uint16_t WriteCamStart(const uint32_t* args) { return WriteCamPoint(args, &MasterWords::camStart); }

uint16_t ReadCamIndex(const uint32_t* args, uint32_t* reply) {
    return ReadCamValue(
        args, reply, [](const SlaveWords& w) { return IntWord(w.camIndex); }, [](const MasterWords&) { return 0u; });
}

uint16_t ReadCamPhaseStatus(const uint32_t* args, uint32_t* reply) {
    // 0 is no shift, 1 waiting for the point, 2 shifting. RunCam makes the change from 0 to 1, so
    // a request just written can still read as 0 until the next sample.
    return ReadCamValue(
        args, reply, [](const SlaveWords& w) { return IntWord(std::min<int32_t>(w.camPhaseState, 2)); },
        [](const MasterWords&) { return 0u; });
}

uint16_t WriteDoCamPhase(const uint32_t* args) {
    const auto point = static_cast<int32_t>(args[1]);
    const auto count = static_cast<int32_t>(args[2]);
    return OnOwnGroup(
        args[0],
        [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
            MasterWords& m = own.master;
            if (point < 1 || point > m.tableLength || count <= 0) return kErrRange;
            if (RunningCam(MovingGroup(a, own)) == nullptr) return kErrAxisMode;
            // One request at a time: RunCam clears the flag once the last share of the shift has
            // been applied, and the point, count and value must stay fixed until then.
            if (m.phasePending) return kErrMoving;
            m.phasePoint = point;
            m.phaseCount = count;
            // The value is in master user units, and RunCam divides it over the count of points:
            // 10 with a scale of 100 over 4 points shifts the cam by 250 at each.
            m.phaseValue = AsFloat(args[3]);
            m.phasePending = true;
            return 0;
        },
        kErrNotInFrame);
}

// Keyword 67: the cam's positions (count and values, user units) and, optionally, a master list
// (count and values, master user units) of which as many values as positions are taken.
uint16_t WriteCamTable(const uint32_t* args, int16_t* argsUsed) {
    // argsUsed carries the number of words available on entry and the number consumed on return.
    const int16_t have = *argsUsed;
    if (have < 2) return kErrRange;
    const auto count = static_cast<int32_t>(args[1]);
    if (count < 1 || count > have - 2) return kErrRange;
    int32_t used = 2 + count;
    int32_t masterCount = -1;
    // Words beyond the positions are read as a master list. With 3 positions the list's count is
    // word 5 and its values start at word 6, so 9 words hold three of each.
    if (have > used) {
        masterCount = static_cast<int32_t>(args[used]);
        if (masterCount < count || masterCount > have - used - 1) return kErrRange;
        used += 1 + masterCount;
    }
    *argsUsed = static_cast<int16_t>(used);
    // The number of consumed words is already set here, so the caller has it even when the axis or
    // the master is refused.
    if (args[0] >= static_cast<uint32_t>(axes::kAxes)) return kErrAxisOutOfRange;
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        MasterWords& m = own.master;
        if (const uint16_t e = MasterCheck(m.source)) return e;
        // Both tables are built aside and moved in only when nothing can fail any more; an error
        // before that leaves the old cam tables in place.
        TableWords positions, masters;
        if (const uint16_t e = ResizeTable(positions, count + 1)) return e;
        // Element 0 holds the number of points, which WriteCamRangeReset reads back; the points
        // themselves follow from element 1.
        positions[0] = static_cast<float>(count);
        for (int32_t i = 0; i < count; ++i) positions[static_cast<size_t>(i + 1)] = AsFloat(args[2 + i]) * a.posScale;
        // Without a master list the new master table stays empty and replaces the old one, so a
        // cam loaded afterwards uses the fixed master distance.
        if (masterCount >= 0) {
            if (const uint16_t e = ResizeTable(masters, count)) return e;
            const float scale = MasterScale(m.source);
            for (int32_t i = 0; i < count; ++i) masters[static_cast<size_t>(i)] = AsFloat(args[3 + count + i]) * scale;
        }
        m.tables[0] = std::move(positions);
        m.tables[1] = std::move(masters);
        m.tableLength = count;
        // A new table sets the range back to all of its points, since the old start and end could
        // lie outside it.
        m.camStart = 1;
        m.camEnd = count;
        return 0;
    });
}

// Keyword 65: values into the group's cam table n (0 positions, 1 master distances) from the
// first element on, at most 251 a step.
uint16_t WriteCamTableData(const uint32_t* args, int16_t* argsUsed) {
    const int16_t have = *argsUsed;
    if (have < 4) return kErrRange;
    const auto table = static_cast<int32_t>(args[1]);
    const auto first = static_cast<int32_t>(args[2]);
    const auto count = static_cast<int32_t>(args[3]);
    // The count is tested against the words at hand before it is used to set argsUsed; the later
    // checks refuse the values but still report them as consumed.
    if (count < 0 || count > have - 4) return kErrRange;
    *argsUsed = static_cast<int16_t>(4 + count);
    if (table < 0 || table > 1 || first < 0 || count > kMaxTableStep) return kErrRange;
    if (args[0] >= static_cast<uint32_t>(axes::kAxes)) return kErrAxisOutOfRange;
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup& own) -> uint16_t {
        TableWords& t = own.master.tables[static_cast<size_t>(table)];
        // The table is never enlarged here, so it needs its size beforehand. The sum is made in 64
        // bits because first can be close to the 32-bit limit.
        if (static_cast<int64_t>(first) + count > static_cast<int64_t>(t.size())) return kErrRange;
        // Values are stored scaled: positions with the axis's scale, master distances with the
        // scale of the group's source.
        const float scale = table == 0 ? a.posScale : MasterScale(own.master.source);
        for (int32_t i = 0; i < count; ++i) t[static_cast<size_t>(first + i)] = AsFloat(args[4 + i]) * scale;
        return 0;
    });
}

// Keyword 234: the table length again from the count in the position table.
uint16_t WriteCamRangeReset(const uint32_t* args) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& own) -> uint16_t {
        MasterWords& m = own.master;
        // An empty table has to be refused first, as its size less one would give clamp an upper
        // bound of -1.
        if (m.tables[0].empty()) return kErrNoTable;
        const auto n = static_cast<int32_t>(m.tables[0][0]);
        // The stored count is limited to the points the table really has: a count of 20 in a table
        // of 11 elements gives 10.
        m.tableLength = std::clamp(n, 0, static_cast<int32_t>(m.tables[0].size()) - 1);
        m.camStart = 1;
        // The end point stays at least 1 even when the table length comes out as 0.
        m.camEnd = std::max(m.tableLength, 1);
        return 0;
    });
}

}  // namespace vm::simvanta::handlers
