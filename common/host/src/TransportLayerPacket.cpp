/*
 * Converts the packet header to and from its byte form, which mixes byte orders: the transaction
 * id is little-endian, but the total length from byte 6 is big-endian, so 0x0102 is stored as 01
 * 02.
 */
#include "common/host/TransportLayerPacket.h"

#include "common/host/ByteOrder.h"

namespace vm::host {

void EncodeTransportLayerPacket(const TransportLayerPacket& header, uint8_t out[TransportLayerPacket::kHeaderBytes]) {
    PutWordLE(out, header.transactionId);
    out[4] = header.packetType;
    out[5] = header.node;
    PutHalfBE(out + 6, header.totalLength);
}

TransportLayerPacket DecodeTransportLayerPacket(const uint8_t in[TransportLayerPacket::kHeaderBytes]) {
    TransportLayerPacket header;
    header.transactionId = GetWordLE(in);
    header.packetType = in[4];
    header.node = in[5];
    header.totalLength = GetHalfBE(in + 6);
    return header;
}

}  // namespace vm::host
