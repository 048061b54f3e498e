// The drive's capture buffer and error log: class 'E' commands 2 to 6.
#include <algorithm>

#include "K7Request.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

using k7::kClassE;
using k7::Request;

namespace k7_capture_records {

constexpr uint8_t kReadCaptureSetupCommand = 2;
constexpr uint8_t kWriteCaptureSetupCommand = 3;
constexpr uint8_t kUploadCaptureCommand = 4;
constexpr uint8_t kCaptureProgressCommand = 5;
constexpr uint8_t kErrorLogCommand = 6;
// Sum of the setup fields: 4 for the duration, 4 x 2 for the channel sources, 1 + 1 + 4 for the
// trigger source, channel and value, 1 for the mode and 4 for the pre-trigger.
constexpr uint32_t kCaptureSetupBytes = 23;
constexpr uint32_t kCaptureInfoReply = 18;
// A full block's reply is 62 x 4 sample bytes plus 4 leading bytes, 252 in all.
constexpr std::size_t kSamplesPerBlock = 62;
constexpr uint16_t kCaptureBlockWaitMs = 5000;
constexpr int kCaptureChannels = 4;

// Walks the reply in the order in which WriteCaptureSetup sends the fields, starting behind the
// two echoed bytes. The two must change together, along with kCaptureSetupBytes.
void DecodeCaptureSetup(const K7Frame& f, K7CaptureSetup& record) {
    std::size_t at = K7Frame::kReply + 2;
    record.duration = k7::Word(f, at);
    at += 4;
    for (int16_t& source : record.channelSource) {
        source = static_cast<int16_t>(k7::Half(f, at));
        at += 2;
    }
    record.triggerSource = f.bytes[at++];
    record.triggerChannel = f.bytes[at++];
    record.triggerValue = k7::Word(f, at);
    at += 4;
    record.triggerMode = f.bytes[at++];
    record.preTrigger = k7::Word(f, at);
}

}  // namespace k7_capture_records

int16_t CK7AppLayer::ReadCaptureSetup(K7CaptureSetup& record) {
    K7Frame f = Request(kClassE, k7_capture_records::kReadCaptureSetupCommand).Reply(k7_capture_records::kCaptureSetupBytes + 2).Frame();
    const int16_t rc = SendFrame(f);
    // The record is overwritten even when the transfer failed, so it means something only with a
    // return of 0.
    k7_capture_records::DecodeCaptureSetup(f, record);
    return rc;
}

int16_t CK7AppLayer::WriteCaptureSetup(const K7CaptureSetup& record) {
    Request r(kClassE, k7_capture_records::kWriteCaptureSetupCommand);
    r.Word(record.duration);
    for (const int16_t source : record.channelSource) r.Half(static_cast<uint16_t>(source));
    r.Byte(record.triggerSource).Byte(record.triggerChannel).Word(record.triggerValue);
    r.Byte(record.triggerMode).Word(record.preTrigger).Reply(2);
    return SendFrame(r.Frame());
}

// Block 0 answers the capture's description, and blocks from 1 on hold the samples of the chosen
// channel, 1 to 4. The optional outputs are filled from block 0, so they are already set if a
// later block fails, and result then keeps the samples read so far.
int16_t CK7AppLayer::UploadCapture(int channel, K7CaptureChannel& result, int16_t* rate, int16_t* unused,
                                   int16_t* count, int16_t* samples) {
    if (channel < 1 || channel > k7_capture_records::kCaptureChannels) return host::kErrParameter1;
    const auto ch = static_cast<uint8_t>(channel);
    K7Frame info = Request(kClassE, k7_capture_records::kUploadCaptureCommand).Byte(ch).Byte(0).Reply(k7_capture_records::kCaptureInfoReply).Frame();
    if (int16_t rc = SendFrame(info); rc != 0) return rc;
    if (!k7::EchoMatches(info)) return host::kErrInvalidProtocol;
    const uint16_t total = k7::Half(info, 259);
    if (samples) *samples = static_cast<int16_t>(total);
    if (rate) *rate = static_cast<int16_t>(k7::Half(info, 261));
    if (unused) *unused = static_cast<int16_t>(k7::Half(info, 271));
    int16_t sources = 0;
    for (int c = 0; c < k7_capture_records::kCaptureChannels; ++c) {
        const auto source = static_cast<int16_t>(k7::Half(info, 263 + 2 * static_cast<std::size_t>(c)));
        // A source of 0 marks a channel that recorded nothing; *count reports the others.
        if (source != 0) ++sources;
        if (c == channel - 1) result.value = source;
    }
    if (count) *count = sources;
    result.samples.clear();
    // An unused channel is a success with no samples, and no data block is requested.
    if (result.value == 0) return 0;

    for (uint8_t block = 1; result.samples.size() < total; ++block) {
        // The last block asks only for what is left: 150 samples arrive as 62, 62 and 26. The loop
        // condition keeps n at 1 or more.
        const std::size_t n = std::min<std::size_t>(k7_capture_records::kSamplesPerBlock, total - result.samples.size());
        K7Frame f = Request(kClassE, k7_capture_records::kUploadCaptureCommand)
                        .Byte(ch)
                        .Byte(block)
                        .Reply(static_cast<uint32_t>(4 * n + 4))
                        .Wait(k7_capture_records::kCaptureBlockWaitMs)
                        .Frame();
        if (int16_t rc = SendFrame(f); rc != 0) return rc;
        if (!k7::EchoMatches(f) || f.bytes[257] != ch) return host::kErrInvalidProtocol;
        for (std::size_t i = 0; i < n; ++i) result.samples.push_back(static_cast<int32_t>(k7::Word(f, 259 + 4 * i)));
    }
    return 0;
}

// The value is a single reply byte, so it lies between 0 and 255; it is left untouched when the
// transfer fails.
int16_t CK7AppLayer::ReadCaptureProgress(uint8_t postTrigger, int16_t* value) {
    K7Frame f = Request(kClassE, k7_capture_records::kCaptureProgressCommand).Byte(postTrigger).Reply(4).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (value) *value = f.bytes[258];
    return 0;
}

// The index travels as one byte, hence its range of 0 to 255. The outputs are written before the
// echo is checked at the end, so they count only when the return is 0.
int16_t CK7AppLayer::ReadErrorLogEntry(int index, int16_t* first, std::time_t* when, int16_t* code) {
    if (index < 0 || index > 255) return host::kErrDataOutOfRange;
    K7Frame f = Request(kClassE, k7_capture_records::kErrorLogCommand).Byte(static_cast<uint8_t>(index)).Reply(14).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (first) *first = static_cast<int16_t>(k7::Half(f, 258));
    if (when) {
        // The drive counts its months from 0, as its clock does.
        std::tm local{};
        local.tm_mon = f.bytes[260];
        local.tm_mday = f.bytes[261];
        // The drive sends the full year while tm counts from 1900: 2021 becomes 121.
        local.tm_year = k7::Half(f, 262) - 1900;
        local.tm_hour = f.bytes[264];
        local.tm_min = f.bytes[265];
        local.tm_sec = f.bytes[266];
        // A negative value lets mktime work out whether daylight saving applied, as the time is
        // taken as the host's local time.
        local.tm_isdst = -1;
        *when = std::mktime(&local);
    }
    if (code) *code = static_cast<int16_t>(k7::Half(f, 267));
    // The reply must repeat the request and also the index asked for; otherwise it could be the
    // entry of another request.
    return k7::EchoMatches(f) && f.bytes[257] == index ? 0 : host::kErrInvalidProtocol;
}

}  // namespace vm::vorn
