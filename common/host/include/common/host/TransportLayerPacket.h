#pragma once
#include <cstddef>
#include <cstdint>

namespace vm::host {

// The 8-byte transport header in front of every ICM packet on a controller's TCP link (requests
// and replies) and inside the simulated controller:
//   bytes 0-3  transaction id, u32 little-endian; the controller echoes it unchanged
//   byte  4    packet type: 2, 4 or 6 in a request, the request's type + 1 in a reply
//   byte  5    node: the client the packet comes from or goes back to
//   bytes 6-7  total length in bytes including these 8, u16 big-endian (byte 6 the high byte)
struct TransportLayerPacket {
    uint32_t transactionId = 0;
    uint8_t packetType = 0;
    uint8_t node = 0;
    uint16_t totalLength = 0;

    // The bytes that follow the header (0 for a length field below the header's own size).
    uint16_t payloadBytes() const {
        return totalLength >= kHeaderBytes ? static_cast<uint16_t>(totalLength - kHeaderBytes) : 0;
    }

    static constexpr size_t kHeaderBytes = 8;
    // The largest ICM packet one frame carries.
    static constexpr size_t kMaxPayloadBytes = 1024;
    // The request type the host sends and the node it names itself with on TCP.
    static constexpr uint8_t kRequestType = 6;
    static constexpr uint8_t kTcpHostNode = 0xAA;
};

void EncodeTransportLayerPacket(const TransportLayerPacket& header, uint8_t out[TransportLayerPacket::kHeaderBytes]);
TransportLayerPacket DecodeTransportLayerPacket(const uint8_t in[TransportLayerPacket::kHeaderBytes]);

}  // namespace vm::host
