// The capture of a K7 drive: up to four channels recorded into the drive's capture buffer,
// configured through its capture set-up record and uploaded into a comma-separated text file.
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/tools/ProgressScope.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace k7_capture {

// The capture state byte and the actions that read or change it.
constexpr uint8_t kActionStart = 1;
constexpr uint8_t kActionStop = 2;
constexpr uint8_t kActionReadState = 3;
constexpr uint8_t kStateIdle = 1;  // 1 and 2: nothing captured
constexpr uint8_t kStateStopped = 2;
constexpr uint8_t kStateArmed = 3;  // 3 to 5: a capture runs
constexpr uint8_t kStateFinishing = 5;
// State 6 lies past the running range, so GetCapturedData goes on to upload in it. GetCapture and
// GetCaptureStatus refuse 0 and every number above it.
constexpr uint8_t kStateLast = 6;

// The values of the Capture property.
constexpr int16_t kCaptureStopped = 0;
// SetCapture takes only 0 and 4, and GetCapture answers 4 for each of the states 3 to 5.
// GetCaptureStatus is the call that tells those three apart.
constexpr int16_t kCaptureRunning = 4;

constexpr int32_t kMaxDuration = 300000;
// Duration units in one interval. The longest duration, 300000, makes 2400 intervals, which fits
// the 16-bit result of GetCaptureInterval.
constexpr uint32_t kDurationPerInterval = 125;
// The pre-trigger part is stored as a percentage of the duration, not as a time, so changing the
// duration alone would shift it.
constexpr float kMaxPreTrigger = 100.0f;
constexpr int kCaptureChannels = 4;
// The trigger mode byte carries two values: up to 5 it is the mode itself, above 5 it is the mode
// plus 5 with the absolute flag set. A byte of 7 is thus mode 2, absolute.
constexpr uint8_t kAbsoluteModeOffset = 5;
constexpr int16_t kTriggerSourceImmediate = 0;
constexpr int16_t kTriggerSourceOther = 3;

constexpr int16_t kErrCaptureInProgress = 74;  // "Cannot upload while capture in progress"
constexpr int16_t kErrNoCapturedData = 1110;   // "No captured data is available to upload"
constexpr int kUploadStartPercent = 5;
constexpr const char* kUploadingText = "Uploading";

// The set-up record holds its reals as raw 32-bit words. The bits are reinterpreted, not
// converted: 0x42480000 is 50.0.
float Real(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

bool IsRunningState(uint8_t state) { return state >= kStateArmed && state <= kStateFinishing; }

// Closes the file on every early return of GetCapturedData. The successful path takes the file
// back out and closes it itself, because a deleter cannot report a failed close.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A real in the stream's default form: six significant digits, the shorter of fixed and
// scientific notation.
std::string Number(float value) {
    std::ostringstream text;
    // 1234567 comes out as 1.23457e+06, so large samples lose their last digits in the text file.
    text << value;
    return text.str();
}

// Every set-up property reads the whole record; a change writes it back whole, and nothing is
// written when the read or the change fails.
template <class Read>
int16_t ReadCaptureField(CK7AppLayer& layer, Read read) {
    K7CaptureSetup record;
    if (int16_t code = layer.ReadCaptureSetup(record); code != 0) return code;
    // The reader runs only after a good answer, so a getter leaves the caller's value untouched
    // when the drive fails.
    read(record);
    return 0;
}

// The change edits the record in place and returns 0 to have it written, or an error code to drop
// it. Fields it leaves alone go back with the values just read.
template <class Change>
int16_t ChangeCaptureSetup(CK7AppLayer& layer, Change change) {
    K7CaptureSetup record;
    if (int16_t code = layer.ReadCaptureSetup(record); code != 0) return code;
    if (int16_t code = change(record); code != 0) return code;
    return layer.WriteCaptureSetup(record);
}

// The name of a capture source: the name part of its parameter's help text ("Name.~Help"), or
// the parameter's own name when the help text has none.
int16_t CaptureSourceName(CK7AppLayer& layer, int32_t source, std::string& name) {
    std::string help;
    // A channel's source number is also the number of the drive parameter it records, which is why
    // the parameter texts can name it.
    const auto parameter = static_cast<uint16_t>(source);
    if (int16_t code = layer.GetParameterHelpText(parameter, help); code != 0) return code;
    // "Speed.~Actual speed" gives "Speed". Only a text without the mark costs the second request
    // for the parameter's name.
    if (const std::size_t at = help.find(".~"); at != std::string::npos) {
        name = help.substr(0, at);
        return 0;
    }
    return layer.GetParameterName(parameter, name);
}

}  // namespace k7_capture

// ---- Capture state ----

int16_t CICMK7Sequencer::GetCapture(int16_t* value) {
    uint8_t state = 0;
    if (int16_t code = m_appLayer.SendCaptureCommand(k7_capture::kActionReadState, &state); code != 0) return code;
    // The state is checked before value is looked at, so a call with a null value still reports a
    // bad state.
    if (state == 0 || state > k7_capture::kStateLast) return host::kErrDataOutOfRange;
    if (value) *value = k7_capture::IsRunningState(state) ? k7_capture::kCaptureRunning : k7_capture::kCaptureStopped;
    return 0;
}

int16_t CICMK7Sequencer::SetCapture(int16_t value) {
    if (value != k7_capture::kCaptureStopped && value != k7_capture::kCaptureRunning) return host::kErrDataOutOfRange;
    if (value == k7_capture::kCaptureStopped) return m_appLayer.SendCaptureCommand(k7_capture::kActionStop, nullptr);
    const int16_t code = m_appLayer.SendCaptureCommand(k7_capture::kActionStart, nullptr);
    if (code != 0) return code;
    // With no pre-trigger part and no trigger source there is nothing to wait for.
    K7CaptureSetup record;
    // The record is examined only if it could be read. A pre-trigger share above 0 or another
    // trigger source leaves the started capture waiting for its trigger.
    if (m_appLayer.ReadCaptureSetup(record) == 0 && k7_capture::Real(record.preTrigger) == 0.0f &&
        record.triggerSource == k7_capture::kTriggerSourceImmediate)
        m_appLayer.TriggerCapture();
    // The start's own answer is returned. A failed read of the record or a failed trigger after it
    // does not change the result, as the start command has already succeeded.
    return code;
}

int16_t CICMK7Sequencer::GetCaptureStatus(int16_t* value) {
    uint8_t state = 0;
    if (int16_t code = m_appLayer.SendCaptureCommand(k7_capture::kActionReadState, &state); code != 0) return code;
    if (state == 0 || state > k7_capture::kStateLast) return host::kErrInvalidProtocol;
    // The running states 3, 4 and 5 become 1, 2 and 3; the states 1, 2 and 6 become 0. A bad state
    // is a protocol error here, while GetCapture calls it out of range.
    if (value) *value = k7_capture::IsRunningState(state) ? static_cast<int16_t>(state - k7_capture::kStateArmed + 1) : 0;
    return 0;
}

int16_t CICMK7Sequencer::GetCaptureProgress(uint8_t postTrigger, int16_t* value) {
    return m_appLayer.ReadCaptureProgress(postTrigger, value);
}

int16_t CICMK7Sequencer::DoCaptureTrigger() { return m_appLayer.TriggerCapture(); }

// ---- The set-up record ----

int16_t CICMK7Sequencer::GetCaptureDuration(int32_t* value) {
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        if (value) *value = static_cast<int32_t>(r.duration);
    });
}

// The pre-trigger time stays the same: its share of the new duration is recomputed.
int16_t CICMK7Sequencer::SetCaptureDuration(int32_t value) {
    // Negative and too large values are refused without drive access. A duration of 0 passes this
    // line and is refused only once the record has been read, so a read error takes precedence
    // over it.
    if (value < 0 || value > k7_capture::kMaxDuration) return host::kErrDataOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        // No duration of 0 can keep a pre-trigger time (the share would be infinite or undefined).
        if (value == 0) return host::kErrDataOutOfRange;
        // This needs the old duration, so it must come before r.duration is replaced. With 25 % of
        // 1000 and a new duration of 500 the share becomes 50 %, still a time of 250; a new
        // duration of 200 would need 125 % and is refused.
        const double share = static_cast<double>(r.duration) / value * k7_capture::Real(r.preTrigger);
        // Written as a negated comparison so that a share that is not a number fails as well; a
        // plain "greater than" test would let it through.
        if (!(share <= k7_capture::kMaxPreTrigger)) return host::kErrDataOutOfRange;
        r.preTrigger = k7_capture::Bits(static_cast<float>(share));
        r.duration = static_cast<uint32_t>(value);
        return 0;
    });
}

int16_t CICMK7Sequencer::GetCaptureInterval(int16_t* value) {
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        // Rounds up to whole intervals: 1000 gives 8, 1001 gives 9 and 0 gives 0.
        const uint32_t intervals = (r.duration + k7_capture::kDurationPerInterval - 1) / k7_capture::kDurationPerInterval;
        if (value) *value = static_cast<int16_t>(intervals);
    });
}

int16_t CICMK7Sequencer::GetCapturePeriod(int32_t* value) {
    int16_t interval = 0;
    if (int16_t code = GetCaptureInterval(&interval); code != 0) return code;
    // The period is the duration rounded up to a multiple of 125, so a duration of 1001 reads as
    // 1125.
    if (value) *value = static_cast<int32_t>(interval) * static_cast<int32_t>(k7_capture::kDurationPerInterval);
    return 0;
}

int16_t CICMK7Sequencer::GetCapturePreTriggerDuration(int32_t* value) {
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        const float share = k7_capture::Real(r.preTrigger);
        int32_t time = 0;
        // The cast cuts off the fraction, and 0.01f lies slightly below 0.01, so 12.5 % of 1000
        // reads 124. In the whole-number branch the largest product within the limits, 100 ×
        // 300000, fits 32 bits easily.
        if (share != std::trunc(share)) {
            // In double arithmetic, with the factor held as a single-precision real.
            time = static_cast<int32_t>(static_cast<double>(r.duration) * share * static_cast<double>(0.01f));
        } else {
            // A whole share is computed exactly: 25 % of 1000 is 250, not 249.
            time = static_cast<int32_t>(static_cast<uint32_t>(share) * r.duration / 100u);
        }
        if (value) *value = time;
    });
}

int16_t CICMK7Sequencer::SetCapturePreTriggerDuration(int32_t value) {
    if (value < 0) return host::kErrDataOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        // The cast relies on the negative check above. Refusing times beyond the duration keeps
        // the share at 100 % or less.
        if (static_cast<uint32_t>(value) > r.duration) return host::kErrDataOutOfRange;
        // A duration of 0 has no share to give.
        if (r.duration == 0) return host::kErrDataOutOfRange;
        // Only the share changes and the duration stays: 250 of 1000 is stored as 25.0.
        r.preTrigger = k7_capture::Bits(static_cast<float>(static_cast<double>(value) * 100.0 / r.duration));
        return 0;
    });
}

int16_t CICMK7Sequencer::GetCaptureMode(int16_t nChannel, int16_t* value) {
    // nChannel indexes the record's mode array, so it is checked before the drive is asked.
    if (nChannel < 0 || nChannel >= k7_capture::kCaptureChannels) return host::kErrChannelOutOfRange;
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        if (value) *value = r.channelModes[nChannel];
    });
}

int16_t CICMK7Sequencer::SetCaptureMode(int16_t nChannel, int16_t value) {
    if (nChannel < 0 || nChannel >= k7_capture::kCaptureChannels) return host::kErrChannelOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        r.channelModes[nChannel] = value;
        return 0;
    });
}

// A channel's source needs no further parameter on a drive.
int16_t CICMK7Sequencer::GetCaptureModeParameter(int16_t nAxis, int16_t* value) {
    if (nAxis < 0 || nAxis >= k7_capture::kCaptureChannels) return host::kErrChannelOutOfRange;
    if (value) *value = 0;
    return 0;
}

int16_t CICMK7Sequencer::SetCaptureModeParameter(int16_t nAxis, int16_t value) {
    if (nAxis < 0 || nAxis >= k7_capture::kCaptureChannels) return host::kErrChannelOutOfRange;
    // Accepts just the 0 that GetCaptureModeParameter answers, so a value that was read can be put
    // back. Neither method reaches the drive.
    return value == 0 ? 0 : host::kErrDataOutOfRange;
}

int16_t CICMK7Sequencer::GetCaptureTriggerAbsolute(int16_t nTrigger, uint8_t* value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        // Tells only whether the offset is present; GetCaptureTriggerMode gives the mode without
        // it.
        if (value) *value = r.triggerMode > k7_capture::kAbsoluteModeOffset ? TRUE : FALSE;
    });
}

int16_t CICMK7Sequencer::SetCaptureTriggerAbsolute(int16_t nTrigger, uint8_t flag) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        // The comparison keeps a repeated call from adding the offset twice: mode 2 becomes 7 and
        // stays 7. The next line reverses it under the same guard, taking 7 back to 2. The record
        // is written back even when neither line applies.
        if (flag != 0 && r.triggerMode <= k7_capture::kAbsoluteModeOffset) r.triggerMode += k7_capture::kAbsoluteModeOffset;
        if (flag == 0 && r.triggerMode > k7_capture::kAbsoluteModeOffset) r.triggerMode -= k7_capture::kAbsoluteModeOffset;
        return 0;
    });
}

int16_t CICMK7Sequencer::GetCaptureTriggerChannel(int16_t nTrigger, int16_t* value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        // The drive counts trigger channels from 1 and the API from 0, so a stored 1 reads as 0
        // and a stored 0 as -1.
        if (value) *value = static_cast<int16_t>(r.triggerChannel - 1);
    });
}

int16_t CICMK7Sequencer::SetCaptureTriggerChannel(int16_t nTrigger, int16_t value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        // The inverse of the getter: channel 2 is stored as 3, and -1 is stored as 0.
        r.triggerChannel = static_cast<uint8_t>(value + 1);
        return 0;
    });
}

int16_t CICMK7Sequencer::GetCaptureTriggerMode(int16_t nTrigger, int16_t* value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        const int mode = r.triggerMode > k7_capture::kAbsoluteModeOffset ? r.triggerMode - k7_capture::kAbsoluteModeOffset : r.triggerMode;
        if (value) *value = static_cast<int16_t>(mode);
    });
}

int16_t CICMK7Sequencer::SetCaptureTriggerMode(int16_t nTrigger, int16_t value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        // The flag has to be taken from the old byte before it is overwritten, so that a new mode
        // keeps the absolute setting. Mode 3 is stored as 8 when the trigger is absolute,
        // otherwise as 3.
        const bool absolute = r.triggerMode > k7_capture::kAbsoluteModeOffset;
        r.triggerMode = static_cast<uint8_t>(absolute ? value + k7_capture::kAbsoluteModeOffset : value);
        return 0;
    });
}

int16_t CICMK7Sequencer::GetCaptureTriggerSource(int16_t, int16_t* value) {
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        if (value) *value = r.triggerSource;
    });
}

// The trigger number is ignored here and in the getter, unlike in the other trigger properties,
// which accept only 0.
int16_t CICMK7Sequencer::SetCaptureTriggerSource(int16_t, int16_t value) {
    if (value != k7_capture::kTriggerSourceImmediate && value != k7_capture::kTriggerSourceOther) return host::kErrDataOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        r.triggerSource = static_cast<uint8_t>(value);
        return 0;
    });
}

int16_t CICMK7Sequencer::GetCaptureTriggerValue(int16_t nTrigger, float* value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ReadCaptureField(m_appLayer, [&](const K7CaptureSetup& r) {
        if (value) *value = k7_capture::Real(r.triggerValue);
    });
}

int16_t CICMK7Sequencer::SetCaptureTriggerValue(int16_t nTrigger, float value) {
    if (nTrigger != 0) return host::kErrChannelOutOfRange;
    return k7_capture::ChangeCaptureSetup(m_appLayer, [&](K7CaptureSetup& r) -> int16_t {
        r.triggerValue = k7_capture::Bits(value);
        return 0;
    });
}

// ---- Upload ----

int16_t CICMK7Sequencer::GetCapturedData(const char* path, BOOL, BOOL, CProgressScope* progress) {
    if (!path) return host::kErrFileReadWrite;
    // The old file goes before the drive is asked, so a failed upload cannot leave earlier data
    // looking like the new result. Binary mode then keeps the "\r\n" line ends exactly as written.
    std::remove(path);
    std::unique_ptr<std::FILE, k7_capture::FileCloser> file(std::fopen(path, "wb"));
    if (!file) return host::kErrFileReadWrite;

    uint8_t state = 0;
    if (int16_t code = m_appLayer.SendCaptureCommand(k7_capture::kActionReadState, &state); code != 0) return code;
    if (state == k7_capture::kStateIdle || state == k7_capture::kStateStopped) return k7_capture::kErrNoCapturedData;
    if (k7_capture::IsRunningState(state)) return k7_capture::kErrCaptureInProgress;
    // True means the user wants to cancel. Without a progress object it is always false and the
    // upload runs through.
    const auto report = [&](int percent) { return progress && progress->Update(percent, k7_capture::kUploadingText); };
    if (report(k7_capture::kUploadStartPercent)) return host::kErrCancelledByUser;

    // The first channel's upload tells the rate, the number of recording channels and samples.
    std::array<K7CaptureChannel, k7_capture::kCaptureChannels> channels;
    K7CaptureInfo info;
    if (int16_t code = m_appLayer.UploadCapture(1, channels[0], info); code != 0) return code;
    // Also protects the division by channelCount in the loop below.
    if (info.channelCount == 0) return k7_capture::kErrNoCapturedData;
    int percent = 0;
    for (int c = 1; c < k7_capture::kCaptureChannels; ++c) {
        // The bar moves on only for a channel that recorded something, by 33 each with three
        // recording channels. All four channels are requested in either case.
        if (channels[c - 1].value != 0) {
            percent += 100 / info.channelCount;
            if (report(percent)) return host::kErrCancelledByUser;
        }
        K7CaptureInfo ignored;
        if (int16_t code = m_appLayer.UploadCapture(c + 1, channels[c], ignored); code != 0) return code;
    }
    // The answer is not used: from here on a cancel no longer stops the work.
    report(100);

    std::string heading = "Time(ms)";
    // An upper limit only; the loop below lowers it to the shortest recorded channel.
    std::size_t rows = static_cast<uint16_t>(info.sampleCount);
    for (const K7CaptureChannel& channel : channels) {
        if (channel.value == 0) continue;
        std::string name;
        // The names are fetched before anything is written, so an error here leaves an empty file.
        if (int16_t code = k7_capture::CaptureSourceName(m_appLayer, channel.value, name); code != 0) return code;
        heading += "," + name;
        // Never read past the samples a channel brought.
        rows = std::min(rows, channel.samples.size());
    }
    heading += "\r\n";
    if (std::fputs(heading.c_str(), file.get()) < 0) return host::kErrFileReadWrite;
    const auto rate = static_cast<uint16_t>(info.out1);
    // Must be tested before the division below. By now the heading is already in the file.
    if (rate == 0) {
        file.reset();
        return host::kErrInvalidProtocol;
    }
    // The time between samples in microseconds. A rate of 8000 gives 125, so row 3 is stamped 3 ×
    // 125 × 0.001 = 0.375 ms.
    const double step = 1000000.0 / rate;
    for (std::size_t k = 0; k < rows; ++k) {
        std::string line = k7_capture::Number(static_cast<float>(static_cast<double>(k) * step * 0.001));
        for (const K7CaptureChannel& channel : channels) {
            if (channel.value != 0) line += "," + k7_capture::Number(static_cast<float>(channel.samples[k]));
        }
        line += "\r\n";
        if (std::fputs(line.c_str(), file.get()) < 0) return host::kErrFileReadWrite;
    }
    report(100);
    // Releasing first prevents a second close by the deleter. Buffered text may reach the disk
    // only in fclose, so its result decides whether the file is complete.
    if (std::fclose(file.release()) != 0) return host::kErrFileReadWrite;
    return 0;
}

}  // namespace vm::vorn
