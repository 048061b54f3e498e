#pragma once
// The ZBP2 data link: frames bytes into packets with a CRC, finds frames in the received byte
// stream (ASCII replies pass on to the port's receive ring), acknowledges the controller's
// commands and hands acknowledgements, segments, stuffed replies and events on.
//
// Command frame (kinds 14 acknowledgement, 15 command, 22 event; no byte stuffing):
//   0 0x10 | 1 kind | 2 L = 8 + payload length | 3 1 | 4 node | 5 node | 6 0xFF from the host (in a
//   received command: the node to acknowledge) | 7 sequence | 8 flags (0x20 no reply, 0x80
//   broadcast) | 9..L payload | L+1, L+2 CRC-16/CCITT-FALSE over bytes 2..L, low byte first.
// Stuffed frame (kind 19 from the host, 20 from the controller):
//   0 0x10 | 1 kind | 2 N = payload length | 3 control | 4..N+3 payload | CRC-16/XMODEM, high byte
//   first. Every 0x10 after the opening byte is sent twice; the CRC runs over the bytes as sent
//   from the length byte to the last payload byte.
// Event frame payload: code, first and second data word, each 32-bit big-endian.
// Acknowledgement payload: a 16-bit big-endian status, 0 for accepted (0x13 0x04: bad CRC).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/host/Crc16.h"
#include "v5VXLServer/links/ZelvaneSerialPort.h"

namespace vm::vxl {

constexpr uint8_t kZbp2FrameStart = 0x10;
constexpr uint8_t kZbp2Acknowledgement = 14;
constexpr uint8_t kZbp2Command = 15;
constexpr uint8_t kZbp2HostStuffed = 19;
constexpr uint8_t kZbp2ControllerStuffed = 20;
constexpr uint8_t kZbp2Event = 22;
constexpr uint8_t kZbp2NoReplyFlag = 0x20;
constexpr uint8_t kZbp2BroadcastFlag = 0x80;

constexpr int16_t kErrNoResponse = 1096;       // "No response from controller"
constexpr int16_t kErrPacketIdMismatch = 1108;  // "Packet ID does not match"

// The frame checks of the serial links.
using host::Crc16CcittFalse;
using host::Crc16Xmodem;

// The whole frames as they go on the line.
std::vector<uint8_t> EncodeCommandFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t node,
                                        uint8_t sequence, bool noReply, bool broadcast);
std::vector<uint8_t> EncodeStuffedFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t controlBase,
                                        bool noReply, bool broadcast);

// The event kind an event frame's code signals on a serial link; -1 for a code the serial link
// ignores.
int32_t SerialEventKindFromCode(int32_t code);

class Cv5SerialDataLinkLayer : public Cv5ZelvaneSerialPort {
public:
    // Room for the largest frame the receiver accepts (a stuffed frame of 139 payload bytes).
    static constexpr size_t kFrameBufferBytes = 145;
    static constexpr uint32_t kAcknowledgementRingEntries = 16;
    static constexpr uint8_t kMinCommandLength = 8;
    static constexpr uint8_t kMaxCommandLength = 139;

    // A received command frame as it stood in the receive buffer.
    struct CDLLPacket {
        std::array<uint8_t, kFrameBufferBytes> bytes{};
    };

    Cv5SerialDataLinkLayer(int16_t port, uint32_t baudRate, int16_t option);
    ~Cv5SerialDataLinkLayer() override;

    // Writes one command frame (write-time-out multiplier 5) after the trace label.
    int16_t sendCommandFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t node, uint8_t sequence,
                             const char* label, bool noReply, bool broadcast);
    // A command frame and its acknowledgement, in up to three rounds: 0, the controller's nonzero
    // status, 1096 (no acknowledgement in time) or 1108 (only acknowledgements of other frames).
    // With the no-reply or broadcast flag only the send's result.
    int16_t commandWithAcknowledgement(const uint8_t* payload, size_t length, uint8_t node, const char* label,
                                       bool noReply, bool broadcast);
    // Writes one stuffed frame (multiplier 5); 63 for a payload longer than its length byte holds.
    // Each is counted before it goes out (see deliverPayload).
    int16_t sendStuffedFrame(uint8_t kind, const uint8_t* payload, size_t length, uint8_t controlBase,
                             const char* label, bool noReply, bool broadcast);

    // The port's receive hook: true when the byte belongs to a frame.
    bool receiveByte(uint8_t byte);
    // Back to idle, expecting command frames.
    void resetReceive();

    // 1152000 / baud + 100 ms (16-bit).
    uint32_t AcknowledgementWaitMs() const;
    // 11520000 / baud ms: the longest wait for a reply before the receiver is reset.
    uint32_t ReplySliceMs() const;
    // The sequence number of the last command frame the host sent.
    uint8_t LastSequence() const { return m_nSequence; }
    // The stuffed frames the host has sent (counted as each goes out).
    uint32_t StuffedFramesSent() const { return m_nStuffedSent; }

protected:
    enum class PayloadKind { TransportSegment, StuffedPayload };
    // A received payload for the transport: a command frame's payload, or a stuffed frame's.
    // `stuffedSent` counts the stuffed frames the host had sent when the payload's frame began to
    // come in: a stuffed reply names no request, and only this ties it to the one it answers.
    virtual void deliverPayload(PayloadKind kind, const uint8_t* bytes, size_t count, uint32_t stuffedSent) = 0;
    uint8_t nextSequence() { return ++m_nSequence; }

private:
    struct Frame {
        std::array<uint8_t, kFrameBufferBytes> bytes{};
        bool stuffed = false;
        bool crcGood = false;
        uint32_t stuffedSent = 0;
    };
    // One byte through the receive state; true when it belongs to a frame. A finished frame is
    // copied to `done` (and `finished` set) for handling outside the receive lock.
    bool stepLocked(uint8_t byte, Frame& done, bool& finished);
    void startFrameLocked(uint8_t byte);
    void traceReceived(uint8_t byte);
    void handleFrame(const Frame& frame);

    // Receive state: -1 idle, -2 inside an ASCII reply, -3 just after its ETX, 0 and up the index
    // of the next frame byte.
    static constexpr int32_t kIdle = -1;
    static constexpr int32_t kAscii = -2;
    static constexpr int32_t kAfterEtx = -3;
    std::mutex m_receiveLock;
    int32_t m_nState = kIdle;
    bool m_bStuffed = false;
    bool m_bPairPending = false;
    uint16_t m_nCrc = 0;
    std::array<uint8_t, kFrameBufferBytes> m_buffer{};
    uint32_t m_nFrameStuffedSent = 0;  // m_nStuffedSent when the frame in m_buffer began
    std::atomic<uint8_t> m_nSequence;
    std::atomic<uint32_t> m_nStuffedSent{0};

protected:
    CCircularBuffer<CDLLPacket> m_acknowledgements{kAcknowledgementRingEntries, true};
};

}  // namespace vm::vxl
