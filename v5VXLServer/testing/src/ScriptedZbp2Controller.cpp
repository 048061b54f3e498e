/*
 * Plays the controller's end of the framed serial protocol. A thread reads bytes and feeds them to
 * take, which assembles frames and checks their CRC. A command frame is acknowledged, its segment
 * joined to the pending request, and the finished request answered by the responder in numbered
 * segments; a stuffed frame is answered whole. One lock guards the script and the records, and a
 * second keeps frames from mixing on the line when the test and the thread both write.
 */
#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/host/ByteOrder.h"
#include "v5VXLServer/links/SerialDataLinkLayer.h"

namespace vm::vxl::testing {

namespace {

void PutBigEndian32(CScriptedZbp2Controller::Bytes& out, int32_t value) {
    uint8_t word[4];
    vm::host::PutWordBE(word, static_cast<uint32_t>(value));
    out.insert(out.end(), word, word + 4);
}

}  // namespace

CScriptedZbp2Controller::CScriptedZbp2Controller(int masterFd)
    : m_fd(masterFd), m_segmenter(&CScriptedZbp2Controller::StandardSegments) {
    // Started in the constructor body, when the segmenter and the descriptor are already in place
    // for the thread.
    m_thread = std::thread([this] { run(); });
}

CScriptedZbp2Controller::~CScriptedZbp2Controller() {
    // The thread looks at the flag at least every 10 ms while the line is quiet, so the join is
    // short then.
    m_stop = true;
    m_thread.join();
}

void CScriptedZbp2Controller::SetBuild(uint32_t build) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_build = build;
}

void CScriptedZbp2Controller::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_responder = std::move(responder);
}

void CScriptedZbp2Controller::SetSegmenter(Segmenter segmenter) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_segmenter = std::move(segmenter);
}

void CScriptedZbp2Controller::SetAcknowledge(Acknowledge acknowledge) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_acknowledge = acknowledge;
}

void CScriptedZbp2Controller::SetStuffedResponder(StuffedResponder responder) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stuffedResponder = std::move(responder);
}

void CScriptedZbp2Controller::SetStuffedReply(std::optional<Bytes> payload) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stuffedReply = std::move(payload);
}

std::vector<CScriptedZbp2Controller::Bytes> CScriptedZbp2Controller::StandardSegments(uint8_t id, const Bytes& reply) {
    // Rounds up to blocks of 123 bytes: a reply of 250 gives 372 / 123 = 3 segments with 123, 123
    // and 4 bytes. An empty reply still gets one segment, which is its five header bytes alone.
    const size_t count = std::max<size_t>(1, (reply.size() + 122) / 123);
    std::vector<Bytes> segments;
    for (size_t number = 1; number <= count; ++number) {
        Bytes s = {static_cast<uint8_t>(number == 1 ? 2 : 0), 1, id, static_cast<uint8_t>(count),
                   static_cast<uint8_t>(number)};
        const size_t from = (number - 1) * 123;
        const size_t to = std::min(reply.size(), from + 123);
        s.insert(s.end(), reply.begin() + static_cast<long>(from), reply.begin() + static_cast<long>(to));
        segments.push_back(std::move(s));
    }
    return segments;
}

void CScriptedZbp2Controller::SendEvent(int32_t code, int32_t word0, int32_t word1, uint8_t node) {
    Bytes payload;
    PutBigEndian32(payload, code);
    PutBigEndian32(payload, word0);
    PutBigEndian32(payload, word1);
    uint8_t sequence = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Events and replies draw from the same sequence counter.
        sequence = m_sequence++;
    }
    write(EncodeCommandFrame(kZbp2Event, payload.data(), payload.size(), node, sequence, false, false));
}

void CScriptedZbp2Controller::SendRaw(const Bytes& bytes) { write(bytes); }

void CScriptedZbp2Controller::write(const Bytes& bytes) {
    // Held for the whole buffer, since one frame may need several partial writes.
    std::lock_guard<std::mutex> hold(m_writeLock);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // An error other than a full or interrupted write gives up on the rest of the buffer;
            // otherwise the loop waits up to 10 ms for room and tries again.
            return;
        } else {
            pollfd fd = {m_fd, POLLOUT, 0};
            ::poll(&fd, 1, 10);
        }
    }
}

void CScriptedZbp2Controller::run() {
    while (!m_stop) {
        pollfd fd = {m_fd, POLLIN, 0};
        if (::poll(&fd, 1, 10) <= 0) continue;
        uint8_t buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // A failed read gives -1, and the loop then does nothing.
        for (ssize_t i = 0; i < n; ++i) take(buffer[i]);
    }
}

// Keeps its state between calls, so a frame may arrive in any number of reads. In m_frame, index 0
// is the start byte, 1 the type and 2 the length.
void CScriptedZbp2Controller::take(uint8_t byte) {
    if (!m_inFrame) {
        if (byte == kZbp2FrameStart) {
            m_inFrame = true;
            m_pairPending = false;
            m_frame.assign(1, byte);
        }
        return;
    }
    if (m_frame.size() == 1) {
        // An unknown type drops the frame, and the search for a start byte begins again.
        if (byte != kZbp2Command && byte != kZbp2Acknowledgement && byte != kZbp2Event && byte != kZbp2HostStuffed) {
            m_inFrame = false;
            return;
        }
        m_frame.push_back(byte);
        return;
    }
    if (m_frame[1] == kZbp2HostStuffed) {
        // Inside a stuffed frame a byte equal to the start byte is sent twice. The first of the
        // pair is held back and the second stored, so m_frame and the length test see the data
        // without doubling.
        if (!m_pairPending && byte == kZbp2FrameStart) {
            m_pairPending = true;
            return;
        }
        m_pairPending = false;
        m_frame.push_back(byte);
        // With n payload bytes the frame has n + 6: four ahead of the payload and two of CRC. For
        // n = 2 it ends at 8 bytes, with the payload at 4 and 5 and the CRC at 6 and 7.
        if (m_frame.size() >= 3 && m_frame.size() == static_cast<size_t>(m_frame[2]) + 6) {
            m_inFrame = false;
            const size_t n = m_frame[2];
            Bytes sent;  // the message part again as it went on the line
            // The CRC was taken over the doubled bytes, so the doubling is redone from the length
            // byte to the end of the payload.
            for (size_t i = 2; i < n + 4; ++i) {
                sent.push_back(m_frame[i]);
                if (m_frame[i] == kZbp2FrameStart) sent.push_back(m_frame[i]);
            }
            const uint16_t crc = Crc16Xmodem(sent.data(), sent.size());
            // The high CRC byte comes first here, while command frames send the low byte first.
            if (crc == static_cast<uint16_t>((m_frame[n + 4] << 8) | m_frame[n + 5]))
                handleStuffedFrame(Bytes(m_frame.begin() + 4, m_frame.begin() + static_cast<long>(n + 4)));
        }
        return;
    }
    m_frame.push_back(byte);
    // The length counts all bytes after itself, CRC included. With a length of 10 the frame has 13
    // bytes, the CRC covers indices 2 to 10 and stands at 11 and 12.
    if (m_frame.size() >= 3 && m_frame.size() == static_cast<size_t>(m_frame[2]) + 3) {
        m_inFrame = false;
        const size_t length = m_frame[2];
        const uint16_t crc = Crc16CcittFalse(m_frame.data() + 2, length - 1);
        if (crc == static_cast<uint16_t>(m_frame[length + 1] | (m_frame[length + 2] << 8))) handleCommandFrame(m_frame);
    }
}

void CScriptedZbp2Controller::handleCommandFrame(const Bytes& frame) {
    const size_t length = frame[2];
    // Acknowledgements from the host are recorded and get no answer.
    if (frame[1] == kZbp2Acknowledgement) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_hostAcks.push_back(frame);
        m_changed.notify_all();
        return;
    }
    if (frame[1] != kZbp2Command) return;
    const Bytes segment(frame.begin() + 9, frame.begin() + static_cast<long>(length + 1));
    Acknowledge ack;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copied so that the whole frame is handled with one setting, and so that the lock is free
        // again when sendReply takes it.
        ack = m_acknowledge;
        m_commandFrames.push_back(frame);
        m_segments.push_back(segment);
        m_changed.notify_all();
    }
    // A broadcast, or a command that wants no reply, gets neither acknowledgement nor reply, but
    // is still recorded.
    const bool answer = (frame[8] & (kZbp2NoReplyFlag | kZbp2BroadcastFlag)) == 0;
    auto acknowledge = [&] {
        if (!ack.send || !answer) return;
        // The status goes out high byte first. The acknowledgement repeats the command's sequence
        // number, which the offset can falsify on purpose.
        const uint8_t status[2] = {static_cast<uint8_t>(ack.status >> 8), static_cast<uint8_t>(ack.status & 0xFF)};
        write(EncodeCommandFrame(kZbp2Acknowledgement, status, 2, frame[4],
                                 static_cast<uint8_t>(frame[7] + ack.sequenceOffset), false, false));
    };
    // The script decides whether the acknowledgement goes ahead of the reply or behind it.
    if (!ack.afterReply) acknowledge();
    std::vector<Bytes> segments;
    sendReply(segment, answer, segments);
    for (const auto& s : segments) {
        uint8_t sequence = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            sequence = m_sequence++;
        }
        write(EncodeCommandFrame(kZbp2Command, s.data(), s.size(), frame[4], sequence, false, false));
    }
    if (ack.afterReply) acknowledge();
}

// Bytes 2, 3 and 4 of a segment are the request's id, the number of segments and this segment's
// number; data starts at 5. The segments list stays empty until the last segment is in, and also
// when there is nothing to answer.
void CScriptedZbp2Controller::sendReply(const Bytes& segment, bool answer, std::vector<Bytes>& segments) {
    if (segment.size() < 5) return;
    std::optional<Bytes> reply;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Number 1 starts a new request and is exempt from the repeat test below, because
        // successive requests of one segment all carry number 1.
        if (segment[4] == 1) m_pending.clear();
        // A segment sent again (its acknowledgement was late) is taken once.
        if (segment[4] != 1 && segment[4] == m_lastNumber) return;
        m_lastNumber = segment[4];
        m_pending.insert(m_pending.end(), segment.begin() + 5, segment.end());
        if (segment[4] != segment[3]) return;
        m_requests.push_back(m_pending);
        m_changed.notify_all();
        if (!answer) return;
        if (m_responder) {
            // Runs with the lock held, so the responder must not call this object's locking
            // methods.
            reply = m_responder(m_pending);
        } else {
            reply = Bytes{0, 0, 0, 0};
            // The default answer is four zero bytes. Keyword 0 adds the build, low byte first:
            // 0x01020304 goes out as 04 03 02 01.
            const uint16_t keyword = static_cast<uint16_t>(m_pending[0] | (m_pending[1] << 8));
            if (keyword == 0)
                for (int k = 0; k < 4; ++k) reply->push_back(static_cast<uint8_t>(m_build >> (8 * k)));
        }
        // A responder can stay silent this way; the acknowledgement is still sent as scripted.
        if (!reply) return;
        segments = m_segmenter(segment[2], *reply);
    }
}

void CScriptedZbp2Controller::handleStuffedFrame(const Bytes& payload) {
    std::optional<Bytes> reply;
    StuffedResponder responder;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stuffed.push_back(payload);
        m_changed.notify_all();
        reply = m_stuffedReply;
        responder = m_stuffedResponder;
    }
    // Called without the lock, unlike the command responder. Once set it overrides the fixed
    // reply, even when it returns nothing.
    if (responder) reply = responder(payload);
    if (reply) write(EncodeStuffedFrame(kZbp2ControllerStuffed, reply->data(), reply->size(), 0, true, false));
}

// Holds the segments as they arrived, repeats included, whereas Requests holds the joined
// requests.
std::vector<CScriptedZbp2Controller::Bytes> CScriptedZbp2Controller::Segments() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_segments;
}

std::vector<CScriptedZbp2Controller::Bytes> CScriptedZbp2Controller::Requests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

std::vector<CScriptedZbp2Controller::Bytes> CScriptedZbp2Controller::CommandFrames() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_commandFrames;
}

std::vector<CScriptedZbp2Controller::Bytes> CScriptedZbp2Controller::HostAcknowledgements() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hostAcks;
}

std::vector<CScriptedZbp2Controller::Bytes> CScriptedZbp2Controller::StuffedPayloads() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stuffed;
}

bool CScriptedZbp2Controller::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // The same condition is notified for segments, acknowledgements and stuffed payloads, so the
    // count is checked again at each wake-up.
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

bool CScriptedZbp2Controller::WaitForHostAcknowledgements(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_hostAcks.size() >= count; });
}

}  // namespace vm::vxl::testing
