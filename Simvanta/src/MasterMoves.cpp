// The executors of the moves that follow a master source: gearing and cams (the superimposed
// entry) and follow moves (the ring). They run in the profile step under the profiler mutex and
// write their carrying axis's demandBase in wrap form.
#include <algorithm>
#include <cmath>

#include "MasterSource.h"
#include "MoveLoad.h"
#include "Profile.h"
#include "Simvanta/Errors.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

constexpr int32_t kErrInvalidTrajectory = 10009;
// RunCam may cross five segments within one sample; a sixth crossing ends the cam with the
// trajectory error, which also bounds the loop's time in the profile step.
constexpr int kMaxCamSteps = 5;

bool Started(const MoveEntry& e) { return (e.entryFlags & kEntryStarted) != 0; }

AxisRecord* Carrier(MoveEntry& e) { return e.axes[static_cast<size_t>(e.carrier)]; }

// Without movement velocityDir keeps its last sign, so a standing slave still has a direction.
void NoteVelocity(SlaveWords& w, float perSample) {
    w.velocity = std::fabs(perSample);
    if (perSample != 0) w.velocityDir = perSample < 0 ? -1.0f : 1.0f;
}

// The position of a follow move after the master travel it has made so far.
float FollowPosition(const SlaveWords& w) {
    // Clamping the remainder at the length holds g at 0 when the master has run back past the
    // start, so the slave rests at p0. With k1 = 0, k2 = 0.0025 and length 200, a master travel of
    // 100 gives 25 and the full 200 gives 100.
    const float g = w.length - std::min(w.masterRemaining, w.length);
    return Wrap(g * (g * w.k2 + w.k1) + w.p0);
}

void FirstFollowSample(MoveEntry& e, const AxisRecord& a) {
    SlaveWords& w = e.slave;
    if (!w.firstSample) return;
    // The start planned at load gives way to the position found at the first sample, and the end
    // shifts with it.
    w.p0 = a.demandBase.load();
    e.end[static_cast<size_t>(e.carrier)] = Wrap(w.p0 + w.slaveDistance);
    w.firstSample = false;
}

// Whether a gearing move sits behind a follow move at the head.
bool GearingWaits(const MoveGroup& g, const MoveEntry& gearing) {
    // A gearing move marked as waiting yields even to a follow move that has not started;
    // otherwise it yields only to a started one.
    const MoveEntry& head = *g.buffer.head;
    return head.kind == kKindFollow && (Started(head) || gearing.slave.waiting);
}

}  // namespace

// Mode 1 sends the master's speed through the profile and adds up the travel. The other modes
// compute the position from a reference pair (gearBase at masterRef), so rounding does not pile up
// from sample to sample.
void RunGearing(MoveGroup& g, MoveEntry& e) {
    AxisRecord* a = Carrier(e);
    if (a == nullptr) return;
    SlaveWords& w = e.slave;
    if (GearingWaits(g, e)) return;
    if (w.waiting) {
        // The follow move it waited for is gone without handing over: start afresh.
        w.waiting = false;
        w.restart = 1;
    }
    if (w.restart != 0) {
        // The present slave position and master value become the new reference pair, so a restart
        // causes no jump.
        w.gearBase = a->demandBase.load();
        w.masterRef = w.masterLast = MasterValue(w.master);
        w.accumulator = 0;
        w.restart = 0;
        w.firstSample = true;
    }
    const MasterReading r = MasterMovement(w.master, w.masterLast);
    const bool direct = w.gearMode != 1;
    if (direct) {
        if (r.wrapped) {
            // After a master wrap, differences to the old reference are useless. The base takes
            // the travel up to the last sample and the reference moves to the new side: with ratio
            // 2, reference 0 and last value 90, the base grows by 180, and a movement of 10 across
            // the wrap then adds 20.
            w.gearBase += (w.masterLast - w.masterRef) * w.ratio;
            w.masterRef = r.present - r.movement;
        }
        float p = (r.present - w.masterRef) * w.ratio + w.gearBase;
        if (p < -axes::kHalfRange || p >= axes::kHalfRange) {
            // Leaving the half range moves the reference pair to the present point, so later
            // samples again start from a wrapped base.
            p = Wrap(p);
            w.gearBase = p;
            w.masterRef = r.present;
        }
        a->demandBase.store(p);
        NoteVelocity(w, r.movement * w.ratio);
    } else {
        ProfileState* s = EntryProfileState(e);
        if (s == nullptr) return;  // tried again at the next sample, from the same master value
        const float wanted = r.movement * w.ratio;
        float target = std::fabs(wanted);
        const float dir = wanted < 0 ? -1.0f : wanted > 0 ? 1.0f : s->sign;
        if (w.firstSample) {
            // The first sample takes over the master's speed without a ramp.
            s->velocity = target;
            s->sign = dir;
            w.firstSample = false;
        }
        if (dir != s->sign) {
            // A reversal first brakes to 0 in the old direction; the sign flips only at a sample
            // that finds the speed at 0.
            if (s->velocity != 0)
                target = 0;
            else
                s->sign = dir;
        }
        const float d = ProfileSample(*s, e.limits, target, (e.entryFlags & kEntryJerkLimited) != 0, (e.entryFlags & kEntryErrorDecel) != 0);
        w.accumulator = Wrap(w.accumulator + d * s->sign);
        a->demandBase.store(Wrap(w.gearBase + w.accumulator));
        NoteVelocity(w, s->velocity * s->sign);
    }
    // This must come last, because the wrap handling above still needs the former value.
    w.masterLast = r.present;
}

void RunFollow(MoveGroup& g, MoveEntry* e) {
    MoveEntry& gearing = g.superimposed;
    AxisRecord* a = Carrier(*e);
    if (a == nullptr) return;
    {
        SlaveWords& w = e->slave;
        const bool behind = gearing.kind == kKindGearing && gearing.slave.waiting;
        if (w.restart != 0) {
            // Behind a waiting gearing move the count starts at that move's last master value, so
            // no master travel is lost between the two.
            w.masterLast = behind ? gearing.slave.masterLast : MasterValue(w.master);
            w.restart = 0;
        }
        const MasterReading r = MasterMovement(w.master, w.masterLast);
        w.masterLast = r.present;
        // Travel against masterDir makes the remainder grow again, so the slave retraces its
        // curve.
        w.masterRemaining -= r.movement * w.masterDir;
        FirstFollowSample(*e, *a);
        NoteVelocity(w, r.movement * w.endRatio);
    }
    // A follow move that ends passes the master travel beyond its end to a started follow move
    // after it, or to the gearing move that waits for it, in the same sample.
    while (e->slave.masterRemaining < 0) {
        // Retire gives the entry back, so the words and the end needed afterwards are copied
        // first.
        const SlaveWords done = e->slave;
        const float end = e->end[static_cast<size_t>(e->carrier)];
        a->demandBase.store(end);
        MoveEntry* n = e->next;
        const bool chained = n != e && n->kind == kKindFollow && Started(*n);
        Retire(g, false);
        if (chained) {
            SlaveWords& w = n->slave;
            w.masterLast = done.masterLast;
            w.restart = 0;
            // The remainder is negative here: an overshoot of 3 leaves a next move of length 100
            // with 97. If that is still below 0, the loop ends this move too.
            w.masterRemaining += done.masterRemaining;
            FirstFollowSample(*n, *a);
            e = n;
            continue;
        }
        if (gearing.kind == kKindGearing && gearing.slave.waiting) {
            SlaveWords& w = gearing.slave;
            w.waiting = false;
            w.restart = 0;
            w.gearBase = end;
            // This is the master value at which the follow move ended: last value 1005 with
            // remainder -5 and direction 1 gives 1000. The gearing move then counts the 5 beyond
            // it from the end position.
            w.masterRef = done.masterLast + done.masterRemaining * done.masterDir;
            w.masterLast = done.masterLast;
            if (Started(gearing)) RunGearing(g, gearing);
        }
        return;
    }
    a->demandBase.store(FollowPosition(e->slave));
}

// The cam's place is a segment number (camIndex) and the master travel inside it (camTravel). Each
// sample adds the master movement, walks over the segment borders passed in either direction and
// then interpolates.
void RunCam(MoveGroup& g, MoveEntry& e) {
    AxisRecord* a = Carrier(e);
    if (a == nullptr) return;
    SlaveWords& w = e.slave;
    MasterWords& m = g.master;
    if (w.restart != 0) {
        w.masterLast = MasterValue(w.master);
        w.restart = 0;
    }
    // A phase request waits for its point, then shifts the cam against its master by the
    // request's value spread over its number of points.
    if (m.phasePending && w.camPhaseState == 0) w.camPhaseState = 1;
    auto phaseAtPoint = [&] {
        if (w.camPhaseState == 1 && w.camIndex == m.phasePoint) {
            w.camPhaseState = 2;
            w.camPhaseLeft = std::max(m.phaseCount, 1);
            w.camPhaseStep = m.phaseValue * MasterScale(w.master) / static_cast<float>(w.camPhaseLeft);
        }
        if (w.camPhaseState != 2) return;
        // One share is taken at each point reached going forward; backward steps skip this.
        w.camTravel -= w.camPhaseStep;
        if (--w.camPhaseLeft <= 0) {
            w.camPhaseState = 0;
            m.phasePending = false;
        }
    };
    const MasterReading r = MasterMovement(w.master, w.masterLast);
    w.masterLast = r.present;
    w.camTravel += r.movement;
    const TableWords& positions = m.tables[0];
    const TableWords& masters = m.tables[1];
    // Element 0 of the position table is no point, hence the size less one.
    const int32_t count = std::min(m.tableLength, static_cast<int32_t>(positions.size()) - 1);
    auto value = [&](int32_t point) {
        return point >= 1 && point <= count ? positions[static_cast<size_t>(point)] * w.camAmplitude : 0.0f;
    };
    const bool masterTable = (w.camMode & 0x80) != 0;
    auto length = [&](int32_t point) {
        // Master distances are stored from element 0, so point 1 reads element 0. An unknown point
        // gives length 0, which fails the cam.
        if (masterTable) return point >= 1 && point <= static_cast<int32_t>(masters.size()) ? masters[static_cast<size_t>(point - 1)] : 0.0f;
        return w.camFixedLength;
    };
    const bool relative = (w.camMode & 1) == 0;
    const bool cyclic = (w.camMode & (4 | 32)) != 0;
    auto fail = [&] {
        errors::RaiseAxisError(a->axisNumber, kErrInvalidTrajectory);
        e.entryFlags |= kEntryCancel;
    };
    int steps = 0;
    bool ended = false;
    float seg = length(w.camIndex);
    if (seg <= 0) return fail();
    while (w.camTravel > seg || w.camTravel < 0) {
        if (++steps > kMaxCamSteps) return fail();
        if (w.camTravel > seg) {
            w.camTravel -= seg;
            if (relative) w.camOffset += value(w.camIndex);
            if (w.camIndex >= w.camEnd) {
                if (!cyclic) {
                    ended = true;
                    break;
                }
                // A new cycle takes the start, end and amplitude written since.
                w.camStart = std::clamp(m.camStart, 1, std::max(count, 1));
                w.camEnd = std::clamp(m.camEnd, 1, std::max(count, 1));
                if (w.camStart > w.camEnd) w.camStart = 1;
                w.camAmplitude = m.camAmplitude;
                w.camIndex = w.camStart;
            } else {
                ++w.camIndex;
            }
            phaseAtPoint();
        } else {
            if (w.camIndex <= w.camStart) {
                if (!cyclic) {
                    // A cam that is not cyclic rests at its start; the backward travel is dropped,
                    // so the next forward movement acts at once.
                    w.camTravel = 0;
                    break;
                }
                w.camIndex = w.camEnd;
            } else {
                --w.camIndex;
            }
            if (relative) w.camOffset -= value(w.camIndex);
            seg = length(w.camIndex);
            if (seg <= 0) return fail();
            // The travel is now counted from the start of the segment entered backwards: -10 with
            // a length of 100 becomes 90.
            w.camTravel += seg;
            continue;
        }
        seg = length(w.camIndex);
        if (seg <= 0) return fail();
    }
    const float before = a->demandBase.load();
    float p;
    if (ended) {
        // In relative mode camOffset already holds the last point's value; in absolute mode it has
        // to be added.
        p = w.camBase + w.camOffset + (relative ? 0.0f : value(w.camEnd));
        e.entryFlags |= kEntryCancel;
    } else if ((w.camMode & 8) != 0) {
        p = w.camBase + w.camOffset + value(w.camIndex);
    } else {
        // Absolute values run from the previous point, the first segment from 0. With points at
        // 100 and 300, a travel of 50 in a segment of 200 gives 150.
        const float start = relative || w.camIndex <= w.camStart ? 0.0f : value(w.camIndex - 1);
        p = w.camBase + w.camOffset + start + w.camTravel * (value(w.camIndex) - start) / seg;
    }
    p = Wrap(p);
    a->demandBase.store(p);
    // Wrapping the difference keeps a step across the range border from looking like a huge speed.
    NoteVelocity(w, Wrap(p - before));
}

}  // namespace vm::simvanta::moves
