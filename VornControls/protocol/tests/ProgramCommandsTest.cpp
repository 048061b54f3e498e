/*
 * Tests the front sequencer's program commands and program file transfers. The first fixture runs
 * the sequencer over a router that records requests: a test queues a reply where it needs one,
 * makes the call and compares the header and words that went out. The second runs whole downloads
 * and uploads against a scripted controller, then inspects the files, requests and commands it
 * holds. Between them, the header CRC and the seal are checked as free functions, without a
 * sequencer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ProgramFilesTestSupport.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/ObjectTable.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/Crc16.h"
#include "common/host/HostErrors.h"
#include "platform/sys/Clock.h"

namespace vm::vorn::testing {
namespace {

std::vector<uint32_t> Words(const RecordingRouter::Request& r) {
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i < r.WordCount(); ++i) words.push_back(r.Word(i));
    return words;
}

class ProgramCommandsTest : public ::testing::Test {
protected:
    ProgramCommandsTest() {
        auto router = std::make_unique<RecordingRouter>();
        // The pointer is taken before the move, which leaves the local unique_ptr empty. The
        // sequencer owns the router from then on, so m_router is valid only as long as m_sequencer
        // lives.
        m_router = router.get();
        m_sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    }
    RecordingRouter& Router() { return *m_router; }
    CICMFrontSequencer& Sequencer() { return *m_sequencer; }

private:
    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_sequencer;
};

TEST_F(ProgramCommandsTest, CommandsGoAsKeyword307Writes) {
    const int32_t values[] = {7, -2};
    struct Case {
        const char* what;
        std::function<int16_t(CICMFrontSequencer&)> call;
        // The expected payload is the command, the number of values, then the values. Run is
        // command 0 with the single value 0, hence {0, 1, 0}. Negative numbers travel in two's
        // complement, so -2 becomes 0xFFFFFFFE.
        std::vector<uint32_t> words;
    } cases[] = {
        {"run", [](CICMFrontSequencer& s) { return s.DoVornRun(); }, {0, 1, 0}},
        {"break", [](CICMFrontSequencer& s) { return s.DoVornBreak(); }, {1, 0}},
        {"no values", [](CICMFrontSequencer& s) { return s.DoVornCommand(9, 0, nullptr); }, {9, 0}},
        {"values, sign-extended command", [&](CICMFrontSequencer& s) { return s.DoVornCommand(-3, 2, values); },
         {0xFFFFFFFDu, 2, 7, 0xFFFFFFFEu}},
    };
    for (const Case& c : cases) {
        // Dropping the previous case's request keeps the count at one and makes index 0 this
        // case's own.
        Router().requests.clear();
        EXPECT_EQ(0, c.call(Sequencer())) << c.what;
        ASSERT_EQ(1u, Router().requests.size()) << c.what;
        const auto& r = Router().requests[0];
        EXPECT_EQ(307, r.header.nKeywordId) << c.what;
        EXPECT_EQ(1, r.header.bWrite) << c.what;
        EXPECT_EQ(0, r.header.nReplyBytes) << c.what;
        EXPECT_EQ(c.words, Words(r)) << c.what;
    }
}

// A negative count is refused even with a valid pointer, and a positive count is refused with a
// null one. Both are caught before the router is reached.
TEST_F(ProgramCommandsTest, ABadCountSendsNothing) {
    const int32_t value = 1;
    EXPECT_EQ(host::kErrArraySizeOrPointer, Sequencer().DoVornCommand(0, -1, &value));
    EXPECT_EQ(host::kErrArraySizeOrPointer, Sequencer().DoVornCommand(0, 2, nullptr));
    EXPECT_EQ(host::kErrArraySizeOrPointer, Sequencer().GetVornExtendedStatus(0, -1, &value, nullptr));
    EXPECT_TRUE(Router().requests.empty());
}

TEST_F(ProgramCommandsTest, ExtendedStatusIsARead646WithTheCommandWords) {
    const int32_t values[] = {4};
    Router().QueueWordsReply(0, {0x12345678});
    int32_t result = 0;
    EXPECT_EQ(0, Sequencer().GetVornExtendedStatus(2, 1, values, &result));
    EXPECT_EQ(0x12345678, result);
    const auto& r = Router().requests.at(0);
    EXPECT_EQ(646, r.header.nKeywordId);
    EXPECT_EQ(0, r.header.bWrite);
    EXPECT_EQ(4, r.header.nReplyBytes);
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 4}), Words(r));

    // A failed read leaves the result alone.
    Router().QueueReply(host::kErrFunctionNotAvailable);
    result = 5;
    // A null pointer is accepted here because the count is 0, so the request goes out and the
    // queued error comes back.
    EXPECT_EQ(host::kErrFunctionNotAvailable, Sequencer().GetVornExtendedStatus(2, 0, nullptr, &result));
    EXPECT_EQ(5, result);
}

TEST_F(ProgramCommandsTest, SupportsVornReadsBit8OfTheFlagsWord6) {
    // A set bit 8 means not supported: 0x0101 gives 0, while 0xFEFF, with all the other low bits
    // set, gives 1. In the last case the read fails with 66 and the answer is 1 although the bit
    // is set.
    struct Case {
        int16_t code;
        uint32_t flags;
        int16_t supported;
    } cases[] = {{0, 0x0000, 1}, {0, 0x0100, 0}, {0, 0xFEFF, 1}, {0, 0x0101, 0}, {66, 0x0100, 1}};
    for (const Case& c : cases) {
        // Filling the 15 words (60 bytes) with ones means that a test of any word but 6 would find
        // bit 8 set and break the cases that expect 1.
        std::vector<uint32_t> reply(15, 0xFFFFFFFFu);
        reply[6] = c.flags;
        Router().QueueWordsReply(c.code, reply);
        int16_t supported = -1;
        EXPECT_EQ(c.code, Sequencer().GetSupportsVorn(&supported)) << std::hex << c.flags;
        EXPECT_EQ(c.supported, supported) << std::hex << c.flags;
        const auto& r = Router().requests.back();
        EXPECT_EQ(204, r.header.nKeywordId);
        EXPECT_EQ(60, r.header.nReplyBytes);
        EXPECT_EQ(0u, r.WordCount());
    }
}

TEST_F(ProgramCommandsTest, DoWaitSleepsOnTheProcessClock) {
    // Sleeping moves this clock forward instead of blocking, so the wait is exact: 1000 + 250 =
    // 1250. The zero and negative waits must leave it at 1000.
    sys::ManualClock clock(1000, /*sleepAdvances=*/true);
    sys::ScopedClock installed(clock);
    EXPECT_EQ(0, Sequencer().DoWait(0));
    EXPECT_EQ(1000u, clock.NowMs());
    EXPECT_EQ(host::kErrParameterNegative, Sequencer().DoWait(-1));
    EXPECT_EQ(1000u, clock.NowMs());
    EXPECT_EQ(0, Sequencer().DoWait(250));
    EXPECT_EQ(1250u, clock.NowMs());
    EXPECT_TRUE(Router().requests.empty());
}

TEST(ProgramHeaderCRC, IsCcittFalseOverBytes4To87) {
    int32_t header[kObjectTableWords] = {};
    header[0] = 0x7FFFFFFF;  // not covered
    // Words 1 to 21 are zero here, so this is the CRC of 84 zero bytes. If word 0 were included,
    // its 0x7FFFFFFF would change the result.
    EXPECT_EQ(0x5EAE, ProgramHeaderCRC(header));
    const char digits[] = "123456789";
    // Pins the helper to the algorithm's well-known check value, leaving out the string's NUL,
    // before it serves as the reference below.
    EXPECT_EQ(0x29B1, host::Crc16CcittFalse(reinterpret_cast<const uint8_t*>(digits), 9));
    // Byte 4 is the low byte of word 1: the words go little-endian.
    header[1] = 0x31;
    uint8_t bytes[84] = {0x31};
    EXPECT_EQ(host::Crc16CcittFalse(bytes, sizeof bytes), ProgramHeaderCRC(header));

    // Sealing must replace the high half that word 0 still carries from above, or the table would
    // not pass as sealed.
    SealObjectTable(header);
    EXPECT_TRUE(IsObjectTableSealed(header));
    header[0] |= 0x10000;  // a high half makes the table invalid
    EXPECT_FALSE(IsObjectTableSealed(header));
}

class ProgramFileTest : public ProgramFilesTest {};

TEST_F(ProgramFileTest, WithoutProgramMemoryTheProgramIsTheFileDefaultMex) {
    const Bytes program = Pattern(1500);
    WriteHostFile(Path("p.bin"), program);
    // A file already on the controller must survive the download, which is checked below.
    Controller().files.push_back({"other", 1, Pattern(4)});  // type 1 is not cleared first
    EXPECT_EQ(0, Sequencer().DoVornFileDownload(Path("p.bin").c_str(), Progress()));
    const auto* file = Controller().FindFile("default.mex");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1, file->type);
    EXPECT_EQ(program, file->data);
    EXPECT_NE(nullptr, Controller().FindFile("other"));
    // The program's state and the program memory were asked first.
    EXPECT_EQ(605, Controller().requests.at(0).keyword);
    EXPECT_EQ(22, Controller().requests.at(1).keyword);

    EXPECT_EQ(0, Sequencer().DoVornFileUpload(Path("back.bin").c_str(), Progress()));
    EXPECT_EQ(program, ReadHostFile(Path("back.bin")));
    // Covers both transfers: neither the download nor the upload may leave a file handle open on
    // the controller.
    EXPECT_EQ(0u, Controller().OpenHandles());
}

TEST_F(ProgramFileTest, FollowUpNamesTheProgramFileWhenCommand3IsInvalid) {
    EXPECT_EQ(0, Sequencer().DoVornFileDownloadFollowUp());
    ASSERT_EQ(1u, Controller().commands.size());
    EXPECT_EQ((std::vector<uint32_t>{3, 1, 0}), Controller().commands[0]);

    Controller().commands.clear();
    // Only this answer to command 3 triggers the second attempt with command 8, whose own answer,
    // 126, then becomes the result.
    Controller().commandAnswers[3] = host::kErrVornCommandInvalid;
    Controller().commandAnswers[8] = 126;
    EXPECT_EQ(126, Sequencer().DoVornFileDownloadFollowUp());
    ASSERT_EQ(2u, Controller().commands.size());
    // {8, characters with the NUL, "default.mex" NUL}
    const auto& named = Controller().commands[1];
    // The name's 11 characters and its NUL fill three words, which with the command and the length
    // make five.
    ASSERT_EQ(5u, named.size());
    EXPECT_EQ(8u, named[0]);
    EXPECT_EQ(12u, named[1]);
    char text[12] = {};
    for (int i = 0; i < 3; ++i) PutWordLE(reinterpret_cast<uint8_t*>(text) + 4 * i, named[2 + i]);
    EXPECT_STREQ("default.mex", text);

    // Any other error from command 3 is returned as it is. Command 8 would still answer 126, so
    // getting 59 shows that its answer was not used.
    Controller().commandAnswers[3] = 59;
    EXPECT_EQ(59, Sequencer().DoVornFileDownloadFollowUp());
}

}  // namespace
}  // namespace vm::vorn::testing
