/*
 * Checks how a link installs, runs and removes its event callbacks. A scripted link stands in for
 * the controller connection: it keeps the packets sent, answers with queued replies and lets a
 * test raise an event by its code. Raising one makes an event thread run the installed callback,
 * usually Record, which appends to g_log and wakes the test. A test therefore waits on the log for
 * the expected count before it reads the calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::CScriptedLink;

// What the callbacks saw, shared with the event threads.
struct CallbackLog {
    std::mutex lock;
    std::condition_variable changed;
    struct Call {
        CServerAbstract* link;
        int32_t word0;
        int32_t word1;
        size_t packetsBefore;  // packets the link had sent when the callback ran
    };
    std::vector<Call> calls;

    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }
    // The count is the total since the last Clear, so a test that raises several events waits for
    // 1, then 2, then 3. The condition is tested before sleeping, so a call logged earlier is not
    // missed; false means ten seconds passed.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    }
    // Returns a copy, because event threads may still append once the lock is released.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};

CallbackLog g_log;

// The cast holds only because every link these tests install it on is a CScriptedLink.
void Record(CServerAbstract* link, int32_t word0, int32_t word1) {
    // Counted first, outside the log's lock, so the number shows what had gone out when the
    // callback began.
    const size_t sent = static_cast<CScriptedLink*>(link)->SentCount();
    {
        std::lock_guard<std::mutex> hold(g_log.lock);
        g_log.calls.push_back({link, word0, word1, sent});
    }
    g_log.changed.notify_all();
}

// {keyword, first request word} of a sent packet without redirects.
std::pair<uint16_t, uint32_t> Command(const CScriptedLink::SentPacket& p) {
    // Words are little-endian: bytes 0x02, 0x01 give 0x0102, keyword 258.
    const uint16_t keyword = static_cast<uint16_t>(p.bytes[0] | (p.bytes[1] << 8));
    uint32_t word = 0;
    // Bytes 2 and 3 are skipped, and a packet under 8 bytes yields word 0. The top byte is widened
    // to unsigned first, since as an int a value of 0x80 or more would be shifted into the sign
    // bit.
    if (p.bytes.size() >= 8) word = p.bytes[4] | (p.bytes[5] << 8) | (p.bytes[6] << 16) | (static_cast<uint32_t>(p.bytes[7]) << 24);
    return {keyword, word};
}

class EventHandlersTest : public ::testing::Test {
protected:
    // The log outlives each test; a call left from the previous one would satisfy WaitFor(1) at
    // once.
    void SetUp() override { g_log.Clear(); }
};

TEST(EventKindsTest, CodesMapToKinds) {
    struct Case {
        int32_t code;
        int32_t kind;
    };
    // Pairs such as 511/512 and 767/768 pin both edges of a range. 0x10000 + 258 gives the same
    // kind as 258, so bits above the low 16 do not count.
    for (const Case& c : {Case{512, 11}, Case{767, 11}, Case{511, 16}, Case{768, 16}, Case{240, 15}, Case{250, 16},
                          Case{251, 15}, Case{255, 15}, Case{257, 5}, Case{258, 6}, Case{259, 4}, Case{260, 1},
                          Case{261, 12}, Case{262, 16}, Case{263, 2}, Case{264, 13}, Case{265, 7}, Case{272, 0},
                          Case{273, 14}, Case{276, 3}, Case{277, 9}, Case{278, 18}, Case{279, 17}, Case{280, 19},
                          Case{281, 20}, Case{300, 16}, Case{0x10000 + 258, 6}, Case{-1, 16}})
        EXPECT_EQ(eventKindFromCode(c.code), c.kind) << c.code;
}

TEST_F(EventHandlersTest, TimerEventRunsBetweenStartAndDoneWrites) {
    CScriptedLink link;
    ASSERT_EQ(link.installTimerEventHandler(&Record), 0);
    auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Command(sent[0]), (std::pair<uint16_t, uint32_t>{180, 1}));  // enable
    // Drops the enable packet, so that a packetsBefore of 1 below can only mean the start write.
    link.ClearSent();

    ASSERT_TRUE(link.RaiseEvent(258, 77, 88));
    ASSERT_TRUE(g_log.WaitFor(1));
    // The callback logs its call before the done write goes out, so the second packet needs a wait
    // of its own.
    ASSERT_TRUE(link.WaitForSent(2));
    const auto calls = g_log.Calls();
    EXPECT_EQ(calls[0].link, &link);
    EXPECT_EQ(calls[0].word0, 77);
    EXPECT_EQ(calls[0].word1, 0);  // the timer event passes word 0 only
    EXPECT_EQ(calls[0].packetsBefore, 1u);
    sent = link.Sent();
    EXPECT_EQ(Command(sent[0]), (std::pair<uint16_t, uint32_t>{258, 6}));
    EXPECT_EQ(Command(sent[1]), (std::pair<uint16_t, uint32_t>{259, 6}));

    EXPECT_FALSE(link.RaiseEvent(300));  // kind 16 can have no handler: dropped
    EXPECT_FALSE(link.RaiseEvent(260));  // error kind not installed: dropped
}

TEST_F(EventHandlersTest, DataWordsPerKind) {
    CScriptedLink link;
    ASSERT_EQ(link.installFastInEventHandler(&Record), 0);
    ASSERT_EQ(link.installErrorEventHandler(&Record), 0);
    ASSERT_EQ(link.installResetEventHandler(&Record), 0);
    ASSERT_TRUE(link.RaiseEvent(257, 3, 0x40));
    // Waiting out each event before raising the next fixes the log order that the indexes below
    // rely on.
    ASSERT_TRUE(g_log.WaitFor(1));
    ASSERT_TRUE(link.RaiseEvent(260, 9, 9));
    ASSERT_TRUE(g_log.WaitFor(2));
    ASSERT_TRUE(link.RaiseEvent(251, 9, 9));
    ASSERT_TRUE(g_log.WaitFor(3));
    const auto calls = g_log.Calls();
    EXPECT_EQ(calls[0].word0, 3);
    EXPECT_EQ(calls[0].word1, 0x40);
    EXPECT_EQ(calls[1].word0, 0);  // the error event passes nothing
    EXPECT_EQ(calls[2].word0, 0);  // no dual-port memory on this link: the reset byte reads 0

    link.SetDPRLong(4095, 0x12345687);
    // Code 240 is the same kind as 251 above, so the one reset handler serves both.
    ASSERT_TRUE(link.RaiseEvent(240));
    ASSERT_TRUE(g_log.WaitFor(4));
    EXPECT_EQ(g_log.Calls()[3].word0, 0x87);  // the low byte of location 4095
}

TEST_F(EventHandlersTest, InstallRulesAndRedirects) {
    CScriptedLink link;
    EXPECT_EQ(link.installTimerEventHandler(&Record), 0);
    EXPECT_EQ(link.installTimerEventHandler(&Record), 1136);
    EXPECT_EQ(link.installTimerEventHandler(nullptr), 0);
    EXPECT_FALSE(link.HasEventCallback(kEventTimer));
    EXPECT_EQ(link.installTimerEventHandler(&Record), 0);  // again after removal

    RedirectRecord r{1, 2};
    link.doPushRedirect(&r);
    EXPECT_EQ(link.installEventHandler(kEventError, &Record), 1062);
    EXPECT_EQ(link.installTimerEventHandler(nullptr), 1062);  // removing is refused too
    EXPECT_TRUE(link.HasEventCallback(kEventTimer));
    link.doPopRedirect();
    EXPECT_EQ(link.installEventHandler(kEventError, &Record), 0);

    // Taken after the timer and error installs, so any packet from the installs below would show.
    const size_t before = link.SentCount();
    EXPECT_EQ(link.installUnknownEventHandler(&Record), 0);
    EXPECT_FALSE(link.HasEventCallback(kEventUnknown));
    EXPECT_EQ(link.SentCount(), before);
    EXPECT_EQ(link.installEventHandler(8, &Record), 1062);  // kinds without an install member
    EXPECT_FALSE(link.HasEventCallback(8));
    EXPECT_EQ(link.installEventHandler(22, &Record), 1062);
    EXPECT_EQ(link.installEventHandler(-1, &Record), 1062);

    EXPECT_EQ(link.installResetEventHandler(&Record), 0);
    EXPECT_EQ(link.SentCount(), before);  // the reset kind is not enabled in the controller

    link.removeAllEventHandlers();
    for (int kind = 0; kind < kEventKinds; ++kind) EXPECT_FALSE(link.HasEventCallback(kind)) << kind;
}

TEST_F(EventHandlersTest, FailedInstallsLeaveTheKindIdle) {
    CScriptedLink link;
    // The event is opened before the enable is sent, so a failure here returns its own code and no
    // packet leaves.
    link.SetOpenEventResult(kEventLatch, 1084);
    EXPECT_EQ(link.installLatchEventHandler(&Record), 1084);
    EXPECT_FALSE(link.HasEventCallback(kEventLatch));
    EXPECT_EQ(link.SentCount(), 0u);

    link.QueueReply({0, 0, 66, 0});  // the controller refuses the enable
    const int32_t closes = link.CloseEventCount();
    // The refusal code in the reply becomes the install's result, and the event already opened is
    // closed again. With no refusal queued, the retry below succeeds.
    EXPECT_EQ(link.installStopEventHandler(&Record), 66);
    EXPECT_FALSE(link.HasEventCallback(kEventStop));
    EXPECT_EQ(link.CloseEventCount(), closes + 1);
    EXPECT_EQ(link.installStopEventHandler(&Record), 0);
}

TEST_F(EventHandlersTest, CAN1FallsBackToTheOlderEnableKeyword) {
    CScriptedLink link;
    // The first reply refuses keyword 686, the second accepts 170; the install reports only the
    // final success.
    link.QueueReply({0, 0, 66, 0});
    link.QueueReply({0, 0, 0, 0});
    EXPECT_EQ(link.installCAN1EventHandler(&Record), 0);
    const auto sent = link.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Command(sent[0]), (std::pair<uint16_t, uint32_t>{686, 1}));
    EXPECT_EQ(Command(sent[1]), (std::pair<uint16_t, uint32_t>{170, 1}));

    link.ClearSent();
    EXPECT_EQ(link.installCAN1EventHandler(nullptr), 0);
    EXPECT_EQ(Command(link.Sent()[0]), (std::pair<uint16_t, uint32_t>{686, 0}));  // disable
}

TEST_F(EventHandlersTest, RemovingNeverInstalledKindOnlyClosesIt) {
    CScriptedLink link;
    const int32_t closes = link.CloseEventCount();
    // No handler was enabled, so no disable packet is due and the removal still succeeds.
    EXPECT_EQ(link.setEventThread(kEventKnife, nullptr), 0);
    EXPECT_EQ(link.CloseEventCount(), closes + 1);
    EXPECT_EQ(link.SentCount(), 0u);
}

TEST_F(EventHandlersTest, DestroyingTheLinkEndsItsEventThreads) {
    for (int round = 0; round < 3; ++round) {
        auto link = std::make_unique<CScriptedLink>();
        ASSERT_EQ(link->installTimerEventHandler(&Record), 0);
        ASSERT_EQ(link->installInputEventHandler(&Record), 0);
        ASSERT_EQ(link->installAxisIdleEventHandler(&Record), 0);
        if (round == 1) {
            RedirectRecord r{1, 1};
            link->doPushRedirect(&r);  // removal refused: the link still ends its threads
        }
        link.reset();  // joins every event thread; a hang fails the test
    }
}

// A callback that removes its own handler from its event thread.
CScriptedLink* g_selfRemoving = nullptr;
// Removal comes before Record, so a logged call proves that the removal returned on the event's
// own thread instead of waiting for that thread to end.
void RemoveSelf(CServerAbstract*, int32_t, int32_t) {
    g_selfRemoving->installEventHandler(kEventTimer, nullptr);
    Record(g_selfRemoving, 0, 0);
}

TEST_F(EventHandlersTest, HandlerMayRemoveItselfFromItsCallback) {
    CScriptedLink link;
    // Must be set before the event is raised, since the callback reads it. Its last read comes
    // before the call is logged, so it can be cleared once WaitFor succeeds.
    g_selfRemoving = &link;
    ASSERT_EQ(link.installTimerEventHandler(&RemoveSelf), 0);
    ASSERT_TRUE(link.RaiseEvent(258));
    ASSERT_TRUE(g_log.WaitFor(1));
    g_selfRemoving = nullptr;
}

}  // namespace
}  // namespace vm::vxl
