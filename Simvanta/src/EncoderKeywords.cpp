// The keywords of the encoders and pulse/direction channels. The keyword table has checked the
// channel (4) and the value's range. Positions carry the channel's own scale (counts per user
// unit), not an axis's.
#include <bit>
#include <cmath>
#include <mutex>

#include "EncodersData.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ModuleHooks.h"

namespace vm::simvanta::encoders {

namespace {

constexpr int kFeedbackEncoder = 0;
constexpr int kFeedbackPulseDirection = 1;

// Reinterprets the bits, with no numeric conversion: the word 0x3F800000 is 1.0.
float FloatOf(uint32_t word) { return std::bit_cast<float>(word); }
uint32_t WordOfFloat(float value) { return std::bit_cast<uint32_t>(value); }

// Runs fn on the channel with the module lock held; its result is the keyword's error code. The
// mutex is not recursive, so fn must not take the lock again, and handlers copy what they need
// into locals for work after it.
template <typename Fn>
uint16_t WithEncoder(uint32_t channel, Fn&& fn) {
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    EncoderChannel* c = EncoderOf(d, static_cast<int32_t>(channel));
    if (c == nullptr) return kErrChannel;
    return fn(*c);
}

// Uses the same lock as WithEncoder, so the two must not be nested.
template <typename Fn>
uint16_t WithStepper(uint32_t channel, Fn&& fn) {
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    StepperChannel* c = StepperOf(d, static_cast<int32_t>(channel));
    if (c == nullptr) return kErrChannel;
    return fn(*c);
}

// An unowned channel (negative axis) or a missing hook counts as not enabled, which lets the write
// go on.
bool OwnerEnabled(int axis) {
    auto enabled = FirmwareAxisHooks().enabled;
    return axis >= 0 && enabled && enabled(axis);
}

// value × scale in whole counts: 3 when it leaves 32 bits, or the wrap's range 0 ... wrap - 1.
uint16_t CountsOf(float value, float scale, int32_t wrap, int32_t* counts) {
    const double c = static_cast<double>(value) * static_cast<double>(scale);
    // The bounds are open by almost one count because the cast truncates toward zero:
    // -2147483648.5 still gives -2147483648. The finite test is needed for NaN, which would slip
    // past both comparisons.
    if (!std::isfinite(c) || c <= -2147483649.0 || c >= 2147483648.0) return kErrValue;
    // Checked before truncation, so with wrap 1000 the values 999.5 and -0.5 are refused although
    // they would truncate to 999 and 0. Wrap 0 means no limit.
    if (wrap != 0 && (c < 0.0 || c > static_cast<double>(wrap) - 1.0)) return kErrValue;
    *counts = static_cast<int32_t>(c);
    return 0;
}

// A wrap in counts: value × scale truncated; 3 when it leaves 32 bits.
uint16_t WrapOf(float value, float scale, int32_t* wrap) {
    // A refusal leaves *wrap as it was. A product between 0 and 1, such as 0.5, truncates to 0,
    // which CountsOf takes as no wrap.
    const double w = static_cast<double>(value) * static_cast<double>(scale);
    if (!std::isfinite(w) || w >= 2147483648.0) return kErrValue;
    *wrap = static_cast<int32_t>(w);
    return 0;
}

// The owning axis keeps its position across a position write (outside the channel lock).
void TellOwner(int axis, int source, int channel, int32_t counts) {
    if (axis < 0) return;
    if (auto set = FirmwareAxisHooks().feedbackPositionSet) set(axis, source, channel, counts);
}

}  // namespace

}  // namespace vm::simvanta::encoders

namespace vm::simvanta::handlers {


// ---- Encoders ----

uint16_t ReadEncoderSetup(const uint32_t* args, uint32_t* reply) {
    const int bits = encoders::EncoderBits(static_cast<int32_t>(args[0]));
    reply[0] = static_cast<uint32_t>(bits < 0 ? 0 : bits);
    return 0;
}
uint16_t WriteEncoderSetup(const uint32_t* args) {
    return encoders::SetupEncoder(static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1]));
}

uint16_t ReadEncoder(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        // With a hardware routine the count is refreshed before it is answered; without one the
        // last stored position is used. Counts leave in user units: 2500 counts at scale 1000 read
        // as 2.5.
        if (c.readCount) c.update(c.readCount());
        reply[0] = encoders::WordOfFloat(static_cast<float>(c.position) * c.scaleInv);
        return uint16_t{0};
    });
}
uint16_t WriteEncoder(const uint32_t* args) {
    // Filled in under the lock and used after it, since the owner's hook is called with the lock
    // released.
    int owner = -1;
    int32_t counts = 0;
    int16_t kind = 0;
    const uint16_t e = encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        // Range comes before kind, so a value out of range answers kErrValue even on a remote
        // channel.
        if (const uint16_t bad = encoders::CountsOf(encoders::FloatOf(args[1]), c.scale, c.wrap, &counts)) return bad;
        kind = c.kind;
        // Other kinds leave without storing anything; their error is chosen after the lock.
        if (kind != 0) return uint16_t{0};
        // Raw counts and position are moved together; changing the position alone would leave them
        // describing different places.
        c.previousRaw = c.lastRaw = c.position = counts;
        owner = c.axis;
        return uint16_t{0};
    });
    if (e != 0) return e;
    // A remote node's counter is written through the bus, which this controller does not have.
    if (kind == 1) return encoders::kErrFunctionNotAvailable;
    if (kind == 2) return encoders::kErrValue;
    encoders::TellOwner(owner, encoders::kFeedbackEncoder, static_cast<int>(args[0]), counts);
    return 0;
}

// Bits 0 and 8 are the ones allowed: 0x100 passes, 0x002 is refused.
uint16_t CheckEncoderMode(const uint32_t* args) { return (args[1] & ~0x101u) == 0 ? 0 : encoders::kErrValue; }
uint16_t ReadEncoderMode(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        reply[0] = static_cast<uint32_t>(c.mode);
        return uint16_t{0};
    });
}
uint16_t WriteEncoderMode(const uint32_t* args) {
    // Asked before WithEncoder, so that the axis hook runs without the channel lock.
    if (encoders::OwnerEnabled(encoders::EncoderOwner(static_cast<int32_t>(args[0])))) return encoders::kErrAxisEnabled;
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        if (c.setMode == nullptr) {
            // Without a hardware routine bit 0 cannot be switched on, but bit 8 is still accepted
            // and stored.
            if ((args[1] & 1) != 0) return encoders::kErrValue;
            c.mode = static_cast<int16_t>(args[1] & 0x100);
            return uint16_t{0};
        }
        // The routine gets bit 0 alone; bit 8 is just recorded. A failure returns before c.mode
        // changes, so the mode read back is the last one accepted.
        if (const uint16_t e = c.setMode(static_cast<int>(args[1] & 1))) return e;
        c.mode = static_cast<int16_t>(args[1] & 0x101);
        return uint16_t{0};
    });
}

uint16_t CheckEncoderPreScale(const uint32_t* args) {
    const uint32_t value = args[1];
    // Powers of two from 1 to 128: 64 passes, 96 has two bits set and is refused.
    if (value < 1 || value > 128 || !std::has_single_bit(value)) return encoders::kErrValue;
    return encoders::OwnerEnabled(encoders::EncoderOwner(static_cast<int32_t>(args[0]))) ? encoders::kErrAxisEnabled : 0;
}
uint16_t ReadEncoderPreScale(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        reply[0] = 1u << c.preScaleExp;
        return uint16_t{0};
    });
}
uint16_t WriteEncoderPreScale(const uint32_t* args) {
    // Inverse of the shift in the read: 8 gives 3. This holds for a single-bit value, as
    // CheckEncoderPreScale demands; 12 would give 2, which stands for 4.
    const int exponent = std::countr_zero(args[1]);
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        // A channel without a routine accepts a write of its present pre-scale and refuses others.
        if (c.setPreScale == nullptr) return exponent == c.preScaleExp ? uint16_t{0} : encoders::kErrValue;
        if (const uint16_t e = c.setPreScale(exponent)) return e;
        c.preScaleExp = static_cast<int16_t>(exponent);
        return uint16_t{0};
    });
}

uint16_t ReadEncoderScale(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        reply[0] = encoders::WordOfFloat(c.scale);
        return uint16_t{0};
    });
}
uint16_t WriteEncoderScale(const uint32_t* args) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        c.scale = encoders::FloatOf(args[1]);
        // Reads multiply by scaleInv, so it must change with scale. Position and wrap stay in
        // counts: 2000 counts read as 2.0 at scale 1000 and as 4.0 at 500.
        c.scaleInv = 1.0f / c.scale;
        return uint16_t{0};
    });
}

uint16_t ReadEncoderVel(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        if (c.readVelocity) c.velocityCounts = c.readVelocity();
        reply[0] = encoders::WordOfFloat(static_cast<float>(c.velocityCounts) * c.scaleInv);
        return uint16_t{0};
    });
}

uint16_t ReadEncoderWrap(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        // Answers the truncated counts, so a wrap of 1.2345 written at scale 1000 is kept as 1234
        // and reads back as 1.234.
        reply[0] = encoders::WordOfFloat(static_cast<float>(c.wrap) * c.scaleInv);
        return uint16_t{0};
    });
}
uint16_t WriteEncoderWrap(const uint32_t* args) {
    // Converted with the scale in force now, so the scale has to be written before the wrap.
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) { return encoders::WrapOf(encoders::FloatOf(args[1]), c.scale, &c.wrap); });
}

uint16_t ReadEncoderZLatch(const uint32_t* args, uint32_t* reply) {
    return encoders::WithEncoder(args[0], [&](encoders::EncoderChannel& c) {
        // The poll can set the latch but not clear it; the read clears it after answering, so a
        // latch is reported once.
        if (c.pollZLatch && c.pollZLatch()) c.zLatched = 1;
        reply[0] = static_cast<uint32_t>(c.zLatched);
        c.zLatched = 0;
        return uint16_t{0};
    });
}

// ---- Pulse/direction channels ----

uint16_t ReadStepper(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        if (c.readCount) c.update(c.readCount());
        reply[0] = encoders::WordOfFloat(static_cast<float>(c.position) * c.scaleInv);
        return uint16_t{0};
    });
}
uint16_t WriteStepper(const uint32_t* args) {
    int owner = -1;
    int32_t counts = 0;
    const uint16_t e = encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        if (const uint16_t bad = encoders::CountsOf(encoders::FloatOf(args[1]), c.scale, c.wrap, &counts)) return bad;
        c.previousRaw = c.lastRaw = c.position = counts;
        owner = c.axis;
        return uint16_t{0};
    });
    if (e != 0) return e;
    encoders::TellOwner(owner, encoders::kFeedbackPulseDirection, static_cast<int>(args[0]), counts);
    return 0;
}

uint16_t ReadStepperScale(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        reply[0] = encoders::WordOfFloat(c.scale);
        return uint16_t{0};
    });
}
uint16_t WriteStepperScale(const uint32_t* args) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        c.scale = encoders::FloatOf(args[1]);
        c.scaleInv = 1.0f / c.scale;
        return uint16_t{0};
    });
}

uint16_t ReadStepperWrap(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        reply[0] = encoders::WordOfFloat(static_cast<float>(c.wrap) * c.scaleInv);
        return uint16_t{0};
    });
}
uint16_t WriteStepperWrap(const uint32_t* args) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) { return encoders::WrapOf(encoders::FloatOf(args[1]), c.scale, &c.wrap); });
}

uint16_t ReadStepperVel(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        // Answers the stored velocity; there is no refresh here as in ReadEncoderVel.
        reply[0] = encoders::WordOfFloat(static_cast<float>(c.velocityCounts) * c.scaleInv);
        return uint16_t{0};
    });
}

uint16_t ReadFreq(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        reply[0] = encoders::WordOfFloat(c.freq);
        return uint16_t{0};
    });
}
uint16_t WriteFreq(const uint32_t* args) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        // A channel owned by an axis is refused, whether or not that axis is enabled.
        if (c.axis != -1) return encoders::kErrInUse;
        if (c.setFreq == nullptr) return encoders::kErrValue;
        if (const uint16_t e = c.setFreq(encoders::FloatOf(args[1]))) return e;
        c.freq = encoders::FloatOf(args[1]);
        // Frequency and IO replace each other: setting one zeroes the other's stored value. It is
        // done after the routine has accepted, so a refusal leaves both as they were.
        c.io = 0;
        return uint16_t{0};
    });
}

uint16_t ReadStepperIO(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        reply[0] = static_cast<uint32_t>(c.io);
        return uint16_t{0};
    });
}
uint16_t WriteStepperIO(const uint32_t* args) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        if (c.axis != -1) return encoders::kErrInUse;
        if (c.setIO == nullptr) return encoders::kErrValue;
        if (const uint16_t e = c.setIO(static_cast<int32_t>(args[1]))) return e;
        c.io = static_cast<int16_t>(args[1]);
        // Counterpart of WriteFreq clearing io.
        c.freq = 0.0f;
        return uint16_t{0};
    });
}

uint16_t ReadStepperDelay(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        reply[0] = encoders::WordOfFloat(c.delay);
        return uint16_t{0};
    });
}
uint16_t WriteStepperDelay(const uint32_t* args) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        // With no routine the delay cannot be changed, and reads go on answering the stored one.
        if (c.setDelay == nullptr) return encoders::kErrValue;
        if (const uint16_t e = c.setDelay(encoders::FloatOf(args[1]))) return e;
        c.delay = encoders::FloatOf(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadStepperMode(const uint32_t* args, uint32_t* reply) {
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        reply[0] = static_cast<uint32_t>(c.mode);
        return uint16_t{0};
    });
}
uint16_t WriteStepperMode(const uint32_t* args) {
    // Ownership alone does not block a mode change, unlike WriteFreq and WriteStepperIO; an
    // enabled owner does.
    if (encoders::OwnerEnabled(encoders::PulseDirectionOwner(static_cast<int32_t>(args[0])))) return encoders::kErrAxisEnabled;
    return encoders::WithStepper(args[0], [&](encoders::StepperChannel& c) {
        if (c.setMode == nullptr) return encoders::kErrValue;
        if (const uint16_t e = c.setMode(static_cast<int32_t>(args[1]))) return e;
        c.mode = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
