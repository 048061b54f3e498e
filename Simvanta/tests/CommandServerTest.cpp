// The command server's keyword engine on a fixture table: lookup and direction, index and value
// validation with their errors, unit scaling, the reply size bound, the batch and the range query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FixtureTable.h"
#include "Simvanta/CommandServer.h"

namespace {

using namespace fixture;
using vm::simvanta::CommandServer;
using vm::simvanta::PacketSlot;

// The axis scale pairs: axis 3 has speed factors 2.0 (user to internal) and 0.5 (back).
float Scale(uint32_t axis, int kind, bool toInternal) {
    if (axis == 3 && kind == 2) return toInternal ? 2.0f : 0.5f;
    // A factor of 1 leaves the value unchanged, so the other axes and kinds serve as the unscaled
    // counterpart to axis 3.
    return 1.0f;
}

// What one keyword gave: its status, the reply words, and in `used` how many argument words it
// took, not counting the command word.
struct Outcome {
    uint16_t status;
    std::vector<uint32_t> reply;
    int used;
};

Outcome Execute(CommandServer& server, std::vector<uint32_t> command) {
    uint32_t reply[vm::simvanta::kPacketDataWords] = {};
    int16_t used = -1, words = -1;
    // The first word is the command, so the argument count is one less than the vector's size and
    // the vector must not be empty. executeKeyword has to set `words` on refusals too, because the
    // reply vector is built from it.
    const uint16_t status = server.executeKeyword(command.data(), static_cast<int>(command.size()) - 1, 0, reply,
                                                  vm::simvanta::kPacketDataWords, &used, &words);
    return {status, std::vector<uint32_t>(reply, reply + words), used};
}

class CommandServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder behind the table's handlers is shared by all tests, so each one starts by
        // clearing what the last one left in it.
        Rec().reset();
        server.setAxisScale(&Scale);
    }
    CommandServer server{Table()};
};

TEST_F(CommandServerTest, RefusalsAndArgumentErrorsAnswerTheirCodeWithoutData) {
    struct Case {
        const char* text;
        std::vector<uint32_t> command;
        uint16_t status;
        bool handlerRuns;
    };
    // A status of 66 means the keyword is unknown or does not exist in that direction. 2 is
    // reserved for an axis index, while other indices, values, short requests and bad list counts
    // answer 3. The word 0xFFFFFFFF is -1 and tests the lower bound of an axis and of a count.
    const Case cases[] = {
        {"keyword not in the table", {Cmd(5)}, 66, false},
        {"keyword number beyond the map", {Cmd(1200)}, 66, false},
        {"read of a write-only keyword", {Cmd(kWriteOnly)}, 66, false},
        {"write of a read-only keyword", {Cmd(kReadOnly, 1), 5}, 66, false},
        {"axis index out of range gives the axis error", {Cmd(kSpeed), 240}, 2, false},
        {"negative axis", {Cmd(kSpeed), 0xFFFFFFFF}, 2, false},
        {"plain range index out of range", {Cmd(kPlainRange), 10}, 3, false},
        {"request ends before its index", {Cmd(kSpeed)}, 3, false},
        {"request ends before its value", {Cmd(kSpeed, 1), 1}, 3, false},
        {"value above its range", {Cmd(kWriteOnly, 1), 101}, 3, false},
        {"float value above its range", {Cmd(kSpeed, 1), 1, F(1000.5f)}, 3, false},
        {"list of kind 9 with count -1", {Cmd(kListed, 1), 0xFFFFFFFF}, 3, false},
        {"list count beyond the request", {Cmd(kListed, 1), 3, 1, 2}, 3, false},
        {"listed index out of its range", {Cmd(kListed), 2, 1, 51}, 3, false},
        {"per-item value out of range", {Cmd(kListed, 1), 2, 1, 2, 5, 1001}, 3, false},
        {"generic write without a handler", {Cmd(kNoWriter, 1), 4}, 1, false},
        {"reply larger than a packet", {Cmd(kBigBlock)}, 223, false},
        {"direct read", {Cmd(kDirect), 9}, 0, true},
        {"in-range write", {Cmd(kWriteOnly, 1), 100}, 0, true},
    };
    for (const Case& c : cases) {
        // The call count has to restart for each case. A count of zero after a refusal shows that
        // the check came before the handler, so a refused write changes nothing and an oversized
        // reply is never begun.
        Rec().reset();
        const Outcome r = Execute(server, c.command);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(Rec().handlerCalls.load() > 0, c.handlerRuns) << c.text;
        if (c.status != 0) {
            EXPECT_TRUE(r.reply.empty()) << c.text;
        }
    }
}

TEST_F(CommandServerTest, AxisQuantitiesAreStoredInInternalUnitsAndReadBackInUserUnits) {
    // The handler sees only internal units: the write multiplies by 2.0 before storing and the
    // read multiplies the stored 200 by 0.5.
    ASSERT_EQ(Execute(server, {Cmd(kSpeed, 1), 3, F(100.0f)}).status, 0);
    EXPECT_FLOAT_EQ(AsF(Rec().stored), 200.0f);  // twice the user value
    const Outcome back = Execute(server, {Cmd(kSpeed), 3});
    ASSERT_EQ(back.status, 0);
    ASSERT_EQ(back.reply.size(), 1u);
    EXPECT_FLOAT_EQ(AsF(back.reply[0]), 100.0f);
    // The range is tested after the conversion: 600 user units are 1200 internal, above 1000.
    EXPECT_EQ(Execute(server, {Cmd(kSpeed, 1), 3, F(600.0f)}).status, 3);
    // An axis without scale pair keeps the value.
    ASSERT_EQ(Execute(server, {Cmd(kSpeed, 1), 4, F(600.0f)}).status, 0);
    EXPECT_FLOAT_EQ(AsF(Rec().stored), 600.0f);
}

TEST_F(CommandServerTest, CountedListsSizeTheirValuesAndTheReply) {
    // The count of 2 sizes both parts of the request: two items (7 and 8) and then one value for
    // each (70 and 80).
    const Outcome write = Execute(server, {Cmd(kListed, 1), 2, 7, 8, 70, 80, 0xDEAD});
    ASSERT_EQ(write.status, 0);
    EXPECT_EQ(write.used, 5);  // the count, two items and two values; the extra word is not taken
    EXPECT_EQ(Rec().lastArgs, (std::vector<uint32_t>{2, 7, 8, 70, 80}));
    // On a read the count sizes the reply instead, with one word for each listed item.
    const Outcome read = Execute(server, {Cmd(kListed), 3, 1, 2, 3});
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.reply, (std::vector<uint32_t>{10, 20, 30}));
}

void Fill(PacketSlot& p, std::vector<uint32_t> words, uint8_t node = 0) {
    // Clearing the slot first keeps words of an earlier, longer request from being taken for
    // arguments when a packet is filled again.
    p.words.fill(0);
    for (size_t i = 0; i < words.size(); ++i) p.words[2 + i] = words[i];
    // The length is given in bytes: 8 for the two words in front of the command and 4 for each
    // word of the request.
    p.setTransport(6, node, static_cast<uint16_t>(8 + 4 * words.size()));
}

TEST_F(CommandServerTest, BatchRunsItsSubCommandsAndStopsAtTheFirstErrorWhenAsked) {
    // Three sub-commands: a write, a read of an axis out of range, a read of the build.
    const std::vector<uint32_t> subs = {Cmd(kWriteOnly, 1), 42, Cmd(kSpeed), 240, Cmd(kBuild)};
    for (uint32_t stop : {1u, 0u}) {
        // The batch's own arguments are the number of sub-commands and the stop flag; the
        // sub-commands follow one after another, each with as many words as it uses.
        std::vector<uint32_t> words = {Cmd(kBatch), 3, stop};
        words.insert(words.end(), subs.begin(), subs.end());
        PacketSlot request, reply;
        Fill(request, words);
        const int n = server.buildReply(request, reply);
        EXPECT_EQ(reply.words[2], 0xFF00u) << "stop " << stop;  // status 0, the request's flag and extra bytes
        // Word 2 holds the batch's status and `n` counts the data words after it, so the data
        // begins at word 3.
        const std::vector<uint32_t> data(reply.words.begin() + 3, reply.words.begin() + 3 + n);
        if (stop) {
            // The first data word counts the sub-commands that ran, including the failed one. Each
            // then answers with a status in the upper half of a word, its flag bytes in the lower
            // half and its data: the write gives 0xFF01, the axis error 2 << 16 | 0xFF00.
            EXPECT_EQ(data, (std::vector<uint32_t>{2, 0xFF01, 2u << 16 | 0xFF00}));
        } else {
            // Without the stop flag the third sub-command still runs after the error and adds its
            // status word and the build, 5600.
            EXPECT_EQ(data, (std::vector<uint32_t>{3, 0xFF01, 2u << 16 | 0xFF00, 0xFF00, 5600}));
        }
    }
    // The write came before the failing read and stays in effect; a batch does not undo what it
    // has done.
    EXPECT_EQ(Rec().stored.load(), 42u);
}

TEST_F(CommandServerTest, BatchThatOutrunsItsRequestAnswersValueErrorsForTheMissingSubCommands) {
    PacketSlot request, reply;
    Fill(request, {Cmd(kBatch), 3, 0, Cmd(kBuild)});
    const int n = server.buildReply(request, reply);
    const std::vector<uint32_t> data(reply.words.begin() + 3, reply.words.begin() + 3 + n);
    // The reply still counts all three. The build read is answered normally, and the two that are
    // missing each give status 3 with a zero lower half, since there was no command word to take
    // flag bytes from.
    EXPECT_EQ(data, (std::vector<uint32_t>{3, 0xFF00, 5600, 3u << 16, 3u << 16}));
}

TEST_F(CommandServerTest, ReplyOfOneKeywordCarriesItsStatusAndFlagBytes) {
    PacketSlot request, reply;
    Fill(request, {Cmd(5)});
    EXPECT_EQ(server.buildReply(request, reply), 0);
    // The status 66 sits in the upper half of the word and the request's flag bytes in the lower,
    // the same form a sub-command has in a batch.
    EXPECT_EQ(reply.words[2], 66u << 16 | 0xFF00);
    Fill(request, {Cmd(kBuild)}, 0x81);
    EXPECT_EQ(server.buildReply(request, reply), 1);
    EXPECT_EQ(reply.words[3], 5600u);
    // The node is taken from the request's transport header, so it is that of the last request
    // answered.
    EXPECT_EQ(server.currentNode(), 0x81);
}

// What a reader of the host's requests and the controller's answers takes an accepted keyword to
// have used, from the table alone, is what the command server took and gave for it.
TEST_F(CommandServerTest, TheWordsOfAnAcceptedKeywordAreThoseTheServerTookAndGave) {
    // Each command ends with a word more than it needs. Both the server and the table must leave
    // that word uncounted, since in a batch it would be the start of the next sub-command.
    const std::vector<uint32_t> commands[] = {
        {Cmd(kSpeed, 1), 3, F(100.0f), 77},
        {Cmd(kSpeed), 3, 99},
        {Cmd(kListed, 1), 2, 7, 8, 70, 80, 0xDEAD},
        {Cmd(kListed), 3, 1, 2, 3},
        {Cmd(kWriteOnly, 1), 42, 5},
        {Cmd(kBuild), 1},
    };
    for (const std::vector<uint32_t>& command : commands) {
        const Outcome r = Execute(server, command);
        ASSERT_EQ(r.status, 0) << command[0];
        vm::simvanta::AcceptedWords words;
        ASSERT_TRUE(vm::simvanta::AcceptedKeywordWords(Table(), command.data(), static_cast<int>(command.size()) - 1,
                                                       r.reply.data(), static_cast<int>(r.reply.size()), &words))
            << command[0];
        // Counting is done here without running a handler, so a change to how the server sizes
        // lists or values has to be matched in AcceptedKeywordWords.
        EXPECT_EQ(words.arguments, r.used) << command[0];
        EXPECT_EQ(words.reply, static_cast<int>(r.reply.size())) << command[0];
    }
    vm::simvanta::AcceptedWords words;
    const uint32_t direct[] = {Cmd(kDirect), 9};
    EXPECT_FALSE(vm::simvanta::AcceptedKeywordWords(Table(), direct, 1, nullptr, 0, &words)) << "its handler sizes it";
    const uint32_t unknown[] = {Cmd(5)};
    EXPECT_FALSE(vm::simvanta::AcceptedKeywordWords(Table(), unknown, 0, nullptr, 0, &words));
    const uint32_t shortList[] = {Cmd(kListed, 1), 3, 1, 2};
    // The count promises three items and only two follow, so the words cannot be told and the
    // answer is false instead of a guess.
    EXPECT_FALSE(vm::simvanta::AcceptedKeywordWords(Table(), shortList, 3, nullptr, 0, &words)) << "the list runs out";
}

TEST_F(CommandServerTest, ValueRangeIsReportedInUserUnits) {
    const vm::simvanta::KeywordTableEntry* speed = Table().find(kSpeed);
    uint32_t out[3] = {};
    int16_t used = 0, words = 0;
    const uint32_t axis3[] = {3};
    ASSERT_EQ(server.valueRange(*speed, axis3, 1, out, &used, &words), 0);
    ASSERT_EQ(words, 3);
    // The internal limits of -1000 and 1000 are multiplied by axis 3's factor of 0.5 for the way
    // back, and the third word is converted along with them.
    EXPECT_FLOAT_EQ(AsF(out[0]), -500.0f);
    EXPECT_FLOAT_EQ(AsF(out[1]), 500.0f);
    EXPECT_FLOAT_EQ(AsF(out[2]), 2.5f);
    const uint32_t badAxis[] = {300};
    EXPECT_EQ(server.valueRange(*speed, badAxis, 1, out, &used, &words), 2);
    // A refused index leaves no reply words, so whatever `out` still holds from the call before
    // must not be read.
    EXPECT_EQ(words, 0);
    // This keyword has no index, so it needs no arguments, and without an axis its limits come
    // back unscaled.
    EXPECT_EQ(server.valueRange(*Table().find(kWriteOnly), nullptr, 0, out, &used, &words), 0);
    EXPECT_EQ((std::vector<uint32_t>{out[0], out[1], out[2]}), (std::vector<uint32_t>{0, 100, 50}));
    EXPECT_EQ(server.valueRange(*Table().find(kDirect), nullptr, 0, out, &used, &words), 1);  // no value parameter
}

}  // namespace
