// The profile step of a move group (the profiler thread, under the profiler mutex): the profiler
// mode from the drives of the active axes, cancel, stop, hold and suspend, the executor of the
// move at the head of the ring, retiring moves with their velocity carried on, the buffer-low
// event and the release of the axes once nothing is left to do. Nothing here allocates: profile
// states come from the pool of 16; a move that finds the pool empty waits for the next sample.
#include <algorithm>
#include <cmath>

#include "MoveLoad.h"
#include "Profile.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Moves.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

constexpr int kEventBufferLow = 13;
constexpr uint32_t kCarryKinds = kKindVector | kKindJog | kKindCircle | kKindIncremental | kKindHelix;
constexpr uint32_t kNoPathKinds = kKindJog | kKindHoming | kKindHandToAnalog | kKindIncremental | kKnifeKinds | kKindVelRef;
constexpr uint32_t kApproachBits = kStateToEnd | kStateEndApproach | kStateFinalApproach;

bool Jerk(const MoveEntry& e) { return (e.entryFlags & kEntryJerkLimited) != 0; }
bool ErrorDecel(const MoveEntry& e) { return (e.entryFlags & kEntryErrorDecel) != 0; }

ProfileState* StateOf(MoveEntry& e) { return EntryProfileState(e); }

// The profiler mode of the group: 1 position, 2 velocity, 3 torque, 0 drop everything.
int ProfilerMode(MoveGroup& g) {
    int mode = 0;
    for (int i = 0; i < g.activeCount; ++i) {
        const AxisRecord* a = g.active[static_cast<size_t>(i)];
        if (a == nullptr || !a->localDrive) return 0;
        const int16_t state = a->localDrive->driveState;
        const int8_t shown = a->localDrive->state.modeDisplay.load();
        bool follows = false;
        if (state == 0x00 || state == 0x21 || state == 0x23 || state == 0x40) {
            if ((g.groupRequests.load() & kRequestErrorStop) != 0) {
                g.groupRequests.fetch_or(kRequestHeld);
                follows = true;
            } else {
                g.groupRequests.fetch_and(~kRequestHeld);
            }
        } else if (state == 0x07 || state == 0x0F || state == 0x27) {
            follows = true;
        }
        if (!follows) return 0;
        mode = shown == 1 || shown == 6 ? 1 : shown == 3 ? 2 : shown == 4 ? 3 : 0;
        if (mode == 0) return 0;
    }
    return mode;
}

void ReleaseActive(MoveGroup& g) {
    for (int i = 0; i < g.activeCount; ++i) {
        AxisRecord* a = g.active[static_cast<size_t>(i)];
        a->activeGroup.store(nullptr);
        a->demandSpeed.store(0);
        g.active[static_cast<size_t>(i)] = nullptr;
    }
    g.activeCount = 0;
}

// The axes of a move without a path (jog, incremental) follow its carrying axis.
float CarrierPosition(const MoveEntry& e) { return e.end[static_cast<size_t>(e.carrier)] - e.direction * e.remaining; }

void IncrementalPositions(MoveEntry& e) {
    if (AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)]) a->demandBase.store(Wrap(CarrierPosition(e)));
}

void JogPosition(MoveEntry& e, float sign) {
    if (AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)]) a->demandBase.store(Wrap(e.base + sign * e.accumulated));
}

void RunOutput(MoveEntry& e) {
    const uint32_t now = Controller().ControllerTimeMs();
    switch (e.outMode) {
        case 0:
            digital::SetOutputs(e.outBank, e.outMask & static_cast<uint32_t>(e.outValue), true);
            digital::SetOutputs(e.outBank, e.outMask & ~static_cast<uint32_t>(e.outValue), false);
            break;
        case 1: digital::PulseOutputs(e.outBank, e.outMask, now, static_cast<uint32_t>(e.outTime)); break;
        default: digital::SetOutputs(e.outBank, e.outMask, e.outValue != 0); break;
    }
}

// The look-ahead slow-down factor of a contoured move from the change of direction within the
// distance needed to stop.
float LookAheadFactor(const MoveGroup& g, MoveEntry& e, const ProfileState& s) {
    if ((e.entryFlags & (kEntryContoured | kEntryLookAheadSlow)) != (kEntryContoured | kEntryLookAheadSlow)) return 1.0f;
    if ((e.entryFlags & kEntryCornerFactor) != 0 || e.limits.decelInv == 0) return 1.0f;
    const float h = s.velocity * s.velocity * e.limits.decelInv / 2;
    float f = 0;
    if ((e.kind & (kKindCircle | kKindHelix)) != 0) f += std::fabs(e.angleRate) * std::min(h, e.remaining);
    float start = e.remaining;
    for (MoveEntry* n = e.next; n != &e && n->kind != 0 && start <= h; n = n->next) {
        if ((n->kind & kPathKinds) == 0) break;
        f += n->cornerAngle;
        if ((n->kind & (kKindCircle | kKindHelix)) != 0) f += std::fabs(n->angleRate) * std::min(h - start, n->remaining);
        if ((n->entryFlags & kEntryCornerFactor) != 0) break;
        start += n->remaining;
    }
    const float p1 = g.contour[1], p3 = g.contour[3], p4 = g.contour[4];
    if (f <= p1 || p3 <= 0) return 1.0f;
    if (f >= p3) return p4;
    const float u = (p3 - f) / p3;
    return u * u * (1 - p4) + p4;
}

// Decides the end approach of a move: towards the end of its look-ahead (not beyond a move that
// has not started), or towards the first corner it cannot take at the corner's speed.
void PlanApproach(const MoveGroup& g, MoveEntry& e, ProfileState& s) {
    if ((s.bits & kStateEndApproach) != 0) return;
    const SampleLimits& l = e.limits;
    const bool jerk = Jerk(e), err = ErrorDecel(e);
    float ahead = e.remaining;
    for (MoveEntry* p = &e, *n = e.next; n != g.buffer.head && (p->entryFlags & kEntryContoured) != 0; p = n, n = n->next) {
        if ((n->kind & kPathKinds) == 0 || (n->entryFlags & kEntryStarted) == 0) break;
        ahead += n->remaining;
    }
    const float toRest = StoppingDistance(s, l, 0, jerk, err) + s.velocity;
    if (toRest >= ahead) {
        s.bits |= kStateToEnd | kStateEndApproach;
        s.approachEnd = 0;
        s.approachLeft = ahead;
        return;
    }
    float distance = e.remaining;
    for (MoveEntry* p = &e, *n = e.next; n != g.buffer.head && (p->entryFlags & kEntryContoured) != 0 && distance <= toRest;
         p = n, n = n->next) {
        if ((n->kind & kPathKinds) == 0 || (n->entryFlags & kEntryStarted) == 0) break;
        float corner = n->speed * ((p->entryFlags & kEntryCornerFactor) != 0 ? p->cornerFactor : 1.0f);
        if ((n->entryFlags & kEntryOverride) != 0) corner *= g.feedrateOverride;
        if ((n->entryFlags & kEntrySecondFactor) != 0) corner *= g.feedrateSecond;
        // Only a corner slower than the present velocity needs a slow-down.
        if (corner < s.velocity && StoppingDistance(s, l, corner, jerk, err) + s.velocity >= distance) {
            s.bits |= kStateToEnd | kStateEndApproach;
            s.approachEnd = corner;
            s.approachLeft = distance;
            return;
        }
        distance += n->remaining;
    }
}

// One sample of a move with an end (path and incremental moves): answers its distance.
float ApproachingSample(const MoveGroup& g, MoveEntry& e, ProfileState& s, float target) {
    const bool jerk = Jerk(e);
    PlanApproach(g, e, s);
    const bool accelerating = (s.phase & (1 | 2 | 4)) != 0 && s.accel > 0;
    if ((s.bits & kStateEndApproach) != 0 && (s.bits & kStateFinalApproach) == 0 && (!jerk || !accelerating))
        StartFinalApproach(s, s.approachEnd, s.approachLeft);
    float d;
    if ((s.bits & kStateFinalApproach) != 0) {
        d = FinalApproachSample(s, jerk);
        // Ending at rest: the last sample lands exactly on the end.
        if (FinalApproachDone(s) && s.approachEnd == 0) d = std::max(e.remaining, 0.0f);
    } else {
        d = ProfileSample(s, e.limits, target, jerk, ErrorDecel(e));
        if ((s.bits & kStateEndApproach) != 0) s.approachLeft -= d;
    }
    return d;
}

// Whether the next move continues this incremental move of the same axis: answers 1 to retire
// now (the next takes over at this velocity), -1 to stop at this move's end, 0 without a next.
int IncrementalFollow(MoveEntry& e, ProfileState& s) {
    MoveEntry* n = e.next;
    if (n == &e || n->kind != kKindIncremental || (n->entryFlags & kEntryStarted) == 0) return 0;
    if (n->axes[static_cast<size_t>(n->carrier)] != e.axes[static_cast<size_t>(e.carrier)]) return 0;
    const float further = Wrap(n->end[static_cast<size_t>(n->carrier)] - e.end[static_cast<size_t>(e.carrier)]) * e.direction;
    if (further < 0) return -1;
    const float stop = StoppingDistance(s, e.limits, 0, Jerk(e), ErrorDecel(e)) + s.velocity;
    return further >= stop ? 1 : -1;
}

void Positions(MoveEntry& e) {
    if ((e.kind & kPathKinds) != 0) PathPositions(e);
    else if (e.kind == kKindIncremental) IncrementalPositions(e);
}

// Path and incremental moves: one sample, retiring moves whose length is used up (the remainder
// carries on into the next move when the velocity does).
void RunWithEnd(MoveGroup& g, MoveEntry* e) {
    // In knife mode a move waits while the knife turns at its start.
    if ((g.groupRequests.load() & kRequestKnife) != 0 && (e->entryFlags & (kEntryKnifeFirst | kEntryKnifePhase)) != 0) return;
    ProfileState* s = StateOf(*e);
    if (s == nullptr) return;  // the pool is empty: tried again at the next sample
    if (e->kind == kKindIncremental && (s->bits & kStateEndApproach) == 0) {
        if (IncrementalFollow(*e, *s) > 0) {
            // Not at its end yet: the next move takes over from here, its length grown by ours.
            MoveEntry* n = Retire(g, false);
            if (n->profileState == nullptr) return;
            e = n;
            s = n->profileState;
        }
    }
    float target = TargetSpeed(g, *e) * LookAheadFactor(g, *e, *s);
    const float d = ApproachingSample(g, *e, *s, target);
    e->remaining -= d;
    e->lookAhead -= d;
    while (e->remaining <= 0 || e->lookAhead <= 0) {
        MoveEntry* n = Retire(g);
        if (n->profileState == nullptr || n->kind == 0) return;
        e = n;
    }
    Positions(*e);
}

void RunJog(MoveGroup& g, MoveEntry& e) {
    ProfileState* s = StateOf(e);
    if (s == nullptr) return;
    const float d = JogSample(g, e, *s);
    if ((e.entryFlags & kEntryStopAtZero) != 0 && d == 0) g.groupRequests.fetch_or(kRequestCancel);
}

void RunDwell(MoveGroup& g, MoveEntry& e) {
    const uint32_t now = Controller().ControllerTimeMs();
    if (!e.dwellStarted) {
        e.dwellStarted = true;
        e.dwellStart = now;
    }
    if (now - e.dwellStart > e.dwellMs) Retire(g);
}

// The superimposed entry runs before the head: a gearing or cam move once started; anything else
// there is dropped.
void RunSuperimposed(MoveGroup& g) {
    MoveEntry& e = g.superimposed;
    if (e.kind == 0) return;
    if ((e.entryFlags & kEntryCancel) != 0 || (e.kind != kKindGearing && e.kind != kKindCam)) {
        e.clear();
        return;
    }
    if ((e.entryFlags & kEntryStarted) == 0) return;
    g.groupFlags |= e.kind;
    if (e.kind == kKindGearing)
        RunGearing(g, e);
    else
        RunCam(g, e);
}

// The offset entry runs after the head.
void RunOffsetEntry(MoveGroup& g) {
    MoveEntry& e = g.offset;
    if (e.kind == 0) return;
    if ((e.entryFlags & kEntryCancel) != 0 || e.kind != kKindOffset) {
        e.clear();
        return;
    }
    if ((e.entryFlags & kEntryStarted) == 0) return;
    g.groupFlags |= e.kind;
    RunOffset(g, e);
}

// Runs the head's executor; answers whether the group is busy.
bool RunHead(MoveGroup& g) {
    MoveEntry* e = g.buffer.head;
    if (e->kind == 0) return false;
    if ((e->entryFlags & kEntryCancel) != 0) {
        Retire(g);
        return true;
    }
    if ((e->entryFlags & kEntryStarted) == 0) return false;
    g.groupFlags |= e->kind;
    switch (e->kind) {
        case kKindVector:
        case kKindCircle:
        case kKindHelix:
        case kKindIncremental: RunWithEnd(g, e); break;
        case kKindJog: RunJog(g, *e); break;
        case kKindHandToAnalog: RunHandToAnalog(*e); break;
        case kKindSpline: RunSpline(g, *e, false); break;
        case kKindDwell: RunDwell(g, *e); break;
        case kKindOutput:
            RunOutput(*e);
            Retire(g);
            break;
        case kKindPosDemand: Retire(g); break;
        case kKindHoming: RunHoming(g, *e); break;
        case kKindFollow: RunFollow(g, e); break;
        case kKindKnife:
        case kKindKnifeTurn: RunKnife(g, *e); break;
        default: ClearAll(g); break;
    }
    return true;
}

void RunVelocityReference(MoveGroup& g, MoveEntry& e) {
    ProfileState* s = StateOf(e);
    if (s == nullptr) return;
    float target = TargetSpeed(g, e);
    if (e.direction != s->sign) {
        if (s->velocity != 0)
            target = 0;
        else
            s->sign = e.direction;
    }
    ProfileSample(*s, e.limits, target, Jerk(e), ErrorDecel(e));
    if (AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)])
        a->demandSpeed.store(s->velocity * s->sign * static_cast<float>(g.profileRate));
    if (++e.samples >= kFoldSamples) {
        e.samples = 0;
        s->counter = 0;
    }
    if ((e.entryFlags & kEntryStopAtZero) != 0 && s->velocity == 0) g.groupRequests.fetch_or(kRequestCancel);
}

// The torque demand moves towards the reference by at most a rise or fall step per sample; it
// passes through 0 before it changes sign.
void RunTorqueReference(MoveGroup& g, MoveEntry& e) {
    const auto k = static_cast<size_t>(e.carrier);
    float sign = e.factor[k] < 0 ? -1.0f : 1.0f;
    float target = (e.entryFlags & (kEntryHeld | kEntrySuspended)) != 0 ? 0.0f : e.torqueTarget;
    if (e.direction != sign) {
        if (e.torqueNow > 0)
            target = 0;
        else
            sign = e.direction;
    }
    if (e.torqueNow < target) {
        e.torqueNow = std::min(e.torqueNow + e.torqueRise, target);
    } else if (e.torqueNow > target) {
        const float fall = ErrorDecel(e) ? e.torqueErrorFall : e.torqueFall;
        e.torqueNow = std::max(e.torqueNow - fall, target);
    }
    e.factor[k] = sign;
    if (AxisRecord* a = e.axes[k]) a->torqueRef = sign * e.torqueNow;
    if ((e.entryFlags & kEntryStopAtZero) != 0 && e.torqueNow == 0) g.groupRequests.fetch_or(kRequestCancel);
}

// Modes 2 (velocity) and 3 (torque): only a started reference of the mode's kind runs at the head.
bool RunReference(MoveGroup& g, int mode, uint32_t requests) {
    MoveEntry& head = *g.buffer.head;
    head.entryFlags &= ~kEntrySuspended;
    if ((requests & kRequestHeld) != 0) return HoldsMove(g);
    if ((requests & kRequestStop) != 0) head.entryFlags |= kEntryStopAtZero | kEntrySuspended;
    if ((requests & kRequestSuspend) != 0) head.entryFlags |= kEntrySuspended;
    if ((requests & kRequestStopErrorDecel) != 0) head.entryFlags |= kEntryErrorDecel;
    if (g.superimposed.kind != 0) g.superimposed.clear();
    if (g.offset.kind != 0) g.offset.clear();
    const uint32_t kind = mode == 2 ? kKindVelRef : kKindTorqueRef;
    if (head.kind != kind || (head.entryFlags & kEntryStarted) == 0 || (head.entryFlags & kEntryCancel) != 0) {
        ClearAll(g);
        return false;
    }
    g.groupFlags |= kind;
    if (mode == 2)
        RunVelocityReference(g, head);
    else
        RunTorqueReference(g, head);
    return true;
}

// The move a stop slows down: the offset entry when it holds an offset, else the superimposed
// entry when it holds a gearing or cam move, else the head.
MoveEntry& StoppingEntry(MoveGroup& g) {
    if (g.offset.kind == kKindOffset) return g.offset;
    if (g.superimposed.kind == kKindGearing || g.superimposed.kind == kKindCam) return g.superimposed;
    return *g.buffer.head;
}

bool IsSideEntry(const MoveGroup& g, const MoveEntry& e) { return &e == &g.offset || &e == &g.superimposed; }

// The first step with a stop request: the move slows to rest along its present direction.
void ConvertToStop(MoveGroup& g, uint32_t requests) {
    MoveEntry& e = StoppingEntry(g);
    if (e.kind == 0) return;
    if ((requests & kRequestStopErrorDecel) != 0) {
        g.buffer.head->entryFlags |= kEntryErrorDecel;
        e.entryFlags |= kEntryErrorDecel;
    }
    const AxisRecord* carrier = e.axes[static_cast<size_t>(e.carrier)];
    if (carrier != nullptr && carrier->localDrive) e.limits = LimitsOf(g, carrier->localDrive->limits);
    e.speed = 0;
    if (IsSideEntry(g, e)) {
        // A master-driven move slows down from the velocity it had in its last sample.
        if (ProfileState* s = StateOf(e)) {
            s->bits = 0;
            s->velocity = e.slave.velocity;
            s->sign = e.slave.velocityDir;
        }
        return;
    }
    if (IsKnife(e.kind)) RestoreKnifeMaster(g, e);
    if ((e.kind & kNoPathKinds) != 0) {
        const bool jogLike = e.kind == kKindJog || e.kind == kKindHoming;
        const float sign = jogLike && e.profileState != nullptr ? e.profileState->sign : e.direction;
        e.factor[static_cast<size_t>(e.carrier)] = sign;
    }
}

// One sample of a stop: answers whether the move still moves.
bool RunStop(MoveGroup& g) {
    MoveEntry& e = StoppingEntry(g);
    if (e.kind == 0 || (e.entryFlags & kEntryStarted) == 0) return false;
    if (IsSideEntry(g, e)) {
        ProfileState* s = StateOf(e);
        if (s == nullptr) return true;
        const float d = ProfileSample(*s, e.limits, 0, Jerk(e), ErrorDecel(e));
        if (AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)]) a->demandBase.store(Wrap(a->demandBase.load() + s->sign * d));
        return s->velocity > 0 || d > 0;
    }
    if (e.kind == kKindSpline) return RunSpline(g, e, true);
    if ((e.kind & (kPathKinds | kKindIncremental | kKindJog | kKindHoming)) == 0) return false;
    ProfileState* s = StateOf(e);
    if (s == nullptr) return true;
    s->bits &= ~kApproachBits;
    const float d = ProfileSample(*s, e.limits, 0, Jerk(e), ErrorDecel(e));
    if (e.kind == kKindJog || e.kind == kKindHoming) {
        e.accumulated += d;
        JogPosition(e, s->sign);
    } else {
        e.remaining -= d;
        Positions(e);
    }
    return s->velocity > 0 || d > 0;
}

uint32_t DueGroups(uint32_t active) {
    uint32_t due = 0;
    for (uint32_t bits = active; bits != 0; bits &= bits - 1) {
        const int index = std::countr_zero(bits);
        MoveGroup& g = Moves().groups[static_cast<size_t>(index)];
        if (--g.dividerCounter > 0) continue;
        g.dividerCounter = std::max<int16_t>(g.dividerReload, 1);
        if (g.activeCount > 0) due |= 1u << index;
    }
    return due;
}

void StepGroup(int index) {
    if (index >= 0 && index < kGroups) ProfileStep(Moves().groups[static_cast<size_t>(index)]);
}

}  // namespace

ProfileState* EntryProfileState(MoveEntry& e) {
    if (e.profileState == nullptr) e.profileState = TakeProfileState();
    return e.profileState;
}

float JogSample(const MoveGroup& g, MoveEntry& e, ProfileState& s) {
    float target = TargetSpeed(g, e);
    if (e.direction != s.sign) {
        if (s.velocity != 0) {
            target = 0;  // slows to rest before it turns
        } else {
            e.base = Wrap(e.base + s.sign * e.accumulated);
            e.accumulated = 0;
            e.samples = 0;
            s.sign = e.direction;
        }
    }
    const float d = ProfileSample(s, e.limits, target, Jerk(e), ErrorDecel(e));
    e.accumulated += d;
    JogPosition(e, s.sign);
    if (++e.samples >= kFoldSamples) {
        e.base = Wrap(e.base + s.sign * e.accumulated);
        e.accumulated = 0;
        e.samples = 0;
    }
    return d;
}

float TargetSpeed(const MoveGroup& g, const MoveEntry& e) {
    if ((e.entryFlags & (kEntryHeld | kEntrySuspended)) != 0) return 0;
    float v = e.speed;
    if ((e.entryFlags & kEntryOverride) != 0) v *= g.feedrateOverride;
    if ((e.entryFlags & kEntrySecondFactor) != 0) v *= g.feedrateSecond;
    return v;
}

// Retires the head: its axes take their end positions, the head advances, and the velocity
// carries on to a started move that continues it (an incremental move retired before its end
// keeps its axis where it is). Started output moves that reach the head are
// run and retired at once. Answers the new head.
MoveEntry* Retire(MoveGroup& g, bool takeEnds) {
    MoveEntry* e = g.buffer.head;
    for (size_t i = 0; i < e->axes.size() && takeEnds; ++i)
        if (e->axes[i] != nullptr && e->axisKinds[i] != 0 && (e->kind & (kPathKinds | kKindIncremental | kKindPosDemand)) != 0)
            e->axes[i]->demandBase.store(Wrap(e->end[i]));
    MoveEntry* n = e->next;
    ProfileState* s = e->profileState;
    e->profileState = nullptr;
    const bool carry = s != nullptr && n != e && (n->kind & kCarryKinds) != 0 && (n->entryFlags & kEntryStarted) != 0 &&
                       n->profileState == nullptr;
    if (carry) {
        if ((e->entryFlags & kEntryContoured) != 0 && (e->kind & kPathKinds) != 0 && (n->kind & kPathKinds) != 0) {
            n->remaining += e->remaining;
            n->lookAhead += e->remaining;
        } else if (e->kind == kKindIncremental && n->kind == kKindIncremental) {
            if (e->direction == n->direction) {
                n->remaining += e->remaining;
                n->lookAhead += e->remaining;
            } else {
                n->remaining = n->lookAhead =
                    std::fabs(Wrap(n->end[static_cast<size_t>(n->carrier)] - e->end[static_cast<size_t>(e->carrier)]));
            }
        }
        if ((s->bits & kStateFinalApproach) == 0 || FinalApproachDone(*s)) {
            s->bits &= ~kApproachBits;
            s->counter = 0;
        }
        n->profileState = s;
    } else {
        ReleaseProfileState(s);
    }
    // A move that ended at rest for the knife makes the knife turn before the next one.
    if ((e->entryFlags & kEntryKnifeRest) != 0 && n != e && n->kind != 0)
        n->entryFlags |= (n->entryFlags & kEntryKnifeMove) != 0 ? kEntryKnifeFirst : kEntryKnifePhase;
    e->clear();
    g.buffer.head = n;
    while (n->kind == kKindOutput && (n->entryFlags & kEntryStarted) != 0) {
        RunOutput(*n);
        n->clear();
        n = n->next;
        g.buffer.head = n;
    }
    return n;
}

// Every entry is cleared, the ring's head last: MoveBufferIDLast then names the move the group was
// executing when it dropped its moves, not whichever dropped move the ring held last.
void ClearAll(MoveGroup& g) {
    g.superimposed.clear();
    g.offset.clear();
    MoveEntry* head = g.buffer.head;
    for (auto& e : g.buffer.entries)
        if (e.get() != head) e->clear();
    if (head != nullptr) head->clear();
    if (!g.buffer.entries.empty()) g.buffer.head = g.buffer.write = g.buffer.entries.front().get();
    g.buffer.recount();
}

void UpdateLimits(MoveGroup& g, int which, float value, float inverse) {
    const float n = static_cast<float>(g.profileRate);
    const float t = g.profilePeriodS;
    for (auto& entry : g.buffer.entries) {
        MoveEntry& e = *entry;
        if (e.kind == 0) continue;
        SampleLimits& l = e.limits;
        const uint32_t f = e.entryFlags;
        switch (which) {
            case 1:
                if ((f & kEntrySpeedFrozen) == 0) e.speed = l.speed = value * t;
                break;
            case 2:
                if ((f & kEntryAccelFrozen) == 0) l.accel = value * t * t, l.accelInv = inverse * n * n;
                break;
            case 3:
                if ((f & kEntryAccelFrozen) == 0) l.decel = value * t * t, l.decelInv = inverse * n * n;
                break;
            case 4: l.errorDecel = value * t * t; break;
            case 5:
                if ((f & kEntryJerkFrozen) == 0) l.accelJerk = value * t * t * t, l.accelJerkInv = inverse * n * n * n;
                break;
            case 6:
                if ((f & kEntryJerkFrozen) == 0) l.decelJerk = value * t * t * t, l.decelJerkInv = inverse * n * n * n;
                break;
            default: break;
        }
    }
}

void ProfileStep(MoveGroup& g) {
    if (g.buffer.head == nullptr) return;
    if (g.startRequested.exchange(false)) GroupStartLoaded(g);
    const int mode = ProfilerMode(g);
    g.profilerMode = static_cast<int16_t>(mode);
    g.groupFlags = 0;
    const uint32_t requests = g.groupRequests.load();
    bool busy = false;
    if (mode == 0 || (requests & kRequestCancel) != 0) {
        if (IsKnife(g.buffer.head->kind)) RestoreKnifeMaster(g, *g.buffer.head);
        ClearAll(g);
        g.groupRequests.fetch_and(~0x7Fu);
    } else if (mode == 1) {
        g.buffer.head->entryFlags &= ~kEntrySuspended;
        g.superimposed.entryFlags &= ~kEntrySuspended;
        g.offset.entryFlags &= ~kEntrySuspended;
        if ((requests & kRequestStop) != 0) {
            if ((requests & kRequestStopConverted) == 0) {
                ConvertToStop(g, requests);
                g.groupRequests.fetch_or(kRequestStopConverted);
            }
            busy = RunStop(g);
            if (!busy) {
                ClearAll(g);
                g.groupRequests.fetch_and(~0x7Fu);
            }
        } else if ((requests & kRequestHeld) != 0) {
            busy = HoldsMove(g);
        } else {
            if ((requests & kRequestSuspend) != 0) {
                g.buffer.head->entryFlags |= kEntrySuspended;
                g.superimposed.entryFlags |= kEntrySuspended;
                g.offset.entryFlags |= kEntrySuspended;
            }
            RunSuperimposed(g);
            busy = RunHead(g);
            RunOffsetEntry(g);
        }
    } else {
        busy = RunReference(g, mode, requests);
    }
    g.buffer.recount();
    if (g.buffer.low != 0 && g.buffer.low < g.buffer.free)
        for (int i = 0; i < g.activeCount; ++i) events::Raise(kEventBufferLow, g.active[static_cast<size_t>(i)]->axisNumber, 0);
    if (!busy && !HoldsMove(g)) ReleaseActive(g);
}

void InstallHooks() {
    TickHooks& h = FirmwareTickHooks();
    h.dueGroups = &DueGroups;
    h.profileStep = &StepGroup;
    // A group without an active move is never due (DueGroups).
    h.movesStill = [] {
        for (const MoveGroup& g : Moves().groups)
            if (g.activeCount > 0) return false;
        return true;
    };
}

}  // namespace vm::simvanta::moves
