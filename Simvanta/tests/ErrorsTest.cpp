// The fault service through its keywords: texts, the log ring, reading and clearing the active
// list by selector and axis, masking, and the list's fixed size.
#include <bit>
#include <string>

#include "FirmwareFixture.h"
#include "Simvanta/PackedText.h"

namespace {

using namespace fixture;

// A reply holds four characters per word; the text ends at its NUL, so padding does not appear.
std::string Text(const std::vector<uint32_t>& words) { return text_unpack(words.data(), static_cast<int>(4 * words.size())); }

TEST(ErrorTexts, OwnWordingHostWordingAndTheTwoFallbacks) {
    struct Case {
        int32_t code;
        const char* text;
        bool found;
    };
    // The false rows show the two fallbacks: -1 has its own text, and every other code without a
    // text shares one. The buffer is filled in either case, and only the return value tells them
    // apart.
    const Case cases[] = {
        {0, "Success", true},
        {66, "Function not available", true},
        {17, "Keyword not supported on this platform", true},  // the controller's own wording
        {236, "Axis is stopping, cannot load move", true},
        {3110, "Error registers not enabled", true},
        {10025, "Remote drive error", true},
        {30015, "Cannot consolidate update rates", true},
        {40009, "PDO mapping failed", true},
        {50000, "ErrCode is -1", true},
        {235, "Error text unavailable", false},
        {3111, "Error text unavailable", false},
        {30012, "Error text unavailable", false},
        {1062, "Error text unavailable", false},  // a host code, not the controller's
        {-1, "No errors of requested type", false},
    };
    for (const Case& k : cases) {
        uint32_t words[100] = {};
        int count = 0;
        EXPECT_EQ(ErrorTextWords(k.code, 100, words, &count), k.found) << k.code;
        EXPECT_EQ(text_unpack(words, 4 * count), k.text) << k.code;
        EXPECT_EQ(count, text_words(k.text)) << k.code << ": the words up to the one holding the NUL";
    }
    // Codes 0 to 236 less those without text, and the 74 asynchronous texts.
    EXPECT_GT(ErrorTextCount(), 300);

    // A capacity that cuts the text keeps three characters of the last word and its NUL.
    uint32_t words[2] = {};
    // Two words hold 8 bytes, so 7 characters and the NUL remain. The call still returns true, so
    // a caller cannot tell from it that the text was cut.
    int count = 0;
    ASSERT_TRUE(ErrorTextWords(10000, 2, words, &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text_unpack(words, 8), "Motion ");
}

TEST(PackedText, PacksLowByteFirstAndCountsTheNul) {
    // Filled with ones so that a NUL or padding byte that was not written would show.
    uint32_t words[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // A limit of 0 means no limit. The three characters and the NUL fill one word, with 'a' (0x61)
    // in the low byte.
    EXPECT_EQ(text_pack("abc", words, 0), 1);
    EXPECT_EQ(words[0], 0x00636261u);
    // Four characters fill the first word, so the NUL needs a second one, which is all zero.
    EXPECT_EQ(text_words("abcd"), 2);
    EXPECT_EQ(text_pack("abcd", words, 0), 2);
    EXPECT_EQ(words[1], 0u);
    // The limit leaves no room for a NUL: the word holds "abcd" only. Reading 8 bytes back stops
    // there because the next word is still 0 from the call before.
    EXPECT_EQ(text_pack("abcdefgh", words, 1), 1) << "a count packs no more than that";
    EXPECT_EQ(text_unpack(words, 8), "abcd");
    EXPECT_EQ(text_unpack(words, 2), "ab");
}

class ErrorsTest : public FirmwareTest {};

TEST_F(ErrorsTest, ErrStringAndErrorStringAnswerForCodesWithAndWithoutText) {
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(934, {}, &reply), 0);
    EXPECT_EQ(Text(reply), "No errors of requested type") << "nothing read yet";
    // The reply keeps its fixed length of 20 words however short the text is.
    EXPECT_EQ(reply.size(), 20u);
    ASSERT_EQ(Read(741, {0, 10001}, &reply), 0);
    EXPECT_EQ(Text(reply), "Forward hard limit hit");
    // Asking for a given code without text is refused with no reply, unlike ErrString, which
    // answers with the fallback.
    EXPECT_EQ(Read(741, {0, 235}, &reply), 3);
    EXPECT_TRUE(reply.empty());

    // A node of a code without text, read back: ErrString says so.
    const int32_t data[] = {-1};
    errors::LogRecord(1, 235, 17, -1, data);
    // Finds the error by its code, with -1 for any axis, and makes it the one that ErrString and
    // the reads below describe.
    EXPECT_EQ(Word(926, {235, static_cast<uint32_t>(-1)}), 1);
    ASSERT_EQ(Read(934, {}, &reply), 0);
    EXPECT_EQ(Text(reply), "Error text unavailable");
    EXPECT_EQ(Word(928), 17) << "the value is the program line";
    EXPECT_EQ(Word(923, {0, static_cast<uint32_t>(-1)}), 0);
    EXPECT_EQ(Word(927), -1) << "a read that found nothing leaves code -1";
    ASSERT_EQ(Read(934, {}, &reply), 0);
    EXPECT_EQ(Text(reply), "No errors of requested type");
}

// The log holds 1024 records and its index counts back from the newest, so 0 is record 1025 and
// 1023 is record 2, the first having been overwritten.
TEST_F(ErrorsTest, TheLogIsARingWhoseRecord1025OverwritesTheFirst) {
    for (int32_t i = 1; i <= 1025; ++i) {
        const int32_t data[] = {i * 10};
        errors::LogRecord(7, i, -1, -1, data);  // kind 7 only logs
    }
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(512, {0}, &reply), 0);
    // The data word comes first, 1025 * 10, then the kind and the code.
    EXPECT_EQ(reply, (std::vector<uint32_t>{10250, 7, 1025, 0, 0}));
    ASSERT_EQ(Read(512, {1023}, &reply), 0);
    EXPECT_EQ(reply[2], 2u) << "the oldest left is the second";
    EXPECT_EQ(Read(512, {1024}, &reply), 3);
    EXPECT_FALSE(errors::HasActiveError()) << "kind 7 makes no active node";
    // Emptying the log makes its records read as 0.
    EXPECT_EQ(Write(200, {}), 0);
    ASSERT_EQ(Read(512, {0}, &reply), 0);
    EXPECT_EQ(reply[2], 0u);
}

TEST_F(ErrorsTest, ReadNextTakesTheOldestErrorOfTheAxisAndResetsItWhenNoneIsLeft) {
    // Axis 2 ends up with two active errors, 10000 and 10001. Each read below takes one, oldest
    // first, and only the read that empties the axis's list resets its fault.
    StandInAxes& axes = StandInAxes::Get();
    axes.install({2, 3, 4});
    errors::RaiseAxisError(2, 10000);
    errors::RaiseAxisError(3, 10000);
    errors::RaiseAxisError(2, 10001);
    errors::RaiseAxisError(2, 10001);  // already active: not again
    errors::RaiseAxisError(2, 10003);  // action 0: not logged, nothing active
    // The actions of the active errors are combined bit by bit; 71 already contains the bits of 7.
    EXPECT_EQ(axes.records[2].errorWord, 7 | 71);

    EXPECT_EQ(Word(923, {3, 2}), 1);
    EXPECT_EQ(Word(927), 10000);
    EXPECT_EQ(Word(929, {1}), 2) << "data word 0 is the axis";
    EXPECT_EQ(axes.faultResets[2], 0) << "axis 2 still has an error";
    EXPECT_EQ(Word(923, {3, 2}), 1);
    EXPECT_EQ(Word(927), 10001);
    EXPECT_EQ(axes.faultResets[2], 1);
    EXPECT_EQ(axes.records[2].errorWord, 0);
    // With nothing left, the read returns 0 and resets the current code to -1, so a caller must
    // not go on using the error read before.
    EXPECT_EQ(Word(923, {3, 2}), 0);
    EXPECT_EQ(Word(927), -1);
    // This only asks whether an error is active and removes nothing, so it can be repeated with
    // other axes.
    EXPECT_EQ(Word(922, {3, 3}), 1) << "axis 3's error is untouched";
    EXPECT_EQ(Word(922, {3, static_cast<uint32_t>(-1)}), 1);

    // Clearing axis 3's errors leaves axis 4's.
    errors::RaiseAxisError(4, 10007);
    EXPECT_EQ(Write(924, {3, 3}), 0);
    EXPECT_EQ(Word(922, {3, 3}), 0);
    EXPECT_EQ(Word(922, {3, 4}), 1);
    EXPECT_EQ(axes.records[3].errorWord, 0);
    // Each removal of an axis error is logged as its clearing.
    std::vector<uint32_t> reply;
    // Index 0 is the newest record, here the clearing of axis 3, with the axis first and the code
    // last.
    ASSERT_EQ(Read(512, {0}, &reply), 0);
    EXPECT_EQ(reply[0], 3u);
    EXPECT_EQ(static_cast<int16_t>(reply[1]), kLogClearAxisError);
    EXPECT_EQ(reply[2], 10000u);

    // Nothing is raised while an axis's record is not enabled.
    axes.records[4].enabled = 0;
    errors::RaiseAxisError(4, 10000);
    // Asked by code, because axis 4 still has 10007 active from above and a question about any
    // error would find that one.
    EXPECT_EQ(Word(926, {10000, 4}), 0);
}

TEST_F(ErrorsTest, SelectorsAndAxesOutOfRangeAreRefused) {
    struct Case {
        uint16_t keyword;
        std::vector<uint32_t> args;
        bool write;
        uint16_t status;
    };
    // -1 as the axis means any axis; other negative numbers and 64 are refused with 2.
    const uint32_t minus1 = static_cast<uint32_t>(-1);
    // The keywords accept different selectors: 100 is good for asking whether an error is active
    // but not for taking the next one, and 101 is good for clearing.
    const Case cases[] = {
        {922, {7, minus1}, false, 3},       {922, {100, minus1}, false, 0},   {922, {0, 64}, false, 2},
        {922, {0, static_cast<uint32_t>(-2)}, false, 2}, {923, {100, minus1}, false, 3},
        {923, {6, 64}, false, 2},            {926, {5000, minus1}, false, 3}, {926, {10000, 99}, false, 2},
        {924, {7, minus1}, true, 3},         {924, {101, minus1}, true, 0},   {924, {0, 64}, true, 2},
        {925, {30000, minus1, 0}, true, 112}, {925, {10000, 70}, false, 3},   {925, {10000, 9}, false, 11},
        {925, {9999, 0}, false, 3},          {1063, {0, 0, 0}, true, 3},      {1064, {0, 0, 0}, true, 3},
        {183, {1}, true, 66},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> reply;
        EXPECT_EQ(Host(k.keyword, k.write, k.args, &reply), k.status) << k.keyword << " " << k.args[0];
    }
}

TEST_F(ErrorsTest, MaskedCodesAreNotLoggedAndControllerWarningsCanBeMasked) {
    const int32_t none[] = {-1};
    EXPECT_EQ(Word(925, {5, 0}), 1);
    EXPECT_EQ(Write(925, {5, 0, 0}), 0);
    EXPECT_EQ(Word(925, {5, 0}), 0);
    // While code 5 is masked the record makes no active error; after unmasking, the very same call
    // does.
    errors::LogRecord(1, 5, -1, -1, none);
    EXPECT_EQ(Word(922, {1, static_cast<uint32_t>(-1)}), 0) << "a masked synchronous code is only logged";
    EXPECT_EQ(Write(925, {5, 0, 1}), 0);
    errors::LogRecord(1, 5, -1, -1, none);
    EXPECT_EQ(Word(922, {1, static_cast<uint32_t>(-1)}), 1);

    errors::RaiseControllerWarning(40004);
    EXPECT_EQ(Word(922, {6, 0}), 0) << "warning 40004 has action 0 and is not active";
    // This warning has an action, so it becomes active and sets the controller's warning word.
    // Clearing it through the keyword clears the word too.
    errors::RaiseControllerWarning(40007);
    EXPECT_EQ(Word(922, {6, 0}), 1);
    EXPECT_EQ(errors::ControllerWarningWord(), 1);
    EXPECT_EQ(Write(924, {6, 0}), 0);
    EXPECT_EQ(errors::ControllerWarningWord(), 0);
    EXPECT_EQ(Write(925, {40007, 0, 0}), 0);
    // Once masked, the warning that was active above no longer becomes so.
    errors::RaiseControllerWarning(40007);
    EXPECT_EQ(Word(922, {6, 0}), 0);
}

TEST_F(ErrorsTest, ActiveListPutsControllerCodesFirstAndRefusesASmallCapacity) {
    StandInAxes::Get().install({1});
    errors::RaiseAxisError(1, 10000);
    const int32_t data[] = {9};
    errors::RaiseControllerError(30004, data);
    std::vector<uint32_t> reply;
    // The reply is two leading words and then a code and its data word for each error. Selector
    // 100 puts the controller's 30004 first although it was raised last; selector 0 below keeps
    // the order of raising.
    ASSERT_EQ(Read(955, {100, static_cast<uint32_t>(-1), 20}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{2, 1, 30004, 9, 10000, 1}));
    ASSERT_EQ(Read(955, {0, static_cast<uint32_t>(-1), 20}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{2, 1, 10000, 1, 30004, 9}));
    // Two leading words and two pairs need 6 words. The list is refused as a whole, not cut short.
    EXPECT_EQ(Read(955, {0, static_cast<uint32_t>(-1), 5}, &reply), 3) << "the second pair does not fit";
    EXPECT_TRUE(reply.empty());

    // Clearing everything logs one record per kind and resets every configured axis.
    EXPECT_EQ(Write(924, {0, static_cast<uint32_t>(-1)}), 0);
    EXPECT_FALSE(errors::HasActiveError());
    EXPECT_EQ(errors::ControllerErrorWord(), 0);
    EXPECT_EQ(StandInAxes::Get().faultResets[1], 1);
    // The controller's clearing record is the newest, so it was logged after the one for the axis
    // errors.
    ASSERT_EQ(Read(512, {0}, &reply), 0);
    EXPECT_EQ(static_cast<int16_t>(reply[1]), kLogClearControllerError);
    EXPECT_EQ(reply[2], 210u);
}

TEST_F(ErrorsTest, AFullActiveListStillLogs) {
    const int32_t none[] = {-1};
    // 44 errors more than the active list has nodes for, told apart by their program line.
    for (int i = 0; i < kActiveNodes + 44; ++i) errors::LogRecord(1, 7, i, -1, none);
    std::vector<uint32_t> reply;
    // Two leading words and 256 pairs are 514 words, far beyond the 250 asked for.
    ASSERT_EQ(Read(955, {1, static_cast<uint32_t>(-1), 250}, &reply), 3) << "256 pairs do not fit a reply";
    int read = 0;
    while (Word(923, {1, static_cast<uint32_t>(-1)}) == 1) ++read;
    // The 44 errors that found no free node were never active, so exactly the list's size can be
    // read back.
    EXPECT_EQ(read, kActiveNodes);
    // All of them are in the log nevertheless, and taking errors of kind 1 added no clearing
    // records.
    EXPECT_EQ(errors::LogWriteIndex(), kActiveNodes + 44);
    // The nodes came back: the list takes new errors again.
    errors::LogRecord(1, 7, 0, -1, none);
    EXPECT_EQ(Word(922, {1, static_cast<uint32_t>(-1)}), 1);
}

}  // namespace
