/*
 * Checks how calls on CICMFrontSequencer become requests and how replies reach the caller's
 * variables. A RecordingRouter takes the place of the link: a test queues a reply if it needs one,
 * makes the call, then inspects the recorded header fields and payload. Single words come first,
 * then strings, short lists, buffers and lists. Arguments that are refused must leave the recorded
 * requests unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {
namespace {

using testing::RecordingRouter;

class RequestBuildersTest : public ::testing::Test {
protected:
    RequestBuildersTest() {
        auto router = std::make_unique<RecordingRouter>();
        // Taken before the move in the next statement, which leaves the local unique_ptr null
        // while the router stays at the same address.
        m_router = router.get();
        m_seq = std::make_unique<CICMFrontSequencer>(std::move(router));
    }

    std::vector<uint32_t> Words(std::size_t i) const {
        std::vector<uint32_t> words;
        for (std::size_t w = 0; w < m_router->requests.at(i).WordCount(); ++w) words.push_back(m_router->requests[i].Word(w));
        return words;
    }

    // Not owned: the sequencer holds the router, so this pointer is good for as long as m_seq
    // lives.
    RecordingRouter* m_router;
    std::unique_ptr<CICMFrontSequencer> m_seq;
};

TEST_F(RequestBuildersTest, WordBuildersSendTheirHeaderAndWords) {
    int32_t l = 0;
    const struct {
        const char* name;
        std::function<int16_t(CICMFrontSequencer&)> call;
        KeywordId keyword;
        uint8_t write;
        uint8_t noResponse;
        // Signed arguments are widened with their sign, so axis -1 travels as 0xFFFFFFFF and -2 as
        // 0xFFFFFFFE. In writes the value follows the indices: SetParam2D(21, 1, 2, 9) gives 1, 2,
        // 9. SetShortList puts the count in front of its values.
        std::vector<uint32_t> words;
        uint16_t replyBytes;
        uint8_t broadcast;
    } cases[] = {
        {"GetParamNoIndex", [&](auto& s) { return s.GetParamNoIndex(10, CLongParam(&l)); }, 10, 0, 0, {}, 4, 0},
        {"GetParam", [&](auto& s) { return s.GetParam(373, 2, CLongParam(&l)); }, 373, 0, 0, {2}, 4, 0},
        {"GetParam negative axis", [&](auto& s) { return s.GetParam(373, int16_t(-1), CLongParam(&l)); }, 373, 0, 0,
         {0xFFFFFFFFu}, 4, 0},
        {"GetParam2D", [&](auto& s) { return s.GetParam2D(11, 1, 2, CLongParam(&l)); }, 11, 0, 0, {1, 2}, 4, 0},
        {"GetParam3D", [&](auto& s) { return s.GetParam3D(12, 1, 2, 3, CLongParam(&l)); }, 12, 0, 0, {1, 2, 3}, 4, 0},
        {"SetParamNoIndex", [](auto& s) { return s.SetParamNoIndex(20, 7); }, 20, 1, 0, {7}, 0, 0},
        {"SetParam", [](auto& s) { return s.SetParam(373, 2, 0x41280000); }, 373, 1, 0, {2, 0x41280000u}, 0, 0},
        {"SetParam2D", [](auto& s) { return s.SetParam2D(21, 1, 2, 9); }, 21, 1, 0, {1, 2, 9}, 0, 0},
        {"SetParam3D", [](auto& s) { return s.SetParam3D(22, 1, 2, 3, 9); }, 22, 1, 0, {1, 2, 3, 9}, 0, 0},
        {"SetParamNoIndexBroadcast", [](auto& s) { return s.SetParamNoIndexBroadcast(23, 5); }, 23, 1, 0, {5}, 0, 1},
        {"SetParamWithRetry", [](auto& s) { return s.SetParamWithRetry(24, -2, 6); }, 24, 1, 0, {0xFFFFFFFEu, 6}, 0, 0},
        {"SendCommand", [](auto& s) { return s.SendCommand(489, 1); }, 489, 1, 1, {}, 0, 0},
        {"SendCommandValue", [](auto& s) { return s.SendCommandValue(30, 4, 0); }, 30, 1, 0, {4}, 0, 0},
        {"DoProcessorReset", [](auto& s) { return s.DoProcessorReset(-3); }, 383, 1, 1, {0xFFFFFFFDu}, 0, 0},
        {"DoAbort", [](auto& s) { return s.DoAbort(); }, 1, 1, 0, {}, 0, 0},
        {"SetShortList", [](auto& s) { const int16_t v[] = {0, -1, 2}; return s.SetShortList(40, 3, v); }, 40, 1, 0,
         {3, 0, 0xFFFFFFFFu, 2}, 0, 0},
    };
    for (const auto& c : cases) {
        // Without this, requests[0] would still be the first case's request and the size check
        // would fail from the second case on.
        m_router->requests.clear();
        EXPECT_EQ(c.call(*m_seq), 0) << c.name;
        ASSERT_EQ(m_router->requests.size(), 1u) << c.name;
        const auto& r = m_router->requests[0];
        EXPECT_EQ(r.header.nKeywordId, c.keyword) << c.name;
        EXPECT_EQ(r.header.bWrite, c.write) << c.name;
        EXPECT_EQ(r.header.bNoResponse, c.noResponse) << c.name;
        EXPECT_EQ(r.header.nRequestBytes, 4 * c.words.size()) << c.name;
        EXPECT_EQ(Words(0), c.words) << c.name;
        EXPECT_EQ(r.header.nReplyBytes, c.replyBytes) << c.name;
        EXPECT_EQ(r.broadcast, c.broadcast) << c.name;
    }
}

TEST_F(RequestBuildersTest, ReadsStoreTheReplyWord) {
    float pos = 0;
    // 0x41280000 is the float 10.5 bit for bit: exponent 130 gives 2^3, the fraction gives 1.3125,
    // and 1.3125 * 8 = 10.5. The word must be reinterpreted, not converted as an integer.
    m_router->QueueWordsReply(0, {0x41280000u});
    EXPECT_EQ(m_seq->GetParam(kKeywordPos, 2, CFloatParam(&pos)), 0);
    EXPECT_EQ(pos, 10.5f);

    int16_t node = 0;
    // The high half is non-zero, so the result shows that a 16-bit read keeps the low half:
    // 0xABCD0005 gives 5.
    m_router->QueueWordsReply(0, {0xABCD0005u});
    EXPECT_EQ(m_seq->GetNode(&node), 0);
    EXPECT_EQ(node, 5);
    EXPECT_EQ(m_router->requests.back().header.nKeywordId, 353);

    int32_t platform = 0;
    m_router->QueueWordsReply(0, {29});
    EXPECT_EQ(m_seq->GetKeyword369(&platform), 0);
    EXPECT_EQ(platform, 29);
}

TEST_F(RequestBuildersTest, AFailedReadStillCallsTheStoreAndReturnsTheCode) {
    int32_t value = 12345;
    // The start value and the queued word both differ from 0, so the zero below proves that the
    // store ran and that the queued 99 did not reach it.
    m_router->QueueWordsReply(host::kErrNoLink, {99});
    EXPECT_EQ(m_seq->GetParam(5, 0, CLongParam(&value)), host::kErrNoLink);
    EXPECT_EQ(value, 0);  // overwritten with the untouched reply slot
}

TEST_F(RequestBuildersTest, StringWritesCountTheNulAndPadToAWord) {
    const struct {
        const char* text;
        // A little-endian length word that counts the NUL, then the text and NUL padded to a
        // multiple of four. "abc" needs 4 bytes and no padding; "abcd" needs 5, so three more
        // zeros follow.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"abc", {4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"abcd", {5, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        {"abcde", {6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
    };
    for (const auto& c : cases) {
        m_router->requests.clear();
        EXPECT_EQ(m_seq->SetString(50, c.text), 0);
        ASSERT_EQ(m_router->requests.size(), 1u);
        EXPECT_EQ(m_router->requests[0].request, c.bytes) << c.text;
        EXPECT_EQ(m_router->requests[0].header.bWrite, 1);
        EXPECT_EQ(m_router->requests[0].header.nReplyBytes, 0);
    }
    m_router->requests.clear();
    EXPECT_EQ(m_seq->SetParamString(829, 0, "mm"), 0);
    // The index word comes before the length here: 0, then 3 for "mm" with its NUL, then the text
    // with one byte of padding.
    EXPECT_EQ(m_router->requests[0].request, (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 'm', 'm', 0, 0}));
}

TEST_F(RequestBuildersTest, TextTooLongForOneRequestIsRefused) {
    const std::string text(70000, 'x');
    EXPECT_EQ(m_seq->SetString(50, text.c_str()), host::kErrDataStringTooLong);
    EXPECT_TRUE(m_router->requests.empty());
}

TEST_F(RequestBuildersTest, ShortListOutsideItsArrayIsRefusedUnsent) {
    // Sixteen slots, so the refusal of 13 is about the limit of 12, not about the memory behind
    // the pointer.
    int16_t values[16] = {};
    EXPECT_EQ(m_seq->SetShortList(40, 13, values), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_seq->SetShortList(40, -1, values), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_seq->SetShortList(40, 1, nullptr), host::kErrArraySizeOrPointer);
    EXPECT_TRUE(m_router->requests.empty());
    // Values run from -6 to 5. With the count in word 0 they fill words 1 to 12, making 13 * 4 =
    // 52 request bytes.
    for (int i = 0; i < 12; ++i) values[i] = static_cast<int16_t>(i - 6);
    EXPECT_EQ(m_seq->SetShortList(40, 12, values), 0);
    ASSERT_EQ(m_router->requests.size(), 1u);
    EXPECT_EQ(m_router->requests[0].header.nRequestBytes, 52);
    EXPECT_EQ(m_router->requests[0].Word(0), 12u);
    EXPECT_EQ(m_router->requests[0].Word(1), 0xFFFFFFFAu);
    EXPECT_EQ(m_router->requests[0].Word(12), 5u);
}

TEST_F(RequestBuildersTest, BufferReadsFillTheCallersBuffer) {
    uint8_t buffer[6] = {};
    // Two bytes more than asked for: the reply size stays at 6, not rounded up to a word, and the
    // buffer has no room for the surplus.
    m_router->QueueReply(0, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(m_seq->GetBuffer2D(60, 1, 2, buffer, 6), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m_router->requests[0].header.nReplyBytes, 6);
    EXPECT_EQ(Words(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(m_seq->GetBuffer(60, 0, buffer, -4), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_router->requests.size(), 1u);
}

TEST_F(RequestBuildersTest, ListReadsCopyAtMostMaxCountValues) {
    int16_t count = 0;
    int32_t values[3] = {-9, -9, -9};
    // The reply leads with a count, then the values. With a maximum of 2 the request asks for 4 +
    // 2 * 4 = 12 bytes, and two of the five values are copied; the -9 in the third slot shows
    // where copying stopped.
    m_router->QueueWordsReply(0, {5, 10, 20, 30, 40, 50});
    EXPECT_EQ(m_seq->GetList(70, 4, 2, &count, values), 0);
    EXPECT_EQ(count, 5);  // the controller's own count
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 20);
    EXPECT_EQ(values[2], -9);
    EXPECT_EQ(m_router->requests[0].header.nReplyBytes, 12);
    EXPECT_EQ(Words(0), (std::vector<uint32_t>{4}));

    m_router->QueueWordsReply(0, {3, 1, 2, 3});
    // A maximum of 0 is valid and asks for the count word alone, leaving the array as the earlier
    // read left it.
    EXPECT_EQ(m_seq->GetList(70, 0, 0, &count, values), 0);
    EXPECT_EQ(m_router->requests[1].header.nReplyBytes, 4);
    EXPECT_EQ(values[0], 10);

    // Unlike the target of GetParam, the caller's count survives a failed list read.
    count = 77;
    m_router->QueueWordsReply(host::kErrNoLink, {1, 1});
    EXPECT_EQ(m_seq->GetList(70, 0, 2, &count, values), host::kErrNoLink);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(m_seq->GetList(70, 0, -1, &count, values), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_router->requests.size(), 3u);
}

}  // namespace
}  // namespace vm::vorn
