// A channel started while a caller comes to read it: both go on, whichever takes its locks first.
#include "platform/com/remote/Channel.h"
#include "ReceivedFrames.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ThreadWaits.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// The thread held as it makes a caller watch (Start makes one for a connection its callers read,
// with its threads' lock held), and the pipe it waits on until the test lets it go.
std::atomic<pid_t> g_heldThread{0};
int g_release = -1;
// A channel whose threads wait for each other for good stays here, out of the other tests' way.
std::shared_ptr<vm::ipc::Channel>* g_stuck = nullptr;

}  // namespace

// Stands in for the C library's: the held thread waits for a byte on g_release first.
extern "C" int epoll_create1(int flags) noexcept {
  if (g_heldThread.load() != 0 && g_heldThread.load() == static_cast<pid_t>(::syscall(SYS_gettid))) {
    g_heldThread = 0;
    char byte = 0;
    while (::read(g_release, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  return static_cast<int>(::syscall(SYS_epoll_create1, flags));
}

namespace {

using namespace vm::ipc;
using vm::testing::Received;
using vm::testing::SocketPair;

TEST(ChannelStart, CallerThatReadsWhileStartRunsDoesNotDeadlock) {
  auto [a, b] = SocketPair();
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  g_release = release[0];
  Received got;
  auto channel = Channel::Make(std::move(a), 256);

  std::atomic<pid_t> starter{0};
  std::atomic<bool> started{false};
  std::thread starting([&] {
    starter = vm::testing::CurrentThreadId();
    g_heldThread = starter.load();
    channel->Start(got.Handlers());
    started = true;
  });
  // Start holds the threads' lock now, in the middle of making its watch.
  ASSERT_TRUE(vm::testing::Eventually([&] { return starter != 0 && vm::testing::ThreadSleepsIn(starter, SYS_read); }));

  std::atomic<pid_t> caller{0};
  std::atomic<bool> read{false};
  std::thread reading([&] {
    caller = vm::testing::CurrentThreadId();
    channel->ReadOnCallingThread([] { return true; }, 1000, [] { return false; });
    read = true;
  });
  // The caller waits for a lock Start holds.
  ASSERT_TRUE(vm::testing::Eventually([&] { return caller != 0 && vm::testing::ThreadSleepsIn(caller, SYS_futex); }));

  const char go = 1;
  ASSERT_EQ(::write(release[1], &go, 1), 1);
  const bool bothDone = vm::testing::Eventually([&] { return started && read; }, 10000);
  EXPECT_TRUE(bothDone) << "Start and the caller wait for each other's lock";
  if (!bothDone) {
    starting.detach();
    reading.detach();
    g_stuck = new std::shared_ptr<Channel>(std::move(channel));
    return;
  }
  starting.join();
  reading.join();

  // The channel works on: a frame sent now is handed out.
  const std::uint8_t frame[] = {1, 0, 0, 0, 'x'};
  ASSERT_EQ(::write(b.Get(), frame, sizeof(frame)), static_cast<ssize_t>(sizeof(frame)));
  EXPECT_TRUE(got.WaitFor([&] { return got.frames.size() == 1; }));
  channel->Close();
  channel->Join();
  ::close(release[0]);
  ::close(release[1]);
}

}  // namespace
