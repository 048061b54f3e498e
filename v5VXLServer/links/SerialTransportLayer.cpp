/*
 * Carries whole requests and replies over the serial data link in three ways. A transaction splits
 * its request into acknowledged segments and joins the segments of the reply, while a stuffed
 * exchange resends one frame until a fresh answer comes; both hold m_transportMutex and take their
 * input from the m_segments ring, which deliverPayload fills from the receiving side. The Modbus
 * exchange goes past framing and ring and reads and writes the port directly, so it requires the
 * port to be open in Modbus mode. The port array at the end creates these layers on demand.
 */
#include "v5VXLServer/links/SerialTransportLayer.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/ModbusCRC.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"

namespace vm::vxl {

namespace transport_detail {

constexpr uint32_t kDefaultReplyAdditionMs = 3000;
constexpr uint8_t kRequestSegment = 0;
constexpr uint8_t kFirstReplySegment = 2;

// Fields of the K7 frame that the Modbus exchange reads and writes.
constexpr size_t kFrameRequest = 0;
// The request area takes bytes 0 to 254 and the reply area bytes 255 to 509, right up to the
// timeout field at 510.
constexpr size_t kFrameReply = 255;
constexpr size_t kFrameAreaBytes = 255;
constexpr size_t kFrameTimeout = 510;
constexpr size_t kFrameRequestLength = 512;
constexpr size_t kFrameMaxReply = 520;
constexpr size_t kFrameReplyLength = 528;
constexpr size_t kFrameNoReply = 532;

std::string Elapsed(const char* text, uint64_t ms) { return text + std::to_string(ms) + " ms"; }

}  // namespace transport_detail

// Falls back to 3000 ms when the key or the value is missing. The constructor reads it once, so a
// changed setting reaches only ports created later.
uint32_t ReadICMTimeoutZBP2() {
    const auto key = profile::RegKey::Open(profile::Hive::LocalMachine, "Software\\Zelvane\\VXLServer");
    if (!key) return transport_detail::kDefaultReplyAdditionMs;
    return key->GetDword("ICMTimeoutZBP2").value_or(transport_detail::kDefaultReplyAdditionMs);
}

Cv5SerialTransportLayer::Cv5SerialTransportLayer(int16_t port, uint32_t baudRate, int16_t option)
    : Cv5SerialDataLinkLayer(port, baudRate, option), m_nReplyAddition(ReadICMTimeoutZBP2()) {}

// The receive thread delivers into this layer's ring: it ends before the ring goes.
Cv5SerialTransportLayer::~Cv5SerialTransportLayer() { ClosePort(); }

void Cv5SerialTransportLayer::applyPortSettings(uint32_t baudRate, int16_t option) {
    SetBaudRate(baudRate);  // refused while the port is open
    SetHandshake(option);
}

// Rounds up, so one byte more than a full segment makes two. An empty request still counts as one
// segment, because its header has to be sent.
size_t Cv5SerialTransportLayer::SegmentCount(size_t length) {
    return std::max<size_t>(1, (length + kSegmentDataBytes - 1) / kSegmentDataBytes);
}

// Filters transport segments by transaction id before queueing them; stuffed payloads pass
// unfiltered. In a segment, byte 2 is the id, byte 3 the total and byte 4 the number, counted from
// 1.
void Cv5SerialTransportLayer::deliverPayload(PayloadKind kind, const uint8_t* bytes, size_t count,
                                             uint32_t stuffedSent) {
    if (kind == PayloadKind::TransportSegment) {
        if (count < kSegmentHeaderBytes) return;
        // The first segment of a reply sets the id that later ones must carry; segments with
        // another id are dropped.
        if (bytes[4] == 1 && bytes[0] == transport_detail::kFirstReplySegment) m_nLatchedId = bytes[2];
        if (bytes[2] != m_nLatchedId) return;
    }
    // The bytes are copied because the frame they lie in lasts only for this call.
    m_segments.Put(Received{kind, stuffedSent, std::vector<uint8_t>(bytes, bytes + count)});
}

// Waits until an absolute time on the sys::NowMs clock, in slices. With 250 ms left at 115200 baud
// the slices are about 100, 100 and 50 ms. After an empty slice the receiver is reset, so a broken
// frame cannot block the ones that follow.
bool Cv5SerialTransportLayer::awaitSegment(Received& received, uint64_t deadline) {
    for (;;) {
        const uint64_t now = sys::NowMs();
        if (now >= deadline) return false;
        const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(deadline - now, ReplySliceMs()));
        if (m_segments.GetWithTimeout(received, slice)) return true;
        resetReceive();
    }
}

int16_t Cv5SerialTransportLayer::transaction(uint8_t node, const uint8_t* request, size_t length,
                                             std::vector<uint8_t>& reply, uint32_t timeoutMs, bool noReply,
                                             bool broadcast) {
    std::lock_guard<std::mutex> hold(m_transportMutex);
    // The id is a single byte and comes round again after 256 transactions.
    const uint8_t id = ++m_nTransaction;
    const size_t count = SegmentCount(length);
    if (count > kMaxSegments) return host::kErrICMProtocol;

    std::vector<uint8_t> payload;
    for (size_t number = 1; number <= count; ++number) {
        const size_t offset = (number - 1) * kSegmentDataBytes;
        // The inner minimum keeps the subtraction from going below zero. A request one byte longer
        // than a segment gives a full segment and then one of 1 byte.
        const size_t data = std::min(kSegmentDataBytes, length - std::min(length, offset));
        payload.assign(
            {transport_detail::kRequestSegment, 1, id, static_cast<uint8_t>(count), static_cast<uint8_t>(number)});
        payload.insert(payload.end(), request + offset, request + offset + data);
        const int16_t sent =
            commandWithAcknowledgement(payload.data(), payload.size(), node, "ZBP2 Command", noReply, broadcast);
        // A segment must be acknowledged before the next is sent; the first failure abandons the
        // rest of the request.
        if (sent != 0) return sent;
    }
    if (noReply || broadcast) return 0;

    // One deadline covers the whole reply, counted from the last acknowledgement. A timeout of 500
    // ms with the default addition allows 3500 ms in all.
    const uint64_t deadline = sys::NowMs() + static_cast<uint64_t>(timeoutMs) + m_nReplyAddition;
    Received received;
    // This refers to the bytes inside received, so it shows the new segment after each successful
    // awaitSegment.
    const std::vector<uint8_t>& segment = received.bytes;
    // Passes over stuffed payloads and leftovers of other transactions until a segment with this
    // id arrives.
    do {
        if (!awaitSegment(received, deadline)) return kErrICMHostRxTimeout;
    } while (received.kind != PayloadKind::TransportSegment || segment[2] != id);
    reply.assign(segment.begin() + kSegmentHeaderBytes, segment.end());
    uint8_t total = segment[3];
    uint8_t last = segment[4];
    while (last < total) {
        if (!awaitSegment(received, deadline)) return kErrICMHostRxTimeout;
        if (received.kind != PayloadKind::TransportSegment) continue;  // a stuffed reply is no segment
        if (segment[2] != id) return host::kErrInvalidProtocol;
        const uint8_t number = segment[4];
        // Segments must follow one another. After number 1, a 3 means that one was lost and ends
        // the transaction, while a second 1 is skipped below.
        if (number > last + 1) return kErrInternal;
        if (number <= last) continue;  // a repeat of one already taken
        reply.insert(reply.end(), segment.begin() + kSegmentHeaderBytes, segment.end());
        last = number;
    }
    return 0;
}

int16_t Cv5SerialTransportLayer::stuffedExchange(uint8_t controlBase, const uint8_t* request, size_t length,
                                                 std::vector<uint8_t>& reply, uint32_t timeoutMs, bool noReply,
                                                 bool broadcast) {
    std::lock_guard<std::mutex> hold(m_transportMutex);
    const uint32_t baud = GetBaudRate() == 0 ? 1 : GetBaudRate();
    // What came in before this exchange is no answer to it; the ring is emptied of it at once.
    m_segments.Clear();
    // A stuffed reply names no request: it answers this exchange only when it began to come in
    // after this exchange's first frame was counted. A late answer to an earlier exchange, even
    // one still coming in after that exchange gave up, is passed over.
    const uint32_t firstFrame = StuffedFramesSent() + 1;
    // Up to three sends, each with its own full wait, so a silent device can hold the caller for
    // three times the timeout.
    for (int send = 0; send < 3; ++send) {
        nextSequence();  // counted, though the stuffed frame does not carry it
        const int16_t sent =
            sendStuffedFrame(kZbp2HostStuffed, request, length, controlBase, "WEXAN Command", noReply, broadcast);
        if (sent != 0 || noReply || broadcast) return sent;
        // Adds transfer time by speed: 240 ms at 9600 baud, 20 ms at 115200.
        const uint64_t deadline = sys::NowMs() + static_cast<uint64_t>(timeoutMs) + 2304000u / baud;
        Received answer;
        bool answered = false;
        while (!answered && awaitSegment(answer, deadline)) {
            // The signed difference keeps the order right when the counter wraps: 0 against a
            // first frame of 0xFFFFFFFF gives 1 and is accepted, while 4 against 5 gives -1 and is
            // passed over. An answer to an earlier send of this same exchange also counts.
            answered = answer.kind == PayloadKind::StuffedPayload &&
                       static_cast<int32_t>(answer.stuffedSent - firstFrame) >= 0;
        }
        if (answered) {
            if (answer.bytes.size() > kMaxStuffedReply) answer.bytes.resize(kMaxStuffedReply);
            reply = std::move(answer.bytes);
            return 0;
        }
    }
    return kErrICMHostRxTimeout;
}

// Sends the request held in the frame as one Modbus packet and writes the answer back into the
// same frame.
int16_t Cv5SerialTransportLayer::modbusExchange(vorn::K7Frame& frame, uint8_t address) {
    uint8_t* f = frame.bytes;
    const int32_t requestLength = static_cast<int32_t>(host::GetWordLE(f + transport_detail::kFrameRequestLength));
    const int32_t maxReply = static_cast<int32_t>(host::GetWordLE(f + transport_detail::kFrameMaxReply));
    const uint32_t timeoutMs = host::GetHalfLE(f + transport_detail::kFrameTimeout);
    // The request lies in the frame's first 255 bytes; a longer count would read the reply area.
    if (requestLength < 0 || static_cast<size_t>(requestLength) > transport_detail::kFrameAreaBytes)
        return kErrInternal;
    if (!IsOpen()) return kErrSerialNotOpen;
    if (GetMode() != kModeModbus) return kErrInternal;

    std::vector<uint8_t> packet;
    packet.push_back(address);
    packet.insert(packet.end(), f + transport_detail::kFrameRequest,
                  f + transport_detail::kFrameRequest + requestLength);
    // The CRC covers the address and the request and goes low byte first, so a request of 5 bytes
    // makes a packet of 8.
    const uint16_t crc = host::CModbusCRC::Of(packet.data(), packet.size());
    packet.push_back(static_cast<uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<uint8_t>(crc >> 8));
    {
        CPacketDump sent(*this, 1, "TX", packet.data(), static_cast<int32_t>(packet.size()));
        const long written = WriteDirect(packet.data(), packet.size());
        // A partial write counts as a failure just as an error does.
        if (written != static_cast<long>(packet.size())) {
            sent.addError("Modbus packet not written");
            return kErrModbusNotWritten;
        }
    }
    // Address 0 is the Modbus broadcast, which no device answers.
    if (address == 0) return 0;

    // This call's own receive area: ports that receive at the same time never share one.
    std::array<uint8_t, kModbusReadBytes> in{};
    // A reply has three bytes besides its data, the address and two CRC bytes, so a maximum of 20
    // asks for 23. A negative maximum counts as 0.
    const size_t want = std::min<size_t>(static_cast<size_t>(std::max(maxReply, 0)) + 3, kModbusReadBytes);
    const uint64_t start = sys::NowMs();
    long got = 0;
    for (;;) {
        got = ReadDirect(in.data(), want);
        // Zero bytes means that nothing has come yet. The time is tested after the read, so even a
        // timeout of 0 reads once.
        if (got != 0 || sys::NowMs() - start >= timeoutMs) break;
    }
    const uint64_t elapsed = sys::NowMs() - start;
    CPacketDump received(*this, 0, "RX", in.data(), static_cast<int32_t>(std::max(got, 0L)));
    if (got < 0) {
        received.addError(transport_detail::Elapsed("Read failed after (approx) ", elapsed));
        return host::kErrInvalidProtocol;
    }
    if (got == 0) {
        received.addError(transport_detail::Elapsed("Rx timeout after (approx) ", elapsed));
        // A frame marked as expecting no reply turns the silence into success; its reply area and
        // reply length stay as they were.
        return f[transport_detail::kFrameNoReply] ? 0 : kErrModbusReceiveTimeout;
    }
    received.addText(transport_detail::Elapsed("Rx response after (approx) ", elapsed));
    // Three bytes hold no more than the address and the CRC, so there would be no data to return.
    if (got <= 3) {
        received.addError("Packet too small");
        return kErrModbusSize;
    }
    // A completely filled buffer is refused, since the reply may have been cut off at its end.
    if (static_cast<size_t>(got) >= kModbusReadBytes) {
        received.addError("Packet too large");
        return kErrModbusSize;
    }
    if (in[0] != address) {
        received.addError("Wrong slave address");
        return host::kErrInvalidProtocol;
    }
    const size_t n = static_cast<size_t>(got);
    const uint16_t expected = host::CModbusCRC::Of(in.data(), n - 2);
    if (expected != static_cast<uint16_t>(in[n - 2] | (in[n - 1] << 8))) {
        received.addError("CRC failure");
        std::array<uint8_t, kModbusReadBytes> discard{};
        // Takes one more read's worth of input out of the way, so the rest of a damaged reply is
        // less likely to be read as the next one.
        ReadDirect(discard.data(), discard.size());
        return host::kErrInvalidProtocol;
    }
    // Leaves out the address in front and the CRC behind. Of 8 bytes received, the 5 at index 1 to
    // 5 are copied, and 5 is stored as the reply length.
    std::copy(in.begin() + 1, in.begin() + static_cast<long>(n - 2), f + transport_detail::kFrameReply);
    host::PutWordLE(f + transport_detail::kFrameReplyLength, static_cast<uint32_t>(n - 3));
    return 0;
}

CPortArray& SerialPortArray() {
    // Built on the first call and shared by all callers; C++ makes this initialisation happen once
    // even when threads arrive together.
    static CPortArray ports([](int16_t port, uint32_t baudRate, int16_t option) -> std::unique_ptr<CPortTransport> {
        return std::make_unique<Cv5SerialTransportLayer>(port, baudRate, option);
    });
    return ports;
}

Cv5SerialTransportLayer* AcquireSerialPort(int32_t port, uint32_t baudRate, int16_t option) {
    // The cast gives null when the array has no port to offer, which callers must test. A
    // successful acquire is matched by a release of the same port number, as the controller's
    // destructor does.
    return dynamic_cast<Cv5SerialTransportLayer*>(SerialPortArray().acquire(port, baudRate, option));
}

}  // namespace vm::vxl
