// The tangential knife: a move in the knife axis's group that turns the knife to the direction of
// its master group's path move, and the handshake with the host at the corners where the master
// waits for the knife (KnifeStatus bits, event 12). Keyword 803 loads it.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Profile.h"
#include "Simvanta/Events.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

constexpr int kEventKnife = 12;
constexpr float kDegreesPerRadian = 57.29579f;
// Either flag on the master's entry marks a corner that still waits for the knife; the handshake
// goes on until both are cleared.
constexpr uint32_t kKnifePhases = kEntryKnifeFirst | kEntryKnifePhase;
// The low byte holds the bits shared with the host, the high byte the step the handshake has
// reached. Ack and Done are tested here but not set.
constexpr int16_t kStatusAck = 1 << 0, kStatusDone = 1 << 1, kStatusInPlace = 1 << 2, kStatusCorner = 1 << 3;
constexpr int16_t kStatusWaitAck = 1 << 8, kStatusTurning = 1 << 9, kStatusTurned = 1 << 10;

// The group the master moves in now, or its own group while none is active. Null without a
// configured master axis, so callers must test the result.
MoveGroup* MasterGroup(const MoveEntry& e) {
    AxisRecord* m = ConfiguredAxis(e.slave.knifeMaster);
    if (m == nullptr) return nullptr;
    MoveGroup* g = m->activeGroup.load();
    return g != nullptr ? g : m->ownGroup;
}

// The knife angle (radians) of a path move at its present point.
float PathAngle(const MoveEntry& m) {
    // On an arc the angle runs with the distance still to go: start 0, turn 1.57, rate 0.0157
    // gives 0 with 100 remaining, 0.785 with 50 and the full 1.57 at the end. Other moves hold one
    // angle throughout.
    const bool arc = (m.kind & (kKindCircle | kKindHelix)) != 0;
    return m.knifeStart + m.knifeTurn - (arc ? m.angleRate * m.remaining : 0.0f);
}

// The handshake at a corner where the master's next move waits for the knife.
void CornerHandshake(MoveGroup& g, MoveEntry& master, int knifeAxis) {
    uint32_t& f = master.entryFlags;
    int16_t& ks = g.knifeStatus;
    if ((f & kKnifePhases) == 0) return;
    // The running flag makes this first step happen once per phase, so the event is raised once
    // and not on each pass. Masking with 0x00FF drops the step left by an earlier corner.
    if ((f & kEntryKnifeRunning) == 0) {
        f |= kEntryKnifeRunning;
        if ((f & kEntryKnifePhase) != 0)
            ks = static_cast<int16_t>(ks | kStatusCorner);
        else
            ks = static_cast<int16_t>(ks & ~kStatusCorner);
        ks = static_cast<int16_t>(ks & 0x00FF);
        ks = static_cast<int16_t>((ks | kStatusWaitAck) & ~kStatusInPlace);
        events::Raise(kEventKnife, knifeAxis, 0);
        return;
    }
    if ((ks & kStatusWaitAck) != 0) {
        ks = static_cast<int16_t>(ks & ~kStatusInPlace);
        if ((ks & kStatusAck) == 0) return;
        // After the acknowledge a phase corner is finished without a turn. If the first-move flag
        // is set as well, the next pass starts a second handshake, this time with the corner bit
        // clear.
        if ((f & kEntryKnifePhase) != 0) {
            f &= ~(kEntryKnifePhase | kEntryKnifeRunning);
        } else {
            ks = static_cast<int16_t>((ks & ~kStatusWaitAck) | kStatusTurning);
        }
        return;
    }
    // RunKnife sets the in-place bit earlier in the same pass, so this step ends as soon as the
    // knife rests on its target.
    if ((ks & kStatusTurning) != 0) {
        if ((ks & kStatusInPlace) == 0) return;
        ks = static_cast<int16_t>((ks & ~kStatusTurning) | kStatusTurned);
        return;
    }
    if ((ks & kStatusTurned) != 0 && (ks & kStatusDone) != 0) f &= ~(kEntryKnifeFirst | kEntryKnifeRunning);
}

}  // namespace

// Takes the waits off all the master's entries, because the steps that would clear them run only
// from a knife move's own passes.
void RestoreKnifeMaster(MoveGroup&, MoveEntry& e) {
    MoveGroup* mg = MasterGroup(e);
    if (mg == nullptr) return;
    for (auto& entry : mg->buffer.entries) entry->entryFlags &= ~(kKnifePhases | kEntryKnifeRunning);
    mg->groupRequests.fetch_and(~kRequestKnife);
}

// One pass of the knife: take the target from the master's path, advance the profile by one
// sample, then report the state to the handshake.
void RunKnife(MoveGroup& g, MoveEntry& e) {
    AxisRecord* k = e.axes[static_cast<size_t>(e.carrier)];
    MoveGroup* mg = MasterGroup(e);
    if (k == nullptr || mg == nullptr || mg->buffer.head == nullptr) return;
    ProfileState* s = EntryProfileState(e);
    if (s == nullptr) return;
    MoveEntry& mh = *mg->buffer.head;
    const auto c = static_cast<size_t>(e.carrier);
    // Without a started path move that carries the knife flag, the last target stays and the knife
    // finishes its turn to it.
    if ((mh.kind & kPathKinds) != 0 && (mh.entryFlags & kEntryStarted) != 0 && (mh.entryFlags & kEntryKnifeMove) != 0) {
        e.end[c] = Wrap(PathAngle(mh) * kDegreesPerRadian * e.slave.knifeRatio);
        const float diff = Wrap(e.end[c] - k->demandBase.load());
        e.remaining = std::fabs(diff);
        // A difference of zero keeps the old direction, so a knife on its target does not reverse.
        if (diff != 0) e.direction = diff < 0 ? -1.0f : 1.0f;
    }
    const bool jerk = (e.entryFlags & kEntryJerkLimited) != 0, err = (e.entryFlags & kEntryErrorDecel) != 0;
    float target = TargetSpeed(g, e);
    // The velocity is added as a margin: with a stopping distance of 40, a velocity of 5 and 44
    // remaining, braking starts now, since 45 is not below 44.
    if (StoppingDistance(*s, e.limits, 0, jerk, err) + s->velocity >= e.remaining) target = 0;
    // The sign is the way the knife really turns. It changes only at standstill, so a reversal
    // first brakes to zero.
    if (e.direction != s->sign) {
        if (s->velocity != 0)
            target = 0;
        else
            s->sign = e.direction;
    }
    float d = ProfileSample(*s, e.limits, target, jerk, err);
    if (s->sign == e.direction) {
        // Capping the step prevents overshoot, and the demand is derived from the end point, so
        // rounding does not add up: end 9000, remaining 100 and a step of 30 give 8930.
        d = std::min(d, e.remaining);
        e.remaining -= d;
        k->demandBase.store(Wrap(e.end[c] - e.direction * e.remaining));
    } else {
        k->demandBase.store(Wrap(k->demandBase.load() + s->sign * d));
    }
    // At rest on its target the knife is in place.
    if (e.remaining <= 0 && s->velocity <= 0)
        g.knifeStatus = static_cast<int16_t>(g.knifeStatus | kStatusInPlace);
    else
        g.knifeStatus = static_cast<int16_t>(g.knifeStatus & ~kStatusInPlace);
    CornerHandshake(g, mh, k->axisNumber);
}

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;
using axes::AxisRecord;

// Keyword 803 (an axis whose own group has a knife axis): the knife axis gets a knife move that
// follows this axis's group, and the group turns knife mode on.
uint16_t WriteKnifeMove(const uint32_t* args) {
    AxisRecord* master = ConfiguredAxis(static_cast<int>(args[0]));
    if (master == nullptr) return kErrConfiguration;
    int knifeAxis = -1;
    {
        std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
        if (master->ownGroup == nullptr) return kErrNotInFrame;
        knifeAxis = master->ownGroup->knifeAxis;
    }
    AxisRecord* k = knifeAxis >= 0 ? ConfiguredAxis(knifeAxis) : nullptr;
    if (k == nullptr) return kErrNotInFrame;
    if (const uint16_t e = MoveCheckAxis(*k)) return e;
    if (const uint16_t e = MoveCheckProfiler(*k)) return e;
    // The axis checks ran without this lock, so the knife axis is compared again before anything
    // is changed.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    if (master->ownGroup == nullptr || master->ownGroup->knifeAxis != knifeAxis) return kErrNotInFrame;
    MoveGroup* g = nullptr;
    // Records what GroupJoin changes; every refusal from here on must undo it.
    JoinJournal joins;
    if (const uint16_t e = GroupJoin(g, *k, &joins)) {
        joins.undo();
        return e;
    }
    if (g == master->ownGroup || g->buffer.write == nullptr) {
        joins.undo();
        return g == master->ownGroup ? kErrNotSameFrame : kErrFull;
    }
    const MoveEntry& last = LastLoaded(*g);
    if (last.kind != 0) {
        joins.undo();
        return kErrMoving;
    }
    MoveEntry& e = *g->buffer.write;
    if (e.kind != 0) {
        joins.undo();
        return kErrFull;
    }
    const int idx = GroupIndex(*g, k);
    FillEntry(*g, e, kKindKnife, idx);
    e.axisKinds[static_cast<size_t>(idx)] = kKindKnife;
    e.slave.knifeMaster = master->axisNumber;
    e.slave.knifeRatio = k->posScale;
    // Target equals present demand, so the knife stands still until the master's path supplies an
    // angle.
    e.end[static_cast<size_t>(idx)] = k->demandBase.load();
    e.remaining = 0;
    // Set after the last possible refusal, so a rejected load leaves no request on the master's
    // group.
    master->ownGroup->groupRequests.fetch_or(kRequestKnife);
    Commit(*g);
    return 0;
}

}  // namespace vm::simvanta::handlers
