// Values of the API definition table: the requests by family, index and arguments, the extended read
// with its limits, and counts the controller reports beyond the caller's room.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn::testing {
namespace {

// Runs a real CICMFrontSequencer on top of a recording router. Tests queue replies in the router
// first, then call the sequencer and look at the requests the router kept.
class APIValuesTest : public ::testing::Test {
protected:
    APIValuesTest() {
        auto router = std::make_unique<RecordingRouter>();
        // The raw pointer has to be taken before the move, which leaves the local unique_ptr
        // empty. The sequencer owns the router from then on, so m_router is good only while
        // m_sequencer lives.
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& S() { return *m_sequencer; }
    // Counts back from the newest request: 1 is the last one and 2 the one before it. At least
    // fromEnd requests must have been recorded, or the unsigned subtraction wraps.
    std::vector<uint32_t> Sent(std::size_t fromEnd = 1) const {
        const auto& r = m_router->requests[m_router->requests.size() - fromEnd];
        std::vector<uint32_t> words;
        for (std::size_t i = 0; i < r.WordCount(); ++i) words.push_back(r.Word(i));
        return words;
    }
    KeywordId Keyword(std::size_t fromEnd = 1) const {
        return m_router->requests[m_router->requests.size() - fromEnd].header.nKeywordId;
    }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

TEST_F(APIValuesTest, ValuesByFamilyIndexAndArguments) {
    const int32_t args[] = {4, -5};
    // The reply holds the type, a second word and then the values. Of 0x10007 only the low 16 bits
    // reach word1, which gives 7.
    Router().QueueWordsReply(0, {1, 0x10007, 11, 12, 13});
    int16_t type = 0, word1 = 0;
    int32_t values[3] = {};
    ASSERT_EQ(0, S().GetAPIValue(9, 2, 3, 2, args, &type, &word1, values, 3));
    EXPECT_EQ(834, Keyword());
    // After the two selectors 2 and 3 come the argument count and the arguments, with -5 sent as
    // 0xFFFFFFFB.
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 2, 4, 0xFFFFFFFBu}), Sent());  // the table is not sent
    // Two leading words and room for three values make 5 * 4 = 20 bytes.
    EXPECT_EQ(20, Router().requests.back().header.nReplyBytes);
    EXPECT_EQ((std::vector<int>{1, 7, 11, 12, 13}), (std::vector<int>{type, word1, values[0], values[1], values[2]}));
    Router().QueueReply(1010);
    // A marker value, to show that a failed read leaves the caller's type as it was.
    type = 99;
    EXPECT_EQ(1010, S().GetAPIValue(9, 2, 3, 2, args, &type, &word1, values, 3));
    EXPECT_EQ(99, type);

    const int32_t newValues[] = {8};
    ASSERT_EQ(0, S().SetAPIValue(9, 2, 3, 2, args, 1, 1, newValues));
    EXPECT_EQ(1, Router().requests.back().header.bWrite);
    // In a write, the two numbers passed after the arguments go ahead of them, and the new value
    // comes last.
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 2, 1, 1, 4, 0xFFFFFFFBu, 8}), Sent());

    // A negative argument count and a null array for two values must both be refused before
    // anything reaches the router.
    const std::size_t sent = Router().requests.size();
    EXPECT_EQ(1066, S().GetAPIValue(9, 2, 3, -1, args, &type, &word1, values, 3));
    EXPECT_EQ(1066, S().SetAPIValue(9, 2, 3, 1, args, 1, 2, nullptr));
    EXPECT_EQ(sent, Router().requests.size());
}

TEST_F(APIValuesTest, TheExtendedReadTakesTheLimitsAStrideApart) {
    // The current value, then minimum, maximum and default two words apart, as reals (type 2).
    Router().QueueWordsReply(0, {2, 2, FloatBits(1.5f)});
    // The second word is the stride. With 2, the limits lie at words 2, 4 and 6, and the zeros
    // between them are filler.
    Router().QueueWordsReply(0, {2, 2, FloatBits(-1.f), 0, FloatBits(9.f), 0, FloatBits(4.f)});
    com::Variant current, minimum, maximum, defaultValue;
    int16_t type = 0;
    // An empty Variant stands for no arguments, so the requests carry a count of 0.
    com::Variant none;
    ASSERT_EQ(0, S().GetAPIValueEx(1, 6, 7, &none, &current, &minimum, &maximum, &defaultValue, nullptr, &type));
    // The current value is read first with 834, then the limits with 937 and the same request
    // words.
    EXPECT_EQ(834, Keyword(2));
    EXPECT_EQ(937, Keyword(1));
    EXPECT_EQ((std::vector<uint32_t>{6, 7, 0}), Sent(2));
    EXPECT_EQ(Sent(2), Sent(1));
    EXPECT_EQ(VT_R4, current.vt);
    EXPECT_EQ(1.5f, current.fltVal);
    EXPECT_EQ(-1.f, minimum.fltVal);
    EXPECT_EQ(9.f, maximum.fltVal);
    EXPECT_EQ(4.f, defaultValue.fltVal);
    EXPECT_EQ(2, type);

    // Arguments: one integer, one real, or an array of either.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    LONG* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    data[0] = 3;
    data[1] = -1;
    // The data pointer may be used only between the access and unaccess calls, so both elements
    // are filled in before this.
    SafeArrayUnaccessData(array);
    com::Variant list = com::Variant::Array(array);
    // A single value is sent as a list of one. A real travels as its bit pattern and is not
    // converted to an integer.
    const struct {
        com::Variant args;
        std::vector<uint32_t> words;
    } cases[] = {{com::Variant(LONG{5}), {6, 7, 1, 5}},
                 {com::Variant(FLOAT{2.5f}), {6, 7, 1, FloatBits(2.5f)}},
                 {list, {6, 7, 2, 3, 0xFFFFFFFFu}}};
    for (const auto& c : cases) {
        // The call takes a non-const pointer and the table entry is const, so each case works on a
        // copy.
        com::Variant args = c.args;
        EXPECT_EQ(0, S().GetAPIValueEx(1, 6, 7, &args, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(c.words, Sent());
    }

    // Another argument type: 1158 and nothing sent.
    const std::size_t sent = Router().requests.size();
    com::Variant text("x");
    EXPECT_EQ(1158, S().GetAPIValueEx(1, 6, 7, &text, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
    // A 16-bit integer is refused like the text and is not widened to 32 bits.
    com::Variant shortValue(SHORT{1});
    EXPECT_EQ(1158, S().GetAPIValueEx(1, 6, 7, &shortValue, &current, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(sent, Router().requests.size());
}

TEST_F(APIValuesTest, AStrideOrCountBeyondTheReplyIsRefused) {
    // A stride that would put the default past the 1024-byte reply.
    Router().QueueWordsReply(0, {1, 200, 5});
    // The second reply answers the read of the limits. With a stride of 200 the default would lie
    // at word 2 + 2 * 200 = 402, or byte 1608. The call is refused even though the minimum at word
    // 2 would fit and the default was not asked for.
    Router().QueueWordsReply(0, {1, 200, 5});
    com::Variant current, minimum;
    int16_t type = 0;
    EXPECT_EQ(1066, S().GetAPIValueEx(1, 6, 7, nullptr, &current, &minimum, nullptr, nullptr, nullptr, &type));
    EXPECT_EQ(VT_I4, current.vt);  // the current value was read before the limits
    EXPECT_EQ(VT_EMPTY, minimum.vt);
    // A text value ends within the reply even without its NUL.
    std::vector<uint8_t> text(1024, 'a');
    // Type 3 marks a text. The two leading words replace the first 8 bytes, which leaves 1024 - 8
    // = 1016 characters and no NUL.
    PutWordLE(text.data(), 3);
    PutWordLE(text.data() + 4, 0);
    Router().QueueReply(0, text);
    // The read of the limits fails here, yet the text already read for the current value must
    // remain.
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetAPIValueEx(1, 6, 7, nullptr, &current, &minimum, nullptr, nullptr, nullptr, &type));
    EXPECT_EQ(std::string(1016, 'a'), std::string(com::BstrView(current.bstrVal)));

    const struct {
        std::vector<uint32_t> reply;
        int16_t code;
        int16_t count;
        std::vector<int32_t> values;
    } cases[] = {
        {{2, 10, 20}, 0, 2, {10, 20, 99}},
        {{3, 10, 20, 30}, 0, 3, {10, 20, 30}},
        {{5, 10, 20, 30}, 1066, 5, {10, 20, 30}},  // claims more than the array holds
        {{0xFFFFFFFFu}, 0, -1, {99, 99, 99}},
    };
    // The count is passed on as the controller sent it, even when it is too large or negative. A
    // count of 5 still delivers the three values that fit, and -1 succeeds without copying any.
    for (const auto& c : cases) {
        Router().QueueWordsReply(0, c.reply);
        int16_t count = 0;
        std::vector<int32_t> values(3, 99);
        EXPECT_EQ(c.code, S().GetAPIArgumentValues(1, 4, &count, values.data(), 3));
        EXPECT_EQ(915, Keyword());
        EXPECT_EQ(std::vector<uint32_t>{4}, Sent());
        // One count word and three values: 4 * 4 = 16 bytes.
        EXPECT_EQ(16, Router().requests.back().header.nReplyBytes);
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(c.values, values);
    }
}

}  // namespace
}  // namespace vm::vorn::testing
