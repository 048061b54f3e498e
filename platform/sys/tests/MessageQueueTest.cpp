#include "platform/sys/MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sys/Clock.h"

namespace {

using vm::sys::MessageQueue;
using vm::sys::ThreadMessage;

TEST(MessageQueue, PostedMessagesComeFirstThenTheQuitThenDueTimers) {
  vm::sys::ManualClock clock(1000);
  vm::sys::ScopedClock scoped(clock);
  auto queue = MessageQueue::Create();
  queue->SetTimer(5, 123, 200);
  clock.Advance(200);
  ASSERT_TRUE(queue->PostQuit(3));
  ASSERT_TRUE(queue->Post({7, 1029, 1, 2}));
  ASSERT_TRUE(queue->Post({7, 1030, 3, 4}));

  std::vector<ThreadMessage> taken;
  ThreadMessage m;
  while (queue->Peek(m)) taken.push_back(m);
  ASSERT_EQ(4u, taken.size());
  EXPECT_EQ(1029u, taken[0].id);
  EXPECT_EQ(1030u, taken[1].id);
  EXPECT_EQ(vm::sys::kThreadMsgQuit, taken[2].id);
  EXPECT_EQ(3u, taken[2].wParam);
  EXPECT_EQ(vm::sys::kThreadMsgTimer, taken[3].id);
  EXPECT_EQ(5u, taken[3].receiver);
  EXPECT_EQ(123u, taken[3].wParam);

  // A timer that fell behind by several periods fires once; a killed timer not at all.
  clock.Advance(1000);
  EXPECT_TRUE(queue->Peek(m));
  EXPECT_FALSE(queue->Peek(m));
  queue->KillTimer(5, 123);
  clock.Advance(1000);
  EXPECT_FALSE(queue->Peek(m));

  queue->Close();
  EXPECT_FALSE(queue->Post({7, 1029, 0, 0}));
  EXPECT_FALSE(queue->PostQuit());
}

TEST(MessageQueue, DispatchReachesTheReceiverWhileItExists) {
  auto queue = MessageQueue::Create();
  std::vector<std::uintptr_t> seen;
  const auto receiver = queue->AddReceiver([&](const ThreadMessage& m) {
    seen.push_back(m.wParam);
    return static_cast<std::intptr_t>(m.wParam * 2);
  });
  EXPECT_EQ(42, queue->Dispatch({receiver, 1029, 21, 0}));
  EXPECT_EQ(0, queue->Dispatch({receiver + 1, 1029, 22, 0}));  // nobody by that name
  // A receiver that goes while its timer runs takes the timer along.
  queue->SetTimer(receiver, 1, 10);
  queue->RemoveReceiver(receiver);
  EXPECT_EQ(0, queue->Dispatch({receiver, 1029, 23, 0}));
  EXPECT_EQ(std::vector<std::uintptr_t>{21}, seen);
  const auto next = queue->AddReceiver([](const ThreadMessage&) { return std::intptr_t{1}; });
  EXPECT_NE(receiver, next);  // names are not used again
}

TEST(MessageQueue, GetWaitsForAnotherThreadsPostAndEndsAtTheQuit) {
  auto queue = MessageQueue::Create();
  std::vector<std::uint32_t> taken;
  std::thread owner([&] {
    MessageQueue::Adopt(queue);
    ThreadMessage m;
    while (MessageQueue::Current()->Get(m)) taken.push_back(m.id);
  });
  queue->Post({0, 1, 0, 0});
  queue->Post({0, 2, 0, 0});
  queue->PostQuit();
  owner.join();
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), taken);
}

TEST(MessageQueue, WaitForEventOrMessage) {
  vm::sys::ManualClock clock;
  vm::sys::ScopedClock scoped(clock);
  auto queue = MessageQueue::Create();
  vm::sys::Event event(false, false);

  event.Set();
  EXPECT_EQ(0, queue->WaitForEventOrMessage(&event, 0));
  EXPECT_FALSE(event.IsSet());  // an auto-reset event is taken
  EXPECT_EQ(vm::sys::kWaitTimeout, queue->WaitForEventOrMessage(&event, 0));

  queue->Post({0, 9, 0, 0});
  EXPECT_EQ(1, queue->WaitForEventOrMessage(nullptr, 1000));
  EXPECT_EQ(1, queue->WaitForEventOrMessage(&event, 1000));  // the message is still there
  ThreadMessage m;
  ASSERT_TRUE(queue->Peek(m));

  // The time-out runs on the process clock; a timer that comes due first counts as a message.
  int result = 99;
  std::thread waiter([&] { result = queue->WaitForEventOrMessage(&event, 500); });
  clock.WaitForWaiters(1);
  clock.Advance(500);
  waiter.join();
  EXPECT_EQ(vm::sys::kWaitTimeout, result);

  queue->SetTimer(1, 2, 100);
  std::thread timed([&] { result = queue->WaitForEventOrMessage(&event, 500); });
  clock.WaitForWaiters(1);
  clock.Advance(100);
  timed.join();
  EXPECT_EQ(1, result);
  ASSERT_TRUE(queue->Peek(m));
  EXPECT_EQ(vm::sys::kThreadMsgTimer, m.id);
  queue->KillTimer(1, 2);

  // Set before or during the wait, the event ends it.
  std::thread signalled([&] { result = queue->WaitForEventOrMessage(&event, vm::sys::kInfinite); });
  event.Set();
  signalled.join();
  EXPECT_EQ(0, result);
}

}  // namespace
