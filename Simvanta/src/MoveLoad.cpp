// The common steps of loading a move: the axis and profiler checks, joining axes into one group,
// the new entry with its flags, start positions and limits, and starting loaded moves.
#include "MoveLoad.h"

#include <mutex>

#include "AxisDrive.h"

namespace vm::simvanta::moves {

using axes::AxisRecord;

// Gives null both for an axis number with no record and for a record whose config is 0. The lock
// covers the lookup alone; the caller uses the record after it is released.
AxisRecord* ConfiguredAxis(int axis) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = axes::AxisOf(d, axis);
    return a != nullptr && a->config != 0 ? a : nullptr;
}

// Decodes the CiA 402 state from the status word; bits outside the masks are ignored, so 0x0237 &
// 0x6F = 0x27 passes as operation enabled. With both drives present the local one decides.
uint16_t MoveCheckAxis(AxisRecord& a) {
    axes::DriveStateBlock* b = a.localDrive ? &a.localDrive->state : a.remoteDrive ? &a.remoteDrive->state : nullptr;
    if (b == nullptr) return kErrConfiguration;
    const uint16_t status = b->statusWord.load();
    if ((status & 0x4F) == 0x00 || (status & 0x4F) == 0x40) return kErrNotEnabled;
    if ((status & 0x6F) == 0x21 || (status & 0x6F) == 0x23) return kErrNotEnabled;
    if ((status & 0x6F) == 0x27) return 0;
    if ((status & 0x6F) == 0x07) return kErrStopping;
    if ((status & 0x4F) == 0x0F || (status & 0x4F) == 0x08) return kErrInError;
    return kErrConfiguration;
}

// Puts the local drive in mode 1 (profile position), then a remote drive, if present, in the mode
// its config calls for. ChangeMode may wait for the drive, so call this before taking the profiler
// mutex. driveKind 0 makes GO start the group's loaded moves.
uint16_t MoveCheckProfiler(AxisRecord& a) {
    if (a.controlKind != 0) return kErrRemoteProfiler;
    if (!a.localDrive) return 1;
    if (const uint16_t e = axes::ChangeMode(a.localDrive->state, 1)) return e;
    a.driveKind = 0;
    if (a.remoteDrive) {
        int8_t mode = 0;
        if (a.config == 16) mode = -1;
        else if (a.config == 22) mode = 7;
        else return kErrConfiguration;
        if (const uint16_t e = axes::ChangeMode(a.remoteDrive->state, mode)) return e;
        a.driveKind = 0;
    }
    return 0;
}

// driveKind 1 makes GO raise bit 4 of the drive's control word instead of starting ring entries.
uint16_t MoveCheckRemote(AxisRecord& a, int8_t mode) {
    if (a.controlKind != 1) return kErrRemoteProfiler;
    if (!a.remoteDrive) return 1;
    if (const uint16_t e = axes::ChangeMode(a.remoteDrive->state, mode)) return e;
    a.driveKind = 1;
    return 0;
}

// Modes 3 and 4 are the CiA 402 profile velocity and profile torque modes; the remote drive's
// counterparts are negative, manufacturer-specific modes.
uint16_t MoveCheckReference(AxisRecord& a, bool torque) {
    if (a.controlKind != 0) return kErrRemoteProfiler;
    if (!a.localDrive) return 1;
    if (torque && a.config == 2) return kErrConfiguration;
    if (const uint16_t e = axes::ChangeMode(a.localDrive->state, torque ? 4 : 3)) return e;
    a.driveKind = 0;
    if (a.remoteDrive) {
        if (a.config != 16) return kErrConfiguration;
        if (const uint16_t e = axes::ChangeMode(a.remoteDrive->state, torque ? -3 : -2)) return e;
    }
    return 0;
}

// Torque change per profiler period. The added 1 ms keeps the divisor above zero for a time of 0.
// Full scale 1000, 99 ms and a 0.001 s period give 1000 / 0.1 * 0.001 = 10. torqueFullScale must
// be set beforehand.
void TorqueSteps(const MoveGroup& g, MoveEntry& e, const axes::LimitsBlock& l) {
    auto step = [&](float ms) { return e.torqueFullScale / ((ms + 1.0f) * 0.001f) * g.profilePeriodS; };
    e.torqueRise = step(l.torqueRise);
    e.torqueFall = step(l.torqueFall);
    e.torqueErrorFall = step(l.torqueErrorFall);
}

// The result also indexes the per-axis arrays of an entry (end, axisKinds, factor), so an axis
// must have joined before its index is used; -1 means it has not.
int GroupIndex(const MoveGroup& g, const AxisRecord* a) {
    for (int i = 0; i < g.activeCount; ++i)
        if (g.active[static_cast<size_t>(i)] == a) return i;
    return -1;
}

void JoinJournal::undo() {
    if (group == nullptr || activeCount < 0) return;
    for (int i = activeCount; i < group->activeCount; ++i) group->active[static_cast<size_t>(i)] = nullptr;
    group->activeCount = activeCount;
    // Walked backwards so that the oldest recorded group wins if an axis was recorded more than
    // once.
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) it->first->activeGroup.store(it->second);
    previous.clear();
}

// The first call picks the group, the axis's active one or else its own; later calls with the same
// pointer add axes to it. A failure can leave some axes joined, so the caller must run the
// journal's undo.
uint16_t GroupJoin(MoveGroup*& group, AxisRecord& a, JoinJournal* journal) {
    if (group == nullptr) group = a.activeGroup.load() != nullptr ? a.activeGroup.load() : a.ownGroup;
    if (group == nullptr) return kErrNotInFrame;
    // Recorded before anything is appended: joins only add at the end, so this count is enough to
    // cut the list back.
    if (journal != nullptr && journal->group == nullptr) {
        journal->group = group;
        journal->activeCount = group->activeCount;
    }
    auto enter = [&](AxisRecord* m) {
        if (journal != nullptr) journal->previous.emplace_back(m, m->activeGroup.load());
        m->activeGroup.store(group);
    };
    // An axis already active elsewhere is not pulled out of that group.
    if (MoveGroup* active = a.activeGroup.load()) return active == group ? 0 : kErrNotSameFrame;
    MoveGroup* own = a.ownGroup;
    if (own == nullptr) return kErrNotInFrame;
    // The axis joins with every axis active in its own group (the groups merge).
    std::array<AxisRecord*, kGroupAxes + 1> joining{};
    int n = 0;
    joining[static_cast<size_t>(n++)] = &a;
    if (own != group)
        for (int i = 0; i < own->activeCount; ++i) joining[static_cast<size_t>(n++)] = own->active[static_cast<size_t>(i)];
    for (int i = 0; i < n; ++i) {
        AxisRecord* m = joining[static_cast<size_t>(i)];
        if (m == nullptr || GroupIndex(*group, m) >= 0) continue;
        if (group->activeCount >= kGroupAxes) return kErrResource;
        group->active[static_cast<size_t>(group->activeCount++)] = m;
        enter(m);
    }
    // Covers an axis already in the group's list, which the loop skipped, while its activeGroup is
    // still null.
    if (a.activeGroup.load() != group) enter(&a);
    return 0;
}

// Needs a non-null write entry. Kind 0 in the result means that no move is loaded there.
MoveEntry& LastLoaded(MoveGroup& g) { return *g.buffer.write->previous; }

void GroupStartLoaded(MoveGroup& g) {
    MoveBuffer& b = g.buffer;
    if (b.write == nullptr) return;
    // Newest first, back to the head.
    for (MoveEntry* e = b.write->previous;; e = e->previous) {
        if (e->kind != 0) e->entryFlags |= kEntryStarted;
        if (e == b.head) break;
    }
    if (g.superimposed.kind != 0) g.superimposed.entryFlags |= kEntryStarted;
    if (g.offset.kind != 0) g.offset.entryFlags |= kEntryStarted;
}

// One member with a local drive in trigger mode 0 is enough to start the moves of the whole group.
void GroupStartIfImmediate(MoveGroup& g) {
    for (int i = 0; i < g.activeCount; ++i) {
        const AxisRecord* a = g.active[static_cast<size_t>(i)];
        if (a->localDrive && a->localDrive->trigger.mode == 0) {
            GroupStartLoaded(g);
            return;
        }
    }
}

// A new move begins where the last loaded one will leave the axis. With demandBase 1000 and a last
// move ending at 5000, an absolute move to 7000 covers 2000 counts, not 6000.
float StartPosition(MoveGroup& g, int i) {
    const MoveEntry& last = LastLoaded(g);
    if (last.kind != 0 && last.axisKinds[static_cast<size_t>(i)] != 0) return last.end[static_cast<size_t>(i)];
    return g.active[static_cast<size_t>(i)]->demandBase.load();
}

// Converts limits per second into limits per profiler period: speed scales with t, acceleration
// with t squared, jerk with t cubed. At t = 0.001, a speed of 50000 becomes 50 and an acceleration
// of 1000000 becomes 1.
SampleLimits LimitsOf(const MoveGroup& g, const axes::LimitsBlock& l, bool test) {
    const float t = g.profilePeriodS;
    const float t2 = t * t, t3 = t2 * t;
    const float speed = test ? l.testSpeed : l.speed;
    const float accel = test ? l.testAccel : l.accel;
    const float decel = test ? l.testDecel : l.decel;
    const float accelJerk = test ? l.testAccelJerk : l.accelJerk;
    const float decelJerk = test ? l.testDecelJerk : l.decelJerk;
    SampleLimits s;
    s.speed = speed * t;
    s.accel = accel * t2;
    // A zero limit gets an inverse of 0 rather than a division by zero; the other inverses follow
    // the same rule.
    s.accelInv = s.accel > 0 ? 1.0f / s.accel : 0;
    s.accelJerk = accelJerk * t3;
    s.accelJerkInv = s.accelJerk > 0 ? 1.0f / s.accelJerk : 0;
    s.decel = decel * t2;
    s.decelInv = s.decel > 0 ? 1.0f / s.decel : 0;
    s.errorDecel = l.errorDecel * t2;
    s.decelJerk = decelJerk * t3;
    s.decelJerkInv = s.decelJerk > 0 ? 1.0f / s.decelJerk : 0;
    return s;
}

namespace {

// Copies the group's modes into the entry, which thus carries the settings in force at loading.
// The mode words are bit sets, so feedrateMode 5 sets kEntrySpeedFrozen and kEntryAccelFrozen;
// profileMode is compared as a whole.
uint32_t LoadFlags(const MoveGroup& g) {
    uint32_t f = 0;
    if (g.profileMode == 1) f |= kEntryJerkLimited;
    const int fm = g.feedrateMode;
    if ((fm & 1) != 0) f |= kEntrySpeedFrozen;
    if ((fm & 2) != 0) f |= kEntryOverride;
    if ((fm & 4) != 0) f |= kEntryAccelFrozen;
    if ((fm & 8) != 0) f |= kEntryJerkFrozen;
    if ((fm & 16) != 0) f |= kEntrySecondFactor;
    const int cm = g.contourMode;
    if ((cm & 1) != 0) f |= kEntryContoured;
    if ((cm & 2) != 0) f |= kEntryCornerTest;
    if ((cm & 4) != 0) f |= kEntryCornerSlow;
    if ((cm & 8) != 0) f |= kEntryLookAheadSlow;
    if ((g.blendControl & 1) != 0) f |= kEntryBlend0;
    if ((g.blendControl & 2) != 0) f |= kEntryBlend1;
    if ((g.blendControl & 4) != 0) f |= kEntryBlendValue;
    return f;
}

}  // namespace

// Call this before setting move-specific fields, since it clears the entry first.
void FillEntry(MoveGroup& g, MoveEntry& e, uint32_t kind, int carrier) {
    e.clear();
    e.kind = kind;
    e.id = g.buffer.id;
    e.entryFlags = LoadFlags(g);
    for (int i = 0; i < g.activeCount; ++i) {
        e.axes[static_cast<size_t>(i)] = g.active[static_cast<size_t>(i)];
        // Every axis ends where it starts by default; the loader then overwrites the end of the
        // axes it moves.
        e.end[static_cast<size_t>(i)] = StartPosition(g, i);
    }
    e.carrier = static_cast<int16_t>(carrier);
    const AxisRecord* c = g.active[static_cast<size_t>(carrier)];
    // Speed and limits come from the carrier axis's local drive, not from the other members.
    if (c != nullptr && c->localDrive) {
        e.limits = LimitsOf(g, c->localDrive->limits);
        e.speed = e.limits.speed;
    }
}

// The write pointer must advance first: GroupStartLoaded walks back from the entry before it and
// would otherwise miss the new move.
void Commit(MoveGroup& g) {
    g.buffer.write = g.buffer.write->next;
    g.buffer.recount();
    GroupStartIfImmediate(g);
}

}  // namespace vm::simvanta::moves
