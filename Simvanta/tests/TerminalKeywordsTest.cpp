// Terminal output and cursor keywords, bus and node numbers, the fixed replies, and keyword access
// by parameter code with its generated tables.
#include <bit>
#include <set>
#include <string>

#include "FirmwareFixture.h"
#include "Simvanta/KeywordTable.h"
#include "Simvanta/PackedText.h"

namespace {

using namespace fixture;

class TerminalKeywordsTest : public FirmwareTest {
protected:
    // Reading takes the characters out of the ring, so each call returns just what was written
    // since the last one. A status other than 0 ends the loop.
    std::string Drain() {
        std::string out;
        int16_t ch = 0;
        while (c->GetSerialChar(&ch) == 0) out.push_back(static_cast<char>(ch & 0xFF));
        return out;
    }
};

TEST_F(TerminalKeywordsTest, TextAndCursorSequencesGoToTheOneOutputRing) {
    // The first word is the count, 6 for five characters. "hello" does not fit the four bytes of
    // one word, so two more words are added for it.
    std::vector<uint32_t> text{6};
    text.resize(3, 0);
    text_pack("hello", &text[1], 0);
    EXPECT_EQ(Write(716, text), 0);
    // The low byte of 0x121 is 0x21, the exclamation mark; the higher bits are dropped.
    EXPECT_EQ(Write(385, {0, 0x121}), 0);
    EXPECT_EQ(Drain(), "hello!") << "count - 1 characters, then the low byte";
    EXPECT_EQ(Write(758, {3, 0}), 0);
    // The escape sequences move the cursor to row 3, column 1 and then erase to the end of that
    // line.
    EXPECT_EQ(Drain(), "\x1B[3;1H\x1B[K");
    EXPECT_EQ(Write(301, {12, 40}), 0);
    EXPECT_EQ(Drain(), "\x1B[12;40H");
    EXPECT_EQ(Write(91, {}), 0);
    EXPECT_EQ(Drain().substr(0, 2), "\x1B[");
    EXPECT_EQ(Write(716, {40, 0}), 3) << "a count beyond the text in the request";

    EXPECT_EQ(c->SetSerialChar('k'), 0);
    // The read consumes the character, which is why the same read gives 0 next.
    EXPECT_EQ(Word(216, {0}), 'k');
    EXPECT_EQ(Word(216, {0}), 0) << "no character: 0";
    EXPECT_EQ(Write(840, {1}), 0);
    EXPECT_EQ(Write(840, {2}), 127);
}

TEST_F(TerminalKeywordsTest, BusNodesAndFixedReplies) {
    EXPECT_EQ(Write(890, {10, 42}), 0);
    EXPECT_EQ(Word(890, {10}), 42);
    // Keyword 353 takes no bus number and shows the node just set for bus 10.
    EXPECT_EQ(Word(353), 42);
    EXPECT_EQ(Word(890, {5}), 240);
    std::vector<uint32_t> reply;
    struct Case {
        uint16_t keyword;
        bool write;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    // Keywords 890 and 68 refuse these buses for reading and writing alike. 919 and 1000 refuse
    // only the write: both are read with success below.
    const Case cases[] = {
        {890, false, {7}, 31}, {890, true, {7, 1}, 31}, {68, false, {0}, 31}, {68, true, {0, 9600}, 31},
        {713, false, {0}, 31}, {919, true, {1}, 66},    {1000, true, {0}, 66}, {888, false, {}, 66},
        {991, true, {1}, 66},  {171, true, {1}, 66},    {715, false, {}, 66},  {324, false, {1}, 11},
    };
    for (const Case& k : cases) EXPECT_EQ(Host(k.keyword, k.write, k.args, &reply), k.status) << k.keyword;
    EXPECT_EQ(Word(919), 8000);
    EXPECT_EQ(Word(531), 1);
    EXPECT_EQ(Word(488), 2);
    ASSERT_EQ(Read(1000, {0, 0}, &reply), 0);
    EXPECT_EQ(reply, std::vector<uint32_t>{0});
}

TEST(ParameterCodes, TablesHoldEverySupportedKeywordOnceWithTheGivenRows) {
    const auto byCode = ParameterCodesByCode();
    const auto byKeyword = ParameterCodesByKeyword();
    // Both sizes are asserted before the loop, which uses one index for the two tables.
    ASSERT_EQ(byCode.size(), 471u);
    ASSERT_EQ(byKeyword.size(), 471u);
    std::set<uint16_t> keywords;
    for (size_t i = 0; i < byCode.size(); ++i) {
        if (i > 0) {
            // Strictly rising order shows two things at once: the tables are sorted, and neither
            // holds its key twice.
            EXPECT_LT(byCode[i - 1].code, byCode[i].code);
            EXPECT_LT(byKeyword[i - 1].keyword, byKeyword[i].keyword);
        }
        EXPECT_LE(byCode[i].code >> 8, 38);
        keywords.insert(byCode[i].keyword);
    }
    // The order by code does not rule out one keyword under two codes; the set does, as a repeat
    // would make it smaller than 471.
    EXPECT_EQ(keywords.size(), 471u);
    struct Row {
        uint16_t code, keyword;
    };
    // A code holds the group in its high byte and the index in its low byte: 23 << 8 | 16 is 5904.
    // Each row is looked up in both directions.
    for (Row r : {Row{0, 715}, Row{1, 683}, Row{5, 0}, Row{30 << 8, 1}, Row{23 << 8 | 16, 1168}}) {
        const ParameterCodeRow* byC = FindParameterCode(r.code);
        ASSERT_NE(byC, nullptr) << r.code;
        EXPECT_EQ(byC->keyword, r.keyword);
        const ParameterCodeRow* byK = FindParameterCodeOfKeyword(r.keyword);
        ASSERT_NE(byK, nullptr) << r.keyword;
        EXPECT_EQ(byK->code, r.code);
    }
    // Every keyword the controller answers has a code.
    const KeywordTable& t = FirmwareKeywordTable();
    for (const KeywordTableEntry& e : t.entries) EXPECT_NE(FindParameterCodeOfKeyword(e.keywordId()), nullptr) << e.keywordId();
    // 0x2700 is group 39, index 0, one group above the highest in the table.
    EXPECT_EQ(FindParameterCode(0x2700), nullptr);
}

TEST_F(TerminalKeywordsTest, KeywordAccessByParameterCode) {
    const ParameterCodeRow* comms = FindParameterCodeOfKeyword(881);
    ASSERT_NE(comms, nullptr);
    // The keywords for access by code take the two bytes as separate words, so 5904 would be
    // passed as 23 and 16.
    const uint32_t group = comms->code >> 8, index = comms->code & 0xFF;
    // Write: group, index, n, the index words, value type, count, values.
    // Value kind 0 takes the value types 0, 4 and 6.
    EXPECT_EQ(Write(834, {group, index, 1, 4, 0, 1, 77}), 0);
    // Read back through the keyword itself, to show that the write by code reached the same
    // element.
    EXPECT_EQ(Word(881, {4}), 77);
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(834, {group, index, 1, 4}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{0, 1, 77})) << "kind, element count, value";
    // Group 0, index 5 is the code of keyword 0, the build number. It has no index, so the count
    // of index words is 0.
    ASSERT_EQ(Read(834, {0, 5, 0}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{0, 1, 5600}));

    const ParameterCodeRow* list = FindParameterCodeOfKeyword(915);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* what;
        bool write;
        std::vector<uint32_t> args;
        uint16_t status;
    };
    // From the wrong number of index words on, each row spoils one part of a request that
    // succeeded above, so its status can be put down to that part.
    const Case cases[] = {
        {"a code not in the table", false, {39, 0, 0}, 66},
        {"a read-only keyword written", true, {0, 5, 0, 0, 1, 5601}, 112},
        {"a supported keyword without its module", false, {30, 0, 0}, 66},
        {"a direct keyword", false, {uint32_t{list->code} >> 8, uint32_t{list->code} & 0xFF, 0}, 66},
        {"wrong number of index words", false, {group, index, 0}, 3},
        {"a value type of the other family", true, {group, index, 1, 4, 1, 1, 5}, 3},
        {"a value type of no family", true, {group, index, 1, 4, 2, 1, 5}, 3},
        {"count 0", true, {group, index, 1, 4, 0, 0}, 3},
        {"count 2 of one element", true, {group, index, 1, 4, 0, 2, 5, 6}, 3},
        {"an index out of range", false, {group, index, 1, 100}, 3},
    };
    for (const Case& k : cases) EXPECT_EQ(Host(834, k.write, k.args, &reply), k.status) << k.what;

    // The description: value kind, element count, minimum, maximum and default.
    const ParameterCodeRow* net = FindParameterCodeOfKeyword(1142);
    // The request has the same form as a read by code: group, index, one index word and its value.
    ASSERT_EQ(Read(937, {uint32_t{net->code} >> 8, uint32_t{net->code} & 0xFF, 1, 0}, &reply), 0);
    ASSERT_EQ(reply.size(), 5u);
    EXPECT_EQ(reply[0], 2u);
    // The limits of a float keyword come as the bits of a float, so the word is converted before
    // it is compared.
    EXPECT_EQ(std::bit_cast<float>(reply[3]), 3.4e38f);
}

}  // namespace
