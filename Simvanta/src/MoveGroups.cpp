// The move groups and their buffers: start-up, the rings, a group handed to a new owner and given
// back, the group assignment of an axis and the start of loaded moves.
#include <mutex>
#include <new>

#include "AxisData.h"
#include "MoveData.h"
#include "Simvanta/Moves.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

// Radians per degree: the angles in a group's contour words are written in degrees and kept in
// radians, the unit the corner and knife tests compare in.
constexpr float kDegree = 0.017453289f;

void ClearRate(MoveGroup& g) {
    g.profileRate = 0;
    g.profilePeriodS = 0;
    g.profilePeriodUs = 0;
    g.dividerReload = g.dividerCounter = 0;
}

// Packs the owners in place, keeping their order: n never runs ahead of i, so no owner is
// overwritten before it is read. Taking B out of {A, B, C} leaves {A, C, null} and a count of 2.
// An axis that is not an owner changes nothing.
void RemoveOwner(MoveGroup& g, axes::AxisRecord& a) {
    int16_t n = 0;
    for (int i = 0; i < g.ownerCount; ++i)
        if (g.owners[static_cast<size_t>(i)] != &a) g.owners[static_cast<size_t>(n++)] = g.owners[static_cast<size_t>(i)];
    for (int i = n; i < kOwners; ++i) g.owners[static_cast<size_t>(i)] = nullptr;
    g.ownerCount = n;
}

// A group left without owners: its bits, rate words and buffers go.
void Free(MoveGroup& g) {
    SetGroupBit(g.index, false);
    ClearRate(g);
    // The states belong to the shared pool, not to the entries, so they are handed back while the
    // entries still point to them.
    for (auto& e : g.buffer.entries) ReleaseProfileState(e->profileState);
    g.buffer.entries.clear();
    g.buffer.head = g.buffer.write = nullptr;
    g.buffer.size = g.buffer.free = 0;
    g.superimposed.clear();
    g.offset.clear();
}

}  // namespace

// Reads the controller's word, changes the one bit of this group and writes the word back, so the
// other groups' bits stay.
void SetGroupBit(int index, bool on) {
    CSimvanta& c = Controller();
    const uint32_t bit = 1u << index;
    const uint32_t mask = c.ConfiguredGroups();
    c.SetConfiguredGroups(on ? mask | bit : mask & ~bit);
}

// The group's profile timing from an axis's rate 0.
void TakeRate(MoveGroup& g, const axes::AxisChannelMap& map) {
    g.profileRate = map.rate[0];
    g.profilePeriodUs = map.period[0];
    g.profilePeriodS = static_cast<float>(map.period[0]) * 0.000001f;
    // Integer division drops a remainder here, while StartDividers refuses a period that is not a
    // multiple of its base.
    g.dividerReload = static_cast<int16_t>(map.period[0] / static_cast<int32_t>(kProfilerPeriodUs));
    g.dividerCounter = g.dividerReload;
}

// Sets the divider of each owned group to its profile period in units of the base period: 4000 us
// over a base of 1000 gives 4, over 1500 it leaves a remainder and returns the error. Groups ahead
// of the refused one already have their new dividers by then. A base of 0 changes nothing.
int32_t StartDividers(uint32_t basePeriodUs) {
    constexpr int32_t kErrProfileRates = 30017;
    if (basePeriodUs == 0) return 0;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    for (MoveGroup& g : Moves().groups) {
        if (g.ownerCount == 0) continue;
        const auto period = static_cast<uint32_t>(g.profilePeriodUs);
        if (period == 0 || period % basePeriodUs != 0) return kErrProfileRates;
        g.dividerReload = g.dividerCounter = static_cast<int16_t>(period / basePeriodUs);
    }
    return 0;
}

// Back to the default values, but the entry keeps its place: group, buffer, ring links, index and
// id survive, so the ring stays closed. The buffer's idLast is updated only if the entry held a
// move. The profile state is given back first, since the overwrite loses the pointer to it.
void MoveEntry::clear() {
    if (kind != 0 && buffer != nullptr) buffer->idLast = id;
    ReleaseProfileState(profileState);
    MoveEntry blank;
    blank.group = group;
    blank.buffer = buffer;
    blank.next = next;
    blank.previous = previous;
    blank.ringIndex = ringIndex;
    blank.id = id;
    *this = blank;
}

// The first unused state of the fixed pool, wiped of its last user's values, or null when all are
// taken.
ProfileState* TakeProfileState() {
    for (ProfileState& s : Moves().profiles) {
        if (s.inUse) continue;
        s = ProfileState{};
        s.inUse = true;
        return &s;
    }
    return nullptr;
}

// Null is accepted, so entries without a state need no check. The contents stay until the state is
// taken again.
void ReleaseProfileState(ProfileState* s) {
    if (s != nullptr) s->inUse = false;
}

int ProfileStatesInUse() {
    int n = 0;
    for (const ProfileState& s : Moves().profiles) n += s.inUse ? 1 : 0;
    return n;
}

void MoveBuffer::recount() {
    if (head == nullptr || write == nullptr) {
        free = 0;
        return;
    }
    // Entries in use run from head up to, not including, write. In a ring of 8, head 2 and write 6
    // give 4 used and 4 free; head 6 and write 2 have wrapped, and the difference of -4 gives 4
    // free directly. Equal indices mean full or empty, which only the head's kind can tell apart.
    const int used = write->ringIndex - head->ringIndex;
    if (used < 0)
        free = static_cast<int16_t>(-used);
    else if (used == 0 && head->kind != 0)
        free = 0;
    else
        free = static_cast<int16_t>(size - used);
}

// The old ring goes first, so when memory runs out the buffer is left empty with null head and
// write. Needs n of at least 1, as front() is taken at the end.
uint16_t BuildRing(MoveBuffer& b, int16_t n) {
    for (auto& e : b.entries) ReleaseProfileState(e->profileState);
    b.entries.clear();
    b.head = b.write = nullptr;
    b.size = b.free = 0;
    std::vector<std::unique_ptr<MoveEntry>> entries;
    for (int16_t i = 1; i <= n; ++i) {
        std::unique_ptr<MoveEntry> e(new (std::nothrow) MoveEntry);
        if (!e) return kErrHeap;
        e->ringIndex = i;
        e->group = b.group;
        e->buffer = &b;
        entries.push_back(std::move(e));
    }
    // The modulo closes the ring: with 4 entries, the one after index 3 is 0 and the one before 0
    // is 3.
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i]->next = entries[(i + 1) % entries.size()].get();
        entries[i]->previous = entries[(i + entries.size() - 1) % entries.size()].get();
    }
    b.entries = std::move(entries);
    b.head = b.write = b.entries.front().get();
    b.size = b.free = n;
    return 0;
}

// Leaves index, owners and rate words alone; TakeOwnGroup sets the last two afterwards.
// buffer.group must be set before BuildRing, which copies it into each entry.
uint16_t MoveGroup::reset() {
    groupRequests.store(0);
    groupFlags = 0;
    profileMode = 0;
    feedrateMode = 0;
    feedrateOverride = feedrateSecond = 1.0f;
    contourMode = 0;
    // With the first two words at 15 and 0 degrees, CornerTest gives a 5 degree corner the factor
    // (5 - 15) / (0 - 15), about 0.67.
    contour = {15.0f * kDegree, 0.0f, 15.0f * kDegree, 90.0f * kDegree, 0.05f, 146408.78f, 0.0f};
    knifeMode = knifeStatus = 0;
    knifeMaster = knifeAxis = -1;
    blendControl = 0;
    blendValue = 0;
    htaChannel = -1;
    htaDamping = htaDeadband = htaFilter = htaKInt = htaKProp = 0;
    master = MasterWords{};
    buffer.group = this;
    buffer.id = buffer.low = buffer.idLast = 0;
    superimposed.group = offset.group = this;
    superimposed.clear();
    offset.clear();
    active.fill(nullptr);
    activeCount = 0;
    return BuildRing(buffer, kMinRing);
}

// The axis's slot in the active list also indexes axisKinds, so the kinds of the running,
// superimposed and offset moves are merged for that slot.
uint32_t AxisModeWord(const axes::AxisRecord& a) {
    const MoveGroup* g = a.activeGroup.load();
    if (g == nullptr || g->buffer.head == nullptr) return 0;
    for (int i = 0; i < g->activeCount; ++i) {
        if (g->active[static_cast<size_t>(i)] != &a) continue;
        const auto k = static_cast<size_t>(i);
        return g->buffer.head->axisKinds[k] | g->superimposed.axisKinds[k] | g->offset.axisKinds[k];
    }
    return 0;
}

bool HoldsMove(const MoveGroup& g) {
    for (const auto& e : g.buffer.entries)
        if (e->kind != 0) return true;
    return g.superimposed.kind != 0 || g.offset.kind != 0;
}

uint32_t BufferStatus(const MoveGroup& g, const axes::AxisRecord& a) {
    uint32_t status = 0;
    if (g.buffer.free == 0) status |= 1u << 4;
    if ((g.groupRequests.load() & kRequestSuspend) != 0 && a.demandSpeed.load() == 0.0f) status |= 1u << 5;
    const MoveEntry* head = g.buffer.head;
    if (head != nullptr && head->kind == kKindSpline && SplineStarving(head->spline)) status |= 1u << 5;
    // The bits below describe a held move, so an empty head ends here with bit 3. A freed group
    // has free at 0 and no head: without a suspend request it reports bits 3 and 4, 0x18.
    if (head == nullptr || head->kind == 0) return status | 1u << 3;
    const uint32_t f = head->entryFlags;
    if ((f & kEntrySpeedFrozen) != 0) status |= 1u << 0;
    if ((f & kEntryOverride) != 0) status |= 1u << 1;
    if ((f & kEntryContoured) != 0) status |= 1u << 2;
    if ((f & kEntrySecondFactor) != 0) status |= 1u << 8;
    if ((f & kEntryCornerStop) != 0) status |= 1u << 6;
    if ((f & kEntryKnifeRest) != 0) status |= 1u << 7;
    return status;
}

MoveData& Moves() {
    static MoveData data;
    return data;
}

void Initialise() {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveData& m = Moves();
    // All states are freed at once, so the rings can be dropped below without releasing entry by
    // entry. Groups get a ring again only when an axis takes them.
    for (ProfileState& s : m.profiles) s.inUse = false;
    ClearSaves();
    for (int i = 0; i < kGroups; ++i) {
        MoveGroup& g = m.groups[static_cast<size_t>(i)];
        g.index = static_cast<int16_t>(i);
        ClearRate(g);
        g.buffer.group = &g;
        g.buffer.entries.clear();
        g.buffer.head = g.buffer.write = nullptr;
        g.buffer.size = g.buffer.free = 0;
        g.superimposed.group = g.offset.group = &g;
        g.superimposed.clear();
        g.offset.clear();
        g.owners.fill(nullptr);
        g.ownerCount = 0;
        g.active.fill(nullptr);
        g.activeCount = 0;
    }
}

}  // namespace vm::simvanta::moves

namespace vm::simvanta::axes {

// Under the profiler mutex and the table's lock: the first free group becomes the axis's own.
void TakeOwnGroup(AxisData& d, AxisRecord& a) {
    for (moves::MoveGroup& g : moves::Moves().groups) {
        if (g.ownerCount != 0) continue;
        // On failure the owner count is still 0, so the group stays available and the axis gets no
        // own group.
        if (g.reset() != 0) return;
        g.owners[0] = &a;
        g.ownerCount = 1;
        moves::TakeRate(g, d.maps[static_cast<size_t>(a.axisNumber)]);
        moves::SetGroupBit(g.index, true);
        a.ownGroup = &g;
        return;
    }
}

// Under the profiler mutex and the table's lock: the axis leaves its own and its active group.
void LeaveGroups(AxisRecord& a) {
    if (moves::MoveGroup* active = a.activeGroup.load()) {
        int16_t n = 0;
        for (int i = 0; i < active->activeCount; ++i) {
            AxisRecord* m = active->active[static_cast<size_t>(i)];
            if (m != &a) active->active[static_cast<size_t>(n++)] = m;
        }
        // With B leaving {A, B, C}, n ends at 2 and slot 2 still holds the old copy of C, which is
        // nulled here.
        active->active[static_cast<size_t>(n)] = nullptr;
        active->activeCount = n;
        a.activeGroup.store(nullptr);
    }
    if (moves::MoveGroup* own = a.ownGroup) {
        moves::RemoveOwner(*own, a);
        // A group that still has other owners keeps its ring, rate and configured bit.
        if (own->ownerCount == 0) moves::Free(*own);
        a.ownGroup = nullptr;
    }
}

}  // namespace vm::simvanta::axes
