// One end of a component-call connection: requests and their replies, the table of objects this
// end exports to the other (with the references the other end holds), proxies for the objects
// the other end exports, and, on the client, the thread that delivers calls from the server
// (events) to their sinks.
#pragma once

#include "Marshal.h"
#include "Protocol.h"
#include "platform/com/Apartment.h"
#include "platform/com/remote/Channel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace vm::com::remote::detail {

class Link;

// What every proxy answers, so a reference to it can travel back as the original object.
struct IRemoteProxy : IUnknown {
  static constexpr IID kIid = MakeGuid("6E1F3C52-9A0B-4D7E-8C21-3F5A7B9D0E14");
  using InterfaceBase = IUnknown;
  virtual Link* OwnerLink() = 0;
  virtual std::uint32_t RemoteId() = 0;

 protected:
  ~IRemoteProxy() = default;
};

class Link final : public RefTable, public std::enable_shared_from_this<Link> {
 public:
  enum class Side { Client, Server };
  using RequestHandler = std::function<void(const std::shared_ptr<Link>& link, proto::Kind kind,
                                            std::uint32_t requestId, ipc::WireReader& body)>;
  using ClosedHandler = std::function<void(Link& link)>;

  static std::shared_ptr<Link> Make(std::shared_ptr<ipc::Channel> channel, Side side, RequestHandler onRequest = {},
                                    ClosedHandler onClosed = {});
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() override;

  void Start();
  void Close(ipc::CloseReason reason = ipc::CloseReason::Local);
  bool IsOpen() const { return m_channel->IsOpen(); }
  std::optional<ipc::PeerCredentials> Peer() const { return m_channel->Peer(); }
  std::uint32_t MaxFrame() const { return m_channel->MaxFrame(); }
  // The connection's bound on requests in flight (ipc::Channel).
  bool AcquireRequestSlot() { return m_channel->AcquireRequestSlot(); }
  void ReleaseRequestSlot() { m_channel->ReleaseRequestSlot(); }
  // Runs a request on the thread that read it while the connection is read on (ipc::Channel).
  bool RunWhileOthersRead(const std::function<void()>& work) { return m_channel->RunWhileOthersRead(work); }
  Side GetSide() const { return m_side; }

  // A message of the kind, request number 0, ready for its body.
  static ipc::WireWriter Message(proto::Kind kind);
  static ipc::WireWriter ReplyMessage(std::uint32_t requestId);
  // Sends a request and waits for the reply; reply receives the reply body. RPC_E_DISCONNECTED
  // when the connection ends first. A caller with an apartment runs its queued calls meanwhile.
  HRESULT Call(ipc::WireWriter& message, std::vector<std::uint8_t>* reply);
  bool Post(const ipc::WireWriter& message);
  // The answer to a request of the other end (ipc::Channel::SendReply).
  bool PostReply(const ipc::WireWriter& message) { return m_channel->SendReply(message.Data()); }

  // Exports: every reference handed to the other end is counted until it releases it.
  ComPtr<IUnknown> FindExport(std::uint32_t id);
  std::uint32_t Export(IUnknown* object);
  void ReleaseExport(std::uint32_t id, std::uint32_t count);
  std::size_t ExportCount() const;
  // A proxy of the other end's object id is gone.
  void PostRelease(std::uint32_t id, std::uint32_t count);

  void WriteRef(ipc::WireWriter& w, IUnknown* object, REFIID iid) override;
  bool ReadRef(ipc::WireReader& r, REFIID iid, IUnknown** out) override;

 private:
  struct PendingCall {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool failed = false;
    std::vector<std::uint8_t> reply;
    std::shared_ptr<Apartment> apartment;
  };
  struct ExportEntry {
    ComPtr<IUnknown> object;
    std::uint64_t refs = 0;
    std::weak_ptr<Apartment> apartment;  // the thread that handed it out, for calls into it
  };
  struct WindowMessage {
    std::int32_t window = 0;
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::vector<std::uint8_t> data;
  };
  // A call on a sink, or (without a target) a message for a window of this process.
  struct EventCall {
    WindowMessage windowMessage;
    ComPtr<IUnknown> target;
    std::weak_ptr<Apartment> apartment;
    DISPID dispid;
    LCID lcid;
    WORD flags;
    std::vector<VARIANT> args;  // owned; DISPPARAMS order
  };

  Link(std::shared_ptr<ipc::Channel> channel, Side side, RequestHandler onRequest, ClosedHandler onClosed);
  void OnFrame(std::vector<std::uint8_t>&& payload);
  void OnClosed();
  bool HandleEvent(ipc::WireReader& r);
  bool HandleWindowMessage(ipc::WireReader& r);
  void Queue(EventCall&& call);
  struct EventQueue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<EventCall> calls;
    bool stop = false;
  };
  // The event thread owns the queue with the link, never the link itself.
  static void EventLoop(const std::shared_ptr<EventQueue>& queue);
  static void RunEvent(EventCall& call);
  static void ClearArgs(EventCall& call);

  const std::shared_ptr<ipc::Channel> m_channel;
  const Side m_side;
  RequestHandler m_onRequest;
  ClosedHandler m_onClosed;

  mutable std::mutex m_lock;
  std::uint32_t m_nextRequest = 0;
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> m_pending;
  std::uint32_t m_nextExport = 0;
  std::map<std::uint32_t, ExportEntry> m_exports;
  std::map<IUnknown*, std::uint32_t> m_exportIds;
  bool m_closed = false;

  const std::shared_ptr<EventQueue> m_events = std::make_shared<EventQueue>();
  std::thread m_eventThread;  // started with the first event; guarded by m_events->lock
};

// Marks, for its lifetime, the calling thread as carrying out a call of the link's client
// (CallingClientWindows).
class CallingClientScope {
 public:
  explicit CallingClientScope(const std::shared_ptr<Link>& link);
  ~CallingClientScope();
  CallingClientScope(const CallingClientScope&) = delete;
  CallingClientScope& operator=(const CallingClientScope&) = delete;

 private:
  std::weak_ptr<Link> m_previous;
};

// Hands a server's window message to the process's handler.
void DeliverWindowMessage(std::int32_t window, std::uint32_t message, std::uint32_t wParam,
                          std::span<const std::uint8_t> data);

}  // namespace vm::com::remote::detail
