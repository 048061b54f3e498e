#include "platform/com/remote/Channel.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vm::ipc {

std::shared_ptr<Channel> Channel::Make(UniqueFd fd, std::uint32_t maxFrame) {
  return std::shared_ptr<Channel>(new Channel(std::move(fd), maxFrame));
}

Channel::~Channel() {
  Close();
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (m_reader.joinable()) {
    // The reader held the last reference and ends by itself right after this.
    if (m_reader.get_id() == std::this_thread::get_id())
      m_reader.detach();
    else
      m_reader.join();
  }
}

void Channel::Start(Handlers handlers) {
  std::lock_guard<std::mutex> hold(m_threadLock);
  if (m_reader.joinable()) return;
  auto self = shared_from_this();
  m_reader = std::thread([self, handlers = std::move(handlers)]() mutable { self->ReadLoop(std::move(handlers)); });
}

namespace {

// Reads the stream through a buffer, so a small frame costs one system call, not two.
class BufferedStream {
 public:
  explicit BufferedStream(int fd) : m_fd(fd), m_buffer(64 * 1024) {}

  bool Read(void* out, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (size > 0) {
      if (m_begin == m_end) {
        // A large remainder goes straight to its place.
        if (size >= m_buffer.size()) return ReadAll(m_fd, p, size);
        if (!Fill()) return false;
      }
      const std::size_t take = std::min(size, m_end - m_begin);
      std::memcpy(p, m_buffer.data() + m_begin, take);
      m_begin += take;
      p += take;
      size -= take;
    }
    return true;
  }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
      if (n > 0) {
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  int m_fd;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};

}  // namespace

void Channel::ReadLoop(Handlers handlers) {
  BufferedStream stream(m_fd.Get());
  std::vector<std::uint8_t> payload;
  CloseReason reason = CloseReason::PeerClosed;
  for (;;) {
    std::uint8_t header[4];
    if (!stream.Read(header, sizeof(header))) break;
    const std::uint32_t size = std::uint32_t(header[0]) | (std::uint32_t(header[1]) << 8) |
                               (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 24);
    if (size == 0 || size > m_maxFrame) {
      reason = CloseReason::Malformed;
      break;
    }
    payload.resize(size);
    if (!stream.Read(payload.data(), size)) break;
    if (m_closed.load()) break;
    if (handlers.onFrame) handlers.onFrame(std::move(payload));
    payload = {};
    if (m_closed.load()) break;
  }
  if (!m_closed.exchange(true)) {
    m_closeReason.store(static_cast<int>(reason));
    ::shutdown(m_fd.Get(), SHUT_RDWR);
  } else {
    reason = static_cast<CloseReason>(m_closeReason.load());
  }
  if (handlers.onClosed) handlers.onClosed(reason);
}

bool Channel::Send(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > m_maxFrame || m_closed.load()) return false;
  const auto size = static_cast<std::uint32_t>(payload.size());
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  // Header and payload leave in one system call where the socket takes them at once.
  std::lock_guard<std::mutex> hold(m_sendLock);
  iovec parts[2] = {{const_cast<std::uint8_t*>(header), sizeof(header)},
                    {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  ssize_t sent;
  while ((sent = ::sendmsg(m_fd.Get(), &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  bool ok = sent >= 0;
  if (ok) {
    std::size_t done = static_cast<std::size_t>(sent);
    if (done < sizeof(header))
      ok = WriteAll(m_fd.Get(), header + done, sizeof(header) - done) && WriteAll(m_fd.Get(), payload.data(), payload.size());
    else
      ok = WriteAll(m_fd.Get(), payload.data() + (done - sizeof(header)), payload.size() - (done - sizeof(header)));
  }
  if (!ok) {
    Close(CloseReason::PeerClosed);
    return false;
  }
  return true;
}

void Channel::Close(CloseReason reason) {
  if (m_closed.exchange(true)) return;
  m_closeReason.store(static_cast<int>(reason));
  ::shutdown(m_fd.Get(), SHUT_RDWR);
}

void Channel::Join() {
  std::thread reader;
  {
    std::lock_guard<std::mutex> hold(m_threadLock);
    if (!m_reader.joinable() || m_reader.get_id() == std::this_thread::get_id()) return;
    reader = std::move(m_reader);
  }
  reader.join();
}

}  // namespace vm::ipc
