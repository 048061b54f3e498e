#include "platform/com/remote/Channel.h"

#include "platform/com/remote/HopTrace.h"
#include "ReceiveRing.h"
#include "platform/sys/CheckingAllocator.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FdWait.h"

#include <poll.h>
#include <sys/epoll.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>

#if defined(VM_CHECKING_ALLOCATOR)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace vm::ipc {

namespace {

// How long the reader thread leaves the connection to callers that read it themselves after the
// last one did: long against the gap between one caller's requests, short against any wait.
constexpr auto kCallerPause = std::chrono::milliseconds(2);
// While callers keep reading, the reader thread looks for their pause ever less often, the time
// between its looks doubling up to this: a busy client's thread wakes a few dozen times a second,
// not once a pause, and a frame that comes after the callers stopped waits no longer than this.
constexpr auto kCallerLookMax = std::chrono::milliseconds(32);
// A caller that finds the socket in the reader thread's watch takes it out as it starts to read
// and, while callers come now and then, puts it back as it lets go: the reader thread sleeps
// through their answers, at two system calls a call. Each caller adds one to the connection's
// count of busy callers, which loses one for each kCallerDecay since the caller before; once it
// reaches kBurstCalls, the one letting go leaves the socket out and tells the reader thread to
// look for their pause itself: calls that keep coming then cost none, also when they come in runs
// with other work between (a loop that does something else every few dozen calls). (A status
// poll's few calls at a time, tens of milliseconds apart, keep to the watch: the reader thread's
// looks would cost it about what they save.)
constexpr double kBurstCalls = 32;
constexpr auto kCallerDecay = std::chrono::milliseconds(2);

// A frame's buffer starts at this size (or the frame's, when smaller) and doubles as bytes come.
constexpr std::size_t kFirstChunk = 64 * 1024;
// How often a writer waiting for a peer that takes nothing looks at the stall time.
constexpr int kWriterPollMs = 100;
// A server's connection with nothing to read for this long gives up its reader thread until its
// next bytes (or its end) come: idle connections cost no thread each.
constexpr int kParkAfterMs = 500;
// A request run on the thread that read it keeps the connection's reading for this long before
// other threads of the channel read on: long against most requests, short against any wait.
constexpr auto kLendAfter = std::chrono::milliseconds(5);
// The longest time between two looks for such requests while short ones keep coming: a busy
// server's watch wakes a few dozen times a second, and a long request is lent within this and
// the lending time.
constexpr auto kLendLookMax = std::chrono::milliseconds(40);

// A burst of a server's connections (this many at once) that has mostly closed again gives the
// heap pages it freed back to the system: freed memory amid the heap otherwise stays with the
// process for good. Given back each time the connections have halved, and when the last closes.
constexpr std::size_t kBurstConnections = 64;
// A server's connection that received a frame of this size or more gives the heap pages back as
// it closes, however few connections there were: the buffers of a few large frames are as much.
constexpr std::size_t kLargeFrame = 1u << 20;
// Blocks of this size or more that a server process allocates are mapped for themselves, and go
// back to the system as they are freed. The C library otherwise raises its own mark to the size
// of the largest block freed (up to 32 MiB): the buffers of large frames, the arguments decoded
// from them and their answers then lie amid the heaps of the threads that handled them, which a
// trim does not empty (24 MiB calls left a server at 268 MB where it started at 5.5 MB).
constexpr int kMappedBlock = 256 * 1024;

// A frame's pace (ReceiveBudget::Pace) is taken over about this much of its peer's time.
constexpr std::uint64_t kPaceWindowMs = 1000;
// How often a wait for room in the budget looks again for a frame slower than its own.
constexpr std::uint32_t kPaceLookMs = 250;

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
  static ServerConnections& Instance() {
    static ServerConnections* const all = new ServerConnections();
    return *all;
  }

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
bool MakeSocketWatch(int socket, UniqueFd* watch, UniqueFd* wake) {
  UniqueFd made(::epoll_create1(EPOLL_CLOEXEC));
  UniqueFd woken(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!made.Valid() || !woken.Valid()) return false;
  epoll_event watched{};
  watched.events = EPOLLONESHOT;
  watched.data.fd = socket;
  epoll_event waking{};
  waking.events = EPOLLIN;
  waking.data.fd = woken.Get();
  if (::epoll_ctl(made.Get(), EPOLL_CTL_ADD, socket, &watched) != 0 ||
      ::epoll_ctl(made.Get(), EPOLL_CTL_ADD, woken.Get(), &waking) != 0)
    return false;
  *watch = std::move(made);
  *wake = std::move(woken);
  return true;
}

void EncodeLength(std::uint32_t size, std::uint8_t header[4]) {
  header[0] = static_cast<std::uint8_t>(size);
  header[1] = static_cast<std::uint8_t>(size >> 8);
  header[2] = static_cast<std::uint8_t>(size >> 16);
  header[3] = static_cast<std::uint8_t>(size >> 24);
}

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
thread_local FrameTurn t_turn;

// Answers held for requests that came together: sent as one write once the last is handed out,
// or at this many.
constexpr std::size_t kMaxHeldReplies = 16;

}  // namespace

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

// The server connections of the process that wait for their next frame without a thread: one
// thread watches them all and hands a connection whose bytes (or end) come to a new reader thread.
class Channel::IdleWatch {
 public:
  // Made once and kept for the life of the process: connections may still wait in it at exit.
  static IdleWatch& Instance() {
    static IdleWatch* const watch = new IdleWatch();
    return *watch;
  }

  bool Park(const std::shared_ptr<Channel>& channel) {
    if (!m_epoll.Valid()) return false;
    const int fd = channel->m_fd.Get();
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_parked[fd] = channel;
    }
    epoll_event watched{};
    watched.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    watched.data.fd = fd;
    if (::epoll_ctl(m_epoll.Get(), EPOLL_CTL_ADD, fd, &watched) == 0) return true;
    std::lock_guard<std::mutex> hold(m_lock);
    m_parked.erase(fd);
    return false;
  }

 private:
  IdleWatch() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!m_epoll.Valid()) return;
    try {
      StartRunning([this] { Run(); });
    } catch (const std::system_error&) {
      m_epoll.Reset();
    }
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      const int n = ::epoll_wait(m_epoll.Get(), events, 64, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      for (int i = 0; i < n; ++i) {
        std::shared_ptr<Channel> channel;
        {
          std::lock_guard<std::mutex> hold(m_lock);
          const auto found = m_parked.find(events[i].data.fd);
          if (found == m_parked.end()) continue;
          channel = std::move(found->second);
          m_parked.erase(found);
        }
        ::epoll_ctl(m_epoll.Get(), EPOLL_CTL_DEL, events[i].data.fd, nullptr);
        channel->Resume();
      }
    }
  }

  UniqueFd m_epoll;
  std::mutex m_lock;
  std::map<int, std::shared_ptr<Channel>> m_parked;  // by descriptor
};

// The requests of the process that run on the thread that read them (RunWhileOthersRead) with
// the reading still theirs: one thread lends a request's reading to the channel's helpers once it
// has run for the lending time. While requests come it looks at them once a lending time at
// first, then ever less often (up to kLendLookMax) while none needs lending, and it sleeps until
// the next one when none has come for a look.
class Channel::LendWatch {
 public:
  // Made once and kept for the life of the process, like the idle watch.
  static LendWatch& Instance() {
    static LendWatch* const watch = new LendWatch();
    return *watch;
  }

  // False when the watch has no thread: the request lends its reading at once then.
  bool Started(std::shared_ptr<Channel> channel, std::uint64_t call) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_broken) return false;
    m_running.push_back({std::move(channel), call, std::chrono::steady_clock::now()});
    m_startedSinceLook = true;
    if (m_asleep) {
      m_asleep = false;
      m_changed.notify_one();
    }
    return true;
  }

  void Ended(const Channel* channel, std::uint64_t call) {
    std::shared_ptr<Channel> gone;  // let go outside the lock
    std::lock_guard<std::mutex> hold(m_lock);
    const auto found = std::find_if(m_running.begin(), m_running.end(),
                                    [&](const Running& r) { return r.channel.get() == channel && r.call == call; });
    if (found == m_running.end()) return;  // being lent now
    gone = std::move(found->channel);
    m_running.erase(found);
  }

 private:
  struct Running {
    std::shared_ptr<Channel> channel;
    std::uint64_t call;
    std::chrono::steady_clock::time_point since;
  };

  LendWatch() {
    try {
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      m_broken = true;
    }
  }

  // Looks at the requests once a lending time while they come. It sleeps between looks rather
  // than waiting on the lock's condition, so that a look costs one system call and the requests'
  // threads find the lock free.
  void Run() {
    auto look = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLendAfter);
    for (;;) {
      std::unique_lock<std::mutex> hold(m_lock);
      if (m_running.empty() && !m_startedSinceLook) {
        m_asleep = true;
        m_changed.wait(hold, [&] { return !m_asleep; });
        look = kLendAfter;
      }
      const bool came = m_startedSinceLook;
      m_startedSinceLook = false;
      const auto now = std::chrono::steady_clock::now();
      bool lent = false;
      // Later requests started later: the due ones are at the front.
      while (!m_running.empty() && now >= m_running.front().since + kLendAfter) {
        Running due = std::move(m_running.front());
        m_running.erase(m_running.begin());
        hold.unlock();
        due.channel->LendReading(due.call);
        due.channel.reset();
        lent = true;
        hold.lock();
      }
      const bool precise = look == kLendAfter;
      if (lent)
        look = kLendAfter;
      else if (came)
        look = std::min<std::chrono::steady_clock::duration>(2 * look, kLendLookMax);
      // At the lending time itself until requests keep coming without needing it.
      const auto next = !precise || m_running.empty() ? now + look : m_running.front().since + kLendAfter;
      hold.unlock();
      std::this_thread::sleep_until(next);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Running> m_running;  // oldest first
  bool m_startedSinceLook = false;
  bool m_asleep = false;
  bool m_broken = false;
};

// ---- ReceiveBudget ----

double ReceiveBudget::Pace(const Holder& holder, std::uint64_t nowMs) {
  const std::uint64_t waited =
      holder.paceWaitedMs + (holder.waitingSince ? nowMs - std::min(nowMs, holder.waitingSince) : 0);
  // A frame that has never kept the connection waiting moves as fast as it is read.
  if (waited == 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(holder.paceBytes) * 1000.0 / static_cast<double>(waited);
}

ReceiveBudget::Holder* ReceiveBudget::ToClose(const Holder* asking, std::size_t wanted) const {
  const std::uint64_t now = sys::NowMs();
  // The other holder whose frame moves slowest, of those equally slow the largest.
  Holder* slowest = nullptr;
  double slowestPace = 0;
  for (Holder* h : m_holders) {
    if (h->closing) return nullptr;  // room is on its way
    if (h == asking) continue;
    const double pace = Pace(*h, now);
    if (!slowest || pace < slowestPace || (pace == slowestPace && h->held > slowest->held)) {
      slowest = h;
      slowestPace = pace;
    }
  }
  if (!slowest) return nullptr;
  // It goes when it moves slower than the asking one; at the same pace, when it holds more than
  // the asking one would.
  const double askingPace = asking ? Pace(*asking, now) : slowestPace;
  if (slowestPace < askingPace) return slowest;
  const std::size_t askingWould = wanted + (asking ? asking->held : 0);
  return slowestPace == askingPace && slowest->held > askingWould ? slowest : nullptr;
}

bool ReceiveBudget::Take(std::size_t bytes, std::uint32_t timeoutMs, Holder* holder) {
  // Read from the clock when the first wait for room begins: room that is free needs no clock.
  std::uint64_t deadline = sys::Clock::kNoDeadline;
  bool waiting = false;
  sys::WakeSignal signal;
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    // A holder told to give way takes nothing more (its own wait for room ends here).
    if (holder && holder->closing) {
      std::erase(m_waiters, &signal);
      return false;
    }
    if (m_used + bytes <= m_limit) {
      m_used += bytes;
      if (holder) {
        if (holder->held == 0) m_holders.push_back(holder);
        holder->held += bytes;
      }
      std::erase(m_waiters, &signal);
      return true;
    }
    if (std::find(m_waiters.begin(), m_waiters.end(), &signal) == m_waiters.end()) m_waiters.push_back(&signal);
    if (Holder* victim = ToClose(holder, bytes)) {
      victim->closing = true;
      for (sys::WakeSignal* waiter : m_waiters) {
        if (waiter != &signal) waiter->Wake();
      }
      // Closed outside the lock: its reader gives its bytes back through Give, which wakes this
      // wait. The holder stays listed (and alive) until it has given everything back.
      const std::function<void()> close = victim->close;
      hold.unlock();
      if (close) close();
      hold.lock();
      continue;
    }
    if (!waiting) {
      waiting = true;
      deadline = sys::DeadlineAfter(timeoutMs);
    }
    // Looked at again now and then: the others' frames slow down while they keep nothing coming.
    const std::uint64_t look = std::min(deadline, sys::DeadlineAfter(kPaceLookMs));
    hold.unlock();
    const bool woken = sys::WaitForWake(signal, look);
    hold.lock();
    if (!woken && look == deadline && m_used + bytes > m_limit) {
      std::erase(m_waiters, &signal);
      return false;
    }
  }
}

void ReceiveBudget::Give(std::size_t bytes, Holder* holder) {
  // A waiter leaves the list under m_lock before its signal goes out of scope.
  std::lock_guard<std::mutex> hold(m_lock);
  m_used -= std::min(bytes, m_used);
  if (holder && holder->held > 0) {
    holder->held -= std::min(bytes, holder->held);
    if (holder->held == 0) {
      holder->closing = false;
      holder->paceBytes = 0;
      holder->paceWaitedMs = 0;
      holder->waitingSince = 0;
      std::erase(m_holders, holder);
    }
  }
  for (sys::WakeSignal* signal : m_waiters) signal->Wake();
}

void ReceiveBudget::Waiting(Holder* holder, std::uint64_t sinceMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  holder->waitingSince = sinceMs;
}

void ReceiveBudget::Waited(Holder* holder, std::uint64_t waitedMs) {
  std::lock_guard<std::mutex> hold(m_lock);
  holder->waitingSince = 0;
  holder->paceWaitedMs += waitedMs;
  // The window keeps about its length of the peer's time: what is older counts ever less.
  while (holder->paceWaitedMs > kPaceWindowMs) {
    holder->paceWaitedMs /= 2;
    holder->paceBytes /= 2;
  }
}

void ReceiveBudget::Moved(Holder* holder, std::size_t bytes) {
  std::lock_guard<std::mutex> hold(m_lock);
  holder->paceBytes += bytes;
}

std::size_t ReceiveBudget::Used() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_used;
}

// ---- Channel ----

Channel::Channel(UniqueFd fd, ChannelLimits limits)
    : m_fd(std::move(fd)), m_limits(std::move(limits)), m_stream(std::make_unique<BufferedStream>(m_fd.Get())) {
  // A server's connections are those with a receive budget.
  if (m_limits.budget) ServerConnections::Opened();
  m_budgetHolder.peer = m_limits.peer;
}

std::shared_ptr<Channel> Channel::Make(UniqueFd fd, ChannelLimits limits) {
  return std::shared_ptr<Channel>(new Channel(std::move(fd), std::move(limits)));
}

std::shared_ptr<Channel> Channel::Make(UniqueFd fd, std::uint32_t maxFrame) {
  ChannelLimits limits;
  limits.maxFrame = maxFrame;
  return Make(std::move(fd), std::move(limits));
}

Channel::~Channel() {
  Close();
  std::vector<std::thread> threads;
  std::thread writer;
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    threads.swap(m_helpers);
    threads.push_back(std::move(m_reader));
    writer = std::move(m_writer);
  }
  for (auto& thread : threads) {
    if (!thread.joinable()) continue;
    // The thread that held the last reference ends by itself right after this (a server
    // connection's is joined by the process's joining thread).
    if (thread.get_id() != std::this_thread::get_id())
      thread.join();
    else if (m_limits.budget)
      ServerConnections::Ending(std::move(thread));
    else
      thread.detach();
  }
  if (writer.joinable()) writer.join();  // the writer holds no reference; it ends once closed
  m_stream.reset();
  if (m_limits.budget) ServerConnections::Closed(m_largeFrames);
}

void Channel::Start(Handlers handlers) {
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (m_reader.joinable()) return;
  m_handlers = std::move(handlers);
  // The socket starts unarmed; the reader thread arms it as it first waits. Without the watch the
  // reader thread takes the reading when callers pause.
  UniqueFd watch;
  UniqueFd wake;
  if (CallersMayRead()) MakeSocketWatch(m_fd.Get(), &watch, &wake);
  auto self = shared_from_this();
  {
    std::lock_guard<std::mutex> reading(m_readingLock);
    ++m_liveThreads;
    if (watch.Valid()) {
      m_callerWatch = std::move(watch);
      m_callerWake = std::move(wake);
    }
  }
  m_reader = std::thread([self] { self->Serve(true); });
}

bool Channel::WaitUntilNotFull() {
  if (m_limits.fullQueueBytes == 0) return !m_closed.load();
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [&] { return m_closed.load() || m_queuedBytes < m_limits.fullQueueBytes; });
  return !m_closed.load();
}

bool Channel::ReadFrame(std::vector<std::uint8_t>* payload, std::size_t* held, CloseReason* reason) {
  ReceiveBudget* budget = m_limits.budget.get();
  std::uint8_t header[4];
  if (!m_stream->Read(header, sizeof(header))) return false;
  const std::uint32_t size = std::uint32_t(header[0]) | (std::uint32_t(header[1]) << 8) |
                             (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 24);
  if (size == 0 || size > m_limits.maxFrame) {
    *reason = CloseReason::Malformed;
    return false;
  }
  // The buffer grows with the bytes that came, never to a length that was only announced.
  payload->clear();
  if (budget && !m_budgetHolder.close) {
    m_budgetHolder.close = [weak = weak_from_this()] {
      if (const auto channel = weak.lock()) channel->Close(CloseReason::Stalled);
    };
  }
  // With a budget, a frame whose bytes stop coming for the stall time is given up, and so is one
  // whose peer's time as a whole passes the stall time and its length at the least rate: a peer
  // cannot keep its part of the budget by never finishing, nor by a byte now and then. A frame
  // that came whole with its length waits for no bytes: it needs no deadline (nor the clock).
  //
  // Only the peer's time counts: the time the connection waited with nothing to read. Bytes that
  // are here already waited for the server, not for the peer. A wait that ends with a run of at
  // least kFirstChunk bytes ready (read without waiting again) counts no more than that run's
  // time at the least rate: the peer kept sending while this thread did not come to read (a
  // server short of processor time, or stopped), and its bytes waited in the socket.
  const bool timed = budget && m_stream->BufferedBytes() < size;
  const std::uint64_t allowedMs = m_limits.stallMs + std::uint64_t{size} * 1000 / kMinFrameBytesPerSecond;
  std::uint64_t peerMs = 0;    // the peer's time of the frame so far
  std::uint64_t lastWait = 0;  // the last wait, counted once the run of bytes after it has ended
  std::size_t run = 0;         // the bytes read since then
  const auto settle = [&] {
    std::uint64_t counted = lastWait;
    if (run >= kFirstChunk) counted = std::min<std::uint64_t>(counted, run * 1000 / kMinFrameBytesPerSecond);
    if (lastWait) budget->Waited(&m_budgetHolder, counted);
    peerMs += counted;
    lastWait = 0;
    run = 0;
  };
  std::size_t got = 0;
  while (got < size) {
    if (got == payload->size()) {
      const std::size_t grown = std::min<std::size_t>(size, std::max(payload->size() * 2, kFirstChunk));
      if (budget) {
        // Waiting for room is not the peer's time.
        if (!budget->Take(grown - payload->size(), m_limits.stallMs, &m_budgetHolder)) {
          *reason = CloseReason::Stalled;
          return false;
        }
        *held += grown - payload->size();
        if (grown >= kLargeFrame) m_largeFrames = true;
      }
      payload->resize(grown);
    }
    std::uint8_t* const into = payload->data() + got;
    const std::size_t room = payload->size() - got;
    if (!timed) {
      const std::size_t n = m_stream->ReadSome(into, room);
      if (n == 0) return false;
      got += n;
      continue;
    }
    // Bytes that are here already waited for the server, not for the peer.
    const std::size_t n = m_stream->ReadReady(into, room);
    if (n > 0) {
      budget->Moved(&m_budgetHolder, n);
      got += n;
      run += n;
      continue;
    }
    if (m_stream->Ended()) return false;
    settle();
    if (peerMs >= allowedMs) {
      *reason = CloseReason::Stalled;
      return false;
    }
    const std::uint64_t since = sys::NowMs();
    budget->Waiting(&m_budgetHolder, since);
    const bool ready = m_stream->WaitReadable(since + std::min<std::uint64_t>(m_limits.stallMs, allowedMs - peerMs));
    lastWait = std::max<std::uint64_t>(sys::NowMs() - since, 1);
    budget->Waiting(&m_budgetHolder, 0);
    if (!ready) {
      if (m_stream->TimedOut()) *reason = CloseReason::Stalled;
      return false;
    }
  }
  if (timed) settle();
  if (budget) {
    budget->Give(*held, &m_budgetHolder);
    *held = 0;
  }
  return true;
}

bool Channel::TakeReadingForThread() {
  std::unique_lock<std::mutex> hold(m_readingLock);
  auto look = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kCallerPause);
  for (;;) {
    if (m_readingBy == ReadingBy::Nobody) {
      if (m_closed.load()) return false;
      // Only callers that read the connection themselves pause: without them no clock is read.
      if (m_threadNow || !CallersMayRead() || std::chrono::steady_clock::now() - m_callerSeen >= kCallerPause) break;
    }
    // A caller that stops reading tells only of an end, of others waiting or of frames already
    // here; a pause is looked for from time to time, so that callers pass no wake-up to this
    // thread, and less often the longer they keep coming.
    const auto now = std::chrono::steady_clock::now();
    if (m_closed.load()) {
      m_readingChanged.wait(hold);
      continue;
    }
    const auto seen = m_callerSeen;
    const auto due = (m_readingBy == ReadingBy::Caller ? now : seen) + look;
    if (m_readingChanged.wait_until(hold, due) == std::cv_status::timeout && m_callerSeen != seen)
      look = std::min<std::chrono::steady_clock::duration>(2 * look, kCallerLookMax);
  }
  m_threadNow = false;
  m_readingBy = ReadingBy::ReaderThread;
  return true;
}

bool Channel::CallersMayRead() const { return !m_limits.budget && !m_limits.fullQueueBytes && !m_limits.maxInFlight; }

void Channel::WatchSocket(bool on) {
  epoll_event socket{};
  socket.events = on ? EPOLLIN | EPOLLONESHOT : EPOLLONESHOT;
  socket.data.fd = m_fd.Get();
  if (::epoll_ctl(m_callerWatch.Get(), EPOLL_CTL_MOD, m_fd.Get(), &socket) == 0) m_socketWatched = on;
}

void Channel::WakeWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_callerWake.Get(), &one, sizeof(one));
}

bool Channel::WatchWhileCallersRead() {
  std::unique_lock<std::mutex> hold(m_readingLock);
  for (;;) {
    if (m_readingBy == ReadingBy::Nobody) {
      if (m_closed.load()) return false;
      if (m_threadNow || m_stream->Buffered()) break;
    }
    // Looking for the callers' pause, the socket left out of the watch: callers that went quiet
    // for a whole look have paused, and the socket goes back in. The look doubles each time they
    // came meanwhile (and each time they come back to back again soon after it went back in).
    int waitMs = -1;
    const auto seen = m_callerSeen;
    if (m_threadLooks) {
      const auto now = std::chrono::steady_clock::now();
      if (m_readingBy == ReadingBy::Nobody && now - seen >= m_look) {
        m_threadLooks = false;
      } else {
        const auto due = (m_readingBy == ReadingBy::Caller ? now : seen) + m_look;
        waitMs = std::max(1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
      }
    }
    if (!m_threadLooks && m_readingBy == ReadingBy::Nobody && !m_socketWatched) WatchSocket(true);
    hold.unlock();
    epoll_event events[2];
    const int n = ::epoll_wait(m_callerWatch.Get(), events, 2, waitMs);
    hoptrace::Reached(hoptrace::kWoken);
    if (n < 0 && errno != EINTR) return TakeReadingForThread();
    if (n == 0) {
      hold.lock();
      if (m_callerSeen != seen) m_look = std::min<std::chrono::steady_clock::duration>(2 * m_look, kCallerLookMax);
      continue;
    }
    bool socketReady = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == m_fd.Get()) {
        socketReady = true;
      } else {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_callerWake.Get(), &count, sizeof(count));
      }
    }
    hold.lock();
    if (!socketReady) continue;
    m_socketWatched = false;  // armed once
    // A caller may have read the bytes that woke this thread before it got here.
    pollfd readable{m_fd.Get(), POLLIN, 0};
    if (m_readingBy == ReadingBy::Nobody && ::poll(&readable, 1, 0) > 0) {
      if (readable.revents & POLLIN) m_stream->MarkReadable();
      break;
    }
  }
  m_threadNow = false;
  m_readingBy = ReadingBy::ReaderThread;
  return true;
}

void Channel::GiveUpReading(bool threadNow) {
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    const bool caller = m_readingBy == ReadingBy::Caller;
    m_readingBy = ReadingBy::Nobody;
    if (!caller) return;  // the reader thread itself: nobody waits for it
    m_callerSeen = std::chrono::steady_clock::now();
    // Another caller that found the connection taken waits for its frame: the thread reads now.
    if (m_callerMissed) threadNow = true;
    m_callerMissed = false;
    if (threadNow) m_threadNow = true;
    if (m_callerWatch.Valid()) {
      // The reader thread watches for the next bytes again, or reads at once, or looks for the
      // callers' pause (then it puts the socket back in its watch itself).
      if (threadNow || m_closed.load()) {
        WakeWatcher();
      } else if (!m_socketWatched && !m_threadLooks) {
        if (!m_burst) {
          WatchSocket(true);
        } else {
          // Back to back again soon after the thread saw a pause: it looks for a longer one.
          if (m_threadLooked) m_look = std::min<std::chrono::steady_clock::duration>(2 * m_look, kCallerLookMax);
          m_threadLooked = true;
          m_threadLooks = true;
          WakeWatcher();
        }
      }
    }
    if (!threadNow && !m_closed.load()) return;
    // A reader thread this caller took the reading from may still wait for bytes that are
    // already here.
    if (threadNow && m_threadWaitsForBytes) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(m_readerWake.Get(), &one, sizeof(one));
    }
  }
  m_readingChanged.notify_all();
}

void Channel::Serve(bool primary) {
  std::size_t held = 0;  // taken from the budget for the frame being received
  std::vector<std::vector<std::uint8_t>> together;  // answers held (FrameTurn::together)
  CloseReason reason = CloseReason::PeerClosed;
  for (;;) {
    if (!primary) {
      if (!WaitForLentReading()) return LeaveThread();
      primary = true;
    } else if (!(m_callerWatch.Valid() ? WatchWhileCallersRead() : TakeReadingForThread())) {
      break;
    } else if (ParkWhileIdle()) {
      return;  // a new reader thread takes the connection when it has something to read
    } else if (!WaitForBytesUnlessCallerReads()) {
      continue;  // a caller came and reads now
    }
    // A peer that takes none of its answers sends no more requests; a frame that came while the
    // reader waited is held until the queue has room again.
    std::vector<std::uint8_t> payload;
    if (!WaitUntilNotFull() || !ReadFrame(&payload, &held, &reason) || m_closed.load() || !WaitUntilNotFull()) {
      GiveUpReading(false);
      break;
    }
    const FrameTurn outer = t_turn;
    t_turn = FrameTurn{this, false};
    // The peer sent further frames with this one: answers given here wait for the last of them
    // and go out together, so the peer wakes once for them.
    if (m_stream->Buffered() || !together.empty()) t_turn.together = &together;
    const bool large = payload.size() >= kLargeFrame;
    if (m_handlers.onFrame) m_handlers.onFrame(std::move(payload));
    const bool lost = t_turn.lost;
    t_turn = outer;
    // A large frame's buffer does not outlive its handling (nor do the blocks the handling freed).
    if (large && m_limits.budget) {
      std::vector<std::uint8_t>().swap(payload);
      ServerConnections::LargeFrameDone();
    }
    if (!together.empty() && (lost || !m_stream->Buffered() || together.size() >= kMaxHeldReplies)) {
      SendFrames(together);
      together.clear();
    }
    // Another thread reads now: this one waits for lent reading like any helper.
    if (lost) {
      primary = false;
      continue;
    }
    GiveUpReading(false);
    if (m_closed.load()) break;
  }
  if (m_limits.budget && held) m_limits.budget->Give(held, &m_budgetHolder);
  if (!m_closed.exchange(true)) {
    m_closeReason.store(static_cast<int>(reason));
    ::shutdown(m_fd.Get(), SHUT_RDWR);
    std::lock_guard<std::mutex> hold(m_lock);
    m_changed.notify_all();
  } else {
    reason = static_cast<CloseReason>(m_closeReason.load());
  }
  // A caller still reading ends its read on the shut-down socket; the end is told after it.
  {
    std::unique_lock<std::mutex> hold(m_readingLock);
    m_readingChanged.wait(hold, [&] { return m_readingBy != ReadingBy::Caller; });
  }
  StopHelpers();
  if (m_handlers.onClosed) m_handlers.onClosed(reason);
  LeaveThread();
}

bool Channel::WaitForBytesUnlessCallerReads() {
  if (m_limits.budget || m_limits.fullQueueBytes || m_limits.maxInFlight || m_stream->Buffered()) return true;
  // Without its wake-up the thread keeps the reading while it waits, as a server's does.
  if (!m_readerWake.Valid()) m_readerWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!m_readerWake.Valid()) return true;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(m_readingLock);
      if (m_closed.load()) return true;
      m_threadWaitsForBytes = true;
    }
    pollfd ready[2] = {{m_fd.Get(), POLLIN, 0}, {m_readerWake.Get(), POLLIN, 0}};
    int n;
    do {
      n = ::poll(ready, 2, -1);
    } while (n < 0 && errno == EINTR);
    hoptrace::Reached(hoptrace::kWoken);
    if (ready[1].revents) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t got = ::read(m_readerWake.Get(), &count, sizeof(count));
    }
    std::lock_guard<std::mutex> hold(m_readingLock);
    m_threadWaitsForBytes = false;
    if (m_readingBy != ReadingBy::ReaderThread) return false;
    if (n < 0) return true;  // the read finds out what is wrong
    if (ready[0].revents) {
      m_stream->MarkReadable();
      return true;
    }
    // Only a wake-up meant for a wait that ended before it came: wait again.
  }
}

void Channel::PrepareIdleWatch() { IdleWatch::Instance(); }

bool Channel::IsParked() const {
  std::lock_guard<std::mutex> hold(m_readingLock);
  return m_parked;
}

bool Channel::ParkWhileIdle() {
  // A server's connection (one with a budget) read by its reader thread; a client reads its
  // answers itself, and a helper that took lent reading goes back to waiting for it.
  if (!m_limits.budget || m_stream->Buffered()) return false;
  {
    std::lock_guard<std::mutex> threads(m_threadLock);
    if (m_reader.get_id() != std::this_thread::get_id()) return false;
  }
  BufferedStream::Wait waited;
  do {
    waited = m_stream->WaitForBytes(kParkAfterMs);
  } while (waited == BufferedStream::Wait::Interrupted);
  if (waited == BufferedStream::Wait::Ready) return false;
  m_stream->Release();  // still this thread's to read
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    if (m_closed.load() || m_helpersStopping) return false;
    m_readingBy = ReadingBy::Nobody;
    m_parked = true;
  }
  if (IdleWatch::Instance().Park(shared_from_this())) return true;
  std::lock_guard<std::mutex> hold(m_readingLock);
  m_parked = false;
  m_readingBy = ReadingBy::ReaderThread;
  return false;
}

void Channel::Resume() {
  bool started = false;
  {
    std::lock_guard<std::mutex> threads(m_threadLock);
    // The parked reader has ended (or is just returning): its place goes to the new one.
    if (m_reader.joinable()) ServerConnections::Ending(std::move(m_reader));
    try {
      auto self = shared_from_this();
      m_reader = std::thread([self] { self->Serve(true); });
      started = true;
    } catch (const std::system_error&) {
    }
  }
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    m_parked = false;
  }
  m_readingChanged.notify_all();
  if (!started) {
    // No thread to be had: the connection ends here, on the watch's thread.
    Close(CloseReason::Stalled);
    Serve(true);
  }
}

void Channel::LeaveThread() {
  // No frame is handed out any more once every thread is gone; what the handlers hold (often
  // this channel's owner) goes, outside the lock.
  Handlers gone;
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    if (--m_liveThreads == 0) gone = std::move(m_handlers);
  }
}

bool Channel::OpenWatch() {
  // The socket is watched for nothing but its end until reading is lent.
  return MakeSocketWatch(m_fd.Get(), &m_watch, &m_stopHelpers);
}

void Channel::StopHelpers() {
  std::lock_guard<std::mutex> hold(m_readingLock);
  m_helpersStopping = true;
  if (!m_stopHelpers.Valid()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_stopHelpers.Get(), &one, sizeof(one));
}

bool Channel::WaitForLentReading() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(m_readingLock);
      if (m_helpersStopping) {
        --m_freeHelpers;
        return false;
      }
    }
    epoll_event events[2];
    const int n = ::epoll_wait(m_watch.Get(), events, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    bool stop = n < 0;
    bool readable = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == m_fd.Get())
        readable = true;
      else
        stop = true;
    }
    std::lock_guard<std::mutex> hold(m_readingLock);
    if (stop || m_helpersStopping) {
      // Only one waiter wakes to a change of the watch: the stop is passed on to the next.
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(m_stopHelpers.Get(), &one, sizeof(one));
      --m_freeHelpers;
      return false;
    }
    if (readable && m_readingBy == ReadingBy::Lent) {
      m_readingBy = ReadingBy::ReaderThread;
      --m_freeHelpers;
      return true;
    }
    // The bytes came after the lender took its reading back (or the peer hung up): it reads them.
  }
}

bool Channel::RunWhileOthersRead(const std::function<void()>& work) {
  if (t_turn.channel != this || m_stream->Buffered()) return false;
  bool startHelper = false;
  std::uint64_t call;
  bool keptReading = false;
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    if (m_readingBy != ReadingBy::ReaderThread || m_closed.load() || m_helpersStopping) return false;
    if (!m_watch.Valid() && !OpenWatch()) return false;
    if (m_freeHelpers == 0) {
      startHelper = true;
      ++m_freeHelpers;
      ++m_liveThreads;
    }
  }
  if (startHelper) {
    std::lock_guard<std::mutex> threads(m_threadLock);
    try {
      auto self = shared_from_this();
      m_helpers.emplace_back([self] { self->Serve(false); });
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(m_readingLock);
      --m_freeHelpers;
      --m_liveThreads;
      return false;
    }
  }
  {
    // The reading stays with this thread until the request has run for the lending time: a
    // short request costs no system call for it.
    std::lock_guard<std::mutex> hold(m_readingLock);
    call = ++m_lastCall;
    m_lendable = call;
  }
  if (!LendWatch::Instance().Started(shared_from_this(), call)) LendReading(call);
  std::vector<std::vector<std::uint8_t>> replies;
  {
    const FrameTurn outer = t_turn;
    t_turn.lending = this;
    t_turn.replies = &replies;
    t_turn.lendingCall = call;
    t_turn.keptReading = false;
    work();
    keptReading = t_turn.keptReading;
    t_turn.lending = outer.lending;
    t_turn.replies = outer.replies;
    t_turn.lendingCall = outer.lendingCall;
    t_turn.keptReading = outer.keptReading;
  }
  LendWatch::Instance().Ended(this, call);
  bool lent = false;
  bool kept = true;
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    if (keptReading || m_lendable == call) {
      m_lendable = 0;  // never lent
    } else {
      lent = true;
      kept = m_readingBy == ReadingBy::Lent;
      if (kept)
        m_readingBy = ReadingBy::ReaderThread;
      else
        ++m_freeHelpers;  // this thread waits for lent reading from now on
    }
  }
  if (lent && kept) {
    // Bytes that come from now on are this thread's to read: the helpers are no longer woken by
    // them (a wake-up already under way finds the reading taken back).
    epoll_event disarmed{};
    disarmed.events = EPOLLONESHOT;
    disarmed.data.fd = m_fd.Get();
    ::epoll_ctl(m_watch.Get(), EPOLL_CTL_MOD, m_fd.Get(), &disarmed);
  } else if (!kept) {
    t_turn.lost = true;
  }
  for (const auto& reply : replies) Send(reply);
  return true;
}

void Channel::LendReading(std::uint64_t call) {
  std::lock_guard<std::mutex> hold(m_readingLock);
  if (m_lendable != call || m_readingBy != ReadingBy::ReaderThread || m_closed.load() || m_helpersStopping) return;
  // Armed with the reading lent in one step: bytes already there wake a helper at once, which
  // finds the reading lent once this lock is free.
  epoll_event armed{};
  armed.events = EPOLLIN | EPOLLONESHOT;
  armed.data.fd = m_fd.Get();
  if (::epoll_ctl(m_watch.Get(), EPOLL_CTL_MOD, m_fd.Get(), &armed) != 0) return;  // later frames wait for it
  m_lendable = 0;
  m_readingBy = ReadingBy::Lent;
}

bool Channel::SendReply(std::span<const std::uint8_t> payload) {
  if (t_turn.channel == this && t_turn.together && t_turn.lending != this) {
    if (payload.empty() || payload.size() > m_limits.maxFrame || m_closed.load()) return false;
    t_turn.together->emplace_back(payload.begin(), payload.end());
    return true;
  }
  if (t_turn.lending != this || !t_turn.replies) return Send(payload);
  // The request's reading not yet lent is kept by this thread from here on (the lend watch finds
  // nothing to lend): the answer goes out at once, and the peer's next request still finds this
  // thread reading. After an answer that had to be held, the later ones wait with it.
  if (!t_turn.keptReading && t_turn.replies->empty()) {
    std::lock_guard<std::mutex> hold(m_readingLock);
    if (m_lendable == t_turn.lendingCall) {
      m_lendable = 0;
      t_turn.keptReading = true;
    }
  }
  if (t_turn.keptReading) return Send(payload);
  if (payload.empty() || payload.size() > m_limits.maxFrame || m_closed.load()) return false;
  t_turn.replies->emplace_back(payload.begin(), payload.end());
  return true;
}

bool Channel::ReadOnCallingThread(const std::function<bool()>& done, std::uint32_t timeoutMs,
                                  const std::function<bool()>& othersWait) {
  if (!TakeReadingForCaller()) return false;
  ReadAsCaller(done, timeoutMs, othersWait);
  return true;
}

bool Channel::SendAndReadOnCallingThread(std::span<const std::uint8_t> payload, const std::function<bool()>& done,
                                         std::uint32_t timeoutMs, const std::function<bool()>& othersWait) {
  // The reading is this thread's before the frame goes out: an answer that comes at once finds
  // the connection out of the reader thread's watch.
  const bool reading = TakeReadingForCaller();
  const bool sent = Send(payload);
  if (reading) ReadAsCaller(sent ? done : [] { return true; }, timeoutMs, othersWait);
  return sent;
}

bool Channel::SendAndReadOnCallingThread(std::span<const std::vector<std::uint8_t>> payloads,
                                         const std::function<bool()>& done, std::uint32_t timeoutMs,
                                         const std::function<bool()>& othersWait) {
  const bool reading = TakeReadingForCaller();
  const bool sent = SendFrames(payloads);
  if (reading) ReadAsCaller(sent ? done : [] { return true; }, timeoutMs, othersWait);
  return sent;
}

bool Channel::TakeReadingForCaller() {
  if (!CallersMayRead()) return false;
  {
    std::lock_guard<std::mutex> hold(m_readingLock);
    const auto now = std::chrono::steady_clock::now();
    const double decayed = std::chrono::duration<double>(now - m_callerSeen) / kCallerDecay;
    // Held to twice the mark: a pause of a few dozen decays ends even a long run.
    m_busyCallers = std::min(std::max(0.0, m_busyCallers - decayed) + 1, 2 * kBurstCalls);
    m_burst = m_busyCallers >= kBurstCalls;
    if (!m_burst) {
      m_threadLooked = false;
      m_look = kCallerPause;
    }
    m_callerSeen = now;
    // The reader thread that only waits for the next frame's bytes leaves them to this caller.
    const bool threadOnlyWaits = m_readingBy == ReadingBy::ReaderThread && m_threadWaitsForBytes;
    if ((m_readingBy != ReadingBy::Nobody && !threadOnlyWaits) || m_closed.load()) {
      // Another caller reads: it hands the reading to the thread when it stops, for this one's
      // frame. (The reader thread hands out whatever it reads anyway.)
      if (m_readingBy == ReadingBy::Caller) m_callerMissed = true;
      return false;
    }
    {
      // Started: the handlers are in place.
      std::lock_guard<std::mutex> threads(m_threadLock);
      if (!m_reader.joinable()) return false;
    }
    m_readingBy = ReadingBy::Caller;
    // The answer wakes no other thread.
    if (m_socketWatched) WatchSocket(false);
  }
  return true;
}

void Channel::ReadAsCaller(const std::function<bool()>& done, std::uint32_t timeoutMs,
                           const std::function<bool()>& othersWait) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == 0xFFFFFFFFu;
  const auto deadline = forever ? Clock::time_point{} : Clock::now() + std::chrono::milliseconds(timeoutMs);
  // A wait before any frame was handed out is the whole time: the clock was read for it just now.
  for (bool first = true; !done() && !m_closed.load(); first = false) {
    if (!m_stream->Buffered()) {
      int waitMs = -1;
      if (!forever) {
        const auto left = first ? std::chrono::milliseconds(timeoutMs)
                                : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        waitMs = static_cast<int>(left.count()) + 1;
      }
      const BufferedStream::Wait waited = m_stream->WaitForBytes(waitMs);
      if (waited == BufferedStream::Wait::Interrupted) continue;
      if (waited == BufferedStream::Wait::TimedOut) break;
    }
    std::vector<std::uint8_t> payload;
    std::size_t held = 0;
    CloseReason reason = CloseReason::PeerClosed;
    if (!ReadFrame(&payload, &held, &reason)) {
      // The reader thread tells the end once this caller has let go.
      Close(reason);
      break;
    }
    if (m_handlers.onFrame) m_handlers.onFrame(std::move(payload));
  }
  // Frames that came with the answer are not left waiting for the next caller.
  GiveUpReading((othersWait && othersWait()) || m_stream->Buffered());
}

long Channel::SendNow(const std::uint8_t* header, std::size_t headerSize, std::span<const std::uint8_t> payload) {
  iovec parts[2] = {{const_cast<std::uint8_t*>(header), headerSize},
                    {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = headerSize ? 2 : 1;
  if (!headerSize) message.msg_iov = parts + 1;
  hoptrace::Reached(hoptrace::kSent);
  for (;;) {
    const ssize_t sent = ::sendmsg(m_fd.Get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool Channel::Send(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > m_limits.maxFrame || m_closed.load()) return false;
  std::uint8_t header[4];
  EncodeLength(static_cast<std::uint32_t>(payload.size()), header);
  return SendBytes(header, sizeof(header), payload);
}

bool Channel::SendFrames(std::span<const std::vector<std::uint8_t>> payloads) {
  if (payloads.empty() || m_closed.load()) return false;
  std::size_t total = 0;
  for (const std::vector<std::uint8_t>& payload : payloads) {
    if (payload.empty() || payload.size() > m_limits.maxFrame) return false;
    total += 4 + payload.size();
  }
  std::vector<std::uint8_t> frames;
  frames.reserve(total);
  for (const std::vector<std::uint8_t>& payload : payloads) {
    std::uint8_t header[4];
    EncodeLength(static_cast<std::uint32_t>(payload.size()), header);
    frames.insert(frames.end(), header, header + sizeof(header));
    frames.insert(frames.end(), payload.begin(), payload.end());
  }
  return SendBytes(nullptr, 0, frames);
}

bool Channel::SendBytes(const std::uint8_t* header, std::size_t headerSize, std::span<const std::uint8_t> payload) {
  const std::size_t total = headerSize + payload.size();
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_closed.load()) return false;
  std::size_t sent = 0;
  if (m_queue.empty()) {
    // Nothing waits before these bytes: the socket takes what it can at once, in the common case
    // all of it, on the caller's thread.
    const long n = SendNow(header, headerSize, payload);
    if (n < 0) {
      hold.unlock();
      Close(CloseReason::PeerClosed);
      return false;
    }
    sent = static_cast<std::size_t>(n);
    if (sent == total) return true;
    m_lastProgressMs = sys::NowMs();
  } else if (m_limits.fullQueueBytes && m_queuedBytes + total > m_limits.fullQueueBytes + m_limits.maxFrame) {
    // The peer has stopped reading while answers and events kept coming: it is cut off rather
    // than the queue growing without end.
    hold.unlock();
    Close(CloseReason::Stalled);
    return false;
  }
  std::vector<std::uint8_t> rest;
  rest.reserve(total - sent);
  for (std::size_t i = sent; i < headerSize; ++i) rest.push_back(header[i]);
  const std::size_t payloadSent = sent > headerSize ? sent - headerSize : 0;
  rest.insert(rest.end(), payload.begin() + static_cast<std::ptrdiff_t>(payloadSent), payload.end());
  m_queuedBytes += rest.size();
  m_queue.push_back(std::move(rest));
  hold.unlock();
  {
    std::lock_guard<std::mutex> threads(m_threadLock);
    if (!m_writer.joinable() && !m_closed.load()) m_writer = std::thread([this] { WriteLoop(); });
  }
  hold.lock();
  m_changed.notify_all();
  return true;
}

void Channel::WriteLoop() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_changed.wait(hold, [&] { return m_closed.load() || !m_queue.empty(); });
    if (m_closed.load()) return;
    // Only this thread takes frames off the queue, so the front stays put while unlocked.
    const std::vector<std::uint8_t>& front = m_queue.front();
    const std::span<const std::uint8_t> rest(front.data() + m_queueOffset, front.size() - m_queueOffset);
    hold.unlock();
    const long n = SendNow(nullptr, 0, rest);
    if (n < 0) {
      Close(CloseReason::PeerClosed);
      hold.lock();
      continue;
    }
    if (n == 0) {
      pollfd wait{m_fd.Get(), POLLOUT, 0};
      ::poll(&wait, 1, kWriterPollMs);
      hold.lock();
      if (m_limits.fullQueueBytes && m_queuedBytes >= m_limits.fullQueueBytes &&
          sys::NowMs() - m_lastProgressMs >= m_limits.stallMs) {
        hold.unlock();
        Close(CloseReason::Stalled);
        hold.lock();
      }
      continue;
    }
    hold.lock();
    m_lastProgressMs = sys::NowMs();
    m_queueOffset += static_cast<std::size_t>(n);
    m_queuedBytes -= static_cast<std::size_t>(n);
    if (m_queueOffset == front.size()) {
      const bool large = front.size() >= kLargeFrame;
      m_queue.pop_front();
      m_queueOffset = 0;
      if (large && m_limits.budget) ServerConnections::LargeFrameDone();
    }
    m_changed.notify_all();
  }
}

void Channel::Close(CloseReason reason) {
  if (m_closed.exchange(true)) return;
  m_closeReason.store(static_cast<int>(reason));
  ::shutdown(m_fd.Get(), SHUT_RDWR);
  {
    // What is still queued goes with the channel (the writer may be sending its first frame now).
    std::lock_guard<std::mutex> hold(m_lock);
    m_changed.notify_all();
  }
  // A reader thread waiting for its turn to read ends now.
  std::lock_guard<std::mutex> hold(m_readingLock);
  if (m_callerWatch.Valid()) WakeWatcher();
  m_readingChanged.notify_all();
}

void Channel::Join() {
  const auto self = std::this_thread::get_id();
  // The reader and the helpers end only with the connection, so the writer ends too.
  for (;;) {
    std::thread thread;
    {
      std::lock_guard<std::mutex> hold(m_threadLock);
      if (m_reader.joinable() && m_reader.get_id() != self) {
        thread = std::move(m_reader);
      } else {
        for (auto& helper : m_helpers)
          if (helper.joinable() && helper.get_id() != self) {
            thread = std::move(helper);
            break;
          }
      }
      if (!thread.joinable()) {
        // Called on a thread of the channel itself: the others are joined, not this one.
        if (m_reader.joinable() || std::any_of(m_helpers.begin(), m_helpers.end(), [](auto& t) { return t.joinable(); }))
          return;
      }
    }
    if (!thread.joinable()) {
      // A parked reader gets a thread again when its bytes or its end come.
      std::unique_lock<std::mutex> hold(m_readingLock);
      if (!m_parked) break;
      m_readingChanged.wait(hold, [&] { return !m_parked; });
      continue;
    }
    thread.join();
  }
  std::thread writer;
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    writer = std::move(m_writer);
  }
  if (writer.joinable()) writer.join();
}

bool Channel::AcquireRequestSlot() {
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_limits.maxInFlight)
    m_changed.wait(hold, [&] { return m_closed.load() || m_inFlight < m_limits.maxInFlight; });
  if (m_closed.load()) return false;
  ++m_inFlight;
  return true;
}

void Channel::ReleaseRequestSlot() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_inFlight > 0) --m_inFlight;
  m_changed.notify_all();
}

std::size_t Channel::QueuedBytes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_queuedBytes;
}

std::uint32_t Channel::InFlight() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_inFlight;
}

}  // namespace vm::ipc
