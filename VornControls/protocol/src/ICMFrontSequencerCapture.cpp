// Captured data: channels uploaded block by block, and the capture file, a comma-separated text
// with a time column, every active channel and the velocity and following-error columns derived
// from recorded positions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FileTransfer.h"
#include "VornControls/protocol/CaptureTable.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace capture_detail {

// Moves recorded samples from the controller to the host in three ways: one channel in a single
// request, one channel in blocks, or everything at once as a text file. For the file, the number
// of points and the channel modes are read first, then each active channel is uploaded into a
// table row. Velocity and following-error rows are computed from those rows, and the text is
// written last. Later steps rely on that order, because the modes decide the time step, the
// columns and which derived rows can exist.
constexpr KeywordId kKeywordCaptureChannelData = 77;
constexpr KeywordId kKeywordCaptureBlock = 78;
constexpr int16_t kBlockSamples = 200;
constexpr int16_t kErrCaptureRestarted = 1153;  // "Capture restarted during upload process"
constexpr int16_t kErrNoCapturedData = 1110;    // "No captured data is available to upload"
constexpr int kChannels = 6;

constexpr int16_t kModeMeasuredPosition = 3;
constexpr int16_t kModeDemandPosition = 5;
constexpr int16_t kKindMeasuredVelocity = 1;
constexpr int16_t kKindFollowingError = 2;
constexpr int16_t kKindDemandVelocity = 6;
// A period of 62 stands for 62.5 microseconds.
constexpr int32_t kPeriodHalfTick = 62;
constexpr double kMicrosecondStep = 31.25;

// Positions are 24-bit counters: a difference beyond half the range went round the counter.
constexpr double kCounterRange = 16777216.0;
constexpr double kHalfCounterRange = 8388608.0;

// Takes the short way round the counter. Going from 16777215 to 5 gives -16777210, which is below
// -8388608, so the result is 6. A difference of exactly half the range is left as it is.
double Wrap(double d) {
    if (d < -kHalfCounterRange) return d + kCounterRange;
    if (d > kHalfCounterRange) return d - kCounterRange;
    return d;
}

bool IsMicrosecondMode(int16_t mode) { return mode >= 11 && mode <= 14; }

// The default branch serves kKindDemandVelocity, so a new kind needs its own case or it will carry
// that title.
const char* KindTitle(int16_t kind) {
    switch (kind) {
        case kKindMeasuredVelocity: return "Measured Velocity (Extrapolated)";
        case kKindFollowingError: return "Following Error (Extrapolated)";
        default: return "Demand Velocity (Extrapolated)";
    }
}

// The controller's channel name is text, not a format: only its first "%d" or "%i" takes the
// axis; every other character, '%' included, stays as it is.
std::string ChannelTitle(const char* name, int16_t axis) {
    std::string title;
    bool substituted = false;
    for (const char* p = name; *p; ++p) {
        // With axis 2, "Pos %d %d" becomes "Pos 2 %d". At the last character p[1] is the
        // terminating NUL, so the lookahead stays inside the string.
        if (!substituted && p[0] == '%' && (p[1] == 'd' || p[1] == 'i')) {
            title += std::to_string(axis);
            substituted = true;
            ++p;
        } else {
            title += *p;
        }
    }
    return title;
}

// Eight significant digits are enough to print any 24-bit position whole, for example 16777215,
// without an exponent.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.8g", value);
    return text;
}

// Closes the file on the early returns, where the result of fclose no longer matters. The
// successful path closes the file itself to see that result.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace capture_detail

using namespace capture_detail;

// The reply holds three words (sample count, next index, capture identifier) followed by the
// samples as float bits. The outputs are written only on success, and samples needs room for
// maxCount values.
int16_t CICMFrontSequencer::ReadCaptureBlock(int16_t channel, int32_t first, int16_t maxCount, int16_t* n,
                                             int32_t* next, int32_t* identifier, float* samples) {
    if (maxCount < 0 || maxCount > kBlockSamples) return host::kErrArraySizeOrPointer;
    std::array<uint8_t, 4 * (kBlockSamples + 3)> reply{};
    const uint32_t request[3] = {SignExtend16(channel), static_cast<uint32_t>(first), SignExtend16(maxCount)};
    const int16_t code = ReadBuffer(kKeywordCaptureBlock, request, 3, reply.data(), static_cast<int16_t>(4 * (maxCount + 3)));
    if (code != host::kErrSuccess) return code;
    const auto count = static_cast<int32_t>(GetWordLE(reply.data()));
    // The count comes from the controller, so it is checked before it controls the copy into the
    // caller's array.
    if (count < 0 || count > maxCount) return host::kErrArraySizeOrPointer;
    for (int32_t i = 0; i < count; ++i) samples[i] = FloatFromBits(GetWordLE(reply.data() + 12 + 4 * i));
    *n = static_cast<int16_t>(count);
    *next = static_cast<int32_t>(GetWordLE(reply.data() + 4));
    *identifier = static_cast<int32_t>(GetWordLE(reply.data() + 8));
    return code;
}

// Follows the next index given by each reply until it is -1 or reaches size. With size 450 and a
// controller that advances by full blocks, the requests are 200 samples at 0, 200 at 200 and 50 at
// 400. A size of 0 succeeds without a request and leaves count untouched.
int16_t CICMFrontSequencer::DoCaptureChannelUpload(int16_t channel, int16_t size, int16_t* count, float* values) {
    if (size < 0 || (size > 0 && values == nullptr)) return host::kErrArraySizeOrPointer;
    std::array<float, kBlockSamples> block{};
    int32_t index = 0;
    int32_t previous = 0;
    bool firstBlock = true;
    while (index != -1) {
        if (index == size) break;
        // An index the upload never asked for would read or write outside the caller's array.
        if (index < 0 || index > size) return host::kErrArraySizeOrPointer;
        const auto blockSize = static_cast<int16_t>(std::min<int32_t>(kBlockSamples, size - index));
        int16_t n = 0;
        int32_t next = 0;
        int32_t identifier = 0;
        const int16_t code = ReadCaptureBlock(channel, index, blockSize, &n, &next, &identifier, block.data());
        if (code != host::kErrSuccess) return code;
        if (count) *count = static_cast<int16_t>(index + n);
        if (index + n > size) return host::kErrArraySizeOrPointer;
        // The identifier has to stay the same across blocks; a change means the samples would come
        // from two different recordings. The first block has nothing to be compared with.
        if (!firstBlock && identifier != previous) return kErrCaptureRestarted;
        std::copy_n(block.begin(), n, values + index);
        previous = identifier;
        firstBlock = false;
        // A controller that does not move on would keep the upload asking for the same block.
        if (next != -1 && next <= index) return host::kErrArraySizeOrPointer;
        index = next;
    }
    return host::kErrSuccess;
}

// Fetches the whole channel in one request, so it handles at most 8191 points (32764 bytes). The
// caller's array must hold as many floats as GetCaptureNumPoints reports.
int16_t CICMFrontSequencer::GetCaptureChannelData(int16_t channel, float* values) {
    int16_t points = 0;
    const int16_t code = GetCaptureNumPoints(&points);
    if (code != host::kErrSuccess) return code;
    // The reply must fit one request's byte count.
    if (points < 0 || points > 0x7FFF / 4 || (points > 0 && values == nullptr)) return host::kErrArraySizeOrPointer;
    return GetBuffer2D(kKeywordCaptureChannelData, channel, points, values, static_cast<int16_t>(4 * points));
}

int16_t CICMFrontSequencer::GetCapturedData(const char* path, BOOL extrapolateFollowingError,
                                            BOOL extrapolateVelocity, CProgressScope* progress) {
    int16_t points = 0;
    int16_t code = GetCaptureNumPoints(&points);
    if (code != host::kErrSuccess) return code;
    if (points < 1) return kErrNoCapturedData;

    CaptureTable channels;
    bool microseconds = false;
    int active = 0;
    for (int c = 0; c < kChannels; ++c) {
        int16_t mode = 0;
        // A channel whose mode cannot be read counts as inactive and is left out of the file, so
        // it does not fail the whole export.
        if (GetCaptureMode(static_cast<int16_t>(c), &mode) != host::kErrSuccess) mode = 0;
        channels.SetMode(c, mode);
        if (mode == 0) continue;
        microseconds = IsMicrosecondMode(mode);
        channels.SizeRow(c, points);
        ++active;
    }
    if (active == 0) return kErrNoCapturedData;
    // Exactly this set of three modes in channels 0 to 2, with no other channel active, is written
    // without a time column. The period is then never read and no derived columns are made.
    const bool timeColumn = !(active == 3 && channels.Mode(0) == 207 && channels.Mode(1) == 208 && channels.Mode(2) == 209);

    if (transfer::Cancelled(progress, 0)) return host::kErrCancelledByUser;
    int uploaded = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (channels.Mode(c) == 0) continue;
        int16_t count = 0;
        code = DoCaptureChannelUpload(static_cast<int16_t>(c), points, &count, channels.Samples(c));
        if (code != host::kErrSuccess) return code;
        // The rows were sized for points samples and every later loop runs to points, so a shorter
        // upload is an error here.
        if (count != points) return host::kErrInternal;
        int16_t axis = 0;
        code = GetCaptureModeParameter(static_cast<int16_t>(c), &axis);
        if (code != host::kErrSuccess) return code;
        channels.SetAxis(c, axis);
        ++uploaded;
        // Progress counts finished channels in whole percent: two of three active channels give
        // 66.
        if (transfer::Cancelled(progress, uploaded * 100 / active)) return host::kErrCancelledByUser;
    }

    double step = 0.0;
    double dt = 0.0;
    if (timeColumn) {
        if (microseconds) {
            step = kMicrosecondStep;
        } else {
            int32_t period = 0;
            code = GetCapturePeriod(&period);
            if (code != host::kErrSuccess) return code;
            // The step is in milliseconds: a period of 250 gives 0.25, and 62 gives 0.0625 where
            // plain scaling would give 0.062.
            step = period == kPeriodHalfTick ? 0.0625 : period * 0.001;
        }
        // Seconds per sample, so that velocities come out per second. It is used only when the
        // step is in milliseconds.
        dt = step * 0.001;
    }

    // Two derived columns at most per channel: a velocity and a following error.
    CaptureTable derived(2 * kChannels);
    // Both the number of derived rows and the index of the next free one.
    int derivedRows = 0;
    // Takes the difference between each sample and the next and divides it by dt. At a period of
    // 250, moving from 100 to 101 gives 1 / 0.00025 = 4000. The last sample has no successor and
    // repeats the value before it, so callers must make sure there are at least two points.
    const auto addVelocity = [&](int c, int16_t kind) {
        const int row = derivedRows++;
        derived.SizeRow(row, points);
        derived.SetAxis(row, channels.Axis(c));
        derived.SetMode(row, kind);
        const float* s = channels.Samples(c);
        float* v = derived.Samples(row);
        for (int i = 0; i + 1 < points; ++i) v[i] = static_cast<float>(Wrap(double{s[i + 1]} - double{s[i]}) / dt);
        v[points - 1] = v[points - 2];
    };
    // Without a time column dt stays 0, and in the microsecond modes step is not in milliseconds,
    // so neither case may reach the division in addVelocity.
    if (timeColumn && !microseconds && (extrapolateFollowingError || extrapolateVelocity)) {
        for (int c = 0; c < kChannels; ++c) {
            const int16_t mode = channels.Mode(c);
            if (mode == kModeMeasuredPosition) {
                if (extrapolateVelocity && points >= 2) addVelocity(c, kKindMeasuredVelocity);
            } else if (mode == kModeDemandPosition) {
                if (extrapolateVelocity) {
                    if (points < 2) continue;
                    addVelocity(c, kKindDemandVelocity);
                }
                // The following error is driven from the demand channel alone, so a demand and
                // measured pair does not produce it twice.
                if (!extrapolateFollowingError) continue;
                int measured = -1;
                // The lowest matching channel wins. Inactive channels have mode 0 and cannot
                // match, whatever their axis entry holds.
                for (int k = 0; k < kChannels && measured < 0; ++k)
                    if (channels.Axis(k) == channels.Axis(c) && channels.Mode(k) == kModeMeasuredPosition) measured = k;
                if (measured < 0) continue;
                const int row = derivedRows++;
                derived.SizeRow(row, points);
                derived.SetAxis(row, channels.Axis(measured));
                derived.SetMode(row, kKindFollowingError);
                const float* demand = channels.Samples(c);
                const float* actual = channels.Samples(measured);
                float* e = derived.Samples(row);
                for (int i = 0; i < points; ++i)
                    e[i] = static_cast<float>(Wrap(double{demand[i]} - double{actual[i]}));
            }
        }
    }

    // The file is opened only after all uploads and calculations, so a failed or cancelled upload
    // leaves an existing file untouched. Binary mode keeps the explicit "\r\n" from being
    // translated.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path ? path : "", "wb"));
    if (!file) return host::kErrFileReadWrite;
    std::string heading;
    if (timeColumn) heading = microseconds ? "Time(microseconds)" : "Time(ms)";
    bool firstField = !timeColumn;
    for (int c = 0; c < kChannels; ++c) {
        if (channels.Mode(c) == 0) continue;
        char name[52] = {};
        code = GetCaptureModeName(static_cast<int16_t>(c), name, sizeof name);
        // When a name cannot be read, the file is left with the part of the heading built so far.
        if (code != host::kErrSuccess) {
            std::fputs(heading.c_str(), file.get());
            return code;
        }
        name[sizeof name - 1] = '\0';
        if (!firstField) heading += ',';
        firstField = false;
        heading += name[0] != '\0' ? ChannelTitle(name, channels.Axis(c))
                                   : "Unknown Axis " + std::to_string(channels.Axis(c)) + " Inx " + std::to_string(c);
    }
    if (!microseconds)
        for (int row = 0; row < derivedRows; ++row)
            heading += ",Axis " + std::to_string(derived.Axis(row)) + ": " + KindTitle(derived.Mode(row));
    heading += "\r\n";
    if (std::fputs(heading.c_str(), file.get()) < 0) return host::kErrFileReadWrite;

    // The first row is at time 0 and each row adds one step: 0, 0.25, 0.5 for a period of 250.
    double time = 0.0;
    for (int i = 0; i < points; ++i) {
        std::string line;
        if (timeColumn) {
            line = Number(time);
            time += step;
        }
        bool first = !timeColumn;
        for (int c = 0; c < kChannels; ++c) {
            if (channels.Mode(c) == 0) continue;
            if (!first) line += ',';
            first = false;
            line += Number(channels.Samples(c)[i]);
        }
        // Derived values follow the channels in row order, the same order as their titles in the
        // heading.
        for (int row = 0; row < derivedRows; ++row) line += "," + Number(derived.Samples(row)[i]);
        line += "\r\n";
        if (std::fputs(line.c_str(), file.get()) < 0) return host::kErrFileReadWrite;
    }
    // release() gives up ownership first, so that FileCloser does not close the file a second
    // time. Closing flushes buffered text, so a write error may show up only here.
    if (std::fclose(file.release()) != 0) return host::kErrFileReadWrite;
    return host::kErrSuccess;
}

}  // namespace vm::vorn
