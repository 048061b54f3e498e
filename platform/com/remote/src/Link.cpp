/*
 * Runs the COM remoting protocol over one channel, for either end. Outgoing calls are numbered,
 * parked in a table and completed when the matching reply arrives; incoming frames are handled
 * here, passed to the server's request handler, or queued for an event thread on the client.
 * Objects sent across get an id in the export table, which holds them until the other end releases
 * them or the link closes. One lock guards the call and export tables, another the event queue.
 * Start must follow Make, since it attaches the frame and close handlers.
 */
#include "Link.h"

#include "Proxy.h"

namespace vm::com::remote::detail {

std::shared_ptr<Link> Link::Make(std::shared_ptr<ipc::Channel> channel, Side side, RequestHandler onRequest,
                                 ClosedHandler onClosed) {
  return std::shared_ptr<Link>(new Link(std::move(channel), side, std::move(onRequest), std::move(onClosed)));
}

Link::Link(std::shared_ptr<ipc::Channel> channel, Side side, RequestHandler onRequest, ClosedHandler onClosed)
    : m_channel(std::move(channel)), m_side(side), m_onRequest(std::move(onRequest)), m_onClosed(std::move(onClosed)) {}

// The channel is closed and joined first, so no more frames can queue events. The event thread is
// then told to stop and waited for outside the lock, which it needs to see the flag.
Link::~Link() {
  m_channel->Close();
  m_channel->Join();
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(m_events->lock);
    m_events->stop = true;
    thread = std::move(m_eventThread);
  }
  m_events->ready.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();  // the last reference went with an event's arguments; the loop ends next
    else
      thread.join();
  }
}

void Link::ClearArgs(EventCall& call) {
  for (auto& arg : call.args) VariantClear(&arg);
  call.args.clear();
}

// The handlers hold the link weakly: the link owns the channel, so strong references in the
// channel's handlers would form a cycle and keep the link from being destroyed.
void Link::Start() {
  std::weak_ptr<Link> weak = shared_from_this();
  m_channel->Start(ipc::Channel::Handlers{
      [weak](std::vector<std::uint8_t>&& payload) {
        if (auto self = weak.lock()) self->OnFrame(std::move(payload));
      },
      [weak](ipc::CloseReason) {
        if (auto self = weak.lock()) self->OnClosed();
      }});
}

void Link::Close(ipc::CloseReason reason) { m_channel->Close(reason); }

ipc::WireWriter Link::Message(proto::Kind kind) {
  ipc::WireWriter w;
  w.U8(static_cast<std::uint8_t>(kind));
  // Zero marks a one-way message; Call overwrites these four bytes, at offset 1 after the kind,
  // with its request id.
  w.U32(0);
  return w;
}

ipc::WireWriter Link::ReplyMessage(std::uint32_t requestId) {
  ipc::WireWriter w;
  w.U8(static_cast<std::uint8_t>(proto::Kind::Reply));
  w.U32(requestId);
  return w;
}

bool Link::Post(const ipc::WireWriter& message) { return m_channel->Send(message.Data()); }

// Sends a request and blocks until its reply comes or the link closes. S_OK means only that a
// reply came; the result of the remote operation is inside it, for the caller to read.
HRESULT Link::Call(ipc::WireWriter& message, std::vector<std::uint8_t>* reply) {
  auto pending = std::make_shared<PendingCall>();
  // An apartment's own thread must keep pumping while it waits, or a call back into the apartment
  // could deadlock with this one.
  if (auto apartment = Apartment::Current(); apartment && apartment->IsOwnerThread() && !apartment->IsClosed())
    pending->apartment = apartment;
  std::uint32_t id;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return RPC_E_DISCONNECTED;
    // Ids can wrap around: 0 is passed over because it marks one-way messages, and ids still
    // awaiting a reply because a second use would mix up two callers.
    do {
      id = ++m_nextRequest;
    } while (id == 0 || m_pending.count(id));
    // Entered before sending, since the reply may arrive before the send returns.
    m_pending.emplace(id, pending);
  }
  message.PatchU32(1, id);
  const auto done = [&] {
    std::lock_guard<std::mutex> hold(pending->lock);
    return pending->done;
  };
  // Without an apartment to pump, the reply is read on this thread when no other reads the
  // connection now: no thread switch on its way back.
  const bool sent = pending->apartment ? m_channel->Send(message.Data())
                                       : m_channel->SendAndReadOnCallingThread(message.Data(), done, 0xFFFFFFFFu, [this] {
                                           std::lock_guard<std::mutex> hold(m_lock);
                                           return !m_pending.empty();
                                         });
  if (!sent) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_pending.erase(id);
    return RPC_E_DISCONNECTED;
  }
  if (pending->apartment) pending->apartment->PumpUntil(done);
  std::unique_lock<std::mutex> wait(pending->lock);
  pending->finished.wait(wait, [&] { return pending->done; });
  if (pending->failed) return RPC_E_DISCONNECTED;
  if (reply) *reply = std::move(pending->reply);
  return S_OK;
}

void Link::OnFrame(std::vector<std::uint8_t>&& payload) {
  ipc::WireReader r(payload);
  const auto kind = static_cast<proto::Kind>(r.U8());
  const std::uint32_t requestId = r.U32();
  if (r.Failed()) return Close(ipc::CloseReason::Malformed);
  switch (kind) {
    case proto::Kind::Reply: {
      std::shared_ptr<PendingCall> pending;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_pending.find(requestId);
        if (it == m_pending.end()) return Close(ipc::CloseReason::Malformed);
        pending = std::move(it->second);
        m_pending.erase(it);
      }
      {
        std::lock_guard<std::mutex> hold(pending->lock);
        // Skips the header of 5 bytes: 1 for the kind and 4 for the request id. A 9-byte reply
        // thus leaves 4 bytes, just enough for one HRESULT.
        pending->reply.assign(payload.begin() + 5, payload.end());
        pending->done = true;
      }
      pending->finished.notify_all();
      // A thread in PumpUntil waits on its apartment, not on the condition variable, so it needs
      // its own wake-up.
      if (pending->apartment) pending->apartment->Wake();
      return;
    }
    case proto::Kind::Release: {
      const std::uint32_t id = r.U32();
      const std::uint32_t count = r.U32();
      if (!r.AtEnd() || requestId != 0) return Close(ipc::CloseReason::Malformed);
      ReleaseExport(id, count);
      return;
    }
    case proto::Kind::Event:
      if (m_side != Side::Client || requestId != 0 || !HandleEvent(r)) Close(ipc::CloseReason::Malformed);
      return;
    case proto::Kind::WindowMessage:
      if (m_side != Side::Client || requestId != 0 || !HandleWindowMessage(r)) Close(ipc::CloseReason::Malformed);
      return;
    case proto::Kind::CreateObject:
    case proto::Kind::QueryInterface:
    case proto::Kind::GetIDsOfNames:
    case proto::Kind::Invoke:
    case proto::Kind::Advise:
    case proto::Kind::Unadvise:
    case proto::Kind::SupportsErrorInfo:
    case proto::Kind::LockServer:
      // Only a server takes requests, and the id must not be 0, as the reply could not be matched
      // to a call.
      if (m_side != Side::Server || !m_onRequest || requestId == 0) return Close(ipc::CloseReason::Malformed);
      m_onRequest(shared_from_this(), kind, requestId, r);
      return;
    default:
      return Close(ipc::CloseReason::Malformed);
  }
}

bool Link::HandleEvent(ipc::WireReader& r) {
  EventCall call;
  const std::uint32_t id = r.U32();
  call.dispid = r.I32();
  call.lcid = r.U32();
  call.flags = r.U16();
  const std::uint32_t count = r.U32();
  if (r.Failed() || count > proto::kMaxArgs) return false;
  bool ok = true;
  DecodeBudget budget(MaxFrame());
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    VARIANT arg;
    VARTYPE wire = 0;
    ok = ReadVariant(r, &arg, &wire, *this, budget);
    call.args.push_back(arg);
  }
  ok = ok && r.AtEnd();
  if (ok) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_exports.find(id);
    if (it != m_exports.end()) {
      call.target = it->second.object;
      call.apartment = it->second.apartment;
    }
  }
  if (!ok || !call.target) {  // a sink released meanwhile gets nothing; a malformed event ends the link
    ClearArgs(call);
    return ok;
  }
  Queue(std::move(call));
  return true;
}

bool Link::HandleWindowMessage(ipc::WireReader& r) {
  EventCall call;
  call.windowMessage.window = r.I32();
  call.windowMessage.message = r.U32();
  call.windowMessage.wParam = r.U32();
  const auto data = r.Bytes();
  if (!r.AtEnd()) return false;
  // Copied, because the queued call outlives the frame. No target is set, which is how EventLoop
  // tells a window message from an event.
  call.windowMessage.data.assign(data.begin(), data.end());
  Queue(std::move(call));
  return true;
}

// Events and window messages share one queue, so a client sees them in the order they were sent.
void Link::Queue(EventCall&& call) {
  {
    std::lock_guard<std::mutex> hold(m_events->lock);
    if (m_events->stop) {
      ClearArgs(call);
      return;
    }
    m_events->calls.push_back(std::move(call));
    // Started with the first call, so links without events need no thread. It gets the queue and
    // not the link, so it does not keep the link alive and can finish after the link is destroyed.
    if (!m_eventThread.joinable()) m_eventThread = std::thread([queue = m_events] { EventLoop(queue); });
  }
  m_events->ready.notify_one();
}

void Link::RunEvent(EventCall& call) {
  ComPtr<IDispatch> sink;
  if (FAILED(call.target->QueryInterface(IID_IDispatch, sink.ReleaseAndGetVoidAddress())) || !sink) return;
  DISPPARAMS params{call.args.data(), nullptr, static_cast<UINT>(call.args.size()), 0};
  Variant result;
  EXCEPINFO info{};
  UINT argErr = 0;
  sink->Invoke(call.dispid, IID_NULL, call.lcid, call.flags, &params, &result, &info, &argErr);
  ClearExcepInfo(&info);
}

void Link::EventLoop(const std::shared_ptr<EventQueue>& queue) {
  for (;;) {
    EventCall call;
    {
      std::unique_lock<std::mutex> wait(queue->lock);
      queue->ready.wait(wait, [&] { return queue->stop || !queue->calls.empty(); });
      if (queue->stop) {
        for (auto& left : queue->calls) ClearArgs(left);
        queue->calls.clear();
        return;
      }
      call = std::move(queue->calls.front());
      queue->calls.pop_front();
    }
    if (!call.target) {
      const WindowMessage& m = call.windowMessage;
      DeliverWindowMessage(m.window, m.message, m.wParam, m.data);
      continue;
    }
    auto apartment = call.apartment.lock();
    // A sink exported from an apartment is called through that apartment; one exported without an
    // apartment, or whose apartment no longer exists, is called on this thread.
    if (apartment && !apartment->IsOwnerThread() && !apartment->IsClosed()) {
      apartment->Run([&call] {
        RunEvent(call);
        return S_OK;
      });
    } else if (!apartment) {
      RunEvent(call);
    }
    ClearArgs(call);
    call.target = nullptr;
  }
}

void Link::OnClosed() {
  std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending;
  std::map<std::uint32_t, ExportEntry> exports;
  {
    // The flag and the swaps share one hold of the lock, so no Call or Export can add an entry
    // that would be left behind. Waiters are woken and the tables' objects released after it is
    // let go.
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    pending.swap(m_pending);
    exports.swap(m_exports);
    m_exportIds.clear();
  }
  for (auto& [id, call] : pending) {
    {
      std::lock_guard<std::mutex> hold(call->lock);
      call->failed = true;
      call->done = true;
    }
    call->finished.notify_all();
    if (call->apartment) call->apartment->Wake();
  }
  // The other end is gone: every reference it held is given back (objects of a dead client go).
  exports.clear();
  if (m_onClosed) m_onClosed(*this);
}

ComPtr<IUnknown> Link::FindExport(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_exports.find(id);
  return it == m_exports.end() ? nullptr : it->second.object;
}

// Objects are known by their IUnknown pointer, which COM keeps the same for one object, so
// exporting it again returns the same id with one more reference. Three exports give refs 3; a
// release of 2 leaves 1, and a further release of 1 removes the entry. Returns 0 on failure.
std::uint32_t Link::Export(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddress())) || !identity) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_closed) return 0;
  auto known = m_exportIds.find(identity.Get());
  if (known != m_exportIds.end()) {
    ++m_exports[known->second].refs;
    return known->second;
  }
  std::uint32_t id;
  do {
    id = ++m_nextExport;
  } while (id == 0 || m_exports.count(id));
  m_exportIds.emplace(identity.Get(), id);
  m_exports.emplace(id, ExportEntry{identity, 1, Apartment::Current()});
  return id;
}

void Link::ReleaseExport(std::uint32_t id, std::uint32_t count) {
  ComPtr<IUnknown> released;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_exports.find(id);
    if (it == m_exports.end()) return;
    if (it->second.refs > count) {
      it->second.refs -= count;
      return;
    }
    released = std::move(it->second.object);
    m_exportIds.erase(released.Get());
    m_exports.erase(it);
  }
  // released goes here, outside the lock: the object's destructor may call anything.
}

std::size_t Link::ExportCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_exports.size();
}

void Link::PostRelease(std::uint32_t id, std::uint32_t count) {
  if (!IsOpen()) return;
  auto w = Message(proto::Kind::Release);
  w.U32(id);
  w.U32(count);
  Post(w);
}

// A proxy that came over this same link goes back as its original id, so the other end gets its
// own object and not a proxy to a proxy. A proxy of another link is exported like a local object.
void Link::WriteRef(ipc::WireWriter& w, IUnknown* object, REFIID iid) {
  if (!object) {
    w.U8(static_cast<std::uint8_t>(proto::RefTag::Null));
    return;
  }
  ComPtr<IRemoteProxy> proxy;
  if (SUCCEEDED(object->QueryInterface(IRemoteProxy::kIid, proxy.ReleaseAndGetVoidAddress())) && proxy &&
      proxy->OwnerLink() == this) {
    w.U8(static_cast<std::uint8_t>(proto::RefTag::ReceiverExport));
    w.U32(proxy->RemoteId());
    return;
  }
  const std::uint32_t id = Export(object);
  if (id == 0) {
    w.U8(static_cast<std::uint8_t>(proto::RefTag::Null));
    return;
  }
  w.U8(static_cast<std::uint8_t>(proto::RefTag::SenderExport));
  w.U32(id);
  WriteGuid(w, iid);
}

// False covers malformed input, an unknown id and an interface the object refuses; a null
// reference is a success that leaves the output null.
bool Link::ReadRef(ipc::WireReader& r, REFIID iid, IUnknown** out) {
  *out = nullptr;
  const auto tag = static_cast<proto::RefTag>(r.U8());
  if (r.Failed()) return false;
  switch (tag) {
    case proto::RefTag::Null:
      return true;
    case proto::RefTag::SenderExport: {
      const std::uint32_t id = r.U32();
      const GUID marshalledAs = ReadGuid(r);
      if (r.Failed() || id == 0) return false;
      // A client gets proxies of server objects; a server gets proxies of client sinks, which are
      // made with the interface id sent beside the reference.
      ComPtr<IUnknown> proxy = m_side == Side::Client ? MakeObjectProxy(shared_from_this(), id)
                                                      : MakeSinkProxy(shared_from_this(), id, marshalledAs);
      return SUCCEEDED(proxy->QueryInterface(iid, reinterpret_cast<void**>(out)));
    }
    case proto::RefTag::ReceiverExport: {
      const std::uint32_t id = r.U32();
      if (r.Failed()) return false;
      ComPtr<IUnknown> object = FindExport(id);
      if (!object) return false;
      return SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(out)));
    }
    default:
      return false;
  }
}

}  // namespace vm::com::remote::detail
