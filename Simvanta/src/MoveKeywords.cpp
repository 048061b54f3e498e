// The keywords that load moves: vector moves of one axis or a list, circles and helices,
// incremental moves, jog, dwell, output moves and the position-demand set; GO. Every loader checks
// its axes (drive state and profile position mode, which may wait for the drive's handshake)
// before it takes the profiler mutex, then joins the axes into one group and fills the write entry
// of the group's ring. A failed load leaves the ring as it was.
#include <cmath>
#include <mutex>
#include <vector>

#include "AxisDrive.h"
#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::Wrap;

constexpr uint16_t kErrAxisRange = 2;
constexpr uint32_t kStandardLast = kKindVector | kKindCircle | kKindDwell | kKindHelix | kKindOutput;

// A coordinate or distance in counts lies in the position range; NaN and infinities do not.
bool InPositionRange(float v) { return v >= -axes::kHalfRange && v < axes::kHalfRange; }

// The records of the axes named (each must exist: 11).
uint16_t Records(const std::vector<uint32_t>& numbers, std::vector<AxisRecord*>* out) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (uint32_t n : numbers) {
        AxisRecord* a = axes::AxisOf(d, static_cast<int>(n));
        if (a == nullptr || a->config == 0) return kErrConfiguration;
        out->push_back(a);
    }
    return 0;
}

// The checks of every axis, without the profiler mutex (they may wait for a handshake).
uint16_t CheckAxes(const std::vector<AxisRecord*>& list, bool path) {
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[i] == list[j]) return kErrAxisRange;
    if (path)
        for (const AxisRecord* a : list)
            if (a->controlKind != 0) return kErrConfiguration;
    for (AxisRecord* a : list) {
        if (const uint16_t e = MoveCheckAxis(*a)) return e;
        if (const uint16_t e = MoveCheckProfiler(*a)) return e;
    }
    return 0;
}

// The common load: checks, joins, the move loaded last (of a kind in `acceptLast`) and a free
// write entry, then fill(group) fills the write entry; a filled entry is committed.
template <typename Fill>
uint16_t Load(const std::vector<uint32_t>& numbers, bool path, uint32_t acceptLast, Fill fill) {
    // No axis, no path: its length is 0 and nothing is loaded.
    if (numbers.empty()) return 0;
    std::vector<AxisRecord*> list;
    if (const uint16_t e = Records(numbers, &list)) return e;
    if (const uint16_t e = CheckAxes(list, path)) return e;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* g = nullptr;
    JoinJournal joins;
    // A refused load takes its joins back: nothing changes.
    auto refuse = [&](uint16_t e) {
        joins.undo();
        return e;
    };
    for (AxisRecord* a : list)
        if (const uint16_t e = GroupJoin(g, *a, &joins)) return refuse(e);
    if (g->buffer.write == nullptr) return refuse(kErrFull);
    const MoveEntry& last = LastLoaded(*g);
    if (last.kind != 0 && (last.kind & acceptLast) == 0) return refuse(kErrMoving);
    if (g->buffer.write->kind != 0) return refuse(kErrFull);
    std::vector<int> index;
    for (const AxisRecord* a : list) index.push_back(GroupIndex(*g, a));
    if (const uint16_t e = fill(*g, index)) {
        g->buffer.write->clear();
        return refuse(e);
    }
    if (g->buffer.write->kind != 0) Commit(*g);
    return 0;
}

uint16_t Vector(const std::vector<uint32_t>& numbers, const std::vector<float>& values, bool absolute, bool test = false) {
    return Load(numbers, true, kStandardLast, [&](MoveGroup& g, const std::vector<int>& index) -> uint16_t {
        std::array<float, kGroupAxes> distance{};
        std::array<bool, kGroupAxes> takes{};
        for (size_t k = 0; k < index.size(); ++k) {
            const auto i = static_cast<size_t>(index[k]);
            if (absolute) {
                if (!InPositionRange(values[k])) return kErrRange;
                distance[i] = Wrap(values[k] - StartPosition(g, index[k]));
            } else {
                distance[i] = values[k];
            }
            takes[i] = true;
        }
        return LoadVector(g, distance, takes, test);
    });
}

// A list of axes with one coordinate each in user units: the coordinates scaled to counts.
uint16_t VectorList(const uint32_t* args, bool absolute) {
    const auto count = static_cast<int32_t>(args[0]);
    std::vector<uint32_t> numbers(args + 1, args + 1 + count);
    std::vector<AxisRecord*> list;
    if (const uint16_t e = Records(numbers, &list)) return e;
    std::vector<float> values;
    for (int32_t k = 0; k < count; ++k) values.push_back(AsFloat(args[1 + count + k]) * list[static_cast<size_t>(k)]->posScale);
    return Vector(numbers, values, absolute);
}

uint16_t Circle(const uint32_t* args, bool absolute, bool helix) {
    const int axesCount = helix ? 3 : 2;
    std::vector<uint32_t> numbers(args, args + axesCount);
    std::vector<AxisRecord*> list;
    if (const uint16_t e = Records(numbers, &list)) return e;
    const uint32_t* v = args + axesCount;
    return Load(numbers, true, kStandardLast, [&](MoveGroup& g, const std::vector<int>& index) -> uint16_t {
        CircleSpec c;
        c.x = index[0];
        c.y = index[1];
        c.centreX = AsFloat(v[0]) * list[0]->posScale;
        c.centreY = AsFloat(v[1]) * list[1]->posScale;
        c.degrees = AsFloat(v[2]);
        if (helix) {
            c.z = index[2];
            c.zEnd = AsFloat(v[3]) * list[2]->posScale;
        }
        // Coordinates (or their offsets) in counts and the angle in degrees each lie in the
        // position range.
        if (!InPositionRange(c.centreX) || !InPositionRange(c.centreY) || !InPositionRange(c.degrees) ||
            (helix && !InPositionRange(c.zEnd)))
            return kErrRange;
        if (!absolute) {
            c.centreX = Wrap(c.centreX + StartPosition(g, c.x));
            c.centreY = Wrap(c.centreY + StartPosition(g, c.y));
            if (helix) c.zEnd = Wrap(c.zEnd + StartPosition(g, c.z));
        }
        return LoadCircle(g, c);
    });
}

// An incremental move of one axis: to `value` (absolute) or by it. An incremental move loaded
// last that has not started is rewritten with the new target instead.
uint16_t Incremental(uint32_t axis, float value, bool absolute) {
    std::vector<AxisRecord*> list;
    if (const uint16_t e = Records({axis}, &list)) return e;
    AxisRecord& a = *list[0];
    if (const uint16_t e = CheckAxes(list, false)) return e;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* g = nullptr;
    JoinJournal joins;
    auto refuse = [&](uint16_t e) {
        joins.undo();
        return e;
    };
    if (const uint16_t e = GroupJoin(g, a, &joins)) return refuse(e);
    if (g->buffer.write == nullptr) return refuse(kErrFull);
    const int idx = GroupIndex(*g, &a);
    const auto k = static_cast<size_t>(idx);
    MoveEntry& last = LastLoaded(*g);
    if (last.kind != 0 && last.kind != kKindIncremental) return refuse(kErrMoving);
    const MoveEntry& head = *g->buffer.head;
    const float current = head.kind == kKindIncremental && head.carrier == idx ? head.end[k] : a.demandBase.load();
    if (!InPositionRange(value)) return refuse(kErrRange);
    const float target = absolute ? value : Wrap(current + value);
    if (last.kind == kKindIncremental && (last.entryFlags & kEntryStarted) == 0 && last.carrier == idx) {
        const float start = Wrap(last.end[k] - last.direction * last.remaining);
        const float distance = Wrap(target - start);
        last.end[k] = target;
        last.direction = distance < 0 ? -1.0f : 1.0f;
        last.remaining = last.lookAhead = std::fabs(distance);
        return 0;
    }
    MoveEntry& e = *g->buffer.write;
    if (e.kind != 0) return refuse(kErrFull);
    const float distance = Wrap(target - StartPosition(*g, idx));
    FillEntry(*g, e, kKindIncremental, idx);
    e.axisKinds[k] = kKindIncremental;
    e.end[k] = target;
    e.direction = distance < 0 ? -1.0f : 1.0f;
    e.factor[k] = e.direction;
    e.remaining = e.lookAhead = std::fabs(distance);
    Commit(*g);
    return 0;
}

// A move of a remotely profiled axis: its drive profiles it to the new demandBase from the
// new set point that GO gives. Refused with 59 while the drive has a move waiting for GO or
// still acknowledging its set point; bit 5 of the control word tells an incremental move.
uint16_t RemoteMove(AxisRecord& a, float value, bool relative, bool incremental) {
    if (!InPositionRange(value)) return kErrRange;
    if (const uint16_t e = MoveCheckAxis(a)) return e;
    if (const uint16_t e = MoveCheckRemote(a, 1)) return e;
    axes::RemoteDriveRecord& r = *a.remoteDrive;
    axes::DriveStateBlock& b = r.state;
    if (r.startFlag != 0 || (b.statusWord.load() & 0x1000) != 0 || (b.controlWord.load() & 0x10) != 0) return kErrFull;
    const uint16_t word = b.controlWord.load();
    if (const uint16_t e = axes::ControlWordHandshake(b, static_cast<uint16_t>(incremental ? word | 0x20 : word & ~0x20))) return e;
    a.demandBase.store(relative ? Wrap(a.demandBase.load() + value) : value);
    r.startFlag = 1;
    return 0;
}

// A move of one axis to `value` (or by it): a vector or incremental move of the group, or for
// a remotely profiled axis a new set point of its drive.
uint16_t SingleAxisMove(uint32_t axis, float value, bool relative, bool incremental) {
    AxisRecord* a = ConfiguredAxis(static_cast<int>(axis));
    if (a == nullptr) return kErrConfiguration;
    if (a->controlKind == 1) return RemoteMove(*a, value, relative, incremental);
    return incremental ? Incremental(axis, value, !relative) : Vector({axis}, {value}, !relative);
}

// One output move of an axis; fill sets its output words.
template <typename Fill>
uint16_t OutputMove(uint32_t axis, Fill fill) {
    return Load({axis}, false, kStandardLast | kKindFollow, [&](MoveGroup& g, const std::vector<int>& index) -> uint16_t {
        MoveEntry& e = *g.buffer.write;
        FillEntry(g, e, kKindOutput, index[0]);
        e.axisKinds[static_cast<size_t>(index[0])] = kKindOutput;
        return fill(e);
    });
}

uint16_t SingleOutput(uint32_t axis, int32_t number, int16_t mode, int32_t value) {
    digital::Point p;
    if (const uint16_t e = digital::DecodeOutput(number, &p)) return e;
    if (digital::OutputUseCount(p) != 0) return kErrOutputInUse;
    return OutputMove(axis, [&](MoveEntry& e) -> uint16_t {
        e.outMode = mode;
        e.outBank = static_cast<int16_t>(p.bank);
        e.outBit = static_cast<int16_t>(p.bit);
        e.outMask = p.mask;
        if (mode == 1)
            e.outTime = value;
        else
            e.outValue = value;
        return 0;
    });
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t WriteMoveA(const uint32_t* args) { return SingleAxisMove(args[0], AsFloat(args[1]), false, false); }
uint16_t WriteMoveR(const uint32_t* args) { return SingleAxisMove(args[0], AsFloat(args[1]), true, false); }
uint16_t WriteVectorA(const uint32_t* args) { return VectorList(args, true); }
uint16_t WriteVectorR(const uint32_t* args) { return VectorList(args, false); }
uint16_t WriteCircleA(const uint32_t* args) { return Circle(args, true, false); }
uint16_t WriteCircleR(const uint32_t* args) { return Circle(args, false, false); }
uint16_t WriteHelixA(const uint32_t* args) { return Circle(args, true, true); }
uint16_t WriteHelixR(const uint32_t* args) { return Circle(args, false, true); }
uint16_t WriteIncA(const uint32_t* args) { return SingleAxisMove(args[0], AsFloat(args[1]), false, true); }
uint16_t WriteIncR(const uint32_t* args) { return SingleAxisMove(args[0], AsFloat(args[1]), true, true); }

// The test values of the local drive (index 0 acceleration, 1 deceleration, 2 speed, 5 and 6 the
// jerks), and at index 3 a test move of one axis by that distance.
uint16_t ReadMoveRTest(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1 || !a.localDrive) return kErrConfiguration;
        const axes::LimitsBlock& l = a.localDrive->limits;
        switch (args[1]) {
            case 0: reply[0] = FloatWord(l.testAccel * a.accelScaleInv); return 0;
            case 1: reply[0] = FloatWord(l.testDecel * a.accelScaleInv); return 0;
            case 2: reply[0] = FloatWord(l.testSpeed * a.speedScaleInv); return 0;
            case 5: reply[0] = FloatWord(l.testAccelJerk * a.accelScaleInv); return 0;
            case 6: reply[0] = FloatWord(l.testDecelJerk * a.accelScaleInv); return 0;
            default: return kErrRange;
        }
    });
}
uint16_t WriteMoveRTest(const uint32_t* args) {
    const float v = AsFloat(args[2]);
    if (args[1] == 3) {
        float scale = 1.0f;
        const uint16_t e = axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
            scale = a.posScale;
            return a.controlKind == 1 ? kErrConfiguration : 0;
        });
        if (e != 0) return e;
        return Vector({args[0]}, {v * scale}, false, true);
    }
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1 || !a.localDrive) return kErrConfiguration;
        axes::LimitsBlock& l = a.localDrive->limits;
        switch (args[1]) {
            case 0: l.testAccel = v * a.accelScale; return 0;
            case 1: l.testDecel = v * a.accelScale; return 0;
            case 2: l.testSpeed = v * a.speedScale; return 0;
            case 5: l.testAccelJerk = v * a.accelScale; return 0;
            case 6: l.testDecelJerk = v * a.accelScale; return 0;
            default: return kErrRange;
        }
    });
}

uint16_t ReadJog(const uint32_t* args, uint32_t* reply) {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        reply[0] = FloatWord(0);
        const MoveGroup* g = a.activeGroup.load();
        if (g == nullptr || g->buffer.head == nullptr) return 0;
        const MoveEntry& head = *g->buffer.head;
        if (head.kind == kKindJog) reply[0] = FloatWord(head.speed * head.direction * static_cast<float>(g->profileRate));
        return 0;
    });
}

// A jog at a signed speed (counts per second). A jog at the head only changes its speed and
// direction; otherwise the jog replaces every move of the group, taking over the velocity of a
// moving head.
uint16_t WriteJog(const uint32_t* args) {
    std::vector<AxisRecord*> list;
    if (const uint16_t e = Records({args[0]}, &list)) return e;
    AxisRecord& a = *list[0];
    if (const uint16_t e = CheckAxes(list, false)) return e;
    const float value = AsFloat(args[1]);
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* g = nullptr;
    JoinJournal joins;
    if (const uint16_t e = GroupJoin(g, a, &joins)) {
        joins.undo();
        return e;
    }
    if (g->buffer.write == nullptr) {
        joins.undo();
        return kErrFull;
    }
    const int idx = GroupIndex(*g, &a);
    const float direction = value < 0 ? -1.0f : 1.0f;
    const float speed = std::fabs(value) * g->profilePeriodS;
    if (g->superimposed.kind != 0) g->superimposed.clear();
    if (g->offset.kind != 0) g->offset.clear();
    MoveEntry* head = g->buffer.head;
    MoveEntry* jog = head;
    if (head->kind == kKindJog && head->carrier == idx) {
        head->direction = direction;
        head->speed = speed;
    } else {
        MoveEntry* w = g->buffer.write;
        if (w->kind != 0) w->clear();
        ProfileState* carried = nullptr;
        if (head != w && (head->kind & (kPathKinds | kKindIncremental | kKindJog)) != 0) {
            carried = head->profileState;
            head->profileState = nullptr;
        }
        FillEntry(*g, *w, kKindJog, idx);
        for (MoveEntry* p = head; p != w; p = p->next) p->clear();
        w->axisKinds[static_cast<size_t>(idx)] = kKindJog;
        w->direction = direction;
        w->speed = speed;
        w->base = a.demandBase.load();
        if (carried != nullptr) {
            carried->bits = 0;
            carried->counter = 0;
            // A head that moved this axis the other way first slows to rest.
            const float along = head->kind == kKindJog ? carried->sign : (head->factor[static_cast<size_t>(idx)] < 0 ? -1.0f : 1.0f);
            carried->sign = along;
            w->profileState = carried;
        }
        g->buffer.head = w;
        g->buffer.write = w->next;
        GroupStartIfImmediate(*g);
        jog = w;
    }
    if (value == 0) {
        jog->entryFlags |= kEntryStopAtZero;
    } else {
        jog->entryFlags &= ~kEntryStopAtZero;
        g->groupRequests.fetch_and(~kRequestCancel);
    }
    g->buffer.recount();
    return 0;
}

uint16_t WriteMoveDwell(const uint32_t* args) {
    const uint32_t ms = args[1];
    if (ms == 0) return 0;
    return Load({args[0]}, false, kStandardLast | kKindFollow, [&](MoveGroup& g, const std::vector<int>& index) -> uint16_t {
        MoveEntry& e = *g.buffer.write;
        FillEntry(g, e, kKindDwell, index[0]);
        e.axisKinds[static_cast<size_t>(index[0])] = kKindDwell;
        e.dwellMs = ms;
        return 0;
    });
}

uint16_t WritePulseMove(const uint32_t* args) { return SingleOutput(args[0], static_cast<int32_t>(args[1]), 1, static_cast<int32_t>(args[2])); }
uint16_t WriteOutputMove(const uint32_t* args) { return SingleOutput(args[0], static_cast<int32_t>(args[1]), 2, static_cast<int32_t>(args[2])); }
uint16_t WriteBankMove(const uint32_t* args) {
    const auto bank = static_cast<int32_t>(args[1]);
    uint32_t value = args[2];
    if (digital::CheckOutputBits(bank, value) != 0) return kErrRange;
    const int count = digital::OutputCount(bank);
    uint32_t mask = digital::PointMask(count);
    for (int bit = 0; bit < count; ++bit)
        if (digital::OutputUseCount({bank, bit, 1u << bit}) != 0) mask &= ~(1u << bit);
    value &= mask;
    return OutputMove(args[0], [&](MoveEntry& e) -> uint16_t {
        e.outMode = 0;
        e.outBank = static_cast<int16_t>(bank);
        e.outValue = static_cast<int32_t>(value);
        e.outMask = mask;
        return 0;
    });
}

uint16_t WritePosDemand(const uint32_t* args) {
    bool idle = false;
    axes::OnAxis(args[0], [&](AxisRecord& a) {
        idle = axes::Idle(a, Controller().ControllerTimeMs());
        return uint16_t{0};
    });
    if (!idle) return kErrMoving;
    const float value = AsFloat(args[1]);
    return Load({args[0]}, false, kStandardLast, [&](MoveGroup& g, const std::vector<int>& index) -> uint16_t {
        MoveEntry& e = *g.buffer.write;
        FillEntry(g, e, kKindPosDemand, index[0]);
        e.axisKinds[static_cast<size_t>(index[0])] = kKindPosDemand;
        e.end[static_cast<size_t>(index[0])] = Wrap(value);
        return 0;
    });
}

// GO for a list of axes: the loaded moves of each axis's group start when its trigger mode asks
// for GO; a remote drive with a move waiting gets its new set point.
uint16_t WriteDoGo(const uint32_t* args) {
    std::vector<AxisRecord*> list;
    if (const uint16_t e = Records(std::vector<uint32_t>(args + 1, args + 1 + static_cast<int32_t>(args[0])), &list)) return e;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    for (AxisRecord* a : list) {
        if (a->driveKind == 0) {
            MoveGroup* g = a->activeGroup.load();
            if (g != nullptr && a->localDrive && (a->localDrive->trigger.mode & 1) != 0) GroupStartLoaded(*g);
        } else if (a->driveKind == 1 && a->remoteDrive) {
            axes::RemoteDriveRecord& r = *a->remoteDrive;
            if (r.state.modeDisplay.load() == 1 && r.startFlag != 0) {
                r.state.controlWord.fetch_or(0x10);
                r.startFlag = 0;
            }
        }
    }
    return 0;
}

}  // namespace vm::simvanta::handlers
