// The listening side: one or more Unix sockets, an accept thread, and a credential check on
// every connection before anything is read from it. Each accepted connection becomes a
// Channel handed to the owner, who starts it. Its connections get a server's limits (a full
// mark and a stall time on their outgoing queues) and share one budget for the bytes of frames
// still arriving. When the process runs out of descriptors the accept thread waits a little
// before it tries again (the open connections are served meanwhile) instead of spinning.
#pragma once

#include "platform/com/remote/Channel.h"
#include "platform/sys/Event.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::ipc {

class ChannelServer {
 public:
  // A server's connections: not read while 1 MiB of answers wait for the peer, closed when such
  // a queue takes nothing for 10 s.
  static ChannelLimits ServerLimits() {
    ChannelLimits limits;
    limits.fullQueueBytes = 1u << 20;
    limits.stallMs = 10000;
    return limits;
  }
  struct Options {
    PeerPolicy policy = PeerPolicy::SameUser();
    ChannelLimits limits = ServerLimits();
    // The bytes of frames still arriving, over all connections (at least one whole frame).
    std::size_t receiveBudget = 256u << 20;
  };
  // How long the accept thread waits after the process ran out of descriptors (process clock).
  static constexpr std::uint32_t kAcceptBackoffMs = 200;
  // Called on the accept thread with a connection whose peer passed the check.
  using AcceptHandler = std::function<void(std::shared_ptr<Channel> channel, const PeerCredentials& peer)>;

  ChannelServer();
  explicit ChannelServer(Options options);
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;
  ~ChannelServer();

  // Adds a listening socket at path (before or after Start).
  bool Listen(const std::filesystem::path& path, std::string* error = nullptr);
  bool Start(AcceptHandler onAccept);
  // Closes the listening sockets and removes their files; accepted connections stay open.
  void StopListening();
  // StopListening and ends the accept thread.
  void Stop();

  // Connections refused for their credentials so far.
  std::size_t Refused() const;
  // Accepts that failed for want of descriptors or memory so far.
  std::size_t AcceptFailures() const;
  // The budget the connections share.
  const std::shared_ptr<ReceiveBudget>& Budget() const { return m_options.limits.budget; }

 private:
  void AcceptLoop();
  void Wake();

  Options m_options;
  AcceptHandler m_onAccept;
  mutable std::mutex m_lock;
  struct ListenerEntry {
    UniqueFd fd;
    std::filesystem::path path;
  };
  std::vector<ListenerEntry> m_listeners;
  std::vector<UniqueFd> m_retired;  // closed listeners, kept until the accept loop lets go
  UniqueFd m_wakeRead;
  UniqueFd m_wakeWrite;
  sys::Event m_wake{false, false};  // ends a back-off early
  bool m_stopping = false;
  std::size_t m_refused = 0;
  std::size_t m_acceptFailures = 0;
  std::thread m_thread;
};

}  // namespace vm::ipc
