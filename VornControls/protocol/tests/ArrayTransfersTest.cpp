// Caller-sized blocks of words: the reply sizes that follow from the caller's room, the request
// layouts of the writes, results left alone after a failure, and controller claims beyond the room.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FrontSequencerTestSupport.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn::testing {
namespace {

using ArrayTransfersTest = FrontSequencerTest;

// Little-endian words of the text's bytes, zero-filled to a whole word.
std::vector<uint32_t> TextWords(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Rounds up to a multiple of four: 5 bytes become 8, while 8 stay 8. A text that fills its
    // last word therefore gets no NUL.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i < bytes.size(); i += 4) words.push_back(GetWordLE(bytes.data() + i));
    return words;
}

// Each read is checked for its request and for where its copying stops. The -7, x and # fillers
// lie behind the expected data and must survive.
TEST_F(ArrayTransfersTest, ReadsAskForTheReplyTheCallersRoomHolds) {
    // Baud rates: count and rates, the rest of the caller's array untouched.
    Router().QueueWordsReply(0, {3, 9600, 19200, 38400});
    int16_t count = 0;
    int32_t rates[8] = {0, 0, 0, -7, -7, -7, -7, -7};
    ASSERT_EQ(0, S().GetBootloaderBaudsSupported(8, &count, rates));
    // The reply size follows the room for 8 rates and not the 3 that arrive: (1 + 8) * 4 = 36
    // bytes.
    Expect(722, false, {}, 36);
    EXPECT_EQ(3, count);
    EXPECT_EQ((std::vector<int32_t>{9600, 19200, 38400, -7}), std::vector<int32_t>(rates, rates + 4));

    // The character buffer: bytes / 4 rounded, halves up, plus the length word.
    const struct {
        int16_t bytes;
        uint16_t replyBytes;
    } charCases[] = {{5, 8}, {6, 12}, {2, 8}, {1, 4}, {0, 4}, {8, 12}};
    // For 5 bytes, 1.25 rounds to 1 word, which with the length word makes 8 bytes. For 6, 1.5
    // rounds up to 2 words and makes 12. A single byte rounds to none and leaves only the length
    // word. No replies are queued here, and the calls still answer 0.
    for (const auto& c : charCases) {
        int16_t length = 0;
        char data[16] = {};
        EXPECT_EQ(0, S().GetBufferChars(c.bytes, &length, data));
        Expect(974, false, {}, c.replyBytes);
    }
    std::vector<uint32_t> reply = {3};
    for (uint32_t w : TextWords("abc")) reply.push_back(w);
    Router().QueueWordsReply(0, reply);
    int16_t length = 0;
    char data[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(0, S().GetBufferChars(6, &length, data));
    // Exactly as many characters as the length says are copied. The zero that pads the reply's
    // word isn't, so the caller's buffer gets no terminator.
    EXPECT_EQ(3, length);
    EXPECT_EQ("abcxxx", std::string(data, 6));

    // Named entries: the reply from nameBytes with the remainder dropped, the name as far as its
    // length in words says.
    reply = {0x10005, 0xFFFFFFFEu, 2};
    // The string is built from a C literal and ends at its first NUL, so TextWords sees the 6
    // characters of Speed1 and does the padding to 2 words itself.
    for (uint32_t w : TextWords("Speed1\0\0")) reply.push_back(w);
    Router().QueueWordsReply(0, reply);
    int16_t mode = 0, parameter = 0;
    char name[32];
    std::memset(name, '#', sizeof name);
    ASSERT_EQ(0, S().GetBusProcessDataList(1, FALSE, -3, &mode, &parameter, name, 32));
    // Three leading words and 32 name bytes make 44. The flag chooses the keyword: FALSE sends
    // 691, and TRUE below sends 721.
    Expect(691, false, {1, 0xFFFFFFFDu}, 44);
    // The mode is the low 16 bits of 0x10005.
    EXPECT_EQ(5, mode);
    EXPECT_EQ(-2, parameter);
    EXPECT_STREQ("Speed1", name);
    // Two words of name fill bytes 0 to 7, so byte 8 is the first that must be untouched.
    EXPECT_EQ('#', name[8]);
    EXPECT_EQ(0, S().GetBusProcessDataList(1, TRUE, 0, &mode, &parameter, name, 10));
    // Of 10 name bytes only two whole words are requested: 12 + 8 = 20 bytes.
    Expect(721, false, {1, 0}, 20);
    EXPECT_EQ(0, S().GetCommsMapList(4, &mode, &parameter, name, 10));
    Expect(790, false, {4}, 20);

    // Telegrams: the raw words follow the count, the values follow the raw words.
    Router().QueueWordsReply(0, {0xC0, 2, 11, 12, FloatBits(1.5f), FloatBits(-2.f)});
    int32_t control = 0, raw[3] = {0, 0, -7};
    float values[3] = {0, 0, -7};
    ASSERT_EQ(0, S().GetBusProcessDataTelegram(2, TRUE, &control, 3, &count, raw, values));
    // Room for three entries takes control, count, 3 raw words and 3 reals, 8 words or 32 bytes.
    // The reply itself is packed by its own count of 2, so the reals start at word 4 and not at
    // word 5.
    Expect(761, false, {2}, 32);
    EXPECT_EQ(0xC0, control);
    EXPECT_EQ(2, count);
    EXPECT_EQ((std::vector<int32_t>{11, 12, -7}), std::vector<int32_t>(raw, raw + 3));
    EXPECT_EQ((std::vector<float>{1.5f, -2.f, -7.f}), std::vector<float>(values, values + 3));
    EXPECT_EQ(0, S().GetBusProcessDataTelegram(2, FALSE, &control, 3, &count, raw, values));
    Expect(762, false, {2}, 32);

    // Communication arrays: count words straight into the caller's array.
    Router().QueueWordsReply(0, {1, 0xFFFFFFFFu, 3});
    int32_t comms[3] = {};
    ASSERT_EQ(0, S().GetCommsMultiple(-1, comms, 3));
    // These replies have no count word of their own, so three values need just 12 bytes. The index
    // -1 goes out as 0xFFFFFFFF.
    Expect(684, false, {0xFFFFFFFFu, 3}, 12);
    EXPECT_EQ((std::vector<int32_t>{1, -1, 3}), std::vector<int32_t>(comms, comms + 3));
    ASSERT_EQ(0, S().GetCommsMultipleRemote(5, 7, comms, 2));
    Expect(629, false, {5, 7, 2}, 8);

    // Latch set-up: entries are the low 16 bits of their words.
    Router().QueueWordsReply(0, {2, 0x1FFFF, 5});
    int16_t entries[4] = {0, 0, -7, -7};
    ASSERT_EQ(0, S().GetLatchSetupMultiple(1, -2, &count, 4, entries));
    // One count word and room for 4 entries: 5 * 4 = 20 bytes.
    Expect(1011, false, {1, 0xFFFFFFFEu}, 20);
    EXPECT_EQ(2, count);
    // 0x1FFFF loses its upper half and becomes 0xFFFF, which reads as -1 in 16 bits.
    EXPECT_EQ((std::vector<int16_t>{-1, 5, -7}), std::vector<int16_t>(entries, entries + 3));
}

TEST_F(ArrayTransfersTest, WritesSendTheirCountsAndValues) {
    const int32_t data[] = {7, -8, 9};
    const int16_t latches[] = {-1, 3};
    // Each case holds its call as a lambda that captures the local arrays by reference, so it may
    // only run inside this test. For the buffer writes, n is the byte count divided by 4 and
    // rounded as in the reads: 5 bytes give n = 1 and 3 words in all, 6 give n = 2 and 4 words.
    const struct {
        const char* name;
        std::function<int16_t()> call;
        KeywordId keyword;
        std::vector<uint32_t> words;
    } cases[] = {
        {"5 buffer bytes and 3 zero bytes", [&] { return S().SetBufferChars(5, "hello"); }, 974,
         {5, TextWords("hell")[0], 'o'}},
        {"6 buffer bytes fill n + 2 = 4 words", [&] { return S().SetBufferChars(6, "abcdef"); }, 974,
         {6, TextWords("abcd")[0], TextWords("ef")[0], 0}},
        {"a receive telegram", [&] { return S().SetBusReceiveTelegram(1, 3, data); }, 760,
         {1, 3, 7, 0xFFFFFFF8u, 9}},
        {"a communication array", [&] { return S().SetCommsMultiple(4, data, 2); }, 684, {4, 2, 7, 0xFFFFFFF8u}},
        {"a remote node's array", [&] { return S().SetCommsMultipleRemote(9, 4, data, 1); }, 629, {9, 4, 1, 7}},
        {"latch entries sign-extended", [&] { return S().SetLatchSetupMultiple(1, 2, 2, latches); }, 1011,
         {1, 2, 2, 0xFFFFFFFFu, 3}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since the checks in the loop share the same
        // lines.
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, c.call());
        Expect(c.keyword, true, c.words);
    }
}

// The communication arrays need a count of at least 1, unlike the character buffer, which accepts
// 0 bytes in the read test above. A missing array is refused when the count asks for data.
TEST_F(ArrayTransfersTest, BadCountsAreRefusedWithoutATransaction) {
    int32_t values[4] = {};
    int16_t count = 0;
    const struct {
        const char* name;
        std::function<int16_t()> call;
    } cases[] = {
        {"comms read of 0", [&] { return S().GetCommsMultiple(1, values, 0); }},
        {"comms read of -1", [&] { return S().GetCommsMultiple(1, values, -1); }},
        {"comms read without an array", [&] { return S().GetCommsMultiple(1, nullptr, 2); }},
        {"remote comms read of 0", [&] { return S().GetCommsMultipleRemote(2, 1, values, 0); }},
        {"comms write of 0", [&] { return S().SetCommsMultiple(1, values, 0); }},
        {"remote comms write without an array", [&] { return S().SetCommsMultipleRemote(2, 1, nullptr, 1); }},
        {"negative buffer bytes", [&] { return S().GetBufferChars(-1, &count, values); }},
        {"negative baud room", [&] { return S().GetBootloaderBaudsSupported(-1, &count, values); }},
        {"negative telegram count", [&] { return S().SetBusReceiveTelegram(1, -1, values); }},
        {"latch room without an array", [&] { return S().GetLatchSetupMultiple(1, 1, &count, 2, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1066, c.call());
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_EQ(0u, Sent());
}

// The fillers of -7 and x differ from anything a failed call might plausibly clear them to, so a
// zeroed result would show up as well.
TEST_F(ArrayTransfersTest, AFailureLeavesTheResultsAlone) {
    int16_t count = -7, length = -7, entries[2] = {-7, -7};
    int32_t values[2] = {-7, -7}, control = -7;
    float reals[2] = {-7, -7};
    char data[4] = {'x', 'x', 'x', 'x'};
    // Queued directly before the call it belongs to, because each call takes the next scripted
    // reply.
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetBootloaderBaudsSupported(2, &count, values));
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetBufferChars(4, &length, data));
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetBusProcessDataTelegram(1, TRUE, &control, 2, &count, values, reals));
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetLatchSetupMultiple(1, 1, &count, 2, entries));
    Router().QueueReply(1010);
    EXPECT_EQ(1010, S().GetCommsMultiple(1, values, 2));
    // The baud, telegram and latch reads share this count, so one check covers all three. The same
    // goes for values, which three of the calls could have written.
    EXPECT_EQ(-7, count);
    EXPECT_EQ(-7, length);
    EXPECT_EQ(-7, control);
    EXPECT_EQ(-7, values[0]);
    EXPECT_EQ(-7, entries[0]);
    EXPECT_EQ(-7.f, reals[0]);
    EXPECT_EQ("xxxx", std::string(data, 4));
}

// A controller that claims more than the reply or the caller's array holds: what fits is copied,
// nothing beyond, and the read answers 1066.
TEST_F(ArrayTransfersTest, ClaimsBeyondTheRoomAreCutAndReported) {
    // 5 bytes of room ask for one word of characters; a length of 9 cannot be delivered.
    std::vector<uint32_t> reply = {9};
    // The scripted reply carries two words of characters, but 5 bytes of room ask for one. Only
    // abcd may reach the buffer, although the length still reports 9.
    for (uint32_t w : TextWords("abcdefgh")) reply.push_back(w);
    Router().QueueWordsReply(0, reply);
    int16_t length = 0;
    char data[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(1066, S().GetBufferChars(5, &length, data));
    EXPECT_EQ(9, length);
    EXPECT_EQ("abcdxx", std::string(data, 6));
    // A length of -1 is refused with the same code as one that is too large.
    Router().QueueWordsReply(0, {0xFFFFFFFFu});
    EXPECT_EQ(1066, S().GetBufferChars(5, &length, data));

    // The caller sees the claimed count of 5 and not the 2 entries copied, so it must not use
    // count as a loop limit after a 1066.
    Router().QueueWordsReply(0, {5, 1, 2, 3, 4, 5});
    int16_t count = 0, entries[3] = {0, 0, -7};
    EXPECT_EQ(1066, S().GetLatchSetupMultiple(1, 1, &count, 2, entries));
    EXPECT_EQ(5, count);
    EXPECT_EQ((std::vector<int16_t>{1, 2, -7}), std::vector<int16_t>(entries, entries + 3));

    // The raw words alone, 3 by the controller's claim, run past the 4 words that room for one
    // entry allows. Only the first raw word has to arrive, and the second element of each array
    // guards the end of the room.
    Router().QueueWordsReply(0, {0, 3, 21, 22, 23, 24});
    int32_t control = 0, raw[2] = {0, -7};
    float values[2] = {0, -7};
    EXPECT_EQ(1066, S().GetBusProcessDataTelegram(1, TRUE, &control, 1, &count, raw, values));
    EXPECT_EQ(21, raw[0]);
    EXPECT_EQ(-7, raw[1]);
    EXPECT_EQ(-7.f, values[1]);

    // A name longer than the room is cut to it; a baud list longer than the room gives what fits.
    reply = {1, 2, 100};
    // The length claims 100 words, while 10 bytes of room hold two whole words. Eight characters
    // are copied without a terminator, and unlike the cases above the call answers 0.
    for (uint32_t w : TextWords("abcdefgh")) reply.push_back(w);
    Router().QueueWordsReply(0, reply);
    int16_t mode = 0, parameter = 0;
    char name[10];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(0, S().GetCommsMapList(1, &mode, &parameter, name, 10));
    EXPECT_EQ("abcdefgh##", std::string(name, 10));
    // The list claims 4 rates for a room of 2. This read also answers 0, so a caller learns of the
    // cut only by comparing count with its own room.
    Router().QueueWordsReply(0, {4, 1, 2});
    int32_t rates[3] = {0, 0, -7};
    EXPECT_EQ(0, S().GetBootloaderBaudsSupported(2, &count, rates));
    EXPECT_EQ(4, count);
    EXPECT_EQ(-7, rates[2]);
}

}  // namespace
}  // namespace vm::vorn::testing
