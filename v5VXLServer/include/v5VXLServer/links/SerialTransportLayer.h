#pragma once
// The ZBP2 transport: cuts an ICM packet into numbered segments, sends each with its
// acknowledgement round and collects the reply segments of the same transaction. The same port
// stack also carries the stuffed-frame exchange and the Modbus RTU exchange. One stack exists per
// COM port of the process, shared through the process's CPortArray.
//
// Transport segment (the payload of a command frame):
//   0 type (0 in requests, 2 in the first segment of a reply) | 1 1 | 2 transaction id |
//   3 segment count | 4 segment number, from 1 | 5.. up to 123 data bytes
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "VornControls/protocol/K7Frame.h"
#include "v5VXLServer/links/PortArray.h"
#include "v5VXLServer/links/SerialDataLinkLayer.h"

namespace vm::vxl {

constexpr int16_t kErrICMHostRxTimeout = 1092;     // "Timeout on ICM ( Host RX )"
constexpr int16_t kErrModbusSize = 1187;           // "Modbus packet size incorrect"
constexpr int16_t kErrModbusNotWritten = 1188;     // "Modbus packet not written"
constexpr int16_t kErrModbusReceiveTimeout = 1191;  // "ModBus receive timeout"

// "ICMTimeoutZBP2" of HKLM "Software\Zelvane\VXLServer" (3000 when the key or value is missing),
// read now. A port's stack reads it once, when it is made.
uint32_t ReadICMTimeoutZBP2();

class Cv5SerialTransportLayer : public Cv5SerialDataLinkLayer, public CPortTransport {
public:
    static constexpr size_t kSegmentDataBytes = 123;
    static constexpr size_t kSegmentHeaderBytes = 5;
    static constexpr size_t kMaxSegments = 255;
    static constexpr uint32_t kSegmentRingEntries = 16;
    static constexpr size_t kMaxStuffedReply = 255;
    static constexpr size_t kModbusReadBytes = 256;

    Cv5SerialTransportLayer(int16_t port, uint32_t baudRate, int16_t option);
    ~Cv5SerialTransportLayer() override;

    // A further link took the port: a new baud rate only while the port is closed, and the
    // option word.
    void applyPortSettings(uint32_t baudRate, int16_t option) override;

    // The segments a request of `length` bytes travels in (at least one).
    static size_t SegmentCount(size_t length);

    // One ICM transaction with `node`: 63 for a request of 256 segments or more; a segment's
    // failure; 1092 when no complete reply came within the time-out plus ICMTimeoutZBP2; 1027 for
    // a reply segment of another transaction, 1034 for one that skips ahead. With the no-reply or
    // broadcast flag nothing is awaited.
    int16_t transaction(uint8_t node, const uint8_t* request, size_t length, std::vector<uint8_t>& reply,
                        uint32_t timeoutMs, bool noReply, bool broadcast);
    // Up to three stuffed frames (kind 19) until a stuffed reply comes; 1092 after the third. Only
    // a reply that began to come in after one of this exchange's frames went out is its answer.
    int16_t stuffedExchange(uint8_t controlBase, const uint8_t* request, size_t length, std::vector<uint8_t>& reply,
                            uint32_t timeoutMs, bool noReply, bool broadcast);
    // One Modbus RTU request and reply with the slave `address` on a port open in mode 2. The
    // frame's request (its first bytes, request length at 512) goes out with the address and the
    // CRC; the reply's bytes between address and CRC are stored from byte 255 and their count at
    // 528. Address 0 (broadcast) awaits nothing.
    int16_t modbusExchange(vorn::K7Frame& frame, uint8_t address);

    uint32_t ReplyTimeoutAddition() const { return m_nReplyAddition; }

protected:
    void deliverPayload(PayloadKind kind, const uint8_t* bytes, size_t count, uint32_t stuffedSent) override;

private:
    // A payload as the receive thread delivered it.
    struct Received {
        PayloadKind kind = PayloadKind::TransportSegment;
        uint32_t stuffedSent = 0;
        std::vector<uint8_t> bytes;
    };
    // Waits for the next payload until `deadline`, in slices, resetting the receiver after each
    // empty slice; false when the deadline passed.
    bool awaitSegment(Received& received, uint64_t deadline);

    CCircularBuffer<Received> m_segments{kSegmentRingEntries, false};
    std::mutex m_transportMutex;  // one transaction or exchange at a time
    std::atomic<uint8_t> m_nTransaction{0};
    uint8_t m_nLatchedId = 0;  // receive thread only
    uint32_t m_nReplyAddition;
};

// The process's registry of COM port stacks: each port's Cv5SerialTransportLayer, made on its
// first use.
CPortArray& SerialPortArray();
// The port's stack from the process's registry (one use more), or null for a port number outside
// 0 to 255.
Cv5SerialTransportLayer* AcquireSerialPort(int32_t port, uint32_t baudRate, int16_t option);

}  // namespace vm::vxl
