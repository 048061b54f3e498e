// Saving and restoring a group's moves (keyword 992): a copy of the active group's settings, its
// active axes, its buffer words, its side entries and its ring entries from the head on, kept per
// group until it is restored into the group or discarded. Restoring waits until none of the
// saved axes moves any more (142 "Move buffer is not empty" until then).
#include <mutex>
#include <new>
#include <vector>

#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;

// Both handlers answer this for an axis whose driveKind is 1, before they look at its own group.
constexpr uint16_t kErrRemoteData = 216;

// One group's copy. The axis pointers are borrowed from the axis table, not owned, and the ring
// holds empty entries too, in order from the head.
struct SavedGroup {
    bool saved = false;
    int16_t group = -1;  // the group the copy came from
    int16_t profileMode = 0, feedrateMode = 0, contourMode = 0;
    float feedrateOverride = 1.0f, feedrateSecond = 1.0f;
    std::array<float, kContourParameters> contour{};
    int16_t knifeMode = 0, knifeStatus = 0;
    int16_t bufferId = 0, low = 0, idLast = 0;
    std::array<AxisRecord*, kGroupAxes> active{};
    int16_t activeCount = 0;
    MoveEntry superimposed, offset;
    std::vector<MoveEntry> ring;
};

// Records are indexed by the active group that was saved, holders by an axis's own group. With the
// axes of own groups 0 and 1 both active in group 0, holder[0] and holder[1] are both 0, so either
// axis can restore or discard the one copy.
struct SaveTable {
    std::array<SavedGroup, kGroups> records;
    std::array<int16_t, kGroups> holder{};  // per own group: the record that holds it, -1 none
    // Zero is a valid record index, so the holders must start at -1 to mean none.
    SaveTable() { holder.fill(-1); }
};

SaveTable& Saves() {
    static SaveTable table;
    return table;
}

// A copy of an entry's move without its links and profile state.
MoveEntry Payload(const MoveEntry& e) {
    MoveEntry copy = e;
    copy.group = nullptr;
    copy.buffer = nullptr;
    copy.next = copy.previous = nullptr;
    copy.profileState = nullptr;
    return copy;
}

// Puts a saved move into an entry, keeping the entry's links.
void Place(MoveEntry& into, const MoveEntry& saved) {
    MoveEntry e = saved;
    e.group = into.group;
    e.buffer = into.buffer;
    e.next = into.next;
    e.previous = into.previous;
    e.ringIndex = into.ringIndex;
    e.profileState = nullptr;
    // The entry's present profile state goes back to the pool before the assignment overwrites its
    // pointer; a restored move takes a new one through EntryProfileState.
    ReleaseProfileState(into.profileState);
    into = e;
}

// Frees every own group that shares the record, so none keeps pointing at an emptied copy.
void Discard(int record) {
    SaveTable& t = Saves();
    SavedGroup& s = t.records[static_cast<size_t>(record)];
    for (auto& h : t.holder)
        if (h == record) h = -1;
    s = SavedGroup{};
}

// Without an active group nothing is saved and an earlier copy stays. Otherwise both the copy this
// own group held and the one in the active group's record are dropped first; these differ when the
// axis has since joined another group.
uint16_t Save(MoveGroup& own, MoveGroup* active) {
    if (active == nullptr) return 0;
    SaveTable& t = Saves();
    const int record = active->index;
    if (t.holder[static_cast<size_t>(own.index)] >= 0) Discard(t.holder[static_cast<size_t>(own.index)]);
    Discard(record);
    SavedGroup& s = t.records[static_cast<size_t>(record)];
    try {
        // Reserving the whole ring up front lets a failed allocation end the save before anything
        // is copied; the earlier copy is already gone by then.
        s.ring.reserve(static_cast<size_t>(active->buffer.size));
    } catch (const std::bad_alloc&) {
        Discard(record);
        return kErrHeap;
    }
    s.group = active->index;
    s.profileMode = active->profileMode;
    s.feedrateMode = active->feedrateMode;
    s.contourMode = active->contourMode;
    s.feedrateOverride = active->feedrateOverride;
    s.feedrateSecond = active->feedrateSecond;
    s.contour = active->contour;
    s.knifeMode = active->knifeMode;
    s.knifeStatus = active->knifeStatus;
    s.bufferId = active->buffer.id;
    s.low = active->buffer.low;
    s.idLast = active->buffer.idLast;
    s.active = active->active;
    s.activeCount = active->activeCount;
    s.superimposed = Payload(active->superimposed);
    s.offset = Payload(active->offset);
    if (MoveEntry* head = active->buffer.head) {
        MoveEntry* e = head;
        // The ring is closed, so the end test runs after the step: the head is both the first
        // entry and the stop mark.
        do {
            s.ring.push_back(Payload(*e));
            e = e->next;
        } while (e != head);
    }
    s.saved = true;
    for (int i = 0; i < active->activeCount; ++i)
        if (MoveGroup* o = active->active[static_cast<size_t>(i)]->ownGroup) t.holder[static_cast<size_t>(o->index)] = static_cast<int16_t>(record);
    // The requesting axis's own group is registered separately, so it holds the record whether or
    // not the loop reached it.
    t.holder[static_cast<size_t>(own.index)] = static_cast<int16_t>(record);
    return 0;
}

// Without a held record this answers 0 and changes nothing. The moves go back to the group they
// were saved from, which need not be the axis's own.
uint16_t Restore(MoveGroup& own) {
    SaveTable& t = Saves();
    const int record = t.holder[static_cast<size_t>(own.index)];
    if (record < 0) return 0;
    SavedGroup& s = t.records[static_cast<size_t>(record)];
    // Checked before anything is altered, so after a refusal the copy is intact and the restore
    // can be tried again.
    for (int i = 0; i < s.activeCount; ++i)
        if (s.active[static_cast<size_t>(i)]->activeGroup.load() != nullptr) return kErrBufferNotEmpty;
    MoveGroup& g = Moves().groups[static_cast<size_t>(s.group)];
    if (g.buffer.head == nullptr) return kErrHeap;
    ClearAll(g);
    g.profileMode = s.profileMode;
    g.feedrateMode = s.feedrateMode;
    g.contourMode = s.contourMode;
    g.feedrateOverride = s.feedrateOverride;
    g.feedrateSecond = s.feedrateSecond;
    g.contour = s.contour;
    g.knifeMode = s.knifeMode;
    g.knifeStatus = s.knifeStatus;
    g.buffer.id = s.bufferId;
    g.buffer.low = s.low;
    g.buffer.idLast = s.idLast;
    Place(g.superimposed, s.superimposed);
    Place(g.offset, s.offset);
    // In ring order from the head; the write entry follows the last move put back.
    MoveEntry* e = g.buffer.head;
    MoveEntry* write = g.buffer.head;
    // Saved kinds of move, move, 0, 0 leave write at the third entry; a full ring brings it round
    // to the head, and a ring without moves leaves it there. The size bound keeps the walk from
    // lapping the ring.
    for (size_t i = 0; i < s.ring.size() && i < static_cast<size_t>(g.buffer.size); ++i, e = e->next) {
        Place(*e, s.ring[i]);
        if (e->kind != 0) write = e->next;
    }
    g.buffer.write = write;
    g.buffer.recount();
    g.activeCount = s.activeCount;
    g.active = s.active;
    // GroupSupervision reads activeGroup without the profiler mutex, so the group's axis list is
    // filled in before any axis points to the group.
    for (int i = 0; i < s.activeCount; ++i) g.active[static_cast<size_t>(i)]->activeGroup.store(&g);
    // A copy serves once: a second restore finds no holder and does nothing.
    Discard(record);
    return 0;
}

}  // namespace

// Takes no lock itself, while the handlers reach the same table under the profiler mutex.
void ClearSaves() { Saves() = SaveTable{}; }

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t ReadSavedBuffer(const uint32_t* args, uint32_t* reply) {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.driveKind == 1) return kErrRemoteData;
        if (a.ownGroup == nullptr) return kErrNotInFrame;
        const int record = Saves().holder[static_cast<size_t>(a.ownGroup->index)];
        // Answers 1 for each axis whose own group holds the record, not just the one that asked
        // for the save.
        reply[0] = record >= 0 && Saves().records[static_cast<size_t>(record)].saved ? 1 : 0;
        return 0;
    });
}

uint16_t WriteSavedBuffer(const uint32_t* args) {
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.driveKind == 1) return kErrRemoteData;
        if (a.ownGroup == nullptr) return kErrNotInFrame;
        switch (args[1]) {
            case 0: return Restore(*a.ownGroup);
            case 1: return Save(*a.ownGroup, a.activeGroup.load());
            default: {
                // Any value other than 0 and 1 discards the copy, also for the other axes that
                // share it; with none held it still answers 0.
                const int record = Saves().holder[static_cast<size_t>(a.ownGroup->index)];
                if (record >= 0) Discard(record);
                return 0;
            }
        }
    });
}

}  // namespace vm::simvanta::handlers
