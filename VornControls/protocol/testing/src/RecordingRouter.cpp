/*
 * A router for tests that logs what it is asked and replies from a script. Transact stores the
 * header, its encoded form and the request bytes, then uses up one queued reply, whatever the
 * keyword. The DPR calls work on a small store, so a value set there can be read back. Frames, DCF
 * sections and group sizes are only logged.
 */
#include "VornControls/protocol/testing/RecordingRouter.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn::testing {

// i is a word index: Word(1) reads bytes 4 to 7, which the request must contain.
uint32_t RecordingRouter::Request::Word(std::size_t i) const { return GetWordLE(request.data() + 4 * i); }

void RecordingRouter::QueueReply(int16_t code, std::vector<uint8_t> bytes) {
    m_replies.push_back(Reply{code, std::move(bytes)});
}

void RecordingRouter::QueueWordsReply(int16_t code, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) PutWordLE(bytes.data() + 4 * i, words[i]);
    QueueReply(code, std::move(bytes));
}

int16_t RecordingRouter::Transact(ICMFrontStruct* header, uint8_t bBroadcast) {
    Request r;
    // The copied header still points at the caller's buffers, so after the call the request data
    // is to be read from r.request.
    r.header = *header;
    r.wire.resize(kICMFrontStructBytes);
    EncodeICMFrontStruct(*header, r.wire.data());
    const auto* req = static_cast<const uint8_t*>(header->pRequest);
    // With a length of zero the pointer is not used, so it may be null.
    if (header->nRequestBytes > 0) r.request.assign(req, req + header->nRequestBytes);
    r.broadcast = bBroadcast;
    requests.push_back(std::move(r));

    Reply reply;
    // With nothing queued, the default-constructed Reply is used.
    if (!m_replies.empty()) {
        reply = std::move(m_replies.front());
        m_replies.pop_front();
    }
    // A nonzero code leaves the caller's buffer untouched. On success it is zeroed first, so 4
    // queued bytes in an 8-byte buffer leave the last 4 zero, and a longer reply is cut.
    if (reply.code == 0 && header->nReplyBytes > 0) {
        auto* out = static_cast<uint8_t*>(header->pReply);
        std::memset(out, 0, header->nReplyBytes);
        const std::size_t n = std::min<std::size_t>(reply.bytes.size(), header->nReplyBytes);
        if (n > 0) std::memcpy(out, reply.bytes.data(), n);
    }
    return reply.code;
}

void RecordingRouter::TransactTogether(std::span<ICMFrontStruct* const> headers, std::span<int16_t> results) {
    // Only the group size is kept here, so three headers add a 3; the base class does the
    // transactions.
    together.push_back(headers.size());
    CICMRouter::TransactTogether(headers, results);
}

int16_t RecordingRouter::TransactFrame(K7Frame* frame) {
    // Logs a copy and leaves the caller's frame unchanged.
    frames.push_back(*frame);
    return frameCode;
}

int16_t RecordingRouter::SetDCFSection(int16_t bus, int16_t node) {
    dcfSections.emplace_back(bus, node);
    return 0;
}

int16_t RecordingRouter::GetUSBDeviceCount(int32_t, int16_t* count) {
    *count = usbCount;
    return 0;
}

int16_t RecordingRouter::GetDPRFloat(int16_t address, float* value) {
    *value = FloatFromBits(dpr[address]);
    return 0;
}

int16_t RecordingRouter::SetDPRFloat(int16_t address, float value) {
    // Stored as a bit pattern in the cells the Long calls use, so a float read as a Long shows its
    // bits, not its rounded value.
    dpr[address] = FloatBits(value);
    return 0;
}

int16_t RecordingRouter::GetDPRLong(int16_t address, int32_t* value) {
    *value = static_cast<int32_t>(dpr[address]);
    return 0;
}

int16_t RecordingRouter::SetDPRLong(int16_t address, int32_t value) {
    dpr[address] = static_cast<uint32_t>(value);
    return 0;
}

}  // namespace vm::vorn::testing
