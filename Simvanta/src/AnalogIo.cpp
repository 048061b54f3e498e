// The analog channels: set-up and release, the input filter and the output computation.
#include <algorithm>
#include <cmath>
#include <new>

#include "AnalogIoData.h"

namespace vm::simvanta::analog {

namespace {

// Keeps a fixed set of analog input and output channels, each an optional record that exists from
// set-up until it is released. Readings pass through gain, offset and filter into an input's
// value, while an output's demand becomes clamped integer counts when computed. The free functions
// take the one module lock and look the channel up, so a channel that is out of range or not set
// up yields an error or a neutral value. The channel methods and lookups take no lock themselves
// and rely on the caller holding it.
template <typename Channel>
uint16_t Create(std::array<std::unique_ptr<Channel>, kChannels>& channels, int32_t channel, int32_t bits) {
    if (channel < 0 || channel >= kChannels) return kErrValue;
    if (channels[static_cast<size_t>(channel)]) return kErrInUse;
    auto created = std::unique_ptr<Channel>(new (std::nothrow) Channel);
    if (!created) return kErrNoMemory;
    created->initialise(bits);
    channels[static_cast<size_t>(channel)] = std::move(created);
    return 0;
}

}  // namespace

// Assigning a fresh record also clears the filter history and any frozen mode. Taking bits by
// value lets Restore pass the record's own resolution, which this assignment wipes.
void AdcChannel::initialise(int bits) {
    *this = AdcChannel{};
    resolution = static_cast<int16_t>(bits);
}

void AdcChannel::update(int32_t reading) {
    raw = reading;
    // A frozen channel still records the raw reading, but its value stays put.
    if (mode == 4) return;
    float x = static_cast<float>(raw) * gain + offset;
    // First-order low-pass: with value 100, x 200 and coefficient 0.25 the result is 125. Zero
    // means unfiltered; used in the formula it would hold the value forever.
    if (filterCoeff != 0.0f) x = value + filterCoeff * (x - value);
    value = x;
}

void DacChannel::initialise(int bits) {
    // The assignment below would reset the owner to -1, so it is carried across.
    const int owner = axis;
    *this = DacChannel{};
    axis = owner;
    resolution = static_cast<int16_t>(bits);
    // Largest positive count of a signed word: 16 bits give 32767, and a modeScale of 32767 /
    // 2047, about 16.007.
    maxCount = static_cast<float>(std::ldexp(1.0, bits - 1) - 1.0);
    limitCounts = maxCount;
    modeScale = maxCount / ModeRange(0);
}

int32_t DacChannel::compute() {
    float v = offsetCounts + demand;
    v = std::clamp(v, -limitCounts, limitCounts);
    // The second clamp keeps the result within the converter's range even when limitCounts exceeds
    // it.
    v = std::clamp(v, -maxCount, maxCount);
    output = v;
    // Inversion comes after output is stored, so only the counts change sign: 12 bits, offset 10
    // and demand 2500 give output 2047 and counts -2047.
    if ((mode & 16) != 0) v = -v;
    outputCounts = static_cast<int32_t>(std::trunc(v));
    return outputCounts;
}

// Only the low four bits select the range, so mode 17 (inverted) gives 8191 like mode 1. Check for
// 0 before dividing by the result.
float ModeRange(int32_t mode) {
    switch (mode & 15) {
        case 0: return 2047.0f;
        case 1: return 8191.0f;
        case 2: return 32767.0f;
        case 4: return 131071.0f;
        case 8: return 524287.0f;
        default: return 0.0f;
    }
}

// Never destroyed: a controller that a static object owns is destroyed at exit, after
// function-local statics would be.
AnalogData& Analog() {
    static AnalogData* data = new AnalogData;
    return *data;
}

// The pointer is good only while the lock is held, since Restore and ReleaseAll can destroy the
// record.
AdcChannel* InputOf(AnalogData& d, int32_t channel) {
    return channel >= 0 && channel < kChannels ? d.inputs[static_cast<size_t>(channel)].get() : nullptr;
}

DacChannel* OutputOf(AnalogData& d, int32_t channel) {
    return channel >= 0 && channel < kChannels ? d.outputs[static_cast<size_t>(channel)].get() : nullptr;
}

uint16_t SetupInput(int32_t channel, int32_t bits) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    return Create(d.inputs, channel, bits);
}

uint16_t SetupOutput(int32_t channel, int32_t bits) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    // The width is checked only for a free channel, so 40 bits on an occupied one answers
    // kErrInUse, not kErrValue.
    if (channel >= 0 && channel < kChannels && !d.outputs[static_cast<size_t>(channel)] && (bits < 2 || bits > 32))
        return kErrValue;
    return Create(d.outputs, channel, bits);
}

int InputResolution(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const AdcChannel* c = InputOf(d, channel);
    return c ? c->resolution : -1;
}

int OutputResolution(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const DacChannel* c = OutputOf(d, channel);
    return c ? c->resolution : -1;
}

float InputValue(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const AdcChannel* c = InputOf(d, channel);
    return c ? c->value : 0.0f;
}

int InputMode(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const AdcChannel* c = InputOf(d, channel);
    return c ? c->mode : -1;
}

void UpdateInput(int channel, int16_t reading) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    if (AdcChannel* c = InputOf(d, channel)) c->update(reading);
}

// Recomputes and stores the result; OutputCounts just returns what the last computation left.
int32_t ComputeOutput(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    DacChannel* c = OutputOf(d, channel);
    return c ? c->compute() : 0;
}

int32_t OutputCounts(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const DacChannel* c = OutputOf(d, channel);
    return c ? c->outputCounts : 0;
}

float OutputDemand(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const DacChannel* c = OutputOf(d, channel);
    return c ? c->demand : 0.0f;
}

uint16_t ClaimOutput(int channel, int axis) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    DacChannel* c = OutputOf(d, channel);
    if (c == nullptr) return kErrChannel;
    // Claiming again by the same axis succeeds. Test and assignment share one lock hold, so two
    // axes cannot both win.
    if (c->axis != -1 && c->axis != axis) return kErrInUse;
    c->axis = axis;
    return 0;
}

void ReleaseOutput(int channel, int axis) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    DacChannel* c = OutputOf(d, channel);
    // An axis that is not the owner changes nothing, and the demand stays as it was.
    if (c && c->axis == axis) c->axis = -1;
}

// Answers -1 both for an unowned output and for a missing one.
int OutputOwner(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const DacChannel* c = OutputOf(d, channel);
    return c ? c->axis : -1;
}

void SetOutputDemand(int channel, float demand) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    if (DacChannel* c = OutputOf(d, channel)) c->demand = demand;
}

float OutputModeScale(int channel) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    const DacChannel* c = OutputOf(d, channel);
    return c ? c->modeScale : 1.0f;
}

void Restore(int inputs, int outputs) {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    for (int channel = 0; channel < kChannels; ++channel) {
        std::unique_ptr<AdcChannel>& in = d.inputs[static_cast<size_t>(channel)];
        // With inputs 2, channels 0 and 1 are reset if they exist and higher ones are destroyed;
        // missing channels are not created. The pointer is tested again below because it may just
        // have been emptied.
        if (in && channel >= inputs) in.reset();
        if (in) in->initialise(in->resolution);
        std::unique_ptr<DacChannel>& out = d.outputs[static_cast<size_t>(channel)];
        if (out && channel >= outputs) out.reset();
        // Keeps the resolution and the owning axis, while demand, offset, limit and mode return to
        // their initial values.
        if (out) out->initialise(out->resolution);
    }
}

// Owners vanish with their records, so an output must be set up and claimed again.
void ReleaseAll() {
    AnalogData& d = Analog();
    std::lock_guard<std::mutex> hold(d.lock);
    for (auto& c : d.inputs) c.reset();
    for (auto& c : d.outputs) c.reset();
}

}  // namespace vm::simvanta::analog
