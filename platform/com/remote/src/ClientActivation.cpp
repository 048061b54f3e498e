#include "Link.h"
#include "platform/com/remote/Activation.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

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

HRESULT CreateLocalInstance(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const auto command = LocalServerCommand(clsid);
  if (!command || command->empty()) return REGDB_E_CLASSNOTREG;
  ipc::ServerLaunch launch = ipc::ParseServerCommand(*command);
  launch.args.push_back("-Embedding");
  const auto socket = SocketPathForClass(clsid);
  if (socket.empty()) return CO_E_SERVER_EXEC_FAILURE;

  // A server that is ending refuses new objects; the next attempt reaches (or starts) its successor.
  HRESULT hr = CO_E_SERVER_EXEC_FAILURE;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string error;
    auto link = ClientLinks::Instance().Get(socket, launch, clsid, &error);
    if (!link) return CO_E_SERVER_EXEC_FAILURE;
    auto w = detail::Link::Message(proto::Kind::CreateObject);
    detail::WriteGuid(w, clsid);
    detail::WriteGuid(w, riid);
    std::vector<std::uint8_t> reply;
    hr = link->Call(w, &reply);
    if (SUCCEEDED(hr)) {
      ipc::WireReader r(reply);
      hr = r.I32();
      ComPtr<IUnknown> object;
      if (!link->ReadRef(r, IID_IUnknown, object.ReleaseAndGetAddressOf()) || !r.AtEnd()) {
        link->Close(ipc::CloseReason::Malformed);
        return RPC_E_DISCONNECTED;
      }
      if (SUCCEEDED(hr)) return object ? object->QueryInterface(riid, ppv) : E_UNEXPECTED;
    }
    if (hr != CO_E_SERVER_STOPPING && hr != RPC_E_DISCONNECTED) return hr;
    ClientLinks::Instance().Forget(link);
  }
  return hr;
}

void InstallLocalActivator() { SetLocalActivator(&CreateLocalInstance); }

std::size_t OpenServerConnections() { return ClientLinks::Instance().Open(); }

}  // namespace vm::com::remote
