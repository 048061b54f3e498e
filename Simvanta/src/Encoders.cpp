// The encoder and pulse/direction channels: set-up and release, the counter updates and what the
// owning axes take.
#include <new>

#include "EncodersData.h"

namespace vm::simvanta::encoders {

namespace {

// Raw counter words become positions, movement and speeds here, and axes claim the channels they
// come from. Channels live in two fixed slot tables behind one lock, and a slot stays empty until
// a set-up call fills it. Updates sign-extend the counter, take its difference from the previous
// reading and refresh the position; axes then read the results or drain what has accumulated.
// Single-channel calls go through WithChannel, so an empty slot or a channel out of range gives a
// neutral answer such as 0, -1 or false, or kErrChannel for a claim.
template <typename Channel>
uint16_t CreateChannel(std::unique_ptr<Channel>& slot) {
    if (slot) return kErrInUse;
    slot = std::unique_ptr<Channel>(new (std::nothrow) Channel);
    return slot ? 0 : kErrNoMemory;
}

// Lookup and use share one hold of the lock, and the result is copied out before release. fn must
// accept null, and must not call a function here that locks, since std::mutex is not recursive.
template <typename Channel, typename Fn>
auto WithChannel(Channel* (*of)(EncoderData&, int32_t), int channel, Fn&& fn) {
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    return fn(of(d, channel));
}

// An axis may claim its own channel again: with axis 2 as owner, a claim by 2 returns 0 and one by
// 3 returns kErrInUse.
template <typename Channel>
uint16_t Claim(Channel* c, int axis) {
    if (c == nullptr) return kErrChannel;
    if (c->axis != -1 && c->axis != axis) return kErrInUse;
    c->axis = axis;
    return 0;
}

}  // namespace

// Moves the field's top bit to bit 31, then shifts back with the sign: 0xFFFFFF at 24 bits becomes
// 0xFFFFFF00, then -1. bits must be 1 to 32, as a shift by 32 is undefined.
int32_t SignExtend(uint32_t value, int bits) {
    const int shift = 32 - bits;
    return static_cast<int32_t>(value << shift) >> shift;
}

int32_t Wrapped(int32_t position, int32_t d, int32_t wrap) {
    // The 64-bit sum cannot overflow. % keeps the dividend's sign, hence the correction below:
    // position 5, d -10 and wrap 100 give -5, then 95.
    int64_t p = (int64_t{position} + d) % wrap;
    if (p < 0) p += wrap;
    return static_cast<int32_t>(p);
}

void EncoderChannel::initialise(int bits) {
    // Assigning a fresh record would reset axis to -1, so the owner is carried across.
    const int owner = axis;
    *this = EncoderChannel{};
    axis = owner;
    shift = static_cast<int16_t>(32 - bits);
}

void EncoderChannel::update(int32_t counter) {
    raw = SignExtend(static_cast<uint32_t>(counter), bits());
    // The unsigned difference, cut to the counter's width, survives a rollover: at 24 bits, going
    // from 8388607 to -8388608 gives 1. A move of more than half the range between two updates
    // reads as one the other way.
    const int32_t d = SignExtend(static_cast<uint32_t>(raw) - static_cast<uint32_t>(previousRaw), bits());
    lastRaw = previousRaw = raw;
    // Added as unsigned so that a long-running total wraps round instead of overflowing a signed
    // integer, which is undefined.
    total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(d));
    position = wrap == 0 ? raw : Wrapped(position, d, wrap);
}

void StepperChannel::initialise() {
    const int owner = axis;
    *this = StepperChannel{};
    axis = owner;
}

void StepperChannel::update(int32_t counter) {
    raw = SignExtend(static_cast<uint32_t>(counter), kPulseDirectionBits);
    const int32_t d = SignExtend(static_cast<uint32_t>(raw) - static_cast<uint32_t>(previousRaw), kPulseDirectionBits);
    lastRaw = previousRaw = raw;
    position = wrap == 0 ? raw : Wrapped(position, d, wrap);
    // This is a rate per second only if update runs once per tick.
    velocityCounts = d * kTicksPerSecond;
}

// Never destroyed: a controller that a static object owns is destroyed at exit, after
// function-local statics would be.
EncoderData& Encoders() {
    static EncoderData* data = new EncoderData;
    return *data;
}

// The slot keeps ownership; the pointer is good only while d.lock is held, because Restore and
// ReleaseAll delete records.
EncoderChannel* EncoderOf(EncoderData& d, int32_t channel) {
    return channel >= 0 && channel < kEncoders ? d.encoders[static_cast<size_t>(channel)].get() : nullptr;
}

StepperChannel* StepperOf(EncoderData& d, int32_t channel) {
    return channel >= 0 && channel < kPulseDirectionChannels ? d.steppers[static_cast<size_t>(channel)].get() : nullptr;
}

uint16_t SetupEncoder(int32_t channel, int32_t bits) {
    if (channel < 0 || channel >= kEncoders) return kErrValue;
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    std::unique_ptr<EncoderChannel>& slot = d.encoders[static_cast<size_t>(channel)];
    // Tested before the width, so an occupied channel answers kErrInUse even when bits is out of
    // range.
    if (slot) return kErrInUse;
    // The width is a shift of the counter word: 0 or more than 32 bits have none.
    if (bits < 1 || bits > 32) return kErrValue;
    if (const uint16_t e = CreateChannel(slot)) return e;
    slot->initialise(bits);
    return 0;
}

uint16_t SetupPulseDirection(int32_t channel) {
    if (channel < 0 || channel >= kPulseDirectionChannels) return kErrValue;
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    // A new record already holds its defaults, so no initialise call follows.
    return CreateChannel(d.steppers[static_cast<size_t>(channel)]);
}

int EncoderBits(int channel) {
    return WithChannel(&EncoderOf, channel, [](EncoderChannel* c) { return c ? c->bits() : -1; });
}

bool PulseDirectionExists(int channel) {
    return WithChannel(&StepperOf, channel, [](StepperChannel* c) { return c != nullptr; });
}

void UpdateEncoder(int channel, int32_t counter) {
    WithChannel(&EncoderOf, channel, [&](EncoderChannel* c) {
        if (c) c->update(counter);
        return 0;
    });
}

void UpdatePulseDirection(int channel, int32_t counter) {
    WithChannel(&StepperOf, channel, [&](StepperChannel* c) {
        if (c) c->update(counter);
        return 0;
    });
}

// Reading and zeroing under one hold means no update can fall between them and be lost. A second
// call without an update returns 0.
int32_t TakeEncoderTotal(int channel) {
    return WithChannel(&EncoderOf, channel, [](EncoderChannel* c) {
        if (c == nullptr) return 0;
        const int32_t total = c->total;
        c->total = 0;
        return total;
    });
}

bool NothingToTake() {
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const auto& c : d.encoders)
        if (c && c->total != 0) return false;
    for (const auto& c : d.steppers)
        if (c && c->steps != 0) return false;
    return true;
}

int32_t TakePulseDirectionSteps(int channel) {
    return WithChannel(&StepperOf, channel, [](StepperChannel* c) {
        if (c == nullptr) return 0;
        const int32_t steps = c->steps;
        c->steps = 0;
        return steps;
    });
}

int32_t EncoderLastRaw(int channel) {
    return WithChannel(&EncoderOf, channel, [](EncoderChannel* c) { return c ? c->lastRaw : 0; });
}
int32_t PulseDirectionLastRaw(int channel) {
    return WithChannel(&StepperOf, channel, [](StepperChannel* c) { return c ? c->lastRaw : 0; });
}
int32_t EncoderPosition(int channel) {
    return WithChannel(&EncoderOf, channel, [](EncoderChannel* c) { return c ? c->position : 0; });
}
int32_t PulseDirectionPosition(int channel) {
    return WithChannel(&StepperOf, channel, [](StepperChannel* c) { return c ? c->position : 0; });
}

bool EncoderReading(int channel, ChannelReading* out) {
    return WithChannel(&EncoderOf, channel, [&](EncoderChannel* c) {
        // *out stays untouched when false is returned.
        if (c == nullptr) return false;
        // Without a wrap of its own the position is the counter, of the counter's width.
        *out = {c->position, c->velocityCounts, c->scale, c->wrap != 0 ? c->wrap : int64_t{1} << c->bits()};
        return true;
    });
}
bool PulseDirectionReading(int channel, ChannelReading* out) {
    return WithChannel(&StepperOf, channel, [&](StepperChannel* c) {
        if (c == nullptr) return false;
        *out = {c->position, c->velocityCounts, c->scale, c->wrap};
        return true;
    });
}

uint16_t ClaimEncoder(int channel, int axis) {
    return WithChannel(&EncoderOf, channel, [&](EncoderChannel* c) { return Claim(c, axis); });
}
void ReleaseEncoder(int channel, int axis) {
    WithChannel(&EncoderOf, channel, [&](EncoderChannel* c) {
        // Only the current owner can free the channel; a release by another axis changes nothing.
        if (c && c->axis == axis) c->axis = -1;
        return 0;
    });
}
int EncoderOwner(int channel) {
    return WithChannel(&EncoderOf, channel, [](EncoderChannel* c) { return c ? c->axis : -1; });
}
uint16_t ClaimPulseDirection(int channel, int axis) {
    return WithChannel(&StepperOf, channel, [&](StepperChannel* c) { return Claim(c, axis); });
}
void ReleasePulseDirection(int channel, int axis) {
    WithChannel(&StepperOf, channel, [&](StepperChannel* c) {
        if (c && c->axis == axis) c->axis = -1;
        return 0;
    });
}
int PulseDirectionOwner(int channel) {
    return WithChannel(&StepperOf, channel, [](StepperChannel* c) { return c ? c->axis : -1; });
}

// The arguments say how many channels to keep: with encoders = 2, channels 2 and up are deleted
// while 0 and 1, if set up, are re-initialised with their owners. Empty slots stay empty.
void Restore(int encoders, int pulseDirectionChannels) {
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    for (int channel = 0; channel < kEncoders; ++channel) {
        std::unique_ptr<EncoderChannel>& e = d.encoders[static_cast<size_t>(channel)];
        if (e && channel >= encoders) e.reset();
        // bits() is evaluated before initialise overwrites shift, so the width survives.
        if (e) e->initialise(e->bits());
    }
    for (int channel = 0; channel < kPulseDirectionChannels; ++channel) {
        std::unique_ptr<StepperChannel>& s = d.steppers[static_cast<size_t>(channel)];
        if (s && channel >= pulseDirectionChannels) s.reset();
        if (s) s->initialise();
    }
}

void ReleaseAll() {
    EncoderData& d = Encoders();
    std::lock_guard<std::mutex> hold(d.lock);
    for (auto& c : d.encoders) c.reset();
    for (auto& c : d.steppers) c.reset();
}

}  // namespace vm::simvanta::encoders
