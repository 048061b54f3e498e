// PLC tasks, the error string and lists, list parameters and network variables in several values:
// their requests, which results a failure leaves alone, and counts the controller reports that do
// not fit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"

namespace vm::vorn::testing {
namespace {

// Runs the front sequencer on a recording router: a test queues the controller's replies, makes a
// call, and then compares the recorded request and the results. Replies are used up in the order
// they were queued, so each has to be queued before the call that takes it; with none queued a
// call gets code 0. The sequencer owns the router, and the fixture keeps a plain pointer to it for
// queueing and reading. Expect looks at the newest request alone, so it must follow its call
// before another one is sent.
class ListOperationsTest : public ::testing::Test {
protected:
    ListOperationsTest() {
        auto router = std::make_unique<RecordingRouter>();
        // Taken before the move below, which leaves the local pointer empty.
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }
    // The last request: keyword, write flag, words and reply size.
    void Expect(KeywordId keyword, bool write, const std::vector<uint32_t>& words, uint16_t replyBytes = 0) {
        // back() on an empty list is undefined, so this stops the helper first; it leaves only
        // Expect, and the test itself goes on.
        ASSERT_FALSE(Router().requests.empty());
        const auto& r = Router().requests.back();
        EXPECT_EQ(keyword, r.header.nKeywordId);
        EXPECT_EQ(write ? 1 : 0, r.header.bWrite);
        std::vector<uint32_t> sent;
        for (std::size_t i = 0; i < r.WordCount(); ++i) sent.push_back(r.Word(i));
        EXPECT_EQ(words, sent) << keyword;
        EXPECT_EQ(replyBytes, r.header.nReplyBytes) << keyword;
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

TEST_F(ListOperationsTest, PLCTasks) {
    // An enable flag of -1 goes as the byte 0xFF.
    ASSERT_EQ(0, S().SetPLCTask(3, static_cast<uint8_t>(-1), 1, -2, 3, 4, 5, 6, 7));
    Expect(1016, true, {3, 0xFF, 1, 0xFFFFFFFEu, 3, 4, 5, 6, 7});

    // A first word of -1 enables a task but does not make its data valid.
    Router().QueueWordsReply(0, {0xFFFFFFFFu, 1, 0xFFFE, 3, 4, 5, 6, 0x10007});
    uint8_t enable = 0;
    int16_t v[7] = {};
    ASSERT_EQ(0, S().GetPLCTask(3, &enable, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
    Expect(1016, false, {3}, 32);
    EXPECT_EQ(1, enable);
    // The results are 16 bits wide and take the low half of each reply word: 0xFFFE becomes -2 and
    // 0x10007 becomes 7.
    EXPECT_EQ((std::vector<int16_t>{1, -2, 3, 4, 5, 6, 7}), std::vector<int16_t>(v, v + 7));

    // The first word counts as signed here: data is valid only above zero, so 0xFFFFFFFF, which is
    // -1, and 0 give FALSE, while 0x7FFFFFFF still gives TRUE.
    const struct {
        uint32_t first;
        BOOL valid;
    } cases[] = {{0xFFFFFFFFu, FALSE}, {0, FALSE}, {1, TRUE}, {0x7FFFFFFF, TRUE}};
    for (const auto& c : cases) {
        Router().QueueWordsReply(0, {c.first, 9, 8, 7, 6, 5});
        // 2 is neither TRUE nor FALSE, so a result that was not written would fail the comparison.
        BOOL valid = 2;
        ASSERT_EQ(0, S().GetPLCTaskData(2, &valid, &v[0], &v[1], &v[2], &v[3], &v[4]));
        Expect(607, false, {2}, 24);
        EXPECT_EQ(c.valid, valid) << c.first;
        EXPECT_EQ(5, v[4]);
    }
    // The results are written also after a failure: zeros from the cleared reply.
    Router().QueueReply(1010);
    // Set to 1, with v[6] still 7 from the first call, so that the zeros below can only come from
    // this call.
    enable = 1;
    EXPECT_EQ(1010, S().GetPLCTask(3, &enable, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]));
    EXPECT_EQ(0, enable);
    EXPECT_EQ(0, v[6]);
}

TEST_F(ListOperationsTest, TheErrorStringAndErrorLists) {
    std::vector<uint8_t> text(1024, 'e');
    // The text ends at the first NUL, after five letters, although more letters follow it in the
    // reply.
    text[5] = 0;
    Router().QueueReply(0, text);
    std::string message = "old";
    ASSERT_EQ(0, S().GetErrString(message));
    Expect(934, false, {}, 1024);
    EXPECT_EQ("eeeee", message);
    Router().QueueReply(0, std::vector<uint8_t>(1024, 'f'));  // no NUL: the whole buffer
    ASSERT_EQ(0, S().GetErrString(message));
    EXPECT_EQ(std::string(1024, 'f'), message);
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetErrString(message));
    // A failed call leaves the caller's string as it was.
    EXPECT_EQ(std::string(1024, 'f'), message);

    Router().QueueWordsReply(0, {7, 0xFFFFFFFFu, 9});
    int32_t errors[3] = {};
    ASSERT_EQ(0, S().GetErrorList(2, 70000, 3, errors));
    Expect(955, false, {2, 70000, 3}, 12);
    EXPECT_EQ((std::vector<int32_t>{7, -1, 9}), std::vector<int32_t>(errors, errors + 3));
    EXPECT_EQ(1066, S().GetErrorList(2, 0, -1, errors));
    // 20000 entries of four bytes would be 80000 bytes, beyond what the 16-bit reply size can
    // express.
    EXPECT_EQ(1066, S().GetErrorList(2, 0, 20000, errors));  // more than one reply holds
    EXPECT_EQ(1066, S().GetErrorList(2, 0, 3, nullptr));
}

TEST_F(ListOperationsTest, ListParametersTakeOnlyWhatFitsTheCallersArray) {
    // The first reply word is the entry count; it goes into the first element and the entries
    // follow. An array of 4 thus has room for 3 entries: a count of 3 fills it, and a count of 4
    // gives 1066 but still stores what fits. A negative count stores nothing and is no error.
    const struct {
        const char* what;
        std::vector<uint32_t> reply;
        int16_t count;
        int16_t code;
        std::vector<int16_t> values;  // the caller's array afterwards
    } cases[] = {
        {"count and entries", {2, 0xFFFF, 5}, 4, 0, {2, -1, 5, 99}},
        {"a full array", {3, 1, 2, 3}, 4, 0, {3, 1, 2, 3}},
        {"more than the array holds", {4, 1, 2, 3}, 4, 1066, {4, 1, 2, 3}},
        {"a negative count", {0xFFFFFFFFu}, 2, 0, {99, 99}},
        {"no room for the count", {}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Router().QueueWordsReply(0, c.reply);
        // The 99s show which elements were left alone. For a count of 0 the data pointer may be
        // null, and the call still has to succeed.
        std::vector<int16_t> values(static_cast<std::size_t>(c.count), 99);
        EXPECT_EQ(c.code, S().GetListOf(5, -6, c.count, values.data()));
        // Each 16-bit element takes a full word on the wire, so the reply size is four bytes per
        // element, count included.
        Expect(1027, false, {5, 0xFFFFFFFAu}, static_cast<uint16_t>(4 * c.count));
        EXPECT_EQ(c.values, values);
    }
    const int16_t values[] = {1, -1};
    ASSERT_EQ(0, S().SetListOf(5, 6, 2, values));
    Expect(1027, true, {5, 6, 2, 1, 0xFFFFFFFFu});

    // Seven words and a label of 64 bytes: 28 + 64 = 92. Only the words at bytes 0, 8 and 20 are
    // set, so a result read from a neighbouring word would differ.
    std::vector<uint8_t> data(92, 0);
    PutWordLE(data.data(), 5);
    PutWordLE(data.data() + 8, 0xFFFF);
    PutWordLE(data.data() + 20, 4);
    std::fill(data.begin() + 28, data.end(), 'L');  // a label of 64 bytes without a NUL
    Router().QueueReply(0, data);
    // isFloat starts at 1 so that the 0 from the reply shows; the reply's 5 for supported has to
    // come back as plain 1.
    uint8_t supported = 0, isFloat = 1;
    int16_t enumeration = 0, low = 0, high = 0, type = 0;
    std::string label;
    ASSERT_EQ(0, S().GetListData(7, 8, &supported, &isFloat, &enumeration, &low, &high, &type, label));
    Expect(1017, false, {7, 8}, 92);
    EXPECT_EQ((std::vector<int>{1, 0, -1, 0, 0, 4}), (std::vector<int>{supported, isFloat, enumeration, low, high, type}));
    EXPECT_EQ(std::string(64, 'L'), label);
}

TEST_F(ListOperationsTest, NetworkVariablesInSeveralValues) {
    Router().QueueWordsReply(0, {FloatBits(1.5f), FloatBits(-2.f)});
    float floats[2] = {};
    ASSERT_EQ(0, S().GetNetFloatMultiple(-3, 2, floats));
    Expect(1144, false, {0xFFFFFFFDu, 2}, 8);
    EXPECT_EQ(-2.f, floats[1]);
    Router().QueueWordsReply(0, {5, 0xFFFFFFFFu});
    int32_t longs[2] = {};
    ASSERT_EQ(0, S().GetNetIntegerMultiple(4, 2, longs));
    Expect(1145, false, {4, 2}, 8);
    EXPECT_EQ(-1, longs[1]);
    // Sends back the values just read, so reading and writing must agree on the bit patterns.
    ASSERT_EQ(0, S().SetNetFloatMultiple(4, 2, floats));
    Expect(1144, true, {4, 2, FloatBits(1.5f), FloatBits(-2.f)});
    ASSERT_EQ(0, S().SetNetIntegerMultiple(4, 2, longs));
    Expect(1145, true, {4, 2, 5, 0xFFFFFFFFu});

    // Written only on success.
    Router().QueueReply(1010);
    // A marker that has to survive the failed read.
    longs[0] = 42;
    EXPECT_EQ(1010, S().GetNetIntegerMultiple(4, 2, longs));
    EXPECT_EQ(42, longs[0]);

    // A bad count or array: 1066 and nothing sent.
    const std::size_t sent = Router().requests.size();
    // 32000 is a valid int16_t, but at four bytes a value it would need 128000 bytes.
    for (const int16_t count : {int16_t{0}, int16_t{-1}, int16_t{32000}}) {
        EXPECT_EQ(1066, S().GetNetFloatMultiple(1, count, floats)) << count;
        EXPECT_EQ(1066, S().SetNetIntegerMultiple(1, count, longs)) << count;
    }
    EXPECT_EQ(1066, S().GetNetIntegerMultiple(1, 2, nullptr));
    EXPECT_EQ(1066, S().SetNetFloatMultiple(1, 2, nullptr));
    EXPECT_EQ(sent, Router().requests.size());
}

}  // namespace
}  // namespace vm::vorn::testing
