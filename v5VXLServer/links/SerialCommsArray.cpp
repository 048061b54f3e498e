// The comms-array protocols of the serial link: ANSI X3.28-style frames for nodes 0 to 15 and
// their ZCP2 variant for nodes 0 to 255, on the same line as the ZBP2 frames.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/host/HostErrors.h"
#include "v5VXLServer/links/SerialController.h"

namespace vm::vxl {

namespace comms_detail {

constexpr char kEot = 0x04;
constexpr char kBel = 0x07;
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr size_t kMaxDataText = 60;
constexpr int32_t kRequestWriteMultiplier = 100;
constexpr uint32_t kAnswerWaitMs = 250;
constexpr uint32_t kReplyCharWaitMs = 100;
constexpr int kMaxReplyChars = 20;
// Where the address text starts in a request: after EOT and two node digits, or BEL and two.
constexpr size_t kRequestAddressAt = 4;

char Bcc(const std::string& text, size_t from) {
    char bcc = 0;
    for (size_t i = from; i < text.size(); ++i) bcc ^= text[i];
    return bcc;
}

// 1154 for a node the frame type cannot address, 1087 for an unknown type, else 0.
int16_t CheckNode(int type, int node) {
    if (type == kCommsAnsi) return node < 0 || node > 15 ? kErrAnsiNodeRange : 0;
    if (type == kCommsZCP2) return node < 0 || node > 255 ? kErrAnsiNodeRange : 0;
    return kErrNotCurrentlyAvailable;
}

// The frame's head: EOT and the node digit twice, or BEL and the node in two hex digits; then
// STX and the address.
std::string Head(int type, int node, int address) {
    char text[32];
    if (type == kCommsAnsi) {
        std::snprintf(text, sizeof text, "%c%X%X%c%02d", kEot, node, node, kStx, address);
    } else {
        std::snprintf(text, sizeof text, "%c%02X%c%02X", kBel, node, kStx, static_cast<unsigned>(address & 0xFFFF));
    }
    return text;
}

}  // namespace comms_detail

std::string CommsReadRequest(int type, int node, int address, int16_t* error) {
    const int16_t rc = comms_detail::CheckNode(type, node);
    if (error) *error = rc;
    if (rc != 0) return {};
    std::string request = comms_detail::Head(type, node, address) + comms_detail::kEnq;
    if (type == kCommsZCP2) request += comms_detail::Bcc(request, 1);
    return request;
}

std::string CommsWriteRequest(int type, int node, int address, const float* values, int count, int16_t* error) {
    auto refuse = [&](int16_t code) {
        if (error) *error = code;
        return std::string();
    };
    if (count < 1 || values == nullptr) return refuse(kErrArraySize);
    std::string data;
    for (int i = 0; i < count; ++i) {
        char value[64];
        std::snprintf(value, sizeof value, i == 0 ? "%f" : ",%f", static_cast<double>(values[i]));
        data += value;
        if (data.size() > comms_detail::kMaxDataText) return refuse(kErrStringTooLong);
    }
    const int16_t rc = comms_detail::CheckNode(type, node);
    if (rc != 0) return refuse(rc);
    if (error) *error = 0;
    std::string request = comms_detail::Head(type, node, address) + data + comms_detail::kEtx;
    // ANSI: the check covers the address through ETX; ZCP2: everything after BEL.
    request += comms_detail::Bcc(request, type == kCommsAnsi ? comms_detail::kRequestAddressAt : 1);
    return request;
}

int16_t Cv5SerialController::commsRead(int type, int16_t node, int16_t address, float* value) {
    int16_t rc = 0;
    const std::string request = CommsReadRequest(type, node, address, &rc);
    if (rc != 0) return rc;
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    rc = m_pPort->Write(reinterpret_cast<const uint8_t*>(request.data()), static_cast<uint16_t>(request.size()),
                        comms_detail::kRequestWriteMultiplier, 0, nullptr);
    if (rc != 0) return rc;

    const int64_t start = millisecondsNow();
    for (;;) {
        uint8_t c = 0;
        if (m_pPort->ReadChar(&c, comms_detail::kAnswerWaitMs) == 0) {
            if (c == static_cast<uint8_t>(comms_detail::kStx)) break;
            if (c == comms_detail::kNak) return host::kErrControllerNak;
        }
        if (millisecondsNow() - start >= comms_detail::kAnswerWaitMs) return host::kErrTimeout;
    }
    std::string reply;
    bool ended = false;
    for (int i = 0; i < comms_detail::kMaxReplyChars && !ended; ++i) {
        uint8_t c = 0;
        rc = m_pPort->ReadChar(&c, comms_detail::kReplyCharWaitMs);
        if (rc != 0) return rc;
        reply += static_cast<char>(c);
        ended = c == static_cast<uint8_t>(comms_detail::kEtx);
    }
    if (!ended) return host::kErrInvalidProtocol;
    uint8_t bcc = 0;
    if (m_pPort->ReadChar(&bcc, comms_detail::kReplyCharWaitMs) != 0) return host::kErrInvalidProtocol;
    if (static_cast<char>(bcc) != comms_detail::Bcc(reply, 0)) return host::kErrChecksumFailure;
    // The reply names the address it answers: its first two characters are the request's.
    if (reply.size() < 3 || reply.compare(0, 2, request, comms_detail::kRequestAddressAt, 2) != 0)
        return host::kErrInvalidProtocol;
    const std::string text = reply.substr(2, reply.size() - 3);
    if (value) *value = std::strtof(text.c_str(), nullptr);
    return 0;
}

int16_t Cv5SerialController::commsWrite(int type, int16_t node, int16_t address, const float* values, int16_t count) {
    int16_t rc = 0;
    const std::string request = CommsWriteRequest(type, node, address, values, count, &rc);
    if (rc != 0) return rc;
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    rc = m_pPort->Write(reinterpret_cast<const uint8_t*>(request.data()), static_cast<uint16_t>(request.size()),
                        comms_detail::kRequestWriteMultiplier, 0, nullptr);
    if (rc != 0) return rc;
    const int64_t start = millisecondsNow();
    for (;;) {
        uint8_t c = 0;
        if (m_pPort->ReadChar(&c, comms_detail::kAnswerWaitMs) == 0) {
            if (c == comms_detail::kAck) return 0;
            if (c == comms_detail::kNak) return host::kErrControllerNak;
        }
        if (millisecondsNow() - start >= comms_detail::kAnswerWaitMs) return host::kErrTimeout;
    }
}

}  // namespace vm::vxl
