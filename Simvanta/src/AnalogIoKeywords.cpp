// The keywords of the analog inputs and outputs. The keyword table has checked the channel (4)
// and the value's range; the values travel as percent of full scale.
#include <algorithm>
#include <bit>
#include <mutex>

#include "AnalogIoData.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ModuleHooks.h"

namespace vm::simvanta::analog {

namespace {

// Lets keywords read and change analog channel records, with argument word 0 as the channel and
// word 1 as the new value or mode. Apart from the set-up handlers, which call the resolution and
// set-up functions directly, handlers go through WithInput or WithOutput, which lock the shared
// AnalogData, find the channel and run a small function on it. Float values cross the interface as
// raw IEEE bits in a 32-bit word, converted by the two bit casts here. The mode checks are
// separate handlers that need no channel, and the mode writes do not repeat them.
float ValueOf(uint32_t word) { return std::bit_cast<float>(word); }
uint32_t WordOf(float value) { return std::bit_cast<uint32_t>(value); }

// The lock is held while fn runs and std::mutex is not recursive, so fn must not call WithInput or
// WithOutput itself. For a channel that is not found, fn is never called and kErrChannel is
// returned.
template <typename Fn>
uint16_t WithInput(uint32_t channel, Fn&& fn) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    AdcChannel* c = InputOf(d, static_cast<int32_t>(channel));
    if (c == nullptr) return kErrChannel;
    return fn(*c);
}

template <typename Fn>
uint16_t WithOutput(uint32_t channel, Fn&& fn) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    DacChannel* c = OutputOf(d, static_cast<int32_t>(channel));
    if (c == nullptr) return kErrChannel;
    return fn(*c);
}

// The reply word is written only when the channel is found; on kErrChannel it keeps its former
// content.
template <typename Get>
uint16_t ReadInputFloat(uint32_t channel, uint32_t* reply, Get&& get) {
    return WithInput(channel, [&](AdcChannel& c) {
        reply[0] = WordOf(get(c));
        return uint16_t{0};
    });
}

template <typename Get>
uint16_t ReadOutputFloat(uint32_t channel, uint32_t* reply, Get&& get) {
    return WithOutput(channel, [&](DacChannel& c) {
        reply[0] = WordOf(get(c));
        return uint16_t{0};
    });
}

// An output without an owner (axis -1) and a missing hook both count as not enabled, so neither
// blocks a mode change.
bool OwnerEnabled(int axis) {
    auto enabled = FirmwareAxisHooks().enabled;
    return axis >= 0 && enabled && enabled(axis);
}

}  // namespace

}  // namespace vm::simvanta::analog

namespace vm::simvanta::handlers {


// ---- Set-up ----

uint16_t ReadAnalogInputSetup(const uint32_t* args, uint32_t* reply) {
    // A negative resolution is reported as 0 and the read still succeeds.
    reply[0] = static_cast<uint32_t>(std::max(analog::InputResolution(static_cast<int32_t>(args[0])), 0));
    return 0;
}
uint16_t WriteAnalogInputSetup(const uint32_t* args) {
    return analog::SetupInput(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]));
}
uint16_t ReadAnalogOutputSetup(const uint32_t* args, uint32_t* reply) {
    reply[0] = static_cast<uint32_t>(std::max(analog::OutputResolution(static_cast<int32_t>(args[0])), 0));
    return 0;
}
uint16_t WriteAnalogOutputSetup(const uint32_t* args) {
    return analog::SetupOutput(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]));
}

// ---- Inputs ----

uint16_t ReadADC(const uint32_t* args, uint32_t* reply) {
    return analog::ReadInputFloat(args[0], reply, [](analog::AdcChannel& c) {
        // Reading has a side effect: with a raw reader installed, a new sample goes through the
        // channel's update first. Without one, the stored value is reported.
        if (c.readRaw) c.update(c.readRaw());
        return std::clamp(c.value * 100.0f / analog::kInputFullScale, -100.0f, 100.0f);
    });
}

uint16_t ReadADCGain(const uint32_t* args, uint32_t* reply) {
    return analog::ReadInputFloat(args[0], reply, [](analog::AdcChannel& c) { return c.gain * 100.0f; });
}
uint16_t WriteADCGain(const uint32_t* args) {
    return analog::WithInput(args[0], [&](analog::AdcChannel& c) {
        // Held as a factor: 50 percent becomes 0.5, and the read multiplies by 100 again.
        c.gain = analog::ValueOf(args[1]) * 0.01f;
        return uint16_t{0};
    });
}

uint16_t CheckADCMode(const uint32_t* args) {
    const int32_t mode = static_cast<int32_t>(args[1]);
    return mode == 0 || mode == 4 ? 0 : analog::kErrValue;
}
uint16_t ReadADCMode(const uint32_t* args, uint32_t* reply) {
    return analog::WithInput(args[0], [&](analog::AdcChannel& c) {
        reply[0] = static_cast<uint32_t>(c.mode);
        return uint16_t{0};
    });
}
uint16_t WriteADCMode(const uint32_t* args) {
    return analog::WithInput(args[0], [&](analog::AdcChannel& c) {
        c.mode = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadADCOffset(const uint32_t* args, uint32_t* reply) {
    return analog::ReadInputFloat(args[0], reply, [](analog::AdcChannel& c) { return c.offset * 100.0f / analog::kInputFullScale; });
}
uint16_t WriteADCOffset(const uint32_t* args) {
    return analog::WithInput(args[0], [&](analog::AdcChannel& c) {
        // 100 percent becomes 32767 and 10 percent 3276.7. The read divides by kInputFullScale, so
        // the two scales must agree for a written offset to read back unchanged.
        c.offset = analog::ValueOf(args[1]) * 327.67f;
        return uint16_t{0};
    });
}

uint16_t ReadADCTimeConstant(const uint32_t* args, uint32_t* reply) {
    return analog::ReadInputFloat(args[0], reply, [](analog::AdcChannel& c) { return c.filterCoeff != 0.0f ? 1.0f / c.filterCoeff : 0.0f; });
}
uint16_t WriteADCTimeConstant(const uint32_t* args) {
    return analog::WithInput(args[0], [&](analog::AdcChannel& c) {
        const float value = analog::ValueOf(args[1]);
        // The reciprocal is stored: 4 gives 0.25, which reads back as 4. Zero is kept as 0 in both
        // directions to avoid a division by zero.
        c.filterCoeff = value != 0.0f ? 1.0f / value : 0.0f;
        return uint16_t{0};
    });
}

// ---- Outputs ----

uint16_t ReadDAC(const uint32_t* args, uint32_t* reply) {
    return analog::ReadOutputFloat(args[0], reply,
                           [](analog::DacChannel& c) { return std::clamp(c.output * 100.0f / c.maxCount, -100.0f, 100.0f); });
}
uint16_t WriteDAC(const uint32_t* args) {
    return analog::WithOutput(args[0], [&](analog::DacChannel& c) {
        // An output owned by an axis refuses direct writes, which would otherwise replace that
        // axis's demand.
        if (c.axis != -1) return analog::kErrInUse;
        // With a maxCount of 32768, 50 percent gives 16384.
        c.demand = analog::ValueOf(args[1]) * c.maxCount * 0.01f;
        // The output changes at once only if a writer is installed; otherwise just the demand is
        // stored.
        if (c.writeOut) c.writeOut(c.compute());
        return uint16_t{0};
    });
}

uint16_t ReadDACLimitMax(const uint32_t* args, uint32_t* reply) {
    return analog::ReadOutputFloat(args[0], reply, [](analog::DacChannel& c) { return c.limitCounts * 100.0f / c.maxCount; });
}
uint16_t WriteDACLimitMax(const uint32_t* args) {
    return analog::WithOutput(args[0], [&](analog::DacChannel& c) {
        // Only stored here; unlike WriteDAC, nothing is sent to the output by this write.
        c.limitCounts = analog::ValueOf(args[1]) * c.maxCount * 0.01f;
        return uint16_t{0};
    });
}

uint16_t CheckDACMode(const uint32_t* args) {
    // Bit 16 is an optional flag, removed before the range lookup, where 0 means an unknown mode.
    // Mode 18 is looked up as 2, while 34 fails the second test because bit 32 is set.
    return analog::ModeRange(static_cast<int32_t>(args[1]) & ~16) != 0.0f && (static_cast<int32_t>(args[1]) & ~31) == 0 ? 0 : analog::kErrValue;
}
uint16_t ReadDACMode(const uint32_t* args, uint32_t* reply) {
    return analog::WithOutput(args[0], [&](analog::DacChannel& c) {
        reply[0] = static_cast<uint32_t>(c.mode);
        return uint16_t{0};
    });
}
uint16_t WriteDACMode(const uint32_t* args) {
    // Stays -1 if the channel is not found, so the owner test passes and the second WithOutput
    // returns the channel error.
    int owner = -1;
    analog::WithOutput(args[0], [&](analog::DacChannel& c) {
        owner = c.axis;
        return uint16_t{0};
    });
    // The axis hook is asked without the channel lock held.
    if (analog::OwnerEnabled(owner)) return analog::kErrAxisEnabled;
    return analog::WithOutput(args[0], [&](analog::DacChannel& c) {
        const int32_t mode = static_cast<int32_t>(args[1]);
        const float range = analog::ModeRange(mode);
        // Refused before anything is stored, so the old mode and scale stay in force together.
        if (range > c.maxCount) return analog::kErrValue;
        c.mode = static_cast<int16_t>(mode);
        // A maxCount of 32768 with a range of 16384 gives a scale of 2.
        c.modeScale = c.maxCount / range;
        return uint16_t{0};
    });
}

uint16_t ReadDACOffset(const uint32_t* args, uint32_t* reply) {
    return analog::ReadOutputFloat(args[0], reply, [](analog::DacChannel& c) { return c.offsetCounts * 100.0f / c.maxCount; });
}
uint16_t WriteDACOffset(const uint32_t* args) {
    return analog::WithOutput(args[0], [&](analog::DacChannel& c) {
        // Stored in counts of this channel's maxCount, so the read must divide by the same
        // maxCount to return the percent.
        c.offsetCounts = analog::ValueOf(args[1]) * c.maxCount * 0.01f;
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
