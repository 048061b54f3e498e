// The generic and fixed-answer operations of the front sequencer, checked against the controller
// API data: every generic operation once through a recording router, then the cases worth naming.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "GenericOperationProbes.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {
namespace {

using testing::GenericOperationProbe;
using testing::ProbeValues;
using testing::RecordingRouter;

// Calls the front sequencer's operations directly, without control or dispatch table, and checks
// the requests they send. Reset builds a sequencer around a new RecordingRouter and keeps a plain
// pointer to the router, which the sequencer owns. A test queues a reply if it needs one, calls an
// operation and then inspects the request through OnlyRequest. Reset between operations keeps the
// count at one, but it destroys the old router, so references to earlier requests end there. The
// first tests walk the probe tables; the later ones pin single operations with written-out words.
class GenericOperationsTest : public ::testing::Test {
protected:
    GenericOperationsTest() { Reset(); }

    void Reset() {
        auto router = std::make_unique<RecordingRouter>();
        m_router = router.get();
        m_seq = std::make_unique<CICMFrontSequencer>(std::move(router));
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The reference
    // points into the router and is good until the next Reset.
    const RecordingRouter::Request& OnlyRequest() {
        EXPECT_EQ(m_router->requests.size(), 1u);
        return m_router->requests.front();
    }

    RecordingRouter* m_router = nullptr;
    std::unique_ptr<CICMFrontSequencer> m_seq;
};

bool IsRead(const std::string& form) { return form == "read" || form == "text_read" || form == "list_read"; }

// The value word a probe's write sends for its kind.
uint32_t ProbeValueWord(int kind) {
    switch (kind) {
        // 10.5 as a float is the word 0x41280000.
        case 3: return FloatBits(10.5f);
        case 4: return 1;           // a BOOL -1 travels as 1
        default: return 0xFFFFFFFFu; // never reached: integer values are index-like probes
    }
}

TEST_F(GenericOperationsTest, EveryGenericOperationSendsItsRequestByItsForm) {
    const auto& probes = testing::GenericOperationProbes();
    // An empty or cut-down probe table would otherwise pass the loop without checking anything.
    ASSERT_GT(probes.size(), 1200u);
    for (const GenericOperationProbe& probe : probes) {
        SCOPED_TRACE(probe.name);
        // Keeps the count of one request below tied to this probe.
        Reset();
        ProbeValues values;
        // No reply is queued, and the operation must still answer 0; the outputs in values are not
        // checked.
        ASSERT_EQ(probe.call(*m_seq, values), 0);
        ASSERT_EQ(m_router->requests.size(), 1u);
        const RecordingRouter::Request& r = m_router->requests.front();
        const std::string form = probe.form;
        EXPECT_EQ(r.header.nKeywordId, probe.keyword);
        EXPECT_EQ(r.header.bWrite, IsRead(form) ? 0 : 1);
        EXPECT_EQ(r.header.bNoResponse, form == "noresponse_write" ? 1 : probe.noResponse);
        EXPECT_EQ(r.broadcast, probe.broadcast);

        // Index argument i is i + 2 and travels as one word each.
        if (form == "read" || form == "write" || form == "text_read" || form == "text_write" ||
            form == "retried_write" || form == "noresponse_write") {
            // Makes sure the words exist before the loop reads them.
            ASSERT_GE(r.WordCount(), static_cast<std::size_t>(probe.indexWords));
            for (int i = 0; i < probe.indexWords; ++i) EXPECT_EQ(r.Word(i), static_cast<uint32_t>(i + 2));
        }
        if (form == "read") {
            EXPECT_EQ(r.WordCount(), static_cast<std::size_t>(probe.indexWords));
            // The reply is one 32-bit word whatever the width of the result.
            EXPECT_EQ(r.header.nReplyBytes, 4);
        } else if (form == "write" || form == "retried_write" || form == "broadcast_write" ||
                   form == "noresponse_write") {
            EXPECT_EQ(r.WordCount(), static_cast<std::size_t>(probe.indexWords + 1));
            EXPECT_EQ(r.header.nReplyBytes, 0);
            const uint32_t value = r.Word(probe.indexWords);
            // Floats and BOOLs have a fixed probe value; integers take theirs from their argument
            // position.
            if (probe.kind == 3 || probe.kind == 4) {
                EXPECT_EQ(value, ProbeValueWord(probe.kind));
            } else {
                // The value is the argument after the indexes and follows the same i + 2 rule:
                // with two index words, 2 and 3, the value is 4.
                EXPECT_EQ(value, static_cast<uint32_t>(probe.indexWords + 2));
            }
        } else if (form == "text_read") {
            EXPECT_EQ(r.WordCount(), static_cast<std::size_t>(probe.indexWords));
            // A text read asks for as many bytes as the caller's buffer holds, 64 here.
            EXPECT_EQ(r.header.nReplyBytes, sizeof(values.text));
        } else if (form == "text_write") {
            // {index words, 3, 'm', 'm', NUL, filler}
            ASSERT_EQ(r.WordCount(), static_cast<std::size_t>(probe.indexWords + 2));
            // The length counts the terminator, so "mm" gives 3.
            EXPECT_EQ(r.Word(probe.indexWords), 3u);
            // Comparing three bytes includes the terminator. The text starts after the index words
            // and the length word, so with one index at byte 8.
            EXPECT_EQ(0, std::memcmp(r.request.data() + 4 * (probe.indexWords + 1), "mm", 3));
            EXPECT_EQ(r.header.nReplyBytes, 0);
        } else if (form == "command") {
            EXPECT_EQ(r.WordCount(), 0u);
            EXPECT_EQ(r.header.nReplyBytes, 0);
        } else if (form == "command_value") {
            ASSERT_EQ(r.WordCount(), 1u);
            EXPECT_EQ(r.Word(0), 2u);
        } else if (form == "axis_list") {
            ASSERT_EQ(r.WordCount(), 4u);
            // The list goes out as its count followed by one word for each axis.
            EXPECT_EQ(r.Word(0), 3u);
            EXPECT_EQ(r.Word(3), 2u);
        } else if (form == "list_read") {
            ASSERT_EQ(r.WordCount(), 1u);
            EXPECT_EQ(r.Word(0), 2u);
            // One count word and room for 4 entries: 4 + 4 * 4 = 20 bytes.
            EXPECT_EQ(r.header.nReplyBytes, 20);
        } else {
            // A form without a branch above fails loudly, so new operation data cannot go
            // unchecked.
            ADD_FAILURE() << "unknown form " << form;
        }
    }
}

TEST_F(GenericOperationsTest, FixedAnswersNeverTransact) {
    const auto& probes = testing::FixedOperationProbes();
    ASSERT_GT(probes.size(), 130u);
    for (const auto& probe : probes) {
        SCOPED_TRACE(probe.name);
        ProbeValues values;
        // The code is the direct return value here; no exception is involved as it is in the
        // dispatch tests.
        EXPECT_EQ(probe.call(*m_seq, values), probe.code);
    }
    // One sequencer serves the whole loop, so this single check covers each probe in it.
    EXPECT_TRUE(m_router->requests.empty());
    int32_t build = 0;
    EXPECT_EQ(m_seq->GetAAABuild(&build), host::kErrNoICMSupport);
    EXPECT_EQ(m_seq->SetLongStop(0, 1.0f, 0.0f, 1), host::kErrFunctionNotAvailable);
    EXPECT_TRUE(m_router->requests.empty());
}

TEST_F(GenericOperationsTest, PositionReadAndWrite) {
    m_router->QueueWordsReply(0, {FloatBits(12.25f)});
    float pos = 0;
    ASSERT_EQ(m_seq->GetPos(2, &pos), 0);
    const auto& read = OnlyRequest();
    EXPECT_EQ(read.header.nKeywordId, kKeywordPos);
    EXPECT_EQ(read.header.bWrite, 0);
    ASSERT_EQ(read.WordCount(), 1u);
    EXPECT_EQ(read.Word(0), 2u);
    EXPECT_EQ(read.header.nReplyBytes, 4);
    EXPECT_FLOAT_EQ(pos, 12.25f);

    // Ends the life of the request that read refers to; it must not be used below this point.
    Reset();
    ASSERT_EQ(m_seq->SetPos(2, 10.5f), 0);
    const auto& write = OnlyRequest();
    EXPECT_EQ(write.header.nKeywordId, kKeywordPos);
    EXPECT_EQ(write.header.bWrite, 1);
    ASSERT_EQ(write.WordCount(), 2u);
    EXPECT_EQ(write.Word(0), 2u);
    // 10.5 is 1.3125 * 2^3: exponent field 130 and fraction 0x280000 give 0x41280000.
    EXPECT_EQ(write.Word(1), 0x41280000u);
    EXPECT_EQ(write.header.nReplyBytes, 0);
}

TEST_F(GenericOperationsTest, SignAndWidthOfValues) {
    struct Case {
        BOOL value;
        uint32_t word;
    };
    for (const Case c : {Case{-1, 1}, Case{0, 0}, Case{2, 1}}) {
        Reset();
        ASSERT_EQ(m_seq->SetDriveEnable(0, c.value), 0);
        // Any nonzero BOOL becomes 1: the case 2 shows that the value is tested for zero and not
        // merely stripped of its sign.
        EXPECT_EQ(OnlyRequest().Word(1), c.word) << c.value;
    }
    // A 16-bit index is sign-extended; a 16-bit read keeps the low half of the reply word.
    Reset();
    m_router->QueueWordsReply(0, {0x0001FFFFu});
    int16_t mode = 0;
    ASSERT_EQ(m_seq->GetAbortMode(-1, &mode), 0);
    EXPECT_EQ(OnlyRequest().Word(0), 0xFFFFFFFFu);
    // The low half 0xFFFF is -1 as a 16-bit value; the 1 in the high half is dropped.
    EXPECT_EQ(mode, -1);
    // A BOOL read passes the controller's word through.
    Reset();
    m_router->QueueWordsReply(0, {7});
    BOOL idle = 0;
    ASSERT_EQ(m_seq->GetIdle(1, &idle), 0);
    // Reads are not reduced to 0 or 1 as writes are, so a caller must test for nonzero and not
    // compare with TRUE.
    EXPECT_EQ(idle, 7);
}

TEST_F(GenericOperationsTest, TextWriteOfUnits) {
    ASSERT_EQ(m_seq->SetAccelScaleUnits(0, "mm"), 0);
    const auto& r = OnlyRequest();
    EXPECT_EQ(r.header.nKeywordId, 829);
    // Index word, length word and one word holding "mm", the terminator and a filler byte: 3 * 4 =
    // 12.
    ASSERT_EQ(r.request.size(), 12u);
    EXPECT_EQ(r.Word(0), 0u);
    EXPECT_EQ(r.Word(1), 3u);
    EXPECT_EQ(r.request[8], 'm');
    EXPECT_EQ(r.request[9], 'm');
    EXPECT_EQ(r.request[10], 0);
}

TEST_F(GenericOperationsTest, AxisLists) {
    const int16_t axes[] = {0, 1, 2};
    ASSERT_EQ(m_seq->DoGo(3, axes), 0);
    const auto& go = OnlyRequest();
    EXPECT_EQ(go.header.nKeywordId, 218);
    ASSERT_EQ(go.WordCount(), 4u);
    EXPECT_EQ(go.Word(0), 3u);
    EXPECT_EQ(go.Word(1), 0u);
    EXPECT_EQ(go.Word(2), 1u);
    EXPECT_EQ(go.Word(3), 2u);

    Reset();
    // A single axis is sent in the list form too, as a list of one: {1, 4}.
    ASSERT_EQ(m_seq->Blend(4), 0);
    const auto& blend = OnlyRequest();
    EXPECT_EQ(blend.header.nKeywordId, 742);
    ASSERT_EQ(blend.WordCount(), 2u);
    EXPECT_EQ(blend.Word(0), 1u);
    EXPECT_EQ(blend.Word(1), 4u);
}

TEST_F(GenericOperationsTest, AxisListLongerThanTwelveNeverReachesTheRequest) {
    int16_t axes[13] = {};
    for (int i = 0; i < 13; ++i) axes[i] = static_cast<int16_t>(i);
    // Both a count above 12 and a negative one are refused before anything is sent.
    EXPECT_EQ(m_seq->DoStop(13, axes), host::kErrArraySizeOrPointer);
    EXPECT_EQ(m_seq->DoGo(-1, axes), host::kErrArraySizeOrPointer);
    EXPECT_TRUE(m_router->requests.empty());
    ASSERT_EQ(m_seq->DoStop(12, axes), 0);
    // Twelve axes are the most accepted: the count word and 12 axis words make 13.
    EXPECT_EQ(OnlyRequest().WordCount(), 13u);
}

TEST_F(GenericOperationsTest, ListReadKeepsTheControllersCountAndCopiesAtMostMaxCount) {
    // The controller reports 6 rates, but the caller has room for 4 and so the reply carries 4.
    m_router->QueueWordsReply(0, {6, 9600, 19200, 38400, 57600});
    int16_t count = 0;
    int32_t rates[4] = {};
    ASSERT_EQ(m_seq->GetBusBaudsSupported(1, 4, &count, rates), 0);
    EXPECT_EQ(OnlyRequest().header.nReplyBytes, 20);
    // The count can exceed the number of entries copied, so a caller must limit its loop to the
    // size of its own array.
    EXPECT_EQ(count, 6);
    EXPECT_EQ(rates[3], 57600);
}

TEST_F(GenericOperationsTest, NoResponseAndBroadcastWrites) {
    struct Case {
        const char* name;
        int16_t (*call)(CICMFrontSequencer&);
        int keyword;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"SetBusBaud", [](CICMFrontSequencer& s) { return s.SetBusBaud(1, 500000); }, 68, {1, 500000}},
        {"SetBusNode", [](CICMFrontSequencer& s) { return s.SetBusNode(1, 3); }, 890, {1, 3}},
        {"SetNode", [](CICMFrontSequencer& s) { return s.SetNode(5); }, 353, {5}},
        {"SetSerialBaud", [](CICMFrontSequencer& s) { return s.SetSerialBaud(0, 57600); }, 419, {0, 57600}},
        {"DoProcessorReset", [](CICMFrontSequencer& s) { return s.DoProcessorReset(0); }, 383, {0}},
        {"SetKeyword420", [](CICMFrontSequencer& s) { return s.SetKeyword420(-2); }, 420, {0xFFFFFFFEu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ASSERT_EQ(c.call(*m_seq), 0);
        const auto& r = OnlyRequest();
        EXPECT_EQ(r.header.nKeywordId, c.keyword);
        EXPECT_EQ(r.header.bWrite, 1);
        EXPECT_EQ(r.header.bNoResponse, 1);
        EXPECT_EQ(r.broadcast, 0);
        // Stops this case before the loop reads a word that is not there.
        ASSERT_EQ(r.WordCount(), c.words.size());
        for (std::size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(r.Word(i), c.words[i]);
    }

    // SetActiveRS485Node is the one operation that goes broadcast.
    Reset();
    ASSERT_EQ(m_seq->SetActiveRS485Node(7), 0);
    EXPECT_EQ(OnlyRequest().broadcast, 1);
    EXPECT_EQ(OnlyRequest().Word(0), 7u);
    for (const GenericOperationProbe& probe : testing::GenericOperationProbes()) {
        // Covers one direction: no other probe may be marked broadcast. That SetActiveRS485Node
        // really goes out that way is checked just above.
        if (probe.broadcast) {
            EXPECT_STREQ(probe.name, "SetActiveRS485Node");
        }
    }
}

TEST_F(GenericOperationsTest, SelectorOperationsChooseTheirKeyword) {
    int16_t value = 0;
    EXPECT_EQ(m_seq->GetSentinelSource(0, 3, &value), host::kErrNotAvailableOnPlatform);
    EXPECT_EQ(m_seq->SetSentinelSourceParameter(0, 0, 1), host::kErrNotAvailableOnPlatform);
    // Both refusals come before a request is built.
    EXPECT_TRUE(m_router->requests.empty());

    struct Case {
        int16_t (*call)(CICMFrontSequencer&);
        int keyword;
    };
    // The second argument of GetSentinelSource picks the keyword: 1 gives 1019 and 2 gives 1163.
    // Reading and writing differ as well, 1163 against 1164.
    const Case cases[] = {
        {[](CICMFrontSequencer& s) { int16_t v; return s.GetSentinelSource(1, 1, &v); }, 1019},
        {[](CICMFrontSequencer& s) { int16_t v; return s.GetSentinelSource(1, 2, &v); }, 1163},
        {[](CICMFrontSequencer& s) { return s.SetSentinelSourceParameter(1, 2, 4); }, 1164},
        {[](CICMFrontSequencer& s) { int16_t v; return s.GetBusProcessData(0, 0, 3, &v); }, 688},
        {[](CICMFrontSequencer& s) { return s.SetBusProcessData(0, -1, 3, 9); }, 718},
        {[](CICMFrontSequencer& s) { int16_t v; return s.GetBusProcessDataParameter(0, 1, 3, &v); }, 719},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(c.call(*m_seq), 0);
        EXPECT_EQ(OnlyRequest().header.nKeywordId, c.keyword);
    }
    // The bus process data send {bus, channel}; the input-side flag only picks the keyword.
    EXPECT_EQ(OnlyRequest().WordCount(), 2u);
    // The router still holds the last case, called with 0, 1 and 3. The two words are the 0 and
    // the 3; the 1 in the middle is not sent.
    EXPECT_EQ(OnlyRequest().Word(1), 3u);
}

TEST_F(GenericOperationsTest, OneByteBooleansAndUnsentAxis) {
    // The low byte of 0x100 is zero, so cutting the word to a byte would read as false.
    m_router->QueueWordsReply(0, {0x100});
    // Starts at a value that is neither 0 nor 1, so an output left unwritten would show.
    uint8_t absolute = 7;
    ASSERT_EQ(m_seq->GetCaptureTriggerAbsolute(1, &absolute), 0);
    EXPECT_EQ(absolute, 1);

    Reset();
    ASSERT_EQ(m_seq->SetCaptureTriggerAbsolute(1, 5), 0);
    // The flag 5 is reduced to 1 before it is sent.
    EXPECT_EQ(OnlyRequest().Word(1), 1u);

    Reset();
    int16_t progress = 0;
    ASSERT_EQ(m_seq->GetCaptureProgress(9, &progress), 0);
    EXPECT_EQ(OnlyRequest().header.nKeywordId, 903);
    // The argument 9 does not reach the controller; the request carries a fixed 1.
    EXPECT_EQ(OnlyRequest().Word(0), 1u);

    Reset();
    ASSERT_EQ(m_seq->SetPositionControlLooptime(3, 250), 0);
    EXPECT_EQ(OnlyRequest().header.nKeywordId, 527);
    // The first argument, 3, is left out, so the value is word 0 here and not word 1 as in other
    // writes.
    ASSERT_EQ(OnlyRequest().WordCount(), 1u);
    EXPECT_EQ(OnlyRequest().Word(0), 250u);

    // Drive data goes through the drive-data operations, which this sequencer lacks.
    Reset();
    int16_t data = 0;
    EXPECT_EQ(m_seq->GetDriveData(0, &data), host::kErrNotAvailableOnPlatform);
    EXPECT_EQ(m_seq->SetDriveData(0, 1), host::kErrNotAvailableOnPlatform);
    EXPECT_TRUE(m_router->requests.empty());
}

TEST_F(GenericOperationsTest, SerialNumberAndTextHelpersOfTheBase) {
    // {length 5, "AB123"} in the 65-byte reply.
    std::vector<uint8_t> reply = {5, 0, 0, 0, 'A', 'B', '1', '2', '3'};
    m_router->QueueReply(0, reply);
    char dst[8];
    // Filling with 'x' shows which bytes the operation writes. The text has 5 characters and the
    // buffer 8, so the last three stay and no terminator is added.
    std::memset(dst, 'x', sizeof dst);
    ASSERT_EQ(m_seq->GetProductSerialNumberText(dst, 8), 0);
    EXPECT_EQ(OnlyRequest().header.nKeywordId, 809);
    EXPECT_EQ(OnlyRequest().header.nReplyBytes, 65);
    EXPECT_EQ(std::string(dst, 8), "AB123xxx");  // strncpy of min(length, len) characters

    // A length word beyond the reply never reads past it.
    Reset();
    // The length word claims 65535 characters, far more than the 65-byte reply can hold.
    m_router->QueueReply(0, {0xFF, 0xFF, 0, 0, 'Z'});
    char big[300];
    ASSERT_EQ(m_seq->GetProductSerialNumberText(big, 300), 0);
    // Just the character that arrived comes out, with a terminator after it.
    EXPECT_STREQ(big, "Z");

    Reset();
    std::vector<uint8_t> text = {'o', 'k', 0};
    m_router->QueueReply(0, text);
    // Old content must be replaced, not appended to.
    std::string diagnostic = "old";
    ASSERT_EQ(m_seq->GetDiagnosticStringText(2, diagnostic), 0);
    EXPECT_EQ(diagnostic, "ok");
    EXPECT_EQ(OnlyRequest().header.nKeywordId, 712);
    EXPECT_EQ(OnlyRequest().header.nReplyBytes, 1000);

    Reset();
    m_router->QueueReply(host::kErrMoveBufferFull);
    EXPECT_EQ(m_seq->GetDiagnosticStringText(2, diagnostic), host::kErrMoveBufferFull);
    // A failed read leaves the caller's string as the last successful one set it.
    EXPECT_EQ(diagnostic, "ok");
}

}  // namespace
}  // namespace vm::vorn
