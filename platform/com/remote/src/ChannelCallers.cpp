// A caller's reading and lending: client threads that read their answers themselves while the
// reader thread watches for their pause, and a server's requests run on the thread that read them
// with the connection's reading lent to the channel's helper threads once they run long.
#include "ChannelParts.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace vm::ipc {

namespace channel_parts {

constinit thread_local FrameTurn t_turn;

}  // namespace channel_parts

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
  bool started;
  {
    // Started: the handlers are in place. Looked at before the reading lock is taken, never under
    // it (the channel's lock order, Channel.h).
    std::lock_guard<std::mutex> threads(m_threadLock);
    started = m_reader.joinable();
  }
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
    if (!started) return false;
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

}  // namespace vm::ipc
