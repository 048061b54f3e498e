// The raw-ICM translator: request words into the arguments of the K7 sequencer's operations and
// their results into reply words, against a sequencer that records what it is called with.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/RawICMTranslator.h"
#include "common/host/ByteOrder.h"

namespace vm::vorn::testing {
namespace {

// Logs the arguments of the overridden operations as text and returns `result` from each. The read
// overrides fill their outputs even when `result` is an error, which lets a test show that the
// translator then drops them. Operations not overridden run the base class.
class RecordingK7Sequencer : public CICMK7Sequencer {
public:
    RecordingK7Sequencer() : CICMK7Sequencer(kUSBLink, nullptr) {}

    std::vector<std::string> calls;
    int16_t result = 0;

    void Record(const std::string& call) { calls.push_back(call); }

    int16_t DoStop(int16_t count, const int16_t* axes) override {
        std::string call = "DoStop " + std::to_string(count) + ":";
        for (int16_t i = 0; i < count; ++i) call += " " + std::to_string(axes[i]);
        Record(call);
        return result;
    }
    int16_t GetPos(int16_t axis, float* value) override {
        Record("GetPos " + std::to_string(axis));
        *value = -1.5f;
        return result;
    }
    int16_t SetSpeedRef(int16_t axis, float value) override {
        // std::to_string prints a float with six decimals, hence 1500.000000 in the expected call.
        Record("SetSpeedRef " + std::to_string(axis) + " " + std::to_string(value));
        return result;
    }
    // Answers a negative value, so a reply without sign extension would show as 0x0000FFFD.
    int16_t GetNode(int16_t* value) override {
        Record("GetNode");
        *value = -3;
        return result;
    }
    int16_t SetNode(int16_t value) override {
        Record("SetNode " + std::to_string(value));
        return result;
    }
    int16_t GetSerialBaud(int16_t port, int32_t* value) override {
        Record("GetSerialBaud " + std::to_string(port));
        *value = 115200;
        return result;
    }
    int16_t GetErrorString(int16_t type, int32_t code, char* buffer, int16_t bytes) override {
        Record("GetErrorString " + std::to_string(type) + " " + std::to_string(code));
        // strncpy fills the rest of the buffer with zeros but adds no NUL when `bytes` is 11 or
        // less, so a test must offer at least 12.
        std::strncpy(buffer, "Overvoltage", static_cast<std::size_t>(bytes));
        return result;
    }
    int16_t GetPLCTask(int16_t task, uint8_t* enabled, int16_t* c1, int16_t* p1, int16_t* op, int16_t* c2,
                       int16_t* p2, int16_t* action, int16_t* actionParameter) override {
        Record("GetPLCTask " + std::to_string(task));
        *enabled = 1;
        *c1 = 2, *p1 = -3, *op = 1, *c2 = 14, *p2 = 0, *action = 30, *actionParameter = 5;
        return result;
    }
    int16_t SetPLCTask(int16_t task, uint8_t enabled, int16_t c1, int16_t p1, int16_t op, int16_t c2, int16_t p2,
                       int16_t action, int16_t actionParameter) override {
        Record("SetPLCTask " + std::to_string(task) + " " + std::to_string(enabled) + " " + std::to_string(c1) + " " +
               std::to_string(p1) + " " + std::to_string(op) + " " + std::to_string(c2) + " " + std::to_string(p2) +
               " " + std::to_string(action) + " " + std::to_string(actionParameter));
        return result;
    }
};

struct Raw {
    int16_t code = 0;
    std::vector<uint32_t> reply;  // the caller's reply buffer as words
};

// Runs one request through the translator. Words go in low byte first, and the reply buffer starts
// as zeros, so a word the translator leaves alone reads back as 0. `requestBytes` changes the
// stated size but not the buffer; SIZE_MAX means the true size.
Raw Translate(CICMSequencer& s, KeywordId keyword, bool write, const std::vector<uint32_t>& words,
              uint16_t replyBytes = 0, std::size_t requestBytes = SIZE_MAX) {
    std::vector<uint8_t> request(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) host::PutWordLE(&request[4 * i], words[i]);
    std::vector<uint8_t> reply(replyBytes);
    ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.bWrite = write ? 1 : 0;
    h.nRequestBytes = static_cast<uint16_t>(requestBytes == SIZE_MAX ? request.size() : requestBytes);
    // An empty request or reply is passed as a null pointer.
    h.pRequest = request.empty() ? nullptr : request.data();
    h.nReplyBytes = replyBytes;
    h.pReply = reply.empty() ? nullptr : reply.data();
    Raw r;
    r.code = TranslateRawICM(s, h);
    for (std::size_t i = 0; i + 4 <= reply.size(); i += 4) r.reply.push_back(host::GetWordLE(&reply[i]));
    return r;
}

TEST(RawICMTranslatorTest, AxisListsPassAtMostTwelveAxes) {
    RecordingK7Sequencer k7;
    EXPECT_EQ(0, Translate(k7, 450, true, {3, 0, 1, 2}).code);
    // Twenty axes are announced and supplied; the operation gets the first twelve and the call
    // still answers 0.
    std::vector<uint32_t> many = {20};
    for (uint32_t i = 0; i < 20; ++i) many.push_back(i);
    EXPECT_EQ(0, Translate(k7, 450, true, many).code);
    // A negative count is refused before the operation.
    EXPECT_EQ(3, Translate(k7, 450, true, {0xFFFFFFFFu, 1}).code);
    EXPECT_EQ((std::vector<std::string>{"DoStop 3: 0 1 2", "DoStop 12: 0 1 2 3 4 5 6 7 8 9 10 11"}), k7.calls);
}

TEST(RawICMTranslatorTest, KeywordsWithoutAnOperationAnswer66InBothDirections) {
    RecordingK7Sequencer k7;
    for (KeywordId keyword : {KeywordId{1172}, KeywordId{1173}, KeywordId{20}, KeywordId{0xFFFF}}) {
        for (bool write : {false, true}) {
            // The 4-byte reply shows that a refusal with 66 leaves the caller's buffer at zero.
            const Raw r = Translate(k7, keyword, write, {0}, 4);
            EXPECT_EQ(66, r.code) << keyword << " " << write;
            EXPECT_EQ(std::vector<uint32_t>{0}, r.reply);
        }
    }
    // A direction the keyword lacks: Pos cannot be written, DoStop not read.
    EXPECT_EQ(66, Translate(k7, 373, true, {0, 0}).code);
    EXPECT_EQ(66, Translate(k7, 450, false, {}, 4).code);
    EXPECT_TRUE(k7.calls.empty());
}

// An index word is taken as a signed 32-bit value that must fit in 16 bits: 0x8000 is 32768 and
// 0xFFFF7FFF is -32769, both refused, while 0xFFFF8000 is -32768 and passes.
TEST(RawICMTranslatorTest, IndexWordsMustBeSixteenBitValues) {
    RecordingK7Sequencer k7;
    struct Case {
        uint32_t word;
        int16_t code;
    };
    // GetAccel is an operation no drive offers: it is reached, and refuses.
    for (const Case c : {Case{65536, 3}, Case{0x8000, 3}, Case{0xFFFF7FFFu, 3}, Case{0, 1062}, Case{0xFFFF8000u, 1062}}) {
        EXPECT_EQ(c.code, Translate(k7, 3, false, {c.word}, 4).code) << c.word;
    }
    // Cut to 16 bits, 0x10000 would become axis 0; it is refused instead of reaching the wrong
    // axis.
    EXPECT_EQ(3, Translate(k7, 373, false, {0x10000}, 4).code);
    EXPECT_TRUE(k7.calls.empty());
    // -1 fits in 16 bits, so it is passed on; whether such an axis exists is left to the
    // operation.
    ASSERT_EQ(0, Translate(k7, 373, false, {0xFFFFFFFFu}, 4).code);
    EXPECT_EQ((std::vector<std::string>{"GetPos -1"}), k7.calls);
}

TEST(RawICMTranslatorTest, ResultsBecomeReplyWords) {
    RecordingK7Sequencer k7;
    // A real as its bits, the whole of a two-word reply buffer filled from one reply word.
    Raw r = Translate(k7, 373, false, {2}, 8);
    ASSERT_EQ(0, r.code);
    EXPECT_EQ((std::vector<uint32_t>{std::bit_cast<uint32_t>(-1.5f), 0}), r.reply);
    // A short sign-extended, a long as it is.
    r = Translate(k7, 353, false, {}, 4);
    EXPECT_EQ(std::vector<uint32_t>{0xFFFFFFFDu}, r.reply);
    r = Translate(k7, 419, false, {1}, 4);
    EXPECT_EQ(std::vector<uint32_t>{115200u}, r.reply);
    // A text with its reply count of its own.
    r = Translate(k7, 741, false, {4, 0xFFFFFF9Cu}, 16);
    ASSERT_EQ(0, r.code);
    char text[16];
    // The helper returned words, so they are turned back into bytes to compare the text; 4 words
    // cover the 16-byte buffer.
    for (std::size_t i = 0; i < 4; ++i) host::PutWordLE(reinterpret_cast<uint8_t*>(text) + 4 * i, r.reply[i]);
    EXPECT_STREQ("Overvoltage", text);
    // A long and seven shorts.
    r = Translate(k7, 1016, false, {4}, 40);
    // Eight results fill 32 of the 40 bytes, and the last two words stay 0.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 0xFFFFFFFDu, 1, 14, 0, 30, 5, 0, 0}), r.reply);
    EXPECT_EQ((std::vector<std::string>{"GetPos 2", "GetNode", "GetSerialBaud 1", "GetErrorString 4 -100",
                                        "GetPLCTask 4"}),
              k7.calls);

    // A failed operation copies nothing.
    k7.result = 1191;
    // GetPos still stores -1.5 here, so the zero reply word shows that the code is tested before
    // the output is copied.
    r = Translate(k7, 373, false, {2}, 4);
    EXPECT_EQ(1191, r.code);
    EXPECT_EQ(std::vector<uint32_t>{0}, r.reply);
}

TEST(RawICMTranslatorTest, WritesTakeTheirValuesFromTheRequest) {
    RecordingK7Sequencer k7;
    EXPECT_EQ(0, Translate(k7, 434, true, {0, std::bit_cast<uint32_t>(1500.0f)}).code);
    EXPECT_EQ(0, Translate(k7, 353, true, {0xFFFFFFFBu}).code);
    // The fourth word, 0x10001, arrives as 1: value words lose their high half, while an index
    // word like this is refused with 3.
    EXPECT_EQ(0, Translate(k7, 1016, true, {3, 1, 53, 0x10001, 1, 14, 0, 45, 0}).code);
    EXPECT_EQ((std::vector<std::string>{"SetSpeedRef 0 1500.000000", "SetNode -5", "SetPLCTask 3 1 53 1 1 14 0 45 0"}),
              k7.calls);
}

TEST(RawICMTranslatorTest, OverlongRequestsAndRefusedKeywords) {
    RecordingK7Sequencer k7;
    // 63 words behind the KeywordId fit; a request of 253 bytes does not.
    EXPECT_EQ(0, Translate(k7, 450, true, std::vector<uint32_t>(63, 0)).code);
    // The buffer holds 256 bytes although 253 are stated, so the refusal rests on the stated size.
    EXPECT_EQ(1066, Translate(k7, 450, true, std::vector<uint32_t>(64, 0), 0, 253).code);
    EXPECT_EQ(1, k7.calls.size());
    // A keyword whose operations no drive offers.
    EXPECT_EQ(1062, Translate(k7, 1, true, {}).code);
}

}  // namespace
}  // namespace vm::vorn::testing
