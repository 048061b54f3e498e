/*
 * Builds and parses the two binary frame formats of the serial link: plain frames, whose commands
 * are acknowledged, and stuffed frames, in which a 0x10 is doubled. Received bytes pass through
 * receiveByte into the state machine stepLocked, which works under m_receiveLock. A finished frame
 * then goes to handleFrame without the lock, where it becomes a queued acknowledgement, an answer
 * to a command, a payload for deliverPayload or an event. The sending side meets the receiving
 * side in the acknowledgement queue and in the count of stuffed frames sent, and it resets the
 * receiver when an answer fails to come.
 */
#include "v5VXLServer/links/SerialDataLinkLayer.h"

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/links/EventKinds.h"

namespace vm::vxl {

namespace data_link_detail {

constexpr int32_t kFrameWriteMultiplier = 5;
constexpr uint8_t kAcknowledgeGood[2] = {0x00, 0x00};
constexpr uint8_t kAcknowledgeBadCrc[2] = {0x13, 0x04};
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
// These limits apply to the length byte of received stuffed frames; sending is limited only by
// what a byte can hold.
constexpr uint8_t kMinStuffedLength = 2;
constexpr uint8_t kMaxStuffedLength = 139;
// An event carries three big-endian 32-bit words, a code and two data words: 3 * 4 = 12 bytes.
constexpr size_t kEventPayloadBytes = 12;

int32_t BigEndian32(const uint8_t* p) { return static_cast<int32_t>(host::GetWordBE(p)); }

// Appends a byte of a stuffed frame: a 0x10 goes twice.
void PutStuffed(std::vector<uint8_t>& frame, uint8_t byte) {
    frame.push_back(byte);
    if (byte == kZbp2FrameStart) frame.push_back(byte);
}

}  // namespace data_link_detail

// Lays out nine header bytes, the payload and a two-byte CRC. The length byte counts the payload
// plus 8, so a payload of 5 bytes gives 13 and a frame of 9 + 5 + 2 = 16 bytes, which is the
// length byte plus 3.
std::vector<uint8_t> EncodeCommandFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t node,
                                        uint8_t sequence, bool noReply, bool broadcast) {
    // The length must not exceed 247, which sendCommandFrame checks; 248 would wrap this byte to
    // 0.
    const uint8_t total = static_cast<uint8_t>(8 + length);
    std::vector<uint8_t> frame = {
        kZbp2FrameStart,
        kind,
        total,
        1,
        node,
        node,
        0xFF,
        sequence,
        static_cast<uint8_t>((noReply ? kZbp2NoReplyFlag : 0) | (broadcast ? kZbp2BroadcastFlag : 0))};
    frame.insert(frame.end(), payload, payload + length);
    // The CRC leaves out the start and kind bytes and is sent low byte first, the reverse of the
    // stuffed format.
    const uint16_t crc = Crc16CcittFalse(frame.data() + 2, frame.size() - 2);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// Doubles a 0x10 in whatever follows the kind byte, the CRC included. The length byte counts the
// payload before doubling, so a payload of one 0x10 has length 1 and goes out as two bytes.
std::vector<uint8_t> EncodeStuffedFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t controlBase,
                                        bool noReply, bool broadcast) {
    std::vector<uint8_t> frame = {kZbp2FrameStart, kind};
    data_link_detail::PutStuffed(frame, static_cast<uint8_t>(length));
    // With a base of 0, a frame that wants a reply gets 0x20 and a broadcast that wants one gets
    // 0x30.
    data_link_detail::PutStuffed(frame,
                                 static_cast<uint8_t>(controlBase + (noReply ? 0 : 0x20) + (broadcast ? 0x10 : 0)));
    for (size_t i = 0; i < length; ++i) data_link_detail::PutStuffed(frame, payload[i]);
    // Runs over the bytes as already doubled, so the receiver must count both bytes of a pair.
    // Sending the high byte first makes the receiver's running CRC end at 0 for an intact frame.
    const uint16_t crc = Crc16Xmodem(frame.data() + 2, frame.size() - 2);
    data_link_detail::PutStuffed(frame, static_cast<uint8_t>(crc >> 8));
    data_link_detail::PutStuffed(frame, static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

// Translates an event code from the wire into the host's event kind. A code without a row, such as
// 262, gives -1, and handleFrame drops that event.
int32_t SerialEventKindFromCode(int32_t code) {
    static constexpr int32_t kTable[][2] = {{257, kEventFastIn},        {258, kEventTimer},
                                            {259, kEventStopSwitch},    {260, kEventError},
                                            {261, kEventKnife},         {263, kEventCAN1},
                                            {264, kEventMoveBufferLow}, {265, kEventInput},
                                            {273, kEventAxisIdle},      {276, kEventCAN2},
                                            {277, kEventComms},         {278, kEventBusMessage},
                                            {279, kEventLatch},         {280, kEventTerminalReceive},
                                            {281, kEventStop},          {512, kEventDPR}};
    for (const auto& row : kTable)
        if (row[0] == code) return row[1];
    return -1;
}

Cv5SerialDataLinkLayer::Cv5SerialDataLinkLayer(int16_t port, uint32_t baudRate, int16_t option)
    : Cv5ZelvaneSerialPort(port, baudRate, option, [this](uint8_t byte) { return receiveByte(byte); }),
      m_nSequence(static_cast<uint8_t>(sys::TickCount() & 0xFF)) {}

// The hook belongs to this layer: the receive thread ends before it goes.
Cv5SerialDataLinkLayer::~Cv5SerialDataLinkLayer() { ClosePort(); }

// Gives 100 ms plus a share that shrinks with speed: 120 + 100 = 220 ms at 9600 baud and 110 ms at
// 115200. A rate of 0 counts as 1 to avoid a division by zero.
uint32_t Cv5SerialDataLinkLayer::AcknowledgementWaitMs() const {
    const uint32_t baud = GetBaudRate() == 0 ? 1 : GetBaudRate();
    return static_cast<uint16_t>(1152000u / baud + 100u);
}

// Sets how long awaitSegment waits before it resets the receiver: 1200 ms at 9600 baud, 100 ms at
// 115200.
uint32_t Cv5SerialDataLinkLayer::ReplySliceMs() const {
    const uint32_t baud = GetBaudRate() == 0 ? 1 : GetBaudRate();
    return 11520000u / baud;
}

int16_t Cv5SerialDataLinkLayer::sendCommandFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t node,
                                                 uint8_t sequence, const char* label, bool noReply, bool broadcast) {
    // The length byte also counts 8 header bytes, which leaves 247 for the payload. The largest
    // frame is then 258 bytes and fits the 16-bit count given to Write.
    if (length > 255 - 8) return host::kErrICMProtocol;
    const auto frame = EncodeCommandFrame(kind, payload, length, node, sequence, noReply, broadcast);
    uint8_t traceSent = 0;
    getLogTXEnabled(&traceSent);
    if (traceSent && label) traceTime(0, label);
    return Write(frame.data(), static_cast<uint16_t>(frame.size()), data_link_detail::kFrameWriteMultiplier, 1,
                 nullptr);
}

int16_t Cv5SerialDataLinkLayer::sendStuffedFrame(uint8_t kind, const uint8_t* payload, size_t length,
                                                 uint8_t controlBase, const char* label, bool noReply, bool broadcast) {
    // The length byte stands for the payload alone here, so 255 is allowed. Even with doubling,
    // the frame stays within 520 bytes.
    if (length > 255) return host::kErrICMProtocol;
    const auto frame = EncodeStuffedFrame(kind, payload, length, controlBase, noReply, broadcast);
    // Counted before the write: the reply may begin to come in before the write returns.
    ++m_nStuffedSent;
    uint8_t traceSent = 0;
    getLogTXEnabled(&traceSent);
    if (traceSent && label) traceTime(0, label);
    return Write(frame.data(), static_cast<uint16_t>(frame.size()), data_link_detail::kFrameWriteMultiplier, 1,
                 nullptr);
}

// Sends a command and waits for its acknowledgement in at most three rounds. A timeout or a
// nonzero status leads to a new send, while a foreign sequence number leads only to another wait.
// Both use up a round, and the result of the last round is returned.
int16_t Cv5SerialDataLinkLayer::commandWithAcknowledgement(const uint8_t* payload, size_t length, uint8_t node,
                                                           const char* label, bool noReply, bool broadcast) {
    int16_t result = 0;
    uint8_t sequence = 0;
    bool send = true;
    for (int round = 0; round < 3; ++round) {
        if (send) {
            // A resend gets a new number, so a late acknowledgement of the previous send is not
            // taken for this one's.
            sequence = nextSequence();
            const int16_t sent =
                sendCommandFrame(kZbp2Command, payload, length, node, sequence, label, noReply, broadcast);
            // Nothing will be acknowledged in these cases, so success means only that the frame
            // was written.
            if (sent != 0 || noReply || broadcast) return sent;
        }
        send = true;
        CDLLPacket ack;
        if (!m_acknowledgements.GetWithTimeout(ack, AcknowledgementWaitMs())) {
            // Drops a frame that stopped halfway; otherwise its parser state would swallow the
            // start of the next one.
            resetReceive();
            result = kErrNoResponse;
            continue;
        }
        // The status is the first payload word, high byte first: the bytes 0x13 0x04 read as
        // 0x1304. It is judged before the sequence number, so a nonzero status causes a resend
        // whatever frame it names.
        const int16_t status = static_cast<int16_t>(host::GetHalfBE(ack.bytes.data() + 9));
        if (status != 0) {
            result = status;
        } else if (ack.bytes[7] == sequence) {
            return 0;
        } else {
            // An acknowledgement of an earlier frame: wait again for this one's.
            result = kErrPacketIdMismatch;
            send = false;
        }
    }
    return result;
}

// Takes m_receiveLock itself, so it must not be called from stepLocked or startFrameLocked, which
// run with that lock held. The buffer is cleared when the next frame starts.
void Cv5SerialDataLinkLayer::resetReceive() {
    std::lock_guard<std::mutex> hold(m_receiveLock);
    m_nState = kIdle;
    m_bStuffed = false;
    m_bPairPending = false;
}

void Cv5SerialDataLinkLayer::traceReceived(uint8_t byte) {
    uint8_t tracing = 0;
    getLogRXEnabled(&tracing);
    if (tracing) traceChar(byte, 1, 0, 1);
}

// The caller holds m_receiveLock.
void Cv5SerialDataLinkLayer::startFrameLocked(uint8_t byte) {
    uint8_t tracing = 0;
    getLogRXEnabled(&tracing);
    if (tracing) traceTime(1, "ZBP2 RX");
    traceReceived(byte);
    m_buffer.fill(0);
    m_buffer[0] = byte;
    // Notes how many stuffed frames had gone out when this frame began, which lets stuffedExchange
    // tell a fresh answer from a late one.
    m_nFrameStuffedSent = m_nStuffedSent.load();
    m_nState = 1;
    m_bStuffed = false;
    m_bPairPending = false;
}

// Returns whether the byte was taken as part of a binary frame; false leaves it to the ASCII side.
bool Cv5SerialDataLinkLayer::receiveByte(uint8_t byte) {
    Frame done;
    bool finished = false;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(m_receiveLock);
        taken = stepLocked(byte, done, finished);
    }
    // Called after the lock is released, because handling may write to the port or hand data to
    // the upper layer.
    if (finished) handleFrame(done);
    return taken;
}

// Advances the parser by one byte, with m_receiveLock held. Inside a frame m_nState is also the
// index in m_buffer where the next byte belongs; the named states cover the time between frames
// and ASCII replies.
bool Cv5SerialDataLinkLayer::stepLocked(uint8_t byte, Frame& done, bool& finished) {
    switch (m_nState) {
        case kIdle:
            if (byte == kZbp2FrameStart) {
                startFrameLocked(byte);
                return true;
            }
            // ASCII replies are followed but not taken, so that their end can be recognised.
            if (byte == data_link_detail::kStx) m_nState = kAscii;
            return false;
        case kAscii:
            if (byte == kZbp2FrameStart) {
                startFrameLocked(byte);
                return true;
            }
            // One more byte is then passed over unseen; a check character equal to 0x10 would
            // otherwise start a frame.
            if (byte == data_link_detail::kEtx) m_nState = kAfterEtx;
            return false;
        case kAfterEtx:
            // The reply's check character, whatever its value.
            m_nState = kIdle;
            return false;
        case 1:
            if (byte == kZbp2Acknowledgement || byte == kZbp2Command || byte == kZbp2Event) {
                m_bStuffed = false;
            } else if (byte == kZbp2ControllerStuffed) {
                m_bStuffed = true;
                // Stuffed frames compute their CRC as bytes arrive, so it has to start afresh
                // here.
                m_nCrc = 0;
            } else {
                m_nState = kIdle;
                return false;
            }
            traceReceived(byte);
            m_buffer[1] = byte;
            m_nState = 2;
            return true;
        default: break;
    }

    traceReceived(byte);
    const size_t index = static_cast<size_t>(m_nState);
    if (!m_bStuffed) {
        m_buffer[index] = byte;
        // The frame takes this length plus 3 bytes of m_buffer, and handleFrame subtracts 8 from
        // it. The limits must keep both within range.
        if (index == 2 && (byte < kMinCommandLength || byte > kMaxCommandLength)) {
            m_nState = kIdle;
            return true;
        }
        m_nState = static_cast<int32_t>(index + 1);
        const size_t length = m_buffer[2];
        // With a length of 13 the frame is complete once index 15 is stored. The CRC then covers
        // the 12 bytes from index 2 and is compared with the bytes at 14 and 15, low byte first.
        if (index + 1 == length + 3) {
            const uint16_t crc = Crc16CcittFalse(m_buffer.data() + 2, length - 1);
            done.bytes = m_buffer;
            done.stuffedSent = m_nFrameStuffedSent;
            done.stuffed = false;
            done.crcGood = crc == static_cast<uint16_t>(m_buffer[length + 1] | (m_buffer[length + 2] << 8));
            finished = true;
            m_nState = kIdle;
        }
        return true;
    }

    // Stuffed framing: the message part (length, control, payload) goes into the CRC byte by
    // byte as sent, both bytes of a doubled 0x10 included; the CRC bytes go in once each.
    const bool message = index == 2 || index <= static_cast<size_t>(m_buffer[2]) + 3;
    // The first 0x10 of a pair is only remembered, and the byte after it is stored in its place.
    // For a message byte it enters the CRC now, for a CRC byte it does not.
    if (!m_bPairPending && byte == kZbp2FrameStart) {
        m_bPairPending = true;
        if (message) m_nCrc = Crc16Xmodem(&byte, 1, m_nCrc);
        return true;
    }
    m_bPairPending = false;
    m_nCrc = Crc16Xmodem(&byte, 1, m_nCrc);
    m_buffer[index] = byte;
    if (index == 2 && (byte < data_link_detail::kMinStuffedLength || byte > data_link_detail::kMaxStuffedLength)) {
        m_nState = kIdle;
        return true;
    }
    m_nState = static_cast<int32_t>(index + 1);
    // A frame holds four leading bytes, the payload and two CRC bytes. With a length of 2 the
    // message ends at index 5 and the frame at index 7.
    if (index + 1 == static_cast<size_t>(m_buffer[2]) + 6) {
        done.bytes = m_buffer;
        done.stuffedSent = m_nFrameStuffedSent;
        done.stuffed = true;
        // Running the CRC over its own two bytes leaves 0 when the frame is intact.
        done.crcGood = m_nCrc == 0;
        finished = true;
        m_nState = kIdle;
    }
    return true;
}

void Cv5SerialDataLinkLayer::handleFrame(const Frame& frame) {
    const uint8_t* b = frame.bytes.data();
    if (frame.stuffed) {
        // A damaged stuffed frame is dropped without an answer; the host's exchange then runs into
        // its timeout and sends again.
        if (frame.crcGood) deliverPayload(PayloadKind::StuffedPayload, b + 4, b[2], frame.stuffedSent);
        return;
    }
    // The length byte counts 8 bytes besides the payload: 13 means a payload of 5.
    const size_t payload = static_cast<size_t>(b[2]) - 8;
    switch (b[1]) {
        case kZbp2Acknowledgement:
            // An acknowledgement carries its status in its first two payload bytes.
            if (frame.crcGood && payload >= 2) {
                CDLLPacket ack;
                ack.bytes = frame.bytes;
                m_acknowledgements.Put(ack);
            }
            break;
        case kZbp2Command:
            if (!frame.crcGood) {
                // The sender is told of the bad CRC and the payload is not delivered. Byte 7 of
                // the frame is returned as the sequence, by which the sender can match the answer.
                sendCommandFrame(kZbp2Acknowledgement, data_link_detail::kAcknowledgeBadCrc, 2, b[6], b[7],
                                 "ZBP2 Response", false, false);
                break;
            }
            // Acknowledged before delivery, so the sender's wait does not include the work of the
            // upper layer.
            sendCommandFrame(kZbp2Acknowledgement, data_link_detail::kAcknowledgeGood, 2, b[6], b[7], "ZBP2 Response",
                             false, false);
            deliverPayload(PayloadKind::TransportSegment, b + 9, payload, frame.stuffedSent);
            break;
        case kZbp2Event:
            // Events are not acknowledged. The code lies at byte 9 and the two data words at 13
            // and 17, so a shorter payload would mean reading beyond what was received.
            if (frame.crcGood && payload >= data_link_detail::kEventPayloadBytes) {
                const int32_t kind = SerialEventKindFromCode(data_link_detail::BigEndian32(b + 9));
                if (kind >= 0)
                    raiseEvent(kind, data_link_detail::BigEndian32(b + 13), data_link_detail::BigEndian32(b + 17));
            }
            break;
        default: break;
    }
}

}  // namespace vm::vxl
