// One connection carrying frames: a 32-bit little-endian payload length, then the payload.
// A reader thread hands each payload to the owner; a frame whose length is 0 or above the
// limit closes the connection (and only it), as does the owner when it cannot parse a payload.
// Sending is safe from any thread; frames never interleave.
#pragma once

#include "platform/com/remote/UnixSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace vm::ipc {

inline constexpr std::uint32_t kDefaultMaxFrame = 64u * 1024 * 1024;

enum class CloseReason {
  PeerClosed,  // the other end closed or the connection broke
  Malformed,   // a frame of length 0 or over the limit, or a payload the owner refused
  Local,       // closed by this side
};

class Channel : public std::enable_shared_from_this<Channel> {
 public:
  struct Handlers {
    // Called on the reader thread, one frame at a time.
    std::function<void(std::vector<std::uint8_t>&& payload)> onFrame;
    // Called once, on the reader thread, when the connection ends for any reason.
    std::function<void(CloseReason reason)> onClosed;
  };

  static std::shared_ptr<Channel> Make(UniqueFd fd, std::uint32_t maxFrame = kDefaultMaxFrame);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // Starts the reader thread. The reader holds the channel alive until it ends.
  void Start(Handlers handlers);
  // Sends one frame; false when the payload is empty or over the limit, or the connection is closed.
  bool Send(std::span<const std::uint8_t> payload);
  // Ends the connection: the reader stops and reports reason (unless it ended already).
  void Close(CloseReason reason = CloseReason::Local);
  bool IsOpen() const { return !m_closed.load(); }
  // Waits for the reader to end (not from the reader thread itself).
  void Join();

  std::optional<PeerCredentials> Peer() const { return GetPeerCredentials(m_fd.Get()); }
  std::uint32_t MaxFrame() const { return m_maxFrame; }

 private:
  Channel(UniqueFd fd, std::uint32_t maxFrame) : m_fd(std::move(fd)), m_maxFrame(maxFrame) {}
  void ReadLoop(Handlers handlers);

  UniqueFd m_fd;
  const std::uint32_t m_maxFrame;
  std::mutex m_sendLock;
  std::atomic<bool> m_closed{false};
  std::atomic<int> m_closeReason{static_cast<int>(CloseReason::PeerClosed)};
  std::mutex m_threadLock;
  std::thread m_reader;
};

}  // namespace vm::ipc
