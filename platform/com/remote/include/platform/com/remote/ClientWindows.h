// Messages from a server to windows of its clients. A window handle means something only in the
// process that made the window, so a server that is handed one (to be told of a device change,
// say) sends its messages over the connection of the client that handed it, and that client's
// process delivers them to the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/com/remote/UnixSocket.h"

namespace vm::com::remote {

namespace detail {
class Link;
}

// The windows of one client of a server. Cheap to copy; holds the connection without keeping it
// open.
class ClientWindows {
 public:
  ClientWindows() = default;
  explicit ClientWindows(std::weak_ptr<detail::Link> link) : m_link(std::move(link)) {}

  // Queues a message for a window of the client (one-way; messages keep their order with the
  // client's events). False when there is no client or its connection has closed.
  bool Post(std::int32_t window, std::uint32_t message, std::uint32_t wParam, std::span<const std::uint8_t> data) const;
  explicit operator bool() const { return !m_link.expired(); }

 private:
  std::weak_ptr<detail::Link> m_link;
};

// On a server: the client whose call is running on this thread; empty outside a client's call.
ClientWindows CallingClientWindows();
// On a server: the credentials of the process whose call is running on this thread; none outside
// a client's call or when its connection has gone.
std::optional<ipc::PeerCredentials> CallingClientCredentials();

// On a client: how this process hands a server's message to its window. Runs on the connection's
// event thread, one message at a time in arrival order; data lives for the call only. Without a
// handler the messages are dropped.
using WindowMessageHandler =
    std::function<void(std::int32_t window, std::uint32_t message, std::uint32_t wParam, std::span<const std::uint8_t> data)>;
void SetWindowMessageHandler(WindowMessageHandler handler);

}  // namespace vm::com::remote
