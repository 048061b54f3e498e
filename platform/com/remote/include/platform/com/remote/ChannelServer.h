// The listening side: one or more Unix sockets, an accept thread, and a credential check on
// every connection before anything is read from it. Each accepted connection becomes a
// Channel handed to the owner, who starts it.
#pragma once

#include "platform/com/remote/Channel.h"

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
  struct Options {
    PeerPolicy policy = PeerPolicy::SameUser();
    std::uint32_t maxFrame = kDefaultMaxFrame;
  };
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

 private:
  void AcceptLoop();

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
  bool m_stopping = false;
  std::size_t m_refused = 0;
  std::thread m_thread;
};

}  // namespace vm::ipc
