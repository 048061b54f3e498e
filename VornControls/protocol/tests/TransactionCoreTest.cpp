/*
 * Drives a CICMFrontSequencer against a RecordingRouter, which records the requests it receives
 * and answers them with replies queued beforehand, or with 0 when none is queued. Outside a batch
 * a write reaches the router at once. After DoMultipleCommandsBegin, writes are only packed into a
 * word buffer, until ExecuteBatch sends them as one request or discards them. The tests therefore
 * compare three things: the returned code, the batch state and the recorded requests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {
namespace {

using testing::RecordingRouter;

class TransactionCoreTest : public ::testing::Test {
protected:
    TransactionCoreTest() {
        auto router = std::make_unique<RecordingRouter>();
        // The raw pointer has to be taken before the move. From then on the sequencer owns the
        // router, so m_router is valid only while m_seq lives.
        m_router = router.get();
        m_seq = std::make_unique<CICMFrontSequencer>(std::move(router));
    }

    RecordingRouter* m_router;
    std::unique_ptr<CICMFrontSequencer> m_seq;
};

TEST_F(TransactionCoreTest, ConstructionDefaults) {
    EXPECT_FALSE(m_seq->IsBatchOpen());
    EXPECT_EQ(m_seq->GetProgramFile(), "default.mex");
    int32_t build = 0;
    EXPECT_EQ(m_seq->GetAAABuild(&build), host::kErrNoICMSupport);
    EXPECT_EQ(m_seq->StartBootloader(0, nullptr), host::kErrNotAvailableOnPlatform);
    EXPECT_EQ(m_seq->DownloadFirmware("x.lhx", 0, nullptr), host::kErrNotAvailableOnPlatform);
    EXPECT_EQ(m_seq->TransmitICMCommand(nullptr, nullptr), host::kErrNotAvailableOnPlatform);
    EXPECT_EQ(m_seq->GetSymbolTableForController(), 0);
    EXPECT_TRUE(m_router->requests.empty());
}

TEST_F(TransactionCoreTest, ThreeWritesExecuteAsOneBatchRequest) {
    EXPECT_EQ(m_seq->DoMultipleCommandsBegin(), 0);
    EXPECT_EQ(m_seq->SetParam(373, 0, 100), 0);
    EXPECT_EQ(m_seq->SetParam(373, 1, 200), 0);
    EXPECT_EQ(m_seq->SetParam(16, 2, 300), 0);
    EXPECT_TRUE(m_router->requests.empty());
    // The fill counts words: two head words (command count and flags) plus three for each write,
    // so 2 + 3 * 3 = 11, which is the 44 request bytes below.
    EXPECT_EQ(m_seq->GetBatchFill(), 11);

    // The reply holds a count and then one word per command, with the result in its upper 16 bits:
    // 0x003B0000 gives 59 and 0x00020000 gives 2.
    m_router->QueueWordsReply(0, {3, 0x00000000u, 0x003B0000u, 0x00020000u});
    std::vector<int16_t> results;
    EXPECT_EQ(m_seq->ExecuteBatch(0, &results), 0);
    ASSERT_EQ(m_router->requests.size(), 1u);
    const auto& r = m_router->requests[0];
    EXPECT_EQ(r.header.nKeywordId, kKeywordCommandBatch);
    EXPECT_EQ(r.header.bWrite, 1);
    EXPECT_EQ(r.header.bNoResponse, 0);
    EXPECT_EQ(r.header.nRequestBytes, 44);
    // One count word and three result words, 4 * 4 bytes.
    EXPECT_EQ(r.header.nReplyBytes, 16);
    // After the count and the flags, each write takes a command word with the parameter number in
    // its low half, then the index, then the value.
    const std::vector<uint32_t> expected = {3, 0, 0xFF010000u | 373, 0, 100, 0xFF010000u | 373, 1, 200,
                                            0xFF010000u | 16, 2, 300};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.Word(i), expected[i]) << i;
    EXPECT_EQ(results, (std::vector<int16_t>{0, 59, 2}));
    EXPECT_FALSE(m_seq->IsBatchOpen());
}

TEST_F(TransactionCoreTest, ReadsAreRefusedWhileABatchIsOpen) {
    m_seq->DoMultipleCommandsBegin();
    int32_t value = 0;
    // The refused read is neither sent nor added to the batch.
    EXPECT_EQ(m_seq->GetParam(373, 0, CLongParam(&value)), host::kErrCannotBufferCommand);
    EXPECT_TRUE(m_router->requests.empty());
    EXPECT_EQ(m_seq->GetBatchCount(), 0);
}

TEST_F(TransactionCoreTest, TheEightiethWriteFindsTheBatchFull) {
    m_seq->DoMultipleCommandsBegin();
    for (int i = 0; i < 79; ++i) ASSERT_EQ(m_seq->SetParam(373, i, i), 0) << i;
    // 2 + 79 * 3 = 239 words. Another write would need 242, but the buffer ends at 240, and the
    // refused write must leave the fill unchanged.
    EXPECT_EQ(m_seq->GetBatchFill(), 239);
    EXPECT_EQ(m_seq->SetParam(373, 79, 79), host::kErrCommandBufferFull);
    EXPECT_EQ(m_seq->GetBatchFill(), 239);
    // A command without request words still fits the last word.
    EXPECT_EQ(m_seq->SendCommand(1, 0), 0);
    // The previous command took word 240, so now even a one-word command is refused.
    EXPECT_EQ(m_seq->SendCommand(1, 0), host::kErrCommandBufferFull);

    EXPECT_EQ(m_seq->ExecuteBatch(0, nullptr), 0);
    ASSERT_EQ(m_router->requests.size(), 1u);
    // The full 240 words of 4 bytes. The command count is 80: 79 writes and the single one-word
    // command.
    EXPECT_EQ(m_router->requests[0].header.nRequestBytes, 960);
    EXPECT_EQ(m_router->requests[0].Word(0), 80u);
    // One count word plus 80 result words.
    EXPECT_EQ(m_router->requests[0].header.nReplyBytes, 4 * 81);
}

TEST_F(TransactionCoreTest, ExecutionWithoutCommands) {
    // Without an open batch the code is the same as for an open but empty one.
    EXPECT_EQ(m_seq->ExecuteBatch(0, nullptr), host::kErrNoCommandsBuffered);
    m_seq->DoMultipleCommandsBegin();
    EXPECT_EQ(m_seq->ExecuteBatch(0, nullptr), host::kErrNoCommandsBuffered);
    EXPECT_TRUE(m_seq->IsBatchOpen());  // the empty batch stays open
    EXPECT_TRUE(m_router->requests.empty());
}

TEST_F(TransactionCoreTest, DiscardFlagDropsTheBatchUnsent) {
    m_seq->DoMultipleCommandsBegin();
    m_seq->SetParam(373, 0, 1);
    // The preset 42 shows that a discard leaves the caller's vector untouched, although the call
    // answers 0.
    std::vector<int16_t> results = {42};
    EXPECT_EQ(m_seq->ExecuteBatch(CICMFrontSequencer::kBatchDiscard, &results), 0);
    EXPECT_TRUE(m_router->requests.empty());
    EXPECT_FALSE(m_seq->IsBatchOpen());
    EXPECT_EQ(results, (std::vector<int16_t>{42}));
    // Requests go straight to the router again.
    EXPECT_EQ(m_seq->SetParam(373, 0, 1), 0);
    EXPECT_EQ(m_router->requests.size(), 1u);
}

TEST_F(TransactionCoreTest, BeginAgainDropsWhatWasCollected) {
    m_seq->DoMultipleCommandsBegin();
    m_seq->SetParam(373, 0, 1);
    m_seq->SetParam(373, 1, 1);
    m_seq->DoMultipleCommandsBegin();
    EXPECT_EQ(m_seq->GetBatchCount(), 0);
    // Only the two head words remain; the six words of the dropped writes are gone.
    EXPECT_EQ(m_seq->GetBatchFill(), 2);
}

TEST_F(TransactionCoreTest, ReplyCountIsLimitedToTheCommandsSent) {
    m_seq->DoMultipleCommandsBegin();
    m_seq->SetParam(373, 0, 1);
    m_seq->SetParam(373, 1, 1);
    // The reply claims nine results and carries three, but two commands were sent, so only the
    // first two results may be taken.
    m_router->QueueWordsReply(0, {9, 0x00010000u, 0x00020000u, 0x00030000u});
    std::vector<int16_t> results;
    EXPECT_EQ(m_seq->ExecuteBatch(1, &results), 0);
    EXPECT_EQ(results, (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(m_router->requests[0].Word(1), 1u);  // the flags
}

TEST_F(TransactionCoreTest, AFailedBatchWritesNoResultsAndClosesTheBatch) {
    m_seq->DoMultipleCommandsBegin();
    m_seq->SetParam(373, 0, 1);
    m_router->QueueReply(host::kErrNoLink);
    std::vector<int16_t> results = {7};
    EXPECT_EQ(m_seq->ExecuteBatch(0, &results), host::kErrNoLink);
    EXPECT_EQ(results, (std::vector<int16_t>{7}));
    // The batch closes on failure too, so a caller who wants to try again has to begin a new batch
    // and collect the commands again.
    EXPECT_FALSE(m_seq->IsBatchOpen());
}

TEST_F(TransactionCoreTest, RetryWithoutCallbackRepeatsUntilTheMoveIsTaken) {
    m_router->QueueReply(host::kErrMoveBufferFull);
    m_router->QueueReply(host::kErrMoveBufferFull);
    m_router->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(m_seq->SetParamWithRetry(373, 0, 5), 0);
    // Three refused attempts and a fourth that gets the router's default answer 0.
    EXPECT_EQ(m_router->requests.size(), 4u);
}

namespace retry {
struct Script {
    int calls = 0;
    int allow = 0;  // calls answered "try again"
};
int16_t Callback(void* user) {
    auto* s = static_cast<Script*>(user);
    // A nonzero answer asks for another attempt and 0 cancels. With allow = 1 the first call
    // answers 1 and the second 0.
    return ++s->calls <= s->allow ? 1 : 0;
}
}  // namespace retry

TEST_F(TransactionCoreTest, RetryCallbackDecidesAndZeroCancels) {
    retry::Script script{0, 1};
    EXPECT_EQ(m_seq->SetRetryCallback(&retry::Callback, &script), 0);
    for (int i = 0; i < 2; ++i) m_router->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(m_seq->SetParamWithRetry(373, 0, 5), host::kErrCancelledByUser);
    EXPECT_EQ(script.calls, 2);
    // The first refusal is retried because the callback answers 1; the second is cancelled, so no
    // third request goes out.
    EXPECT_EQ(m_router->requests.size(), 2u);

    // Other codes pass through without asking.
    m_router->QueueReply(host::kErrNoLink);
    EXPECT_EQ(m_seq->SetParamWithRetry(373, 0, 5), host::kErrNoLink);
    EXPECT_EQ(script.calls, 2);
}

TEST_F(TransactionCoreTest, RetriedWritesJoinAnOpenBatch) {
    m_seq->DoMultipleCommandsBegin();
    // The 0 means only that the write was collected. No router reply exists yet, so there is
    // nothing to retry on.
    EXPECT_EQ(m_seq->SetParamWithRetry(373, 0, 5), 0);
    EXPECT_EQ(m_seq->GetBatchCount(), 1);
    EXPECT_TRUE(m_router->requests.empty());
}

TEST_F(TransactionCoreTest, AxisValuesTravelAsCountAxesValues) {
    // With a count of 0 both arrays may be null, and a request holding just the count word is
    // still sent.
    EXPECT_EQ(m_seq->TransactAxisValues(505, 0, nullptr, nullptr), 0);
    ASSERT_EQ(m_router->requests.size(), 1u);
    EXPECT_EQ(m_router->requests[0].header.nRequestBytes, 4);
    EXPECT_EQ(m_router->requests[0].Word(0), 0u);
    EXPECT_EQ(m_router->requests[0].header.bWrite, 1);

    const int16_t axes[] = {0, -1};
    const int32_t values[] = {1000, -2000};
    m_router->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(m_seq->TransactAxisValues(506, 2, axes, values), 0);
    // One request from the call above, one refused attempt and its repeat.
    ASSERT_EQ(m_router->requests.size(), 3u);  // retried once
    const auto& r = m_router->requests[2];
    EXPECT_EQ(r.header.nKeywordId, 506);
    // Five words: the count, then both axes, then both values. The arrays follow one another and
    // are not interleaved.
    EXPECT_EQ(r.header.nRequestBytes, 20);
    EXPECT_EQ(r.Word(0), 2u);
    EXPECT_EQ(r.Word(1), 0u);
    // The 16-bit axis -1 is sign-extended to a full word.
    EXPECT_EQ(r.Word(2), 0xFFFFFFFFu);
    EXPECT_EQ(r.Word(3), 1000u);
    EXPECT_EQ(r.Word(4), static_cast<uint32_t>(-2000));

    // A negative count, or a null array with a positive count, is refused before the router sees
    // anything, so the request total stays at 3.
    EXPECT_EQ(m_seq->TransactAxisValues(505, -1, axes, values), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_seq->TransactAxisValues(505, 1, nullptr, values), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_router->requests.size(), 3u);
}

TEST_F(TransactionCoreTest, RouterCodesPassThroughAndSectionsForward) {
    m_router->QueueReply(host::kErrNoLink);
    EXPECT_EQ(m_seq->SetParam(373, 0, 1), host::kErrNoLink);
    EXPECT_EQ(m_seq->SetDCFSection(1, 5), 0);
    ASSERT_EQ(m_router->dcfSections.size(), 1u);
    EXPECT_EQ(m_router->dcfSections[0], std::make_pair(int16_t(1), int16_t(5)));
}

TEST_F(TransactionCoreTest, WithoutARouterEveryRequestAnswersNoLink) {
    // A null router is accepted at construction; the error appears only when a request is made.
    CICMFrontSequencer seq(nullptr);
    EXPECT_EQ(seq.SetParam(373, 0, 1), host::kErrNoLink);
    EXPECT_EQ(seq.SetDCFSection(0, 0), host::kErrNoLink);
}

}  // namespace
}  // namespace vm::vorn
