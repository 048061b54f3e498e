// The sentinels' keywords. Every accepted write recomputes the sentinel (thresholds, ratio,
// trigger armed, state cleared).
#include <bit>

#include "CaptureData.h"
#include "SentinelData.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/KeywordTable.h"

namespace vm::simvanta::handlers {

namespace {

using namespace sentinels;
using capture::AsInt;
using capture::kErrValue;
using capture::kTickUs;

// The channel is passed as non-const because the state read changes it. args[0] is used directly
// as the index, so it must already be below kSentinels. A negative result is sign-extended: -1 is
// answered as 0xFFFFFFFF.
template <typename Fn>
uint16_t Read(const uint32_t* args, uint32_t* reply, Fn fn) {
    SentinelData& d = Sentinels();
    std::lock_guard<std::mutex> hold(d.lock);
    reply[0] = static_cast<uint32_t>(fn(d.channels[args[0]]));
    return 0;
}

// fn(SentinelChannel&) under the lock; a sentinel it accepts is recomputed.
template <typename Fn>
uint16_t Write(const uint32_t* args, Fn fn) {
    SentinelData& d = Sentinels();
    std::lock_guard<std::mutex> hold(d.lock);
    // A refusal returns before the recompute, so state and trigger stay as they were. For that to
    // hold, fn must finish its checks before it changes the channel.
    if (const uint16_t e = fn(d.channels[args[0]])) return e;
    // The recompute clears the state, so a condition that was already true counts as newly true at
    // the next evaluation that finds it so, and the action runs again.
    RecomputeLocked(d, static_cast<int>(args[0]));
    return 0;
}

// A source code: one the table lacks -> 3; its parameter reset to 0 when it does not fit the code.
uint16_t WriteSourceOf(const uint32_t* args, int16_t SentinelChannel::*source, int16_t SentinelChannel::*parameter) {
    const int32_t code = AsInt(args[1]);
    return Write(args, [&](SentinelChannel& s) -> uint16_t {
        if (!capture::Selectable(code)) return kErrValue;
        // A trial descriptor only; the ones the tick samples with are made by RecomputeLocked.
        capture::SampleDescriptor checked;
        // The old parameter is tried with the new code. Both fields change under one lock, so the
        // tick never sees the new source with a parameter that does not fit it.
        if (capture::Select(code, s.*parameter, &checked) != 0) s.*parameter = 0;
        s.*source = static_cast<int16_t>(code);
        return 0;
    });
}

// The value is tested against the source stored now, so a parameter that fits only a new source
// must be written after that source. A refused value changes nothing.
uint16_t WriteParameterOf(const uint32_t* args, int16_t SentinelChannel::*source, int16_t SentinelChannel::*parameter) {
    const int32_t value = AsInt(args[1]);
    return Write(args, [&](SentinelChannel& s) -> uint16_t {
        capture::SampleDescriptor checked;
        if (const uint16_t e = capture::Select(s.*source, value, &checked)) return e;
        s.*parameter = static_cast<int16_t>(value);
        return 0;
    });
}

}  // namespace

uint16_t ReadSentinelAction(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.action; });
}
// A parameter that does not suit the new action is reset to 0, and mode 2 kept only for the
// actions that can be undone.
uint16_t WriteSentinelAction(const uint32_t* args) {
    const auto action = static_cast<int16_t>(args[1]);
    return Write(args, [&](SentinelChannel& s) -> uint16_t {
        // The same two actions for which Step queues an undo.
        const bool undoable = action == kSetOutput || action == kSuspend;
        // Mode 0 switches the sentinel off: changing from set output in mode 2 to quick stop
        // leaves it idle until a mode is written again.
        if (!undoable && s.actionMode == 2) s.actionMode = 0;
        if (action == kSetOutput) {
            digital::Point point;
            // Only the decoding is tested here; whether an axis uses the output is checked when
            // the parameter itself is written.
            if (digital::DecodeOutput(s.actionParameter, &point) != 0) s.actionParameter = 0;
        } else if (action == kEvent10 || action == kEvent11) {
            if (s.actionParameter < 0) s.actionParameter = 0;
        } else if (action >= kSuspend && CheckActionParameter(action, s.actionParameter) != 0) {
            s.actionParameter = 0;
        }
        s.action = action;
        return 0;
    });
}

uint16_t ReadSentinelActionMode(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.actionMode; });
}
uint16_t WriteSentinelActionMode(const uint32_t* args) {
    const auto mode = static_cast<int16_t>(args[1]);
    return Write(args, [&](SentinelChannel& s) -> uint16_t {
        // Mode 2 depends on the action already stored, so the action has to be written before the
        // mode.
        if (mode == 2 && s.action != kSetOutput && s.action != kSuspend) return kErrValue;
        s.actionMode = mode;
        return 0;
    });
}

uint16_t ReadSentinelActionParameter(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.actionParameter; });
}
uint16_t WriteSentinelActionParameter(const uint32_t* args) {
    const int32_t value = AsInt(args[1]);
    return Write(args, [&](SentinelChannel& s) -> uint16_t {
        // The check follows the action stored now. With action none every value passes, and
        // WriteSentinelAction looks at the parameter again when an action is chosen.
        if (const uint16_t e = CheckActionParameter(s.action, value)) return e;
        s.actionParameter = static_cast<int16_t>(value);
        return 0;
    });
}

uint16_t ReadSentinelPeriod(const uint32_t* args, uint32_t* reply) {
    // Kept in ticks and answered in microseconds, so a period that was rounded up reads back as
    // the rounded value.
    return Read(args, reply, [](const SentinelChannel& s) { return kTickUs * s.period; });
}
uint16_t WriteSentinelPeriod(const uint32_t* args) {
    const int32_t value = AsInt(args[1]);
    return Write(args, [&](SentinelChannel& s) {
        // Rounds up to whole ticks: if a tick were 1000 us, 1500 would give 2 ticks and 1000
        // exactly 1. A value of 0 gives 0 ticks, which Step treats as 1. The running countdown is
        // not touched, so the new period applies after it ends.
        s.period = static_cast<int16_t>((value + kTickUs - 1) / kTickUs);
        return uint16_t{0};
    });
}

uint16_t ReadSentinelSource(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.source1; });
}
uint16_t WriteSentinelSource(const uint32_t* args) {
    return WriteSourceOf(args, &SentinelChannel::source1, &SentinelChannel::parameter1);
}
uint16_t ReadSentinelSourceParameter(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.parameter1; });
}
uint16_t WriteSentinelSourceParameter(const uint32_t* args) {
    return WriteParameterOf(args, &SentinelChannel::source1, &SentinelChannel::parameter1);
}

uint16_t ReadSentinelSource2(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.source2; });
}
// While the second source is 0, Evaluate compares with the trigger values; otherwise the second
// sample takes their place.
uint16_t WriteSentinelSource2(const uint32_t* args) {
    return WriteSourceOf(args, &SentinelChannel::source2, &SentinelChannel::parameter2);
}
uint16_t ReadSentinelSource2Parameter(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.parameter2; });
}
uint16_t WriteSentinelSource2Parameter(const uint32_t* args) {
    return WriteParameterOf(args, &SentinelChannel::source2, &SentinelChannel::parameter2);
}

uint16_t ReadSentinelTriggerAbsolute(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.trigger.absolute; });
}
uint16_t WriteSentinelTriggerAbsolute(const uint32_t* args) {
    return Write(args, [&](SentinelChannel& s) {
        s.trigger.absolute = AsInt(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadSentinelTriggerMode(const uint32_t* args, uint32_t* reply) {
    return Read(args, reply, [](const SentinelChannel& s) { return s.trigger.mode; });
}
uint16_t WriteSentinelTriggerMode(const uint32_t* args) {
    return Write(args, [&](SentinelChannel& s) {
        s.trigger.mode = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadSentinelTriggerValueFloat(const uint32_t* args, uint32_t* reply) {
    // args[1] picks the threshold: 0 the level, 1 the upper one. The bits are handed over
    // unchanged, because the cast in Read would turn a float of 1.5 into the integer 1.
    return Read(args, reply, [&](const SentinelChannel& s) { return std::bit_cast<uint32_t>(s.valueF[args[1]]); });
}
uint16_t WriteSentinelTriggerValueFloat(const uint32_t* args) {
    return Write(args, [&](SentinelChannel& s) {
        // The index comes before the value, so the value is in args[2] here and not in args[1].
        s.valueF[args[1]] = std::bit_cast<float>(args[2]);
        return uint16_t{0};
    });
}

uint16_t ReadSentinelTriggerValueInteger(const uint32_t* args, uint32_t* reply) {
    // The integer thresholds are stored apart from the float ones, and writing one pair does not
    // convert the other. The kind of the first source decides which pair is compared.
    return Read(args, reply, [&](const SentinelChannel& s) { return s.valueI[args[1]]; });
}
uint16_t WriteSentinelTriggerValueInteger(const uint32_t* args) {
    return Write(args, [&](SentinelChannel& s) {
        s.valueI[args[1]] = AsInt(args[2]);
        return uint16_t{0};
    });
}

// Reading the state acknowledges the fired action (bit 1).
uint16_t ReadSentinelState(const uint32_t* args, uint32_t* reply) {
    // fetch_and answers the state from before the clearing: 3 is answered as 3 and leaves 1. Bit 0
    // stays, so acknowledging does not make a lasting condition fire again. This goes through
    // Read, since the recompute in Write would clear the whole state.
    return Read(args, reply, [](SentinelChannel& s) { return s.state.fetch_and(static_cast<int16_t>(~2)); });
}

}  // namespace vm::simvanta::handlers
