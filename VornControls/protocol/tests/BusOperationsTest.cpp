// Field-bus and node operations: their request words (every 16-bit argument sign-extended), the
// node scan's ranges, the process-data side flag, the counted replies, the bus cycle rate's
// conversion and the results written always or only on success.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FrontSequencerTestSupport.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn::testing {
namespace {

using BusOperationsTest = FrontSequencerTest;

// Node 0 asks for the whole range of the bus: 2 to 126 on bus 1, 1 to 63 on buses 0 and 2. Another
// node number is asked alone, even a negative one, so -3 gives the single request word 0xFFFFFFFD.
TEST_F(BusOperationsTest, NodeScanCoversTheBusRangeAndStopsAtTheFirstFailure) {
    const struct {
        int16_t bus;
        int16_t node;
        uint32_t first;
        uint32_t last;
    } cases[] = {{1, 0, 2, 126}, {0, 0, 1, 63}, {2, 0, 1, 63}, {2, 7, 7, 7}, {-1, -3, 0xFFFFFFFDu, 0xFFFFFFFDu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bus) + "," + std::to_string(c.node));
        // Words(i) and Sent() index the recorded requests from the start, so each case needs an
        // empty list. No reply is queued here; the router then answers 0, which lets the scan run
        // to its end.
        Router().requests.clear();
        ASSERT_EQ(0, S().DoNodeScan(c.bus, c.node));
        // The difference is taken unsigned and then counted inclusively: 126 - 2 + 1 = 125
        // requests for bus 1, and 0 + 1 = 1 for the case where both ends are 0xFFFFFFFD.
        ASSERT_EQ(static_cast<std::size_t>(static_cast<int32_t>(c.last - c.first) + 1), Sent());
        for (std::size_t i = 0; i < Sent(); ++i) {
            EXPECT_EQ(355, Router().requests[i].header.nKeywordId);
            EXPECT_EQ(1, Router().requests[i].header.bWrite);
            EXPECT_EQ((std::vector<uint32_t>{static_cast<uint32_t>(static_cast<int32_t>(c.bus)),
                                             c.first + static_cast<uint32_t>(i)}),
                      Words(i));
        }
    }

    // The third node fails: its code comes back and no further node is asked.
    Router().requests.clear();
    // The replies are used in order: nodes 2 and 3 answer 0 and node 4 answers 1010. That makes
    // three requests, the last with the words {1, 4}.
    Router().QueueReply(0);
    Router().QueueReply(0);
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().DoNodeScan(1, 0));
    EXPECT_EQ(3u, Sent());
    EXPECT_EQ((std::vector<uint32_t>{1, 4}), Words(2));
}

// Each call is held against the exact words it sends. Arrays follow their count, so two node types
// go out as 2, 0x191, 0xFFFFFFFF. The side flag is inverted on the wire: TRUE is sent as 0 and
// FALSE as 1. MAC bytes are widened without a sign, so 0xFF stays 0xFF, unlike the 16-bit
// arguments, where -4 becomes 0xFFFFFFFC.
TEST_F(BusOperationsTest, WritesSendTheirIndicesAndValues) {
    const int32_t types[] = {0x191, -1};
    const int32_t map[] = {0x60000108, 7};
    const int16_t nodes[] = {3, -4};
    const uint8_t mac[] = {0x00, 0x1B, 0xFF, 0x80, 0x7F, 0x01};
    const struct {
        const char* name;
        // The lambdas capture the arrays above by reference, so they may only be called while this
        // test body runs.
        std::function<int16_t()> call;
        KeywordId keyword;
        std::vector<uint32_t> words;
    } cases[] = {
        {"extended node types", [&] { return S().SetNodeTypeExtended(1, 2, 2, types); }, 1000,
         {1, 2, 2, 0x191, 0xFFFFFFFFu}},
        {"remote object", [&] { return S().SetRemoteObject(1, 2, 0x6040, -1, 3, -9); }, 402,
         {1, 2, 0x6040, 0xFFFFFFFFu, 3, 0xFFFFFFF7u}},
        {"remote PDO out", [&] { return S().DoRemotePDOOut(1, 0x201, 8, 5, -6); }, 793,
         {1, 0x201, 8, 5, 0xFFFFFFFAu}},
        {"mapped device", [&] { return S().SetMappedDevice(1, 2, 3, 4, -5); }, 910, {1, 2, 3, 4, 0xFFFFFFFBu}},
        {"mapped remote device", [&] { return S().SetMappedRemoteDevice(1, 2, 3, 4, 5, 6); }, 987,
         {1, 2, 3, 4, 5, 6}},
        {"map config, receive side", [&] { return S().SetBusPDOMapConfig(1, 2, TRUE, 3, 4, 5); }, 884,
         {1, 2, 0, 3, 4, 5}},
        {"map config, send side", [&] { return S().SetBusPDOMapConfig(1, 2, FALSE, 3, 4, 5); }, 884,
         {1, 2, 1, 3, 4, 5}},
        {"map content", [&] { return S().SetBusPDOMapContent(1, 2, FALSE, 3, 4, 2, map); }, 886,
         {1, 2, 1, 3, 4, 2, 0x60000108, 7}},
        {"multiplexed cycle", [&] { return S().SetBusMuxCycleConfig(1, 2, 4, 2, nodes); }, 998,
         {1, 2, 4, 2, 3, 0xFFFFFFFCu}},
        {"capture parameter object", [&] { return S().SetCaptureModeParameterObject(1, 2, 3, 0x2000, 1, 7); }, 1010,
         {1, 2, 3, 0x2000, 1, 7}},
        {"MAC address, a byte a word", [&] { return S().SetMACAddress(mac); }, 880, {0, 0x1B, 0xFF, 0x80, 0x7F, 1}},
        {"bidirectional motor", [&] { return S().mmSetBiDirectionalMotor(3, 1, -1, 500, TRUE); }, 695,
         {3, 1, 0xFFFFFFFFu, 500, 1}},
        {"unidirectional motor", [&] { return S().mmSetUniDirectionalMotor(3, 1, 0, 500, FALSE); }, 696,
         {3, 1, 0, 500, 0}},
        {"motor pair", [&] { return S().mmSetMotorPair(3, 1, 1, 100, 200, TRUE); }, 697, {3, 1, 1, 100, 200, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, c.call());
        // The flag true stands for a write. No reply size is given, as these calls take back only
        // a code.
        Expect(c.keyword, true, c.words);
    }
}

TEST_F(BusOperationsTest, RemoteObjectStringsCarryTheirLengthAndNul) {
    // Four indices, the length with its NUL, the characters and a word beginning with NUL.
    ASSERT_EQ(0, S().SetRemoteObjectString(1, 2, 0x1008, 0, "abcd"));
    // "abcd" and its NUL are 5 bytes, one more than a word holds, so a second word carries the NUL
    // alone.
    Expect(868, true, {1, 2, 0x1008, 0, 5, GetWordLE(reinterpret_cast<const uint8_t*>("abcd")), 0});
    ASSERT_EQ(0, S().SetRemoteObjectString(1, 2, 3, 4, "abcde"));
    // With 6 bytes the second word holds 'e' in its low byte and the NUL above it, which makes the
    // word equal to 'e'.
    Expect(868, true, {1, 2, 3, 4, 6, GetWordLE(reinterpret_cast<const uint8_t*>("abcd")), 'e'});
    ASSERT_EQ(0, S().SetRemoteObjectString(1, 2, 3, 4, nullptr));
    // A null string is sent like an empty one: length 1 and one zero word.
    Expect(868, true, {1, 2, 3, 4, 1, 0});

    // The read hands the caller's buffer to the transaction.
    Router().QueueReply(0, {'n', 'o', 'd', 'e', 0});
    // The filler leaves no NUL at index 4, so the comparison with "node" passes only if the
    // reply's own NUL is copied too.
    char text[8] = "#######";
    ASSERT_EQ(0, S().GetRemoteObjectString(1, 2, 0x1008, 0, text, 8));
    // The buffer size of 8 is the reply room in bytes and is not among the request words.
    Expect(868, false, {1, 2, 0x1008, 0}, 8);
    EXPECT_STREQ("node", text);
    EXPECT_EQ(1066, S().GetRemoteObjectString(1, 2, 0x1008, 0, nullptr, 8));
}

TEST_F(BusOperationsTest, ReadsTakeTheLowHalvesOnSuccessOnly) {
    // -7 appears in none of the replies below, so a result that was not written would show.
    int16_t a = -7, b = -7, c = -7, d = -7, e = -7;
    // Only the low 16 bits count: 0x10001 gives 1 and 0xFFFF gives -1. The room of 12 bytes is one
    // word for each of the three results.
    Router().QueueWordsReply(0, {0x10001, 0xFFFF, 3});
    ASSERT_EQ(0, S().GetMappedDevice(-1, 2, &a, &b, &c));
    Expect(910, false, {0xFFFFFFFFu, 2}, 12);
    EXPECT_EQ((std::vector<int16_t>{1, -1, 3}), (std::vector<int16_t>{a, b, c}));

    Router().QueueWordsReply(0, {1, 2, 3, 4});
    ASSERT_EQ(0, S().GetMappedRemoteDevice(5, 6, &a, &b, &c, &d));
    Expect(987, false, {5, 6}, 16);
    EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), (std::vector<int16_t>{a, b, c, d}));

    Router().QueueWordsReply(0, {8, 9});
    ASSERT_EQ(0, S().GetBusPDOMapConfig(1, 2, TRUE, 3, &a, &b));
    Expect(884, false, {1, 2, 0, 3}, 8);
    EXPECT_EQ(8, a);
    EXPECT_EQ(9, b);
    // Nothing is queued for this call, as only the inverted flag in its request matters; a and b
    // are not looked at again before the next reply fills them.
    ASSERT_EQ(0, S().GetBusPDOMapConfig(1, 2, FALSE, 3, &a, &b));
    Expect(884, false, {1, 2, 1, 3}, 8);

    Router().QueueWordsReply(0, {1, 2, 0x2000, 4, 5});
    ASSERT_EQ(0, S().GetCaptureModeParameterObject(3, &a, &b, &c, &d, &e));
    Expect(1010, false, {3}, 20);
    EXPECT_EQ((std::vector<int16_t>{1, 2, 0x2000, 4, 5}), (std::vector<int16_t>{a, b, c, d, e}));

    // Each word gives one byte, its lowest, so 0x100 arrives as 0.
    Router().QueueWordsReply(0, {0x100, 0x1B, 0xFF, 0x80, 0x7F, 1});
    uint8_t mac[6] = {};
    ASSERT_EQ(0, S().GetMACAddress(mac));
    Expect(880, false, {}, 24);
    EXPECT_EQ((std::vector<uint8_t>{0, 0x1B, 0xFF, 0x80, 0x7F, 1}), std::vector<uint8_t>(mac, mac + 6));

    // This result is 32 bits wide and keeps the whole word.
    Router().QueueWordsReply(0, {0x12345678});
    int32_t value = 0;
    ASSERT_EQ(0, S().GetRemotePDOIn(1, 0x181, -1, &value));
    Expect(792, false, {1, 0x181, 0xFFFFFFFFu}, 4);
    EXPECT_EQ(0x12345678, value);

    Router().QueueWordsReply(0, {7, 8, 9});
    int32_t types[3] = {};
    ASSERT_EQ(0, S().GetNodeTypeExtended(1, 2, 3, types));
    // The caller's count of 3 is not sent; it only sets the reply room, 3 words or 12 bytes.
    Expect(1000, false, {1, 2}, 12);
    EXPECT_EQ((std::vector<int32_t>{7, 8, 9}), std::vector<int32_t>(types, types + 3));

    // A failure leaves every result alone.
    a = b = c = d = e = -7;
    value = -7;
    uint8_t macBefore[6] = {9, 9, 9, 9, 9, 9};
    // The calls share the same variables, so one check after the loop shows that none of them
    // wrote a result on failure.
    const std::function<int16_t()> failing[] = {
        [&] { return S().GetMappedDevice(1, 2, &a, &b, &c); },
        [&] { return S().GetMappedRemoteDevice(1, 2, &a, &b, &c, &d); },
        [&] { return S().GetBusPDOMapConfig(1, 2, TRUE, 3, &a, &b); },
        [&] { return S().GetCaptureModeParameterObject(1, &a, &b, &c, &d, &e); },
        [&] { return S().GetMACAddress(macBefore); },
        [&] { return S().GetRemotePDOIn(1, 2, 3, &value); },
    };
    for (const auto& call : failing) {
        Router().QueueReply(1010);
        EXPECT_EQ(1010, call());
    }
    EXPECT_EQ((std::vector<int16_t>{-7, -7, -7, -7, -7}), (std::vector<int16_t>{a, b, c, d, e}));
    EXPECT_EQ(-7, value);
    EXPECT_EQ(9, macBefore[0]);
}

TEST_F(BusOperationsTest, RemoteObjectAndCaptureInfoAreWrittenWhateverTheCode) {
    // The full word is taken as signed, so 0xFFFFFFF0 reads as -16. That also leaves a nonzero
    // value for the failing call below to overwrite.
    Router().QueueWordsReply(0, {0xFFFFFFF0u});
    int32_t value = 0;
    ASSERT_EQ(0, S().GetRemoteObject(1, 2, 0x6041, 0, 6, &value));
    Expect(402, false, {1, 2, 0x6041, 0, 6}, 4);
    EXPECT_EQ(-16, value);
    // This reply has a code but no words. The result is still stored and becomes 0, so callers
    // must look at the code before they use the value.
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetRemoteObject(1, 2, 0x6041, 0, 6, &value));
    EXPECT_EQ(0, value);

    // The low half of 0x10003 is 3.
    Router().QueueWordsReply(0, {500, 0x10003});
    int16_t points = -7, first = -7;
    ASSERT_EQ(0, S().GetCaptureInfo(&points, &first));
    Expect(83, false, {}, 8);
    EXPECT_EQ(500, points);
    EXPECT_EQ(3, first);
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetCaptureInfo(&points, &first));
    EXPECT_EQ(0, points);
    EXPECT_EQ(0, first);
}

TEST_F(BusOperationsTest, CountedRepliesMustFitTheCallersRoom) {
    // Process-data map content: {n, n values}.
    Router().QueueWordsReply(0, {2, 0x60000108, 0x60410010});
    int16_t count = -7;
    int32_t values[3] = {0, 0, -7};
    ASSERT_EQ(0, S().GetBusPDOMapContent(1, 2, TRUE, 3, 4, &count, 3, values));
    // Room for 3 values asks for 4 words, 16 bytes, because the count comes first.
    Expect(886, false, {1, 2, 0, 3, 4}, 16);
    EXPECT_EQ(2, count);
    // Only the two counted values are copied; the third slot keeps its -7.
    EXPECT_EQ((std::vector<int32_t>{0x60000108, 0x60410010, -7}), std::vector<int32_t>(values, values + 3));
    // More than the room: 1066 and nothing copied.
    Router().QueueWordsReply(0, {4, 1, 2, 3});
    // Both are reset because the successful call above filled them.
    count = -7;
    values[0] = -7;
    EXPECT_EQ(1066, S().GetBusPDOMapContent(1, 2, TRUE, 3, 4, &count, 3, values));
    EXPECT_EQ(-7, count);
    EXPECT_EQ(-7, values[0]);

    // Multiplexed cycle: {ratio, n, n nodes}; the ratio is written before the count is checked.
    Router().QueueWordsReply(0, {4, 2, 0x10003, 5});
    int16_t ratio = -7, nodes[3] = {0, 0, -7};
    ASSERT_EQ(0, S().GetBusMuxCycleConfig(1, 2, &ratio, &count, 3, nodes));
    // Ratio, count and three nodes make 5 words, 20 bytes.
    Expect(998, false, {1, 2}, 20);
    EXPECT_EQ(4, ratio);
    EXPECT_EQ(2, count);
    EXPECT_EQ((std::vector<int16_t>{3, 5, -7}), std::vector<int16_t>(nodes, nodes + 3));
    Router().QueueWordsReply(0, {6, 4, 1, 2, 3});
    ratio = count = nodes[0] = -7;
    EXPECT_EQ(1066, S().GetBusMuxCycleConfig(1, 2, &ratio, &count, 3, nodes));
    // A refused reply still changes the ratio, while the count and the nodes keep their old
    // values.
    EXPECT_EQ(6, ratio);
    EXPECT_EQ(-7, count);
    EXPECT_EQ(-7, nodes[0]);

    // Counts of the caller that no request can carry.
    const std::size_t sent = Sent();
    EXPECT_EQ(1066, S().GetBusPDOMapContent(1, 2, TRUE, 3, 4, &count, -1, values));
    EXPECT_EQ(1066, S().SetBusPDOMapContent(1, 2, TRUE, 3, 4, 2, nullptr));
    EXPECT_EQ(1066, S().SetBusMuxCycleConfig(1, 2, 3, -1, nodes));
    EXPECT_EQ(1066, S().GetNodeTypeExtended(1, 2, -1, values));
    EXPECT_EQ(1066, S().SetMACAddress(nullptr));
    EXPECT_EQ(sent, Sent());
}

// Rate and period convert through 1000000 / x, rounded to the nearest whole number. A round trip
// need not be exact: rate 32767 is written as period 31 (30.52 rounded), and period 31 reads back
// as 32258.
TEST_F(BusOperationsTest, TheBusCycleRateIsTheRoundedInverseOfThePeriod) {
    // Writes: the period in microseconds through the parameter write.
    const struct {
        int16_t rate;
        uint32_t period;
    } writes[] = {{1000, 1000}, {1, 1000000}, {3, 333333}, {7, 142857}, {32767, 31}};
    for (const auto& w : writes) {
        ASSERT_EQ(0, S().SetBusCycleRate(2, w.rate));
        Expect(919, true, {2, w.period});
    }
    // Reads: the rate of the period, halves up.
    const struct {
        // Period 2000000 gives exactly 0.5 and rounds up to 1; 3000000 gives a third and reads as
        // 0 with a success code.
        uint32_t period;
        int16_t rate;
    } reads[] = {{1000, 1000}, {1000000, 1}, {2000000, 1}, {3000000, 0}, {31, 32258}, {400, 2500}};
    for (const auto& r : reads) {
        Router().QueueWordsReply(0, {r.period});
        int16_t rate = -7;
        ASSERT_EQ(0, S().GetBusCycleRate(2, &rate)) << r.period;
        Expect(919, false, {2}, 4);
        EXPECT_EQ(r.rate, rate) << r.period;
    }

    // A rate or period with no counterpart in 1 to 32767 is refused rather than sent or truncated.
    const std::size_t sent = Sent();
    // Code 3 comes back without a request being sent.
    EXPECT_EQ(3, S().SetBusCycleRate(2, 0));
    EXPECT_EQ(3, S().SetBusCycleRate(2, -5));
    EXPECT_EQ(sent, Sent());
    // Here the transaction itself succeeds and the refusal comes from the converted value: period
    // 30 would be 33333, above what an int16_t holds, while 31 still fits. The caller's rate stays
    // untouched.
    for (const uint32_t period : {0u, 0xFFFFFFFFu, 3u, 30u}) {
        Router().QueueWordsReply(0, {period});
        int16_t rate = -7;
        EXPECT_EQ(3, S().GetBusCycleRate(2, &rate)) << period;
        EXPECT_EQ(-7, rate);
    }
    // A failed transaction passes on its own code, not 3, and also leaves the rate alone.
    Router().QueueReply(1010);
    int16_t rate = -7;
    EXPECT_EQ(1010, S().GetBusCycleRate(2, &rate));
    EXPECT_EQ(-7, rate);
}

}  // namespace
}  // namespace vm::vorn::testing
