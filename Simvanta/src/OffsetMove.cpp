// The offset move (the group's offset entry): an offset added on top of whatever else moves the
// axis, profiled over time (a trapezoid with the move's speed and limits) or over the master's
// travel (two sections, the ratio rising over the first and falling over the second). When it is
// used up, the whole offset moves into the moves of the axis, so that they keep it.
#include <algorithm>
#include <cmath>

#include "MasterSource.h"
#include "MoveLoad.h"
#include "Profile.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

constexpr uint32_t kEndKinds = kKindVector | kKindCircle | kKindHelix | kKindFollow | kKindIncremental;

// The part of a master-profiled offset reached after its section's master travel so far.
float SectionValue(const SlaveWords& w) {
    const float g = w.length - std::min(w.masterRemaining, w.length);
    return g * (g * w.k2 + w.k1) + w.p0;
}

}  // namespace

void ShiftQueuedMoves(MoveGroup& g, int k, float offset) {
    const auto i = static_cast<size_t>(k);
    for (auto& entry : g.buffer.entries) {
        MoveEntry& e = *entry;
        if (e.kind == 0 || e.axisKinds[i] == 0) continue;
        if ((e.kind & kEndKinds) != 0) e.end[i] = Wrap(e.end[i] + offset);
        if (e.kind == kKindFollow) e.slave.p0 = Wrap(e.slave.p0 + offset);
        if ((e.kind == kKindJog || e.kind == kKindHandToAnalog) && e.carrier == k)
            e.base = Wrap(e.base + offset);
    }
    MoveEntry& s = g.superimposed;
    if (s.carrier == k && s.kind == kKindGearing) s.slave.gearBase = Wrap(s.slave.gearBase + offset);
    if (s.carrier == k && s.kind == kKindCam) s.slave.camOffset += offset;
}

void RunOffset(MoveGroup& g, MoveEntry& e) {
    const auto k = static_cast<size_t>(e.carrier);
    AxisRecord* a = e.axes[k];
    if (a == nullptr) return;
    SlaveWords& w = e.slave;
    // The position beneath the offset: what another move wrote this sample, else the position
    // without the part this offset added so far.
    const float now = a->demandBase.load();
    const float beneath = now == w.offsetLastPos ? Wrap(now - w.offsetDone) : now;
    bool finished = false;
    if (w.offsetMode == 0 || w.offsetMode == 1) {
        ProfileState* s = EntryProfileState(e);
        if (s == nullptr) return;
        float target = TargetSpeed(g, e);
        if (s->velocity * s->velocity * e.limits.decelInv / 2 >= w.offsetLeft) target = 0;
        float d = ProfileSample(*s, e.limits, target, false, (e.entryFlags & kEntryErrorDecel) != 0);
        // A profile that has come to rest just short of the end finishes it.
        if (d <= 0 && s->velocity <= 0 && target == 0) d = w.offsetLeft;
        d = std::min(d, w.offsetLeft);
        w.offsetLeft -= d;
        w.offsetDone += e.direction * d;
        finished = w.offsetLeft <= 0;
        w.velocity = d;
        w.velocityDir = e.direction;
    } else {
        if (w.restart != 0) {
            w.masterLast = MasterValue(w.master);
            w.restart = 0;
        }
        const MasterReading r = MasterMovement(w.master, w.masterLast);
        w.masterLast = r.present;
        w.masterRemaining -= r.movement * w.masterDir;
        while (w.masterRemaining < 0 && w.hasSecond) {
            // The second section: the ratio falls back to 0 over the same master travel.
            const float over = w.masterRemaining;
            const float c = w.endRatio;
            w.p0 += w.slaveDistance;
            w.slaveDistance = w.secondSection;
            w.k1 = c;
            w.k2 = (w.slaveDistance / w.length - c) / w.length;
            w.endRatio = 2 * w.slaveDistance / w.length - c;
            w.masterRemaining = w.length + over;
            w.hasSecond = false;
        }
        const float before = w.offsetDone;
        if (w.masterRemaining < 0) {
            w.offsetDone = w.offsetTotal;
            finished = true;
        } else {
            w.offsetDone = SectionValue(w);
        }
        const float step = w.offsetDone - before;
        w.velocity = std::fabs(step);
        if (step != 0) w.velocityDir = step < 0 ? -1.0f : 1.0f;
    }
    const float p = Wrap(beneath + w.offsetDone);
    a->demandBase.store(p);
    w.offsetLastPos = p;
    if (finished) {
        // The axis keeps the whole offset: every move of it that follows takes it in.
        a->demandBase.store(Wrap(beneath + w.offsetTotal));
        ShiftQueuedMoves(g, e.carrier, w.offsetTotal);
        e.clear();
    }
}

}  // namespace vm::simvanta::moves
