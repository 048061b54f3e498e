// Event types, host event state and delivery, event-source rings and the timer event.
#include "Simvanta/Events.h"

#include <array>
#include <atomic>
#include <mutex>

#include "Simvanta/Errors.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta {

namespace {

// Bounds data0 for kEventInputs, so valid banks are 0 to 23. The banks array in HostEventState
// needs at least this many words, because Merge, Remove and Take index it up to this limit.
constexpr int kEventBanks = 24;

// The counters run freely and are reduced modulo the size only on use, so the size must be a power
// of two no larger than 256 for the uint8_t wrap to stay in step. Equal counters mean empty, which
// leaves room for one entry less than the size: with 16 slots, 15 unread entries fit and a
// sixteenth push drops the oldest.
struct Ring {
    struct Entry {
        int16_t kind = 0;
        int16_t data = 0;
        int16_t spare = 0;
    };
    std::array<Entry, kEventRingEntries> entries{};
    uint8_t write = 0;
    uint8_t read = 0;

    // The mask also corrects a negative difference after write has wrapped: with 16 slots, write 2
    // and read 254 give -252 & 15 = 4.
    int count() const { return (write - read) & (kEventRingEntries - 1); }
};

struct EventState {
    std::array<bool, kEventTypes> disabled{};
    ProgramEventTable program;
    std::array<HostEventState, kEventTypes> host{};
    // Mirrors whether some host entry is pending, so AnyHostPending and DeliverOne can test it
    // without taking the mutex. Code that drops a pending flag has to call RecomputePending
    // afterwards.
    std::atomic<bool> anyPending{false};
    std::array<Ring, 2> rings{};
    std::atomic<uint32_t> timerPeriod{0};
    std::atomic<uint32_t> timerLast{0};
};

// The function-local static is built on first use, and the language makes that construction
// thread-safe.
EventState& Evts() {
    static EventState state;
    return state;
}

// The host event state is changed only under the atomic-section mutex.
std::unique_lock<vm::sys::RecursiveMutex> Atomic() { return std::unique_lock<vm::sys::RecursiveMutex>(Controller().atomicMutex()); }

bool ValidType(int type) { return type >= 0 && type < kEventTypes; }

// These types accumulate single bits numbered 0 to 95 in three 32-bit words, so data0 is a bit
// number for them and not a mask.
bool IsSetType(int type) { return type == 12 || type == 13 || type == 14 || type == 17 || type == 20; }

bool HoldsData(const HostEventState& h, int type) {
    if (type == kEventInputs) {
        for (uint32_t b : h.banks)
            if (b != 0) return true;
        return false;
    }
    if (IsSetType(type)) return (h.set[0] | h.set[1] | h.set[2]) != 0;
    return h.word != 0;
}

// Folds a new occurrence into what is still undelivered, so repeats before a delivery collapse
// into one. For a set type, data0 = 40 sets bit 8 of set[1]. Out-of-range banks and bit numbers
// add no data. The caller holds the mutex.
void Merge(HostEventState& h, int type, int32_t data0, int32_t data1) {
    if (type == kEventInputs) {
        if (data0 >= 0 && data0 < kEventBanks) h.banks[data0] |= static_cast<uint32_t>(data1);
    } else if (IsSetType(type)) {
        if (data0 >= 0 && data0 < 96) h.set[data0 / 32] |= 1u << (data0 % 32);
    } else if (type == kEventRaisedByProgram) {
        // Assigned and not ORed: the latest value replaces the earlier one.
        h.word = static_cast<uint32_t>(data0);
    } else {
        h.word |= static_cast<uint32_t>(data0);
    }
}

// Undoes Merge bit by bit, leaving other accumulated bits in place; clearing mask 1 from word 5
// leaves 4.
void Remove(HostEventState& h, int type, int32_t data0, int32_t data1) {
    if (type == kEventInputs) {
        if (data0 >= 0 && data0 < kEventBanks) h.banks[data0] &= ~static_cast<uint32_t>(data1);
    } else if (IsSetType(type)) {
        if (data0 >= 0 && data0 < 96) h.set[data0 / 32] &= ~(1u << (data0 % 32));
    } else if (type == kEventRaisedByProgram) {
        h.word = 0;
    } else {
        h.word &= ~static_cast<uint32_t>(data0);
    }
}

// The data one delivery takes, removed from the accumulator.
void Take(HostEventState& h, int type, int32_t* data0, int32_t* data1) {
    *data0 = 0;
    *data1 = 0;
    // These types hand over the whole accumulated word at once, so nothing is left for a second
    // delivery.
    if (type == 2 || type == 6 || type == 9 || type == 11 || type == 18) {
        *data0 = static_cast<int32_t>(h.word);
        h.word = 0;
    } else if (type == kEventInputs) {
        // One delivery can name only one bank, so the lowest non-empty bank goes out with all its
        // bits and the others stay for later deliveries.
        for (int b = 0; b < kEventBanks; ++b) {
            if (h.banks[b] == 0) continue;
            *data0 = b;
            *data1 = static_cast<int32_t>(h.banks[b]);
            h.banks[b] = 0;
            break;
        }
    } else if (IsSetType(type)) {
        // Likewise one bit number per delivery, lowest first: with bits 3 and 40 set, 3 goes out
        // now and 40 next time.
        for (int bit = 0; bit < 96; ++bit) {
            if ((h.set[bit / 32] & (1u << (bit % 32))) == 0) continue;
            *data0 = bit;
            h.set[bit / 32] &= ~(1u << (bit % 32));
            break;
        }
    } else {
        // The remaining types report only that they happened, so both data values stay 0.
        h.word = 0;
    }
}

// The caller holds the mutex, so the flag cannot be stored from a half-changed table.
void RecomputePending(EventState& s) {
    bool any = false;
    for (const HostEventState& h : s.host) any = any || h.pending;
    s.anyPending.store(any);
}

// Sources 1 and 11 share the first ring, so pushes and pops through either number act on the same
// entries.
Ring* RingOf(int source) {
    if (source == 1 || source == 11) return &Evts().rings[0];
    if (source == 5) return &Evts().rings[1];
    return nullptr;
}

}  // namespace

// A type without a mask bit yields 0, so ORing it into a mask has no effect.
uint32_t ProgramEventBit(int type) {
    switch (type) {
        case 0: case 1: case 2: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
        case 17: case 18: case 20:
            return 1u << type;
        default:
            return 0;
    }
}

uint32_t HostEventBit(int type) {
    if (type == 4 || type == 5) return 1u << type;
    return ProgramEventBit(type);
}

namespace events {

void Initialise() {
    EventState& s = Evts();
    auto hold = Atomic();
    s.disabled.fill(false);
    s.program = ProgramEventTable{};
    s.host.fill(HostEventState{});
    s.anyPending.store(false);
    s.rings.fill(Ring{});
    s.timerPeriod.store(0);
    s.timerLast.store(0);
}

// The table is copied, so the caller's struct need not outlive the call. Null puts back a default
// table.
void RegisterProgram(const ProgramEventTable* table) {
    auto hold = Atomic();
    Evts().program = table ? *table : ProgramEventTable{};
}

// A disabled type is dropped here, not kept for later. A handler installed by the program takes
// the event in place of the host, so one occurrence never goes to both.
void Raise(int type, int32_t data0, int32_t data1) {
    if (!ValidType(type) || Evts().disabled[type]) return;
    EventState& s = Evts();
    if (s.program.installed[type] && s.program.raise) {
        s.program.raise(type, data0, data1);
        return;
    }
    HostPend(type, data0, data1);
}

void Clear(int type, int32_t data0, int32_t data1) {
    if (!ValidType(type) || Evts().disabled[type]) return;
    EventState& s = Evts();
    if (s.program.installed[type] && s.program.clear) {
        s.program.clear(type, data0, data1);
        return;
    }
    HostClear(type, data0, data1);
}

// Does not test the disabled flag, which Raise checks before coming here. An event the host has
// not installed is discarded.
void HostPend(int type, int32_t data0, int32_t data1) {
    if (!ValidType(type)) return;
    EventState& s = Evts();
    auto hold = Atomic();
    HostEventState& h = s.host[type];
    if (!h.installed) return;
    Merge(h, type, data0, data1);
    // Set even when Merge stored no data, since some types carry none.
    h.pending = true;
    s.anyPending.store(true);
}

void HostClear(int type, int32_t data0, int32_t data1) {
    if (!ValidType(type)) return;
    EventState& s = Evts();
    {
        auto hold = Atomic();
        HostEventState& h = s.host[type];
        if (!h.installed) return;
        Remove(h, type, data0, data1);
        // A partial clear leaves the event pending for the data that remains.
        if (!HoldsData(h, type)) h.pending = false;
        RecomputePending(s);
    }
    // The clear notice, which the event keyword refuses (only 1 signals an event).
    const uint32_t notice[] = {4, static_cast<uint32_t>(type), static_cast<uint32_t>(data0), static_cast<uint32_t>(data1)};
    Controller().InternalSend(kKeywordExternalEvent, 0x83, notice);
}

// Installing again starts from a fresh state, so accumulated data and the pending and in-progress
// marks are discarded. A value of 0 uninstalls the event.
void HostInstall(int type, int32_t value) {
    if (!ValidType(type)) return;
    EventState& s = Evts();
    auto hold = Atomic();
    HostEventState& h = s.host[type];
    h = HostEventState{};
    h.value = value;
    h.installed = value != 0;
    RecomputePending(s);
}

// Lets DeliverOne pick this type again; data merged while it was in progress is still waiting.
void HostAcknowledge(int type) {
    if (!ValidType(type)) return;
    auto hold = Atomic();
    Evts().host[type].inProgress = false;
}

HostEventState HostState(int type) {
    if (!ValidType(type)) return {};
    auto hold = Atomic();
    return Evts().host[type];
}

bool AnyHostPending() { return Evts().anyPending.load(); }

bool Disabled(int type) { return ValidType(type) && Evts().disabled[type]; }

uint32_t DisabledMask() {
    uint32_t mask = 0;
    for (int t = 0; t < kEventTypes; ++t)
        if (Evts().disabled[t]) mask |= HostEventBit(t);
    return mask;
}

void SetDisabledMask(uint32_t mask) {
    for (int t = 0; t < kEventTypes; ++t) {
        const uint32_t bit = HostEventBit(t);
        // Types without a bit keep their present setting, because the mask cannot express them.
        if (bit != 0) Evts().disabled[t] = (mask & bit) != 0;
    }
}

uint32_t ProgramPendingMask() {
    auto fn = Evts().program.pendingMask;
    return fn ? fn() : 0;
}

uint32_t HostPendingMask() {
    auto hold = Atomic();
    uint32_t mask = 0;
    for (int t = 0; t < kEventTypes; ++t)
        if (Evts().host[t].pending) mask |= HostEventBit(t);
    return mask;
}

uint32_t PendingMask() { return ProgramPendingMask() | HostPendingMask(); }

uint32_t ActiveMask() {
    uint32_t mask = 0;
    // The program's callback runs before the mutex is taken.
    if (auto fn = Evts().program.activeMask) mask = fn();
    auto hold = Atomic();
    for (int t = 0; t < kEventTypes; ++t)
        if (Evts().host[t].inProgress) mask |= HostEventBit(t);
    return mask;
}

bool SourceHasRing(int source) { return RingOf(source) != nullptr; }

// Kind and data are stored as 16 bits, so 70000 is kept as 4464, while the log record gets the
// full values. Returns -1 for a source without a ring.
int SourcePush(int source, int32_t kind, int32_t data) {
    Ring* ring = RingOf(source);
    if (ring == nullptr) return -1;
    {
        auto hold = Atomic();
        ring->entries[ring->write % kEventRingEntries] = {static_cast<int16_t>(kind), static_cast<int16_t>(data), 0};
        ring->write = static_cast<uint8_t>(ring->write + 1);
        // A full ring drops its oldest entry.
        if (ring->count() == 0) ring->read = static_cast<uint8_t>(ring->read + 1);
    }
    if (kind != 12) {
        const int16_t logKind = source == 1 ? 110 : source == 5 ? 114 : 0;
        const int32_t words[] = {data};
        errors::LogRecord(logKind, kind, -1, -1, words);
    }
    return 0;
}

int SourceCount(int source) {
    Ring* ring = RingOf(source);
    if (ring == nullptr) return 0;
    auto hold = Atomic();
    return ring->count();
}

int32_t SourcePeek(int source) {
    Ring* ring = RingOf(source);
    if (ring == nullptr) return 0;
    auto hold = Atomic();
    return ring->count() == 0 ? 0 : ring->entries[ring->read % kEventRingEntries].kind;
}

// Returns only the data and consumes the entry, so a caller that needs the kind must use
// SourcePeek first.
int32_t SourcePop(int source) {
    Ring* ring = RingOf(source);
    if (ring == nullptr) return -1;
    auto hold = Atomic();
    if (ring->count() == 0) return -1;
    const int32_t data = ring->entries[ring->read % kEventRingEntries].data;
    ring->read = static_cast<uint8_t>(ring->read + 1);
    return data;
}

uint32_t TimerPeriod() { return Evts().timerPeriod.load(); }

void SetTimerPeriod(uint32_t periodMs, uint32_t nowMs) {
    // The start time is stored before the period, so a TimerStep that sees a newly enabled period
    // also sees its start.
    Evts().timerLast.store(nowMs);
    Evts().timerPeriod.store(periodMs);
}

void TimerStep(uint32_t nowMs) {
    EventState& s = Evts();
    const uint32_t period = s.timerPeriod.load();
    // Unsigned subtraction survives the clock's wrap: now 5 and last 0xFFFFFFFB give 10 ms
    // elapsed.
    if (period == 0 || nowMs - s.timerLast.load() < period) return;
    // Restarts from now, so missed periods are not made up: with period 10 and last 100, a step at
    // 125 raises one event and the next is due at 135.
    s.timerLast.store(nowMs);
    Raise(kEventTimer, 0, 0);
}

uint32_t TimerDueIn(uint32_t nowMs) {
    const EventState& s = Evts();
    const uint32_t period = s.timerPeriod.load();
    // A stopped timer reports the largest value, so it never shortens a wait taken as a minimum.
    if (period == 0) return UINT32_MAX;
    const uint32_t since = nowMs - s.timerLast.load();
    return since >= period ? 0 : period - since;
}

bool NothingPending() {
    return !AnyHostPending() && PendingMask() == 0 && Evts().rings[0].count() == 0 && Evts().rings[1].count() == 0;
}

// Raises again on each call while a ring still holds entries, so the event repeats until they are
// popped.
void SourcesStep() {
    // The rings are read without the mutex: a count seen one tick late only delays the event.
    if (Evts().rings[0].count() > 0) Raise(kEventSourceEntries, 1, 0);
    if (Evts().rings[1].count() > 0) Raise(kEventSourceEntries, 16, 0);
}

// Sends at most one event per call, in three stages: choose and take the data under the mutex,
// send without this hold, then settle the result under it again. Lower type numbers go first, and
// a type in progress is skipped until HostAcknowledge.
void DeliverOne() {
    EventState& s = Evts();
    if (!s.anyPending.load()) return;
    int type = -1;
    int32_t data0 = 0, data1 = 0;
    {
        auto hold = Atomic();
        for (int t = 0; t < kEventTypes && type < 0; ++t)
            if (s.host[t].pending && !s.host[t].inProgress) type = t;
        if (type < 0) return;
        HostEventState& h = s.host[type];
        Take(h, type, &data0, &data1);
        s.anyPending.store(false);
        h.pending = false;
        // Marked before the send, so an acknowledgement arriving during the send is not
        // overwritten afterwards and no second call picks the same type.
        h.inProgress = true;
    }
    const uint32_t words[] = {1, static_cast<uint32_t>(type), static_cast<uint32_t>(data0), static_cast<uint32_t>(data1)};
    const bool sent = Controller().InternalSend(kKeywordExternalEvent, 0x83, words) == 0;
    auto hold = Atomic();
    HostEventState& h = s.host[type];
    if (sent) {
        // Banks or set bits left behind by Take need another delivery, which waits for the
        // acknowledgement.
        if ((type == kEventInputs || IsSetType(type)) && HoldsData(h, type)) h.pending = true;
    } else {
        h.pending = true;
        h.inProgress = false;
        // Puts the taken data back beside whatever arrived meanwhile: for a type that sends its
        // mask, 5 taken and 2 newly merged become 7.
        Merge(h, type, data0, data1);
    }
    RecomputePending(s);
}

}  // namespace events

}  // namespace vm::simvanta
