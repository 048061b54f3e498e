#include "v5VXLServer/links/WinsockController.h"

#include <atomic>
#include <cstring>

#include "WinsockEventServer.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"
#include "common/host/TransportLayerPacket.h"
#include "platform/sys/Clock.h"

namespace vm::vxl {

namespace ethernet_detail {

using host::TransportLayerPacket;

constexpr uint16_t kKeywordEventEnable = 1158;
constexpr uint32_t kDefaultTimeoutMs = 1000;
constexpr int kTries = 3;
constexpr int kRepliesPerTry = 2;
constexpr uint32_t kFrameBytes = TransportLayerPacket::kHeaderBytes + TransportLayerPacket::kMaxPayloadBytes;
// Between tries what is still arriving is thrown away, in pauses of 10 ms; a controller that goes
// on sending past these bounds is disconnected instead.
constexpr uint32_t kDrainQuietMs = 10;
constexpr uint32_t kDrainMaxMs = 100;
constexpr size_t kDrainMaxBytes = 8 * kFrameBytes;

// The id of the next try of any TCP transaction of the process; the first is 10001.
uint32_t NextTransactionId() {
    static std::atomic<uint32_t> counter{10000};
    return ++counter;
}

// The port after the first ':' of an address text, or the default. Anything but decimal digits
// naming a port gives 0, which never connects.
uint32_t PortOf(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos) return kEthernetControllerPort;
    const std::string digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long port = std::stoul(digits);
    return port <= 0xFFFF ? static_cast<uint32_t>(port) : 0;
}

}  // namespace ethernet_detail

using namespace ethernet_detail;

CWinsockController::CWinsockController(const char* address)
    : Cv5Controller(-1),
      m_strAddress(address ? address : ""),
      m_strHost(m_strAddress.substr(0, m_strAddress.find(':'))),
      m_nPort(PortOf(m_strAddress)),
      m_sync(m_strAddress) {
    m_socket.connect(m_strHost, m_nPort);
}

CWinsockController::~CWinsockController() {
    shutdownEvents();
    m_socket.close(true);
}

int16_t CWinsockController::getControllerType(int16_t* type) {
    int32_t platform = 0;
    const int16_t rc = getPlatform(&platform);
    if (rc == 0 && type) *type = static_cast<int16_t>(platform);
    return rc;
}

// The connection is changed only under the ICM lock: the event threads transact on it without the
// server object's mutex.
int16_t CWinsockController::doDeviceClose() {
    CTakeICM hold(this);
    m_socket.close(true);
    return 0;
}

int16_t CWinsockController::getDeviceOpen(BOOL32* open) {
    CTakeICM hold(this);
    if (open) *open = m_socket.isConnected() ? 1 : 0;
    return 0;
}

int16_t CWinsockController::doDeviceOpen() {
    CTakeICM hold(this);
    return m_socket.connect(m_strHost, m_nPort) ? 0 : host::kErrDeviceNotOpen;
}

CWinsockController::ReplyRead CWinsockController::readReply(uint32_t id, ByteBuffer& reply, uint32_t timeoutMs) {
    uint8_t head[TransportLayerPacket::kHeaderBytes];
    int32_t got = m_socket.receive(head, sizeof head, timeoutMs);
    if (got == 0) return ReplyRead::Nothing;
    if (got < static_cast<int32_t>(sizeof head)) return ReplyRead::Short;
    const TransportLayerPacket header = host::DecodeTransportLayerPacket(head);
    // Every length from the controller is checked before it is used.
    if (header.totalLength < TransportLayerPacket::kHeaderBytes ||
        header.payloadBytes() > TransportLayerPacket::kMaxPayloadBytes) {
        return ReplyRead::BadLength;
    }
    uint8_t payload[TransportLayerPacket::kMaxPayloadBytes];
    const int32_t length = header.payloadBytes();
    if (length > 0) {
        got = m_socket.receive(payload, length, timeoutMs);
        if (got == 0) return ReplyRead::Nothing;
        if (got < length) return ReplyRead::Short;
    }
    if (header.transactionId != id) return ReplyRead::OtherId;
    reply.Resize(static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(reply.GetData(), payload, static_cast<size_t>(length));
    return ReplyRead::Matched;
}

bool CWinsockController::drain() {
    uint8_t scratch[kFrameBytes];
    size_t drained = 0;
    const uint64_t until = sys::NowMs() + kDrainMaxMs;
    for (;;) {
        const int32_t got = m_socket.receive(scratch, sizeof scratch, kDrainQuietMs);
        if (got <= 0) return true;
        drained += static_cast<size_t>(got);
        if (drained > kDrainMaxBytes || sys::NowMs() >= until) return false;
    }
}

int16_t CWinsockController::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs,
                                                 uint8_t noReply, int32_t) {
    const uint32_t length = packet.GetCount();
    // The frame holds one ICM packet of at most 1024 bytes; a longer one is not sent at all.
    if (length > TransportLayerPacket::kMaxPayloadBytes) return kErrInternal;
    const uint32_t timeout = timeoutMs != 0 ? timeoutMs : kDefaultTimeoutMs;
    CTakeICM hold(this);
    // A link that is not connected yet (the controller was starting, or its queue of new
    // connections was full) is connected within the transaction's time-out.
    if (!m_socket.connectWithin(m_strHost, m_nPort, timeout))
        return host::kErrDeviceNotOpen;
    uint8_t frame[kFrameBytes];
    TransportLayerPacket header;
    header.packetType = TransportLayerPacket::kRequestType;
    header.node = TransportLayerPacket::kTcpHostNode;
    header.totalLength = static_cast<uint16_t>(length + TransportLayerPacket::kHeaderBytes);
    if (length > 0) std::memcpy(frame + TransportLayerPacket::kHeaderBytes, packet.GetData(), length);
    const int32_t frameBytes = static_cast<int32_t>(header.totalLength);

    int16_t result = 0;
    for (int attempt = 1;; ++attempt) {
        header.transactionId = NextTransactionId();
        host::EncodeTransportLayerPacket(header, frame);
        bool failed = false;
        bool lost = false;  // the stream cannot be followed: it is closed even after the last try
        if (m_socket.send(frame, frameBytes) < frameBytes) {
            result = host::kErrHostTxTimeout;
            failed = true;
        } else if (noReply) {
            result = 0;
        } else {
            result = host::kErrHostRxTimeout;
            for (int read = 0; read < kRepliesPerTry; ++read) {
                const ReplyRead outcome = readReply(header.transactionId, reply, timeout);
                if (outcome == ReplyRead::Matched) {
                    result = 0;
                } else if (outcome == ReplyRead::Nothing) {
                    failed = true;
                } else if (outcome == ReplyRead::BadLength) {
                    result = host::kErrICMRxSize;
                    failed = lost = true;
                }
                if (outcome != ReplyRead::OtherId) break;
            }
        }
        if (result == 0 || attempt == kTries) {
            if (lost) doDeviceClose();
            break;
        }
        if (!failed && !drain()) failed = true;
        if (failed) {
            doDeviceClose();
            const int16_t rc = doDeviceOpen();
            if (rc != 0) {
                result = rc;
                break;
            }
        }
    }
    return result;
}

int16_t CWinsockController::setControllerEventEnable(int32_t kind, int32_t on) {
    // The enable is the controller's for this host: while another link here still watches the
    // kind, removing this link's handler leaves it on.
    if (on == 0) {
        const std::shared_ptr<sys::Event> mine = eventHandle(kind);
        if (CWinsockEventServerStruct::Instance().othersWatch(m_strHost, kind, mine.get())) return 0;
    }
    // The controller sends its events to the address this host has on the connection, so the
    // connection is made before the request is built.
    // A disable (the link's end removes every handler) does not wait for a controller that is not
    // there; an enable gives it the time a transaction would.
    CTakeICM hold(this);
    const bool connected = on != 0 ? m_socket.connectWithin(m_strHost, m_nPort, kDefaultTimeoutMs)
                                   : m_socket.connect(m_strHost, m_nPort);
    if (!connected) return host::kErrDeviceNotOpen;
    uint32_t words[6] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(on), 3, 1, 9, m_socket.localAddress()};
    const int count = on != 0 ? 6 : 3;
    if (on == 0) words[1] = words[2] = 0;
    uint8_t request[sizeof words];
    for (int i = 0; i < count; ++i) vorn::PutWordLE(request + 4 * i, words[i]);
    ICMFrontStruct header;
    header.nKeywordId = kKeywordEventEnable;
    header.bWrite = 1;
    header.bNoResponse = 1;
    header.nRequestBytes = static_cast<uint16_t>(4 * count);
    header.pRequest = request;
    return transmitICMCommand(&header, 0);
}

int16_t CWinsockController::openEvent(int16_t kind) {
    const int16_t rc = createEventHandle(kind);
    if (rc != 0) return rc;
    CWinsockEventServerStruct::Instance().addHandle(m_strHost, kind, eventHandle(kind));
    return 0;
}

int16_t CWinsockController::closeEvent(int16_t kind) {
    if (std::shared_ptr<sys::Event> handle = eventHandle(kind))
        CWinsockEventServerStruct::Instance().removeHandle(m_strHost, kind, handle.get());
    releaseEventHandle(kind);
    return 0;
}

void CWinsockController::getEventData(int32_t* word0, int32_t* word1) {
    CWinsockEventServerStruct::Instance().getEventData(m_strHost, word0, word1);
}

// Operations this link does not carry ---------------------------------------------------------

int16_t CWinsockController::setSerialString(const char*, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t CWinsockController::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return kErrNotOnPlatform;
}

}  // namespace vm::vxl
