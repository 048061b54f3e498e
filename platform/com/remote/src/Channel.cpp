// A channel's framing and queues: its start and end, the reading of one frame within the receive
// budget, and the sending of frames through the outgoing queue and its writer thread.
#include "ChannelParts.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <limits>

namespace vm::ipc {

namespace {

void EncodeLength(std::uint32_t size, std::uint8_t header[4]) {
  header[0] = static_cast<std::uint8_t>(size);
  header[1] = static_cast<std::uint8_t>(size >> 8);
  header[2] = static_cast<std::uint8_t>(size >> 16);
  header[3] = static_cast<std::uint8_t>(size >> 24);
}

}  // namespace

namespace channel_parts {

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


}  // namespace channel_parts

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
    bool largeSent = false;
    if (m_queueOffset == front.size()) {
      largeSent = front.size() >= kLargeFrame && m_limits.budget;
      m_queue.pop_front();
      m_queueOffset = 0;
    }
    m_changed.notify_all();
    if (largeSent) {
      hold.unlock();
      ServerConnections::LargeFrameDone();
      hold.lock();
    }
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
