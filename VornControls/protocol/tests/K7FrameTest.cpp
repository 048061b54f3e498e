/*
 * Checks the layout of the fields behind the request and reply bytes of a frame: encoding is
 * compared byte by byte with a fixed tail, and decoding the same frame must give the values back.
 */
#include <gtest/gtest.h>

#include "VornControls/protocol/K7Frame.h"

namespace vm::vorn {
namespace {

TEST(K7FrameFields, WrittenLittleEndianAtTheirOffsets) {
    K7Frame frame;
    frame.bytes[0] = 3;       // request byte: left as it is
    frame.bytes[255] = 0x83;  // reply byte: left as it is
    frame.bytes[517] = 0x5A;  // reserved: cleared
    K7FrameFields fields;
    fields.extraWaitMs = 60000;
    // Four different bytes, so a wrong byte order would show.
    fields.requestLength = 0x01020304;
    fields.maxReplyLength = 253;
    fields.minReplyLength = 0x0A0B0C0D;
    fields.replyLength = 242;
    fields.noReplyOk = true;
    EncodeK7FrameFields(fields, frame);

    // The tail starts at offset 510 with the 16-bit wait, 60000 = 0xEA60, followed by five 32-bit
    // words and one flag byte. The reserved word covers 516 to 519, so the 0x5A placed at 517 must
    // come out as 0.
    const std::vector<uint8_t> tail(frame.bytes + 510, frame.bytes + K7Frame::kBytes);
    const std::vector<uint8_t> expected = {0x60, 0xEA,             // 60000 ms
                                           0x04, 0x03, 0x02, 0x01,  // request length
                                           0, 0, 0, 0,              // reserved
                                           253, 0, 0, 0,            // longest reply
                                           0x0D, 0x0C, 0x0B, 0x0A,  // shortest reply
                                           242, 0, 0, 0,            // reply length
                                           1};
    EXPECT_EQ(expected, tail);
    EXPECT_EQ(3, frame.bytes[0]);
    EXPECT_EQ(0x83, frame.bytes[255]);

    const K7FrameFields back = DecodeK7FrameFields(frame);
    EXPECT_EQ(60000, back.extraWaitMs);
    EXPECT_EQ(0x01020304u, back.requestLength);
    EXPECT_EQ(253u, back.maxReplyLength);
    EXPECT_EQ(0x0A0B0C0Du, back.minReplyLength);
    EXPECT_EQ(242u, back.replyLength);
    EXPECT_TRUE(back.noReplyOk);
}

}  // namespace
}  // namespace vm::vorn
