// The profile keywords of an axis: its speed, accelerations and jerks (with the times that set
// them), the group's profile mode, stop and suspend with their inputs and the stop mode, the
// triggers of its moves, the scale factors with their unit texts, and what the axis's moves have
// left to go. The keyword table has scaled the values (counts, counts per second, and so on).
#include <bit>
#include <cmath>
#include <mutex>
#include <type_traits>
#include <vector>

#include "AxisKeywordSupport.h"
#include "MoveLoad.h"
#include "MoveTriggers.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

namespace {

using axes::AsFloat;
using axes::AxisRecord;
using axes::FloatWord;
using axes::IntWord;
using axes::LimitsBlock;
using axes::LocalDriveRecord;

// The answer for a limit that lives in a remote drive when its process value has `mapped` 0: there
// is nothing to read, and a write would go nowhere.
constexpr uint16_t kErrProcessData = 214;
// The floor for a limit derived from a time. It keeps the divisor of ReadTime above 0 and gives
// StoreLimit an inverse that is not 0.
constexpr float kLeast = 0.001f;

// The limits: which value of the block, its inverse, its remote process value and the kind of
// group_update_limits it takes.
struct Limit {
    // Pointers to members let one read and one write function serve all the limits; they are
    // applied to the axis's own LimitsBlock under the lock.
    float LimitsBlock::*value;
    // Null for a limit whose inverse the block does not keep; StoreLimit tests for it before
    // writing.
    float LimitsBlock::*inverse;
    // The jerks carry -1, so for an axis of controlKind 1 they end in kErrConfiguration instead of
    // indexing driveLimits.
    int remote;  // index of driveLimits, -1 none
    // Must agree with the cases of UpdateLimits, which selects by this number the field of the
    // loaded moves to change and the frozen flag that protects it.
    int which;
};
constexpr Limit kSpeed{&LimitsBlock::speed, nullptr, 0, 1};
constexpr Limit kAccel{&LimitsBlock::accel, &LimitsBlock::accelInv, 1, 2};
constexpr Limit kDecel{&LimitsBlock::decel, &LimitsBlock::decelInv, 2, 3};
constexpr Limit kErrorDecel{&LimitsBlock::errorDecel, nullptr, 3, 4};
constexpr Limit kAccelJerk{&LimitsBlock::accelJerk, &LimitsBlock::accelJerkInv, -1, 5};
constexpr Limit kDecelJerk{&LimitsBlock::decelJerk, &LimitsBlock::decelJerkInv, -1, 6};

// fn(AxisRecord&) under the profiler mutex and the table's lock.
template <typename Fn>
uint16_t Locked(uint32_t axis, Fn fn) {
    // The profiler mutex comes first, then the table's lock, the same order as in WriteDoStop.
    // Taking them the other way round in one place could deadlock two threads. Holding the
    // profiler mutex also keeps a profile step from running halfway through fn.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    return axes::OnAxis(axis, fn);
}

// A new limit with its inverse, passed on to the moves of the axis's active group.
void StoreLimit(AxisRecord& a, const Limit& k, float value) {
    // The caller must have checked that localDrive exists and must hold the profiler mutex,
    // because the loaded moves are changed below.
    LimitsBlock& l = a.localDrive->limits;
    l.*k.value = value;
    // A value of 0 gets the inverse 0 rather than infinity, and users of the inverse rely on that:
    // LookAheadFactor takes a decelInv of 0 as no slow-down. A deceleration of 5000 gives 0.0002.
    const float inverse = value != 0 ? 1.0f / value : 0.0f;
    if (k.inverse != nullptr) l.*k.inverse = inverse;
    // Without an active group only the block changes. Otherwise UpdateLimits converts to samples:
    // 5000 counts per second squared at a sample period of 0.001 s becomes 0.005 counts per sample
    // squared. Moves with the matching frozen flag keep their own speed, acceleration or jerk; the
    // error deceleration has no such flag.
    if (MoveGroup* g = a.activeGroup.load()) UpdateLimits(*g, k.which, value, inverse);
}

// Reading changes no move, so the table's lock is enough here and the profiler mutex is not taken.
uint16_t ReadLimit(const uint32_t* args, uint32_t* reply, const Limit& k) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // With driveData present the drive's process value is the limit, and the local block is
        // not consulted even if there is one.
        if (a.controlKind == 1 && a.driveData && k.remote >= 0) {
            const axes::ProcessValue& v = a.driveData->driveLimits[static_cast<size_t>(k.remote)];
            if (v.mapped == 0) return kErrProcessData;
            reply[0] = FloatWord(static_cast<float>(v.value));
            return 0;
        }
        // An axis of controlKind 1 gets here when it has no driveData or when the limit has no
        // remote index, as with both jerks. It is refused rather than answered from a local block.
        if (a.controlKind == 1 || !a.localDrive) return kErrConfiguration;
        reply[0] = FloatWord(a.localDrive->limits.*k.value);
        return 0;
    });
}

// Takes the profiler mutex through Locked, unlike ReadLimit, because StoreLimit also rewrites the
// limits of moves that may be running.
uint16_t WriteLimit(const uint32_t* args, const Limit& k) {
    const float value = AsFloat(args[1]);
    return Locked(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1 && a.driveData && k.remote >= 0) {
            axes::ProcessValue& v = a.driveData->driveLimits[static_cast<size_t>(k.remote)];
            if (v.mapped == 0) return kErrProcessData;
            // The process value is an integer, so the fraction is cut off towards 0: 1500.7 is
            // stored as 1500, and ReadLimit then answers 1500.0.
            v.value = static_cast<int32_t>(value);
            return 0;
        }
        if (a.controlKind == 1 || !a.localDrive) return kErrConfiguration;
        StoreLimit(a, k, value);
        return 0;
    });
}

// The times: `of` divided by `by`, in ms; writing one sets `by` (at least 0.001).
uint16_t ReadTime(const uint32_t* args, uint32_t* reply, const Limit& of, const Limit& by) {
    // The time is not stored anywhere but worked out from two limits at each read, so it changes
    // whenever either of them is written.
    return axes::OnLocal(args[0], [&](AxisRecord& a, LocalDriveRecord& l) -> uint16_t {
        if (a.controlKind == 1) return kErrConfiguration;
        const float divisor = l.limits.*by.value;
        // A speed of 1000 with an acceleration of 5000 gives 1000 / 5000 * 1000 = 200 ms, rounded
        // to the nearest whole ms. A divisor of 0 answers 0 instead of dividing.
        reply[0] = IntWord(divisor != 0 ? static_cast<int32_t>(std::lround(l.limits.*of.value / divisor * 1000.0f)) : 0);
        return 0;
    });
}

// The reverse of ReadTime: `of` stays as it is and `by` is solved from the time. Writing `of`
// later does not adjust `by`: with 200 ms set at speed 1000, raising the speed to 2000 leaves the
// acceleration at 5000 and the time then reads 400 ms.
uint16_t WriteTime(const uint32_t* args, const Limit& of, const Limit& by) {
    const auto ms = static_cast<int32_t>(args[1]);
    return Locked(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1 || !a.localDrive) return kErrConfiguration;
        // With a speed of 1000, 200 ms gives 1000 / 200 * 1000 = 5000. The test for ms above 0
        // keeps the division from meeting 0 or a negative time.
        const float value = ms > 0 ? std::fmax(a.localDrive->limits.*of.value / static_cast<float>(ms) * 1000.0f, kLeast) : kLeast;
        StoreLimit(a, by, value);
        return 0;
    });
}

// The current value of an axis's trigger source at the trigger's latch.
void Latch(LocalDriveRecord& l) {
    // Called by WriteTrigger after a change of mode, channel or source, so that the next
    // comparison starts from a value of the new setting and not from one latched under the old.
    axes::TriggerBlock& t = l.trigger;
    // Only modes with bit 0x10 or 0x20 use the latched value; the others leave the block
    // untouched.
    if ((t.mode & 0x30) == 0) return;
    TriggerSample s;
    // When the source has no value to give, `previous` keeps what it held.
    if (TriggerSourceValue(t, &s)) t.previous = s.value;
    // The comparisons are exact: only the plain modes 16 and 32 set `crossing`, to 0 and 1. A mode
    // that combines these bits with others refreshes `previous` alone.
    if (t.mode == 16) t.crossing = 0;
    if (t.mode == 32) t.crossing = 1;
}

// The field's type chooses the encoding of the reply at compile time: a float travels as its bit
// pattern, an integer as a signed word.
template <typename T>
uint16_t ReadTrigger(const uint32_t* args, uint32_t* reply, T axes::TriggerBlock::*field) {
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        if constexpr (std::is_same_v<T, float>)
            reply[0] = FloatWord(l.trigger.*field);
        else
            reply[0] = IntWord(l.trigger.*field);
        return uint16_t{0};
    });
}

// `latch` is set by the callers whose field decides what is sampled (mode, channel, source). The
// trigger's comparison value passes false, so changing it leaves the latch alone.
template <typename T>
uint16_t WriteTrigger(const uint32_t* args, T axes::TriggerBlock::*field, bool latch) {
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        if constexpr (std::is_same_v<T, float>)
            l.trigger.*field = AsFloat(args[1]);
        else
            l.trigger.*field = static_cast<T>(static_cast<int32_t>(args[1]));
        // Must follow the store: Latch reads the mode and the source from the block itself.
        if (latch) Latch(l);
        return uint16_t{0};
    });
}

// A factor and its inverse are always written as a pair by WriteScale, so that users may multiply
// by either without checking.
struct Scale {
    float AxisRecord::*value;
    float AxisRecord::*inverse;
};
// The index is part of the contract with the handlers below: 0 position, 1 speed, 2 acceleration.
constexpr Scale kScales[3] = {{&AxisRecord::posScale, &AxisRecord::posScaleInv},
                              {&AxisRecord::speedScale, &AxisRecord::speedScaleInv},
                              {&AxisRecord::accelScale, &AxisRecord::accelScaleInv}};

uint16_t ReadScale(const uint32_t* args, uint32_t* reply, int which) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord(a.*kScales[which].value);
        return uint16_t{0};
    });
}

// Sets the scales from `first` to `last`, both included, to the same factor.
uint16_t WriteScale(const uint32_t* args, int first, int last) {
    const float v = AsFloat(args[1]);
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // Tested before the loop, so a refused 0 leaves every scale as it was and no inverse is
        // taken of it.
        if (v == 0) return axes::kErrKwValue;
        for (int i = first; i <= last; ++i) {
            a.*kScales[i].value = v;
            // A factor of 4 stores 0.25 here.
            a.*kScales[i].inverse = 1.0f / v;
        }
        return 0;
    });
}

// The packed unit texts: a count of words and the words; read back with a terminating 0 word.
uint16_t ReadUnits(const uint32_t* args, uint32_t* reply, int which) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        const AxisRecord::UnitText& t = a.units[static_cast<size_t>(which)];
        // The count includes the terminating word: a text of 3 words answers 4, the 3 words and a
        // 0, which is 5 reply words. With the limit of 10 in WriteUnits the reply needs room for
        // up to 12.
        reply[0] = static_cast<uint32_t>(t.count + 1);
        for (int i = 0; i < t.count; ++i) reply[1 + i] = t.words[static_cast<size_t>(i)];
        reply[1 + t.count] = 0;
        return uint16_t{0};
    });
}

uint16_t WriteUnits(const uint32_t* args, int which) {
    const auto count = static_cast<int32_t>(args[1]);
    // Checked before anything is stored, since the count bounds the copy into the fixed text and
    // is later trusted by ReadUnits.
    if (count < 0 || count > 10) return axes::kErrKwValue;
    return axes::OnAxis(args[0], [&](AxisRecord& a) {
        AxisRecord::UnitText& t = a.units[static_cast<size_t>(which)];
        // The whole text is replaced first, so words of a longer earlier text do not remain behind
        // a shorter one.
        t = AxisRecord::UnitText{};
        t.count = static_cast<int16_t>(count);
        for (int i = 0; i < count; ++i) t.words[static_cast<size_t>(i)] = args[2 + i];
        return uint16_t{0};
    });
}

// The input slots of the local drive: 0 stop, 1 suspend.
uint16_t ReadSlot(const uint32_t* args, uint32_t* reply, int slot, bool state) {
    // One slot serves two keywords: with `state` the reply is the input's present level as 1 or 0,
    // otherwise the number of the assigned input.
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        const axes::InputAssignment& in = l.inputs[static_cast<size_t>(slot)];
        reply[0] = state ? (axes::InputOn(in) ? 1 : 0) : axes::InputNumberWord(in);
        return uint16_t{0};
    });
}

uint16_t WriteSlot(const uint32_t* args, int slot) {
    const auto number = static_cast<int32_t>(args[1]);
    // The result of AssignInput is the keyword's answer, so a refused number reaches the caller
    // unchanged.
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) { return axes::AssignInput(l.inputs[static_cast<size_t>(slot)], number); });
}

}  // namespace

}  // namespace vm::simvanta::moves

namespace vm::simvanta::handlers {

using namespace moves;

uint16_t ReadSpeed(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kSpeed); }
uint16_t WriteSpeed(const uint32_t* args) { return WriteLimit(args, kSpeed); }
// Speed and feedrate are two keywords for the same limit: writing either changes what the other
// reads.
uint16_t ReadFeedrate(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kSpeed); }
uint16_t WriteFeedrate(const uint32_t* args) { return WriteLimit(args, kSpeed); }
uint16_t ReadAccel(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kAccel); }
uint16_t WriteAccel(const uint32_t* args) { return WriteLimit(args, kAccel); }
uint16_t ReadDecel(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kDecel); }
uint16_t WriteDecel(const uint32_t* args) { return WriteLimit(args, kDecel); }
uint16_t ReadErrorDecel(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kErrorDecel); }
uint16_t WriteErrorDecel(const uint32_t* args) { return WriteLimit(args, kErrorDecel); }
uint16_t ReadAccelJerk(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kAccelJerk); }
uint16_t WriteAccelJerk(const uint32_t* args) { return WriteLimit(args, kAccelJerk); }
uint16_t ReadDecelJerk(const uint32_t* args, uint32_t* reply) { return ReadLimit(args, reply, kDecelJerk); }
uint16_t WriteDecelJerk(const uint32_t* args) { return WriteLimit(args, kDecelJerk); }
// The acceleration and deceleration times are measured against the speed limit, the jerk times
// below against the acceleration or deceleration limit. An acceleration of 5000 with a jerk of
// 50000 reads as a jerk time of 100 ms.
uint16_t ReadAccelTime(const uint32_t* args, uint32_t* reply) { return ReadTime(args, reply, kSpeed, kAccel); }
uint16_t WriteAccelTime(const uint32_t* args) { return WriteTime(args, kSpeed, kAccel); }
uint16_t ReadDecelTime(const uint32_t* args, uint32_t* reply) { return ReadTime(args, reply, kSpeed, kDecel); }
uint16_t WriteDecelTime(const uint32_t* args) { return WriteTime(args, kSpeed, kDecel); }
uint16_t ReadAccelJerkTime(const uint32_t* args, uint32_t* reply) { return ReadTime(args, reply, kAccel, kAccelJerk); }
uint16_t WriteAccelJerkTime(const uint32_t* args) { return WriteTime(args, kAccel, kAccelJerk); }
uint16_t ReadDecelJerkTime(const uint32_t* args, uint32_t* reply) { return ReadTime(args, reply, kDecel, kDecelJerk); }
uint16_t WriteDecelJerkTime(const uint32_t* args) { return WriteTime(args, kDecel, kDecelJerk); }

// The mode belongs to the axis's own group, not to the group that is moving it at the moment.
uint16_t ReadProfileMode(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1) return kErrConfiguration;
        if (a.ownGroup == nullptr) return kErrNotInFrame;
        reply[0] = IntWord(a.ownGroup->profileMode);
        return 0;
    });
}
uint16_t WriteProfileMode(const uint32_t* args) {
    const uint32_t now = Controller().ControllerTimeMs();
    return Locked(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.controlKind == 1) return kErrConfiguration;
        if (a.ownGroup == nullptr) return kErrNotInFrame;
        // A mode change is refused while the axis is not idle, so it cannot fall into the middle
        // of a move.
        if (!axes::Idle(a, now)) return kErrMoving;
        a.ownGroup->profileMode = static_cast<int16_t>(args[1]);
        return 0;
    });
}

// Stop for a list of axes: an enabled drive gets the quick stop, which the drive supervision
// turns into the group's stop request.
uint16_t WriteDoStop(const uint32_t* args) {
    // args[0] is the number of axes and the axis numbers follow from args[1], hence the loop from
    // 1 to count.
    const auto count = static_cast<int32_t>(args[0]);
    // The locks are taken here directly because OnAxis handles one axis, while the whole list has
    // to be checked and stopped under a single hold.
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    std::vector<AxisRecord*> list;
    // All axes are looked up before any drive is touched: one unknown or unconfigured axis refuses
    // the request and leaves the others running.
    for (int32_t i = 1; i <= count; ++i) {
        AxisRecord* a = axes::AxisOf(d, static_cast<int>(args[i]));
        if (a == nullptr || a->config == 0) return kErrConfiguration;
        list.push_back(a);
    }
    for (AxisRecord* a : list) {
        axes::DriveStateBlock* b = nullptr;
        if (a->driveKind == 0 && a->localDrive) b = &a->localDrive->state;
        if (a->driveKind == 1 && a->remoteDrive) b = &a->remoteDrive->state;
        // Under the mask 0x6F the value 0x27 is the CiA 402 state operation enabled; a status of
        // 0x0237 passes, as bit 4 is masked out. Axes in another state or without a drive record
        // are passed over without an error.
        if (b == nullptr || (b->statusWord.load() & 0x6F) != 0x27) continue;
        b->controlWord.store(2);
        b->handshake.store(10);
        if (a->driveKind == 1) a->remoteDrive->startFlag = 0;
    }
    return 0;
}

uint16_t ReadStopInput(const uint32_t* args, uint32_t* reply) { return ReadSlot(args, reply, 0, false); }
uint16_t WriteStopInput(const uint32_t* args) { return WriteSlot(args, 0); }
uint16_t ReadStopSwitch(const uint32_t* args, uint32_t* reply) { return ReadSlot(args, reply, 0, true); }
uint16_t ReadSuspendInput(const uint32_t* args, uint32_t* reply) { return ReadSlot(args, reply, 1, false); }
uint16_t WriteSuspendInput(const uint32_t* args) { return WriteSlot(args, 1); }
uint16_t ReadSuspendSwitch(const uint32_t* args, uint32_t* reply) { return ReadSlot(args, reply, 1, true); }

uint16_t ReadSuspend(const uint32_t* args, uint32_t* reply) {
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        // A remote drive keeps its suspend in bit 8 of its control word, the halt bit of CiA 402,
        // so the request flags of the group are not looked at.
        if (a.driveKind == 1 && a.remoteDrive) {
            reply[0] = (a.remoteDrive->state.controlWord.load() & 0x100) != 0 ? 1 : 0;
            return 0;
        }
        if (!a.localDrive) return kErrConfiguration;
        const MoveGroup* g = a.activeGroup.load();
        const uint32_t requests = g != nullptr ? g->groupRequests.load() : 0;
        // The axis's own suspend and a suspend of its active group both count and read as the same
        // 1.
        uint32_t v = ((a.localDrive->suspendWord & 1) != 0 || (requests & kRequestSuspend) != 0) ? 1 : 0;
        // A held group adds 4, so the reply is 0, 1, 4 or 5, and a caller testing for suspend has
        // to look at the lowest bit.
        if ((requests & kRequestHeld) != 0) v += 4;
        reply[0] = v;
        return 0;
    });
}
uint16_t WriteSuspend(const uint32_t* args) {
    const bool on = args[1] != 0;
    return axes::OnAxis(args[0], [&](AxisRecord& a) -> uint16_t {
        if (a.driveKind == 1 && a.remoteDrive) {
            // The atomic or and and change bit 8 alone and leave the rest of the control word to
            // its other writers, such as the quick stop of WriteDoStop.
            if (on)
                a.remoteDrive->state.controlWord.fetch_or(0x100);
            else
                a.remoteDrive->state.controlWord.fetch_and(static_cast<uint16_t>(~0x100));
            return 0;
        }
        if (!a.localDrive) return kErrConfiguration;
        if (on) {
            a.localDrive->suspendWord |= 1;
        } else {
            a.localDrive->suspendWord &= ~1;
            // Ending the suspend also lifts the group's held request. While that is set,
            // ProfileStep does not run the head move, so clearing the suspend word alone would not
            // let it go on.
            if (MoveGroup* g = a.activeGroup.load()) g->groupRequests.fetch_and(~kRequestHeld);
        }
        return 0;
    });
}

uint16_t ReadStopMode(const uint32_t* args, uint32_t* reply) {
    return axes::OnLocal(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) {
        // The drive's codes 1, 34 and 18 read as 0, 1 and 2; any other code reads as -1.
        reply[0] = IntWord(l.stopMode == 1 ? 0 : l.stopMode == 34 ? 1 : l.stopMode == 18 ? 2 : -1);
        return uint16_t{0};
    });
}
uint16_t WriteStopMode(const uint32_t* args) {
    // The inverse of the mapping in ReadStopMode; the two must be changed together.
    static constexpr int32_t kCodes[3] = {1, 34, 18};
    return axes::OnLocal(args[0], [&](AxisRecord&, axes::LocalDriveRecord& l) {
        l.stopMode = kCodes[args[1]];
        return uint16_t{0};
    });
}

uint16_t ReadTriggerMode(const uint32_t* args, uint32_t* reply) { return ReadTrigger(args, reply, &axes::TriggerBlock::mode); }
uint16_t WriteTriggerMode(const uint32_t* args) { return WriteTrigger(args, &axes::TriggerBlock::mode, true); }
uint16_t ReadTriggerChannel(const uint32_t* args, uint32_t* reply) { return ReadTrigger(args, reply, &axes::TriggerBlock::channel); }
uint16_t WriteTriggerChannel(const uint32_t* args) { return WriteTrigger(args, &axes::TriggerBlock::channel, true); }
uint16_t ReadTriggerSource(const uint32_t* args, uint32_t* reply) { return ReadTrigger(args, reply, &axes::TriggerBlock::source); }
uint16_t WriteTriggerSource(const uint32_t* args) { return WriteTrigger(args, &axes::TriggerBlock::source, true); }
uint16_t ReadTriggerValue(const uint32_t* args, uint32_t* reply) { return ReadTrigger(args, reply, &axes::TriggerBlock::value); }
uint16_t WriteTriggerValue(const uint32_t* args) { return WriteTrigger(args, &axes::TriggerBlock::value, false); }
uint16_t ReadTriggerInput(const uint32_t* args, uint32_t* reply) {
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        reply[0] = axes::InputNumberWord(l.trigger.input);
        return uint16_t{0};
    });
}
uint16_t WriteTriggerInput(const uint32_t* args) {
    const auto number = static_cast<int32_t>(args[1]);
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) { return axes::AssignInput(l.trigger.input, number); });
}
// The trigger's latch bit, kept as a one-bit mask (-1 none).
uint16_t ReadTriggerBit(const uint32_t* args, uint32_t* reply) {
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        const auto mask = static_cast<uint32_t>(l.trigger.latchMask);
        // A mask of 8 answers bit 3. An empty mask needs its own case, because countr_zero would
        // answer 32 for it.
        reply[0] = IntWord(mask == 0 ? -1 : std::countr_zero(mask));
        return uint16_t{0};
    });
}
uint16_t WriteTriggerBit(const uint32_t* args) {
    const auto bit = static_cast<int32_t>(args[1]);
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        // Bit 3 is stored as the mask 8, and a negative number clears the mask. The shift is
        // unsigned so that bit 31 can be formed too.
        l.trigger.latchMask = bit < 0 ? 0 : static_cast<int32_t>(1u << bit);
        return uint16_t{0};
    });
}
uint16_t ReadTriggerTime(const uint32_t* args, uint32_t* reply) { return ReadTrigger(args, reply, &axes::TriggerBlock::time); }
uint16_t WriteTriggerTime(const uint32_t* args) {
    const float v = AsFloat(args[1]);
    return axes::OnLocal(args[0], [&](AxisRecord&, LocalDriveRecord& l) {
        // The source in force at this moment decides: only 0, 1, 2 and 4 keep a time, the others
        // store 0. The source therefore has to be written before the time, and changing it
        // afterwards does not alter the stored time.
        const int16_t s = l.trigger.source;
        l.trigger.time = s == 0 || s == 1 || s == 2 || s == 4 ? v : 0.0f;
        return uint16_t{0};
    });
}

// Answers the position scale on behalf of all three; once the scales have been written separately
// it says nothing about the other two.
uint16_t ReadScaleFactor(const uint32_t* args, uint32_t* reply) { return ReadScale(args, reply, 0); }
// Writes all three scales at once and so overwrites factors set one by one.
uint16_t WriteScaleFactor(const uint32_t* args) { return WriteScale(args, 0, 2); }
uint16_t ReadPosScaleFactor(const uint32_t* args, uint32_t* reply) { return ReadScale(args, reply, 0); }
uint16_t WritePosScaleFactor(const uint32_t* args) { return WriteScale(args, 0, 0); }
uint16_t ReadVelScaleFactor(const uint32_t* args, uint32_t* reply) { return ReadScale(args, reply, 1); }
uint16_t WriteVelScaleFactor(const uint32_t* args) { return WriteScale(args, 1, 1); }
uint16_t ReadAccelScaleFactor(const uint32_t* args, uint32_t* reply) { return ReadScale(args, reply, 2); }
uint16_t WriteAccelScaleFactor(const uint32_t* args) { return WriteScale(args, 2, 2); }
uint16_t ReadPosScaleUnits(const uint32_t* args, uint32_t* reply) { return ReadUnits(args, reply, 0); }
uint16_t WritePosScaleUnits(const uint32_t* args) { return WriteUnits(args, 0); }
uint16_t ReadVelScaleUnits(const uint32_t* args, uint32_t* reply) { return ReadUnits(args, reply, 1); }
uint16_t WriteVelScaleUnits(const uint32_t* args) { return WriteUnits(args, 1); }
uint16_t ReadAccelScaleUnits(const uint32_t* args, uint32_t* reply) { return ReadUnits(args, reply, 2); }
uint16_t WriteAccelScaleUnits(const uint32_t* args) { return WriteUnits(args, 2); }

// What is left: the head move's remaining length along the axis (path moves by its direction
// factor), 0 without an active group.
uint16_t ReadPosRemaining(const uint32_t* args, uint32_t* reply) {
    // The profiler mutex keeps the head move from advancing or being retired between finding it
    // and reading its length.
    return Locked(args[0], [&](AxisRecord& a) {
        reply[0] = FloatWord(0);
        const MoveGroup* g = a.activeGroup.load();
        if (g == nullptr || g->buffer.head == nullptr) return uint16_t{0};
        const MoveEntry& head = *g->buffer.head;
        const int i = GroupIndex(*g, &a);
        float r = head.remaining;
        // A path move counts its length along the path: 100 counts left with a factor of -0.6 are
        // 60 counts for this axis, the sign being dropped. An axis that is not in the group
        // answers 0.
        if ((head.kind & kPathKinds) != 0) r *= i >= 0 ? std::fabs(head.factor[static_cast<size_t>(i)]) : 0.0f;
        reply[0] = FloatWord(r);
        return uint16_t{0};
    });
}

uint16_t ReadPosTarget(const uint32_t* args, uint32_t* reply) {
    return Locked(args[0], [&](AxisRecord& a) {
        // The default for an axis without a move: its target is the position it is already
        // commanded to.
        reply[0] = FloatWord(a.demandBase.load());
        const MoveGroup* g = a.activeGroup.load();
        if (g == nullptr || g->buffer.head == nullptr) return uint16_t{0};
        const int i = GroupIndex(*g, &a);
        if (i < 0) return uint16_t{0};
        // The first entry that holds a move gives the target, in the order head, superimposed,
        // offset, so the latter two count only while the head is empty.
        for (const MoveEntry* e : {static_cast<const MoveEntry*>(g->buffer.head), &g->superimposed, &g->offset}) {
            if (e->kind == 0) continue;
            reply[0] = FloatWord(e->end[static_cast<size_t>(i)]);
            break;
        }
        return uint16_t{0};
    });
}

uint16_t ReadPosTargetLast(const uint32_t* args, uint32_t* reply) {
    return Locked(args[0], [&](AxisRecord& a) {
        // The same fallback as in ReadPosTarget, but below it the end comes from the move loaded
        // last instead of the one at the head.
        reply[0] = FloatWord(a.demandBase.load());
        MoveGroup* g = a.activeGroup.load();
        // The write position is tested before LastLoaded is called on the group.
        if (g == nullptr || g->buffer.write == nullptr) return uint16_t{0};
        const int i = GroupIndex(*g, &a);
        const MoveEntry& last = LastLoaded(*g);
        if (i >= 0 && last.kind != 0) reply[0] = FloatWord(last.end[static_cast<size_t>(i)]);
        return uint16_t{0};
    });
}

// The motion flags of the own group: the head's profile phase, and which entries run.
uint16_t ReadMotionFlags(const uint32_t* args, uint32_t* reply) {
    return Locked(args[0], [&](AxisRecord& a) -> uint16_t {
        // Looks at the own group, so while another group moves this axis the flags do not describe
        // that motion.
        const MoveGroup* g = a.ownGroup;
        if (g == nullptr) return kErrNotInFrame;
        uint32_t v = 0;
        if (const MoveEntry* head = g->buffer.head) {
            // The phase fills the low bits, from 1 to 64, and the run flags start at bit 8: a
            // started head at cruise reads 8 + 256 = 264. A final approach sets the phase to 0, so
            // the low bits can be empty while the axis is still slowing down.
            if (head->profileState != nullptr) v |= head->profileState->phase;
            if ((head->entryFlags & kEntryStarted) != 0 && head->kind != 0) v |= 1u << 8;
        }
        if ((g->superimposed.entryFlags & kEntryStarted) != 0) v |= 1u << 9;
        if ((g->offset.entryFlags & kEntryStarted) != 0) v |= 1u << 10;
        reply[0] = v;
        return 0;
    });
}

uint16_t ReadHeadRemaining(const uint32_t* args, uint32_t* reply) {
    return Locked(args[0], [&](AxisRecord& a) {
        const MoveGroup* g = a.activeGroup.load();
        // The head's length as it stands, without the direction factor: where ReadPosRemaining
        // answers 60 for the axis, this answers the 100 counts of the path.
        reply[0] = FloatWord(g != nullptr && g->buffer.head != nullptr ? g->buffer.head->remaining : 0.0f);
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
