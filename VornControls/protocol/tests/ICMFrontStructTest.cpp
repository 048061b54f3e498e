/*
 * Pins two byte formats with hand-written values. A request header is encoded into a byte array,
 * compared byte by byte and decoded again, and a four-byte little-endian reply word is stored
 * through the GetParam types as a short, a long, a BOOL and a float. The write flag has a test of
 * its own, since one bit of its byte decides.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VornControls/protocol/GetParam.h"
#include "VornControls/protocol/ICMFrontStruct.h"

namespace vm::vorn {
namespace {

TEST(ICMFrontStructTest, EncodesFieldByFieldLittleEndian) {
    uint8_t request[8] = {};
    uint8_t reply[4] = {};
    ICMFrontStruct header;
    header.nKeywordId = 0x0403;
    header.bWrite = 1;
    header.bNoResponse = 1;
    header.nRequestBytes = 0x0208;
    header.pRequest = request;
    header.nReplyBytes = 0x0104;
    header.pReply = reply;
    uint8_t wire[kICMFrontStructBytes];
    EncodeICMFrontStruct(header, wire);
    EXPECT_EQ(wire[0], 0x03);
    EXPECT_EQ(wire[1], 0x04);
    EXPECT_EQ(wire[2], 1);
    EXPECT_EQ(wire[3], 1);
    EXPECT_EQ(wire[4], 0x08);
    EXPECT_EQ(wire[5], 0x02);
    // The reply size starts at byte 10, right behind the four-byte request address: 2+1+1+2+4+2+4
    // makes the 16 bytes of the header.
    EXPECT_EQ(wire[10], 0x04);
    EXPECT_EQ(wire[11], 0x01);

    const ICMFrontStruct back = DecodeICMFrontStruct(wire);
    EXPECT_EQ(back.nKeywordId, 0x0403);
    EXPECT_EQ(back.bWrite, 1);
    EXPECT_EQ(back.bNoResponse, 1);
    EXPECT_EQ(back.nRequestBytes, 0x0208);
    EXPECT_EQ(back.nReplyBytes, 0x0104);
    // Both pointers were set before encoding, yet decoding answers null, so the buffers cannot be
    // reached through a decoded header.
    EXPECT_EQ(back.pRequest, nullptr);
    EXPECT_EQ(back.pReply, nullptr);
}

TEST(ICMFrontStructTest, UnsetBuffersTravelAsZeroAddresses) {
    ICMFrontStruct header;
    header.nKeywordId = 1;
    header.bWrite = 1;
    uint8_t wire[kICMFrontStructBytes];
    EncodeICMFrontStruct(header, wire);
    const std::vector<uint8_t> bytes(wire, wire + kICMFrontStructBytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ICMFrontStructTest, WriteFlagIsBitZero) {
    ICMFrontStruct header;
    // 0x80 is non-zero but has bit 0 clear, so it must count as a read.
    for (uint8_t flag : {0, 1, 0x80, 0x81}) {
        header.bWrite = flag;
        EXPECT_EQ(IsWriteRequest(header), (flag & 1) != 0) << int(flag);
    }
}

TEST(GetParamTest, StoresConvertTheReplyWord) {
    const uint8_t reply[4] = {0x34, 0x12, 0xFE, 0xFF};  // 0xFFFE1234
    int16_t s = 0;
    int32_t l = 0;
    int32_t b = 0;
    float f = 0;
    // The short keeps the low half, 0x1234, and drops 0xFFFE.
    CShortParam(&s).Store(reply);
    CLongParam(&l).Store(reply);
    CBOOLParam(&b).Store(reply);
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(l, static_cast<int32_t>(0xFFFE1234u));
    EXPECT_EQ(b, static_cast<int32_t>(0xFFFE1234u));  // not normalised to 1

    const uint8_t tenAndAHalf[4] = {0x00, 0x00, 0x28, 0x41};  // 10.5f
    CFloatParam(&f).Store(tenAndAHalf);
    EXPECT_EQ(f, 10.5f);

    const uint8_t two[4] = {2, 0, 0, 0};
    CBOOLParam(&b).Store(two);
    EXPECT_EQ(b, 2);
}

}  // namespace
}  // namespace vm::vorn
