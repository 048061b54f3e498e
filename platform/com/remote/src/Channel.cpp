#include "platform/com/remote/Channel.h"

#include <sys/socket.h>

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

void Channel::ReadLoop(Handlers handlers) {
  std::vector<std::uint8_t> payload;
  CloseReason reason = CloseReason::PeerClosed;
  for (;;) {
    std::uint8_t header[4];
    if (!ReadAll(m_fd.Get(), header, sizeof(header))) break;
    const std::uint32_t size = std::uint32_t(header[0]) | (std::uint32_t(header[1]) << 8) |
                               (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 24);
    if (size == 0 || size > m_maxFrame) {
      reason = CloseReason::Malformed;
      break;
    }
    payload.resize(size);
    if (!ReadAll(m_fd.Get(), payload.data(), size)) break;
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
  std::lock_guard<std::mutex> hold(m_sendLock);
  if (!WriteAll(m_fd.Get(), header, sizeof(header)) || !WriteAll(m_fd.Get(), payload.data(), payload.size())) {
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
