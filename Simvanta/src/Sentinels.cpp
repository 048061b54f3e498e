// The sentinels' tick step: each sentinel with an action mode and a source is evaluated every
// `period` ticks; when its condition becomes true its action runs once, and in mode 2 an output
// or suspend action is undone when the condition ends. The actions run after the sentinels'
// lock is let go, each through the module that owns its target, which checks again that the
// target still exists.
#include <algorithm>
#include <vector>

#include "AxisData.h"
#include "AxisDrive.h"
#include "CaptureData.h"
#include "MoveData.h"
#include "SentinelData.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Events.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::sentinels {

namespace {

using capture::SampleDescriptor;
using capture::SampleKind;

// A copy of what the action needs, so Run works without the sentinels' lock even if a keyword
// changes the channel meanwhile.
struct PendingAction {
    int16_t action;
    int16_t parameter;
    bool undo;
};

// Takes the axes' lock, and the keyword writes get here with the sentinels' lock held. Code that
// holds the axes' lock must therefore not take the sentinels' lock.
bool AxisExists(int32_t axis) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const axes::AxisRecord* a = axes::AxisOf(d, axis);
    return a != nullptr && a->config != 0;
}

void CancelGroupMoves(int axis) {
    // The profiler mutex comes before the axes' lock; keep this order, since the reverse elsewhere
    // could deadlock.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const axes::AxisRecord* a = axes::AxisOf(d, axis);
    if (a == nullptr || a->config == 0) return;
    // Only a request bit is set; the moves are not touched here. An axis without an active group
    // is passed over.
    if (moves::MoveGroup* g = a->activeGroup.load()) g->groupRequests.fetch_or(moves::kRequestCancel);
}

// The codes the keywords answer are not kept: the sentinel has no one to report them to.
void Run(const PendingAction& p) {
    const auto axis = static_cast<uint32_t>(p.parameter);
    switch (p.action) {
        case kSetOutput: {
            digital::Point point;
            // The action switches the output on and its undo switches it off. A parameter that no
            // longer decodes does nothing.
            if (digital::DecodeOutput(p.parameter, &point) == 0) digital::SetOutputs(point.bank, point.mask, !p.undo);
            break;
        }
        case kEvent10: case kEvent11:
            events::Raise(p.action == kEvent10 ? kEventRaisedByHost : kEventRaisedByProgram, p.parameter, 0);
            break;
        case kSuspend: {
            // The words are laid out as the keyword expects them: the axis, then 1 to suspend or 0
            // to undo it.
            const uint32_t args[2] = {axis, p.undo ? 0u : 1u};
            handlers::WriteSuspend(args);
            break;
        }
        case kQuickStop: {
            // Here the axis is the second word, the reverse of the suspend call above.
            const uint32_t args[2] = {1, axis};
            handlers::WriteDoStop(args);
            break;
        }
        case kDisable:
            // The disable keyword would wait for the drive's handshake, which only this tick gives.
            axes::RequestDisable(axes::CollectBlocks(p.parameter));
            break;
        case kCancelGroup: CancelGroupMoves(p.parameter); break;
        default: break;
    }
}

// The condition of one evaluation; false also when a source has nothing to sample.
bool Evaluate(SentinelChannel& s, bool* sampled) {
    uint32_t w1 = 0;
    *sampled = capture::TakeSample(s.sample1, &w1);
    // sampled lets Step tell a missing sample from a condition that is false.
    if (!*sampled) return false;
    // The first source alone decides between float and integer comparison; a second source is
    // converted to match.
    const bool isFloat = s.sample1.kind == SampleKind::Float;
    capture::TriggerCondition& t = s.trigger;
    if (s.source2 == 0) {
        return isFloat ? capture::CompareFloat(t, s.sample1.asFloat(w1), t.levelF, t.upperF)
                       : capture::CompareInteger(t, s.sample1.asInteger(w1), t.levelI, t.upperI);
    }
    uint32_t w2 = 0;
    *sampled = capture::TakeSample(s.sample2, &w2);
    if (!*sampled) return false;
    if (isFloat) {
        const float second = s.sample2.asFloat(w2);
        // The ratio brings the second sample into the first one's unit, and 0 means it is used as
        // it is. There is no second threshold in this case, so 0 is passed as the upper one.
        return capture::CompareFloat(t, s.sample1.asFloat(w1), t.ratio != 0 ? second * t.ratio : second, 0.0f);
    }
    // The scaled product is cut towards zero: 7 with a ratio of 0.5 gives 3. Without a ratio the
    // sample stays an integer and avoids float rounding.
    const int32_t second = t.ratio != 0 ? static_cast<int32_t>(s.sample2.asFloat(w2) * t.ratio) : s.sample2.asInteger(w2);
    return capture::CompareInteger(t, s.sample1.asInteger(w1), second, 0);
}

}  // namespace

// Each field is reset by itself because the atomic state makes the struct unassignable. A
// countdown of 1 lets the first tick evaluate the sentinel.
void SentinelChannel::initialise() {
    action = kNone;
    actionMode = actionParameter = 0;
    state.store(0);
    source1 = source2 = parameter1 = parameter2 = 0;
    valueI = {};
    valueF = {};
    period = countdown = 1;
    sample1 = sample2 = SampleDescriptor{};
    trigger = capture::TriggerCondition{};
}

SentinelData& Sentinels() {
    static SentinelData data;
    return data;
}

// Reads the atomic state without the lock. Between evaluations it gives the last result, and after
// a recompute false until the next one.
bool ConditionTrue(int sentinel) {
    if (sentinel < 0 || sentinel >= kSentinels) return false;
    return (Sentinels().channels[static_cast<size_t>(sentinel)].state.load() & 1) != 0;
}

uint16_t CheckActionParameter(int action, int32_t parameter) {
    switch (action) {
        case kSetOutput: {
            digital::Point point;
            if (const uint16_t e = digital::DecodeOutput(parameter, &point)) return e;
            // The output must exist and have no user; a decoding error is passed on as it came.
            return digital::OutputUseCount(point) > 0 ? kErrOutputInUse : 0;
        }
        case kEvent10: case kEvent11: return parameter < 0 ? capture::kErrValue : 0;
        case kSuspend: case kQuickStop: case kDisable: case kCancelGroup:
            return AxisExists(parameter) ? 0 : capture::kErrAxisRange;
        default: return 0;
    }
}

void RecomputeLocked(SentinelData& d, int sentinel) {
    SentinelChannel& s = d.channels[static_cast<size_t>(sentinel)];
    s.state.store(0);
    s.sample1 = capture::Describe(s.source1, s.parameter1);
    s.sample2 = capture::Describe(s.source2, s.parameter2);
    const float c = capture::TriggerScale(s.source1, s.parameter1);
    // The integer thresholds are multiplied by the whole part of the scale, which keeps their
    // arithmetic in integers.
    const auto whole = static_cast<int32_t>(c);
    capture::TriggerCondition& t = s.trigger;
    t.levelF = c * s.valueF[0];
    t.upperF = c * s.valueF[1];
    t.levelI = whole * s.valueI[0];
    t.upperI = whole * s.valueI[1];
    const float c2 = capture::TriggerScale(s.source2, s.parameter2);
    // Example: with scales of 1000 and 10 the ratio is 100, so a second sample of 50 becomes 5000,
    // the raw value the first source has for the same quantity of 5. Equal scales, no second
    // source or a scale of 0 give 0, meaning no conversion.
    t.ratio = s.source2 != 0 && c2 != c && c2 != 0 ? c / c2 : 0.0f;
    t.armed = 1;
    const uint32_t bit = 1u << sentinel;
    // The same test as in Step; the two must agree, or Step could return early although a sentinel
    // is switched on.
    if (s.actionMode != 0 && s.source1 != 0)
        d.active.fetch_or(bit);
    else
        d.active.fetch_and(~bit);
}

void Initialise() {
    SentinelData& d = Sentinels();
    std::lock_guard<std::mutex> hold(d.lock);
    for (SentinelChannel& s : d.channels) s.initialise();
    d.active.store(0);
}

void Step() {
    SentinelData& d = Sentinels();
    // With no sentinel switched on, the tick ends here without taking the lock.
    if (d.active.load() == 0) return;
    std::vector<PendingAction> actions;
    {
        std::lock_guard<std::mutex> hold(d.lock);
        for (SentinelChannel& s : d.channels) {
            if (s.actionMode == 0 || s.source1 == 0) continue;
            // With a period of 3 the sentinel is evaluated on every third tick. The reload below
            // is at least 1, which covers a stored period of 0.
            if (--s.countdown > 0) continue;
            s.countdown = std::max<int16_t>(1, s.period);
            bool sampled = false;
            const bool condition = Evaluate(s, &sampled);
            // Without a sample the condition neither begins nor ends: the state is kept and the
            // next try comes one period later.
            if (!sampled) continue;
            const int16_t state = s.state.load();
            if (condition && (state & 1) == 0) {
                // Sets condition and fired together. Only bit 0 is tested above, so a fired bit
                // that nobody has read does not hold back the next action.
                s.state.store(static_cast<int16_t>(state | 3));
                actions.push_back({s.action, s.actionParameter, false});
            } else if (!condition && (state & 1) != 0) {
                // Only bit 0 goes; the fired bit stays until the state is read or the sentinel
                // recomputed.
                s.state.store(static_cast<int16_t>(state & ~1));
                if (s.actionMode == 2 && (s.action == kSetOutput || s.action == kSuspend))
                    actions.push_back({s.action, s.actionParameter, true});
            }
        }
    }
    // Runs in channel order after the lock is released, because the actions take locks of other
    // modules, such as the profiler mutex.
    for (const PendingAction& p : actions) Run(p);
}

}  // namespace vm::simvanta::sentinels
