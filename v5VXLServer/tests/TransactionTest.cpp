/*
 * Pins the bytes a link sends for one command and the way it reads the answer, using a scripted
 * link in place of real hardware. A test queues a raw reply, or a transport failure, fills in a
 * header and calls transmitICMCommand, then checks the return code, the caller's reply buffer and
 * the packet the link recorded. Redirects and the controller target are state of the link, so they
 * shape every later packet until they are popped. Replies must be queued before the call that
 * consumes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::CScriptedLink;

// Reads a little-endian 16-bit field and does no bounds check, so the tests assert the packet's
// size before they use it on later offsets.
uint16_t Half(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Fills in only the reply side and leaves the write, no-reply and request fields at their
// defaults. The header keeps a pointer to the caller's buffer, which has to outlive the
// transaction.
ICMFrontStruct Read(uint16_t keyword, void* reply, uint16_t capacity) {
    ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.nReplyBytes = capacity;
    h.pReply = reply;
    return h;
}

TEST(TransactionTest, PlainReadOfKeyword369) {
    CScriptedLink link;
    // The first four bytes are the status header and the other four are the data. 369 is 0x171,
    // hence 71 01 at the front of the packet.
    link.QueueReply({0, 0, 0, 0, 0x0C, 0x00, 0x00, 0x80});
    uint8_t reply[4] = {};
    ICMFrontStruct h = Read(369, reply, 4);
    EXPECT_EQ(link.transmitICMCommand(&h, 0), 0);
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x71, 0x01, 0x00, 0xFF}));
    EXPECT_EQ(sent[0].timeoutMs, 0u);
    EXPECT_EQ(reply[0], 0x0C);
    EXPECT_EQ(reply[3], 0x80);
}

TEST(TransactionTest, TwoRedirectsWrapTheCommandOutermostFirst) {
    CScriptedLink link;
    RedirectRecord r1{1, 5};
    RedirectRecord r2{2, 7};
    link.doPushRedirect(&r1);
    link.doPushRedirect(&r2);
    const uint8_t word[4] = {6, 0, 0, 0};
    ICMFrontStruct h;
    h.nKeywordId = 259;
    h.bWrite = 1;
    h.nRequestBytes = 4;
    h.pRequest = word;
    // One status header with flag 0x08 for each redirect passed, then the final header without it.
    // A write brings no data back.
    link.QueueReply({0x08, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(link.transmitICMCommand(&h, 0), 0);
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& p = sent[0].bytes;
    // Two levels of 12 bytes, the command's 4-byte header and 4 request bytes: 2 x 12 + 4 + 4 =
    // 32.
    ASSERT_EQ(p.size(), 32u);
    // {807, 8, 0xFF, bus, node, time-out, request bytes + 4} per level
    const uint16_t levels[2][4] = {{1, 5, 4000, 8}, {2, 7, 2000, 8}};
    for (int level = 0; level < 2; ++level) {
        const size_t at = 12 * static_cast<size_t>(level);
        EXPECT_EQ(Half(p, at), 807);
        EXPECT_EQ(p[at + 2], 8);
        EXPECT_EQ(p[at + 3], 0xFF);
        for (int f = 0; f < 4; ++f) EXPECT_EQ(Half(p, at + 4 + 2 * f), levels[level][f]) << level << "/" << f;
    }
    EXPECT_EQ(Half(p, 24), 259);
    EXPECT_EQ(p[26], 1);  // write
    EXPECT_EQ(p[27], 0xFF);
    EXPECT_EQ(p[28], 6);
    // The link itself waits as long as the outermost level, whose time-out is 2000 ms above that
    // of the level inside it.
    EXPECT_EQ(sent[0].timeoutMs, 4000u);

    // Popping goes back to the plain packet.
    link.doPopRedirect();
    link.doPopRedirect();
    link.doPopRedirect();  // empty list, target 0: nothing happens
    EXPECT_EQ(link.transmitICMCommand(&h, 0), 0);
    EXPECT_EQ(link.Sent()[1].bytes.size(), 8u);
}

TEST(TransactionTest, ControllerTargetAndNoReplyFlagsInHeaders) {
    CScriptedLink link;
    EXPECT_EQ(link.setControllerTarget(0x103), 0);
    EXPECT_EQ(link.GetControllerTarget(), 3);
    RedirectRecord r{4, 9};
    link.doPushRedirect(&r);

    // Sleeping moves this clock instead of blocking, and it starts at 0, so NowMs reads directly
    // as the length of the pause. It is declared before the scope that installs it and so outlives
    // it.
    sys::ManualClock clock(0, /*sleepAdvances=*/true);
    sys::ScopedClock use(clock);
    ICMFrontStruct h;
    h.nKeywordId = 383;
    h.bWrite = 1;
    h.bNoResponse = 1;
    link.QueueReply({0xEE});  // ignored: nothing is parsed after a no-reply request
    // If the single queued byte were parsed, the result would be 1034, as for any reply shorter
    // than a status header.
    EXPECT_EQ(link.transmitICMCommand(&h, 0), 0);
    EXPECT_EQ(clock.NowMs(), 20u);  // the pause after a no-reply request
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].noReply, 1);
    // 10 is 8 for the redirect plus 2 for no reply. The command's own flags sit at 12 + 2 = 14,
    // behind the redirect level.
    EXPECT_EQ(sent[0].bytes[2], 10);                // redirect flags with no reply
    EXPECT_EQ(sent[0].bytes[14], 3 | 1 | 2);        // target | write | no reply

    // The first pop clears the target and keeps the redirect; the second drops the redirect.
    link.doPopRedirect();
    EXPECT_EQ(link.GetControllerTarget(), 0);
    h.bNoResponse = 0;
    link.transmitICMCommand(&h, 0);
    EXPECT_EQ(link.Sent()[1].bytes.size(), 16u);
    EXPECT_EQ(link.Sent()[1].bytes[14], 1);
    link.doPopRedirect();
    link.transmitICMCommand(&h, 0);
    EXPECT_EQ(link.Sent()[2].bytes.size(), 4u);
}

TEST(TransactionTest, ReplyParsing) {
    struct Case {
        const char* what;
        Bytes raw;
        uint16_t capacity;
        int16_t code;
        size_t copied;
    };
    // Each status header is four bytes: flags in the first, where 0x08 means another header
    // follows, and a signed code in the upper half. In the first case the outer code is 0, so
    // parsing goes on to 0x003B, which is 59. A missing or cut header gives 1034, and data beyond
    // the capacity gives 1101 with nothing copied.
    const Case cases[] = {
        {"move buffer full after a passed level", {0x08, 0x55, 0, 0, 0x00, 0x55, 0x3B, 0x00}, 4, 59, 0},
        {"first failing level wins", {0x08, 0, 0x05, 0, 0x00, 0, 0x3B, 0}, 4, 5, 0},
        {"negative status", {0, 0, 0xFF, 0xFF}, 4, -1, 0},
        {"two bytes", {0, 0}, 4, 1034, 0},
        {"empty reply", {}, 4, 1034, 0},
        {"level flag without a final header", {0x08, 0, 0, 0}, 4, 1034, 0},
        {"header cut short", {0x08, 0, 0, 0, 0, 0}, 4, 1034, 0},
        {"too much data", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 4, 1101, 0},
        {"less data than room", {0, 0, 0, 0, 9, 9}, 8, 0, 2},
        {"status only", {0, 0, 0, 0}, 8, 0, 0},
        {"data after a passed level", {0x08, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}, 4, 0, 4},
    };
    for (const Case& c : cases) {
        CScriptedLink link;
        link.QueueReply(c.raw);
        uint8_t reply[8];
        // The fill pattern shows any byte written past the expected count, including on the
        // failing cases, which must leave the buffer alone.
        std::memset(reply, 0xAA, sizeof reply);
        ICMFrontStruct h = Read(100, reply, c.capacity);
        EXPECT_EQ(link.transmitICMCommand(&h, 0), c.code) << c.what;
        for (size_t i = 0; i < sizeof reply; ++i) {
            // The data is the tail of the raw reply: in the last case 12 - 4 = 8, so copying
            // starts after both status headers.
            if (i < c.copied)
                EXPECT_EQ(reply[i], c.raw[c.raw.size() - c.copied + i]) << c.what;
            else
                EXPECT_EQ(reply[i], 0xAA) << c.what << " byte " << i;
        }
    }
}

TEST(TransactionTest, TransportFailuresBroadcastsAndBadHeaders) {
    CScriptedLink link;
    uint8_t reply[4] = {1, 2, 3, 4};
    ICMFrontStruct h = Read(369, reply, 4);
    link.QueueFailure(1092);
    EXPECT_EQ(link.transmitICMCommand(&h, 0), 1092);
    EXPECT_EQ(reply[0], 1);  // untouched

    link.QueueReply({0, 0, 0x3B, 0});
    EXPECT_EQ(link.transmitICMCommand(&h, 1), 0);  // a broadcast's reply is not looked at
    EXPECT_EQ(link.Sent().back().broadcast, 1);

    // Header checks come before any traffic, so the count taken here must not move through the
    // five refused calls. Sizes are judged as signed 16-bit values, which makes 0x8000 negative
    // too, and a non-zero size needs a buffer.
    const size_t before = link.SentCount();
    ICMFrontStruct negative = Read(369, reply, 0xFFFC);  // -4 read as signed
    EXPECT_EQ(link.transmitICMCommand(&negative, 0), 1066);
    ICMFrontStruct noBuffer = Read(369, nullptr, 4);
    EXPECT_EQ(link.transmitICMCommand(&noBuffer, 0), 1066);
    ICMFrontStruct badRequest;
    badRequest.nKeywordId = 1;
    badRequest.nRequestBytes = 0x8000;
    badRequest.pRequest = reply;
    EXPECT_EQ(link.transmitICMCommand(&badRequest, 0), 1066);
    ICMFrontStruct missingRequest;
    missingRequest.nRequestBytes = 4;
    EXPECT_EQ(link.transmitICMCommand(&missingRequest, 0), 1066);
    EXPECT_EQ(link.transmitICMCommand(nullptr, 0), 1066);
    EXPECT_EQ(link.SentCount(), before);  // nothing sent

    // Only the recorded time-out matters in these two calls, so their results are not checked.
    ICMFrontStruct timed = Read(973, reply, 4);
    link.transmitICMCommand(&timed, 0);
    EXPECT_EQ(link.Sent().back().timeoutMs, 6000u);  // the keyword's time-out
    ICMFrontStruct outside = Read(0x8001, reply, 4);
    link.transmitICMCommand(&outside, 0);
    EXPECT_EQ(link.Sent().back().timeoutMs, 0u);
}

TEST(TransactionTest, StatusSnapshotIsOneBatchRead) {
    CScriptedLink link;
    Bytes raw = {0, 0, 0, 0};
    // In order: three positions and three idle words, three modes, three adc values and the input
    // word. Floats travel as their bit patterns, so 0x3F800000 is 1.0.
    const uint32_t values[13] = {0x3F800000, 0x40000000, 0, 1, 0, 7, 2, 3, 4, 0x3F000000, 0, 0, 0x55};
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) raw.push_back(0);  // item word
        for (int i = 0; i < 4; ++i) raw.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    link.QueueReply(raw);
    float pos[3] = {};
    BOOL32 idle[3] = {};
    int32_t mode[3] = {};
    float adc[3] = {};
    int32_t in = 0;
    EXPECT_EQ(link.getStatusSnapshot(pos, idle, mode, adc, &in), 0);
    EXPECT_FLOAT_EQ(pos[0], 1.0f);
    EXPECT_FLOAT_EQ(pos[1], 2.0f);
    EXPECT_EQ(idle[0], 1);
    EXPECT_EQ(idle[1], 0);
    // The raw word is 7: any non-zero value is reported as 1.
    EXPECT_EQ(idle[2], 1);
    EXPECT_EQ(mode[2], 4);
    EXPECT_FLOAT_EQ(adc[0], 0.5f);
    EXPECT_EQ(in, 0x55);
    const auto sent = link.Sent();
    const Bytes& p = sent[0].bytes;
    // After the 4-byte header come one word and 13 items of 8 bytes: 4 + 13 x 8 = 108. The last
    // item therefore starts at 4 + 4 + 12 x 8 = 104.
    ASSERT_EQ(p.size(), 4u + 108u);
    EXPECT_EQ(Half(p, 0), 1003);
    EXPECT_EQ(p[4], 14);
    EXPECT_EQ(Half(p, 8), 373);
    EXPECT_EQ(Half(p, 4 + 4 + 12 * 8), 256);
}

}  // namespace
}  // namespace vm::vxl
