// Hand-to-analog moves: an axis follows a set point with an analog input as its feedback, through
// a filtered PI loop with damping and a dead band whose output is the axis's speed (at most its
// Speed). The group keeps the loop's settings; a move takes them at load.
#include <cmath>
#include <mutex>
#include <vector>

#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;

// Full scale is 100 percent = 32767 input counts, so a set point of 50 percent becomes 16383.5.
constexpr float kInputPerPercent = 327.67f;
constexpr uint16_t kErrAdcSetup = 15;

// The pointer to member lets one body serve all the float settings.
uint16_t ReadSetting(const uint32_t* args, uint32_t* reply, float MoveGroup::*field) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = FloatWord(g.*field);
        return uint16_t{0};
    }, kErrNotInFrame);
}

// Changes the group's setting and not a move already loaded, since WriteHTA copies the settings
// into the move when it starts.
uint16_t WriteSetting(const uint32_t* args, float MoveGroup::*field) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        g.*field = AsFloat(args[1]);
        return uint16_t{0};
    }, kErrNotInFrame);
}

}  // namespace

// One step of the loop, run once per sample: filter the input, form the demand from the error,
// limit it, and move the axis by that amount. The position is kept as base plus a signed distance,
// base + direction * accumulated.
void RunHandToAnalog(MoveEntry& e) {
    const float input = e.htaChannel >= 0 ? analog::InputValue(e.htaChannel) : 0.0f;
    // A filter of 0 passes the input straight through, and values nearer 1 follow it more slowly:
    // with 0.9, a filtered value of 1000 and an input of 2000 give 1100.
    e.htaFiltered = e.htaFilter * e.htaFiltered + (1 - e.htaFilter) * input;
    const float error = e.htaSetPoint - e.htaFiltered;
    float demand = 0;
    if (e.htaDeadband != 0 && std::fabs(error) < e.htaDeadband) {
        // Inside the dead band the demand stays 0 and the integral is dropped, so what built up
        // before does not push the axis when the error leaves the band.
        e.htaIntegral = 0;
    } else {
        e.htaIntegral += error;
        demand = (error - e.htaLastError) * e.htaDamping + e.htaIntegral * e.htaKInt + error * e.htaKProp;
    }
    // The last error is kept up to date inside the dead band too, so the damping term sees one
    // sample's change, not a jump, when the loop takes over again.
    e.htaLastError = error;
    const float direction = demand < 0 ? -1.0f : 1.0f;
    // The sign goes into the direction, so the limit applies alike both ways. The speed is added
    // once per call, which makes it a distance per sample.
    const float speed = std::fmin(std::fabs(demand), e.limits.speed);
    if (direction != e.direction) {
        // The distance so far is folded into the base with the old direction before the sign
        // changes. With base 10, accumulated 2 and direction 1, the base becomes 12; changing the
        // sign first would put the axis at 8.
        e.base = axes::Wrap(e.base + e.direction * e.accumulated);
        e.accumulated = 0;
        e.samples = 0;
        e.direction = direction;
    }
    e.accumulated += speed;
    if (AxisRecord* a = e.axes[static_cast<size_t>(e.carrier)]) a->demandBase.store(axes::Wrap(e.base + e.direction * e.accumulated));
    // Folding from time to time keeps the accumulated distance small. The position published above
    // is the same before and after it.
    if (++e.samples >= kFoldSamples) {
        e.base = axes::Wrap(e.base + e.direction * e.accumulated);
        e.accumulated = 0;
        e.samples = 0;
    }
}

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t ReadHTA(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord& a, MoveGroup&) {
        // The group that moves the axis now is asked, which need not be the axis's own. When its
        // head is no hand-to-analog move the reply is 0.
        const MoveGroup* g = a.activeGroup.load();
        const MoveEntry* head = g != nullptr ? g->buffer.head : nullptr;
        reply[0] = FloatWord(head != nullptr && head->kind == kKindHandToAnalog ? head->htaSetPoint / kInputPerPercent : 0.0f);
        return uint16_t{0};
    }, kErrNotInFrame);
}

// A new set point in percent: the hand-to-analog move at the head takes it, or a new one starts
// with the group's settings.
uint16_t WriteHTA(const uint32_t* args) {
    const float setPoint = AsFloat(args[1]) * kInputPerPercent;
    AxisRecord* a = nullptr;
    {
        // The axis table's lock covers the lookup alone and is released before the checks and the
        // profiler lock below.
        axes::AxisData& d = axes::Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        a = axes::AxisOf(d, static_cast<int>(args[0]));
    }
    if (a == nullptr || a->config == 0) return kErrConfiguration;
    if (const uint16_t e = MoveCheckAxis(*a)) return e;
    if (const uint16_t e = MoveCheckProfiler(*a)) return e;
    // Held to the end, so the profiler cannot run or change the buffer between the look at its
    // head and the loading of the new move.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    MoveGroup* g = nullptr;
    JoinJournal joins;
    // The journal records what joining changes; each refusal from here on has to undo it, or the
    // axis would stay joined to a group without a move.
    if (const uint16_t e = GroupJoin(g, *a, &joins)) {
        joins.undo();
        return e;
    }
    if (g->buffer.write == nullptr) {
        joins.undo();
        return kErrFull;
    }
    MoveEntry& head = *g->buffer.head;
    // A running move just gets the new set point. Its filter, integral and base carry on, so the
    // speed does not restart from nothing.
    if (head.kind == kKindHandToAnalog) {
        head.htaSetPoint = setPoint;
        return 0;
    }
    if (head.kind != 0) {
        joins.undo();
        return kErrMoving;
    }
    const int idx = GroupIndex(*g, a);
    MoveEntry& e = *g->buffer.write;
    FillEntry(*g, e, kKindHandToAnalog, idx);
    e.axisKinds[static_cast<size_t>(idx)] = kKindHandToAnalog;
    e.htaSetPoint = setPoint;
    e.htaChannel = g->htaChannel;
    // The filter starts from the present input, not from 0, which would look like a large error
    // during the first samples.
    e.htaFiltered = g->htaChannel >= 0 ? analog::InputValue(g->htaChannel) : 0.0f;
    // The damping and both gains are multiplied by the profile period, turning speeds per second
    // into distances per sample. The dead band is turned from percent into counts to match the
    // error.
    e.htaDamping = g->htaDamping * g->profilePeriodS;
    e.htaDeadband = g->htaDeadband * kInputPerPercent;
    e.htaFilter = g->htaFilter;
    e.htaKProp = g->htaKProp * g->profilePeriodS;
    e.htaKInt = g->htaKInt * g->profilePeriodS;
    // The move starts from the axis's present demand, so its first sample does not jump.
    e.base = a->demandBase.load();
    Commit(*g);
    return 0;
}

uint16_t ReadHTAChannel(const uint32_t* args, uint32_t* reply) {
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        reply[0] = axes::IntWord(g.htaChannel);
        return uint16_t{0};
    }, kErrNotInFrame);
}
uint16_t WriteHTAChannel(const uint32_t* args) {
    const auto channel = static_cast<int32_t>(args[1]);
    // A channel of -1 means no input and skips the checks; the loop then takes the input as 0.
    // Other channels must exist, or the result is 4, and must not be in mode 4.
    if (channel != -1) {
        if (analog::InputResolution(channel) < 0) return 4;
        if (analog::InputMode(channel) == 4) return kErrAdcSetup;
    }
    return OnOwnGroup(args[0], [&](AxisRecord&, MoveGroup& g) {
        g.htaChannel = static_cast<int16_t>(channel);
        return uint16_t{0};
    }, kErrNotInFrame);
}
// The settings are kept as the user gave them; WriteHTA scales copies at load, so reading one
// returns the value written.
uint16_t ReadHTADamping(const uint32_t* args, uint32_t* reply) { return ReadSetting(args, reply, &MoveGroup::htaDamping); }
uint16_t WriteHTADamping(const uint32_t* args) { return WriteSetting(args, &MoveGroup::htaDamping); }
uint16_t ReadHTADeadband(const uint32_t* args, uint32_t* reply) { return ReadSetting(args, reply, &MoveGroup::htaDeadband); }
uint16_t WriteHTADeadband(const uint32_t* args) { return WriteSetting(args, &MoveGroup::htaDeadband); }
uint16_t ReadHTAFilter(const uint32_t* args, uint32_t* reply) { return ReadSetting(args, reply, &MoveGroup::htaFilter); }
uint16_t WriteHTAFilter(const uint32_t* args) { return WriteSetting(args, &MoveGroup::htaFilter); }
uint16_t ReadHTAKInt(const uint32_t* args, uint32_t* reply) { return ReadSetting(args, reply, &MoveGroup::htaKInt); }
uint16_t WriteHTAKInt(const uint32_t* args) { return WriteSetting(args, &MoveGroup::htaKInt); }
uint16_t ReadHTAKProp(const uint32_t* args, uint32_t* reply) { return ReadSetting(args, reply, &MoveGroup::htaKProp); }
uint16_t WriteHTAKProp(const uint32_t* args) { return WriteSetting(args, &MoveGroup::htaKProp); }

}  // namespace vm::simvanta::handlers
