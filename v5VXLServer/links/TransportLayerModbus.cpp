/*
 * Carries a Modbus request and its reply over a serial or USB data link and turns exception
 * replies and mismatched function codes into error codes. Creating a link drops the current one,
 * and the remaining calls work through the link that is set. transact() uses the caller's frame in
 * place: the link fills in the reply and checkReply() judges it. A request reported as damaged is
 * sent again, and an acknowledge leads to pollAnswer(), which copies the real answer back into the
 * frame.
 */
#include "v5VXLServer/links/TransportLayerModbus.h"

#include <cstring>

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/links/DataLinkLayerModbusSerial.h"
#include "v5VXLServer/links/DataLinkLayerModbusUSB.h"

namespace vm::vxl {

namespace modbus_transport_detail {

constexpr int16_t kMaxNode = 247;

// These codes come from exceptions 33 to 35, and transact() sends the request again for them
// alone.
bool IsDamagedRequest(int16_t code) { return code == kErrDriveLengthError || code == kErrDriveCRCError; }

}  // namespace modbus_transport_detail

using namespace modbus_transport_detail;

// Exceptions 1 to 6 become 1180 to 1185, and 17 to 31 become 1196 to 1210. A code outside the
// listed ones, such as 7, gives the general kErrModbusException.
int16_t MapModbusException(uint8_t exception) {
    if (exception >= 1 && exception <= 6) return static_cast<int16_t>(1179 + exception);
    if (exception >= 17 && exception <= 31) return static_cast<int16_t>(1196 + (exception - 17));
    if (exception == 33 || exception == 35) return kErrDriveLengthError;
    if (exception == 34) return kErrDriveCRCError;
    return kErrModbusException;
}

CTransportLayerModbus::~CTransportLayerModbus() = default;

int16_t CTransportLayerModbus::createSerialLink(int16_t address, int16_t port, int32_t baudRate, bool open) {
    // The old link is destroyed before the new one is built, so the two never exist together.
    // After a refused address there is no link at all.
    m_pDataLink.reset();
    if (address < 0 || address > kMaxNode) return kErrModbusNodeAddress;
    m_pDataLink = std::make_unique<CDataLinkLayerModbusSerial>(address, port, baudRate, open);
    return 0;
}

int16_t CTransportLayerModbus::createUSBLink(const std::string& linkName) {
    m_pDataLink.reset();
    m_pDataLink = std::make_unique<CDataLinkLayerModbusUSB>(linkName);
    return 0;
}

int16_t CTransportLayerModbus::transact(vorn::K7Frame* frame) {
    if (!m_pDataLink) return host::kErrDeviceNotOpen;
    if (!frame) return kErrInternal;
    int16_t c = 0;
    for (int attempt = 0; attempt < kModbusAttempts; ++attempt) {
        const int16_t r = m_pDataLink->transact(frame);
        bool skipped = false;
        if (r == host::kErrModbusReceiveTimeout) return frame->bytes[vorn::K7Frame::kNoReplyOk] ? 0 : r;
        if (r == kErrModbusPacketId) {
            skipped = true;
        } else if (r != 0) {
            return r;
        }
        c = checkReply(*frame);
        // After a packet id mismatch the reply is used for one thing only: if it reports a damaged
        // request, the request is sent again; otherwise the mismatch is returned.
        if (skipped && !IsDamagedRequest(c)) return kErrModbusPacketId;
        if (c == kErrModbusAcknowledge) c = pollAnswer(frame);
        if (c == 0) {
            const vorn::K7FrameFields fields = vorn::DecodeK7FrameFields(*frame);
            // A reply the request allows to stay away is no size error: the data links report
            // such silence as success.
            if (fields.replyLength == 0 && fields.noReplyOk) return 0;
            if (fields.replyLength < fields.minReplyLength || fields.replyLength > fields.maxReplyLength)
                return host::kErrModbusPacketSize;
            return 0;
        }
        if (!IsDamagedRequest(c)) return c;
    }
    return c;
}

int16_t CTransportLayerModbus::checkReply(const vorn::K7Frame& frame) const {
    const vorn::K7FrameFields fields = vorn::DecodeK7FrameFields(frame);
    if (fields.replyLength == 0) return fields.noReplyOk ? 0 : kErrModbusEmpty;
    const uint8_t function = frame.bytes[vorn::K7Frame::kReply];
    int16_t mapped = 0;
    if (function & 0x80) {
        if (fields.replyLength < 2) return kErrModbusException;
        mapped = MapModbusException(frame.bytes[vorn::K7Frame::kReply + 1]);
    }
    // An exception reply repeats the function code with the top bit set, so 0x83 answers 0x03. A
    // damage report is let through even if the codes differ, which lets transact() retry it.
    if ((function & 0x7F) != frame.bytes[vorn::K7Frame::kRequest] && !IsDamagedRequest(mapped))
        return kErrModbusProtocolError;
    return mapped;
}

// The drive acknowledged a long operation: poll until it answers with the request's reply. Busy
// answers are bounded in number and in time, so a drive that stays busy ends the wait.
int16_t CTransportLayerModbus::pollAnswer(vorn::K7Frame* frame) {
    // Polling uses a frame of its own, so the caller's request stays intact for comparison and for
    // another attempt; only the allowed reply sizes are taken over.
    const vorn::K7FrameFields asked = vorn::DecodeK7FrameFields(*frame);
    vorn::K7Frame poll;
    poll.bytes[0] = kModbusPollFunction;
    vorn::K7FrameFields fields;
    fields.requestLength = 1;
    fields.minReplyLength = asked.minReplyLength;
    fields.maxReplyLength = asked.maxReplyLength;
    vorn::EncodeK7FrameFields(fields, poll);
    const uint64_t start = sys::NowMs();
    for (int polls = 0;; ++polls) {
        const int16_t r = m_pDataLink->transact(&poll);
        if (r != 0) return r;
        const int16_t c = checkReply(poll);
        if (c == kErrModbusAcknowledge || c == kErrModbusBusy) {
            // polls counts from 0, so with a limit of 3 the third busy answer would end the wait.
            if (polls + 1 >= kModbusPollLimit || sys::NowMs() - start >= kModbusPollTimeLimitMs) return kErrModbusBusy;
            continue;
        }
        // Compared with the poll frame, the awaited reply has the wrong function code, so the
        // protocol error is the expected way out of this loop; other results are returned as they
        // are.
        if (c != kErrModbusProtocolError) return c;
        // Another function code: the answer to the frame's own request.
        const uint32_t n = vorn::DecodeK7FrameFields(poll).replyLength;
        std::memcpy(frame->bytes + vorn::K7Frame::kReply, poll.bytes + vorn::K7Frame::kReply, vorn::K7Frame::kAreaBytes);
        // The length goes with the reply area, so the frame looks as if the link had filled it,
        // and checkReply() can compare it with the original request.
        host::PutWordLE(frame->bytes + vorn::K7Frame::kReplyLength, n);
        return checkReply(*frame);
    }
}

int16_t CTransportLayerModbus::release() {
    if (!m_pDataLink) return host::kErrDeviceNotOpen;
    m_pDataLink->release();
    return 0;
}
int16_t CTransportLayerModbus::closeDevice() {
    return m_pDataLink ? m_pDataLink->closeDevice() : host::kErrDeviceNotOpen;
}
// Without a link this gives kErrNoLink, where the neighbouring calls give kErrDeviceNotOpen.
int16_t CTransportLayerModbus::openDevice() { return m_pDataLink ? m_pDataLink->openDevice() : host::kErrNoLink; }
int16_t CTransportLayerModbus::isOpen(BOOL32* open) {
    return m_pDataLink ? m_pDataLink->isOpen(open) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::getChannel(int16_t* channel) {
    return m_pDataLink ? m_pDataLink->getChannel(channel) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::getDriverVersion(std::string& version) {
    return m_pDataLink ? m_pDataLink->getDriverVersion(version) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::getPortSpeed(int32_t* baud) {
    return m_pDataLink ? m_pDataLink->getPortSpeed(baud) : host::kErrDeviceNotOpen;
}
void CTransportLayerModbus::registerDeviceNotification(int32_t window, int32_t* notification) {
    if (m_pDataLink) m_pDataLink->registerDeviceNotification(window, notification);
}
int16_t CTransportLayerModbus::setSlaveAddress(int16_t address) {
    return m_pDataLink ? m_pDataLink->setSlaveAddress(address) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::getLogFilename(std::string& name) {
    return m_pDataLink ? m_pDataLink->getLogFilename(name) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::getLogRXEnabled(BOOL32* on) {
    return m_pDataLink ? m_pDataLink->getLogRXEnabled(on) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::getLogTXEnabled(BOOL32* on) {
    return m_pDataLink ? m_pDataLink->getLogTXEnabled(on) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::setLogFilename(const char* name) {
    return m_pDataLink ? m_pDataLink->setLogFilename(name) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::setLogRXEnabled(BOOL32 on) {
    return m_pDataLink ? m_pDataLink->setLogRXEnabled(on) : host::kErrDeviceNotOpen;
}
int16_t CTransportLayerModbus::setLogTXEnabled(BOOL32 on) {
    return m_pDataLink ? m_pDataLink->setLogTXEnabled(on) : host::kErrDeviceNotOpen;
}

}  // namespace vm::vxl
