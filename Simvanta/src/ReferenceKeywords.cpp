// The velocity and torque references of an axis: a velocity (counts per second) or a torque
// (percent) the profiler ramps the axis's demand towards, in the drive's velocity or torque mode.
// A reference at the head only changes its value; a new one replaces every move of the group.
#include <cmath>
#include <mutex>
#include <vector>

#include "AxisDrive.h"
#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;

// Finds a configured axis; an unknown number and an axis with config 0 both give null, which the
// callers answer with kErrConfiguration. The axes' lock covers only the lookup and is free again
// when the pointer is returned.
AxisRecord* RecordOf(uint32_t axis) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = axes::AxisOf(d, static_cast<int>(axis));
    return a != nullptr && a->config != 0 ? a : nullptr;
}

// Under the profiler mutex: the write entry becomes a new reference of `kind` for the axis and
// every move before it goes. Answers the entry.
MoveEntry& NewReference(MoveGroup& g, int idx, uint32_t kind) {
    // The entry is emptied first if an earlier move still occupies it, so nothing of that move is
    // left beside what FillEntry sets.
    MoveEntry& w = *g.buffer.write;
    if (w.kind != 0) w.clear();
    FillEntry(g, w, kind, idx);
    // Walks from the head up to, but not including, the new entry. If the head already is the new
    // entry, nothing is cleared.
    for (MoveEntry* p = g.buffer.head; p != &w; p = p->next) p->clear();
    w.axisKinds[static_cast<size_t>(idx)] = kind;
    w.entryFlags |= kEntrySpeedFrozen | kEntryStarted;
    // Head and write pointer both move before recount, so the count is taken from the final
    // positions.
    g.buffer.head = &w;
    g.buffer.write = w.next;
    g.buffer.recount();
    return w;
}

// The shared path of both reference writes for axes that the controller profiles itself. The axis
// checks come first, so a refused write never touches a group; then the axis joins its group, and
// fill changes the buffer. fill returns no code: whatever can refuse the write has to be checked
// before it.
template <typename Fill>
uint16_t LoadReference(uint32_t axis, bool torque, Fill fill) {
    AxisRecord* a = RecordOf(axis);
    if (a == nullptr) return kErrConfiguration;
    if (const uint16_t e = MoveCheckAxis(*a)) return e;
    if (const uint16_t e = MoveCheckReference(*a, torque)) return e;
    // Held from the join until fill has returned, because NewReference relinks the buffer and must
    // have this mutex.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* g = nullptr;
    JoinJournal joins;
    // A join can fail after part of its work; the journal takes back what was done, so a refused
    // write leaves the grouping as it was.
    if (const uint16_t e = GroupJoin(g, *a, &joins)) {
        joins.undo();
        return e;
    }
    // No write entry means the buffer is full. This is tested before fill runs, so it also refuses
    // a write that would only change the value of a loaded reference.
    if (g->buffer.write == nullptr) {
        joins.undo();
        return kErrFull;
    }
    // The index is looked up after the join, since it is the axis's place in the group that
    // GroupJoin delivered.
    fill(*g, GroupIndex(*g, a), *a);
    return 0;
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

// Answers the axis's demandSpeed, not the speed held in a move entry. With controlKind 1 that is
// the word WriteVelRef stores.
uint16_t ReadVelRef(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord(a.demandSpeed.load());
        return uint16_t{0};
    });
}

uint16_t WriteVelRef(const uint32_t* args) {
    const float value = AsFloat(args[1]);
    AxisRecord* a = RecordOf(args[0]);
    if (a == nullptr) return kErrConfiguration;
    // With controlKind 1 there is no group and no move entry: the signed value goes straight into
    // the axis record once the remote check passes.
    if (a->controlKind == 1) {
        if (const uint16_t e = MoveCheckRemote(*a, 3)) return e;
        a->demandSpeed.store(value);
        return 0;
    }
    return LoadReference(args[0], false, [&](MoveGroup& g, int idx, AxisRecord&) {
        // The entry keeps sign and size apart, with the speed in counts per profile period. For
        // example, -2000 counts/s with a period of 0.001 s gives direction -1 and speed 2; a value
        // of 0 counts as positive.
        const float direction = value < 0 ? -1.0f : 1.0f;
        const float speed = std::fabs(value) * g.profilePeriodS;
        // If the last loaded entry is already this axis's velocity reference, only its target
        // changes and the buffer stays as it is. The carrier is compared too, because the entry
        // may belong to another axis of the group.
        MoveEntry& last = LastLoaded(g);
        if (last.kind == kKindVelRef && last.carrier == idx) {
            last.direction = direction;
            last.speed = speed;
            return;
        }
        MoveEntry& e = NewReference(g, idx, kKindVelRef);
        e.direction = direction;
        e.speed = speed;
    });
}

// The record holds torque in tenths of a percent, so a stored 255 is answered as 25.5.
uint16_t ReadTorqueRef(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord(a.torqueRef * 0.1f);
        return uint16_t{0};
    });
}

uint16_t WriteTorqueRef(const uint32_t* args) {
    // Percent to tenths of a percent, the unit of torqueRef and torqueTarget: 25.5 becomes 255.
    const float value = AsFloat(args[1]) * 10.0f;
    AxisRecord* a = RecordOf(args[0]);
    if (a == nullptr) return kErrConfiguration;
    if (a->controlKind == 1) {
        if (const uint16_t e = MoveCheckRemote(*a, 4)) return e;
        a->torqueRef = value;
        return 0;
    }
    return LoadReference(args[0], true, [&](MoveGroup& g, int idx, AxisRecord& axis) {
        const float direction = value < 0 ? -1.0f : 1.0f;
        // The torque write looks at the head entry, where WriteVelRef looks at the last loaded
        // one. Only target and direction change here; torqueNow and the steps are kept, so the
        // ramp goes on from the torque it has reached.
        MoveEntry& head = *g.buffer.head;
        if (head.kind == kKindTorqueRef && head.carrier == idx) {
            head.torqueTarget = std::fabs(value);
            head.direction = direction;
            return;
        }
        // Taken before the new entry is built, so the ramp starts at the torque in force and not
        // at zero.
        const float now = axis.torqueRef;
        MoveEntry& e = NewReference(g, idx, kKindTorqueRef);
        e.torqueFullScale = axis.remoteDrive ? 2000.0f : 1000.0f;
        TorqueSteps(g, e, axis.localDrive->limits);
        e.torqueTarget = std::fabs(value);
        e.direction = direction;
        // The starting torque is also split into size and sign. With now at -120 and a new value
        // of 30 %, torqueNow is 120 with factor -1, while torqueTarget is 300 with direction 1.
        e.torqueNow = std::fabs(now);
        e.factor[static_cast<size_t>(idx)] = now < 0 ? -1.0f : 1.0f;
    });
}

// The position reference of a remotely profiled axis: the drive takes it as a new set point.
uint16_t ReadPosRef(const uint32_t* args, uint32_t* reply) {
    // The answer is the wrapped position, so it can differ from the number last written.
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord(a.demandBase.load());
        return uint16_t{0};
    });
}

uint16_t WritePosRef(const uint32_t* args) {
    const float value = AsFloat(args[1]);
    AxisRecord* a = RecordOf(args[0]);
    if (a == nullptr) return kErrConfiguration;
    // Unlike the velocity and torque writes, there is no second path through the move buffer: any
    // other controlKind is refused.
    if (a->controlKind != 1) return kErrRemoteProfiler;
    if (const uint16_t e = MoveCheckRemote(*a, 1)) return e;
    axes::DriveStateBlock& b = a->remoteDrive->state;
    // Either bit still set means the handshake of the previous set point is not finished. The
    // write is refused with kErrFull and the old reference stays in place.
    if ((b.statusWord.load() & 0x1000) != 0 || (b.controlWord.load() & 0x10) != 0) return kErrFull;
    // The position is stored before the handshake, so the drive finds the new value when it is
    // told of a set point.
    a->demandBase.store(axes::Wrap(value));
    // Bit 5 is cleared in the control word handed on, and the result of the handshake is the
    // keyword's answer.
    return axes::ControlWordHandshake(b, static_cast<uint16_t>(b.controlWord.load() & ~0x20));
}

// Reads torqueDemand, a separate field from the torqueRef that ReadTorqueRef answers, with the
// same scaling from tenths to percent.
uint16_t ReadTorqueDemand(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord(a.torqueDemand.load() * 0.1f);
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers

namespace vm::simvanta::moves {

namespace {

// The times of a torque reference (ms): stored, and the matching step of a torque reference that
// executes recomputed.
uint16_t ReadTorqueTime(const uint32_t* args, uint32_t* reply, float axes::LimitsBlock::*field) {
    // The member pointer selects which time of the limits block is read; a fraction would be cut
    // off by the cast to an integer.
    return axes::OnLocal(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) {
        reply[0] = axes::IntWord(static_cast<int32_t>(l.limits.*field));
        return uint16_t{0};
    });
}

uint16_t WriteTorqueTime(const uint32_t* args, float axes::LimitsBlock::*field) {
    // The profiler mutex is taken before the axis is looked up, because the head entry may be
    // changed below.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnLocal(args[0], [&](AxisRecord& a, axes::LocalDriveRecord& l) {
        l.limits.*field = static_cast<float>(args[1]);
        MoveGroup* g = a.activeGroup.load();
        // With any other head the time is just stored; WriteTorqueRef passes the same limits to
        // TorqueSteps when it builds its next entry.
        if (g != nullptr && g->buffer.head != nullptr && g->buffer.head->kind == kKindTorqueRef) TorqueSteps(*g, *g->buffer.head, l.limits);
        return uint16_t{0};
    });
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

// The six torque time keywords differ only in the limits field they name; locking and recomputing
// are done in the two shared functions.
uint16_t ReadTorqueRefRiseTime(const uint32_t* args, uint32_t* reply) { return moves::ReadTorqueTime(args, reply, &axes::LimitsBlock::torqueRise); }
uint16_t WriteTorqueRefRiseTime(const uint32_t* args) { return moves::WriteTorqueTime(args, &axes::LimitsBlock::torqueRise); }
uint16_t ReadTorqueRefFallTime(const uint32_t* args, uint32_t* reply) { return moves::ReadTorqueTime(args, reply, &axes::LimitsBlock::torqueFall); }
uint16_t WriteTorqueRefFallTime(const uint32_t* args) { return moves::WriteTorqueTime(args, &axes::LimitsBlock::torqueFall); }
uint16_t ReadTorqueRefErrorFallTime(const uint32_t* args, uint32_t* reply) {
    return moves::ReadTorqueTime(args, reply, &axes::LimitsBlock::torqueErrorFall);
}
uint16_t WriteTorqueRefErrorFallTime(const uint32_t* args) { return moves::WriteTorqueTime(args, &axes::LimitsBlock::torqueErrorFall); }

}  // namespace vm::simvanta::handlers
