/*
 * Follows events from the card's interrupt to the program that waits for them. RaiseEvent makes
 * the card report a value; the driver hands it to the pending wait request or keeps it in its
 * event ring for a later one. One wait may be pending at a time, and it ends by an event, by a
 * cancel or by the device stopping, with one completion whichever comes first. EventsAccepted
 * decides whether a reported value is kept or dropped.
 */
#include "DriverFixture.h"

namespace tavrixpci::testing {
namespace {

using vm::kernel::STATUS_CANCELLED;
using vm::kernel::STATUS_SUCCESS;
using vm::kernel::STATUS_UNSUCCESSFUL;

class EventTest : public DriverFixture {
 protected:
  // Sends without waiting for completion, so a test can look at the request while it is pending.
  // The 8 bytes hold the status and the event value.
  RequestPtr Wait(size_t output = 8) { return Send(IOCTL_TAVRIXPCI_WAIT_EVENT, Words({0}), output); }
  uint32_t Ring(size_t i) { return dx_->InterruptContext.EventRing[i]; }
};

TEST_F(EventTest, RingKeepsTheNewest127InOrder) {
  for (uint32_t v = 1; v <= 200; ++v) card_->RaiseEvent(v);
  // Of 200 values the newest 127 remain, so the first one read is 200 - 127 + 1 = 74 and the older
  // 73 are lost.
  for (uint32_t expected = 74; expected <= 200; ++expected) {
    RequestPtr wait = Wait();
    ASSERT_TRUE(wait->WaitForCompletion(20000));
    EXPECT_EQ(wait->Status(), STATUS_SUCCESS);
    EXPECT_EQ(wait->Information(), 8u);
    EXPECT_EQ(OutStatus(wait), 0);
    EXPECT_EQ(OutWord(wait, 1), expected);
  }
  // Empty now: the next wait stays pending until the card reports again. A further wait is
  // refused while one is pending (see OneWaiterAndCancel): its refusal shows the first one taken
  // in and waiting.
  RequestPtr pending = Wait();
  RequestPtr refused = Wait();
  ASSERT_TRUE(refused->WaitForCompletion(20000));
  EXPECT_EQ(refused->Status(), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(pending->IsCompleted());
  card_->RaiseEvent(555);
  ASSERT_TRUE(pending->WaitForCompletion(20000));
  EXPECT_EQ(OutWord(pending, 1), 555u);
}

TEST_F(EventTest, OneWaiterAndCancel) {
  RequestPtr first = Wait();
  RequestPtr second = Wait();
  ASSERT_TRUE(second->IsCompleted());
  EXPECT_EQ(second->Status(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(second->Information(), 8u);
  EXPECT_EQ(second->Output(), std::vector<uint8_t>(8, 0));
  EXPECT_FALSE(first->IsCompleted());

  first->Cancel();
  ASSERT_TRUE(first->WaitForCompletion(20000));
  EXPECT_EQ(first->Status(), STATUS_CANCELLED);
  EXPECT_EQ(OutStatus(first), 1136);
  EXPECT_EQ(first->Information(), 8u);

  // The cancelled wait has to give up its place, otherwise this one would be refused like the
  // second.
  RequestPtr next = Wait();
  EXPECT_FALSE(next->IsCompleted());
  card_->RaiseEvent(9);
  ASSERT_TRUE(next->WaitForCompletion(20000));
  EXPECT_EQ(OutWord(next, 1), 9u);
}

TEST_F(EventTest, ShortOutputIsRefused) {
  RequestPtr wait = Wait(4);
  ASSERT_TRUE(wait->IsCompleted());
  EXPECT_EQ(wait->Status(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(wait->Output(), std::vector<uint8_t>(4, 0));
}

TEST_F(EventTest, CancelAndCompletionRaceCompletesOnce) {
  uint32_t delivered = 0;
  uint32_t cancelled = 0;
  uint32_t next = 1;
  uint32_t lastSeen = 0;
  for (int round = 0; round < 300; ++round) {
    RequestPtr wait = Wait();
    std::thread raiser([&] { card_->RaiseEvent(next); });
    std::thread canceller([&] { wait->Cancel(); });
    raiser.join();
    canceller.join();
    // The raiser thread reads next by reference, so the number may change only after both threads
    // are joined.
    ++next;
    ASSERT_TRUE(wait->WaitForCompletion(20000));
    EXPECT_EQ(wait->RefusedCompletions(), 0);
    if (wait->Status() == STATUS_SUCCESS) {
      ++delivered;
      // The value need not be this round's: after a cancelled round its event waits in the ring
      // and is delivered first. Only a rising order is certain.
      EXPECT_GT(OutWord(wait, 1), lastSeen);
      lastSeen = OutWord(wait, 1);
    } else {
      ASSERT_EQ(wait->Status(), STATUS_CANCELLED);
      EXPECT_EQ(OutStatus(wait), 1136);
      ++cancelled;
    }
  }
  EXPECT_EQ(delivered + cancelled, 300u);
  // Values not delivered stay in the ring, in order.
  while (true) {
    RequestPtr wait = Wait();
    // A wait that stays open means the ring is empty. It is cancelled and waited for so that it
    // does not remain pending.
    if (!wait->WaitForCompletion(50)) {
      wait->Cancel();
      ASSERT_TRUE(wait->WaitForCompletion(20000));
      break;
    }
    EXPECT_GT(OutWord(wait, 1), lastSeen);
    lastSeen = OutWord(wait, 1);
  }
  // The ring gives up its oldest values when full, so the last one raised has to arrive however
  // many rounds were cancelled.
  EXPECT_EQ(lastSeen, 300u);
}

TEST_F(EventTest, InterruptsOfOthersAndDuringLoadsLeaveTheRing) {
  // Not this card's interrupt: not claimed.
  ASSERT_FALSE(TavrixPciEvtInterruptIsr(*dx_->Interrupt, 0));
  EXPECT_EQ(dx_->InterruptContext.WriteIndex, 0u);
  // During a reset or load the value is read (acknowledged) and dropped.
  dx_->EventsAccepted = 0;
  card_->RaiseEvent(77);
  EXPECT_EQ(dx_->InterruptContext.WriteIndex, 0u);
  EXPECT_EQ(card_->Register(dpr::kBridgeInterruptControl) & dpr::kInterruptActiveBit, 0u);
  dx_->EventsAccepted = 1;
  card_->RaiseEvent(78);
  EXPECT_EQ(dx_->InterruptContext.WriteIndex, 1u);
  // Value 78 sits in slot 0, so the dropped 77 used up no place.
  EXPECT_EQ(Ring(0), 78u);
}

TEST_F(EventTest, StoppingTheDeviceEndsThePendingWait) {
  RequestPtr wait = Wait();
  // Unload runs while the wait is pending and has to complete it, with the same 1136 as a cancel
  // by the caller.
  driver_->Unload();
  ASSERT_TRUE(wait->WaitForCompletion(20000));
  EXPECT_EQ(wait->Status(), STATUS_CANCELLED);
  EXPECT_EQ(OutStatus(wait), 1136);
  EXPECT_EQ(wait->RefusedCompletions(), 0);
}

}  // namespace
}  // namespace tavrixpci::testing
