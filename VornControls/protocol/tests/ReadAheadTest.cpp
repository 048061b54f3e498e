// Reads sent ahead of their callers: the first run of the reads sends nothing, the kept reads go
// to the router together, and the second run takes each read's own answer in turn; whatever else
// the second run asks goes to the router as usual.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FrontSequencerTestSupport.h"

namespace vm::vorn::testing {
namespace {

constexpr KeywordId kInState = 256;
constexpr KeywordId kMoveBufferID = 340;

using ReadAheadTest = FrontSequencerTest;

// Three reads: the second answered late by the link (1092). Each takes its own answer; the late
// one its code and no value of another.
TEST_F(ReadAheadTest, ReadsGoOutTogetherAndEachTakesItsOwnAnswer) {
    ASSERT_EQ(S().BeginReadAhead(), 0);
    int32_t inputs = -1;
    int32_t moveId = -1;
    int32_t bank = -1;
    // The first run only names the reads: each answers at once, with zeros.
    EXPECT_EQ(S().GetInState(0, &inputs), 0);
    EXPECT_EQ(S().GetMoveBufferID(0, &moveId), 0);
    EXPECT_EQ(S().GetInState(1, &bank), 0);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(Sent(), 0u);

    Router().QueueWordsReply(0, {0x15});
    Router().QueueWordsReply(1092, {0x99});
    Router().QueueWordsReply(0, {7});
    ASSERT_EQ(S().SendReadAhead(), 0);
    EXPECT_EQ(Router().together, std::vector<std::size_t>{3});
    ASSERT_EQ(Sent(), 3u);
    EXPECT_EQ(Router().requests[0].header.nKeywordId, kInState);
    EXPECT_EQ(Words(0), std::vector<uint32_t>{0});
    EXPECT_EQ(Router().requests[1].header.nKeywordId, kMoveBufferID);
    EXPECT_EQ(Router().requests[2].header.nKeywordId, kInState);
    EXPECT_EQ(Words(2), std::vector<uint32_t>{1});

    EXPECT_EQ(S().GetInState(0, &inputs), 0);
    EXPECT_EQ(inputs, 0x15);
    EXPECT_EQ(S().GetMoveBufferID(0, &moveId), 1092);
    EXPECT_NE(moveId, 0x99);
    EXPECT_EQ(S().GetInState(1, &bank), 0);
    EXPECT_EQ(bank, 7);
    EXPECT_EQ(Sent(), 3u);
    EXPECT_EQ(S().EndReadAhead(), 0);

    // Afterwards every read goes to the router again.
    Router().QueueWordsReply(0, {0x16});
    EXPECT_EQ(S().GetInState(0, &inputs), 0);
    EXPECT_EQ(inputs, 0x16);
    EXPECT_EQ(Sent(), 4u);
}

// A link that sends one request at a time does not read ahead: the caller makes its reads once.
TEST_F(ReadAheadTest, ALinkThatSendsOneAtATimeDoesNotReadAhead) {
    Router().sendsTogether = false;
    EXPECT_EQ(S().BeginReadAhead(), 1062);
    Router().QueueWordsReply(0, {3});
    int32_t inputs = -1;
    EXPECT_EQ(S().GetInState(0, &inputs), 0);
    EXPECT_EQ(inputs, 3);
    EXPECT_EQ(Sent(), 1u);
    EXPECT_EQ(S().SendReadAhead(), 1223);
    EXPECT_TRUE(Router().together.empty());
}

// The runs of a caller that do not match: each row makes the first run, sends, makes the second
// run and ends; the router must have seen the requests listed ("I0" the inputs of bank 0, "M" the
// move-buffer identifier, "W" its write), in groups as listed, and every read of the second run
// must read the value the router gave for a request of its own (each reply is 100 and the
// request's position on the wire).
TEST(ReadAheadRunsTest, WhatTheFirstRunDidNotNameGoesOnItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::vector<std::string> wire;
        std::vector<std::size_t> together;
    };
    const Case cases[] = {
        {"a read the first run did not name sends it and the rest on their own",
         {"I0", "M"}, {"I2", "I0", "M"}, {"I0", "M", "I2", "I0", "M"}, {2}},
        {"a read after the named ones goes on its own",
         {"I0", "M"}, {"I0", "M", "I1"}, {"I0", "M", "I1"}, {2}},
        {"a write in the second run drops the answers not yet taken",
         {"I0", "M"}, {"I0", "W", "M"}, {"I0", "M", "W", "M"}, {2}},
        {"reads in another order are not answered out of turn",
         {"I0", "M"}, {"M", "I0"}, {"I0", "M", "M", "I0"}, {2}},
        {"a write in the first run is not sent and ends the naming",
         {"I0", "W", "M"}, {"I0", "W", "M"}, {"I0", "W", "M"}, {1}},
        {"an answer not taken is dropped at the end",
         {"I0", "I1"}, {"I0"}, {"I0", "I1"}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<RecordingRouter>();
        RecordingRouter& router = *owned;
        CICMFrontSequencer sequencer(std::move(owned));
        // Every request is answered with 100 and its position on the wire.
        for (uint32_t i = 0; i < 8; ++i) router.QueueWordsReply(0, {100 + i});
        const auto run = [&](const std::vector<std::string>& ops, std::vector<std::pair<std::string, int32_t>>* read) {
            for (const std::string& op : ops) {
                int32_t value = -1;
                if (op == "W") {
                    sequencer.SetMoveBufferID(0, 5);
                    continue;
                }
                if (op == "M") {
                    sequencer.GetMoveBufferID(0, &value);
                } else {
                    sequencer.GetInState(static_cast<int16_t>(op[1] - '0'), &value);
                }
                if (read) read->emplace_back(op, value);
            }
        };
        ASSERT_EQ(sequencer.BeginReadAhead(), 0);
        run(c.first, nullptr);
        sequencer.SendReadAhead();
        std::vector<std::pair<std::string, int32_t>> read;
        run(c.second, &read);
        sequencer.EndReadAhead();
        // After the end the same read goes to the router again.
        run({"I0"}, nullptr);

        std::vector<std::string> wire;
        for (const auto& r : router.requests) {
            if (r.header.nKeywordId == kMoveBufferID) {
                wire.push_back(r.header.bWrite ? "W" : "M");
            } else {
                wire.push_back("I" + std::to_string(r.Word(0)));
            }
        }
        std::vector<std::string> expected = c.wire;
        expected.push_back("I0");
        EXPECT_EQ(wire, expected);
        EXPECT_EQ(router.together, c.together);
        // Each read of the second run has the reply of a request of its own kind: the position
        // its value names is such a request, sent before the read was answered.
        for (const auto& [op, value] : read) {
            const int32_t at = value - 100;
            ASSERT_GE(at, 0) << op;
            ASSERT_LT(static_cast<std::size_t>(at), wire.size()) << op;
            EXPECT_EQ(wire[static_cast<std::size_t>(at)], op);
        }
    }
}

}  // namespace
}  // namespace vm::vorn::testing
