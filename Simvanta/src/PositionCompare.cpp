// Position compare (see PositionCompare.h).
#include "PositionCompare.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "AxisData.h"
#include "Simvanta/DigitalIo.h"

namespace vm::simvanta::compare {

namespace {

// Bit n: channel n is on. The tick reads it first, so an unused compare costs one load.
std::atomic<uint32_t> g_enabled{0};

struct Switch {
    int bank = -1;
    uint32_t mask = 0;
    bool on = false;
};

}  // namespace

void SetEnabled(int axis, bool on) {
    if (axis < 0 || axis >= kChannels) return;
    const uint32_t bit = 1u << axis;
    if (on)
        g_enabled.fetch_or(bit);
    else
        g_enabled.fetch_and(~bit);
}

bool Enabled(int axis) { return axis >= 0 && axis < kChannels && ((g_enabled.load() >> axis) & 1u) != 0; }

void Clear() { g_enabled.store(0); }

bool AllOff() { return g_enabled.load() == 0; }

void Step() {
    const uint32_t enabled = g_enabled.load();
    if (enabled == 0) return;
    std::array<Switch, kChannels> switches{};
    {
        axes::AxisData& d = axes::Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        for (int n = 0; n < kChannels; ++n) {
            if (((enabled >> n) & 1u) == 0) continue;
            const axes::AxisRecord* a = axes::AxisOf(d, n);
            if (a == nullptr || !a->localDrive || (a->config != 1 && a->config != 2)) continue;
            const axes::LocalDriveRecord& l = *a->localDrive;
            if (l.auxOutput.bit < 0) continue;
            const int32_t low = std::min(l.comparePos[0], l.comparePos[1]);
            const int32_t high = std::max(l.comparePos[0], l.comparePos[1]);
            const int32_t at = a->posCounts.load();
            switches[static_cast<size_t>(n)] = {l.auxOutput.bank, static_cast<uint32_t>(l.auxOutput.mask),
                                                at >= low && at <= high};
        }
    }
    // The outputs are switched after the axis lock is released, and only when they change.
    for (const Switch& s : switches) {
        if (s.bank < 0 || s.mask == 0) continue;
        const bool now = (digital::OutputState(s.bank) & s.mask) != 0;
        if (now != s.on) digital::SetOutputs(s.bank, s.mask, s.on);
    }
}

}  // namespace vm::simvanta::compare
