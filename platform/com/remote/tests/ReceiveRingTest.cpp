// The wait for a socket's next bytes that receives them in the same call, and the channel's reads
// through it and without it (a kernel that offers no ring).
#include "ReceiveRing.h"
#include "ReceivedFrames.h"

#include "platform/com/remote/Channel.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ThreadWaits.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace receive_ring_test {
namespace {

using namespace vm::ipc;
using vm::testing::Received;
using vm::testing::SocketPair;
using vm::testing::CurrentThreadId;
using vm::testing::Eventually;
using vm::testing::ThreadSleepsIn;
using namespace std::chrono_literals;

void Write(int fd, const std::string& bytes) { ASSERT_TRUE(WriteAll(fd, bytes.data(), bytes.size())); }

// Takes the signal without SA_RESTART, so a wait it comes in ends early; counts the signals taken.
std::atomic<int> signalsTaken{0};
void Count(int) { signalsTaken.fetch_add(1); }

// Whether the thread `tid` now waits for bytes: in the ring's wait, or in poll without a ring.
bool WaitsForBytes(pid_t tid) {
  return ThreadSleepsIn(tid, SYS_io_uring_enter) || ThreadSleepsIn(tid, SYS_poll) || ThreadSleepsIn(tid, SYS_ppoll);
}

// Restores the ring for the tests after the one that turns it off.
class RingAllowed {
 public:
  explicit RingAllowed(bool allowed) { AllowReceiveRing(allowed); }
  ~RingAllowed() { AllowReceiveRing(true); }
};

TEST(ReceiveRing, WaitsForBytesAndReceivesThemInOneCall) {
  if (!ReceiveRingInUse()) GTEST_SKIP() << "the kernel offers no submission ring here";
  struct sigaction taken {};
  taken.sa_handler = Count;
  ASSERT_EQ(::sigaction(SIGUSR1, &taken, nullptr), 0);
  enum class Peer { SentBefore, SendsWhileWaiting, Silent, Closes, SignalsThenSends };
  struct Case {
    const char* name;
    Peer peer;
    int timeoutMs;
    RingOutcome outcome;
    std::string bytes;  // received
  };
  const Case cases[] = {
      {"bytes already waiting come at once", Peer::SentBefore, 5000, RingOutcome::Received, "abc"},
      {"bytes that come during the wait", Peer::SendsWhileWaiting, 5000, RingOutcome::Received, "abc"},
      {"bytes during a wait without a limit", Peer::SendsWhileWaiting, -1, RingOutcome::Received, "abc"},
      {"nothing comes: the time runs out", Peer::Silent, 40, RingOutcome::TimedOut, ""},
      {"the peer closes", Peer::Closes, 5000, RingOutcome::Ended, ""},
      {"a signal during the wait", Peer::SignalsThenSends, 5000, RingOutcome::Received, "abc"},
      {"a signal during a wait without a limit", Peer::SignalsThenSends, -1, RingOutcome::Received, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ours, theirs] = SocketPair();
    if (c.peer == Peer::SentBefore) Write(theirs.Get(), "abc");
    const pthread_t waiting = ::pthread_self();
    const pid_t waitingTid = CurrentThreadId();
    std::atomic<bool> waited{false};
    // The peer acts once the wait has begun (the wait that ends on its own acts on nothing).
    std::thread peer([&, fd = theirs.Get()] {
      if (c.peer == Peer::SentBefore || c.peer == Peer::Silent) return;
      if (!Eventually([&] { return waited || WaitsForBytes(waitingTid); }) || waited) return;
      if (c.peer == Peer::SendsWhileWaiting) Write(fd, "abc");
      if (c.peer == Peer::Closes) ::shutdown(fd, SHUT_WR);
      if (c.peer == Peer::SignalsThenSends) {
        // The bytes are sent only once the wait the signal broke has begun again: a wait that
        // ended on the signal gets none, and its outcome fails the case.
        const int taken = signalsTaken.load();
        ::pthread_kill(waiting, SIGUSR1);
        if (Eventually([&] { return waited || (signalsTaken.load() > taken && WaitsForBytes(waitingTid)); }) &&
            !waited)
          Write(fd, "abc");
      }
    });
    char buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    const auto began = std::chrono::steady_clock::now();
    const RingReceipt got = ReceiveWithin(ours.Get(), buffer, sizeof buffer, c.timeoutMs);
    const auto took = std::chrono::steady_clock::now() - began;
    waited = true;
    peer.join();
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(std::string(buffer, got.bytes), c.bytes);
    if (c.outcome == RingOutcome::TimedOut) EXPECT_GE(took, std::chrono::milliseconds(c.timeoutMs));

    // Whatever comes next is read whole by the next wait: none of it went to a receive that gave up.
    std::memset(buffer, 0xAA, sizeof buffer);
    if (c.outcome != RingOutcome::Ended) {
      Write(theirs.Get(), "defg");
      const RingReceipt next = ReceiveWithin(ours.Get(), buffer, sizeof buffer, 5000);
      EXPECT_EQ(next.outcome, RingOutcome::Received);
      EXPECT_EQ(std::string(buffer, next.bytes), "defg");
    } else {
      EXPECT_EQ(ReceiveWithin(ours.Get(), buffer, sizeof buffer, 5000).outcome, RingOutcome::Ended);
    }
  }
  ::signal(SIGUSR1, SIG_DFL);
}

TEST(ReceiveRing, ABufferGivenBackAfterTheTimeRanOutIsNeverWritten) {
  if (!ReceiveRingInUse()) GTEST_SKIP() << "the kernel offers no submission ring here";
  auto [ours, theirs] = SocketPair();
  std::vector<char> first(16, char(0xAA));
  ASSERT_EQ(ReceiveWithin(ours.Get(), first.data(), first.size(), 20).outcome, RingOutcome::TimedOut);
  // A receive still queued for the first buffer would take the bytes before the second one, which
  // was queued after it: the second one's getting them shows that none went to the first.
  Write(theirs.Get(), "late");
  char second[16];
  const RingReceipt got = ReceiveWithin(ours.Get(), second, sizeof second, 5000);
  ASSERT_EQ(got.outcome, RingOutcome::Received);
  EXPECT_EQ(std::string(second, got.bytes), "late");
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char b) { return b == char(0xAA); }));
}

TEST(ReceiveRing, WithoutARingEveryCallSaysSo) {
  RingAllowed off(false);
  auto [ours, theirs] = SocketPair();
  Write(theirs.Get(), "abc");
  char buffer[8];
  EXPECT_EQ(ReceiveWithin(ours.Get(), buffer, sizeof buffer, 100).outcome, RingOutcome::NoRing);
  EXPECT_FALSE(ReceiveRingInUse());
}

std::string Frame(std::uint8_t first, std::size_t size) {
  std::string frame = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16), 0};
  for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>(first + i);
  return frame;
}

// The channel's reads run the same through the ring and without it.
class ChannelReads : public testing::TestWithParam<bool> {
 protected:
  ChannelReads() : m_ring(GetParam()) {}
  RingAllowed m_ring;
};

// A caller whose wait ran out leaves the frames that come later whole and in order for the reader
// thread, and a caller's wait ends with the connection.
TEST_P(ChannelReads, ACallerWhoseTimeRanOutLeavesLaterFramesWholeAndInOrder) {
  auto [ours, theirs] = SocketPair();
  Received got;
  auto channel = Channel::Make(std::move(ours));
  channel->Start(got.Handlers());
  const auto began = std::chrono::steady_clock::now();
  channel->ReadOnCallingThread([] { return false; }, 30, [] { return false; });
  EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms);
  // A short frame, then one larger than a receive's buffer, in one write.
  Write(theirs.Get(), Frame(1, 5) + Frame(7, 100000) + Frame(9, 3));
  ASSERT_TRUE(got.WaitFor([&] { return got.frames.size() == 3; }));
  EXPECT_EQ(got.frames[0], (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(got.frames[1].size(), 100000u);
  for (std::size_t i = 0; i < 100000; ++i) ASSERT_EQ(got.frames[1][i], static_cast<std::uint8_t>(7 + i)) << i;
  EXPECT_EQ(got.frames[2], (std::vector<std::uint8_t>{9, 10, 11}));

  // A caller waiting without a limit sees the peer close.
  std::thread closer([fd = theirs.Get(), caller = CurrentThreadId()] {
    // The caller waits for the bytes itself, or for the channel's reading thread, which waits for
    // them, to end and hand the reading over.
    EXPECT_TRUE(Eventually([&] { return WaitsForBytes(caller) || ThreadSleepsIn(caller, SYS_futex); }));
    ::shutdown(fd, SHUT_RDWR);
  });
  channel->ReadOnCallingThread([] { return false; }, 0xFFFFFFFFu, [] { return false; });
  closer.join();
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::PeerClosed);
  channel->Join();
}

// A server's connection gives up its thread while idle and reads on, in order, when frames come;
// its end while it waits is told as the peer's.
TEST_P(ChannelReads, AnIdleServerConnectionReadsOnWhenFramesComeAndSeesItsEnd) {
  auto [ours, theirs] = SocketPair();
  ChannelLimits limits;
  limits.budget = std::make_shared<ReceiveBudget>(1 << 20);
  Received got;
  auto channel = Channel::Make(std::move(ours), limits);
  channel->Start(got.Handlers());
  Write(theirs.Get(), Frame(1, 2));
  ASSERT_TRUE(got.WaitFor([&] { return got.frames.size() == 1; }));
  ASSERT_TRUE(vm::testing::Eventually([&] { return channel->IsParked(); }));
  Write(theirs.Get(), Frame(3, 2) + Frame(5, 2));
  ASSERT_TRUE(got.WaitFor([&] { return got.frames.size() == 3; }));
  EXPECT_EQ(got.frames[1], (std::vector<std::uint8_t>{3, 4}));
  EXPECT_EQ(got.frames[2], (std::vector<std::uint8_t>{5, 6}));
  // Closed while its reader waits, before it would park again.
  ::shutdown(theirs.Get(), SHUT_RDWR);
  ASSERT_TRUE(got.WaitFor([&] { return got.closed.has_value(); }));
  EXPECT_EQ(*got.closed, CloseReason::PeerClosed);
  EXPECT_EQ(got.Count(), 3u);
  channel->Close();
  channel->Join();
}

INSTANTIATE_TEST_SUITE_P(RingOrNot, ChannelReads, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ring" : "Poll"; });

}  // namespace
}  // namespace receive_ring_test
