// Tables, moves, presets, program variables, cam tables and arc moves of the front sequencer, as
// the requests they send.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

// A request as keyword, write flag and words.
struct Sent {
    KeywordId keyword;
    uint8_t write;
    // The payload as 32-bit words; negative numbers appear sign-extended and floats as their bit
    // patterns.
    std::vector<uint32_t> words;
    // Compares the words in full, length included, so a missing or extra word fails a test.
    bool operator==(const Sent&) const = default;
};

// GoogleTest prints a failed comparison with this operator, which it finds because it stands in
// the same namespace as Sent.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << s.keyword << (s.write ? " write {" : " read {");
    for (uint32_t w : s.words) os << w << ",";
    return os << "}";
}

// Floats are expected by bit pattern: F(3) is 0x40400000, not the word 3, which keeps a count sent
// as a float apart from one sent as an integer.
uint32_t F(float f) { return FloatBits(f); }

// The sequencer owns the recording router and m_router only points into it. A test queues replies
// where it needs other than success, calls the sequencer and then takes the requests with
// Requests().
class MotionOperationsTest : public ::testing::Test {
protected:
    MotionOperationsTest() {
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }
    // Returns the requests since the last call in sending order and clears the router's list. Each
    // comparison therefore covers just the calls made in between, and references into the old list
    // are no longer valid afterwards.
    std::vector<Sent> Requests() {
        std::vector<Sent> out;
        for (const auto& r : m_router->requests) {
            Sent s{r.header.nKeywordId, r.header.bWrite, {}};
            for (std::size_t i = 0; i < r.WordCount(); ++i) s.words.push_back(r.Word(i));
            out.push_back(s);
        }
        m_router->requests.clear();
        return out;
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

// 500 values go as 240, 240 and 20. Each request has four words before its values; the third is
// the index of the block's first value and the fourth is the number of values in the block.
TEST_F(MotionOperationsTest, TableDataGoesInBlocksOf240) {
    std::vector<int32_t> values(500);
    for (int i = 0; i < 500; ++i) values[i] = i;
    EXPECT_EQ(0, S().SetTableData(3, 7, 0, values));
    const auto sent = Requests();
    ASSERT_EQ(3u, sent.size());
    const uint32_t starts[] = {0, 240, 480};
    const uint32_t counts[] = {240, 240, 20};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(476, sent[b].keyword);
        EXPECT_EQ(1, sent[b].write);
        ASSERT_EQ(4 + counts[b], sent[b].words.size());
        EXPECT_EQ((std::vector<uint32_t>{3, 7, starts[b], counts[b]}), std::vector<uint32_t>(sent[b].words.begin(), sent[b].words.begin() + 4));
        // Every value equals its index, so the first one in a block must equal the block's start:
        // 0, 240, 480.
        EXPECT_EQ(starts[b], sent[b].words[4]);  // the first value of the block
    }
    // No values still send one empty block; a failing block ends the transfer.
    EXPECT_EQ(0, S().SetTableData(1, 2, 5, {}));
    EXPECT_EQ((std::vector<Sent>{{476, 1, {1, 2, 5, 0}}}), Requests());
    Router().QueueReply(0);
    Router().QueueReply(59);
    // The second block is refused and the third is not sent. 59 is the move-buffer-full code, but
    // a table transfer hands it back instead of trying again.
    EXPECT_EQ(59, S().SetTableData(3, 7, 0, values));
    EXPECT_EQ(2u, Requests().size());
}

TEST_F(MotionOperationsTest, CountedTablesSizeSendAndStart) {
    const float a = 1.5f, b = 2.5f, c = 3.5f, x = 7.f, y = 8.f, z = 9.f;
    // The leading 3 is the count of values after it. It belongs to the table and is sent with it,
    // as a float, which makes a size of 4.
    const std::vector<float> forward = {3, a, b, c};
    // This array has no count of its own; the one in forward applies to it too, so it needs at
    // least three values.
    const std::vector<float> reverse = {x, y, z};
    // The full tables first write a size (127) and then the data (476) for each array, and end
    // with one start request such as 235. An empty optional array still gets its size request,
    // with 0, but no data request. The segments differ: they size for count + 1, send only the
    // values after the count, at the given start 5, and have no start request. The cam box data
    // ends with request 107, which carries the five leading arguments.
    struct Case {
        const char* what;
        std::function<int16_t(CICMFrontSequencer&)> call;
        std::vector<Sent> sent;
    } cases[] = {
        {"precision table, both directions", [&](CICMFrontSequencer& s) { return s.PrecisionTable(1, forward, reverse); },
         {{127, 1, {1, 5, 4}}, {476, 1, {1, 5, 0, 4, F(3), F(a), F(b), F(c)}}, {127, 1, {1, 6, 3}},
          {476, 1, {1, 6, 0, 3, F(x), F(y), F(z)}}, {235, 1, {1}}}},
        {"precision table, forward only", [&](CICMFrontSequencer& s) { return s.PrecisionTable(1, forward, {}); },
         {{127, 1, {1, 5, 4}}, {476, 1, {1, 5, 0, 4, F(3), F(a), F(b), F(c)}}, {127, 1, {1, 6, 0}}, {235, 1, {1}}}},
        {"spline table", [&](CICMFrontSequencer& s) { return s.SplineTable(0, forward, reverse, {}); },
         {{127, 1, {0, 2, 4}}, {476, 1, {0, 2, 0, 4, F(3), F(a), F(b), F(c)}}, {127, 1, {0, 3, 3}},
          {476, 1, {0, 3, 0, 3, F(x), F(y), F(z)}}, {127, 1, {0, 4, 0}}, {236, 1, {0}}}},
        {"cam table without lengths",
         [](CICMFrontSequencer& s) { return s.CamTable(2, std::vector<float>{3, 10, 20, 30}, {}); },
         {{127, 1, {2, 0, 4}}, {476, 1, {2, 0, 0, 4, F(3), F(10), F(20), F(30)}}, {127, 1, {2, 1, 0}}, {234, 1, {2}}}},
        {"spline segment", [&](CICMFrontSequencer& s) { return s.SplineSegment(0, 1, 5, std::vector<float>{2, a, b}); },
         {{127, 1, {0, 9, 3}}, {476, 1, {0, 9, 5, 2, F(a), F(b)}}}},
        {"cam segment", [](CICMFrontSequencer& s) { return s.CamSegment(0, 1, 5, std::vector<float>{2, 0.5f, 0.25f}); },
         {{127, 1, {0, 12, 3}}, {476, 1, {0, 12, 5, 2, F(0.5f), F(0.25f)}}}},
        {"cam box data", [](CICMFrontSequencer& s) { return s.CamBoxData(1, 2, 3, 4, 5, std::vector<float>{1, 6}); },
         {{127, 1, {1, 13, 2}}, {476, 1, {1, 13, 0, 2, F(1), F(6)}}, {107, 1, {1, 2, 3, 4, 5}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.call(S())) << c.what;
        // Compares the whole sequence, so the order of size, data and start counts as well; a
        // start sent ahead of its data would fail.
        EXPECT_EQ(c.sent, Requests()) << c.what;
    }
}

TEST_F(MotionOperationsTest, CountsThatDoNotFitTheArraysSendNothing) {
    // A valid array, with a count of 3 and three values after it, so the 1140 for a segment start
    // of 0 comes from the start alone.
    const std::vector<float> three = {3, 1, 2, 3};
    // A count has to be covered by the values that really follow it: 3 with two values behind it
    // is refused, as is a second array of two values next to a count of 3. Axis lists end at 12
    // entries. The negative vector count comes with null arrays, so it has to be refused before
    // they are read.
    struct Case {
        const char* what;
        std::function<int16_t(CICMFrontSequencer&)> call;
        int16_t code;
    } cases[] = {
        {"count beyond the array", [](CICMFrontSequencer& s) { return s.CamTable(0, std::vector<float>{3, 1, 2}, {}); }, 1066},
        {"no array", [](CICMFrontSequencer& s) { return s.PrecisionTable(0, {}, {}); }, 1066},
        {"negative count", [](CICMFrontSequencer& s) { return s.SplineTable(0, std::vector<float>{-1}, {}, {}); }, 1066},
        {"second array too short", [&](CICMFrontSequencer& s) { return s.PrecisionTable(0, three, std::vector<float>{1, 2}); }, 1066},
        {"segment start 0", [&](CICMFrontSequencer& s) { return s.CamSegment(0, 1, 0, three); }, 1140},
        {"spline segment start 0", [&](CICMFrontSequencer& s) { return s.SplineSegment(0, 1, 0, three); }, 1140},
        {"multi-move count beyond", [](CICMFrontSequencer& s) { return s.SetMultipleInterpolatedMoves(std::vector<float>{9, 1}); }, 1066},
        {"13 axes", [](CICMFrontSequencer& s) { return s.GetOkToLoadMove(std::vector<int16_t>(13, 0)); }, 1066},
        {"negative vector count", [](CICMFrontSequencer& s) { return s.VectorA(-1, nullptr, nullptr); }, 1066},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, c.call(S())) << c.what;
        // All arrays are checked before the first request. A second array that is too short must
        // not leave the first table already resized or filled on the controller.
        EXPECT_TRUE(Requests().empty()) << c.what;
    }
}

TEST_F(MotionOperationsTest, MultipleMovesDependOnTheBuild) {
    const std::vector<float> data = {2, 4, 5};
    // The data {2, 4, 5} is a count of 2 and two values, sent as three values from index 0.
    const std::vector<uint32_t> table = {0, 7, 0, 3, F(2), F(4), F(5)};
    // The reply to the first request, a read of keyword 0, decides the path. For 5301 the table is
    // sized, filled and then started with 729.
    Router().QueueWordsReply(0, {5301});
    EXPECT_EQ(0, S().SetMultipleInterpolatedMoves(data));
    EXPECT_EQ((std::vector<Sent>{{0, 0, {}}, {127, 1, {0, 7, 3}}, {476, 1, table}, {729, 1, {}}}), Requests());
    // From this reply on the data request alone is expected, without the size before it or the 729
    // after it.
    Router().QueueWordsReply(0, {5302});
    EXPECT_EQ(0, S().SetMultipleInterpolatedMoves(data));
    EXPECT_EQ((std::vector<Sent>{{0, 0, {}}, {476, 1, table}}), Requests());
    // When that first read fails its code is returned and no table data goes out, since the path
    // is not known.
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().SetMultipleInterpolatedMoves(data));
    EXPECT_EQ(1u, Requests().size());
}

TEST_F(MotionOperationsTest, MovesAndPresetsAreOneWriteEach) {
    const int16_t axes[] = {0, 1};
    const float positions[] = {10.5f, -2.f};
    // The vector moves send the count, then all axes, then all positions, not pairs.
    // GetOkToLoadMove is a write despite its name, and it has a fixed length: the count and 12
    // axis words, the unused ones zero, so two axes are followed by ten zeros.
    struct Case {
        const char* what;
        std::function<int16_t(CICMFrontSequencer&)> call;
        Sent sent;
    } cases[] = {
        {"vector A", [&](CICMFrontSequencer& s) { return s.VectorA(2, axes, positions); }, {505, 1, {2, 0, 1, F(10.5f), F(-2.f)}}},
        {"vector R", [&](CICMFrontSequencer& s) { return s.VectorR(2, axes, positions); }, {506, 1, {2, 0, 1, F(10.5f), F(-2.f)}}},
        {"move pulse out", [](CICMFrontSequencer& s) { return s.SetMovePulseOutX(1, 2, 300); }, {737, 1, {1, 2, 300}}},
        {"move out X", [](CICMFrontSequencer& s) { return s.SetMoveOutX(1, 3, 1); }, {738, 1, {1, 3, 1}}},
        {"move out", [](CICMFrontSequencer& s) { return s.SetMoveOut(-1, 1, 0xFF); }, {739, 1, {0xFFFFFFFFu, 1, 0xFF}}},
        {"ok to load", [](CICMFrontSequencer& s) { return s.GetOkToLoadMove(std::vector<int16_t>{4, 5}); },
         {556, 1, {2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"preset move A", [](CICMFrontSequencer& s) { return s.PresetMoveA(1, 2, 3.f, 4.f, 5.f, 6.f); },
         {1031, 1, {1, 2, F(3), F(4), F(5), F(6)}}},
        {"preset move R", [](CICMFrontSequencer& s) { return s.PresetMoveR(1, 2, 3.f, 4.f, 5.f, 6.f); },
         {1032, 1, {1, 2, F(3), F(4), F(5), F(6)}}},
        {"preset jog", [](CICMFrontSequencer& s) { return s.PresetJog(1, 2, 4.f, 5.f, 6.f); }, {1033, 1, {1, 2, F(4), F(5), F(6)}}},
        {"preset home", [](CICMFrontSequencer& s) { return s.PresetHome(1, 2, 3, 4.f, 5.f, 6.f); },
         {1034, 1, {1, 2, 3, F(4), F(5), F(6)}}},
        {"preset speed", [](CICMFrontSequencer& s) { return s.PresetSpeedRef(1, 2, 4.f, 5.f, 6.f); }, {1036, 1, {1, 2, F(4), F(5), F(6)}}},
        {"preset torque", [](CICMFrontSequencer& s) { return s.PresetTorqueRef(1, 2, 4.f, 5.f, 6.f); }, {1037, 1, {1, 2, F(4), F(5), F(6)}}},
        {"circle A", [](CICMFrontSequencer& s) { return s.CircleA(0, 1, 2.f, 3.f, 90.f); }, {89, 1, {0, 1, F(2), F(3), F(90)}}},
        {"circle R", [](CICMFrontSequencer& s) { return s.CircleR(0, 1, 2.f, 3.f, 90.f); }, {90, 1, {0, 1, F(2), F(3), F(90)}}},
        {"helix A", [](CICMFrontSequencer& s) { return s.HelixA(0, 1, 2, 2.f, 3.f, 90.f, 4.f); },
         {726, 1, {0, 1, 2, F(2), F(3), F(90), F(4)}}},
        {"helix R", [](CICMFrontSequencer& s) { return s.HelixR(0, 1, 2, 2.f, 3.f, 90.f, 4.f); },
         {727, 1, {0, 1, 2, F(2), F(3), F(90), F(4)}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.call(S())) << c.what;
        // Comparing with a list of one also proves that nothing else was sent before or after the
        // write.
        EXPECT_EQ(std::vector<Sent>{c.sent}, Requests()) << c.what;
    }
}

TEST_F(MotionOperationsTest, MovesWaitWhileTheMoveBufferIsFull) {
    // Without a retry callback a move is tried again until the controller takes it.
    Router().QueueReply(host::kErrMoveBufferFull);
    Router().QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(0, S().CircleR(0, 1, 2.f, 3.f, 90.f));
    // Two refusals and the attempt that is accepted.
    EXPECT_EQ(3u, Requests().size());
    Router().QueueReply(host::kErrMoveBufferFull);
    const int16_t axes[] = {0};
    const float positions[] = {1.f};
    EXPECT_EQ(0, S().VectorA(1, axes, positions));
    EXPECT_EQ(2u, Requests().size());
    // A preset is not a move: 59 is its answer.
    Router().QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(host::kErrMoveBufferFull, S().PresetJog(1, 2, 4.f, 5.f, 6.f));
    // A single request: the preset returned the code at once instead of waiting.
    EXPECT_EQ(1u, Requests().size());
}

TEST_F(MotionOperationsTest, StaticHandlesAndDetails) {
    Router().QueueWordsReply(0, {0xABCD});
    int32_t handle = 0;
    EXPECT_EQ(0, S().GetStaticHandle("main", "x", &handle));
    EXPECT_EQ(0xABCD, handle);
    // Refers into the router's list and must not be used after the Requests() call below, which
    // clears that list.
    const auto& r = Router().requests.at(0);
    EXPECT_EQ(625, r.header.nKeywordId);
    EXPECT_EQ(0, r.header.bWrite);
    // After the first word the names start on word boundaries. "main" and its NUL need five bytes,
    // so the task name takes bytes 4 to 11 and the variable starts at byte 12.
    const std::vector<uint8_t> expected = {7, 0, 0, 0, 'm', 'a', 'i', 'n', 0, 0, 0, 0, 'x', 0, 0, 0};
    EXPECT_EQ(expected, r.request);
    // Called only to empty the list, so that the next request is again at index 0.
    Requests();

    // A task name of 3 characters: its NUL ends word 1, the variable starts at word 2; the request
    // keeps its (3 + 2) / 4 + 3 words.
    EXPECT_EQ(0, S().GetStaticHandle("abc", "vw", &handle));
    // (3 + 2) / 4 + 3 is 4 in integer arithmetic, so 16 bytes. The variable with its padding ends
    // at byte 11, and the last word stays zero.
    EXPECT_EQ((std::vector<uint8_t>{7, 0, 0, 0, 'a', 'b', 'c', 0, 'v', 'w', 0, 0, 0, 0, 0, 0}),
              Router().requests.at(0).request);
    Requests();

    // The first and last results are 16 bits wide and take the low half of their words: 0x10002
    // gives 2 and 0x30005 gives 5. The three between take the whole word.
    Router().QueueWordsReply(0, {0x10002, 40, 100, 8, 0x30005});
    int16_t type = 0, value5 = 0;
    int32_t size = 0, address1 = 0, address2 = 0;
    EXPECT_EQ(0, S().GetStaticDetails(0xABCD, &type, &size, &address1, &address2, &value5));
    EXPECT_EQ(2, type);
    EXPECT_EQ(40, size);
    EXPECT_EQ(100, address1);
    EXPECT_EQ(8, address2);
    EXPECT_EQ(5, value5);
    EXPECT_EQ((std::vector<Sent>{{626, 0, {0xABCD}}}), Requests());
}

TEST_F(MotionOperationsTest, VariableDataMovesInChunksOf200) {
    // 450 values come as 200, 200 and 50. Each reply starts with the number of values it holds.
    for (uint32_t n : {200u, 200u, 50u}) {
        std::vector<uint32_t> reply = {n};
        // The values start at 1000 again in every reply, so values[200] being 1000 shows that the
        // second chunk was stored right behind the first.
        for (uint32_t i = 0; i < n; ++i) reply.push_back(i + 1000);
        Router().QueueWordsReply(0, reply);
    }
    std::vector<int32_t> values(450, -1);
    EXPECT_EQ(0, S().GetVariableData(64, 3, values));
    const auto sent = Requests();
    ASSERT_EQ(3u, sent.size());
    // Each request names the chunk, counted from 0, and the full count of 450, not what is left.
    for (uint32_t chunk = 0; chunk < 3; ++chunk)
        EXPECT_EQ((Sent{627, 0, {64, 3, chunk, 450}}), sent[chunk]);
    EXPECT_EQ(1000, values[0]);
    EXPECT_EQ(1199, values[199]);
    EXPECT_EQ(1000, values[200]);
    EXPECT_EQ(1049, values[449]);

    // A reply of more than asked for, or of nothing (which would never end), is refused.
    for (uint32_t n : {3u, 0u}) {
        Router().QueueWordsReply(0, {n, 1, 2, 3});
        // Filled with -1 to show that a refused reply stores nothing, not even the two values that
        // would have fitted.
        std::vector<int32_t> two(2, -1);
        EXPECT_EQ(host::kErrArraySizeOrPointer, S().GetVariableData(64, 3, two)) << n;
        EXPECT_EQ((std::vector<int32_t>{-1, -1}), two) << n;
    }
    Requests();

    std::vector<int32_t> out(250);
    for (int i = 0; i < 250; ++i) out[i] = i;
    Router().QueueReply(148);  // an underrun is not a failure
    // The 148 answers the first chunk only; the second must still be sent and the call must return
    // 0.
    EXPECT_EQ(0, S().SetVariableData(64, 3, 250, out));
    const auto writes = Requests();
    ASSERT_EQ(2u, writes.size());
    // Five words come before the values: the two leading arguments, the chunk number, the total of
    // 250 and the size of this chunk. The sixth is already the first value, and as each value
    // equals its index it is 0 here and 200 in the second chunk.
    EXPECT_EQ((std::vector<uint32_t>{64, 3, 0, 250, 200, 0}), std::vector<uint32_t>(writes[0].words.begin(), writes[0].words.begin() + 6));
    EXPECT_EQ((std::vector<uint32_t>{64, 3, 1, 250, 50, 200}), std::vector<uint32_t>(writes[1].words.begin(), writes[1].words.begin() + 6));
    // The five leading words and 200 values.
    EXPECT_EQ(205u, writes[0].words.size());
    Router().QueueReply(3);
    // Any other code, unlike 148, ends the transfer: it is returned and the second chunk is not
    // sent.
    EXPECT_EQ(3, S().SetVariableData(64, 3, 250, out));
    EXPECT_EQ(1u, Requests().size());
}

}  // namespace
}  // namespace vm::vorn::testing
