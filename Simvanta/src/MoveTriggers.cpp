// The move-start triggers and the group requests of the drive supervision (the tick, on the
// housekeeper thread).
#include "MoveTriggers.h"

#include "MoveData.h"
#include "Simvanta/Capture.h"
#include "Simvanta/Encoders.h"

namespace vm::simvanta::moves {

namespace {

using axes::AxisRecord;
using axes::Wrap;

constexpr uint16_t kModeLatch = 2, kModeInput = 4, kModeRising = 16, kModeFalling = 32, kModeSentinel = 256;

const AxisRecord* AxisNumbered(int n) {
    if (n < 0 || n >= axes::kAxes) return nullptr;
    const AxisRecord* a = axes::Axes().table[static_cast<size_t>(n)].get();
    return a != nullptr && a->config != 0 ? a : nullptr;
}

// A difference or threshold of a source folded into its range.
float Fold(float x, int64_t range) {
    if (range == 0) return Wrap(x);
    const auto full = static_cast<float>(range);
    if (x < -full / 2) return x + full;
    if (x > full / 2) return x - full;
    return x;
}

// The position crossing: rising (mode bit 4) fires once the source reaches the threshold after it
// was seen below it, falling (bit 5) once the source was seen at or below it.
bool Crossing(axes::TriggerBlock& t) {
    TriggerSample s;
    if (!TriggerSourceValue(t, &s)) return false;
    const float c = s.value, p = t.previous;
    const float d = Fold(c - p, s.range);
    const float threshold = Fold(t.value * s.scale - s.speed * t.time, s.range);
    bool fire = false;
    if ((t.mode & kModeRising) != 0 && d > 0) {
        if (t.crossing == 0) {
            if (p < threshold || c < p) t.crossing = 1;
        } else if (c >= threshold || c < p) {
            t.crossing = 0;
            fire = true;
        }
    }
    if ((t.mode & kModeFalling) != 0 && d < 0) {
        if (t.crossing == 0) {
            if (p <= threshold || c > p) {
                t.crossing = 1;
                fire = true;
            }
        } else if (p > threshold || c > p) {
            t.crossing = 0;
        }
    }
    t.previous = c;
    return fire;
}

bool Triggered(AxisRecord& a) {
    axes::LocalDriveRecord& l = *a.localDrive;
    axes::TriggerBlock& t = l.trigger;
    bool fire = false;
    if ((t.mode & kModeLatch) != 0 && (l.latchEvents.exchange(0) & static_cast<uint32_t>(t.latchMask)) != 0) fire = true;
    if ((t.mode & kModeInput) != 0 && t.input.bit >= 0 && t.input.bank >= 0 && t.input.bank < axes::kBanks &&
        (l.pendingInputs[static_cast<size_t>(t.input.bank)].load() & static_cast<uint32_t>(t.input.mask)) != 0)
        fire = true;
    if ((t.mode & (kModeRising | kModeFalling)) != 0 && Crossing(t)) fire = true;
    if ((t.mode & kModeSentinel) != 0 && sentinels::ConditionTrue(t.channel)) fire = true;
    return fire;
}

}  // namespace

bool TriggerSourceValue(const axes::TriggerBlock& t, TriggerSample* out) {
    switch (t.source) {
        case 0:
        case 4: {
            const AxisRecord* a = AxisNumbered(t.channel);
            if (a == nullptr) return false;
            out->value = t.source == 0 ? a->pos.load() : a->demandBase.load();
            out->speed = t.source == 0 ? a->vel.load() : a->demandSpeed.load();
            out->scale = a->posScale;
            return true;
        }
        case 1:
        case 6: {
            encoders::ChannelReading r;
            if (!(t.source == 1 ? encoders::EncoderReading(t.channel, &r) : encoders::PulseDirectionReading(t.channel, &r))) return false;
            out->value = static_cast<float>(r.position);
            out->speed = static_cast<float>(r.velocityCounts);
            out->scale = r.scale;
            out->range = r.range;
            return true;
        }
        default: return false;
    }
}

namespace {

// Whether an axis of the group other than a has its drive's suspend word set.
bool OtherAxisSuspended(const MoveGroup& g, const AxisRecord& a) {
    for (int i = 0; i < g.activeCount; ++i) {
        const AxisRecord* b = g.active[static_cast<size_t>(i)];
        if (b != nullptr && b != &a && b->localDrive && (b->localDrive->suspendWord & 1) != 0) return true;
    }
    return false;
}

}  // namespace

void GroupSupervision(AxisRecord& a, const SupervisionStep& step) {
    MoveGroup* g = a.activeGroup.load();
    if (step.operationSteps) {
        // The triggers run (and keep their source values) with or without a group.
        const bool fire = a.localDrive && Triggered(a);
        if (g != nullptr) {
            if (fire || step.newSetPoint) g->startRequested.store(true);
            // The group holds while any of its axes is asked to: an axis that is not does not
            // release the hold another one asked for.
            if (step.halt || OtherAxisSuspended(*g, a))
                g->groupRequests.fetch_or(kRequestSuspend);
            else
                g->groupRequests.fetch_and(~kRequestSuspend);
        }
    }
    if (g == nullptr || !a.localDrive) return;
    if (step.rowsState == 7) g->groupRequests.fetch_or(static_cast<uint32_t>(a.localDrive->stopMode));
    if (step.rowsState == 15) {
        if ((step.errorWord & 2) != 0)
            g->groupRequests.fetch_or(kRequestCancel);
        else if ((step.errorWord & 8) != 0)
            g->groupRequests.fetch_or(kRequestStop | kRequestStopErrorDecel);
    }
}

}  // namespace vm::simvanta::moves
