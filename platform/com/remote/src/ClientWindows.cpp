/*
 * Carries window messages from a server to the client whose request it is serving. While a scope
 * object marks a link as the current thread's calling client, server code can take a handle to
 * that client and post to it, even later. On the client side, arriving messages go to one handler
 * for the whole process.
 */
#include "platform/com/remote/ClientWindows.h"

#include "Link.h"

#include <mutex>

namespace vm::com::remote {

namespace {

thread_local std::weak_ptr<detail::Link> t_callingClient;

// The process's delivery of window messages; a copy is called outside the lock, so a handler may
// replace itself.
struct HandlerSlot {
  std::mutex lock;
  WindowMessageHandler handler;
};

HandlerSlot& Slot() {
  static HandlerSlot slot;
  return slot;
}

}  // namespace

// The handle does not keep the connection alive; once the link is gone or closed, this returns
// false.
bool ClientWindows::Post(std::int32_t window, std::uint32_t message, std::uint32_t wParam,
                         std::span<const std::uint8_t> data) const {
  const auto link = m_link.lock();
  if (!link || !link->IsOpen()) return false;
  auto w = detail::Link::Message(proto::Kind::WindowMessage);
  w.I32(window);
  w.U32(message);
  w.U32(wParam);
  w.Bytes(data);
  return link->Post(w);
}

ClientWindows CallingClientWindows() { return ClientWindows(t_callingClient); }

std::optional<ipc::PeerCredentials> CallingClientCredentials() {
  const auto link = t_callingClient.lock();
  if (!link) return std::nullopt;
  return link->Peer();
}

void SetWindowMessageHandler(WindowMessageHandler handler) {
  HandlerSlot& slot = Slot();
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.handler = std::move(handler);
}

namespace detail {

// Remembers the previous client, so scopes that nest on one thread restore the outer one in turn.
CallingClientScope::CallingClientScope(const std::shared_ptr<Link>& link) : m_previous(t_callingClient) {
  t_callingClient = link;
}

CallingClientScope::~CallingClientScope() { t_callingClient = m_previous; }

void DeliverWindowMessage(std::int32_t window, std::uint32_t message, std::uint32_t wParam,
                          std::span<const std::uint8_t> data) {
  WindowMessageHandler handler;
  {
    HandlerSlot& slot = Slot();
    std::lock_guard<std::mutex> hold(slot.lock);
    handler = slot.handler;
  }
  if (handler) handler(window, message, wParam, data);
}

}  // namespace detail

}  // namespace vm::com::remote
