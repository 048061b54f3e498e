// Framed connections, the listening side with its credential check, and the start helpers.
#include "platform/com/remote/Activation.h"
#include "platform/com/remote/ChannelServer.h"
#include "ReceivedFrames.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Folders.h"
#include "platform/testing/AheadOfOrdinaryThreads.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/ProcessTimes.h"
#include "platform/testing/ThreadWaits.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace vm::ipc;
using vm::testing::Received;
using vm::testing::SocketPair;

TEST(Channel, CarriesFramesBothWaysAndClosesOnBadLengths) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> raw;
  };
  const Case cases[] = {
      {"length over the limit", {0x01, 0x01, 0, 0, 1}},  // 257 > 256
      {"length zero", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [a, b] = SocketPair();
    Received got;
    auto channel = Channel::Make(std::move(a), 256);
    channel->Start(got.Handlers());
    const std::uint8_t frame[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_TRUE(WriteAll(b.Get(), frame, sizeof(frame)));
    ASSERT_TRUE(got.WaitFor([&] { return got.frames.size() == 1; }));
    EXPECT_EQ(got.frames[0], (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    const std::uint8_t reply[] = {'x', 'y'};
    ASSERT_TRUE(channel->Send(reply));
    std::uint8_t back[6];
    ASSERT_TRUE(ReadAll(b.Get(), back, sizeof(back)));
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[5], 'y');
    EXPECT_FALSE(channel->Send(std::vector<std::uint8_t>(257, 0)));  // never sends what the peer must refuse

    ASSERT_TRUE(WriteAll(b.Get(), c.raw.data(), c.raw.size()));
    ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
    EXPECT_EQ(*got.closed, CloseReason::Malformed);
    EXPECT_FALSE(channel->IsOpen());
    channel->Join();
  }
}

// A peer that never reads: sending still returns at once, the connection is not read while its
// queue is full (the peer's requests wait in the socket), and once the full queue has taken
// nothing for the stall time the connection closes. A queue that would grow past one frame over
// its full mark closes at once.
TEST(Channel, AStalledPeerIsNotReadAndThenClosed) {
  vm::sys::ManualClock clock(1000);
  vm::sys::ScopedClock installed(clock);
  auto [a, b] = SocketPair();
  const int small = 4096;
  ::setsockopt(a.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  ::setsockopt(b.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  ChannelLimits limits;
  limits.maxFrame = 64 * 1024;
  limits.fullQueueBytes = 32 * 1024;
  limits.stallMs = 5000;
  Received got;
  auto channel = Channel::Make(std::move(a), limits);
  channel->Start(got.Handlers());

  const std::vector<std::uint8_t> answer(1024, 7);
  while (channel->QueuedBytes() < limits.fullQueueBytes) ASSERT_TRUE(channel->Send(answer));
  const std::uint8_t request[] = {1, 0, 0, 0, 'r'};
  ASSERT_TRUE(WriteAll(b.Get(), request, sizeof(request)));

  clock.Advance(limits.stallMs - 1);
  EXPECT_TRUE(channel->IsOpen());
  clock.Advance(2);
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::Stalled);
  EXPECT_TRUE(got.frames.empty());  // the request that came while full was never read
  channel->Join();

  auto [c, d] = SocketPair();
  ::setsockopt(c.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  ::setsockopt(d.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  Received bounded;
  auto second = Channel::Make(std::move(c), limits);
  second->Start(bounded.Handlers());
  int sent = 0;
  while (second->Send(answer)) ++sent;
  EXPECT_LE(second->QueuedBytes(), limits.fullQueueBytes + limits.maxFrame);
  EXPECT_GT(sent, 64);
  ASSERT_TRUE(bounded.WaitFor([&] { return bounded.closed.has_value(); }));
  EXPECT_EQ(*bounded.closed, CloseReason::Stalled);
  second->Join();
}

// A slow reader is no stalled one: what waited in the queue arrives whole and in order.
TEST(Channel, QueuedFramesArriveInOrderWhenThePeerReads) {
  auto [a, b] = SocketPair();
  const int small = 4096;
  ::setsockopt(a.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
  Received got;
  auto channel = Channel::Make(std::move(a));
  channel->Start(got.Handlers());
  const int frames = 200;
  for (int i = 0; i < frames; ++i) ASSERT_TRUE(channel->Send(std::vector<std::uint8_t>(1000, std::uint8_t(i))));
  EXPECT_GT(channel->QueuedBytes(), 0u);
  for (int i = 0; i < frames; ++i) {
    std::uint8_t header[4];
    std::vector<std::uint8_t> payload(1000);
    ASSERT_TRUE(ReadAll(b.Get(), header, 4));
    ASSERT_EQ(header[0] | header[1] << 8, 1000);
    ASSERT_TRUE(ReadAll(b.Get(), payload.data(), payload.size()));
    ASSERT_EQ(payload, std::vector<std::uint8_t>(1000, std::uint8_t(i))) << i;
  }
  // The writer counts its last bytes off the queue just after the socket took them.
  EXPECT_TRUE(vm::testing::Eventually([&] { return channel->QueuedBytes() == 0; }));
  channel->Close();
  channel->Join();
}

// A header announcing 64 MiB followed by one byte takes the first chunk, not the announced
// length; connections that share a budget wait for it, and one that never gets room is closed.
// Frames sent together go out in one write, in order, each with its own length: the peer reads
// them all at once. A list with a frame that cannot be sent (empty, over the limit) sends none.
TEST(Channel, FramesSentTogetherGoOutAsOneWrite) {
  auto [a, b] = SocketPair();
  auto channel = Channel::Make(std::move(a), 16);
  const std::vector<std::vector<std::uint8_t>> frames{{1}, {2, 3}, {4}};
  ASSERT_TRUE(channel->SendFrames(frames));
  std::uint8_t bytes[64];
  const ssize_t n = ::recv(b.Get(), bytes, sizeof bytes, 0);
  const std::vector<std::uint8_t> expected{1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 3, 1, 0, 0, 0, 4};
  ASSERT_EQ(n, static_cast<ssize_t>(expected.size()));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + n), expected);

  for (const auto& refused : {std::vector<std::vector<std::uint8_t>>{{1}, {}},
                              std::vector<std::vector<std::uint8_t>>{{1}, std::vector<std::uint8_t>(17, 0)},
                              std::vector<std::vector<std::uint8_t>>{}}) {
    EXPECT_FALSE(channel->SendFrames(refused)) << refused.size();
    EXPECT_EQ(::recv(b.Get(), bytes, sizeof bytes, MSG_DONTWAIT), -1);
  }
  channel->Close();
}

// The answers to requests the peer sent together (read at once) wait for the last of them and go
// back in one write: while the last is handed out, none has gone yet. A request that comes alone
// is answered at once.
TEST(Channel, AnswersToRequestsSentTogetherGoBackTogether) {
  auto [a, b] = SocketPair();
  auto channel = Channel::Make(std::move(a));
  std::atomic<int> sentBeforeLast{-1};
  const int peer = b.Get();
  channel->Start({[&](std::vector<std::uint8_t>&& payload) {
                    if (payload[0] == 3) {
                      std::uint8_t probe[64];
                      sentBeforeLast = static_cast<int>(::recv(peer, probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT));
                    }
                    const std::uint8_t answer[1] = {static_cast<std::uint8_t>(payload[0] + 100)};
                    channel->SendReply(answer);
                  },
                  [](CloseReason) {}});
  const std::uint8_t requests[] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 2, 1, 0, 0, 0, 3};
  ASSERT_EQ(::send(peer, requests, sizeof requests, 0), static_cast<ssize_t>(sizeof requests));
  std::vector<std::uint8_t> got;
  while (got.size() < 15) {
    std::uint8_t bytes[64];
    pollfd readable{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 20000), 1);
    const ssize_t n = ::recv(peer, bytes, sizeof bytes, 0);
    ASSERT_GT(n, 0);
    got.insert(got.end(), bytes, bytes + n);
  }
  EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 0, 0, 0, 101, 1, 0, 0, 0, 102, 1, 0, 0, 0, 103}));
  EXPECT_EQ(sentBeforeLast.load(), -1) << "an answer went before the last request was handed out";

  const std::uint8_t alone[] = {1, 0, 0, 0, 7};
  ASSERT_EQ(::send(peer, alone, sizeof alone, 0), static_cast<ssize_t>(sizeof alone));
  pollfd readable{peer, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 20000), 1);
  std::uint8_t bytes[8];
  ASSERT_EQ(::recv(peer, bytes, sizeof bytes, 0), 5);
  EXPECT_EQ(bytes[4], 107);
  channel->Close();
  channel->Join();
}

TEST(Channel, FrameBuffersGrowWithTheBytesThatCome) {
  auto budget = std::make_shared<ReceiveBudget>(256 * 1024);
  ChannelLimits limits;
  limits.budget = budget;
  limits.stallMs = 200;
  auto [a, b] = SocketPair();
  Received got;
  auto channel = Channel::Make(std::move(a), limits);
  channel->Start(got.Handlers());
  const std::uint8_t announce[] = {0, 0, 0, 4, 'x'};  // 64 MiB announced
  ASSERT_TRUE(WriteAll(b.Get(), announce, sizeof(announce)));
  ASSERT_TRUE(vm::testing::Eventually([&] { return budget->Used() > 0; }));
  EXPECT_EQ(budget->Used(), 64u * 1024);

  // More of the frame arrives: the buffer follows it, doubling, until the budget is used up; the
  // connection then waits for room and, past its stall time, gives up.
  std::vector<std::uint8_t> more(300 * 1024, 'y');
  // Not all of it is taken: on a loaded machine the channel may give up before the last bytes.
  WriteAll(b.Get(), more.data(), more.size());
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::Stalled);
  channel->Join();
  EXPECT_EQ(budget->Used(), 0u);  // everything it took is given back
}

TEST(ReceiveBudget, WaitersGetRoomThatIsGivenBack) {
  vm::sys::ManualClock clock;
  vm::sys::ScopedClock installed(clock);
  ReceiveBudget budget(100);
  ASSERT_TRUE(budget.Take(80, 1000));
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = budget.Take(50, 1000) ? 1 : 0; });
  clock.WaitForWaiters(1);
  budget.Give(40);
  waiter.join();
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(budget.Used(), 90u);

  std::thread late([&] { outcome = budget.Take(20, 1000) ? 1 : 0; });
  clock.WaitForWaiters(1);
  clock.Advance(1000);
  late.join();
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(budget.Used(), 90u);
}

// A short budget closes the holder whose frame moves slowest, whatever process it belongs to, once
// it moves slower than the asking one: four frames of four processes that stopped coming give way,
// one at a time, to a transfer that keeps coming, also when they were still fast as it asked (its
// wait for room looks again as they slow down). A frame that moves no faster than the others asks
// in vain, and one that never kept its connection waiting counts as fast.
TEST(ReceiveBudget, TheFrameThatMovesSlowestGivesWayWhicheverProcessItIs) {
  vm::sys::ManualClock clock(1000);
  vm::sys::ScopedClock installed(clock);
  ReceiveBudget budget(100);
  std::mutex lock;  // the holders are closed on the asking threads
  std::vector<std::string> closedList;
  const auto closed = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return closedList;
  };
  const auto close = [&](std::string name) {
    return [&, name] {
      std::lock_guard<std::mutex> hold(lock);
      closedList.push_back(name);
    };
  };
  ReceiveBudget::Holder transfer, slow[4];
  transfer.peer = 100;
  transfer.close = close("transfer");
  for (int i = 0; i < 4; ++i) {
    slow[i].peer = 200 + i;
    slow[i].close = close("slow " + std::to_string(i));
    ASSERT_TRUE(budget.Take(20, 1000, &slow[i]));
    budget.Moved(&slow[i], 20);
    budget.Waiting(&slow[i], 1000);  // nothing more comes from here on
  }
  // The transfer's 15 bytes came after a wait of 1 ms: 15,000 a second. The others have not yet
  // waited at all.
  ASSERT_TRUE(budget.Take(15, 1000, &transfer));
  budget.Waiting(&transfer, 1000);
  clock.Advance(1);
  budget.Waited(&transfer, 1);
  budget.Moved(&transfer, 15);
  EXPECT_EQ(ReceiveBudget::Pace(transfer, 1001), 15000.0);
  EXPECT_EQ(ReceiveBudget::Pace(slow[0], 1001), 20000.0);

  std::atomic<int> outcome{-1};
  std::thread growing([&] { outcome = budget.Take(15, 5000, &transfer) ? 1 : 0; });
  clock.WaitForWaiters(1);
  EXPECT_TRUE(closed().empty());
  clock.Advance(250);  // the others have waited 251 ms for 20 bytes: 80 a second
  ASSERT_TRUE(vm::testing::Eventually([&] { return closed().size() == 1; }));
  EXPECT_EQ(closed(), (std::vector<std::string>{"slow 0"}));
  budget.Give(20, &slow[0]);
  growing.join();
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(budget.Used(), 90u);

  // One of the slow ones asks for more: the transfer moves faster, the others as slowly.
  std::thread asking([&] { outcome = budget.Take(20, 1000, &slow[1]) ? 1 : 0; });
  clock.WaitForWaiters(1);
  clock.Advance(1000);
  asking.join();
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(closed().size(), 1u);

  // A new frame that has not waited for its bytes yet takes the place of the slowest.
  ReceiveBudget::Holder fresh;
  fresh.close = close("fresh");
  std::thread starting([&] { outcome = budget.Take(15, 1000, &fresh) ? 1 : 0; });
  ASSERT_TRUE(vm::testing::Eventually([&] { return closed().size() == 2; }));
  EXPECT_EQ(closed().back(), "slow 1");
  budget.Give(20, &slow[1]);
  starting.join();
  EXPECT_EQ(outcome, 1);
}

// A frame's bytes that come one now and then, each within the stall time, are given up once the
// whole frame has taken the stall time and its length at the least rate.
TEST(Channel, AFrameThatTricklesIsGivenUpAfterItsWholeTime) {
  vm::sys::ManualClock clock(1000);
  vm::sys::ScopedClock installed(clock);
  ChannelLimits limits;
  limits.budget = std::make_shared<ReceiveBudget>(1u << 20);
  limits.stallMs = 5000;
  auto [a, b] = SocketPair();
  Received got;
  auto channel = Channel::Make(std::move(a), limits);
  channel->Start(got.Handlers());
  constexpr std::uint32_t kFrame = 256 * 1024;
  const std::uint64_t wholeMs = limits.stallMs + std::uint64_t{kFrame} * 1000 / kMinFrameBytesPerSecond;
  const std::uint8_t header[] = {0, 0, 4, 0};
  ASSERT_TRUE(WriteAll(b.Get(), header, sizeof(header)));
  ASSERT_TRUE(vm::testing::Eventually([&] { return limits.budget->Used() > 0; }));  // the frame has begun
  const std::vector<std::uint8_t> most(kFrame - 1000, 'x');
  ASSERT_TRUE(WriteAll(b.Get(), most.data(), most.size()));
  std::uint64_t passed = 0;
  while (passed + 500 < wholeMs) {
    clock.WaitForWaiters(1);
    clock.Advance(500);
    passed += 500;
    const std::uint8_t byte = 'y';
    ASSERT_TRUE(WriteAll(b.Get(), &byte, 1));
    ASSERT_TRUE(channel->IsOpen()) << passed << " ms";
  }
  clock.WaitForWaiters(1);
  clock.Advance(wholeMs - passed);
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::Stalled);
  EXPECT_TRUE(got.frames.empty());
  channel->Join();
  EXPECT_EQ(limits.budget->Used(), 0u);
}

// A short budget tells the holder that holds the most to let go, one at a time and only one that
// holds more than the asker would; the asker gets the room it gives back. A holder told to give
// way takes nothing more.
TEST(ReceiveBudget, TheLargestHolderGivesWayFirst) {
  vm::sys::ManualClock clock;
  vm::sys::ScopedClock installed(clock);
  ReceiveBudget budget(100);
  std::vector<const char*> closed;
  ReceiveBudget::Holder large, small, asking;
  large.close = [&] { closed.push_back("large"); };
  small.close = [&] { closed.push_back("small"); };
  asking.close = [&] { closed.push_back("asking"); };
  ASSERT_TRUE(budget.Take(60, 1000, &large));
  ASSERT_TRUE(budget.Take(30, 1000, &small));
  ASSERT_TRUE(budget.Take(5, 1000, &asking));

  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = budget.Take(20, 1000, &asking) ? 1 : 0; });
  clock.WaitForWaiters(1);
  EXPECT_EQ(closed, (std::vector<const char*>{"large"}));
  EXPECT_FALSE(budget.Take(1, 0, &large));  // told to give way
  budget.Give(60, &large);
  waiter.join();
  EXPECT_EQ(outcome, 1);
  EXPECT_EQ(budget.Used(), 55u);

  // The asker would hold more than anyone else: nobody is closed for it, and it waits out its time.
  ASSERT_TRUE(budget.Take(40, 1000, &large));
  std::thread late([&] { outcome = budget.Take(30, 1000, &asking) ? 1 : 0; });
  clock.WaitForWaiters(1);
  clock.Advance(1000);
  late.join();
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(closed.size(), 1u);
}

// Requests in flight: the reader waits for a slot and a close lets it go.
TEST(Channel, RequestSlotsBoundWhatIsInFlight) {
  auto [a, b] = SocketPair();
  ChannelLimits limits;
  limits.maxInFlight = 2;
  auto channel = Channel::Make(std::move(a), limits);
  ASSERT_TRUE(channel->AcquireRequestSlot());
  ASSERT_TRUE(channel->AcquireRequestSlot());
  std::atomic<int> third{-1};
  std::thread reader([&] { third = channel->AcquireRequestSlot() ? 1 : 0; });
  ASSERT_TRUE(vm::testing::Eventually([&] { return channel->InFlight() == 2; }));
  channel->ReleaseRequestSlot();
  reader.join();
  EXPECT_EQ(third, 1);
  EXPECT_EQ(channel->InFlight(), 2u);
  std::thread blocked([&] { third = channel->AcquireRequestSlot() ? 1 : 0; });
  channel->Close();
  blocked.join();
  EXPECT_EQ(third, 0);
}

TEST(Channel, ReportsThePeerClosing) {
  auto [a, b] = SocketPair();
  Received got;
  auto channel = Channel::Make(std::move(a));
  channel->Start(got.Handlers());
  b.Reset();
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::PeerClosed);
  channel->Join();
}

// The far end of a socket pair that answers every frame with the same frame (and with `behind`,
// when given, in the same write), once `beforeAnswer` (when given) has returned.
class EchoPeer {
 public:
  explicit EchoPeer(UniqueFd fd, std::vector<std::uint8_t> behind = {}, std::function<void()> beforeAnswer = {})
      : m_fd(std::move(fd)), m_behind(std::move(behind)), m_beforeAnswer(std::move(beforeAnswer)), m_thread([this] { Run(); }) {}
  ~EchoPeer() {
    Close();
    m_thread.join();
  }
  void Close() { ::shutdown(m_fd.Get(), SHUT_RDWR); }

 private:
  void Run() {
    for (;;) {
      std::uint8_t header[4];
      if (!ReadAll(m_fd.Get(), header, 4)) return;
      std::vector<std::uint8_t> payload(header[0] | header[1] << 8);
      if (!ReadAll(m_fd.Get(), payload.data(), payload.size())) return;
      std::vector<std::uint8_t> answer(header, header + 4);
      answer.insert(answer.end(), payload.begin(), payload.end());
      if (!m_behind.empty()) {
        const std::uint8_t size[4] = {static_cast<std::uint8_t>(m_behind.size()), 0, 0, 0};
        answer.insert(answer.end(), size, size + 4);
        answer.insert(answer.end(), m_behind.begin(), m_behind.end());
      }
      if (m_beforeAnswer) m_beforeAnswer();
      if (!WriteAll(m_fd.Get(), answer.data(), answer.size())) return;
    }
  }
  UniqueFd m_fd;
  const std::vector<std::uint8_t> m_behind;
  const std::function<void()> m_beforeAnswer;
  std::thread m_thread;
};

TEST(Channel, ACallerReadsItsAnswersItselfAndTheReaderThreadTakesOverWhenCallersPause) {
  auto [a, b] = SocketPair();
  std::mutex lock;
  std::vector<std::uint8_t> order;
  std::vector<std::thread::id> readBy;
  std::condition_variable changed;
  auto channel = Channel::Make(std::move(a));
  channel->Start({[&](std::vector<std::uint8_t>&& payload) {
                    std::lock_guard<std::mutex> hold(lock);
                    order.push_back(payload.at(0));
                    readBy.push_back(std::this_thread::get_id());
                    changed.notify_all();
                  },
                  {}});
  EchoPeer peer(std::move(b));
  const auto count = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return order.size();
  };
  constexpr std::size_t kCalls = 200;
  std::size_t readHere = 0;
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(channel->Send(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)}));
    channel->ReadOnCallingThread([&] { return count() > i; }, 20000, [] { return false; });
    // Read elsewhere: the reader thread hands it out.
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return order.size() > i; })) << i;
    if (readBy[i] == std::this_thread::get_id()) ++readHere;
  }
  EXPECT_GT(readHere, 0u);
  for (std::size_t i = 0; i < kCalls; ++i) EXPECT_EQ(order[i], static_cast<std::uint8_t>(i));

  // A caller that waits in vain returns at its time-out.
  channel->ReadOnCallingThread([] { return false; }, 30, [] { return false; });
  // With no caller, the reader thread reads again: a frame nobody waits for still arrives.
  ASSERT_TRUE(channel->Send(std::vector<std::uint8_t>{0xEE}));
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return order.size() == kCalls + 1; }));
    EXPECT_NE(readBy.back(), std::this_thread::get_id());
  }
  channel->Close();
  channel->Join();
}

// A caller that comes while the reader thread waits for the next frame (no caller yet, or callers
// paused) reads its answer itself rather than have the thread hand it over; a frame that came
// behind the answer is still handed out, by the reader thread.
TEST(Channel, ACallerTakesTheReadingFromAReaderThreadThatWaitsForBytes) {
  struct Case {
    const char* name;
    std::size_t earlierCalls;  // before the reader thread is found waiting again
    bool frameBehind;          // the peer sends an unasked frame behind each answer
  };
  const Case cases[] = {{"the first call", 0, false}, {"after callers paused", 20, false}, {"a frame behind the answer", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b] = SocketPair();
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::uint8_t, pid_t>> frames;  // payload and the thread that read it
    auto channel = Channel::Make(std::move(a));
    channel->Start({[&](std::vector<std::uint8_t>&& payload) {
                      std::lock_guard<std::mutex> hold(lock);
                      frames.emplace_back(payload.at(0), vm::testing::CurrentThreadId());
                      changed.notify_all();
                    },
                    {}});
    const auto has = [&](std::uint8_t tag) {
      std::lock_guard<std::mutex> hold(lock);
      return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f.first == tag; });
    };
    const auto readerOf = [&](std::uint8_t tag) {
      std::lock_guard<std::mutex> hold(lock);
      return std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first == tag; })->second;
    };
    // A frame nobody waits for: the reader thread reads it, and tells which thread it is.
    const std::uint8_t unasked[] = {1, 0, 0, 0, 0xEE};
    ASSERT_TRUE(WriteAll(b.Get(), unasked, sizeof(unasked)));
    ASSERT_TRUE(vm::testing::Eventually([&] { return has(0xEE); }));
    const pid_t readerThread = readerOf(0xEE);
    ASSERT_NE(readerThread, vm::testing::CurrentThreadId());
    // The last call's answer comes once the caller waits for it in poll: not before it has
    // taken the reading (or found it taken, and waits elsewhere: in vain for a few seconds).
    const pid_t caller = vm::testing::CurrentThreadId();
    std::atomic<bool> answerLate{false};
    EchoPeer peer(std::move(b), c.frameBehind ? std::vector<std::uint8_t>{0xEF} : std::vector<std::uint8_t>{}, [&] {
      if (answerLate) vm::testing::Eventually([&] { return vm::testing::ThreadSleepsIn(caller, SYS_poll); }, 3000);
    });
    const auto call = [&](std::uint8_t tag) {
      ASSERT_TRUE(channel->Send(std::vector<std::uint8_t>{tag}));
      channel->ReadOnCallingThread([&] { return has(tag); }, 20000, [] { return false; });
      ASSERT_TRUE(vm::testing::Eventually([&] { return has(tag); }));
    };
    for (std::size_t i = 0; i < c.earlierCalls; ++i) call(static_cast<std::uint8_t>(i));
    // The reader thread waits for bytes once no caller came for a while (in its watch of the
    // connection, or in poll).
    ASSERT_TRUE(vm::testing::Eventually([&] {
      return vm::testing::ThreadSleepsIn(readerThread, SYS_epoll_wait) || vm::testing::ThreadSleepsIn(readerThread, SYS_poll);
    }));
    answerLate = true;
    call(0xAA);
    EXPECT_EQ(readerOf(0xAA), vm::testing::CurrentThreadId());
    if (c.frameBehind) {
      ASSERT_TRUE(vm::testing::Eventually([&] { return has(0xEF); }));
      EXPECT_NE(readerOf(0xEF), vm::testing::CurrentThreadId());
    }
    channel->Close();
    channel->Join();
  }
}

// A caller that calls now and then, as a status poll does, finds the reader thread waiting for
// the connection's bytes after each pause: it still reads each answer itself, and the answers wake
// the reader thread not once. A frame that comes while no caller reads is read by that thread.
TEST(Channel, ACallerAfterAPauseReadsItsAnswerItselfAndWakesNoOtherThread) {
  auto [a, b] = SocketPair();
  std::mutex lock;
  std::vector<std::thread::id> readBy;
  std::condition_variable changed;
  auto channel = Channel::Make(std::move(a));
  std::set<std::string> before;
  for (const auto& [tid, time] : vm::testing::ThreadTimes("self")) before.insert(tid);
  channel->Start({[&](std::vector<std::uint8_t>&&) {
                    std::lock_guard<std::mutex> hold(lock);
                    readBy.push_back(std::this_thread::get_id());
                    changed.notify_all();
                  },
                  {}});
  std::string reader;
  for (const auto& [tid, time] : vm::testing::ThreadTimes("self"))
    if (!before.count(tid)) reader = tid;
  ASSERT_FALSE(reader.empty());
  const pid_t readerTid = static_cast<pid_t>(std::stol(reader));
  const auto readerRuns = [&] { return vm::testing::ThreadTimes("self")[reader].runs; };
  EchoPeer peer(std::move(b));
  const auto count = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return readBy.size();
  };
  // The reader thread waits for bytes: in the watch callers take the connection out of (or, as it
  // did, in a poll of the socket it holds).
  const auto readerWaitsForBytes = [&] {
    return vm::testing::ThreadSleepsIn(readerTid, SYS_epoll_wait) || vm::testing::ThreadSleepsIn(readerTid, SYS_poll);
  };
  constexpr std::size_t kCalls = 20;
  ASSERT_TRUE(vm::testing::Eventually(readerWaitsForBytes));
  const long long runsBefore = readerRuns();
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(vm::testing::Eventually(readerWaitsForBytes)) << i;
    ASSERT_TRUE(channel->SendAndReadOnCallingThread(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)},
                                                    [&] { return count() > i; }, 20000, [] { return false; }));
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return readBy.size() > i; })) << i;
  }
  EXPECT_EQ(readerRuns() - runsBefore, 0);
  EXPECT_EQ(std::count(readBy.begin(), readBy.end(), std::this_thread::get_id()), static_cast<long>(kCalls));

  ASSERT_TRUE(channel->Send(std::vector<std::uint8_t>{0xEE}));
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return readBy.size() == kCalls + 1; }));
    EXPECT_NE(readBy.back(), std::this_thread::get_id());
  }
  channel->Close();
  channel->Join();
}

// An epoll watch of this process that holds `socket`, armed or not: the /proc listing of its
// entries, looked at in one read. Found once, by a scan of the process's descriptors, and read
// alone after that: the tests below look at it between calls whose timing is their input, and the
// scan there (above a millisecond in the test build on a loaded machine) stretched each gap between
// two calls to about the 2 ms in which the channel counts them as back to back.
class SocketWatchListing {
 public:
  explicit SocketWatchListing(int socket) : m_socket(socket) {
    struct stat socketStat {};
    if (::fstat(socket, &socketStat) != 0) return;
    m_inode = socketStat.st_ino;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) != "anon_inode:[eventpoll]") continue;
      const std::string listing = "/proc/self/fdinfo/" + entry.path().filename().string();
      if (Holds(listing, false)) {
        m_listing = listing;
        return;
      }
    }
  }
  bool Found() const { return !m_listing.empty(); }
  // Whether the watch waits for input on the socket now.
  bool ArmedForInput() const { return Found() && Holds(m_listing, true); }

 private:
  // Whether the listing has the socket's entry (its descriptor and inode), armed for input when
  // `armed`. The listing of a watch of a few descriptors takes a few lines: a longer one fails.
  bool Holds(const std::string& listing, bool armed) const {
    char text[4096];
    const UniqueFd file(::open(listing.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return false;
    std::size_t size = 0;
    for (;;) {
      const ssize_t n = ::read(file.Get(), text + size, sizeof(text) - 1 - size);
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
    if (size == sizeof(text) - 1) {
      ADD_FAILURE() << listing << " is longer than a watch of a few descriptors lists";
      return false;
    }
    text[size] = '\0';
    for (char* line = text; line && *line;) {
      char* next = std::strchr(line, '\n');
      if (next) *next++ = '\0';
      int fd = -1;
      unsigned events = 0;
      unsigned long data = 0;
      long long pos = 0;
      unsigned long inode = 0;
      if (std::sscanf(line, "tfd: %d events: %x data: %lx pos:%lld ino:%lx", &fd, &events, &data, &pos, &inode) ==
              5 &&
          fd == m_socket && inode == m_inode && (!armed || (events & EPOLLIN)))
        return true;
      line = next;
    }
    return false;
  }

  int m_socket;
  unsigned long m_inode = 0;
  std::string m_listing;  // empty: no watch of this process holds the socket
};

// A connection to a peer that echoes each frame, whose frames are recorded with the thread that
// read each: the callers' runs of the watch tests below.
class EchoedCalls {
 public:
  EchoedCalls() {
    auto [a, b] = SocketPair();
    m_socket = a.Get();
    m_channel = Channel::Make(std::move(a));
    m_channel->Start({[this](std::vector<std::uint8_t>&&) {
                        std::lock_guard<std::mutex> hold(m_lock);
                        m_readBy.push_back(std::this_thread::get_id());
                        m_changed.notify_all();
                      },
                      {}});
    m_peer = std::make_unique<EchoPeer>(std::move(b));
    // The channel's watch holds the socket from its start, armed or not.
    m_watch.emplace(m_socket);
    EXPECT_TRUE(m_watch->Found());
  }
  EchoedCalls(const EchoedCalls&) = delete;
  EchoedCalls& operator=(const EchoedCalls&) = delete;
  ~EchoedCalls() {
    m_channel->Close();
    m_channel->Join();
  }
  bool Watched() const { return m_watch->ArmedForInput(); }
  // One call, its answer read on the calling thread.
  bool Call() {
    const std::size_t i = m_calls++;
    return m_channel->SendAndReadOnCallingThread(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)},
                                                 [&] { return Count() > i; }, 20000, [] { return false; });
  }
  std::size_t Calls() const { return m_calls; }
  long ReadByThisThread() {
    std::lock_guard<std::mutex> hold(m_lock);
    return std::count(m_readBy.begin(), m_readBy.end(), std::this_thread::get_id());
  }
  // Once the callers stop, the reader thread has the connection in its watch and reads what comes.
  void ExpectTheReaderThreadToReadWhatComesNext() {
    ASSERT_TRUE(vm::testing::Eventually([&] { return Watched(); }));
    ASSERT_TRUE(m_channel->Send(std::vector<std::uint8_t>{0xEE}));
    std::unique_lock<std::mutex> hold(m_lock);
    ASSERT_TRUE(m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_readBy.size() == m_calls + 1; }));
    EXPECT_NE(m_readBy.back(), std::this_thread::get_id());
  }

 private:
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_readBy.size();
  }

  int m_socket = -1;
  std::mutex m_lock;
  std::vector<std::thread::id> m_readBy;
  std::condition_variable m_changed;
  std::shared_ptr<Channel> m_channel;
  std::unique_ptr<EchoPeer> m_peer;
  std::optional<SocketWatchListing> m_watch;
  std::size_t m_calls = 0;
};

// Callers that keep coming back to back leave the connection out of the reader thread's watch
// between their calls, rather than take it out and put it back each call; once they pause, the
// reader thread puts it back, and reads a frame that comes while no caller reads.
TEST(Channel, CallersBackToBackLeaveTheConnectionOutOfTheWatchUntilTheyPause) {
  // The calls' timing is the input: this thread, the channel's and the peer's run ahead of a
  // loaded machine's ordinary threads.
  const vm::testing::AheadOfOrdinaryThreads onTime;
  EchoedCalls calls;
  ASSERT_TRUE(vm::testing::Eventually([&] { return calls.Watched(); }));
  // The first calls of a run find the connection in the watch and put it back; the later ones
  // leave it out. (A call that comes late on a loaded machine may find it back in again: the calls
  // go on until it was found out after a few of them.)
  constexpr std::size_t kLeftOut = 20;
  constexpr std::size_t kMostCalls = 2000;
  std::size_t leftOut = 0;
  while (leftOut < kLeftOut && calls.Calls() < kMostCalls) {
    ASSERT_TRUE(calls.Call());
    if (!calls.Watched()) ++leftOut;
  }
  EXPECT_EQ(leftOut, kLeftOut);
  EXPECT_EQ(calls.ReadByThisThread(), static_cast<long>(calls.Calls()));
  calls.ExpectTheReaderThreadToReadWhatComesNext();
}

// Callers that come in runs with short pauses between them (a loop doing other work between runs
// of calls) leave the connection out of the reader thread's watch once enough of them came lately,
// also when each run is shorter than the calls it takes to get there; callers that come a few at a
// time tens of milliseconds apart, as a status poll's do, keep to the watch. (The pauses are the
// callers' own timing, the input here: this thread, the channel's and the peer's run ahead of a
// loaded machine's ordinary threads, which stretched every run past the pauses.)
TEST(Channel, RunsOfCallsWithShortPausesLeaveTheConnectionOutWhileAPollKeepsToTheWatch) {
  const vm::testing::AheadOfOrdinaryThreads onTime;
  struct Case {
    const char* name;
    std::size_t callsPerRun;
    int pauseMs;
    bool leftOut;
  };
  const Case cases[] = {{"runs of 16 calls with 10 ms between", 16, 10, true},
                        {"a poll's 7 calls every 22 ms", 7, 22, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EchoedCalls calls;
    ASSERT_TRUE(vm::testing::Eventually([&] { return calls.Watched(); }));
    // Runs left out go on until a few calls found the connection out (a loaded machine may
    // stretch a run); the poll's runs are as many as the others need at the least.
    constexpr std::size_t kLeftOut = 10;
    const std::size_t runs = c.leftOut ? 200 : 12;
    std::size_t leftOut = 0;
    for (std::size_t run = 0; run < runs && (!c.leftOut || leftOut < kLeftOut); ++run) {
      if (run > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      for (std::size_t k = 0; k < c.callsPerRun; ++k) {
        ASSERT_TRUE(calls.Call());
        if (!calls.Watched()) ++leftOut;
      }
    }
    if (c.leftOut)
      EXPECT_GE(leftOut, kLeftOut);
    else
      EXPECT_EQ(leftOut, 0u);
    EXPECT_EQ(calls.ReadByThisThread(), static_cast<long>(calls.Calls()));
    calls.ExpectTheReaderThreadToReadWhatComesNext();
  }
}

// Callers on two threads beside each other: whichever reads hands out the other's answer, and a
// caller that stops reading while the other waits passes the reading on; nobody is left waiting.
// The peer's end closing while a caller reads ends its read, and the end is reported once.
TEST(Channel, CallersOnSeveralThreadsAllGetTheirAnswersAndSeeTheEnd) {
  auto [a, b] = SocketPair();
  std::mutex lock;
  std::condition_variable changed;
  std::size_t got[2] = {0, 0};
  int ends = 0;
  auto channel = Channel::Make(std::move(a));
  channel->Start({[&](std::vector<std::uint8_t>&& payload) {
                    std::lock_guard<std::mutex> hold(lock);
                    ++got[payload.at(0)];
                    changed.notify_all();
                  },
                  [&](CloseReason) {
                    std::lock_guard<std::mutex> hold(lock);
                    ++ends;
                    changed.notify_all();
                  }});
  auto peer = std::make_unique<EchoPeer>(std::move(b));
  constexpr std::size_t kCalls = 300;
  std::atomic<bool> lost{false};
  std::vector<std::thread> callers;
  for (std::uint8_t tag = 0; tag < 2; ++tag) {
    callers.emplace_back([&, tag] {
      for (std::size_t i = 0; i < kCalls && !lost; ++i) {
        const auto mine = [&] {
          std::lock_guard<std::mutex> hold(lock);
          return got[tag] > i;
        };
        channel->Send(std::vector<std::uint8_t>{tag});
        const std::size_t other = tag == 0 ? 1 : 0;
        channel->ReadOnCallingThread(mine, 20000, [&] {
          std::lock_guard<std::mutex> hold(lock);
          return got[other] < kCalls;
        });
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, std::chrono::seconds(20), [&] { return got[tag] > i; })) lost = true;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  ASSERT_FALSE(lost.load());
  EXPECT_EQ(got[0], kCalls);
  EXPECT_EQ(got[1], kCalls);

  std::thread waiting([&] { channel->ReadOnCallingThread([] { return false; }, 0xFFFFFFFFu, [] { return false; }); });
  peer->Close();
  waiting.join();
  std::unique_lock<std::mutex> hold(lock);
  ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return ends > 0; }));
  hold.unlock();
  channel->Join();
  EXPECT_EQ(ends, 1);
}

// Only the owner's processes: a process of the owner's group but of another user is refused, as
// nobody else could reach the owner's private runtime folder in the first place.
// The owner of a server connection runs each request on the thread that read it: a request that
// waits for a later one (a download and its cancel) is not held up, however many wait at once; a
// request whose successor is already buffered is run elsewhere; the end is told once.
class GatedRequests {
 public:
  // Frames: 'W' waits for the gate (at most a minute), 'O' opens it; each is answered with its
  // letter and 1 when it ran on the thread that read it (0: elsewhere), and a 'W' also with 1
  // when the gate opened.
  explicit GatedRequests(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {
    m_channel->Start({[this](std::vector<std::uint8_t>&& payload) { OnFrame(payload.at(0)); },
                      [this](CloseReason) {
                        std::lock_guard<std::mutex> hold(m_lock);
                        ++m_closed;
                        m_changed.notify_all();
                      }});
  }
  ~GatedRequests() {
    m_channel->Close();
    m_channel->Join();
    for (auto& thread : m_elsewhere) thread.join();
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::seconds(60), done);
  }
  int Waiting() { return m_waiting; }
  int Closed() { return m_closed; }

 private:
  void OnFrame(std::uint8_t letter) {
    const auto readBy = std::this_thread::get_id();
    auto work = [this, letter, readBy] {
      std::vector<std::uint8_t> answer{letter, std::uint8_t(std::this_thread::get_id() == readBy)};
      std::unique_lock<std::mutex> hold(m_lock);
      if (letter == 'W') {
        ++m_waiting;
        m_changed.notify_all();
        answer.push_back(m_changed.wait_for(hold, std::chrono::minutes(1), [&] { return m_open; }));
        --m_waiting;
      } else {
        m_open = true;
        m_changed.notify_all();
      }
      hold.unlock();
      m_channel->Send(answer);
    };
    if (!m_channel->RunWhileOthersRead(work)) m_elsewhere.emplace_back(work);
  }

  std::shared_ptr<Channel> m_channel;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
  int m_waiting = 0;
  int m_closed = 0;
  std::vector<std::thread> m_elsewhere;  // only the thread that reads touches it
};

std::vector<std::uint8_t> ReadAnswer(int fd) {
  std::uint8_t header[4];
  if (!ReadAll(fd, header, 4)) return {};
  std::vector<std::uint8_t> payload(header[0]);
  if (!ReadAll(fd, payload.data(), payload.size())) return {};
  return payload;
}

TEST(Channel, RequestsRunOnTheThreadThatReadThemAndHoldUpNoLaterOne) {
  const std::uint8_t wait[] = {1, 0, 0, 0, 'W'};
  const std::uint8_t open[] = {1, 0, 0, 0, 'O'};
  {
    SCOPED_TRACE("one frame at a time");
    auto [a, b] = SocketPair();
    GatedRequests requests(Channel::Make(std::move(a)));
    for (int waiting = 1; waiting <= 3; ++waiting) {
      ASSERT_TRUE(WriteAll(b.Get(), wait, sizeof(wait)));
      ASSERT_TRUE(requests.WaitFor([&] { return requests.Waiting() == waiting; }));
    }
    ASSERT_TRUE(WriteAll(b.Get(), open, sizeof(open)));
    std::multiset<std::vector<std::uint8_t>> answers;
    for (int i = 0; i < 4; ++i) answers.insert(ReadAnswer(b.Get()));
    const std::multiset<std::vector<std::uint8_t>> expected{{'W', 1, 1}, {'W', 1, 1}, {'W', 1, 1}, {'O', 1}};
    EXPECT_EQ(answers, expected);
    // The reading went back and forth; it goes on as before.
    ASSERT_TRUE(WriteAll(b.Get(), wait, sizeof(wait)));
    EXPECT_EQ(ReadAnswer(b.Get()), (std::vector<std::uint8_t>{'W', 1, 1}));
    b.Reset();
    ASSERT_TRUE(requests.WaitFor([&] { return requests.Closed() == 1; }));
  }
  {
    SCOPED_TRACE("the next frame already buffered");
    auto [a, b] = SocketPair();
    std::vector<std::uint8_t> both(wait, wait + sizeof(wait));
    both.insert(both.end(), open, open + sizeof(open));
    ASSERT_TRUE(WriteAll(b.Get(), both.data(), both.size()));
    GatedRequests requests(Channel::Make(std::move(a)));
    std::multiset<std::vector<std::uint8_t>> answers;
    for (int i = 0; i < 2; ++i) answers.insert(ReadAnswer(b.Get()));
    const std::multiset<std::vector<std::uint8_t>> expected{{'W', 0, 1}, {'O', 1}};
    EXPECT_EQ(answers, expected);
  }
}

// The answer of a request run on the thread that read it goes out once that thread reads again:
// a peer that asks again at once finds it reading, and no other thread of the channel is woken.
TEST(Channel, ThePeersNextRequestIsReadByTheThreadThatAnswered) {
  auto [a, b] = SocketPair();
  auto channel = Channel::Make(std::move(a));
  std::mutex lock;
  std::set<std::thread::id> readers;
  channel->Start({[&](std::vector<std::uint8_t>&& payload) {
                    {
                      std::lock_guard<std::mutex> hold(lock);
                      readers.insert(std::this_thread::get_id());
                    }
                    EXPECT_TRUE(channel->RunWhileOthersRead([&] { channel->SendReply(payload); }));
                  },
                  {}});
  for (std::uint8_t i = 1; i <= 50; ++i) {
    const std::uint8_t request[] = {1, 0, 0, 0, i};
    ASSERT_TRUE(WriteAll(b.Get(), request, sizeof(request)));
    ASSERT_EQ(ReadAnswer(b.Get()), (std::vector<std::uint8_t>{i}));
  }
  channel->Close();
  channel->Join();
  EXPECT_EQ(readers.size(), 1u);
}

// An answer given before the request's reading was lent goes out at once, while the request still
// runs: the peer need not wait for the rest of it. The reading then stays with that thread past
// the lending time (the peer's next request is read by it once the request has run). An answer
// given after the reading was lent still waits until the thread has the reading back. Either way
// the answers come in order, each to its request, all read by one thread.
TEST(Channel, AnAnswerGivenBeforeTheReadingIsLentGoesOutWhileTheRequestRuns) {
  struct Case {
    const char* name;
    int answerAfterMs;     // how long the request runs before it answers
    bool outWhileRunning;  // the answer reaches the peer before the request has ended
  };
  const Case cases[] = {{"answered at once", 0, true}, {"answered after its reading was lent", 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b] = SocketPair();
    auto channel = Channel::Make(std::move(a));
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool peerGotAnswer = false;
    std::set<std::thread::id> readers;
    channel->Start({[&](std::vector<std::uint8_t>&& payload) {
                      {
                        std::lock_guard<std::mutex> hold(lock);
                        readers.insert(std::this_thread::get_id());
                        running = true;
                        peerGotAnswer = false;
                      }
                      EXPECT_TRUE(channel->RunWhileOthersRead([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(c.answerAfterMs));
                        channel->SendReply(payload);
                        std::unique_lock<std::mutex> hold(lock);
                        // Runs on past the lending time once its answer is out (or could be).
                        if (c.outWhileRunning) changed.wait_for(hold, std::chrono::seconds(2), [&] { return peerGotAnswer; });
                        hold.unlock();
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        hold.lock();
                        running = false;
                      }));
                    },
                    {}});
    // A stall of the request's thread past the lending time before it answers (a loaded machine)
    // holds that answer back: one of a few that goes out at once shows it.
    int outWhileRunning = 0;
    for (std::uint8_t i = 1; i <= 5; ++i) {
      const std::uint8_t request[] = {1, 0, 0, 0, i};
      ASSERT_TRUE(WriteAll(b.Get(), request, sizeof(request)));
      ASSERT_EQ(ReadAnswer(b.Get()), (std::vector<std::uint8_t>{i}));
      {
        std::lock_guard<std::mutex> hold(lock);
        if (running) ++outWhileRunning;
        peerGotAnswer = true;
      }
      changed.notify_all();
    }
    channel->Close();
    channel->Join();
    if (c.outWhileRunning)
      EXPECT_GE(outWhileRunning, 1);
    else
      EXPECT_EQ(outWhileRunning, 0);
    EXPECT_EQ(readers.size(), 1u);
  }
}

TEST(PeerPolicy, OnlyTheSameUser) {
  const PeerPolicy policy = PeerPolicy::SameUser();
  EXPECT_TRUE(policy.Allows({::getpid(), ::getuid(), ::getgid() + 1}));
  EXPECT_FALSE(policy.Allows({::getpid(), ::getuid() + 1, ::getgid()}));
  EXPECT_FALSE(policy.Allows({0, ::getuid() + 1, 0}));
}

struct EchoServer {
  explicit EchoServer(ChannelServer::Options options) : server(options) {}
  ChannelServer server;
  std::mutex lock;
  std::vector<std::shared_ptr<Channel>> channels;

  bool Start(const std::filesystem::path& path) {
    if (!server.Listen(path)) return false;
    return server.Start([this](std::shared_ptr<Channel> channel, const PeerCredentials&) {
      std::weak_ptr<Channel> weak = channel;
      channel->Start({[weak](std::vector<std::uint8_t>&& payload) {
                        auto self = weak.lock();
                        if (!self) return;
                        if (payload[0] == 0xEE)
                          self->Close(CloseReason::Malformed);  // the owner refuses this payload
                        else
                          self->Send(payload);
                      },
                      {}});
      std::lock_guard<std::mutex> hold(lock);
      channels.push_back(std::move(channel));
    });
  }
  ~EchoServer() {
    server.Stop();
    for (auto& channel : channels) {
      channel->Close();
      channel->Join();
    }
  }
};

bool Echoes(int fd, std::uint8_t value) {
  const std::uint8_t frame[] = {1, 0, 0, 0, value};
  std::uint8_t back[5] = {};
  return WriteAll(fd, frame, sizeof(frame)) && ReadAll(fd, back, sizeof(back)) && back[4] == value;
}

TEST(ChannelServer, RefusedFrameClosesOnlyThatConnection) {
  const auto path = vm::sys::RuntimeSubFolder("test") / "echo.sock";
  EchoServer echo({});
  ASSERT_TRUE(echo.Start(path));
  UniqueFd good = ConnectUnixSocket(path);
  UniqueFd bad = ConnectUnixSocket(path);
  ASSERT_TRUE(good.Valid() && bad.Valid());
  EXPECT_TRUE(Echoes(good.Get(), 1));
  const std::uint8_t refused[] = {1, 0, 0, 0, 0xEE};
  ASSERT_TRUE(WriteAll(bad.Get(), refused, sizeof(refused)));
  char byte;
  EXPECT_FALSE(ReadAll(bad.Get(), &byte, 1));
  EXPECT_TRUE(Echoes(good.Get(), 2));

  echo.server.StopListening();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(ConnectUnixSocket(path).Valid());
  EXPECT_TRUE(Echoes(good.Get(), 3));  // open connections stay
}

TEST(ChannelServer, PeerOfAnotherUserIsClosedUnread) {
  const auto path = vm::sys::RuntimeSubFolder("test") / "strict.sock";
  ChannelServer::Options options;
  options.policy = PeerPolicy{::getuid() + 1};  // nobody here is allowed
  EchoServer echo(options);
  ASSERT_TRUE(echo.Start(path));
  UniqueFd client = ConnectUnixSocket(path);
  ASSERT_TRUE(client.Valid());
  char byte;
  EXPECT_FALSE(ReadAll(client.Get(), &byte, 1));
  EXPECT_EQ(echo.server.Refused(), 1u);
}

// Uses up every descriptor the process may open (down to a low limit), and gives them back.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &m_old);
    rlimit low = m_old;
    low.rlim_cur = std::min<rlim_t>(m_old.rlim_cur, 4096);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      UniqueFd fd(::dup(STDERR_FILENO));
      if (!fd.Valid()) break;
      m_held.push_back(std::move(fd));
    }
  }
  ~DescriptorsExhausted() { Release(); }
  void Release() {
    m_held.clear();
    ::setrlimit(RLIMIT_NOFILE, &m_old);
  }

 private:
  rlimit m_old{};
  std::vector<UniqueFd> m_held;
};

// Connects an unconnected socket made beforehand (connecting takes no new descriptor).
bool ConnectSocket(int fd, const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

// Out of descriptors, the accept thread waits (on the process clock) before it tries again
// instead of polling the ready listener in a loop, and the connections it has keep working.
TEST(ChannelServer, OutOfDescriptorsBacksOffAndKeepsServing) {
  vm::sys::ManualClock clock;
  vm::sys::ScopedClock installed(clock);
  const auto path = vm::sys::RuntimeSubFolder("test") / "crowded.sock";
  EchoServer echo({});
  ASSERT_TRUE(echo.Start(path));
  UniqueFd served = ConnectUnixSocket(path);
  ASSERT_TRUE(Echoes(served.Get(), 1));
  // Idle, the connection parks, and a frame resumes it on a new reader thread: the first of those
  // threads (and the one that joins the ended readers) start now, while descriptors are to be had.
  ASSERT_TRUE(vm::testing::Eventually([&] {
    std::lock_guard<std::mutex> hold(echo.lock);
    return !echo.channels.empty() && echo.channels.front()->IsParked();
  }));
  ASSERT_TRUE(Echoes(served.Get(), 1));
  UniqueFd waiting(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(waiting.Valid());
  // The checking build looks at an object's type on the first call of each kind through a pipe:
  // the clock is called as the accept thread and this test call it while descriptors are to be
  // had (the connection's whole frames above read no clock).
  vm::sys::NowMs();
  clock.WaitForWaiters(0);

  DescriptorsExhausted full;
  ASSERT_TRUE(ConnectSocket(waiting.Get(), path));  // queued in the backlog
  clock.WaitForWaiters(1);
  const std::size_t failures = echo.server.AcceptFailures();
  EXPECT_GE(failures, 1u);
  EXPECT_TRUE(Echoes(served.Get(), 2));
  EXPECT_EQ(echo.server.AcceptFailures(), failures);  // no retry before its time
  clock.Advance(ChannelServer::kAcceptBackoffMs);
  ASSERT_TRUE(vm::testing::Eventually([&] { return echo.server.AcceptFailures() == failures + 1; }));
  clock.WaitForWaiters(1);

  full.Release();
  clock.Advance(ChannelServer::kAcceptBackoffMs);
  EXPECT_TRUE(Echoes(waiting.Get(), 3));
  EXPECT_EQ(echo.server.AcceptFailures(), failures + 1);
}

TEST(Activation, ServerCommandSplitsAQuotedPathFromItsArguments) {
  struct Case {
    const char* command;
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"/opt/v5/VXLServer5500", "/opt/v5/VXLServer5500", {}},
      {"/opt/my programs/server", "/opt/my programs/server", {}},
      {"\"/opt/my programs/server\" --idle-ms=10  -x", "/opt/my programs/server", {"--idle-ms=10", "-x"}},
      {"\"/opt/unterminated", "/opt/unterminated", {}},
  };
  for (const auto& c : cases) {
    const auto launch = ParseServerCommand(c.command);
    EXPECT_EQ(launch.program, c.program) << c.command;
    EXPECT_EQ(launch.args, c.args) << c.command;
  }
}

// A client that finds a server's path connects at once: the path appears only once its socket
// listens (a client refused in between would start a second server beside the first).
TEST(UnixSocket, AClientThatFindsThePathIsNeverRefused) {
  const auto folder = vm::testing::MakeTempFolder();
  constexpr int kRounds = 400;
  std::atomic<int> round{0};
  std::atomic<int> answered{-1};
  int refused = 0;
  std::thread client([&] {
    for (int i = 0; i < kRounds; ++i) {
      const auto path = folder / ("s" + std::to_string(i));
      while (!std::filesystem::exists(path)) {
      }
      if (!ConnectUnixSocket(path).Valid()) ++refused;
      answered.store(i);
      while (round.load() == i) std::this_thread::yield();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    std::string error;
    const auto path = folder / ("s" + std::to_string(i));
    UniqueFd listener = ListenUnixSocket(path, &error);
    if (!listener.Valid()) {
      ADD_FAILURE() << error;
      std::ofstream{path};  // lets the client go on
    }
    while (answered.load() != i) std::this_thread::yield();
    round.store(i + 1);
  }
  client.join();
  EXPECT_EQ(refused, 0) << "of " << kRounds;
  // Only the paths remain: no name the sockets listened under before.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, std::size_t{kRounds});
}

TEST(Activation, MissingProgramIsReportedAtOnce) {
  std::string error;
  EXPECT_FALSE(StartDetached({vm::testing::MakeTempFolder() / "none", {}}, &error));
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;

  ActivationOptions options;
  options.startLockName = "channel-test-start";
  options.startTimeoutMs = 200;
  const auto path = vm::sys::RuntimeSubFolder("test") / "nobody.sock";
  EXPECT_FALSE(ConnectOrStart(path, {vm::testing::MakeTempFolder() / "none", {}}, options, &error).Valid());
}

// A started program that ends without listening (one that refuses to run beside another copy)
// is reported as soon as it has ended, not after the whole start time.
TEST(Activation, AProgramThatEndsBeforeItAnswersIsReportedOnceItHasEnded) {
  ActivationOptions options;
  options.startLockName = "channel-test-start-ends";
  options.startTimeoutMs = 600000;
  const auto path = vm::sys::RuntimeSubFolder("test") / "refuses.sock";
  std::string error;
  EXPECT_FALSE(ConnectOrStart(path, {"/bin/sh", {"-c", "exit 1"}}, options, &error).Valid());
  EXPECT_EQ(error, "the server program /bin/sh ended before it answered");
}

TEST(Activation, StartedProgramRunsDetached) {
  const auto marker = vm::testing::MakeTempFolder() / "ran";
  ASSERT_TRUE(StartDetached({"/bin/sh", {"-c", "touch '" + marker.string() + "'"}}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
