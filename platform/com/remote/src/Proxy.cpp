#include "Proxy.h"

#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/remote/RemoteCom.h"

#include <cstring>
#include <map>
#include <mutex>

namespace vm::com::remote {

namespace detail {

namespace {

// Typed proxies and dispatch-only interfaces, as registered by the client program.
class InterfaceRegistry {
 public:
  static InterfaceRegistry& Instance() {
    static InterfaceRegistry* registry = new InterfaceRegistry;  // outlives static objects that release proxies
    return *registry;
  }
  void Add(REFIID iid, InterfaceProxyFactory factory) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Registering an interface again replaces its earlier entry.
    m_entries[iid] = factory;
  }
  // True with a null factory means dispatch only; false means the interface was not registered.
  // The pointer is copied out under the lock, so the caller runs the factory without holding it.
  bool Find(REFIID iid, InterfaceProxyFactory* factory) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_entries.find(iid);
    if (it == m_entries.end()) return false;
    *factory = it->second;
    return true;
  }

 private:
  struct Less {
    // Compares raw bytes, which is not the numeric order of the GUID fields; the map needs only a
    // consistent order.
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
  };
  std::mutex m_lock;
  std::map<GUID, InterfaceProxyFactory, Less> m_entries;  // a null factory: dispatch only
};

// Reads a reply's result code and leaves the reader after it.
HRESULT ReplyResult(ipc::WireReader& r) { return r.I32(); }

class RemoteObject;

// Holds a reference to its owner, so the owner's destructor cannot release the remote id while a
// connection point may still send it.
class RemoteConnectionPoint final : public ComObject<RemoteConnectionPoint, IConnectionPoint> {
 public:
  RemoteConnectionPoint(ComPtr<RemoteObject> owner, REFIID iid) : m_owner(std::move(owner)), m_iid(iid) {}
  HRESULT GetConnectionInterface(IID* pIID) override {
    if (!pIID) return E_POINTER;
    *pIID = m_iid;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  ComPtr<RemoteObject> m_owner;
  IID m_iid;
};

class RemoteObject final
    : public ComObject<RemoteObject, IDispatch, IConnectionPointContainer, ISupportErrorInfo, IRemoteProxy> {
 public:
  RemoteObject(std::shared_ptr<Link> link, std::uint32_t id) : m_link(std::move(link)), m_id(id) {}
  // Gives back the one remote reference this proxy stands for. The proxy's share of the link keeps
  // the Link object alive until this has run.
  ~RemoteObject() override { m_link->PostRelease(m_id, 1); }

  Link& GetLink() { return *m_link; }
  std::uint32_t Id() const { return m_id; }

  // IUnknown, IDispatch and IRemoteProxy are answered here without a message. For anything else
  // the remote object is asked first, even for interfaces this class implements itself, so a
  // client sees no more than the real object supports.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(riid, IRemoteProxy::kIid)) {
      *ppv = static_cast<IRemoteProxy*>(this);
    } else if (!RemoteAnswers(riid)) {
      return E_NOINTERFACE;
    } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
      *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
      InterfaceProxyFactory factory = nullptr;
      // A yes from the remote object is not enough: the client must also have registered the
      // interface, or there is no local form to hand out.
      if (!InterfaceRegistry::Instance().Find(riid, &factory)) return E_NOINTERFACE;
      // Returns before the AddRef below, so the reference that goes with *ppv is the factory's to
      // supply.
      if (factory) return factory(static_cast<IDispatch*>(this), ppv);
      *ppv = static_cast<IDispatch*>(this);
    }
    AddRef();
    return S_OK;
  }

  // The pointer is borrowed and carries no ownership; the proxy guarantees it only during its own
  // lifetime.
  Link* OwnerLink() override { return m_link.get(); }
  std::uint32_t RemoteId() override { return m_id; }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    auto w = Link::Message(proto::Kind::GetIDsOfNames);
    w.U32(m_id);
    w.U32(lcid);
    w.U32(count);
    // A null name travels as an empty text, so the number of texts still matches the count sent
    // before them.
    for (UINT i = 0; i < count; ++i) w.Text(names[i] ? std::string_view(names[i]) : std::string_view());
    std::vector<std::uint8_t> reply;
    HRESULT hr = m_link->Call(w, &reply);
    if (FAILED(hr)) return hr;
    ipc::WireReader r(reply);
    hr = ReplyResult(r);
    const std::uint32_t got = r.U32();
    // The reply must carry one id per name: for 3 names, a reply announcing 2 is refused before
    // any id is stored.
    if (r.Failed() || got != count) return RPC_E_DISCONNECTED;
    // Ids are stored even when hr is a failure, so what the reply says about the single names
    // reaches the caller along with the error.
    for (UINT i = 0; i < count; ++i) ids[i] = r.I32();
    return hr;
  }

  // Sends the arguments in the order of rgvarg, then reads result code, result, by-reference
  // values, exception, argument index and error information. Each part must be read even if the
  // caller did not ask for it, because the next one starts where it ends. A malformed reply gives
  // RPC_E_DISCONNECTED.
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    if (!params) return E_INVALIDARG;
    if (params->cArgs > proto::kMaxArgs || params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    auto w = Link::Message(proto::Kind::Invoke);
    w.U32(m_id);
    w.I32(id);
    w.U32(lcid);
    w.U16(flags);
    w.U32(params->cArgs);
    for (UINT i = 0; i < params->cArgs; ++i) {
      // Encoding happens before anything is sent, so an argument that cannot travel fails the call
      // locally, with its position in argErr, and the remote object sees nothing of it.
      const HRESULT hr = WriteVariant(w, params->rgvarg[i], *m_link);
      if (FAILED(hr)) {
        if (argErr) *argErr = i;
        return hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
      }
    }
    w.U32(params->cNamedArgs);
    for (UINT i = 0; i < params->cNamedArgs; ++i) w.I32(params->rgdispidNamedArgs[i]);
    w.U8(result ? 1 : 0);

    std::vector<std::uint8_t> reply;
    HRESULT hr = m_link->Call(w, &reply);
    if (FAILED(hr)) return hr;
    ipc::WireReader r(reply);
    DecodeBudget budget(m_link->MaxFrame());
    hr = ReplyResult(r);
    if (r.U8()) {
      Variant value;
      VARTYPE wire = 0;
      if (!ReadVariant(r, &value, &wire, *m_link, budget)) return RPC_E_DISCONNECTED;
      if (result) {
        // The old contents are freed first, so the caller must pass an initialised variant. Detach
        // then hands over the new value without a second owner.
        VariantClear(result);
        *result = value.Detach();
      }
    }
    const std::uint32_t outs = r.U32();
    // No more values can come back than arguments went out, and each index below must name one of
    // them: with cArgs 2, a count of 3 or an index of 2 is refused.
    if (r.Failed() || outs > params->cArgs) return RPC_E_DISCONNECTED;
    for (std::uint32_t i = 0; i < outs; ++i) {
      const std::uint32_t index = r.U32();
      Variant value;
      VARTYPE wire = 0;
      if (r.Failed() || index >= params->cArgs || !ReadVariant(r, &value, &wire, *m_link, budget)) return RPC_E_DISCONNECTED;
      // The index counts as in rgvarg, the same order in which the arguments were written.
      StoreByRef(params->rgvarg[index], &value);
    }
    if (r.U8()) {
      EXCEPINFO info{};
      info.wCode = r.U16();
      info.scode = r.I32();
      const std::string source = r.Text();
      const std::string description = r.Text();
      const std::string helpFile = r.Text();
      info.dwHelpContext = r.U32();
      // The texts are held in local strings up to this check, so a truncated reply returns before
      // any BSTR is allocated or the caller's structure touched.
      if (r.Failed()) return RPC_E_DISCONNECTED;
      if (excepInfo) {
        ClearExcepInfo(excepInfo);
        *excepInfo = info;
        // An empty text becomes a null BSTR. The strings allocated here belong to the caller.
        excepInfo->bstrSource = source.empty() ? nullptr : AllocBstr(source);
        excepInfo->bstrDescription = description.empty() ? nullptr : AllocBstr(description);
        excepInfo->bstrHelpFile = helpFile.empty() ? nullptr : AllocBstr(helpFile);
      }
    }
    const std::uint32_t badArg = r.U32();
    // The index has a meaning for these two codes only; with others argErr keeps what it held.
    if (argErr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)) *argErr = badArg;
    if (!ReadAndSetErrorInfo(r)) return RPC_E_DISCONNECTED;
    return hr;
  }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum) *ppEnum = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    // No message goes out: any interface id gets a connection point, and the remote object first
    // hears of it in Advise. Detach passes the new object's reference to the caller.
    if (!ppCP) return E_POINTER;
    *ppCP = MakeObject<RemoteConnectionPoint>(ComPtr<RemoteObject>(this), riid).Detach();
    return S_OK;
  }

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    auto w = Link::Message(proto::Kind::SupportsErrorInfo);
    w.U32(m_id);
    WriteGuid(w, riid);
    return SimpleCall(w);
  }

  // A request whose reply is only a result code.
  HRESULT SimpleCall(ipc::WireWriter& w) {
    std::vector<std::uint8_t> reply;
    HRESULT hr = m_link->Call(w, &reply);
    if (FAILED(hr)) return hr;
    ipc::WireReader r(reply);
    hr = ReplyResult(r);
    // A reply too short to hold a result code counts as a lost connection.
    return r.Failed() ? RPC_E_DISCONNECTED : hr;
  }

 private:
  // Remembers both yes and no for the life of the proxy, relying on the COM rule that an object's
  // answer for an interface does not change. The lock is dropped during the remote call so other
  // threads need not wait for it; two threads may therefore ask the same question, and each stores
  // its answer.
  bool RemoteAnswers(REFIID riid) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      auto it = m_known.find(riid);
      if (it != m_known.end()) return it->second;
    }
    auto w = Link::Message(proto::Kind::QueryInterface);
    w.U32(m_id);
    WriteGuid(w, riid);
    const HRESULT hr = SimpleCall(w);
    if (hr == RPC_E_DISCONNECTED) return false;  // not remembered: the answer is not known
    std::lock_guard<std::mutex> hold(m_lock);
    m_known[riid] = SUCCEEDED(hr);
    return SUCCEEDED(hr);
  }

  struct Less {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
  };
  std::shared_ptr<Link> m_link;
  std::uint32_t m_id;
  // Guards m_known only; the link and the id do not change after construction.
  std::mutex m_lock;
  std::map<GUID, bool, Less> m_known;
};

HRESULT RemoteConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = static_cast<IConnectionPointContainer*>(m_owner.Get());
  (*ppCPC)->AddRef();
  return S_OK;
}

HRESULT RemoteConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // The sink must answer the event interface itself. One that does not is refused here, without a
  // message.
  ComPtr<IUnknown> events;
  if (FAILED(sink->QueryInterface(m_iid, events.ReleaseAndGetVoidAddress())) || !events)
    return CONNECT_E_CANNOTCONNECT;
  auto w = Link::Message(proto::Kind::Advise);
  w.U32(m_owner->Id());
  WriteGuid(w, m_iid);
  m_owner->GetLink().WriteRef(w, events.Get(), m_iid);
  std::vector<std::uint8_t> reply;
  HRESULT hr = m_owner->GetLink().Call(w, &reply);
  if (FAILED(hr)) return hr;
  ipc::WireReader r(reply);
  hr = ReplyResult(r);
  // The cookie field is read before hr is looked at, so a reply with a failure code must carry it
  // too; otherwise the failure would turn into RPC_E_DISCONNECTED.
  const std::uint32_t got = r.U32();
  if (r.Failed()) return RPC_E_DISCONNECTED;
  if (SUCCEEDED(hr)) *cookie = got;
  return hr;
}

HRESULT RemoteConnectionPoint::Unadvise(DWORD cookie) {
  auto w = Link::Message(proto::Kind::Unadvise);
  w.U32(m_owner->Id());
  WriteGuid(w, m_iid);
  w.U32(cookie);
  return m_owner->SimpleCall(w);
}

// The server's view of a client's sink: calls go out without waiting for an answer.
class SinkProxy final : public ComObject<SinkProxy, IDispatch, IRemoteProxy> {
 public:
  SinkProxy(std::shared_ptr<Link> link, std::uint32_t id, REFIID iid) : m_link(std::move(link)), m_id(id), m_iid(iid) {}
  ~SinkProxy() override { m_link->PostRelease(m_id, 1); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The event interface is served by the IDispatch pointer, so events can be raised through
    // Invoke only. No message is needed, since the interface was fixed at construction.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, m_iid))
      *ppv = static_cast<IDispatch*>(this);
    else if (IsEqualIID(riid, IRemoteProxy::kIid))
      *ppv = static_cast<IRemoteProxy*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  Link* OwnerLink() override { return m_link.get(); }
  std::uint32_t RemoteId() override { return m_id; }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  // Names cannot be looked up at the sink; whoever raises an event must know its dispatch id.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Null params count as no arguments. Named argument ids are not sent, and the exception and
  // argument-error outputs are left alone.
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Overwrites without freeing, unlike RemoteObject::Invoke: the caller gets an empty variant,
    // and any old contents must be released beforehand.
    if (result) VariantInit(result);
    const UINT count = params ? params->cArgs : 0;
    if (count > proto::kMaxArgs) return E_INVALIDARG;
    auto w = Link::Message(proto::Kind::Event);
    w.U32(m_id);
    w.I32(id);
    w.U32(lcid);
    w.U16(flags);
    w.U32(count);
    for (UINT i = 0; i < count; ++i) {
      // Event arguments travel by value; what the sink writes back does not return.
      const HRESULT hr = WriteVariant(w, params->rgvarg[i], *m_link);
      if (FAILED(hr)) return hr;
    }
    // S_OK says that the link took the message, not that the sink ran or succeeded.
    return m_link->Post(w) ? S_OK : RPC_E_DISCONNECTED;
  }

 private:
  std::shared_ptr<Link> m_link;
  std::uint32_t m_id;
  IID m_iid;
};

}  // namespace

// The new proxy takes charge of one remote reference to id. The cast goes through IDispatch
// because RemoteObject has several IUnknown bases, and it yields the same pointer that
// QueryInterface gives for IUnknown, which COM identity comparisons depend on.
ComPtr<IUnknown> MakeObjectProxy(const std::shared_ptr<Link>& link, std::uint32_t id) {
  ComPtr<RemoteObject> proxy = MakeObject<RemoteObject>(link, id);
  return ComPtr<IUnknown>(static_cast<IDispatch*>(proxy.Get()));
}

ComPtr<IUnknown> MakeSinkProxy(const std::shared_ptr<Link>& link, std::uint32_t id, REFIID iid) {
  ComPtr<SinkProxy> proxy = MakeObject<SinkProxy>(link, id, iid);
  return ComPtr<IUnknown>(static_cast<IDispatch*>(proxy.Get()));
}

void WriteErrorInfo(ipc::WireWriter& w, HRESULT hr) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object away from the calling thread, so this must run on the
  // thread that made the failed call, before other COM work. It reports "none" with the success
  // code S_FALSE, hence the comparison with S_OK.
  if (FAILED(hr) && GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
    GUID guid{};
    Bstr source, description, helpFile;
    DWORD context = 0;
    info->GetGUID(&guid);
    info->GetSource(source.ReleaseAndGetAddressOf());
    info->GetDescription(description.ReleaseAndGetAddressOf());
    info->GetHelpFile(helpFile.ReleaseAndGetAddressOf());
    info->GetHelpContext(&context);
    w.U8(1);
    WriteGuid(w, guid);
    w.Text(source.View());
    w.Text(description.View());
    w.Text(helpFile.View());
    w.U32(context);
  } else {
    w.U8(0);
  }
}

// The return value tells whether the bytes were well formed, not whether error information was
// set. If none is present, the thread's current error object stays as it is.
bool ReadAndSetErrorInfo(ipc::WireReader& r) {
  const std::uint8_t present = r.U8();
  if (r.Failed() || present > 1) return false;
  if (!present) return true;
  const GUID guid = ReadGuid(r);
  std::string source = r.Text();
  std::string description = r.Text();
  std::string helpFile = r.Text();
  const DWORD context = r.U32();
  if (r.Failed()) return false;
  ComPtr<ICreateErrorInfo> create;
  // The fields have all been read by now, so failing to build the object costs the caller the
  // details but not the reply.
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return true;
  create->SetGUID(guid);
  create->SetSource(source.data());
  create->SetDescription(description.data());
  create->SetHelpFile(helpFile.data());
  create->SetHelpContext(context);
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  return true;
}

}  // namespace detail

void RegisterInterfaceProxy(REFIID iid, InterfaceProxyFactory factory) {
  // A null factory is ignored because the registry would take it to mean dispatch only.
  if (factory) detail::InterfaceRegistry::Instance().Add(iid, factory);
}

// Replaces a typed factory registered earlier for the same interface.
void RegisterDispatchInterface(REFIID iid) { detail::InterfaceRegistry::Instance().Add(iid, nullptr); }

}  // namespace vm::com::remote
