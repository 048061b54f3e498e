#include "VELDMARK/shell/automation/AutomationServer.h"

#include <atomic>
#include <string>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/shell/automation/VeldmarkObj.h"
#include "platform/com/ClassTable.h"
#include "platform/com/remote/Activation.h"
#include "platform/com/remote/ClientWindows.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"

namespace veld {

namespace automation_server_detail {

std::atomic<AutomationServer*> g_server{nullptr};

// How often a program no client has reached yet looks again while a client is connected.
constexpr std::uint32_t kClientWatchRecheckMs = 1000;

// The served face of the object: logs who calls what, then hands the call to the UI thread's
// copy. Runs on the channel's worker threads.
class LoggedDispatch final : public vm::com::ComObject<LoggedDispatch, IDispatch> {
 public:
  explicit LoggedDispatch(vm::com::ComPtr<IDispatch> target) : target_(std::move(target)) {}

  HRESULT GetTypeInfoCount(UINT* count) override { return target_->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return target_->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return target_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argErr) override {
    const std::string_view name = CVELDMARKObj::MemberName(id);
    const std::string argument = params != nullptr && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR
                                     ? std::string(vm::com::BstrView(params->rgvarg[0].bstrVal))
                                     : std::string();
    const auto peer = vm::com::remote::CallingClientCredentials();
    LogPrintf(LOG_VERBOSE, "Automation: %.*s%s%s%s (flags %u) by process %ld, user %lu",
              static_cast<int>(name.size()), name.empty() ? "?" : name.data(), argument.empty() ? "" : " '",
              argument.c_str(), argument.empty() ? "" : "'", static_cast<unsigned>(flags),
              peer ? static_cast<long>(peer->pid) : -1L, peer ? static_cast<unsigned long>(peer->uid) : 0UL);
    return target_->Invoke(id, riid, lcid, flags, params, result, info, argErr);
  }

 private:
  vm::com::ComPtr<IDispatch> target_;
};

}  // namespace automation_server_detail

using namespace automation_server_detail;

vm::com::remote::LocalClassRegistration VeldmarkClassRegistration() {
  vm::com::remote::LocalClassRegistration entry;
  entry.progId = kVeldmarkProgId;
  entry.versionIndependentProgId = kVeldmarkProgId;
  entry.description = kVeldmarkDisplayName;
  entry.exeName = "veldmark";
  return entry;
}

bool HandleRegistrationSwitch(const std::vector<std::string>& args, int* exitCode) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    line += arg;
  }
  const vm::com::remote::ServerCommand command = vm::com::remote::ParseServerCommandLine(line);
  if (command == vm::com::remote::ServerCommand::Run) return false;
  // One change of the store: all of the class's keys or none.
  const HRESULT hr = vm::com::ChangeClassesAtOnce([&] {
    if (command == vm::com::remote::ServerCommand::Register)
      return vm::com::remote::RegisterLocalServerClass(CLSID_VELDMARKObj, VeldmarkClassRegistration(),
                                                       vm::sys::ExecutablePath().string());
    return vm::com::remote::UnregisterLocalServerClass(CLSID_VELDMARKObj, VeldmarkClassRegistration());
  });
  *exitCode = SUCCEEDED(hr) ? 0 : 1;
  return true;
}

bool HasEmbeddingSwitch(const std::vector<std::string>& args) {
  for (const std::string& text : args) {
    const std::string_view arg = text;
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && vm::sys::EqualsNoCase(arg.substr(1), "Embedding"))
      return true;
  }
  return false;
}

AutomationServer::AutomationServer(CMyFactory& factory, std::shared_ptr<vm::com::Apartment> ui)
    : factory_(factory), ui_(std::move(ui)) {}

AutomationServer::~AutomationServer() { Stop(); }

HRESULT AutomationServer::Create(REFIID riid, void** ppv) {
  AutomationServer* server = g_server.load();
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (server == nullptr) return CO_E_SERVER_STOPPING;
  return server->accepting_.load() ? server->CreateOnUiThread(riid, ppv) : RPC_E_SERVERCALL_RETRYLATER;
}

HRESULT AutomationServer::CreateOnUiThread(REFIID riid, void** ppv) {
  // The object is made, handed out and let go of on the UI thread only.
  vm::com::ComPtr<IDispatch> proxy;
  const HRESULT hr = ui_->Run([&] {
    vm::com::ComPtr<IDispatch> object;
    const HRESULT made = factory_.CreateInstance(IID_IDispatch, object.ReleaseAndGetVoidAddress());
    if (FAILED(made)) return made;
    return vm::com::MarshalDispatch(object.Get(), ui_, proxy.ReleaseAndGetAddressOf());
  });
  if (FAILED(hr)) return hr;
  vm::com::ComPtr<LoggedDispatch> logged = vm::com::MakeObject<LoggedDispatch>(std::move(proxy));
  return logged->QueryInterface(riid, ppv);
}

void AutomationServer::Start() {
  if (module_ != nullptr) return;
  vm::com::remote::LocalServerOptions options;
  options.pauseMs = 100;
  module_ = std::make_unique<vm::com::remote::LocalServerModule>(
      std::vector<vm::com::remote::LocalServerClass>{{CLSID_VELDMARKObj, &AutomationServer::Create,
                                                      VeldmarkClassRegistration()}},
      options);
  // The program's own lock: the server never ends for want of clients.
  module_->Lock();
  g_server.store(this);
  thread_ = std::thread([module = module_.get()] {
    if (module->Run() != 0)
      LogPrintf(LOG_WARNING, "Automation: \"%s\" is not served (another program serves it, or the "
                "runtime folder cannot be used)", kVeldmarkProgId);
  });
}

void AutomationServer::Accept() {
  Start();
  accepting_.store(true);
}

void AutomationServer::EndIfNoClientComes() {
  if (module_ == nullptr || clientWatch_.joinable()) return;
  clientWatch_ = std::thread([this] {
    // Every client that waited for this start has given up by then: it began waiting before the
    // program started, and the program answers from now on.
    std::uint32_t waitMs = vm::ipc::ActivationOptions{}.startTimeoutMs;
    while (!stopClientWatch_.Wait(waitMs)) {
      // A client that reached the program may still be making its object, or may have made it.
      if (module_->Connections() == 0) {
        ui_->Run([this] {
          factory_.NoClientCame();
          return S_OK;
        });
        return;
      }
      waitMs = kClientWatchRecheckMs;
    }
  });
}

void AutomationServer::Stop() {
  if (module_ == nullptr) return;
  stopClientWatch_.Set();
  if (clientWatch_.joinable()) clientWatch_.join();
  AutomationServer* self = this;
  g_server.compare_exchange_strong(self, nullptr);
  accepting_.store(false);
  module_->Quit();
  if (thread_.joinable()) thread_.join();
  module_.reset();
}

}  // namespace veld
