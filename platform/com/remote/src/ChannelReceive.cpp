// The receive paths: the reader thread's loop, a server's idle connections parked in the process's
// watch with no thread of their own, and the record of a server's connections that gives memory
// back as they close.
#include "ChannelParts.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>

namespace vm::ipc {

namespace channel_parts {

ServerConnections& ServerConnections::Instance() {
  static ServerConnections* const all = new ServerConnections();
  return *all;
}

}  // namespace channel_parts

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

}  // namespace vm::ipc
