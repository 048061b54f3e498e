/*
 * Answers K7 frames with a simulated drive rather than queued replies. AnswerK7Frame logs the
 * frame, decodes its fields, gives the request to the drive model, turns the kind of answer into
 * an HRESULT and writes reply and reply length back into the caller's array. K7DriveServer only
 * supplies its own drive and log, so other fakes can share the same function. Once the drive has
 * been asked, the frame is updated even if the result is an error.
 */
#include "VornControls/protocol/testing/K7DriveServer.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/K7Frame.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {

namespace detail {
// Defined in FakeVornServer.cpp and redeclared by hand, so both signatures must change together.
bool SignedByteArray(const VARIANT& v, std::vector<uint8_t>* bytes);
}

HRESULT K7DriveServer::transmitICMModbus(VARIANT* pvPacket) { return AnswerK7Frame(drive, pvPacket, frames); }

HRESULT AnswerK7Frame(host::testing::K7DriveModel& drive, VARIANT* pvPacket,
                      std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> recorded;
    if (!pvPacket || !detail::SignedByteArray(*pvPacket, &recorded)) return E_INVALIDARG;
    if (recorded.size() != K7Frame::kBytes) return FakeVornServer::HostError(host::kErrInvalidProtocol);
    frames.push_back(recorded);

    K7Frame frame;
    std::memcpy(frame.bytes, recorded.data(), K7Frame::kBytes);
    K7FrameFields fields = DecodeK7FrameFields(frame);
    // The length comes from the frame itself and sizes the span below, so it is bounded first. A
    // frame refused here is already logged but does not reach the drive.
    if (fields.requestLength > K7Frame::kAreaBytes) return FakeVornServer::HostError(host::kErrInternal);

    const auto answer = drive.Handle(std::span<const uint8_t>(frame.bytes, fields.requestLength));
    HRESULT hr = S_OK;
    std::vector<uint8_t> reply = answer.pdu;
    using Kind = host::testing::K7DriveModel::Answer::Kind;
    if (answer.kind == Kind::Silent) {
        reply.clear();
        // Silence counts as success when the frame allows it; the reply length is then 0.
        if (!fields.noReplyOk) hr = FakeVornServer::HostError(host::kErrModbusReceiveTimeout);
    } else if (answer.kind == Kind::Exception) {
        // As the server's links do: the drive's own error code when it has one, else the exception's.
        const uint8_t code = reply.size() > 1 ? reply[1] : 0;
        const int16_t own = drive.TakeReportedError();
        // Exception codes 1 to 6 map to consecutive host errors: code 2 gives
        // kErrModbusIllegalFunction + 1. Code 0, 7 or above gives kErrModbusProtocol.
        hr = FakeVornServer::HostError(own != 0                 ? own
                                       : code >= 1 && code <= 6 ? static_cast<int16_t>(host::kErrModbusIllegalFunction + code - 1)
                                                                : host::kErrModbusProtocol);
    } else if (reply.empty() || reply[0] != frame.bytes[0]) {
        // A normal reply has to echo the first byte of the request.
        hr = FakeVornServer::HostError(host::kErrModbusProtocol);
    } else if (reply.size() < fields.minReplyLength || reply.size() > fields.maxReplyLength) {
        // Both limits are inclusive and apply to the full reply, before the cut below.
        hr = FakeVornServer::HostError(host::kErrModbusPacketSize);
    }
    reply.resize(std::min<std::size_t>(reply.size(), K7Frame::kAreaBytes));

    auto* bytes = static_cast<uint8_t*>(pvPacket->parray->pvData);
    if (!reply.empty()) std::memcpy(bytes + K7Frame::kReply, reply.data(), reply.size());
    fields.replyLength = static_cast<uint32_t>(reply.size());
    // The frame is reloaded from the caller's array after the reply went in; without this, copying
    // the frame back would overwrite the reply with the old bytes.
    std::memcpy(frame.bytes, bytes, K7Frame::kBytes);
    EncodeK7FrameFields(fields, frame);
    std::memcpy(bytes, frame.bytes, K7Frame::kBytes);
    return hr;
}

}  // namespace vm::vorn::testing
