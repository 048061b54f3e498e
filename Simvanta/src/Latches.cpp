// The position-latch channels and their keywords 957 to 972. Keywords run on the command-server
// channels, software triggers on the tick (the input and output updates), remote latches on the
// process-data path. Locks are taken in the order: channels, axis table, encoders; the atomic-
// section mutex only around the axes' latch words, and events after every lock is let go.
#include "Simvanta/Latches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "AxisData.h"
#include "AxisKeywordSupport.h"
#include "EncodersData.h"
#include "Simvanta/Events.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::latches {

namespace {

constexpr uint16_t kErrChannel = 4;
constexpr uint16_t kErrCounterSetup = 15;
constexpr uint16_t kErrInUse = 89;
constexpr uint16_t kErrProcessData = 214;
constexpr uint16_t kErrRemoteAccess = 216;
constexpr uint16_t kErrDesignTime = 217;
// Only bits 0 to 3 of the edge words are examined; a channel whose trigger channel lies outside
// that range never fires on an edge.
constexpr int kTriggerBits = 4;

// Mode bits.
constexpr int16_t kStayEnabled = 1;
constexpr int16_t kInhibitDistance = 2;
constexpr int16_t kInhibitTime = 4;
// The state of a fresh channel. While it is set, a local channel accepts an enable write without
// acting on it.
constexpr int16_t kNotInUse = 8;
// Source bits and the sources in use.
constexpr int16_t kSourceEncoder = 1;
constexpr int16_t kSourcePulseDirection = 2;
constexpr int16_t kSourceAxis = 4;
constexpr int16_t kSourceRemote = 8;
constexpr int16_t kSourceSoftware = 16;
// Sources are sums of the bits above: 5 is axis plus encoder, 6 axis plus pulse/direction, 20 axis
// plus software. The remote ones add 8 to the same bits, so code that tells kinds apart has to
// test the remote and axis bits before the encoder bit.
constexpr int16_t kServoAxis = 5;
constexpr int16_t kStepperAxis = 6;
constexpr int16_t kLocalAxis = 20;
constexpr int16_t kRemoteAxis = 12;
constexpr int16_t kRemoteEncoder = 9;
constexpr int16_t kRemotePulseDirection = 10;

// The state of one channel, guarded by the lock in LatchData. For a local axis source,
// sourceChannel is the axis number and hardwareChannel the encoder or output behind it, or the
// axis number again for a software latch.
struct LatchChannel {
    int32_t configured = 0;
    int32_t latched = 0;
    int32_t enabled = 0;
    // Used by remote latches: set when the remote state bit goes low and cleared when it is next
    // seen high, which limits each high phase to one capture.
    int32_t armed = 0;
    // The three valid flags turn on at the first exchange with the remote side and stay on until
    // Initialise; the keywords refuse remote data before that.
    int32_t remoteStateValid = 0;
    int32_t remoteState = 0;
    int32_t remoteControlValid = 0;
    int32_t remoteControl = 1;
    int32_t remotePositionValid = 0;
    int16_t mode = kNotInUse;
    int16_t source = kSourceAxis;
    int16_t hardwareChannel = 0;
    int16_t sourceChannel = 0;
    int16_t triggerChannel = 0;
    int16_t triggerEdge = 0;
    int16_t triggerMode = 0;
    int32_t latchedPosition = 0;
    // Reference for the distance inhibit in 1/256 counts, the same unit as inhibitDistance.
    int32_t lastPosition256 = 0;
    int32_t lastCaptureTime = 0;
    int32_t remoteRawPosition = 0;
    int32_t inhibitTime = 0;
    int32_t inhibitDistance = 0;
    // The distance as written, in user units. It is kept so that the value in counts can be worked
    // out again when the channel is enabled.
    float inhibitValue = 0.0f;

    bool remote() const { return (source & kSourceRemote) != 0; }
};

struct LatchData {
    std::mutex lock;
    std::array<LatchChannel, kChannels> channels;
};

// Built on the first call, so it does not depend on the order in which static objects are
// constructed.
LatchData& Latches() {
    static LatchData data;
    return data;
}

// Reads the low 24 bits as a signed number: 0xFFFFFF becomes -1. Applied to a difference it also
// bridges a counter rollover: from 0x7FFFFF to 0x800001 the result is 2.
int32_t SignExtend24(int32_t v) {
    v &= 0xFFFFFF;
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

// A position moved by a 24-bit difference and brought into 0 ... wrap - 1.
int32_t Reduced(int32_t position, int32_t wrap) {
    while (position >= wrap) position -= wrap;
    while (position < 0) position += wrap;
    return position;
}

// The configuration of the latch hardware: no capture unit exists in this controller.
void HardwareHook(LatchChannel&) {}

// Under the channels' lock: the axis's measured position in whole counts (0 without the axis).
int32_t AxisPositionCounts(int axis) {
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const axes::AxisRecord* a = axes::AxisOf(d, axis);
    // The conversion drops the fraction toward zero, so 12.9 and 12.1 both latch as 12.
    return a != nullptr ? static_cast<int32_t>(a->pos.load()) : 0;
}

// Inhibit distance and last position from the source's scale and last raw count.
void RecomputeInhibit(LatchChannel& ch) {
    // These defaults stay when the source cannot be found: the value then counts as whole counts,
    // and the last position is left as it was.
    float scale = 1.0f;
    int32_t lastRaw = 0;
    bool haveRaw = false;
    if ((ch.source & kSourceAxis) != 0) {
        // The axis fields are copied out in their own scope, so the axis table is released before
        // the encoders are locked.
        int posEncoder = -1, pdOutput = -1;
        {
            axes::AxisData& d = axes::Axes();
            std::lock_guard<std::mutex> hold(d.lock);
            if (const axes::AxisRecord* a = axes::AxisOf(d, ch.sourceChannel)) {
                scale = a->posScale;
                posEncoder = a->posEncoder;
                pdOutput = a->pdOutput;
            }
        }
        encoders::EncoderData& e = encoders::Encoders();
        std::lock_guard<std::mutex> hold(e.lock);
        // A software latch on a local axis has neither bit, so its last position remains that of
        // the latest capture.
        if ((ch.source & kSourceEncoder) != 0) {
            if (const encoders::EncoderChannel* enc = encoders::EncoderOf(e, posEncoder)) {
                lastRaw = enc->lastRaw;
                haveRaw = true;
            }
        } else if ((ch.source & kSourcePulseDirection) != 0) {
            if (const encoders::StepperChannel* pd = encoders::StepperOf(e, pdOutput)) {
                lastRaw = pd->lastRaw;
                haveRaw = true;
            }
        }
    } else {
        encoders::EncoderData& e = encoders::Encoders();
        std::lock_guard<std::mutex> hold(e.lock);
        if ((ch.source & kSourcePulseDirection) != 0) {
            if (const encoders::StepperChannel* pd = encoders::StepperOf(e, ch.hardwareChannel)) {
                scale = pd->scale;
                lastRaw = pd->lastRaw;
                haveRaw = true;
            }
        } else if ((ch.source & kSourceEncoder) != 0) {
            if (const encoders::EncoderChannel* enc = encoders::EncoderOf(e, ch.hardwareChannel)) {
                scale = enc->scale;
                lastRaw = enc->lastRaw;
                haveRaw = true;
            }
        }
    }
    // Whole counts, kept within what a distance in 1/256 counts holds: a value far out (or not a
    // number) would overflow the conversion.
    constexpr float kMostCounts = 8388607.0f;
    const float counts = ch.inhibitValue * scale;
    // A value of 2.5 at 1000 counts per unit gives 2500 counts, stored as 640000. The largest
    // permitted count times 256 is 2147483392, which still fits 32 bits.
    ch.inhibitDistance = std::isnan(counts) ? 0 : static_cast<int32_t>(std::clamp(counts, -kMostCounts, kMostCounts)) * 256;
    if (haveRaw) ch.lastPosition256 = lastRaw * 256;
}

// Bit n in the latch word of every configured axis with a local drive.
void MarkAxes(int channel) {
    // Called with the channels' lock held; the axis table and then the atomic-section mutex follow
    // in the file's lock order. The channel must be 0 to 31 for the shift to be defined.
    axes::AxisData& d = axes::Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    CSimvanta& c = Controller();
    std::lock_guard<vm::sys::RecursiveMutex> atomic(c.atomicMutex());
    for (auto& a : d.table)
        if (a && a->config != 0 && a->localDrive) a->localDrive->latchEvents.fetch_or(1u << channel);
}

// Edge 0 is rising, 1 falling, and any other stored number means both, since the write does not
// check the value.
bool EdgeFires(const LatchChannel& ch, bool rising, bool falling) {
    switch (ch.triggerEdge) {
        case 0: return rising;
        case 1: return falling;
        default: return rising || falling;
    }
}

// The remote latch on a new latch state; answers whether a capture happened.
bool RemoteLatch(LatchChannel& ch) {
    // A low state bit re-arms the latch; the next high one captures if the channel is enabled. For
    // an enabled channel the states 0, 1, 1, 0, 1 capture at the second and the fifth. A channel
    // that has never seen a low state is not armed, so a first state of 1 captures nothing.
    if ((ch.remoteState & 1) == 0) {
        ch.remoteControl = 0;
        ch.armed = 1;
        return false;
    }
    bool captured = false;
    if (ch.enabled == 1 && ch.armed == 1) {
        // The raw value stands as the result when there is no encoder or output to relate it to,
        // as with a remote axis source.
        int32_t position = ch.remoteRawPosition;
        encoders::EncoderData& e = encoders::Encoders();
        std::lock_guard<std::mutex> hold(e.lock);
        if ((ch.source & kSourceEncoder) != 0) {
            // The raw difference is applied to the channel's own position: position 5, last raw
            // 5000 and latched raw 4990 give -5, which a wrap of 4000 turns into 3995. The test
            // for a positive wrap is essential, because Reduced would loop forever on a wrap of
            // zero.
            if (const encoders::EncoderChannel* enc = encoders::EncoderOf(e, ch.hardwareChannel); enc && enc->wrap > 0)
                position = Reduced(enc->position + SignExtend24(ch.remoteRawPosition - enc->lastRaw), enc->wrap);
        } else if ((ch.source & kSourcePulseDirection) != 0) {
            if (const encoders::StepperChannel* pd = encoders::StepperOf(e, ch.hardwareChannel); pd && pd->wrap > 0)
                position = Reduced(pd->position + SignExtend24(ch.remoteRawPosition - pd->lastRaw), pd->wrap);
        }
        ch.latchedPosition = position;
        ch.latched = 1;
        captured = true;
    }
    // Disarming happens without a capture too, so enabling a channel during a high state does not
    // latch late.
    if (ch.armed == 1) {
        ch.remoteControl = 1;
        ch.armed = 0;
    }
    return captured;
}

// fn(LatchChannel&) for channel 0 to 31 under the lock.
template <typename Fn>
uint16_t OnChannel(uint32_t channel, Fn fn) {
    // Read as signed, a word with its top bit set is negative and refused. The function passed in
    // runs with the lock held and must not call Latched, InUse or another function that takes it,
    // as the mutex is not recursive.
    const auto n = static_cast<int32_t>(channel);
    if (n < 0 || n >= kChannels) return kErrChannel;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    return fn(l.channels[static_cast<size_t>(n)]);
}

// What a settings write does before it changes a channel: a remote channel refuses, a configured
// one calls the hardware hook, and the write may leave the channel disabled and unconfigured.
enum class Clears { Nothing, Both, EnabledOnly };
// The remote refusal comes first, so a rejected write leaves the channel untouched. Clearing both
// flags makes the next enable write configure the channel again.
uint16_t BeforeSettingsWrite(LatchChannel& ch, uint16_t remoteError, Clears clears) {
    if (ch.remote()) return remoteError;
    if (ch.configured != 0) HardwareHook(ch);
    if (clears == Clears::Both) ch.enabled = ch.configured = 0;
    if (clears == Clears::EnabledOnly) ch.enabled = 0;
    return 0;
}

// Goes through a signed 32-bit value, so a stored -1 is answered as 0xFFFFFFFF and not as 65535.
uint16_t ReadField(const uint32_t* args, uint32_t* reply, int16_t LatchChannel::*field) {
    return OnChannel(args[0], [&](LatchChannel& ch) {
        reply[0] = static_cast<uint32_t>(static_cast<int32_t>(ch.*field));
        return uint16_t{0};
    });
}

// Stores the low 16 bits with no range check and switches the channel off, so it has to be enabled
// again after a trigger change.
uint16_t WriteTrigger(const uint32_t* args, int16_t LatchChannel::*field) {
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        if (const uint16_t e = BeforeSettingsWrite(ch, kErrRemoteAccess, Clears::Both)) return e;
        ch.*field = static_cast<int16_t>(args[1]);
        return 0;
    });
}

// The scale that turns a latched count into user units, by the source.
float InverseScale(const LatchChannel& ch) {
    // The axis bit is tested first because axis sources can carry an encoder or pulse/direction
    // bit as well. A source that is not found gives 1, which leaves the position in counts.
    if ((ch.source & kSourceAxis) != 0) {
        axes::AxisData& d = axes::Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        const axes::AxisRecord* a = axes::AxisOf(d, ch.sourceChannel);
        return a != nullptr ? a->posScaleInv : 1.0f;
    }
    encoders::EncoderData& e = encoders::Encoders();
    std::lock_guard<std::mutex> hold(e.lock);
    if ((ch.source & kSourcePulseDirection) != 0) {
        const encoders::StepperChannel* pd = encoders::StepperOf(e, ch.sourceChannel);
        return pd != nullptr ? pd->scaleInv : 1.0f;
    }
    if ((ch.source & kSourceEncoder) != 0) {
        const encoders::EncoderChannel* enc = encoders::EncoderOf(e, ch.sourceChannel);
        return enc != nullptr ? enc->scaleInv : 1.0f;
    }
    return 1.0f;
}

// Both a state and a position must have arrived at least once before a remote latch may be read.
bool RemoteValid(const LatchChannel& ch) { return ch.remoteStateValid != 0 && ch.remotePositionValid != 0; }

}  // namespace

void Initialise() {
    LatchData& l = Latches();
    {
        std::lock_guard<std::mutex> hold(l.lock);
        l.channels.fill(LatchChannel{});
    }
    // Installed after the channels are reset, so an edge delivered through the hook finds them in
    // their initial state.
    FirmwareLatchHooks().edges = &Edges;
}

// Handles one update's edges for the software latches. A channel has a single trigger channel and
// so fires at most once per call. All tests precede the first change: a suppressed edge leaves the
// channel enabled and its references as they were.
void Edges(int source, uint32_t rising, uint32_t falling) {
    std::vector<int> fired;
    {
        LatchData& l = Latches();
        std::lock_guard<std::mutex> hold(l.lock);
        const uint32_t now = Controller().ControllerTimeMs();
        for (int d = 0; d < kTriggerBits; ++d) {
            const bool rise = (rising >> d & 1) != 0;
            const bool fall = (falling >> d & 1) != 0;
            if (!rise && !fall) continue;
            for (int n = 0; n < kChannels; ++n) {
                LatchChannel& ch = l.channels[static_cast<size_t>(n)];
                if (ch.enabled == 0 || ch.triggerChannel != d || ch.triggerMode != source || (ch.source & kSourceSoftware) == 0)
                    continue;
                if (!EdgeFires(ch, rise, fall)) continue;
                // The unsigned subtraction stays correct when the millisecond counter rolls over.
                // Strictly more than the inhibit time must pass: with 10 ms and a last capture at
                // 1000, an edge at 1010 is dropped and one at 1011 accepted.
                if ((ch.mode & kInhibitTime) != 0 && static_cast<int32_t>(now - static_cast<uint32_t>(ch.lastCaptureTime)) <= ch.inhibitTime)
                    continue;
                const int32_t position = AxisPositionCounts(ch.hardwareChannel);
                // Widened to 64 bits so that the product cannot overflow. A travel equal to the
                // distance passes: with 100 counts and a last capture at 1000, position 1099 is
                // dropped and 1100 fires.
                if ((ch.mode & kInhibitDistance) != 0 &&
                    std::llabs(int64_t{position} * 256 - ch.lastPosition256) < ch.inhibitDistance)
                    continue;
                ch.latchedPosition = position;
                ch.lastCaptureTime = static_cast<int32_t>(now);
                ch.lastPosition256 = position * 256;
                // Without the stay-enabled bit the channel captures once and must be enabled
                // again.
                if ((ch.mode & kStayEnabled) == 0) ch.enabled = 0;
                ch.latched = 1;
                fired.push_back(n);
            }
        }
        // The latch words are marked before the events go out, so whoever handles an event already
        // finds the bit set.
        for (int n : fired) MarkAxes(n);
    }
    for (int n : fired) events::Raise(kEventLatch, n, 0);
}

// Takes in a new remote state and captures at once with the last raw position stored, so the
// position that belongs to a state has to be delivered before it.
void RemoteState(int channel, int32_t state) {
    if (channel < 0 || channel >= kChannels) return;
    bool captured = false;
    {
        LatchData& l = Latches();
        std::lock_guard<std::mutex> hold(l.lock);
        LatchChannel& ch = l.channels[static_cast<size_t>(channel)];
        ch.remoteState = state;
        ch.remoteStateValid = 1;
        captured = RemoteLatch(ch);
        if (captured) MarkAxes(channel);
    }
    if (captured) events::Raise(kEventLatch, channel, 0);
}

// Stores the position for a later RemoteState call; it captures nothing by itself.
void RemotePosition(int channel, int32_t raw) {
    if (channel < 0 || channel >= kChannels) return;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    LatchChannel& ch = l.channels[static_cast<size_t>(channel)];
    ch.remoteRawPosition = SignExtend24(raw);
    ch.remotePositionValid = 1;
}

// Fetching the control word also marks it valid. Until this has happened once, an enable write to
// a remote channel is refused.
int32_t RemoteControl(int channel) {
    if (channel < 0 || channel >= kChannels) return 0;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    LatchChannel& ch = l.channels[static_cast<size_t>(channel)];
    ch.remoteControlValid = 1;
    return ch.remoteControl;
}

// Looks at the latched flag without clearing it, unlike the keyword read in ReadLatch.
bool Latched(int channel) {
    if (channel < 0 || channel >= kChannels) return false;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    return (l.channels[static_cast<size_t>(channel)].latched & 1) != 0;
}

bool InUse(int channel) {
    if (channel < 0 || channel >= kChannels) return false;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    return (l.channels[static_cast<size_t>(channel)].mode & kNotInUse) == 0;
}

bool Remote(int channel) {
    if (channel < 0 || channel >= kChannels) return false;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.channels[static_cast<size_t>(channel)].remote();
}

}  // namespace vm::simvanta::latches

namespace vm::simvanta::handlers {

using namespace latches;

// Reading consumes the flag: a second read gives 0 until the next capture. A remote channel
// without valid data is refused first, and its flag is kept.
uint16_t ReadLatch(const uint32_t* args, uint32_t* reply) {
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        if (ch.remote() && !RemoteValid(ch)) return latches::kErrProcessData;
        reply[0] = static_cast<uint32_t>(ch.latched);
        ch.latched = 0;
        return 0;
    });
}

uint16_t ReadLatchEnable(const uint32_t* args, uint32_t* reply) {
    return OnChannel(args[0], [&](LatchChannel& ch) {
        // A remote channel reads as enabled only while it is also armed, so it shows 0 after a
        // capture until its state bit goes low again.
        reply[0] = ch.remote() ? (ch.enabled != 0 && ch.armed != 0 ? 1 : 0) : static_cast<uint32_t>(ch.enabled);
        return uint16_t{0};
    });
}

// Locks the channels itself instead of using OnChannel, because the conflict check has to compare
// all of them under one lock.
uint16_t WriteLatchEnable(const uint32_t* args) {
    const auto n = static_cast<int32_t>(args[0]);
    const auto value = static_cast<int32_t>(args[1]);
    if (n < 0 || n >= kChannels) return latches::kErrChannel;
    LatchData& l = Latches();
    std::lock_guard<std::mutex> hold(l.lock);
    LatchChannel& ch = l.channels[static_cast<size_t>(n)];
    if (ch.remote()) {
        if (ch.remoteControlValid == 0) return latches::kErrProcessData;
        // Enabling withdraws the control bit that RemoteLatch sets after a high state; disabling
        // leaves the bit alone.
        if (value != 0) ch.remoteControl = 0;
        ch.enabled = value;
        return 0;
    }
    if ((ch.mode & kNotInUse) != 0) return 0;
    // A second channel on the same capture hardware is refused; switching a channel off never is.
    if (value != 0) {
        for (int o = 0; o < kChannels; ++o) {
            const LatchChannel& other = l.channels[static_cast<size_t>(o)];
            if (o == n || (other.mode & kNotInUse) != 0) continue;
            // The other channel conflicts even while disabled, as long as it is in use. On
            // hardware channel 0 two latches may share a source if their trigger channels differ;
            // on a higher channel the same source and channel are enough for a refusal.
            if (other.source == ch.source && other.hardwareChannel == ch.hardwareChannel &&
                (other.triggerChannel == ch.triggerChannel || ch.hardwareChannel > 0))
                return latches::kErrInUse;
        }
    }
    if (ch.configured == 0) {
        HardwareHook(ch);
        ch.configured = 1;
    }
    if (value == 0) {
        ch.enabled = 0;
        return 0;
    }
    // Enabling an enabled channel keeps the value first written, but the inhibit references below
    // are still renewed.
    if (ch.enabled == 0) ch.enabled = value;
    // Places the last capture just outside the inhibit time, so the first edge after enabling is
    // not held back: the elapsed time is already the inhibit time plus 1.
    ch.lastCaptureTime = static_cast<int32_t>(Controller().ControllerTimeMs()) - ch.inhibitTime - 1;
    RecomputeInhibit(ch);
    return 0;
}

uint16_t ReadLatchInhibitTime(const uint32_t* args, uint32_t* reply) {
    return OnChannel(args[0], [&](LatchChannel& ch) {
        reply[0] = static_cast<uint32_t>(ch.inhibitTime);
        return uint16_t{0};
    });
}
uint16_t WriteLatchInhibitTime(const uint32_t* args) {
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        // Nothing is cleared, so an enabled channel stays enabled and uses the new time from its
        // next edge.
        if (const uint16_t e = BeforeSettingsWrite(ch, latches::kErrRemoteAccess, Clears::Nothing)) return e;
        ch.inhibitTime = static_cast<int32_t>(args[1]);
        return 0;
    });
}

uint16_t ReadLatchInhibitValue(const uint32_t* args, uint32_t* reply) {
    return OnChannel(args[0], [&](LatchChannel& ch) {
        reply[0] = axes::FloatWord(ch.inhibitValue);
        return uint16_t{0};
    });
}
uint16_t WriteLatchInhibitValue(const uint32_t* args) {
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        if (const uint16_t e = BeforeSettingsWrite(ch, latches::kErrRemoteAccess, Clears::Nothing)) return e;
        ch.inhibitValue = axes::AsFloat(args[1]);
        // Besides the distance this moves the reference position to the source's last raw count,
        // if the source has one.
        RecomputeInhibit(ch);
        return 0;
    });
}

uint16_t ReadLatchMode(const uint32_t* args, uint32_t* reply) { return ReadField(args, reply, &LatchChannel::mode); }
uint16_t WriteLatchMode(const uint32_t* args) {
    const auto mode = static_cast<int16_t>(args[1]);
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        // Taking a channel out of use also disables it but leaves it configured; other mode
        // changes do not interrupt it.
        const Clears clears = (mode & kNotInUse) != 0 ? Clears::EnabledOnly : Clears::Nothing;
        if (const uint16_t e = BeforeSettingsWrite(ch, latches::kErrRemoteAccess, clears)) return e;
        ch.mode = mode;
        return 0;
    });
}

uint16_t ReadLatchSource(const uint32_t* args, uint32_t* reply) {
    return OnChannel(args[0], [&](LatchChannel& ch) {
        uint32_t kind = 0;
        // The order matters because sources combine bits: 12 must answer 3 although it has the
        // axis bit, and 5 must answer 0 although it has the encoder bit.
        if (ch.remote())
            kind = 3;
        else if ((ch.source & kSourceAxis) != 0)
            kind = 0;
        else if ((ch.source & kSourcePulseDirection) != 0)
            kind = 2;
        else if ((ch.source & kSourceEncoder) != 0)
            kind = 1;
        reply[0] = kind;
        return uint16_t{0};
    });
}

uint16_t WriteLatchSource(const uint32_t* args) {
    const auto kind = static_cast<int32_t>(args[1]);
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        // Kind 3 can be read but not written here; a channel becomes remote through
        // WriteLatchSetup.
        if (kind == 3) return latches::kErrDesignTime;
        if (kind < 0 || kind > 2) return axes::kErrKwValue;
        int16_t source = kind == 1 ? kSourceEncoder : kSourcePulseDirection;
        if (kind == 0) {
            // The axis is the one already stored as source channel, and its configuration decides
            // between servo, stepper and local. The hardware channel is not touched;
            // WriteLatchSourceChannel sets it.
            axes::AxisData& d = axes::Axes();
            std::lock_guard<std::mutex> hold(d.lock);
            const axes::AxisRecord* a = axes::AxisOf(d, ch.sourceChannel);
            if (a == nullptr || a->config == 0) return axes::kErrKwConfiguration;
            source = a->config == 1 ? kServoAxis : a->config == 2 ? kStepperAxis : kLocalAxis;
        }
        if (const uint16_t e = BeforeSettingsWrite(ch, latches::kErrDesignTime, Clears::Both)) return e;
        ch.source = source;
        return 0;
    });
}

uint16_t ReadLatchSourceChannel(const uint32_t* args, uint32_t* reply) {
    return ReadField(args, reply, &LatchChannel::sourceChannel);
}

uint16_t WriteLatchSourceChannel(const uint32_t* args) {
    const auto number = static_cast<int32_t>(args[1]);
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        if (ch.remote()) return latches::kErrDesignTime;
        int16_t source = ch.source;
        // Outside the servo and stepper cases the hardware channel is the number itself. For a
        // local axis that is the axis number, which Edges uses to read the position.
        int32_t hardware = number;
        if ((ch.source & kSourceAxis) != 0) {
            if (number < 0 || number >= axes::kAxes) return 2;
            axes::AxisData& d = axes::Axes();
            std::lock_guard<std::mutex> hold(d.lock);
            const axes::AxisRecord* a = axes::AxisOf(d, number);
            if (a == nullptr || a->config == 0) return axes::kErrKwConfiguration;
            if (a->config == 1) {
                source = kServoAxis;
                hardware = a->posEncoder;
            } else if (a->config == 2) {
                source = kStepperAxis;
                hardware = a->pdOutput;
            } else if (a->config == 5) {
                source = kLocalAxis;
            } else {
                return axes::kErrKwConfiguration;
            }
        } else if ((ch.source & kSourcePulseDirection) != 0) {
            if (number < 0 || number >= encoders::kPulseDirectionChannels || !encoders::PulseDirectionExists(number))
                return latches::kErrChannel;
        } else {
            encoders::EncoderData& e = encoders::Encoders();
            std::lock_guard<std::mutex> hold(e.lock);
            const encoders::EncoderChannel* enc = encoders::EncoderOf(e, number);
            if (enc == nullptr) return latches::kErrChannel;
            if (enc->kind != 0) return latches::kErrCounterSetup;
        }
        // The result can be ignored: a remote channel was turned away above and the lock has been
        // held since. Coming after all the checks, the call never disables a channel for a refused
        // number.
        BeforeSettingsWrite(ch, latches::kErrDesignTime, Clears::Both);
        ch.source = source;
        ch.sourceChannel = static_cast<int16_t>(number);
        ch.hardwareChannel = static_cast<int16_t>(hardware);
        return 0;
    });
}

uint16_t ReadLatchTriggerChannel(const uint32_t* args, uint32_t* reply) {
    return ReadField(args, reply, &LatchChannel::triggerChannel);
}
uint16_t WriteLatchTriggerChannel(const uint32_t* args) { return WriteTrigger(args, &LatchChannel::triggerChannel); }
uint16_t ReadLatchTriggerEdge(const uint32_t* args, uint32_t* reply) { return ReadField(args, reply, &LatchChannel::triggerEdge); }
uint16_t WriteLatchTriggerEdge(const uint32_t* args) { return WriteTrigger(args, &LatchChannel::triggerEdge); }
uint16_t ReadLatchTriggerMode(const uint32_t* args, uint32_t* reply) { return ReadField(args, reply, &LatchChannel::triggerMode); }
uint16_t WriteLatchTriggerMode(const uint32_t* args) { return WriteTrigger(args, &LatchChannel::triggerMode); }

// Converts at the time of reading: 2500 counts with an inverse scale of 0.001 answer 2.5. The
// latched flag is left alone, so the value can be read repeatedly.
uint16_t ReadLatchValue(const uint32_t* args, uint32_t* reply) {
    return OnChannel(args[0], [&](LatchChannel& ch) -> uint16_t {
        if (ch.remote() && !RemoteValid(ch)) return latches::kErrProcessData;
        reply[0] = axes::FloatWord(static_cast<float>(ch.latchedPosition) * InverseScale(ch));
        return 0;
    });
}

// (kind, node channel, latch channel): the channel becomes a remote latch.
uint16_t WriteLatchSetup(const uint32_t* args) {
    const auto kind = static_cast<int32_t>(args[0]);
    const auto nodeChannel = static_cast<int16_t>(args[1]);
    // The latch channel is the third argument here, while the other latch keywords take it first.
    const auto n = static_cast<int32_t>(args[2]);
    if (n < 0 || n >= kChannels) return axes::kErrKwValue;
    int16_t source = 0;
    switch (kind) {
        case 0: source = kRemoteAxis; break;
        case 6: source = kRemoteEncoder; break;
        case 7: source = kRemotePulseDirection; break;
        default: return axes::kErrKwValue;
    }
    // Unlike the settings writes this accepts a channel that is already remote. Mode 0 puts it in
    // use with no inhibits; the enable flag, the trigger settings and the valid flags keep their
    // values.
    return OnChannel(static_cast<uint32_t>(n), [&](LatchChannel& ch) {
        if (ch.configured != 0) HardwareHook(ch);
        ch.source = source;
        ch.hardwareChannel = ch.sourceChannel = nodeChannel;
        ch.mode = 0;
        return uint16_t{0};
    });
}

}  // namespace vm::simvanta::handlers
