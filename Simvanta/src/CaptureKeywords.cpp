// The data capture's keywords. Settings that shape a capture are refused while one runs (74),
// and so are the read-backs, so the buffer has one writer at a time.
#include <algorithm>
#include <bit>
#include <string_view>

#include "CaptureData.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/PackedText.h"

namespace vm::simvanta::handlers {

namespace {

using capture::AsInt;
using capture::Capture;
using capture::CaptureChannel;
using capture::CaptureData;
using capture::ConvertLocked;
using capture::SampleDescriptor;
using capture::Select;
using capture::Selectable;
using capture::SourceName;
using capture::StartLocked;
using capture::kBufferSize;
using capture::kCapturing;
using capture::kChannels;
using capture::kErrCaptureInProgress;
using capture::kErrChannel;
using capture::kErrNotRunning;
using capture::kErrNotWaiting;
using capture::kErrValue;
using capture::kIdle;
using capture::kTickUs;

// Exposes the capture's settings, state and samples as keyword reads and writes on 32-bit words.
// Most functions run a small lambda through Locked, or through Stopped when it must not meet a
// running capture. Settings are stored as given or in ticks, and StartLocked turns them into a
// plan at the next start. Once the capture is idle, the read-backs convert a channel's samples on
// first use and then follow the ring from the oldest sample.
constexpr uint16_t kErrTelegramTooLong = 223;
constexpr int kNameWords = 13;
constexpr int kNameCharacters = 4 * kNameWords;

// fn(CaptureData&) under the capture's lock.
template <typename Fn>
uint16_t Locked(Fn fn) {
    CaptureData& c = Capture();
    // The mutex is not recursive, so fn must not call anything that takes the capture's lock
    // again, such as Locked or capture::Step.
    std::lock_guard<std::mutex> hold(c.lock);
    return fn(c);
}

// fn(CaptureData&) under the lock while no capture runs, else 74.
template <typename Fn>
uint16_t Stopped(Fn fn) {
    return Locked([&](CaptureData& c) -> uint16_t {
        // Tested under the same hold of the lock that fn runs in, so no start can slip in between.
        if (c.captureState.load() != kIdle) return kErrCaptureInProgress;
        return fn(c);
    });
}

uint16_t ReadWord(uint32_t* reply, int32_t value) {
    reply[0] = static_cast<uint32_t>(value);
    return 0;
}

// The channel of a read-back: a channel with a source (else 4), converted to user units.
uint16_t ReadBackChannel(CaptureData& c, int32_t channel, CaptureChannel** out) {
    if (channel < 0 || channel >= kChannels) return kErrChannel;
    CaptureChannel& ch = c.channels[static_cast<size_t>(channel)];
    if (ch.source == 0) return kErrChannel;
    // Conversion waits until a channel is first read, so channels nobody reads cost nothing. The
    // pointer handed out leads into the shared record and is good only while the lock is held.
    ConvertLocked(c, ch);
    *out = &ch;
    return 0;
}

}  // namespace

uint16_t ReadCaptureCommand(const uint32_t*, uint32_t* reply) {
    // captureCommand keeps its value when a capture ends by itself, so the state decides whether
    // it is still reported.
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.captureState.load() != kIdle ? c.captureCommand : 0); });
}
uint16_t WriteCaptureCommand(const uint32_t* args) {
    // Uses Locked rather than Stopped because command 0 must get through to a running capture;
    // StartLocked refuses other commands then.
    return Locked([&](CaptureData& c) { return StartLocked(c, static_cast<int16_t>(args[0])); });
}

uint16_t ReadCaptureMode(const uint32_t* args, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.channels[args[0]].source); });
}
uint16_t WriteCaptureMode(const uint32_t* args) {
    const int32_t code = AsInt(args[1]);
    return Stopped([&](CaptureData& c) -> uint16_t {
        if (!Selectable(code)) return kErrValue;
        CaptureChannel& ch = c.channels[args[0]];
        ch.source = static_cast<int16_t>(code);
        // A parameter was checked against the former source, so a change of source drops it.
        ch.parameter = 0;
        int16_t count = 0;
        for (const CaptureChannel& other : c.channels) count = static_cast<int16_t>(count + (other.source != 0 ? 1 : 0));
        c.channelCount = count;
        return 0;
    });
}

uint16_t ReadCaptureModeParameter(const uint32_t* args, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.channels[args[0]].parameter); });
}
uint16_t WriteCaptureModeParameter(const uint32_t* args) {
    return Stopped([&](CaptureData& c) -> uint16_t {
        CaptureChannel& ch = c.channels[args[0]];
        SampleDescriptor checked;
        // Only the verdict matters here; the descriptor is thrown away and StartLocked selects
        // again. The full 32-bit value is checked before it is narrowed to int16.
        if (const uint16_t e = Select(ch.source, AsInt(args[1]), &checked)) return e;
        ch.parameter = static_cast<int16_t>(args[1]);
        return 0;
    });
}

uint16_t ReadCapturePeriod(const uint32_t*, uint32_t* reply) {
    // After a start with command 4 this is the period worked out from the duration, since that
    // start overwrites the divider.
    return Locked([&](CaptureData& c) { return ReadWord(reply, kTickUs * c.divider); });
}
uint16_t WriteCapturePeriod(const uint32_t* args) {
    return Locked([&](CaptureData& c) {
        // Rounds up to whole ticks of 8000 us: 8001 us becomes 2 ticks and reads back as 16000. A
        // period of 0 stores 0, which StartLocked and Step treat as 1. A running capture keeps the
        // copy it made at its start.
        c.divider = static_cast<int16_t>((AsInt(args[0]) + kTickUs - 1) / kTickUs);
        return uint16_t{0};
    });
}

uint16_t ReadCaptureDuration(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.durationTicks * 8); });
}
uint16_t WriteCaptureDuration(const uint32_t* args) {
    return Stopped([&](CaptureData& c) {
        // Milliseconds become 8 ms ticks, rounded down: 1000 gives 125 ticks, and so does 1003,
        // which then reads back as 1000.
        c.durationTicks = AsInt(args[0]) * 1000 / kTickUs;
        return uint16_t{0};
    });
}

uint16_t ReadCapturePreTriggerDuration(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.preTicks * 8); });
}
uint16_t WriteCapturePreTriggerDuration(const uint32_t* args) {
    return Stopped([&](CaptureData& c) {
        // Anything below 8 ms rounds down to 0 ticks, which means no pre-trigger part.
        c.preTicks = AsInt(args[0]) * 1000 / kTickUs;
        return uint16_t{0};
    });
}

uint16_t ReadCaptureNumPoints(const uint32_t*, uint32_t* reply) {
    // Each count stops at the size of its part, so this does not grow further while the ring keeps
    // turning.
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.preCount + c.postCount); });
}
// Shortens the post-trigger part of the last capture.
uint16_t WriteCaptureNumPoints(const uint32_t* args) {
    const int32_t value = AsInt(args[0]);
    return Stopped([&](CaptureData& c) -> uint16_t {
        // The count can only go down: after 500 post-trigger samples 400 is accepted and 501 is
        // refused.
        if (value > c.postCount) return kErrValue;
        c.postCount = static_cast<int16_t>(value);
        c.writeIndex = static_cast<int16_t>(value >= c.postPoints ? value - c.postPoints : value);
        return 0;
    });
}

uint16_t ReadCaptureBufferSize(const uint32_t*, uint32_t* reply) { return ReadWord(reply, kBufferSize); }

// The state is atomic, so polling it does not wait for the tick.
uint16_t ReadCaptureStatus(const uint32_t*, uint32_t* reply) { return ReadWord(reply, Capture().captureState.load()); }

uint16_t ReadCaptureProgress(const uint32_t* args, uint32_t* reply) {
    return Locked([&](CaptureData& c) {
        const bool post = args[0] == 1;
        const int32_t count = post ? c.postCount : c.preCount;
        const int32_t of = post ? c.postPoints : c.prePoints;
        // Whole percent, rounded down: 125 of 500 points reads 25. A part without points reads
        // 100, which also avoids dividing by zero.
        return ReadWord(reply, of == 0 ? 100 : count * 100 / of);
    });
}

// Point 1 is the oldest sample.
uint16_t ReadCapturePoint(const uint32_t* args, uint32_t* reply) {
    const int32_t point = AsInt(args[1]);
    return Stopped([&](CaptureData& c) -> uint16_t {
        CaptureChannel* ch = nullptr;
        if (const uint16_t e = ReadBackChannel(c, AsInt(args[0]), &ch)) return e;
        // Must come before ringIndex, which divides by points(): with no capture taken points() is
        // 0 and every point is refused here. In a wrapped ring of 1000 with writeIndex 300, point
        // 1 lies at 300 and point 701 at 0.
        if (point < 1 || point > c.points()) return kErrValue;
        reply[0] = std::bit_cast<uint32_t>(c.buffer[static_cast<size_t>(ch->first + c.ringIndex(point - 1))]);
        return 0;
    });
}

uint16_t ReadCaptureTriggerChannel(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.triggerChannel); });
}
uint16_t WriteCaptureTriggerChannel(const uint32_t* args) {
    return Locked([&](CaptureData& c) {
        // The value comes in args[1], as for the other trigger settings. It is stored unchecked; a
        // triggered start is refused if the channel does not exist or has no source.
        c.triggerChannel = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadCaptureTriggerAbsolute(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.trigger.absolute); });
}
uint16_t WriteCaptureTriggerAbsolute(const uint32_t* args) {
    return Locked([&](CaptureData& c) {
        // Goes straight into the condition that TriggerFires hands to the comparisons, so a
        // capture already waiting uses it from its next sample.
        c.trigger.absolute = AsInt(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadCaptureTriggerValue(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) {
        reply[0] = std::bit_cast<uint32_t>(c.triggerValue);
        return uint16_t{0};
    });
}
uint16_t WriteCaptureTriggerValue(const uint32_t* args) {
    return Locked([&](CaptureData& c) {
        // Kept unscaled. StartLocked converts it to the trigger channel's sample unit, so a value
        // written during a run counts from the next start.
        c.triggerValue = std::bit_cast<float>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadCaptureTriggerMode(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.trigger.mode); });
}
uint16_t WriteCaptureTriggerMode(const uint32_t* args) {
    return Locked([&](CaptureData& c) {
        c.trigger.mode = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t ReadCaptureTriggerSource(const uint32_t*, uint32_t* reply) {
    return Locked([&](CaptureData& c) { return ReadWord(reply, c.triggerSource); });
}
uint16_t WriteCaptureTriggerSource(const uint32_t* args) {
    return Locked([&](CaptureData& c) {
        // Any value but 0 makes commands 1 and 4 wait for the trigger channel. It is looked at
        // only on starting, so a running capture is not affected.
        c.triggerSource = static_cast<int16_t>(args[1]);
        return uint16_t{0};
    });
}

uint16_t WriteDoCaptureTrigger(const uint32_t*) {
    return Locked([&](CaptureData& c) -> uint16_t {
        const int16_t state = c.captureState.load();
        if (state == kIdle) return kErrNotRunning;
        if (state == kCapturing) return kErrNotWaiting;
        // Without this Step would hold the count at postPoints and never stop. The trigger is also
        // accepted before the pre-trigger part is full; fewer samples then precede it.
        c.runOn = 0;
        c.captureState.store(kCapturing);
        return 0;
    });
}

// The points of each channel, and the ring position of the oldest sample once the ring went round.
uint16_t ReadCaptureGeometry(const uint32_t*, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    *argsUsed = 0;
    if (*replyWords < 2) return kErrTelegramTooLong;
    return Locked([&](CaptureData& c) {
        reply[0] = static_cast<uint32_t>(c.points());
        // Before the first wrap the oldest sample is at position 0, and writeIndex is only the
        // next free place.
        reply[1] = static_cast<uint32_t>(c.wrapped != 0 ? c.writeIndex : 0);
        *replyWords = 2;
        return uint16_t{0};
    });
}

// {n, next point or -1, capture sequence, n samples} from point `first` (0 the oldest sample):
// no further than the count asked for, the end of the ring, the newest sample or what fits the
// reply. The host goes on from the next point until it reads -1.
uint16_t ReadCaptureBlock(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 3) return kErrValue;
    *argsUsed = 3;
    const int32_t first = AsInt(args[1]);
    const int32_t count = AsInt(args[2]);
    // Three words of the reply are taken by the header.
    const int room = *replyWords - 3;
    if (room < 0) return kErrTelegramTooLong;
    return Stopped([&](CaptureData& c) -> uint16_t {
        CaptureChannel* ch = nullptr;
        if (const uint16_t e = ReadBackChannel(c, AsInt(args[0]), &ch)) return e;
        if (first < 0 || count < 0) return kErrValue;
        const int taken = c.taken();
        int n = 0;
        // Also keeps ringIndex from dividing by zero, as taken is 0 when nothing was captured.
        if (first < taken) {
            const int at = c.ringIndex(first);
            // A block stays contiguous in the buffer. In a wrapped ring of 1000 with writeIndex
            // 300, first 600 lies at 900, so a request for 200 gets 100 and names 700 as the next
            // point, which lies at 0.
            n = std::min({count, c.points() - at, taken - first, room});
            for (int i = 0; i < n; ++i) reply[3 + i] = std::bit_cast<uint32_t>(c.buffer[static_cast<size_t>(ch->first + at + i)]);
        }
        reply[0] = static_cast<uint32_t>(n);
        reply[1] = static_cast<uint32_t>(first + n >= taken ? -1 : first + n);
        // Lets the host notice that a new capture was started between two blocks. It runs from 0
        // to 255 and then starts again.
        reply[2] = static_cast<uint32_t>(c.captureSequence);
        *replyWords = static_cast<int16_t>(3 + n);
        return 0;
    });
}

// The name text of the channel's source with its "%d" left for the host, 13 words.
uint16_t ReadCaptureChannelName(const uint32_t* args, uint32_t* reply, int16_t* argsUsed, int16_t* replyWords) {
    if (*argsUsed < 1) return kErrValue;
    *argsUsed = 1;
    const int32_t channel = AsInt(args[0]);
    if (channel < 0 || channel >= kChannels) return kErrChannel;
    // The reply is 13 words however short the name is, so the room is checked against the full
    // size.
    if (*replyWords < kNameWords) return kErrTelegramTooLong;
    const auto source = Locked([&](CaptureData& c) { return static_cast<uint16_t>(c.channels[static_cast<size_t>(channel)].source); });
    // Cut to the 52 characters that 13 words hold.
    const std::string_view name = std::string_view(SourceName(source)).substr(0, kNameCharacters);
    // Cleared first, so that words a short name does not reach read as 0.
    std::fill(reply, reply + kNameWords, 0u);
    text_pack(name, reply, kNameWords);
    *replyWords = kNameWords;
    return 0;
}

}  // namespace vm::simvanta::handlers
