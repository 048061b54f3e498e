// Events: their masks, enabling, the host's handlers and pending data, delivery one type per tick
// through the external event, the event-source rings and the timer event.
#include <memory>

#include "FirmwareFixture.h"
#include "Simvanta/Events.h"
#include "platform/sys/Event.h"

namespace {

using namespace fixture;

TEST(EventMasks, TypesWithABitAndTheHostsExtraBits) {
    for (int t = 0; t < kEventTypes; ++t) {
        // Types such as 3, 15 and 19 have no bit and must answer 0, not 1 << t. The host's mask
        // adds only 4 and 5, so type 4 gives 0 for the program and 0x10 for the host.
        const bool programBit = t <= 2 || (t >= 6 && t <= 14) || t == 17 || t == 18 || t == 20;
        EXPECT_EQ(ProgramEventBit(t), programBit ? 1u << t : 0u) << t;
        const bool hostBit = programBit || t == 4 || t == 5;
        EXPECT_EQ(HostEventBit(t), hostBit ? 1u << t : 0u) << t;
    }
}

class EventsTest : public FirmwareTest {
protected:
    // The host's handle of a type, as the link sets it.
    std::shared_ptr<vm::sys::Event> Handle(int type) {
        auto e = std::make_shared<vm::sys::Event>(false, false);
        c->SetEventHandle(type, e);
        return e;
    }
    // One tick, then the external event of the delivered type (its send runs on a channel).
    bool Delivered(vm::sys::Event& handle, int32_t data0, int32_t data1) {
        tick->advance(1);
        // This wait is in real time, unlike the tick. A successful wait also takes the signal,
        // which lets a test expect IsSet to be false afterwards. On a timeout the data is not
        // read, and the caller's ASSERT_TRUE ends the test.
        if (!handle.Wait(20000)) return false;
        int32_t d0 = 0, d1 = 0;
        c->GetEventData(&d0, &d1);
        EXPECT_EQ(d0, data0);
        EXPECT_EQ(d1, data1);
        return d0 == data0 && d1 == data1;
    }
};

TEST_F(EventsTest, DoEventPendReachesTheHostsHandleOncePerAcknowledgement) {
    auto comms = Handle(9);
    // Without an installed handler the pend below would still answer 0 but leave nothing pending.
    EXPECT_EQ(Write(172, {1}), 0) << "the comms handler installed";
    EXPECT_EQ(Write(1063, {1u << 9, 0x55, 0}), 0);
    // Keyword 183 shows pending types and 181 those in progress, one bit per type. Delivery moves
    // bit 9 from the first to the second.
    EXPECT_EQ(Word(183), 1 << 9);
    ASSERT_TRUE(Delivered(*comms, 0x55, 0));
    EXPECT_EQ(Word(183), 0);
    EXPECT_EQ(Word(181), 1 << 9) << "in progress until the host's thread is done";

    // A second pend waits for the acknowledgement (keyword 259) before it is delivered.
    EXPECT_EQ(Write(1063, {1u << 9, 0x2, 0}), 0);
    // Bits 9 and 12 are both set, so the data goes to type 9 and joins what already waits there:
    // 0x2 | 0x8 = 0xA.
    EXPECT_EQ(Write(1063, {1u << 9 | 1u << 12, 0x8, 0}), 0) << "the lowest bit's type";
    tick->advance(2);
    EXPECT_FALSE(comms->IsSet());
    EXPECT_EQ(Write(259, {9}), 0);
    ASSERT_TRUE(Delivered(*comms, 0xA, 0)) << "the data of both pends, merged";

    // Unpending removes the data; nothing is left to deliver.
    EXPECT_EQ(Write(259, {9}), 0);
    EXPECT_EQ(Write(1063, {1u << 9, 0x4, 0}), 0);
    EXPECT_EQ(Write(1064, {1u << 9, 0x4, 0}), 0);
    EXPECT_EQ(Word(183), 0);
    tick->advance(2);
    EXPECT_FALSE(comms->IsSet());
}

TEST_F(EventsTest, ADisabledEventIsNeitherPendingNorDelivered) {
    auto timer = Handle(6);
    EXPECT_EQ(Write(180, {1}), 0);
    EXPECT_EQ(Write(182, {1u << 6}), 0);
    EXPECT_EQ(Word(182), 1 << 6);
    EXPECT_EQ(Write(464, {8}), 0);
    // A tick is 8 ms, so four ticks cover four periods of the 8 ms timer, and the set bit in
    // keyword 182 has to suppress each of them.
    tick->advance(4);
    EXPECT_EQ(Word(183), 0);
    EXPECT_FALSE(timer->IsSet());

    // Enabled again, the timer fires after its period.
    EXPECT_EQ(Write(182, {0}), 0);
    EXPECT_EQ(Write(464, {24}), 0);
    EXPECT_EQ(Word(464), 24);
    // A period of 24 ms is three ticks: two pass here with nothing pending, and the third is the
    // one inside Delivered.
    tick->advance(2);
    EXPECT_EQ(Word(183), 0);
    ASSERT_TRUE(Delivered(*timer, 0, 0));
}

TEST_F(EventsTest, AnUninstalledTypeIsNotPended) {
    EXPECT_EQ(Write(1063, {1u << 9, 1, 0}), 0);
    EXPECT_EQ(Word(183), 0);
    EXPECT_EQ(Write(172, {1}), 0);
    // Writing 0 removes the handler again. Both pends answer 0 although nothing becomes pending,
    // so the status alone does not tell whether an event was taken.
    EXPECT_EQ(Write(172, {0}), 0);
    EXPECT_EQ(Write(1063, {1u << 9, 1, 0}), 0);
    EXPECT_EQ(Word(183), 0);
}

TEST_F(EventsTest, CommsWritesRaiseEvent8FromTheHostAnd9FromTheController) {
    const uint32_t message[] = {5, 8, 1};  // host event install of type 8 (no keyword installs it)
    EXPECT_EQ(c->InternalCall(888, 0x81, message), 0);
    EXPECT_EQ(Write(172, {1}), 0);
    EXPECT_EQ(Write(683, {3, 0x40490FDB}), 0);
    // Element n sets bit n - 1 of the event's data: element 3 gives 1 << 2 = 4, and element 5
    // below gives 1 << 4 = 16. No tick runs in this test, so the data stays in place to be
    // inspected.
    EXPECT_EQ(events::HostState(kEventCommsFromHost).word, 4u);
    EXPECT_TRUE(events::HostState(kEventCommsFromHost).pending);
    EXPECT_EQ(Word(683, {3}), 0x40490FDB);
    EXPECT_EQ(Word(881, {3}), 0x40490FDB) << "the same bits as an integer";
    EXPECT_EQ(Internal(881, true, {5, 7}), 0);
    EXPECT_EQ(events::HostState(kEventCommsFromProgram).word, 16u);
    EXPECT_EQ(Write(881, {6, 1}), 0);
    EXPECT_EQ(events::HostState(kEventCommsFromHost).word, 4u) << "element 6 raises nothing";
    EXPECT_EQ(Write(881, {100, 1}), 3);
    EXPECT_EQ(Write(881, {0, 1}), 3);
}

TEST_F(EventsTest, InputEdgesOnTwoBanksAreDeliveredInTwoTicksLowerBankFirst) {
    auto inputs = Handle(7);
    EXPECT_EQ(Write(176, {1}), 0);
    // Bank 3 is raised first on purpose: the delivery order must come from the bank number, not
    // from the order of the raises. Each bank keeps its own bits, and the acknowledgement between
    // the two deliveries is needed before the second can go out.
    events::Raise(kEventInputs, 3, 0x10);
    events::Raise(kEventInputs, 1, 0x6);
    ASSERT_TRUE(Delivered(*inputs, 1, 0x6));
    EXPECT_EQ(Word(183), 1 << 7) << "bank 3 still pending";
    EXPECT_EQ(Write(259, {7}), 0);
    ASSERT_TRUE(Delivered(*inputs, 3, 0x10));
    EXPECT_EQ(Word(183), 0);
}

TEST_F(EventsTest, RaisesOfTypes10And11WaitForTheOtherSide) {
    // A lambda without captures can read this variable only because it is static. The test changes
    // it to play the program's side.
    static uint32_t programPending = 0;
    ProgramEventTable table;
    table.pendingMask = [] { return programPending; };
    events::RegisterProgram(&table);
    EXPECT_EQ(Write(173, {1}), 0);  // type 11 to the host
    EXPECT_EQ(Internal(129, true, {21}), 0);
    EXPECT_EQ(events::HostState(kEventRaisedByProgram).word, 21u);
    // No tick has run since 21 was raised, so type 11 is still pending for the host and the second
    // raise is refused instead of overwriting the first.
    EXPECT_EQ(Internal(129, true, {22}), 204) << "the host has not taken the last one";
    // 0x400 is bit 10. While the program's side reports it pending, the host can raise type 10
    // neither through keyword 129 nor through 1063.
    programPending = 0x400;
    EXPECT_EQ(Write(129, {1}), 204);
    EXPECT_EQ(Write(1063, {1u << 10, 0, 0}), 204);
    programPending = 0;
    EXPECT_EQ(Write(129, {1}), 0);
    events::RegisterProgram(nullptr);
}

TEST_F(EventsTest, EventSourceRingsKeepTheNewest31AndRaiseEvent2) {
    auto sources = Handle(2);
    EXPECT_EQ(Write(686, {1}), 0);
    // All 40 pushes happen before any tick. The ring drops its oldest value when full, so 10 to 40
    // remain, and the first pop returns 10.
    for (uint32_t i = 1; i <= 40; ++i) {
        const uint32_t push[] = {8, 1, 3, i};
        EXPECT_EQ(c->InternalCall(888, 0x81, push), 0);
    }
    EXPECT_EQ(events::SourceCount(1), 31);
    EXPECT_EQ(events::SourceCount(11), 31) << "source 11 shares the ring";
    EXPECT_EQ(events::SourcePeek(1), 3);
    EXPECT_EQ(events::SourcePop(1), 10) << "the oldest nine gave way";
    ASSERT_TRUE(Delivered(*sources, 1, 0));
    // Sources 4 and 5 have no ring here: push and pop answer -1, while peek answers 0.
    EXPECT_EQ(events::SourcePush(4, 3, 1), -1);
    EXPECT_EQ(events::SourcePop(5), -1);
    EXPECT_EQ(events::SourcePeek(5), 0);
    // Each push is logged with its source's kind.
    std::vector<uint32_t> reply;
    ASSERT_EQ(Read(512, {0}, &reply), 0);
    EXPECT_EQ(reply, (std::vector<uint32_t>{40, 110, 3, 0, 0}));
}

TEST_F(EventsTest, ExternalEventKeywordTakesOnlySignalsOfKnownTypes) {
    auto handle = Handle(21);
    EXPECT_EQ(Write(889, {1, 21, 5, 6}), 0);
    // No tick is advanced and the wait has no length, so the signal must already be set when the
    // write returns.
    EXPECT_TRUE(handle->Wait(0));
    EXPECT_EQ(Write(889, {1, 22, 5, 6}), 3);
    EXPECT_EQ(Write(889, {1, static_cast<uint32_t>(-1), 5, 6}), 3);
    EXPECT_EQ(Write(889, {4, 9, 0, 0}), 3) << "a clear notice is refused";
    EXPECT_EQ(Read(889, {1}, nullptr), 66);
}

}  // namespace
