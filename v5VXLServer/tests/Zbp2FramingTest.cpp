// ZBP2 frames as they go on the line, and the receive hook that finds them in the byte stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/Clock.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/SerialTransportLayer.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Zbp2Framing, CrcCheckValues) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
    EXPECT_EQ(Crc16CcittFalse(bytes, check.size()), 0x29B1);
    EXPECT_EQ(Crc16Xmodem(bytes, check.size()), 0x31C3);
    // Both run on over chunks.
    EXPECT_EQ(Crc16Xmodem(bytes + 4, 5, Crc16Xmodem(bytes, 4)), 0x31C3);
}

TEST(Zbp2Framing, ACommandFrameCarriesItsPayloadUndoubledAndAStuffedFrameDoublesEvery0x10) {
    const Bytes payload = {0x10, 0x10};
    EXPECT_EQ(EncodeCommandFrame(kZbp2Command, payload.data(), 2, 3, 7, false, false),
              (Bytes{0x10, 0x0F, 0x0A, 0x01, 0x03, 0x03, 0xFF, 0x07, 0x00, 0x10, 0x10, 0x9B, 0xBC}));
    // Control byte: base 5 + 0x20 (a reply is wanted); the CRC covers 02 25 10 10 10 10.
    EXPECT_EQ(EncodeStuffedFrame(kZbp2HostStuffed, payload.data(), 2, 5, false, false),
              (Bytes{0x10, 0x13, 0x02, 0x25, 0x10, 0x10, 0x10, 0x10, 0xE9, 0x25}));

    struct Flags {
        bool noReply, broadcast;
        uint8_t commandFlags, stuffedControl;
    };
    for (const Flags f : {Flags{false, false, 0x00, 0x25}, Flags{true, false, 0x20, 0x05},
                          Flags{false, true, 0x80, 0x35}, Flags{true, true, 0xA0, 0x15}}) {
        EXPECT_EQ(EncodeCommandFrame(kZbp2Command, payload.data(), 2, 3, 7, f.noReply, f.broadcast)[8], f.commandFlags);
        EXPECT_EQ(EncodeStuffedFrame(kZbp2HostStuffed, payload.data(), 2, 5, f.noReply, f.broadcast)[3],
                  f.stuffedControl);
    }
}

TEST(Zbp2Framing, RequestsTravelIn123ByteSegments) {
    const std::pair<size_t, size_t> cases[] = {{0, 1},   {1, 1},     {123, 1},   {124, 2},
                                               {246, 2}, {247, 3},   {31365, 255}, {31366, 256}};
    for (const auto& [length, segments] : cases)
        EXPECT_EQ(Cv5SerialTransportLayer::SegmentCount(length), segments) << length;
}

TEST(Zbp2Framing, WaitsFollowTheBaudRate) {
    struct Case {
        uint32_t baud, ack, slice;
    };
    for (const Case c : {Case{115200, 110, 100}, Case{9600, 220, 1200}, Case{57600, 120, 200}}) {
        Cv5SerialTransportLayer layer(250, c.baud, 0);
        EXPECT_EQ(layer.AcknowledgementWaitMs(), c.ack) << c.baud;
        EXPECT_EQ(layer.ReplySliceMs(), c.slice) << c.baud;
    }
}

TEST(Zbp2Framing, EventCodesOfTheSerialLink) {
    const std::pair<int32_t, int32_t> cases[] = {
        {257, kEventFastIn},  {260, kEventError}, {277, kEventComms}, {281, kEventStop}, {512, kEventDPR},
        {272, -1},            {513, -1},          {240, -1},          {0, -1},           {262, -1}};
    for (const auto& [code, kind] : cases) EXPECT_EQ(SerialEventKindFromCode(code), kind) << code;
}

// A data link on a port that is never opened: the test feeds its receive hook directly and sees
// what it delivers and which events it raises.
class RecordingLink : public Cv5SerialDataLinkLayer, public CSerialEventTarget {
public:
    RecordingLink() : Cv5SerialDataLinkLayer(251, 115200, 0) { SetOwningLink(this); }
    ~RecordingLink() override { SetOwningLink(nullptr); }

    // The hook's answer for each byte, as a string of 'f' (frame byte) and '.' (passed on).
    std::string Feed(const Bytes& bytes) {
        std::string taken;
        for (uint8_t b : bytes) taken += receiveByte(b) ? 'f' : '.';
        return taken;
    }
    void serialEvent(int32_t kind, int32_t word0, int32_t word1) override { events.push_back({kind, word0, word1}); }

    std::vector<Bytes> segments;
    std::vector<Bytes> stuffed;
    std::vector<std::vector<int32_t>> events;

protected:
    void deliverPayload(PayloadKind kind, const uint8_t* bytes, size_t count, uint32_t) override {
        (kind == PayloadKind::StuffedPayload ? stuffed : segments).emplace_back(bytes, bytes + count);
    }
};

Bytes CommandFrame(uint8_t kind, const Bytes& payload) {
    return EncodeCommandFrame(kind, payload.data(), payload.size(), 3, 9, false, false);
}

Bytes EventPayload(int32_t code, int32_t w0, int32_t w1) {
    Bytes p;
    for (int32_t v : {code, w0, w1})
        for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return p;
}

TEST(Zbp2Receive, AsciiRepliesPassOnWhileA0x10StartsAFrame) {
    RecordingLink link;
    // STX, three letters, ETX and the check character all go to the receive ring, even a check
    // character of 0x10.
    EXPECT_EQ(link.Feed({0x02, 'A', 'B', 'C', 0x03, 0x10}), "......");
    EXPECT_EQ(link.Feed({'x', 0x02, 'A'}), "...");
    const Bytes frame = CommandFrame(kZbp2Command, {0, 1, 5, 1, 1, 0xAA});
    EXPECT_EQ(link.Feed(frame), std::string(frame.size(), 'f'));
    ASSERT_EQ(link.segments.size(), 1u);
    EXPECT_EQ(link.segments[0], (Bytes{0, 1, 5, 1, 1, 0xAA}));
    // An unknown kind ends the frame: the kind byte itself is passed on.
    EXPECT_EQ(link.Feed({0x10, 0x41, 'B'}), "f..");
}

TEST(Zbp2Receive, FramesWithABadLengthOrCrcAreDropped) {
    RecordingLink link;
    for (uint8_t length : {7, 140}) {
        Bytes bad = {0x10, kZbp2Command, length, 1, 3, 3, 0xFF, 9, 0};
        link.Feed(bad);
    }
    Bytes corrupt = CommandFrame(kZbp2Command, {0, 1, 5, 1, 1});
    corrupt.back() ^= 0xFF;
    link.Feed(corrupt);
    Bytes badEvent = CommandFrame(kZbp2Event, EventPayload(260, 1, 2));
    badEvent[10] ^= 1;
    link.Feed(badEvent);
    EXPECT_TRUE(link.segments.empty());
    EXPECT_TRUE(link.events.empty());
    // The receiver is idle again: the next good frame gets through.
    link.Feed(CommandFrame(kZbp2Command, {0, 1, 6, 1, 1}));
    EXPECT_EQ(link.segments.size(), 1u);
}

TEST(Zbp2Receive, StuffedRepliesAreUndoubledAndCheckedUpToTheLargestFrame) {
    RecordingLink link;
    const Bytes payload = {0x10, 0x42, 0x10, 0x10};
    const Bytes frame = EncodeStuffedFrame(kZbp2ControllerStuffed, payload.data(), payload.size(), 0, true, false);
    EXPECT_EQ(link.Feed(frame), std::string(frame.size(), 'f'));
    ASSERT_EQ(link.stuffed.size(), 1u);
    EXPECT_EQ(link.stuffed[0], payload);

    Bytes corrupt = frame;
    corrupt[5] ^= 0x01;
    link.Feed(corrupt);
    EXPECT_EQ(link.stuffed.size(), 1u);

    // 139 payload bytes (145 positions) fit; 140 do not.
    const Bytes largest(139, 0x10);
    link.Feed(EncodeStuffedFrame(kZbp2ControllerStuffed, largest.data(), largest.size(), 0, true, false));
    ASSERT_EQ(link.stuffed.size(), 2u);
    EXPECT_EQ(link.stuffed[1], largest);
    const Bytes tooLong(140, 0x55);
    link.Feed(EncodeStuffedFrame(kZbp2ControllerStuffed, tooLong.data(), tooLong.size(), 0, true, false));
    EXPECT_EQ(link.stuffed.size(), 2u);
}

TEST(Zbp2Receive, EventFramesRaiseTheSerialLinksKindsOnly) {
    RecordingLink link;
    link.Feed(CommandFrame(kZbp2Event, EventPayload(277, 4, -1)));
    link.Feed(CommandFrame(kZbp2Event, EventPayload(272, 1, 1)));  // not a serial link's event
    link.Feed(CommandFrame(kZbp2Event, EventPayload(512, 0x01020304, 7)));
    EXPECT_EQ(link.events, (std::vector<std::vector<int32_t>>{{kEventComms, 4, -1}, {kEventDPR, 0x01020304, 7}}));
}

// Each port's sequence counter starts at the low byte of the process clock when its stack is made,
// and is a byte that wraps.
TEST(Zbp2Sequence, StartsAtTheClocksLowByteAndWraps) {
    sys::ManualClock clock(0x1234);
    sys::ScopedClock use(clock);
    RecordingLink first;
    EXPECT_EQ(first.LastSequence(), 0x34);
    clock.Set(0x21FF);
    RecordingLink second;
    EXPECT_EQ(second.LastSequence(), 0xFF);
    // A frame on a closed port still takes its number.
    const Bytes payload = {0, 1, 1, 1, 1};
    EXPECT_EQ(second.commandWithAcknowledgement(payload.data(), payload.size(), 3, nullptr, false, false),
              kErrSerialNotOpen);
    EXPECT_EQ(second.LastSequence(), 0x00);
    EXPECT_EQ(first.LastSequence(), 0x34);
}

}  // namespace
}  // namespace vm::vxl
