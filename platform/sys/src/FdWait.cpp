/*
 * Waits until a descriptor is ready, a cancel descriptor becomes readable or a deadline on the
 * process clock passes. Under the real clock, poll itself keeps the time. Under another clock poll
 * cannot know when the deadline comes, so a helper thread polls without a limit and wakes a signal
 * that the clock's own wait watches; a last look at the descriptors then decides the answer.
 */
#include "platform/sys/FdWait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace vm::sys::fdwait_detail {

namespace {

bool RealClockInstalled() { return dynamic_cast<RealClock*>(&GetClock()) != nullptr; }

// Looks at the descriptors once (timeoutMs 0) or blocks in poll; nothing ready gives TimedOut.
FdReady PollOnce(int fd, short events, int cancelFd, int timeoutMs, short* revents) {
  pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  const nfds_t count = cancelFd >= 0 ? 2 : 1;
  int r;
  do {
    r = ::poll(fds, count, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return FdReady::Failed;
  // Cancel is looked at first, so it wins when both are ready, and *revents is then left
  // unwritten.
  if (count == 2 && (fds[1].revents & POLLIN)) return FdReady::Cancelled;
  if (revents) *revents = fds[0].revents;
  if (fds[0].revents & POLLNVAL) return FdReady::Failed;
  if (fds[0].revents & (events | POLLERR | POLLHUP)) return FdReady::Ready;
  return FdReady::TimedOut;
}

}  // namespace

FdReady WaitFd(int fd, short events, int cancelFd, uint64_t deadline, short* revents) {
  if (RealClockInstalled()) {
    for (;;) {
      int timeout = -1;
      if (deadline != Clock::kNoDeadline) {
        const uint64_t now = NowMs();
        // poll takes an int: with 3,000,000,000 ms left it waits 2,147,483,647, and the next round
        // waits the remaining 852,516,353.
        timeout = now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
      }
      const FdReady ready = PollOnce(fd, events, cancelFd, timeout, revents);
      if (ready != FdReady::TimedOut) return ready;
      if (deadline != Clock::kNoDeadline && NowMs() >= deadline) return FdReady::TimedOut;
    }
  }

  const FdReady now = PollOnce(fd, events, cancelFd, 0, revents);
  if (now != FdReady::TimedOut) return now;
  if (deadline != Clock::kNoDeadline && NowMs() >= deadline) return FdReady::TimedOut;
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop.Valid()) return FdReady::Failed;
  WakeSignal ready;
  std::thread watcher([&] {
    pollfd fds[3] = {{fd, events, 0}, {stop.Get(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
    const nfds_t count = cancelFd >= 0 ? 3 : 2;
    while (::poll(fds, count, -1) < 0 && errno == EINTR) {
    }
    ready.Wake();
  });
  WaitForWake(ready, deadline);
  const uint64_t one = 1;
  // After a time-out the helper is still blocked in poll; this write ends it, so that the join
  // below can return.
  if (::write(stop.Get(), &one, sizeof one) < 0) {
    // An eventfd counter far from full always takes the write.
  }
  watcher.join();
  return PollOnce(fd, events, cancelFd, 0, revents);
}

}  // namespace vm::sys::fdwait_detail
