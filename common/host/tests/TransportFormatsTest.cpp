/*
 * Fixes the byte layout of two wire formats by encoding to and decoding from literal bytes. The
 * 8-byte packet header mixes byte orders: its id is little-endian, its total length big-endian.
 * The 16-byte event datagram is little-endian throughout, with the code at offset 6 and the data
 * words at 8 and 12. Random headers then check that encoding and decoding undo each other.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/host/EthernetEventDatagram.h"
#include "common/host/TransportLayerPacket.h"

namespace vm::host {
namespace {

using Bytes = std::vector<uint8_t>;

// The first request of a process on TCP: id 10001 little-endian, type 6, node 0xAA, and the
// total length (8 + a 4-byte keyword-369 read) big-endian.
TEST(TransportLayerPacketTest, HeaderFieldsTakeTheirOwnByteOrders) {
    TransportLayerPacket header;
    header.transactionId = 10001;
    header.packetType = TransportLayerPacket::kRequestType;
    header.node = TransportLayerPacket::kTcpHostNode;
    header.totalLength = 12;
    // With 0xEE as the fill, the zero bytes expected below must really have been written.
    Bytes out(8, 0xEE);
    EncodeTransportLayerPacket(header, out.data());
    EXPECT_EQ(out, (Bytes{0x11, 0x27, 0x00, 0x00, 0x06, 0xAA, 0x00, 0x0C}));

    // A length above 255 shows which byte is the high one.
    const Bytes reply{0x78, 0x56, 0x34, 0x12, 0x07, 0x00, 0x04, 0x08};
    const TransportLayerPacket decoded = DecodeTransportLayerPacket(reply.data());
    EXPECT_EQ(decoded.transactionId, 0x12345678u);
    EXPECT_EQ(decoded.packetType, 7);
    EXPECT_EQ(decoded.node, 0);
    EXPECT_EQ(decoded.totalLength, 0x0408);
    EXPECT_EQ(decoded.payloadBytes(), 0x0400);
}

// The payload is the total length minus the 8 header bytes, held at 0: for a length of 7 a plain
// 16-bit subtraction would wrap to 65535.
TEST(TransportLayerPacketTest, ALengthFieldBelowTheHeaderAnnouncesNoPayload) {
    TransportLayerPacket header;
    for (uint16_t length : {0, 7}) {
        header.totalLength = length;
        EXPECT_EQ(header.payloadBytes(), 0) << length;
    }
    header.totalLength = 8;
    EXPECT_EQ(header.payloadBytes(), 0);
    header.totalLength = 0xFFFF;
    EXPECT_EQ(header.payloadBytes(), 0xFFF7);
}

TEST(TransportLayerPacketTest, RandomHeadersSurviveEncodeAndDecode) {
    // The fixed seed repeats the same thousand headers on each run.
    std::mt19937 random(42);
    for (int i = 0; i < 1000; ++i) {
        TransportLayerPacket header;
        header.transactionId = random();
        header.packetType = static_cast<uint8_t>(random());
        header.node = static_cast<uint8_t>(random());
        header.totalLength = static_cast<uint16_t>(random());
        uint8_t bytes[8];
        EncodeTransportLayerPacket(header, bytes);
        const TransportLayerPacket back = DecodeTransportLayerPacket(bytes);
        ASSERT_EQ(back.transactionId, header.transactionId);
        ASSERT_EQ(back.packetType, header.packetType);
        ASSERT_EQ(back.node, header.node);
        ASSERT_EQ(back.totalLength, header.totalLength);
    }
}

TEST(EthernetEventDatagramTest, CodeAndDataWordsSitBehindSixUnexaminedBytes) {
    EthernetEventDatagram datagram;
    datagram.eventCode = 265;
    datagram.data0 = 0x01020304;
    datagram.data1 = 0xA0B0C0D0;
    uint8_t out[16];
    EncodeEthernetEventDatagram(datagram, out);
    EXPECT_EQ(Bytes(out, out + 16),
              (Bytes{0, 0, 0, 0, 0, 0, 0x09, 0x01, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));

    Bytes received(out, out + 16);
    // Encoding wrote zeros here; other values must not change what is decoded.
    for (int i = 0; i < 6; ++i) received[i] = 0x5A;  // whatever the controller puts there
    const auto decoded = DecodeEthernetEventDatagram(received.data(), received.size());
    // Ends the test on an empty result, which the lines below would otherwise dereference.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->eventCode, 265);
    EXPECT_EQ(decoded->data0, 0x01020304u);
    EXPECT_EQ(decoded->data1, 0xA0B0C0D0u);
}

TEST(EthernetEventDatagramTest, OnlyExactlySixteenBytesAreADatagram) {
    // 17 bytes, so that the overlong size still lies within real memory.
    const Bytes bytes(17, 1);
    for (size_t size : {0, 1, 15, 17}) EXPECT_FALSE(DecodeEthernetEventDatagram(bytes.data(), size)) << size;
    EXPECT_FALSE(DecodeEthernetEventDatagram(nullptr, 16));
    EXPECT_TRUE(DecodeEthernetEventDatagram(bytes.data(), 16));
}

}  // namespace
}  // namespace vm::host
