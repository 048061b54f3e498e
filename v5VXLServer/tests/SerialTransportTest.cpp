// The ZBP2 transport of a COM port against a scripted controller on the far end of a
// pseudo-terminal, and the stuffed exchange.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/SerialTransportLayer.h"
#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using vm::vxl::testing::CScriptedZbp2Controller;

constexpr int16_t kTransportPort = 5;
// The fixture's port stack is made with a short reply-time addition in the settings, so a reply
// that never comes ends the transaction in a fraction of a second.
constexpr uint32_t kReplyAdditionMs = 300;

class SerialTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto key = profile::RegKey::Create(profile::Hive::LocalMachine, "Software\\Zelvane\\VXLServer");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("ICMTimeoutZBP2", kReplyAdditionMs));
        // 9600 baud: acknowledgements are awaited 220 ms, ample for a loaded test machine.
        transport_ = std::make_unique<Cv5SerialTransportLayer>(kTransportPort, 9600, 1);
        ASSERT_EQ(transport_->ReplyTimeoutAddition(), kReplyAdditionMs);
        ASSERT_EQ(transport_->OpenPort(0), 0);
    }

    // A keyword-0 read packet: the command header {0, 0, flags 0, 0xFF}.
    static Bytes BuildRead() { return {0x00, 0x00, 0x00, 0xFF}; }

    vm::testing::PtyPair pty_;
    vm::testing::ScopedComPort com_{kTransportPort, pty_.Device()};
    CScriptedZbp2Controller controller_{pty_.Master()};
    std::unique_ptr<Cv5SerialTransportLayer> transport_;
};

TEST_F(SerialTransportTest, OneTransactionIsOneAcknowledgedSegmentAndItsReply) {
    // The clock stands still: no wait of the host's runs out, so the controller sees what one pass
    // sends however slow the machine (a lost reply would hold the test until CTest's time-out).
    sys::ManualClock still;
    sys::ScopedClock use(still);
    controller_.SetBuild(5563);
    Bytes reply;
    const Bytes packet = BuildRead();
    ASSERT_EQ(transport_->transaction(3, packet.data(), packet.size(), reply, 0, false, false), 0);
    EXPECT_EQ(reply, (Bytes{0, 0, 0, 0, 0xBB, 0x15, 0, 0}));

    const auto frames = controller_.CommandFrames();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = frames[0];
    // Header: start, command, length 8 + 5 + 4, 1, node twice, 0xFF, sequence, no flags.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 9),
              (Bytes{0x10, 0x0F, 17, 0x01, 0x03, 0x03, 0xFF, transport_->LastSequence(), 0x00}));
    EXPECT_EQ(Bytes(f.begin() + 9, f.begin() + 14), (Bytes{0, 1, f[11], 1, 1}));
    EXPECT_EQ(Bytes(f.begin() + 14, f.begin() + 18), packet);
    // The host acknowledged the reply segment to the node the controller named, with its number.
    ASSERT_TRUE(controller_.WaitForHostAcknowledgements(1));
    const Bytes ack = controller_.HostAcknowledgements()[0];
    EXPECT_EQ(ack[1], kZbp2Acknowledgement);
    EXPECT_EQ(Bytes(ack.begin() + 9, ack.begin() + 11), (Bytes{0, 0}));
}

TEST_F(SerialTransportTest, LongRequestsAreCutInto123ByteSegmentsAndAReplyIsPutTogether) {
    // The clock stands still: no wait of the host's runs out, so the controller sees what one pass
    // sends however slow the machine (a lost reply would hold the test until CTest's time-out).
    sys::ManualClock still;
    sys::ScopedClock use(still);
    Bytes request(124);
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i);
    Bytes longReply(300);
    for (size_t i = 0; i < longReply.size(); ++i) longReply[i] = static_cast<uint8_t>(255 - i % 256);
    controller_.SetResponder([&](const Bytes&) { return longReply; });

    Bytes reply;
    ASSERT_EQ(transport_->transaction(3, request.data(), request.size(), reply, 0, false, false), 0);
    EXPECT_EQ(reply, longReply);
    const auto segments = controller_.Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].size(), 5u + 123u);
    EXPECT_EQ(segments[1].size(), 5u + 1u);
    EXPECT_EQ(Bytes(segments[1].begin(), segments[1].begin() + 5), (Bytes{0, 1, segments[0][2], 2, 2}));
    ASSERT_EQ(controller_.Requests().size(), 1u);
    EXPECT_EQ(controller_.Requests()[0], request);
}

TEST_F(SerialTransportTest, The255SegmentRequestIsTheLongest) {
    // 255 acknowledged segments: with the clock standing still no acknowledgement is given up on
    // while the controller is slow to send it.
    sys::ManualClock still;
    sys::ScopedClock use(still);
    Bytes reply;
    const Bytes tooLong(31366, 0x5A);
    EXPECT_EQ(transport_->transaction(3, tooLong.data(), tooLong.size(), reply, 0, false, false), 63);
    const Bytes longest(31365, 0x5A);
    ASSERT_EQ(transport_->transaction(3, longest.data(), longest.size(), reply, 0, false, false), 0);
    // Nothing went out for the refused one: the first request the controller saw is the longest.
    ASSERT_EQ(controller_.Requests().size(), 1u);
    EXPECT_EQ(controller_.Requests()[0], longest);
    EXPECT_EQ(controller_.Segments().back()[3], 255);
}

TEST_F(SerialTransportTest, ReplySegmentsOutOfStepEndTheTransaction) {
    struct Case {
        const char* what;
        std::function<std::vector<Bytes>(uint8_t id)> segments;
        int16_t code;
        Bytes reply;
    };
    const Case cases[] = {
        {"a repeated segment is skipped",
         [](uint8_t id) {
             return std::vector<Bytes>{{2, 1, id, 2, 1, 'a'}, {0, 1, id, 2, 1, 'a'}, {0, 1, id, 2, 2, 'b'}};
         },
         0, {'a', 'b'}},
        {"another transaction's reply", [](uint8_t id) {
             return std::vector<Bytes>{{2, 1, id, 2, 1, 'a'}, {2, 1, static_cast<uint8_t>(id + 1), 2, 1, 'x'}};
         },
         1027, {}},
        {"a segment that skips ahead",
         [](uint8_t id) { return std::vector<Bytes>{{2, 1, id, 3, 1, 'a'}, {0, 1, id, 3, 3, 'c'}}; }, 1034, {}},
        {"a reply that stops half-way", [](uint8_t id) { return std::vector<Bytes>{{2, 1, id, 2, 1, 'a'}}; },
         kErrICMHostRxTimeout, {}},
    };
    for (const auto& c : cases) {
        // Only the reply that stops half-way has to wait out its time; the others end on what came,
        // with the clock standing still however long the controller's segments take to come.
        std::optional<sys::ManualClock> still;
        std::optional<sys::ScopedClock> use;
        if (c.code != kErrICMHostRxTimeout) {
            still.emplace();
            use.emplace(*still);
        }
        controller_.SetSegmenter([&](uint8_t id, const Bytes&) { return c.segments(id); });
        Bytes reply;
        const Bytes packet = BuildRead();
        EXPECT_EQ(transport_->transaction(3, packet.data(), packet.size(), reply, 0, false, false), c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(reply, c.reply) << c.what;
        }
    }
}

TEST_F(SerialTransportTest, AcknowledgementRoundsEndWithTheLastRoundsResult) {
    struct Case {
        const char* what;
        CScriptedZbp2Controller::Acknowledge ack;
        int16_t code;
        size_t frames;
    };
    const Case cases[] = {
        {"no acknowledgement", {false, 0, 0}, kErrNoResponse, 3},
        {"a refusing status", {true, 66, 0}, 66, 3},
        // The first round sees another frame's number and waits again without sending; that
        // wait runs out, the third round sends again.
        {"acknowledgements of other frames", {true, 0, 1}, kErrPacketIdMismatch, 2},
    };
    for (const auto& c : cases) {
        controller_.SetAcknowledge(c.ack);
        const size_t before = controller_.CommandFrames().size();
        Bytes reply;
        const Bytes packet = BuildRead();
        EXPECT_EQ(transport_->transaction(3, packet.data(), packet.size(), reply, 0, false, false), c.code) << c.what;
        EXPECT_EQ(controller_.CommandFrames().size() - before, c.frames) << c.what;
    }
}

TEST_F(SerialTransportTest, NoReplyAndBroadcastAwaitNothing) {
    controller_.SetAcknowledge({false, 0, 0});
    controller_.SetResponder([](const Bytes&) { return std::nullopt; });
    const Bytes packet = BuildRead();
    for (const auto& [noReply, broadcast] : {std::pair{true, false}, std::pair{false, true}}) {
        Bytes reply = {9};
        EXPECT_EQ(transport_->transaction(3, packet.data(), packet.size(), reply, 0, noReply, broadcast), 0);
        EXPECT_EQ(reply, (Bytes{9}));
    }
    ASSERT_TRUE(controller_.WaitForRequests(2));
    const auto frames = controller_.CommandFrames();
    EXPECT_EQ(frames[0][8], kZbp2NoReplyFlag);
    EXPECT_EQ(frames[1][8], kZbp2BroadcastFlag);
}

TEST_F(SerialTransportTest, AFullSegmentRingRefusesTheReplyAndTheTransactionTimesOut) {
    // Before its reply the controller sends sixteen stuffed frames; fifteen fill the ring.
    Bytes junk;
    const Bytes two = {1, 2};
    for (int i = 0; i < 16; ++i) {
        const Bytes f = EncodeStuffedFrame(kZbp2ControllerStuffed, two.data(), two.size(), 0, true, false);
        junk.insert(junk.end(), f.begin(), f.end());
    }
    // The reply goes out before the acknowledgement, so it meets the full ring for certain.
    controller_.SetAcknowledge({true, 0, 0, true});
    controller_.SetResponder([&](const Bytes&) -> std::optional<Bytes> {
        controller_.SendRaw(junk);
        return Bytes{0, 0, 0, 0};
    });
    Bytes reply;
    const Bytes packet = BuildRead();
    EXPECT_EQ(transport_->transaction(3, packet.data(), packet.size(), reply, 0, false, false), kErrICMHostRxTimeout);
}

TEST_F(SerialTransportTest, TheStuffedExchangeSendsUpToThreeTimesUntilAReplyComes) {
    const Bytes request = {0x10, 0x01, 0x02};
    controller_.SetStuffedReply(Bytes{0x55, 0x10, 0x66});
    Bytes reply;
    ASSERT_EQ(transport_->stuffedExchange(0x05, request.data(), request.size(), reply, 50, false, false), 0);
    EXPECT_EQ(reply, (Bytes{0x55, 0x10, 0x66}));
    EXPECT_EQ(controller_.StuffedPayloads(), (std::vector<Bytes>{request}));

    controller_.SetStuffedReply(std::nullopt);
    EXPECT_EQ(transport_->stuffedExchange(0x05, request.data(), request.size(), reply, 50, false, false),
              kErrICMHostRxTimeout);
    EXPECT_EQ(controller_.StuffedPayloads().size(), 1u + 3u);
    EXPECT_EQ(transport_->stuffedExchange(0x05, request.data(), request.size(), reply, 50, true, false), 0);
}

TEST_F(SerialTransportTest, AStuffedReplyThatCameTooLateIsNotTheNextExchangesAnswer) {
    const Bytes request = {0x10, 0x01, 0x02};
    const Bytes late = {0xEE, 0x01, 0x02};
    const Bytes lateFrame = EncodeStuffedFrame(kZbp2ControllerStuffed, late.data(), late.size(), 0, true, false);
    const Bytes answer = {0x55, 0x10, 0x66};
    // The answer to one of the first exchange's sends comes after that exchange gave up: the part
    // of its frame given here has come in before the next exchange's first frame goes out; the
    // controller sends the rest just before its answer to the next exchange.
    const struct {
        const char* what;
        size_t before;
    } cases[] = {
        {"whole before the next exchange", lateFrame.size()},
        {"begun before the next exchange, ended in it", lateFrame.size() / 2},
    };
    for (const auto& c : cases) {
        controller_.SetStuffedResponder([](const Bytes&) { return std::nullopt; });
        Bytes reply;
        ASSERT_EQ(transport_->stuffedExchange(0x05, request.data(), request.size(), reply, 50, false, false),
                  kErrICMHostRxTimeout)
            << c.what;
        // Through the port's receive path, as its receive thread hands on what it reads.
        for (size_t i = 0; i < c.before; ++i) transport_->SimulateReceived(lateFrame[i]);
        const Bytes rest(lateFrame.begin() + static_cast<long>(c.before), lateFrame.end());
        controller_.SetStuffedResponder([&](const Bytes&) -> std::optional<Bytes> {
            if (!rest.empty()) controller_.SendRaw(rest);
            return answer;
        });
        ASSERT_EQ(transport_->stuffedExchange(0x05, request.data(), request.size(), reply, 2000, false, false), 0)
            << c.what;
        EXPECT_EQ(reply, answer) << c.what;
        controller_.SetStuffedResponder(nullptr);
    }
}

TEST(ICMTimeoutZBP2Test, ReadFromTheMachineWideStoreWith3000WhenAbsent) {
    profile::RegKey::DeleteTree(profile::Hive::LocalMachine, "Software\\Zelvane\\VXLServer");
    EXPECT_EQ(ReadICMTimeoutZBP2(), 3000u);
    auto key = profile::RegKey::Create(profile::Hive::LocalMachine, "Software\\Zelvane\\VXLServer");
    ASSERT_TRUE(key);
    EXPECT_EQ(ReadICMTimeoutZBP2(), 3000u);
    ASSERT_TRUE(key->SetDword("ICMTimeoutZBP2", 4500));
    EXPECT_EQ(ReadICMTimeoutZBP2(), 4500u);
}

}  // namespace
}  // namespace vm::vxl
