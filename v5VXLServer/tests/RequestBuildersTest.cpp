/*
 * Checks the bytes that a link's request methods send and how they unpack the answers. A test
 * queues scripted replies in the order of the calls that will take them, runs the calls, then
 * compares return codes and outputs. The recorded packets are matched against ones assembled by
 * the small helpers below, so those helpers define the expected wire layout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "VornControls/protocol/GetParam.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::CScriptedLink;

// Lays out each word low byte first: 0x00010002 becomes 02 00 01 00.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
}

// The keyword goes low byte first, then the flags and 0xFF: keyword 488 (0x1E8) with flags 0 gives
// E8 01 00 FF.
Bytes Packet(uint16_t keyword, uint8_t flags, const Bytes& data = {}) {
    Bytes b = {static_cast<uint8_t>(keyword), static_cast<uint8_t>(keyword >> 8), flags, 0xFF};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Reply(const Bytes& data) {
    Bytes b = {0, 0, 0, 0};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(RequestBuildersTest, FixedKeywordReads) {
    CScriptedLink link;
    link.QueueReply(Reply(Words({5600})));
    link.QueueReply(Reply(Words({0x00010002})));
    link.QueueReply(Reply(Words({3})));
    link.QueueReply(Reply(Words({12})));
    // A non-zero third header byte is the code the call returns, here 5; no data follows it.
    link.QueueReply({0, 0, 5, 0});
    int32_t build = 0, platform = -1;
    int16_t channel = 0, node = 0;
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(link.getICMChannel(&channel), 0);
    EXPECT_EQ(link.getControllerNodeNumber(&node), 0);
    EXPECT_EQ(link.getPlatform(&platform), 0);
    EXPECT_EQ(build, 5600);
    EXPECT_EQ(channel, 2);  // the low 16 bits
    EXPECT_EQ(node, 3);
    EXPECT_EQ(platform, 12);
    int32_t untouched = 42;
    EXPECT_EQ(link.getPlatform(&untouched), 5);
    EXPECT_EQ(untouched, 42);  // outs are written on success only
    const auto sent = link.Sent();
    EXPECT_EQ(sent[0].bytes, Packet(0, 0));
    EXPECT_EQ(sent[1].bytes, Packet(488, 0));
    EXPECT_EQ(sent[2].bytes, Packet(353, 0));
    EXPECT_EQ(sent[3].bytes, Packet(369, 0));
}

TEST(RequestBuildersTest, WritesAndTheirPackets) {
    sys::ManualClock clock(0, true);
    sys::ScopedClock use(clock);
    CScriptedLink link;
    EXPECT_EQ(link.doProcessorReset(-2), 0);
    EXPECT_EQ(link.sendCommand(1, 0), 0);
    EXPECT_EQ(link.setValue(10, 7), 0);
    EXPECT_EQ(link.setValueBroadcast(11, 8), 0);
    EXPECT_EQ(link.setTwoValues(12, 1, 2), 0);
    EXPECT_EQ(link.setFourValues(13, 1, 2, 3, 4), 0);
    const int16_t list[] = {-1, 5};
    EXPECT_EQ(link.setList(14, 2, list), 0);
    EXPECT_EQ(link.setString(15, "abc"), 0);
    EXPECT_EQ(link.setIndexedString(16, 9, "abcd"), 0);
    EXPECT_EQ(link.setString(17, nullptr), 0);
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 10u);
    // -2 travels as a 32-bit two's complement word. The reset differs from the other writes in its
    // flags, 3 instead of 1.
    EXPECT_EQ(sent[0].bytes, Packet(383, 3, Words({0xFFFFFFFE})));
    EXPECT_EQ(sent[0].noReply, 1);
    EXPECT_EQ(sent[1].bytes, Packet(1, 1));
    EXPECT_EQ(sent[2].bytes, Packet(10, 1, Words({7})));
    EXPECT_EQ(sent[3].broadcast, 1);
    EXPECT_EQ(sent[4].bytes, Packet(12, 1, Words({1, 2})));
    EXPECT_EQ(sent[5].bytes, Packet(13, 1, Words({1, 2, 3, 4})));
    // The element count goes first, and each 16-bit element is sign-extended to a word, so -1
    // becomes 0xFFFFFFFF.
    EXPECT_EQ(sent[6].bytes, Packet(14, 1, Words({2, 0xFFFFFFFF, 5})));
    EXPECT_EQ(sent[7].bytes, Packet(15, 1, Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0}));
    // The length counts the terminator, so "abcd" gives 5, and the text is zero-filled to a
    // multiple of four, here eight bytes.
    EXPECT_EQ(sent[8].bytes, Packet(16, 1, Bytes{9, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}));
    // A null string goes out like an empty one: length 1, then a terminator padded to four bytes.
    EXPECT_EQ(sent[9].bytes, Packet(17, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0}));

    // The indexed write goes through the retrying transaction, which no link offers.
    EXPECT_EQ(link.setIndexedValue(18, 1, 2), 1062);
    EXPECT_EQ(link.setList(14, -1, list), 1066);
    EXPECT_EQ(link.setList(14, 2, nullptr), 1066);
    EXPECT_EQ(link.setString(15, std::string(40000, 'x').c_str()), 1065);
    // Still ten packets: the refused calls above returned their codes without sending anything.
    EXPECT_EQ(link.SentCount(), 10u);
}

TEST(RequestBuildersTest, ReadsWithIndexesBuffersAndLists) {
    CScriptedLink link;
    // The short parameter keeps the low half of the word, so 0xFFFF8001 is read as 0x8001, which
    // is -32767.
    link.QueueReply(Reply(Words({0xFFFF8001})));
    int16_t value = 0;
    EXPECT_EQ(link.getParam(50, vorn::CShortParam(&value), 1, 2, 3), 0);
    EXPECT_EQ(value, static_cast<int16_t>(0x8001));
    EXPECT_EQ(link.Sent()[0].bytes, Packet(50, 0, Words({1, 2, 3})));

    // A reply shorter than the buffer's eight bytes is accepted.
    link.QueueReply(Reply(Bytes{1, 2, 3}));
    uint8_t buffer[8] = {};
    EXPECT_EQ(link.getBuffer(51, 4, buffer, 8), 0);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(link.getBuffer(51, buffer, -1), 1066);

    // {count, values}: at most the room is copied, the controller's count is returned.
    link.QueueReply(Reply(Words({5, 10, 11, 12})));
    int16_t count = 0;
    int32_t values[3] = {};
    EXPECT_EQ(link.getList(52, 3, &count, values), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(values[2], 12);
    link.QueueReply(Reply(Words({0xFFFFFFFF})));
    values[0] = 99;
    EXPECT_EQ(link.getList(52, 3, &count, values), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(values[0], 99);  // a negative count copies nothing
    link.QueueReply(Reply(Words({1, 2, 3, 4, 5})));
    EXPECT_EQ(link.getList(52, 3, &count, values), 1101);  // more than the room for max + 1 words
}

}  // namespace
}  // namespace vm::vxl
