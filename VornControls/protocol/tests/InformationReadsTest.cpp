// The status and information reads of the front sequencer: request, reply size and which results
// are written on failure.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

// Puts a sequencer on top of a recording router, so a test can queue the reply, call one read and
// then look at the request that went out.
class InformationReadsTest : public ::testing::Test {
protected:
    InformationReadsTest() {
        auto router = std::make_unique<RecordingRouter>();
        // The raw pointer has to be taken before the move, which leaves the local pointer null.
        // The sequencer owns the router from then on, so m_router is valid only as long as
        // m_sequencer lives.
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }
    // Checks the last request: keyword, read, its words and the reply size.
    void ExpectRead(KeywordId keyword, const std::vector<uint32_t>& words, uint16_t replyBytes) {
        // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
        ASSERT_FALSE(Router().requests.empty());
        const auto& r = Router().requests.back();
        EXPECT_EQ(keyword, r.header.nKeywordId);
        EXPECT_EQ(0, r.header.bWrite);
        std::vector<uint32_t> sent;
        for (std::size_t i = 0; i < r.WordCount(); ++i) sent.push_back(r.Word(i));
        EXPECT_EQ(words, sent) << keyword;
        EXPECT_EQ(replyBytes, r.header.nReplyBytes) << keyword;
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

TEST_F(InformationReadsTest, TheAsyncErrorRecordIsWrittenInPlace) {
    // 26 words of four bytes give the 104 bytes of reply size checked below, and the last word is
    // 25 * 3 = 75.
    std::vector<uint32_t> reply(26);
    for (uint32_t i = 0; i < 26; ++i) reply[i] = i * 3;
    Router().QueueWordsReply(0, reply);
    int32_t record[26] = {};
    EXPECT_EQ(0, S().GetAsyncError(record));
    ExpectRead(25, {}, 104);
    EXPECT_EQ(75, record[25]);

    // A failed read leaves the record as the transport left it.
    Router().QueueReply(1010);
    // -7 is neither zero nor a value of the first reply, so a cleared record or a stale copy would
    // both show.
    for (int& r : record) r = -7;
    EXPECT_EQ(1010, S().GetAsyncError(record));
    EXPECT_EQ(-7, record[0]);
    EXPECT_EQ(-7, record[25]);

    // The write uses the same keyword as the read, with the write flag set and the 26 words as its
    // data.
    for (int i = 0; i < 26; ++i) record[i] = i;
    EXPECT_EQ(0, S().SetAsyncError(record));
    const auto& w = Router().requests.back();
    EXPECT_EQ(25, w.header.nKeywordId);
    EXPECT_EQ(1, w.header.bWrite);
    ASSERT_EQ(26u, w.WordCount());
    EXPECT_EQ(25u, w.Word(25));
}

TEST_F(InformationReadsTest, ReadsWhoseResultsAreAlwaysWritten) {
    // A failing controller: the "always" results become zero (the buffer the operation cleared).
    Router().QueueReply(1010);
    // Starting at 9 shows that the zeros after the failure were really stored.
    int16_t axis = 9, type = 9, ticks = 9;
    int32_t code = 9, seconds = 9;
    EXPECT_EQ(1010, S().GetErrorLogEntry(4, &axis, &type, &code, &seconds, &ticks));
    ExpectRead(512, {4}, 20);
    EXPECT_EQ(0, axis);
    EXPECT_EQ(0, seconds);

    // The 16-bit results take the low half of their word: 0x10003 gives 3 and 0x20007 gives 7,
    // while the code and the seconds keep all 32 bits.
    Router().QueueWordsReply(0, {0x10003, 2, 0x1234, 99, 0x20007});
    EXPECT_EQ(0, S().GetErrorLogEntry(4, &axis, &type, &code, &seconds, &ticks));
    EXPECT_EQ(3, axis);
    EXPECT_EQ(2, type);
    EXPECT_EQ(0x1234, code);
    EXPECT_EQ(99, seconds);
    EXPECT_EQ(7, ticks);

    // Real numbers travel as their bit pattern in a reply word, not as converted integers.
    Router().QueueWordsReply(0, {FloatBits(1.5f), FloatBits(-2.f), FloatBits(8.f)});
    float def = 0, lo = 0, hi = 0;
    EXPECT_EQ(0, S().GetAutotuneParamLimits(3, &def, &lo, &hi));
    ExpectRead(597, {3}, 12);
    EXPECT_EQ(1.5f, def);
    EXPECT_EQ(-2.f, lo);
    EXPECT_EQ(8.f, hi);

    Router().QueueWordsReply(0, {1, 2, 3, 4});
    int32_t connect[4] = {};
    EXPECT_EQ(0, S().GetConnectInfo(1, 5, connect));
    ExpectRead(99, {1, 5}, 16);
    EXPECT_EQ(4, connect[3]);

    Router().QueueWordsReply(0, {1, 2, 3, 4, 5, 6, 7});
    int32_t cpld[7] = {};
    EXPECT_EQ(0, S().GetCPLDInfo(2, cpld));
    ExpectRead(539, {2}, 28);
    EXPECT_EQ(7, cpld[6]);
}

TEST_F(InformationReadsTest, ReadsWhoseResultsAreWrittenOnlyOnSuccess) {
    // -1 marks a result that was not touched; after the failed call it must still be there.
    int16_t size = -1, base = -1, channels = -1;
    Router().QueueReply(66);
    EXPECT_EQ(66, S().GetCommsMapInfo(&size, &base, &channels));
    EXPECT_EQ(-1, size);
    // The second word is wider than its result: 0x10020 is cut to 0x20, which is 32.
    Router().QueueWordsReply(0, {100, 0x10020, 8});
    EXPECT_EQ(0, S().GetCommsMapInfo(&size, &base, &channels));
    ExpectRead(789, {}, 12);
    EXPECT_EQ((std::vector<int16_t>{100, 32, 8}), (std::vector<int16_t>{size, base, channels}));

    int32_t rxc = -1, rxd = -1, txc = -1, txd = -1;
    float rxf = -1, txf = -1;
    Router().QueueReply(66);
    EXPECT_EQ(66, S().GetBusCommandTelegram(1, &rxc, &rxd, &rxf, &txc, &txd, &txf));
    EXPECT_EQ(-1, rxc);
    Router().QueueWordsReply(0, {1, 2, FloatBits(3.f), 4, 5, FloatBits(6.f)});
    EXPECT_EQ(0, S().GetBusCommandTelegram(1, &rxc, &rxd, &rxf, &txc, &txd, &txf));
    ExpectRead(759, {1}, 24);
    EXPECT_EQ(3.f, rxf);
    EXPECT_EQ(5, txd);
    EXPECT_EQ(6.f, txf);

    int16_t modes = -1, count = -1;
    // The second argument picks the keyword: FALSE asks with 690 and a non-zero value with 720.
    // The second call passes 5, so a comparison with TRUE would fail here.
    Router().QueueWordsReply(0, {3, 16});
    EXPECT_EQ(0, S().GetBusProcessDataInfo(0, FALSE, &modes, &count));
    ExpectRead(690, {0}, 8);
    Router().QueueWordsReply(0, {3, 16});
    EXPECT_EQ(0, S().GetBusProcessDataInfo(0, 5, &modes, &count));
    ExpectRead(720, {0}, 8);
    EXPECT_EQ(16, count);

    std::string text = "kept";
    Router().QueueReply(66);
    EXPECT_EQ(66, S().GetDiagnosticIndexedString(1, 2, text));
    EXPECT_EQ("kept", text);
    // The text ends at the first zero byte, so the x behind it is dropped, although the request
    // offers room for 1024 bytes.
    Router().QueueReply(0, {'o', 'k', 0, 'x'});
    EXPECT_EQ(0, S().GetDiagnosticIndexedString(1, 2, text));
    ExpectRead(806, {1, 2}, 1024);
    EXPECT_EQ("ok", text);
}

TEST_F(InformationReadsTest, BusMessagesKeepToTheCallersCount) {
    // The reply announces 7 data bytes, but the caller has room for 4. The request therefore asks
    // for 3 + 4 words, 28 bytes, and the count comes back as 4. Each data word carries one byte in
    // its low end: 0x1A1 gives 0xA1.
    Router().QueueWordsReply(0, {500, 0x10033, 7, 0x1A1, 0x1B2, 0x1C3, 0x1D4, 0xE5, 0xF6, 0x17});
    int32_t time = 0;
    int16_t identifier = 0, count = 0;
    // The fifth byte is a guard: 0xEE must survive, or the read has written past the caller's
    // count.
    uint8_t data[5] = {0, 0, 0, 0, 0xEE};
    EXPECT_EQ(0, S().GetBusMessageInfo(2, &time, &identifier, &count, 4, data));
    ExpectRead(981, {2}, 28);
    EXPECT_EQ(500, time);
    EXPECT_EQ(0x33, identifier);
    EXPECT_EQ(4, count);
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0xEE}), std::vector<uint8_t>(data, data + 5));
}

TEST_F(InformationReadsTest, EchoTestAndDualPortMemory) {
    EXPECT_EQ(0, S().DoCommsEchoTest());
    const auto& r = Router().requests.back();
    EXPECT_EQ(487, r.header.nKeywordId);
    EXPECT_EQ(1, r.header.bWrite);
    // The reply is as long as the request: 250 words of four bytes.
    EXPECT_EQ(1000, r.header.nReplyBytes);
    ASSERT_EQ(250u, r.WordCount());
    EXPECT_EQ(250u, r.Word(0));
    EXPECT_EQ(1u, r.Word(249));

    // The dual-port memory values are written and read back without a request, so the count below
    // is still the one from the echo test.
    EXPECT_EQ(0, S().SetDPRLong(12, 34));
    EXPECT_EQ(0, S().SetDPRFloat(13, 2.5f));
    int32_t l = 0;
    float f = 0;
    EXPECT_EQ(0, S().GetDPRLong(12, &l));
    EXPECT_EQ(0, S().GetDPRFloat(13, &f));
    EXPECT_EQ(34, l);
    EXPECT_EQ(2.5f, f);
    EXPECT_EQ(1u, Router().requests.size());  // no ICM requests
}

}  // namespace
}  // namespace vm::vorn::testing
