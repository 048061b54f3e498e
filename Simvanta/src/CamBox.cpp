// The cam box channels and their tick step (see CamBox.h).
#include "CamBox.h"

#include "MasterSource.h"
#include "PositionCompare.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Errors.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::cambox {

namespace {

// Switches a digital output as a position source travels through a channel's table of distances.
// Step copies the source under the lock, reads its movement without the lock, then takes the lock
// again and lets Cross turn the movement into at most one point. Apply switches the output once
// the lock is free. AllocateTable sizes a table and WriteTable fills it, in that order, and a
// channel must be off for its table to be replaced. Initialise installs Step as a tick hook.
constexpr uint16_t kErrRange = 3;

// What a channel's step does to its output, done after the lock is released.
struct OutputAction {
    int bank = -1;
    uint32_t mask = 0;
    int kind = 0;  // 1 clear, 2 toggle, 3 set
};

void Apply(const OutputAction& a) {
    // A default action has bank -1 and ends here, so Step can apply both of its actions without
    // asking whether either was filled in.
    if (a.bank < 0 || a.mask == 0) return;
    switch (a.kind) {
        case 1: digital::SetOutputs(a.bank, a.mask, false); break;
        // The masked outputs toggle as one group: they go on only when all of them are off,
        // otherwise all go off.
        case 2: digital::SetOutputs(a.bank, a.mask, (digital::OutputState(a.bank) & a.mask) == 0); break;
        case 3: digital::SetOutputs(a.bank, a.mask, true); break;
        default: break;
    }
}

// One channel, under the lock: the points crossed since the last tick (-1 when more than one).
int Cross(CamBoxChannel& c, float d) {
    // accumulated is the distance gone into the present table entry. With distances {100, 50},
    // index 0 and 90 accumulated, a movement of 20 gives 110, which passes the 100 and leaves 10
    // in entry 1. A movement of -30 from there gives -20, which steps back to entry 0 at 80.
    c.accumulated += d;
    const auto size = static_cast<int32_t>(c.table.size());
    int crossed = 0;
    auto disable = [&] { c.mode = static_cast<int16_t>(c.mode & ~1); };
    if (c.accumulated >= 0) {
        // Landing exactly on a distance is not yet a crossing; the next movement forward makes it
        // one.
        while ((c.mode & 1) != 0 && c.accumulated > c.table[static_cast<size_t>(c.index)]) {
            c.accumulated -= c.table[static_cast<size_t>(c.index)];
            ++crossed;
            if (++c.index >= size) {
                c.index = 0;
                if ((c.mode & 8) == 0) disable();
            }
            if (crossed > 1) break;
        }
    } else {
        while ((c.mode & 1) != 0 && c.accumulated < 0) {
            ++crossed;
            if (--c.index < 0) {
                // Going back past the start of a non-cyclic table ends the channel, but it still
                // counts as a crossing.
                if ((c.mode & 8) == 0) {
                    c.index = 0;
                    disable();
                    break;
                }
                c.index = size - 1;
            }
            c.accumulated += c.table[static_cast<size_t>(c.index)];
            if (crossed > 1) break;
        }
    }
    return crossed > 1 ? -1 : crossed;
}

}  // namespace

CamBoxData& CamBoxes() {
    // Allocated once and not deleted, so the lock and the channels are not destroyed with the
    // other statics at program exit.
    static CamBoxData* data = new CamBoxData;
    return *data;
}

void Initialise() {
    CamBoxData& d = CamBoxes();
    {
        std::lock_guard<std::mutex> hold(d.lock);
        for (CamBoxChannel& c : d.channels) c = CamBoxChannel{};
    }
    compare::Clear();
    FirmwareTickHooks().camBoxStep = &Step;
    FirmwareTickHooks().camBoxStill = [] {
        CamBoxData& d = CamBoxes();
        std::lock_guard<std::mutex> hold(d.lock);
        for (const CamBoxChannel& c : d.channels)
            if ((c.mode & 1) != 0 && !c.table.empty()) return false;
        return compare::AllOff();
    };
}

void Step() {
    CamBoxData& d = CamBoxes();
    const uint32_t now = Controller().ControllerTimeMs();
    for (int i = 0; i < kChannels; ++i) {
        moves::MasterSource source;
        float last = 0;
        {
            std::lock_guard<std::mutex> hold(d.lock);
            const CamBoxChannel& c = d.channels[static_cast<size_t>(i)];
            if ((c.mode & 1) == 0 || c.table.empty()) continue;
            source = c.source;
            last = c.last;
        }
        const moves::MasterReading r = moves::MasterMovement(source, last);
        OutputAction pulseEnd, point;
        bool skipped = false;
        {
            std::lock_guard<std::mutex> hold(d.lock);
            CamBoxChannel& c = d.channels[static_cast<size_t>(i)];
            // The lock was free while the source was read, so the channel may have been disabled
            // or lost its table; Cross needs a table entry at index.
            if ((c.mode & 1) == 0 || c.table.empty()) continue;
            // The unsigned difference stays right when the millisecond counter wraps: from
            // 0xFFFFFFF0 to 0x0000000A is 26 ms. A width of 0 means that no time ends the pulse.
            if (c.pulsing && c.pulseWidth != 0 && now - c.pulseStart >= static_cast<uint32_t>(c.pulseWidth)) {
                c.pulsing = false;
                pulseEnd = {c.outputBank, c.outputMask, 1};
            }
            c.last = r.present;
            const int crossed = Cross(c, r.movement);
            // One tick can show only one point on the output, so passing two stops the channel
            // with a warning instead of losing a switch unnoticed.
            if (crossed < 0) {
                c.mode = static_cast<int16_t>(c.mode & ~1);
                skipped = true;
            } else if (crossed == 1) {
                if ((c.mode & 2) != 0) {
                    point = {c.outputBank, c.outputMask, 2};
                } else if ((c.mode & 4) != 0) {
                    point = {c.outputBank, c.outputMask, 3};
                    c.pulseStart = now;
                    c.pulsing = true;
                }
            }
        }
        // The old pulse is cleared before the new point acts, so a pulse that starts in the same
        // tick leaves the output on.
        Apply(pulseEnd);
        Apply(point);
        if (skipped) errors::RaiseControllerWarning(kWarnSkipped);
    }
    compare::Step();
}

uint16_t AllocateTable(int32_t channel, int32_t n) {
    if (channel < 0 || channel >= kChannels || n < 0) return kErrRange;
    CamBoxData& d = CamBoxes();
    moves::TableWords old;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        CamBoxChannel& c = d.channels[static_cast<size_t>(channel)];
        if ((c.mode & 1) != 0) return kErrRange;
        // From here until the new table is swapped in, the channel's table is empty, so Step
        // passes it over and WriteCamBox refuses to enable it. The old table is gone even if
        // NewTable then reports an error.
        old.swap(c.table);
    }
    // Freed and made outside the lock the tick takes.
    old = moves::TableWords{};
    moves::TableWords fresh;
    const uint16_t e = moves::NewTable(n, &fresh);
    std::lock_guard<std::mutex> hold(d.lock);
    CamBoxChannel& c = d.channels[static_cast<size_t>(channel)];
    // Checked again because another caller may have set up and enabled the channel while the lock
    // was free.
    if ((c.mode & 1) != 0) return kErrRange;
    c.table.swap(fresh);
    return e;
}

uint16_t WriteTable(int32_t channel, int32_t first, const float* values, int32_t count) {
    if (channel < 0 || channel >= kChannels || first < 0 || count < 0) return kErrRange;
    CamBoxData& d = CamBoxes();
    moves::MasterSource source;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        source = d.channels[static_cast<size_t>(channel)].source;
    }
    const float scale = moves::MasterScale(source);
    std::lock_guard<std::mutex> hold(d.lock);
    CamBoxChannel& c = d.channels[static_cast<size_t>(channel)];
    // Added in 64 bits, since a large first plus count could overflow int32 and pass the test.
    if (static_cast<int64_t>(first) + count > static_cast<int64_t>(c.table.size())) return kErrRange;
    for (int32_t k = 0; k < count; ++k) c.table[static_cast<size_t>(first + k)] = values[k] * scale;
    return 0;
}

void FreeTables() {
    CamBoxData& d = CamBoxes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (CamBoxChannel& c : d.channels) {
        c.table = moves::TableWords{};
        // With bit 0 cleared, the next enable counts as off to on in WriteCamBox and starts at
        // index 0, which suits a new table of any length.
        c.mode = static_cast<int16_t>(c.mode & ~1);
    }
}

}  // namespace vm::simvanta::cambox
