// The keywords of an axis's move group and its buffer: free entries, identifiers, the low mark,
// the ring size and the status word, the group assignment, the error-stop bit and the group's
// contour and feed-rate settings. "Group" is the axis's own group (206 without one).
#include <cmath>
#include <mutex>

#include "AxisData.h"
#include "AxisKeywordSupport.h"
#include "MoveData.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

constexpr float kDegreesPerRadian = 57.29579f;
constexpr float kPercent = 0.01f;

using axes::AxisRecord;
using axes::FloatWord;
using axes::AsFloat;

// fn(AxisRecord&, MoveGroup&) under the profiler mutex and the table's lock, for an axis with an
// own group.
template <typename Fn>
uint16_t OnGroup(uint32_t axis, Fn fn) {
    // The profiler mutex comes before the table's lock, which OnAxis takes; taking them the other
    // way round anywhere could deadlock.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(axis, [&](AxisRecord& a) -> uint16_t {
        // Refusing here lets every fn use its group without a null check.
        if (a.ownGroup == nullptr) return kErrNotInFrame;
        return fn(a, *a.ownGroup);
    });
}

// The cast through int32_t keeps the sign of 16-bit fields: a knifeMaster of -1 reads as
// 0xFFFFFFFF, not 65535.
template <typename T>
uint16_t ReadGroupWord(const uint32_t* args, uint32_t* reply, T MoveGroup::*field) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = static_cast<uint32_t>(static_cast<int32_t>(g.*field));
        return uint16_t{0};
    });
}

// The word is taken as signed and cut to the field's type, so 0xFFFFFFFF stores -1 in a 16-bit
// field.
template <typename T>
uint16_t WriteGroupWord(const uint32_t* args, T MoveGroup::*field) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        g.*field = static_cast<T>(static_cast<int32_t>(args[1]));
        return uint16_t{0};
    });
}

// The checks of a contour parameter in radians (index 4 a plain fraction).
bool ContourAccepted(const MoveGroup& g, int index, float v) {
    const auto& p = g.contour;
    switch (index) {
        // Index 0 may not go below index 1, nor index 1 above index 0, so the order of writes
        // matters: to raise both, raise index 0 first; to lower both, lower index 1 first.
        case 0: return v >= 0 && v <= kPi && v >= p[1];
        case 1: return v >= 0 && v <= kPi && v <= p[0];
        case 2: return v >= 0 && v <= kPi && v >= p[0];
        case 3: return v >= 0 && v <= kPi;
        // Comparisons with a NaN are false, so a NaN is refused at each index.
        case 4: return v > 0 && v <= 1;
        case 5: return v >= kPi;
        case 6: return std::fabs(v) <= kPi;
        default: return false;
    }
}

// Takes the table's lock itself, and that mutex is not recursive, so a caller must not hold it
// yet. Axes with config 0 do not count.
bool AllIdle(uint32_t now) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (auto& a : d.table)
        if (a && a->config != 0 && !axes::Idle(*a, now)) return false;
    return true;
}

// The config values of axes that may be given a group; WriteGroupAssignment answers 11 for the
// others.
bool TakesGroup(int16_t type) {
    switch (type) {
        case 1: case 2: case 5: case 16: case 22: case 24: case 25: return true;
        default: return false;
    }
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t ReadMoveBufferFree(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        // free is derived from the head and write positions, so it is brought up to date before it
        // is reported.
        g.buffer.recount();
        reply[0] = static_cast<uint32_t>(g.buffer.free);
        return uint16_t{0};
    });
}

uint16_t ReadMoveBufferID(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        const MoveEntry* head = g.buffer.head;
        // An empty head entry (kind 0) reads as 0, whatever id it still carries.
        reply[0] = head != nullptr && head->kind != 0 ? static_cast<uint32_t>(head->id) : 0;
        return uint16_t{0};
    });
}
// Sets the identifier for the next loaded move, while the read gives that of the move at the head,
// so a value written here is not read back until such a move gets there.
uint16_t WriteMoveBufferID(const uint32_t* args) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        g.buffer.id = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadMoveBufferIDLast(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = static_cast<uint32_t>(g.buffer.idLast);
        return uint16_t{0};
    });
}

uint16_t ReadMoveBufferLow(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = static_cast<uint32_t>(g.buffer.low);
        return uint16_t{0};
    });
}
uint16_t WriteMoveBufferLow(const uint32_t* args) {
    // Kept at 32 bits until the range check, so 65536 is refused instead of being cut to 0.
    const auto low = static_cast<int32_t>(args[1]);
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) -> uint16_t {
        // The mark must stay below the ring size: a ring of 2 takes 0 or 1, and 0 means no event.
        if (low < 0 || low > g.buffer.size - 1) return axes::kErrKwValue;
        g.buffer.low = static_cast<int16_t>(low);
        return 0;
    });
}

uint16_t ReadMoveBufferSize(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = static_cast<uint32_t>(g.buffer.size);
        return uint16_t{0};
    });
}

// A new ring; refused while the group holds a move, whose entry it would free under the profiler.
uint16_t WriteMoveBufferSize(const uint32_t* args) {
    const auto size = static_cast<int16_t>(args[1]);
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) -> uint16_t {
        if (HoldsMove(g)) return kErrBufferNotEmpty;
        // When the new ring cannot be built, the group falls back to the smallest ring, and the
        // caller still gets the first error.
        if (const uint16_t e = BuildRing(g.buffer, size)) {
            BuildRing(g.buffer, kMinRing);
            return e;
        }
        return 0;
    });
}

uint16_t ReadMoveBufferStatus(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord& a, MoveGroup& g) {
        // BufferStatus gets the group as const and cannot refresh free itself, so the recount
        // comes first.
        g.buffer.recount();
        reply[0] = BufferStatus(g, a);
        return uint16_t{0};
    });
}

// The group assignment: the group the axis is a member of, -1 for none.
uint16_t ReadGroupAssignment(const uint32_t* args, uint32_t* reply) {
    // Uses OnAxis rather than OnGroup, because an axis without a group must answer -1 here and not
    // error 206.
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        const MoveGroup* g = a.ownGroup;
        reply[0] = static_cast<uint32_t>(g != nullptr ? g->index : -1);
        return uint16_t{0};
    });
}

// -1 takes the axis out of its own group; n makes group n its own (leaving the old one first).
uint16_t WriteGroupAssignment(const uint32_t* args) {
    const auto n = static_cast<int32_t>(args[1]);
    // Every configured axis must be idle, not just this one. The test runs before the locks below
    // because AllIdle takes the table's lock itself.
    if (!AllIdle(Controller().ControllerTimeMs())) return kErrMoving;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = axes::AxisOf(d, static_cast<int>(args[0]));
    if (a == nullptr || a->config == 0 || !TakesGroup(a->config)) return kErrConfiguration;
    if (n == -1) {
        axes::LeaveGroups(*a);
        return 0;
    }
    MoveGroup& g = Moves().groups[static_cast<size_t>(n)];
    // Assigning the present group again succeeds at once, without leaving and joining it.
    if (&g == a->ownGroup) return 0;
    const axes::AxisChannelMap& map = d.maps[static_cast<size_t>(a->axisNumber)];
    // The first owner sets the group's rate, so only later owners have to match it.
    if (g.ownerCount > 0 && g.profileRate != map.rate[0]) return kErrRate;
    if (g.ownerCount >= kOwners) return kErrResource;
    // The group's tick divider is the period over 8000 us, so the first owner's period must be a
    // multiple of that: 16000 passes, 12000 leaves 4000 and is refused.
    if (g.ownerCount == 0 && map.period[0] % static_cast<int32_t>(kProfilerPeriodUs) != 0) return 1;
    // The checks on rate, owner count and period are all done by now, so an assignment they refuse
    // leaves the axis in its old group.
    axes::LeaveGroups(*a);
    if (g.ownerCount == 0) {
        // A failed reset returns before the group gets a rate, a mask bit or an owner, so it stays
        // unowned.
        if (const uint16_t e = g.reset()) return e;
        TakeRate(g, map);
        SetGroupBit(g.index, true);
    }
    // ownerCount is both the count and the next free slot; the kOwners check above keeps the slot
    // at 0 to 2. The group's list and the axis's ownGroup must change together.
    g.owners[static_cast<size_t>(g.ownerCount++)] = a;
    a->ownGroup = &g;
    return 0;
}

// Bit 7 (error stop) of the requests of the axis's active group, else its own group.
uint16_t ReadGroupErrorStop(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1) return axes::kErrRemoteControl;
        const MoveGroup* g = a.activeGroup.load() != nullptr ? a.activeGroup.load() : a.ownGroup;
        if (g == nullptr) return kErrNotInFrame;
        // The reply is 1 or 0, not the value of the bit.
        reply[0] = (g->groupRequests.load() & kRequestErrorStop) != 0 ? 1 : 0;
        return 0;
    });
}
uint16_t WriteGroupErrorStop(const uint32_t* args) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1) return axes::kErrRemoteControl;
        MoveGroup* g = a.activeGroup.load() != nullptr ? a.activeGroup.load() : a.ownGroup;
        if (g == nullptr) return kErrNotInFrame;
        // The atomic or/and changes this one bit and keeps requests that other threads set at the
        // same moment, so the profiler mutex is not needed.
        if (args[1] != 0)
            g->groupRequests.fetch_or(kRequestErrorStop);
        else
            g->groupRequests.fetch_and(~kRequestErrorStop);
        return 0;
    });
}

uint16_t ReadContourMode(const uint32_t* args, uint32_t* reply) { return ReadGroupWord(args, reply, &MoveGroup::contourMode); }
uint16_t WriteContourMode(const uint32_t* args) { return WriteGroupWord(args, &MoveGroup::contourMode); }
uint16_t ReadFeedrateMode(const uint32_t* args, uint32_t* reply) { return ReadGroupWord(args, reply, &MoveGroup::feedrateMode); }
uint16_t WriteFeedrateMode(const uint32_t* args) { return WriteGroupWord(args, &MoveGroup::feedrateMode); }
uint16_t ReadKnifeMode(const uint32_t* args, uint32_t* reply) { return ReadGroupWord(args, reply, &MoveGroup::knifeMode); }
uint16_t WriteKnifeMode(const uint32_t* args) { return WriteGroupWord(args, &MoveGroup::knifeMode); }
uint16_t ReadKnifeMasterAxis(const uint32_t* args, uint32_t* reply) { return ReadGroupWord(args, reply, &MoveGroup::knifeMaster); }
// The knife master of this axis's own group: the master's own group records this axis as its
// knife axis; -1 clears both.
uint16_t WriteKnifeMasterAxis(const uint32_t* args) {
    const auto master = static_cast<int32_t>(args[1]);
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = axes::AxisOf(d, static_cast<int>(args[0]));
    if (a == nullptr || a->config == 0) return kErrConfiguration;
    if (a->ownGroup == nullptr) return kErrNotInFrame;
    MoveGroup& own = *a->ownGroup;
    // Undoes the link on both sides. The old master's group is cleared only if it still names this
    // axis, so a link that another axis has since made there survives.
    auto forget = [&] {
        if (own.knifeMaster < 0) return;
        AxisRecord* old = axes::AxisOf(d, own.knifeMaster);
        if (old != nullptr && old->ownGroup != nullptr && old->ownGroup->knifeAxis == a->axisNumber) old->ownGroup->knifeAxis = -1;
        own.knifeMaster = -1;
    };
    if (master == -1) {
        forget();
        return 0;
    }
    AxisRecord* m = axes::AxisOf(d, master);
    // A missing master answers 2, while a missing axis of its own answers 11 above.
    if (m == nullptr || m->config == 0) return 2;
    if (m->ownGroup == nullptr) return kErrNotInFrame;
    // The master cannot be changed under a knife move at the head of the buffer; clearing it with
    // -1 has already returned above.
    if (own.buffer.head != nullptr && IsKnife(own.buffer.head->kind)) return kErrMoving;
    // The old link goes only after all checks have passed, so a refused write keeps it.
    forget();
    own.knifeMaster = static_cast<int16_t>(master);
    m->ownGroup->knifeAxis = a->axisNumber;
    return 0;
}
uint16_t ReadKnifeStatus(const uint32_t* args, uint32_t* reply) { return ReadGroupWord(args, reply, &MoveGroup::knifeStatus); }
// 1 or 2 sets that bit and clears the other.
uint16_t WriteKnifeStatus(const uint32_t* args) {
    const auto bit = static_cast<int32_t>(args[1]);
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) -> uint16_t {
        if (bit != 1 && bit != 2) return axes::kErrKwValue;
        // Only the two low bits are replaced: a status of 5 written with 2 becomes (5 & ~3) | 2 =
        // 6.
        g.knifeStatus = static_cast<int16_t>((g.knifeStatus & ~3) | bit);
        return 0;
    });
}

uint16_t ReadFeedrateOverride(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        // Stored as a fraction, so the default of 1.0 reads as 100.
        reply[0] = FloatWord(g.feedrateOverride / kPercent);
        return uint16_t{0};
    });
}
uint16_t WriteFeedrateOverride(const uint32_t* args) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        g.feedrateOverride = AsFloat(args[1]) * kPercent;
        return uint16_t{0};
    });
}

// Index 1 the override, 2 the second factor; percent.
uint16_t ReadFeedrateParameter(const uint32_t* args, uint32_t* reply) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        // Any index other than 1 selects the second factor.
        reply[0] = FloatWord((args[1] == 1 ? g.feedrateOverride : g.feedrateSecond) / kPercent);
        return uint16_t{0};
    });
}
uint16_t WriteFeedrateParameter(const uint32_t* args) {
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        (args[1] == 1 ? g.feedrateOverride : g.feedrateSecond) = AsFloat(args[2]) * kPercent;
        return uint16_t{0};
    });
}

// Degrees outside, radians inside (index 4 as stored).
uint16_t ReadContourParameter(const uint32_t* args, uint32_t* reply) {
    const auto index = static_cast<size_t>(args[1]);
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = FloatWord(index == 4 ? g.contour[index] : g.contour[index] * kDegreesPerRadian);
        return uint16_t{0};
    });
}
uint16_t WriteContourParameter(const uint32_t* args) {
    const auto index = static_cast<int>(args[1]);
    const float value = AsFloat(args[2]);
    // Converted before the check, because the limits are in radians: 90 degrees becomes about
    // 1.571, which is within 0 to pi.
    const float v = index == 4 ? value : value * kRadiansPerDegree;
    return OnGroup(args[0], [&](AxisRecord&, MoveGroup& g) -> uint16_t {
        // Checked under the locks, since indexes 0 to 2 are compared with stored neighbours that
        // another write could change. An index outside 0 to 6 is refused here as well, before it
        // reaches the array.
        if (!ContourAccepted(g, index, v)) return axes::kErrKwValue;
        g.contour[static_cast<size_t>(index)] = v;
        return 0;
    });
}

}  // namespace vm::simvanta::handlers
