/*
 * Creates COM objects that live in another process. A class id leads through the registry to a
 * server command and through the runtime folder to a socket; a table of links then gives an open
 * connection or makes one, starting the server if need be. Creation goes either straight over that
 * link or through a class factory that stays with the link it was given. The table holds links
 * weakly, so it keeps no connection alive by itself.
 */
#include "Link.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"
#include "platform/com/remote/Activation.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

#include <atomic>
#include <map>
#include <mutex>

namespace vm::com::remote {

namespace {

// The open connections of this process, one per server socket; a connection lives while any
// proxy of it does.
class ClientLinks {
 public:
  static ClientLinks& Instance() {
    static ClientLinks* links = new ClientLinks;  // outlives static objects that release proxies
    return *links;
  }

  std::shared_ptr<detail::Link> Get(const std::filesystem::path& socket, const ipc::ServerLaunch& launch,
                                    REFCLSID clsid, std::string* error) {
    // Held while connecting and starting too, so two threads that want the same server cannot both
    // miss the entry and open two connections. Requests for other servers wait meanwhile.
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_links.find(socket.string());
    if (it != m_links.end()) {
      if (auto link = it->second.lock(); link && link->IsOpen()) return link;
      m_links.erase(it);
    }
    ipc::ActivationOptions options;
    options.startLockName = "com-activate-" + GuidToStringNoBraces(clsid);
    ipc::UniqueFd fd = ipc::ConnectOrStart(socket, launch, options, error);
    if (!fd.Valid()) return nullptr;
    auto link = detail::Link::Make(ipc::Channel::Make(std::move(fd)), detail::Link::Side::Client);
    link->Start();
    m_links[socket.string()] = link;
    return link;
  }

  // Compares the link itself, not the path: if another thread has already put a newer link under
  // the same socket, that one stays.
  void Forget(const std::shared_ptr<detail::Link>& link) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_links.begin(); it != m_links.end(); ++it)
      if (it->second.lock() == link) {
        m_links.erase(it);
        return;
      }
  }

  std::size_t Open() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::size_t open = 0;
    for (auto& [path, weak] : m_links)
      if (auto link = weak.lock(); link && link->IsOpen()) ++open;
    return open;
  }

 private:
  std::mutex m_lock;
  std::map<std::string, std::weak_ptr<detail::Link>> m_links;
};

// The user's own classes are looked up first, and ClassesRoot only when the key is absent there. A
// key that exists without a usable command therefore does not fall through to the second place.
std::optional<std::string> LocalServerCommand(REFCLSID clsid) {
  const std::string path = "CLSID\\" + GuidToString(clsid) + "\\LocalServer32";
  auto key = profile::RegKey::Open(profile::Hive::CurrentUser, "Software\\Classes\\" + path);
  if (!key) key = profile::RegKey::Open(profile::Hive::ClassesRoot, path);
  if (!key) return std::nullopt;
  return key->GetString("");
}

}  // namespace

std::filesystem::path SocketPathForClass(REFCLSID clsid, std::string* error) {
  const auto folder = sys::RuntimeSubFolder("com", error);
  if (folder.empty()) return {};
  return folder / (GuidToStringNoBraces(clsid) + ".sock");
}

namespace {

// Asks the server at the other end of link for a new object.
HRESULT CreateOnLink(const std::shared_ptr<detail::Link>& link, REFCLSID clsid, REFIID riid, void** ppv) {
  auto w = detail::Link::Message(proto::Kind::CreateObject);
  detail::WriteGuid(w, clsid);
  detail::WriteGuid(w, riid);
  std::vector<std::uint8_t> reply;
  HRESULT hr = link->Call(w, &reply);
  if (FAILED(hr)) return hr;
  ipc::WireReader r(reply);
  hr = r.I32();
  ComPtr<IUnknown> object;
  // The reply is a result followed by a reference, and the reference is read even when the result
  // is a failure, so that the whole frame is checked. A bad reference or leftover bytes close the
  // link for all its users.
  if (!link->ReadRef(r, IID_IUnknown, object.ReleaseAndGetAddressOf()) || !r.AtEnd()) {
    link->Close(ipc::CloseReason::Malformed);
    return RPC_E_DISCONNECTED;
  }
  if (FAILED(hr)) return hr;
  return object ? object->QueryInterface(riid, ppv) : E_UNEXPECTED;
}

struct ServerAddress {
  ipc::ServerLaunch launch;
  std::filesystem::path socket;
};

HRESULT FindServer(REFCLSID clsid, ServerAddress* out) {
  const auto command = LocalServerCommand(clsid);
  if (!command || command->empty()) return REGDB_E_CLASSNOTREG;
  out->launch = ipc::ParseServerCommand(*command);
  // The customary COM switch that tells a server it was started for activation and not by a user.
  out->launch.args.push_back("-Embedding");
  out->socket = SocketPathForClass(clsid);
  return out->socket.empty() ? CO_E_SERVER_EXEC_FAILURE : S_OK;
}

// The class object of a local server's class: creates objects and takes locks over its
// connection.
class RemoteClassFactory final : public ComObject<RemoteClassFactory, IClassFactory> {
 public:
  RemoteClassFactory(std::shared_ptr<detail::Link> link, REFCLSID clsid) : m_link(std::move(link)), m_clsid(clsid) {}
  ~RemoteClassFactory() override {
    // Locks this object still holds go with it, as they would with its process.
    while (m_locks-- > 0) SendLock(false);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateOnLink(m_link, m_clsid, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (!lock && m_locks == 0) return S_OK;
    const HRESULT hr = SendLock(lock != FALSE);
    // Counts only what the server accepted, since the destructor sends one unlock for each lock
    // left: two locks and one unlock leave 1, so one more goes out.
    if (SUCCEEDED(hr)) m_locks += lock ? 1 : -1;
    return hr;
  }

 private:
  HRESULT SendLock(bool lock) {
    auto w = detail::Link::Message(proto::Kind::LockServer);
    w.U8(lock ? 1 : 0);
    std::vector<std::uint8_t> reply;
    HRESULT hr = m_link->Call(w, &reply);
    if (FAILED(hr)) return hr;
    ipc::WireReader r(reply);
    hr = r.I32();
    return r.AtEnd() ? hr : RPC_E_DISCONNECTED;
  }

  std::shared_ptr<detail::Link> m_link;
  CLSID m_clsid;
  std::atomic<LONG> m_locks{0};
};

}  // namespace

// Makes up to four attempts, and repeats only for a stopping server or a broken connection; other
// results go to the caller at once.
HRESULT CreateLocalInstance(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ServerAddress server;
  HRESULT hr = FindServer(clsid, &server);
  if (FAILED(hr)) return hr;
  // A server that is ending refuses new objects; the next attempt reaches (or starts) its successor.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string error;
    auto link = ClientLinks::Instance().Get(server.socket, server.launch, clsid, &error);
    if (!link) return ReportError(CO_E_SERVER_EXEC_FAILURE, riid, server.launch.program.string(), error);
    hr = CreateOnLink(link, clsid, riid, ppv);
    if (hr != CO_E_SERVER_STOPPING && hr != RPC_E_DISCONNECTED) return hr;
    // A stopping server's link can still be open, and Get would hand it out again; forgetting it
    // makes the next attempt connect anew.
    ClientLinks::Instance().Forget(link);
  }
  return hr;
}

// Does not retry, as no object is asked of the server yet. The factory keeps this link, so once
// the link closes, its calls fail with RPC_E_DISCONNECTED and the caller needs a new class object.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ServerAddress server;
  const HRESULT hr = FindServer(clsid, &server);
  if (FAILED(hr)) return hr;
  std::string error;
  auto link = ClientLinks::Instance().Get(server.socket, server.launch, clsid, &error);
  if (!link) return ReportError(CO_E_SERVER_EXEC_FAILURE, riid, server.launch.program.string(), error);
  return MakeObject<RemoteClassFactory>(link, clsid)->QueryInterface(riid, ppv);
}

void InstallLocalActivator() {
  SetLocalActivator(&CreateLocalInstance);
  SetLocalClassObjectActivator(&GetLocalClassObject);
}

std::size_t OpenServerConnections() { return ClientLinks::Instance().Open(); }

}  // namespace vm::com::remote
