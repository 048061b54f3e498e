#include "platform/com/remote/ChannelServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vm::ipc {

ChannelServer::ChannelServer() : ChannelServer(Options{}) {}

ChannelServer::ChannelServer(Options options) : m_options(std::move(options)) {
  if (!m_options.limits.budget && m_options.receiveBudget)
    m_options.limits.budget =
        std::make_shared<ReceiveBudget>(std::max<std::size_t>(m_options.receiveBudget, m_options.limits.maxFrame));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    m_wakeRead.Reset(fds[0]);
    m_wakeWrite.Reset(fds[1]);
  }
}

ChannelServer::~ChannelServer() { Stop(); }

bool ChannelServer::Listen(const std::filesystem::path& path, std::string* error) {
  UniqueFd fd = ListenUnixSocket(path, error);
  if (!fd.Valid()) return false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_listeners.push_back(ListenerEntry{std::move(fd), path});
  }
  Wake();
  return true;
}

bool ChannelServer::Start(AcceptHandler onAccept) {
  if (m_thread.joinable() || !m_wakeRead.Valid()) return false;
  m_onAccept = std::move(onAccept);
  Channel::PrepareIdleWatch();
  m_thread = std::thread([this] { AcceptLoop(); });
  return true;
}

void ChannelServer::StopListening() {
  std::vector<ListenerEntry> closed;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    closed.swap(m_listeners);
    // Removed while this server still owns the path, so a successor's socket is never removed.
    for (auto& entry : closed) ::unlink(entry.path.c_str());
  }
  Wake();
  // The accept loop polls descriptors it copied; it drops them when it wakes, and only then are
  // they closed.
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& entry : closed) m_retired.push_back(std::move(entry.fd));
}

void ChannelServer::Stop() {
  StopListening();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopping = true;
  }
  Wake();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> hold(m_lock);
  m_retired.clear();
}

std::size_t ChannelServer::Refused() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_refused;
}

std::size_t ChannelServer::AcceptFailures() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_acceptFailures;
}

void ChannelServer::Wake() {
  const char wake = 1;
  (void)!::write(m_wakeWrite.Get(), &wake, 1);
  m_wake.Set();
}

void ChannelServer::AcceptLoop() {
  for (;;) {
    std::vector<pollfd> polled;
    polled.push_back(pollfd{m_wakeRead.Get(), POLLIN, 0});
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_stopping) return;
      m_retired.clear();
      m_wake.Reset();  // a wake-up before this poll is seen by the poll (the pipe)
      for (auto& entry : m_listeners) polled.push_back(pollfd{entry.fd.Get(), POLLIN, 0});
    }
    const int ready = ::poll(polled.data(), polled.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (polled[0].revents & POLLIN) {
      char drain[64];
      while (::read(m_wakeRead.Get(), drain, sizeof(drain)) > 0) {
      }
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
      if (!(polled[i].revents & POLLIN)) continue;
      {
        // Skip a listener closed since the poll began.
        std::lock_guard<std::mutex> hold(m_lock);
        bool live = false;
        for (auto& entry : m_listeners) live = live || entry.fd.Get() == polled[i].fd;
        if (!live) continue;
      }
      UniqueFd client(::accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.Valid()) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // The connection stays in the backlog and the listener stays readable: polling again
          // at once would spin. Wait for descriptors to come back (or for Stop).
          {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_acceptFailures;
          }
          m_wake.Wait(kAcceptBackoffMs);
          break;
        }
        continue;
      }
      const auto peer = GetPeerCredentials(client.Get());
      if (!peer || !m_options.policy.Allows(*peer)) {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_refused;
        continue;  // closed without reading a byte
      }
      ChannelLimits limits = m_options.limits;
      limits.peer = peer->pid;
      auto channel = Channel::Make(std::move(client), std::move(limits));
      if (m_onAccept) m_onAccept(std::move(channel), *peer);
    }
  }
}

}  // namespace vm::ipc
