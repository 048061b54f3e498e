// The parts of a channel that its source files share (Channel.cpp: framing and queues;
// ChannelCallers.cpp: a caller's reading and lending; ChannelReceive.cpp: the receive paths): the
// timing and size constants, the stream a connection is read through, the process's record of its
// server connections and the frame a thread hands out now.
#pragma once

#include "platform/com/remote/Channel.h"

#include "platform/com/remote/HopTrace.h"
#include "ReceiveRing.h"
#include "platform/sys/CheckingAllocator.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FdWait.h"

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(VM_CHECKING_ALLOCATOR)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace vm::ipc {
namespace channel_parts {

// How long the reader thread leaves the connection to callers that read it themselves after the
// last one did: long against the gap between one caller's requests, short against any wait.
// (Set with the callers' own reading, 29644d13; no measurement of its own was recorded.)
inline constexpr auto kCallerPause = std::chrono::milliseconds(2);
// While callers keep reading, the reader thread looks for their pause ever less often, the time
// between its looks doubling up to this: a busy client's thread wakes a few dozen times a second,
// not once a pause, and a frame that comes after the callers stopped waits no longer than this.
// Measured (ae37c4e8): a busy round trip through the server woke this thread every few ms before.
inline constexpr auto kCallerLookMax = std::chrono::milliseconds(32);
// A caller that finds the socket in the reader thread's watch takes it out as it starts to read
// and, while callers come now and then, puts it back as it lets go: the reader thread sleeps
// through their answers, at two system calls a call. Each caller adds one to the connection's
// count of busy callers, which loses one for each kCallerDecay since the caller before; once it
// reaches kBurstCalls, the one letting go leaves the socket out and tells the reader thread to
// look for their pause itself: calls that keep coming then cost none, also when they come in runs
// with other work between (a loop that does something else every few dozen calls). (A status
// poll's few calls at a time, tens of milliseconds apart, keep to the watch: the reader thread's
// looks would cost it about what they save.)
// Measured: kBurstCalls (28f150df) took four system calls of sixteen off a PCI link benchmark
// transaction; kCallerDecay (56b8b8dd) brought a pinned run of 10,250 such transactions from
// 11,000 epoll_ctl calls to 55, where runs counted as 32 calls each within 8 ms never got there.
inline constexpr double kBurstCalls = 32;
inline constexpr auto kCallerDecay = std::chrono::milliseconds(2);

// A frame's buffer starts at this size (or the frame's, when smaller) and doubles as bytes come.
// (Set with the receive budget, d0dbe19a; no measurement of its own was recorded.)
inline constexpr std::size_t kFirstChunk = 64 * 1024;
// How often a writer waiting for a peer that takes nothing looks at the stall time (d0dbe19a;
// no measurement of its own was recorded).
inline constexpr int kWriterPollMs = 100;
// A server's connection with nothing to read for this long gives up its reader thread until its
// next bytes (or its end) come: idle connections cost no thread each (648f5724; the test of 300
// idle connections holds the threads under a tenth of them, no time was measured).
inline constexpr int kParkAfterMs = 500;
// A request run on the thread that read it keeps the connection's reading for this long before
// other threads of the channel read on: long against most requests, short against any wait.
// Measured (c31b3262): a short request then arms no watch, two system calls fewer a call.
inline constexpr auto kLendAfter = std::chrono::milliseconds(5);
// The longest time between two looks for such requests while short ones keep coming: a busy
// server's watch wakes a few dozen times a second, and a long request is lent within this and
// the lending time. Measured with kCallerLookMax (ae37c4e8).
inline constexpr auto kLendLookMax = std::chrono::milliseconds(40);

// A burst of a server's connections (this many at once) that has mostly closed again gives the
// heap pages it freed back to the system: freed memory amid the heap otherwise stays with the
// process for good. Given back each time the connections have halved, and when the last closes.
// (3cd74a73: the test of a burst of 600 connections; no figure was recorded for the mark itself.)
inline constexpr std::size_t kBurstConnections = 64;
// A server's connection that received a frame of this size or more gives the heap pages back as
// it closes, however few connections there were: the buffers of a few large frames are as much.
// Measured (a970dea8): the server stayed at 100 MB and more after a few large frames.
inline constexpr std::size_t kLargeFrame = 1u << 20;
// Blocks of this size or more that a server process allocates are mapped for themselves, and go
// back to the system as they are freed. The C library otherwise raises its own mark to the size
// of the largest block freed (up to 32 MiB): the buffers of large frames, the arguments decoded
// from them and their answers then lie amid the heaps of the threads that handled them, which a
// trim does not empty (ServerMemoryBench: 8 clients' 3 calls of 24 MiB left a server 200 MB
// over its start of 4 MB; 0.5 MB over it now).
inline constexpr int kMappedBlock = 256 * 1024;

// A frame's pace (ReceiveBudget::Pace) is taken over about this much of its peer's time: a peer
// that sent fast and then stopped looks slow within a few seconds (no figure measured).
inline constexpr std::uint64_t kPaceWindowMs = 1000;
// How often a wait for room in the budget looks again for a frame slower than its own (no figure
// measured: short against the stall time, long against a frame's reads).
inline constexpr std::uint32_t kPaceLookMs = 250;

// Starts a detached thread of a watch made once per process, and returns once it runs: nothing of
// its start is left for later, when the process may be short of descriptors (the test build's
// sanitizer checks a new thread's start through a pipe). Throws std::system_error as std::thread.
template <class Body>
void StartRunning(Body body) {
  auto running = std::make_shared<std::promise<void>>();
  std::future<void> started = running->get_future();
  std::thread([running, body = std::move(body)]() mutable {
    running->set_value();
    body();
  }).detach();
  started.wait();
}

// The server connections of the process. A thread of a connection that lets go of it last ends
// by itself; it is joined by a thread of its own here, and the heap is given back only once the
// threads of the connections that closed have ended: what a thread frees as it ends (and what
// the checking build's allocator keeps for each thread until then) goes back with the rest.
class ServerConnections {
 public:
  static void Opened() {
    ServerConnections& all = Instance();
    std::lock_guard<std::mutex> hold(all.m_lock);
    ++all.m_live;
    all.m_mark = std::max(all.m_mark, all.m_live);
    if (all.m_live >= kBurstConnections) all.m_burst = true;
  }

  // A large frame has been handled, or a large answer sent: the heap pages it freed go back.
  static void LargeFrameDone() {
    ServerConnections& all = Instance();
    {
      std::lock_guard<std::mutex> hold(all.m_lock);
      if (all.Started()) {
        all.m_giveBack = true;
        all.m_changed.notify_one();
        return;
      }
    }
    GiveBack();
  }

  static void Closed(bool largeFrames) {
    ServerConnections& all = Instance();
    {
      std::lock_guard<std::mutex> hold(all.m_lock);
      --all.m_live;
      const bool burstOver = all.m_burst && (all.m_live == 0 || 2 * all.m_live <= all.m_mark);
      if (!burstOver && !largeFrames) return;
      if (burstOver) {
        all.m_mark = all.m_live;
        all.m_burst = all.m_live != 0;
      }
      if (all.Started()) {
        all.m_giveBack = true;
        all.m_changed.notify_one();
        return;
      }
    }
    GiveBack();  // no thread to wait for the ending ones: at once
  }

  // `thread` (of a closed connection) ends by itself now.
  static void Ending(std::thread thread) {
    ServerConnections& all = Instance();
    {
      std::lock_guard<std::mutex> hold(all.m_lock);
      if (all.Started()) {
        all.m_ending.push_back(std::move(thread));
        all.m_changed.notify_one();
        return;
      }
    }
    thread.detach();
  }

 private:
  // Made once and kept for the life of the process, like the channel's watches.
  static ServerConnections& Instance();

  ServerConnections() {
#if !defined(VM_CHECKING_ALLOCATOR)  // the checking build maps large blocks for themselves anyway
    ::mallopt(M_MMAP_THRESHOLD, kMappedBlock);
#endif
  }

  static void GiveBack() {
#if defined(VM_CHECKING_ALLOCATOR)
    __sanitizer_purge_allocator();  // the checking build's own allocator
#else
    ::malloc_trim(0);
#endif
  }

  // Under m_lock: the joining thread runs (started on first need).
  bool Started() {
    if (!m_started && !m_broken) {
      try {
        StartRunning([this] { Run(); });
        m_started = true;
      } catch (const std::system_error&) {
        m_broken = true;
      }
    }
    return m_started;
  }

  void Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
      m_changed.wait(hold, [&] { return m_giveBack || !m_ending.empty(); });
      if (!m_ending.empty()) {
        std::vector<std::thread> ending;
        ending.swap(m_ending);
        hold.unlock();
        for (auto& thread : ending) thread.join();
        hold.lock();
        continue;  // more may have come meanwhile
      }
      m_giveBack = false;
      hold.unlock();
      GiveBack();
      hold.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::size_t m_live = 0;
  std::size_t m_mark = 0;  // the most open since memory was last given back
  bool m_burst = false;
  bool m_giveBack = false;             // due once the ending threads have been joined
  std::vector<std::thread> m_ending;  // threads of closed connections, ending by themselves
  bool m_started = false;
  bool m_broken = false;  // no thread could be started: threads end detached, memory goes back at once
};

// An epoll watch of `socket`, added unarmed (its end only: EPOLLIN is armed when wanted, once),
// and of a new eventfd that wakes its waiter; both set only when made whole.
bool MakeSocketWatch(int socket, UniqueFd* watch, UniqueFd* wake);

// The channel whose frame the calling thread of a channel hands out now, and whether the reading
// went to another thread while it ran a request (RunWhileOthersRead).
struct FrameTurn {
  const Channel* channel = nullptr;
  bool lost = false;
  const Channel* lending = nullptr;  // runs a request with this channel's reading lent
  std::vector<std::vector<std::uint8_t>>* replies = nullptr;  // answers held until then
  std::uint64_t lendingCall = 0;  // the request's number (Channel::m_lendable while not lent)
  bool keptReading = false;       // its answer took the reading back before it was lent
  // Answers held while the frames the peer sent together are handed out (SendReply).
  std::vector<std::vector<std::uint8_t>>* together = nullptr;
};
// Constant-initialised: read in the other source files without a call to a wrapper that would make it.
extern constinit thread_local FrameTurn t_turn;

// Answers held for requests that came together: sent as one write once the last is handed out,
// or at this many (0c03ed54: the card driver sent a status poll's three answers in three writes;
// no figure was recorded for the bound).
inline constexpr std::size_t kMaxHeldReplies = 16;

}  // namespace channel_parts

using namespace channel_parts;  // for the stream below and the source files

// Reads the stream through a buffer, so a small frame costs one system call, not two. The buffer is
// taken when bytes are read and given back while the connection waits idle: a connection that
// only waits holds none.
class Channel::BufferedStream {
 public:
  explicit BufferedStream(int fd) : m_fd(fd) {}

  bool Read(void* out, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (size > 0) {
      const std::size_t n = ReadSome(p, size);
      if (n == 0) return false;
      p += n;
      size -= n;
    }
    return true;
  }

  bool Buffered() const { return m_begin != m_end; }
  std::size_t BufferedBytes() const { return m_end - m_begin; }
  // Gives the buffer back when nothing waits in it.
  void Release() {
    if (!Buffered()) m_buffer.reset();
  }
  // The caller has just seen the socket readable: the next receive need not wait for it.
  void MarkReadable() { m_readable = true; }

  enum class Wait { Ready, TimedOut, Interrupted };
  // With nothing buffered: waits up to `timeoutMs` (real time; -1 without a limit) for the next
  // bytes or the stream's end, which the next read then finds. Through the thread's ring the bytes
  // are received with the wait, in one system call; without one the socket is polled.
  Wait WaitForBytes(int timeoutMs) {
    if (!m_buffer && ReceiveRingInUse()) m_buffer.reset(new std::uint8_t[kFirstChunk]);
    const RingReceipt got = ReceiveWithin(m_fd, m_buffer.get(), kFirstChunk, timeoutMs);
    if (got.outcome != RingOutcome::NoRing) hoptrace::Reached(hoptrace::kWoken);
    switch (got.outcome) {
      case RingOutcome::Received:
        hoptrace::Reached(hoptrace::kReceived);
        m_begin = 0;
        m_end = got.bytes;
        return Wait::Ready;
      case RingOutcome::Ended:
        m_ended = true;
        return Wait::Ready;
      case RingOutcome::TimedOut:
        return Wait::TimedOut;
      case RingOutcome::NoRing:
        break;
    }
    pollfd readable{m_fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, timeoutMs);
    hoptrace::Reached(hoptrace::kWoken);
    if (ready < 0 && errno == EINTR) return Wait::Interrupted;
    if (ready == 0) return Wait::TimedOut;
    if (ready > 0 && (readable.revents & POLLIN)) MarkReadable();
    return Wait::Ready;  // a failed poll: the read finds out what is wrong
  }

  // Some of the next `size` bytes (at least one); 0 at the end of the stream or on an error.
  std::size_t ReadSome(std::uint8_t* out, std::size_t size) {
    return FromBuffer(out, size, [this](std::uint8_t* to, std::size_t most) { return Receive(to, most); });
  }

  bool TimedOut() const { return m_timedOut; }

  // Some of the next `size` bytes that are here now, buffered or in the socket, without waiting;
  // 0 when none are (Ended tells whether the stream has ended instead).
  std::size_t ReadReady(std::uint8_t* out, std::size_t size) {
    if (m_begin == m_end && m_ended) return 0;
    return FromBuffer(out, size, [this](std::uint8_t* to, std::size_t most) { return ReceiveReady(to, most); });
  }
  bool Ended() const { return m_ended; }

  // With nothing here: waits for bytes or the stream's end until `deadline` (process clock).
  // False when none came before it (TimedOut tells) or the wait failed.
  bool WaitReadable(std::uint64_t deadline) {
    const auto ready = sys::fdwait_detail::WaitFd(m_fd, POLLIN, -1, deadline);
    hoptrace::Reached(hoptrace::kWoken);
    if (ready == sys::fdwait_detail::FdReady::TimedOut) m_timedOut = true;
    return ready == sys::fdwait_detail::FdReady::Ready;
  }

 private:
  // Some of the next `size` bytes from the buffer, which `receive` (a receive into a place and
  // its size) fills when empty; 0 when `receive` gets none.
  template <class Receiver>
  std::size_t FromBuffer(std::uint8_t* out, std::size_t size, const Receiver& receive) {
    if (m_begin == m_end) {
      // A large remainder goes straight to its place.
      if (size >= kFirstChunk) return receive(out, size);
      // Not filled before use: pages the socket never writes are never touched.
      if (!m_buffer) m_buffer.reset(new std::uint8_t[kFirstChunk]);
      const std::size_t n = receive(m_buffer.get(), kFirstChunk);
      if (n == 0) return 0;
      m_begin = 0;
      m_end = n;
    }
    const std::size_t take = std::min(size, m_end - m_begin);
    std::memcpy(out, m_buffer.get() + m_begin, take);
    m_begin += take;
    return take;
  }

  std::size_t ReceiveReady(std::uint8_t* out, std::size_t size) {
    m_readable = false;
    for (;;) {
      const ssize_t n = ::recv(m_fd, out, size, MSG_DONTWAIT);
      if (n > 0) {
        hoptrace::Reached(hoptrace::kReceived);
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      m_ended = true;  // the end, or a broken connection
      return 0;
    }
  }

  std::size_t Receive(std::uint8_t* out, std::size_t size) {
    if (m_ended) return 0;
    if (!m_readable) {
      const RingReceipt got = ReceiveWithin(m_fd, out, size, -1);
      if (got.outcome != RingOutcome::NoRing) hoptrace::Reached(hoptrace::kWoken);
      if (got.outcome == RingOutcome::Received) {
        hoptrace::Reached(hoptrace::kReceived);
        return got.bytes;
      }
      if (got.outcome != RingOutcome::NoRing) {
        m_ended = true;
        return 0;
      }
    }
    for (;;) {
      // Waits in poll, not in recv: a thread asleep in recv is also woken each time the peer
      // takes bytes this end sent (room to write), a thread switch per answer for nothing.
      if (!m_readable) {
        pollfd readable{m_fd, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return 0;
        hoptrace::Reached(hoptrace::kWoken);
      }
      m_readable = false;
      const ssize_t n = ::recv(m_fd, out, size, MSG_DONTWAIT);
      if (n > 0) {
        hoptrace::Reached(hoptrace::kReceived);
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return 0;
    }
  }

  int m_fd;
  std::unique_ptr<std::uint8_t[]> m_buffer;  // kFirstChunk bytes once taken
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  bool m_readable = false;
  bool m_timedOut = false;
  bool m_ended = false;  // a wait saw the stream end or break
};

}  // namespace vm::ipc
