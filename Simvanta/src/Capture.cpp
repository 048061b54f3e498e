// The data capture's start and its tick step: six channels share the 6000-sample buffer, each
// started capture divides it equally among the channels with a source; a pre-trigger part keeps
// turning its ring until the trigger (a captured channel crossing its threshold, or
// DoCaptureTrigger), then the post-trigger part is filled and the capture stops.
#include <algorithm>

#include "CaptureData.h"
#include "SentinelData.h"
#include "Simvanta/ModuleHooks.h"

namespace vm::simvanta::capture {

namespace {

// Plans a capture, fills its ring from the tick and turns the samples into user units when they
// are first read. StartLocked checks the request, splits the buffer and picks the first state;
// Step then moves through pre-trigger, waiting and capturing back to idle, taking one sample per
// channel each time the divider runs out. ConvertLocked works on the finished samples, in place.
// The callers of StartLocked and ConvertLocked hold the capture's lock, while Step takes it
// itself.
int16_t CeilTicks(int32_t value, int32_t ticks) { return static_cast<int16_t>((value + ticks - 1) / ticks); }

// The trigger's threshold in the unit and kind of the trigger channel's samples.
void SetThreshold(CaptureData& c) {
    // Needs the channel's sample descriptor, so StartLocked calls this only after storing the
    // selected ones. An integer level loses its fraction: 12.7 becomes 12.
    const CaptureChannel& ch = c.channels[static_cast<size_t>(c.triggerChannel)];
    const float level = TriggerScale(ch.source, ch.parameter) * c.triggerValue;
    if (ch.sample.kind == SampleKind::Float)
        c.trigger.levelF = level;
    else
        c.trigger.levelI = static_cast<int32_t>(level);
}

bool TriggerFires(CaptureData& c, uint32_t word) {
    const SampleDescriptor& s = c.channels[static_cast<size_t>(c.triggerChannel)].sample;
    if (s.kind == SampleKind::Float) return CompareFloat(c.trigger, s.asFloat(word), c.trigger.levelF, c.trigger.upperF);
    return CompareInteger(c.trigger, s.asInteger(word), c.trigger.levelI, c.trigger.upperI);
}

}  // namespace

CaptureData& Capture() {
    static CaptureData data;
    return data;
}

uint16_t StartLocked(CaptureData& c, int16_t command) {
    // A stop is accepted in any state and leaves the samples and counts as they are.
    if (command == 0) {
        c.captureCommand = 0;
        c.captureState.store(kIdle);
        return 0;
    }
    if (c.captureState.load() != kIdle) return kErrCaptureInProgress;
    // Every check comes before the first change, so that a refused start leaves the last
    // capture's samples and settings as they were.
    std::array<SampleDescriptor, kChannels> selected{};
    int count = 0;
    for (size_t k = 0; k < c.channels.size(); ++k) {
        const CaptureChannel& ch = c.channels[k];
        if (ch.source == 0) continue;
        if (Select(ch.source, ch.parameter, &selected[k]) != 0) return kErrChannelMix;
        ++count;
    }
    if (count == 0) return kErrChannelMix;
    if (command != 1 && command != 2 && command != 4) return kErrValue;
    const bool triggered = command != 2 && c.triggerSource != 0;
    // The trigger must name a channel of this capture.
    if (triggered && (c.triggerChannel < 0 || c.triggerChannel >= kChannels ||
                      c.channels[static_cast<size_t>(c.triggerChannel)].source == 0))
        return kErrChannelMix;

    c.captureCommand = command;
    c.channelCount = static_cast<int16_t>(count);
    c.captureSequence = static_cast<int16_t>((c.captureSequence + 1) & 0xFF);
    c.wrapped = 0;
    // The share is rounded down: four channels get 1500 samples each.
    int n = kBufferSize / count;
    int16_t state = kCapturing;
    c.triggerEnabled = 0;
    if (command == 2) {
        c.prePoints = 0;
        c.postPoints = static_cast<int16_t>(n);
        // With runOn set the ring keeps turning after it is full. No trigger ends a command 2
        // capture, so it runs until command 0 or a reset.
        c.runOn = 1;
    } else {
        if (command == 4) {
            // A duration of 0 ticks still takes one sample.
            c.divider = std::max<int16_t>(1, CeilTicks(c.durationTicks, n));
            n = std::clamp(c.durationTicks / c.divider, 1, n);
        }
        const int d = std::max<int>(1, c.divider);
        // Ticks become samples here. At most n - 1 go to the pre-trigger part, so at least one
        // post-trigger sample remains.
        c.prePoints = c.preTicks > 0 ? static_cast<int16_t>(std::min(c.preTicks / d, n - 1)) : 0;
        c.postPoints = static_cast<int16_t>(n - c.prePoints);
        if (triggered) {
            c.runOn = 1;
            c.triggerEnabled = 1;
            c.trigger.armed = 1;
            // Without a trigger source but with a pre-trigger time, the capture waits for
            // DoCaptureTrigger alone, as triggerEnabled stays 0.
            state = kPreTrigger;
        } else if (c.preTicks > 0) {
            c.runOn = 1;
            state = kPreTrigger;
        } else {
            c.runOn = 0;
        }
    }
    int k = 0;
    for (size_t i = 0; i < c.channels.size(); ++i) {
        CaptureChannel& ch = c.channels[i];
        if (ch.source == 0) continue;
        ch.sample = selected[i];
        // Blocks are packed by active channel, not by channel number: with only channels 0 and 2
        // in use and n of 3000, they start at 0 and 3000.
        ch.first = k++ * n;
        ch.converted = 0;
    }
    // A count of 1 makes the next tick take the first sample. The reload is a copy, so a period
    // written during the run waits for the next start.
    c.dividerCount = 1;
    c.dividerReload = c.divider;
    c.preCount = c.postCount = c.writeIndex = 0;
    if (triggered) SetThreshold(c);
    c.captureState.store(state);
    return 0;
}

void ConvertLocked(CaptureData& c, CaptureChannel& ch) {
    // Samples are scaled where they lie, so a second pass would apply the factor twice.
    // StartLocked clears the flag for new samples.
    if (ch.converted != 0) return;
    bool clamp = false;
    const float factor = ReadBackFactor(ch.source, ch.parameter, &clamp);
    auto first = c.buffer.begin() + ch.first;
    for (auto it = first; it != first + c.points(); ++it) {
        float v = *it;
        if (factor != 1.0f) v *= factor;
        if (clamp) v = std::clamp(v, -100.0f, 100.0f);
        *it = v;
    }
    ch.converted = 1;
}

void Step() {
    CaptureData& c = Capture();
    if (c.captureState.load() == kIdle) return;
    std::lock_guard<std::mutex> hold(c.lock);
    int16_t state = c.captureState.load();
    // A stop may have come between the first look and the lock.
    if (state == kIdle) return;
    if (--c.dividerCount > 0) return;
    c.dividerCount = c.dividerReload > 0 ? c.dividerReload : 1;

    if (state == kPreTrigger) {
        // With three pre-trigger points, ticks 1 to 3 count them and tick 4 goes to waiting, where
        // its own sample can already fire the trigger. That sample then ends the pre-trigger part,
        // and counting of the post-trigger part starts with the next one.
        if (c.preCount < c.prePoints)
            ++c.preCount;
        else
            state = kWaiting;
    } else if (state == kCapturing) {
        if (++c.postCount >= c.postPoints) {
            if (c.runOn != 0)
                c.postCount = c.postPoints;
            else
                state = kIdle;  // this sample is still taken
        }
    }

    uint32_t triggerWord = 0;
    bool triggerSampled = false;
    for (size_t k = 0; k < c.channels.size(); ++k) {
        const CaptureChannel& ch = c.channels[k];
        if (ch.source == 0) continue;
        uint32_t word = 0;
        const bool sampled = TakeSample(ch.sample, &word);
        // A sample that could not be taken is stored as 0 to keep the channels in step, and it
        // cannot fire the trigger.
        c.buffer[static_cast<size_t>(ch.first + c.writeIndex)] = sampled ? ch.sample.asFloat(word) : 0.0f;
        if (static_cast<int>(k) == c.triggerChannel) {
            triggerWord = word;
            triggerSampled = sampled;
        }
    }
    if (state == kWaiting && c.triggerEnabled != 0 && triggerSampled && TriggerFires(c, triggerWord)) {
        state = kCapturing;
        // Clearing runOn lets the count of post-trigger samples end the capture.
        c.runOn = 0;
    }
    if (++c.writeIndex >= c.points()) {
        // A ring filled exactly once also counts as wrapped: its oldest sample is then at 0 and
        // taken() gives the full size.
        c.writeIndex = 0;
        c.wrapped = 1;
    }
    c.captureState.store(state);
}

namespace {

// The capture idle with its defaults and the buffer cleared; the sentinels initial.
void Reset() {
    CaptureData& c = Capture();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.buffer.fill(0.0f);
        c.channels.fill(CaptureChannel{});
        c.captureState.store(kIdle);
        c.captureCommand = c.channelCount = c.captureSequence = c.writeIndex = 0;
        c.divider = c.dividerReload = c.dividerCount = 1;
        c.durationTicks = 1000;
        c.preTicks = c.runOn = c.wrapped = 0;
        c.prePoints = c.preCount = c.postPoints = c.postCount = 0;
        c.triggerEnabled = 0;
        c.triggerChannel = c.triggerSource = 0;
        c.triggerValue = 0;
        c.trigger = TriggerCondition{.mode = 1};
    }
    // Called after the block has released the capture's lock.
    sentinels::Initialise();
}

}  // namespace

void Initialise() {
    Reset();
    // A firmware reset runs the same routine as start-up, so both leave the same defaults.
    FirmwareResetHooks().resetCapture = &Reset;
    TickHooks& hooks = FirmwareTickHooks();
    hooks.captureStep = &Step;
    hooks.sentinelStep = &sentinels::Step;
    hooks.captureStill = [] { return Capture().captureState.load() == kIdle && sentinels::Sentinels().active.load() == 0; };
}

}  // namespace vm::simvanta::capture
