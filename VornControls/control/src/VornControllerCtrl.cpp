#include "VornControls/control/VornControllerCtrl.h"

#include "VornControls/control/Module.h"
#include "VornControls/control/SinkForServerEvents.h"
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/ICMRouterToServer.h"
#include "VornControls/tools/ProgressThread.h"
#include "VornServerProxy.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Guid.h"
#include "platform/com/remote/RemoteCom.h"

#include <mutex>

namespace vm::vorn {

namespace ctrl_detail {

// In process, in-process handler, local server, remote server.
constexpr DWORD kServerContext = 0x17;

// The server runs in its own program: the local-server activation and the typed proxy of its
// interface are made known to the process once, before the first creation.
void PrepareOutOfProcessServer() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        vm::com::remote::InstallLocalActivator();
        vm::com::remote::RegisterInterfaceProxy(IID_Iv5VornServer2, &CreateVornServerProxy);
    });
}

HRESULT CreateServerObject(Iv5VornServer2** out) {
    *out = nullptr;
    PrepareOutOfProcessServer();
    MULTI_QI qi{&IID_Iv5VornServer2, nullptr, S_OK};
    const HRESULT hr = CoCreateInstanceEx(CLSID_v5VornServer, nullptr, kServerContext, nullptr, 1, &qi);
    if (FAILED(hr)) return hr;
    if (FAILED(qi.hr) || !qi.pItf) {
        if (qi.pItf) qi.pItf->Release();
        return FAILED(qi.hr) ? qi.hr : E_NOINTERFACE;
    }
    *out = reinterpret_cast<Iv5VornServer2*>(qi.pItf);
    return hr;
}

}  // namespace ctrl_detail

CVornControllerCtrl::CVornControllerCtrl()
    : m_module(ThisModule().Counter()),
      m_events(GetUnknown(), this, DIID__DVornControllerEvents),
      m_propertyNotify(GetUnknown(), this, IPropertyNotifySink::kIid),
      m_serverFactory(&ctrl_detail::CreateServerObject) {
    m_sink = com::MakeObject<CSinkForServerEvents>();
    m_sink->Attach(this);
    SetConnectionPoints({&m_events, &m_propertyNotify});
    m_strControllerID = com::GuidToStringNoBraces(com::NewGuid());
}

CVornControllerCtrl::~CVornControllerCtrl() {
    DisconnectServer();
    m_pSequencer.reset();  // and with it its router
    m_pProgressThread.reset();
    m_pServer.Reset();
    m_sink->Detach();
}

HRESULT CVornControllerCtrl::ConnectServer() {
    DisconnectServer();
    com::ComPtr<Iv5VornServer2> server;
    HRESULT hr = m_serverFactory ? m_serverFactory(server.ReleaseAndGetAddressOf()) : REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
    if (!server) return E_POINTER;  // a creation that answers success without an object
    m_pServer = server;
    // A server without the event connection point still serves the members.
    com::Advise(m_pServer.Get(), DIID_Iv5VornServerEvents, m_sink->GetUnknown(), &m_dwServerCookie);
    m_bServerConnected = true;
    GetCallbackCookie();
    return hr;
}

void CVornControllerCtrl::DisconnectServer() {
    if (!m_bServerConnected) return;
    try {
        m_pServer->setNullLink();
    } catch (...) {
        // The link is being dropped either way.
    }
    com::Unadvise(m_pServer.Get(), DIID_Iv5VornServerEvents, m_dwServerCookie);
    m_dwServerCookie = 0;
    m_pServer.Reset();
    m_bServerConnected = false;
}

HRESULT CVornControllerCtrl::MakeFrontLink(std::unique_ptr<CICMRouter> router, BOOL connect) {
    HRESULT hr = S_OK;
    if (connect) {
        if (!m_bServerConnected) {
            hr = ConnectServer();
            if (FAILED(hr)) return hr;  // the given router goes; the current link stays
        }
    } else {
        DisconnectServer();
    }
    // Without a server (a disconnect) every transaction of this router answers 1127.
    if (!router) router = std::make_unique<CICMRouterToServer>(m_pServer.Get());
    m_pSequencer.reset();
    auto sequencer = std::make_unique<CICMFrontSequencer>(std::move(router));
    sequencer->SetRetryCallback(&CVornControllerCtrl::OnMoveBufferFull, this);
    m_pSequencer = std::move(sequencer);
    return hr;
}

HRESULT CVornControllerCtrl::MakeK7Link(int32_t linkKind) {
    HRESULT hr = S_OK;
    if (!m_bServerConnected) {
        hr = ConnectServer();
        if (FAILED(hr)) return hr;  // the current link stays
    }
    // A drive is reached only through the server's Modbus link.
    auto router = std::make_unique<CICMRouterToServer>(m_pServer.Get());
    m_pSequencer.reset();
    m_pSequencer = std::make_unique<CICMK7Sequencer>(linkKind, std::move(router));
    return hr;
}

void CVornControllerCtrl::GetCallbackCookie() {
    if (!m_pServer) return;
    LONG cookie = m_lCallbackCookie;
    if (SUCCEEDED(m_pServer->getCallbackCookie(&cookie))) m_lCallbackCookie = cookie;
}

int16_t CVornControllerCtrl::OnMoveBufferFull(void* userData) {
    VARIANT_BOOL retry = VARIANT_TRUE;
    if (auto* control = static_cast<CVornControllerCtrl*>(userData)) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BYREF | VT_BOOL;
        arg.pboolVal = &retry;
        control->FireEvent(kEvMoveBufferFull, com::CallArgs(&arg, 1));
    }
    return retry != 0 ? 1 : 0;
}

void CVornControllerCtrl::FireEvent(DISPID id, com::CallArgs args) { m_events.Fire(id, args); }

void CVornControllerCtrl::SetProgressThread(std::unique_ptr<CProgressThread> thread) {
    m_pProgressThread = std::move(thread);
}

api::ControllerLinks CVornControllerCtrl::Links() const { return {m_pSequencer.get(), m_pServer.Get()}; }

}  // namespace vm::vorn

namespace vm::vorn::api {

// The forwarding members reach the control through the object the dispatch table hands them.
ControllerLinks GetControllerLinks(void* control) { return static_cast<CVornControllerCtrl*>(control)->Links(); }

}  // namespace vm::vorn::api
