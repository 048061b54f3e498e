#include "v5VXLServer/server/VornServerObject.h"

#include <utility>

#include "ClientMotion.h"
#include "ServerObjectDetail.h"
#include "platform/com/ClassTable.h"
#include "v5VXLServer/server/LinkFactory.h"
#include "v5VXLServer/server/ServerModule.h"

namespace vm::vxl {

Cv5VornServer::Cv5VornServer() : Cv5VornServer(DefaultLinkFactory()) {}

Cv5VornServer::Cv5VornServer(CLinkFactory& factory)
    : m_factory(factory), m_events(GetUnknown(), this, DIID_Iv5VornServerEvents) {
    SetConnectionPoints({&m_events});
    CServerModule::Lock();
}

Cv5VornServer::~Cv5VornServer() {
    CServerModule::Unlock();
    releaseDrivePlugin();
    std::unique_ptr<CServerAbstract> link;
    {
        host::CTakeMutex hold(&m_ServerMutex, true);
        link.reset(m_pLink);
        m_pLink = nullptr;
    }
    leaveController(link);
    // The link's destructor closes its device and ends its threads; they may still call back
    // into this object, which is whole until the link is gone.
    link.reset();
}

HRESULT Cv5VornServer::Create(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    com::ComPtr<Cv5VornServer> object = com::MakeObject<Cv5VornServer>();
    return object->QueryInterface(riid, ppv);
}

HRESULT Cv5VornServer::InterfaceSupportsErrorInfo(REFIID riid) {
    return IsEqualIID(riid, IID_Iv5VornServer) ? S_OK : S_FALSE;
}

HRESULT Cv5VornServer::HostError(int16_t code) {
    if (code == 0) return S_OK;
    std::string source;
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(CLSID_v5VornServer, &progId)) && progId) {
        source = progId;
        CoTaskMemFree(progId);
    }
    return com::ReportError(com::HostErrorToHResult(code), IID_Iv5VornServer, source, host::ErrorText(code));
}

CServerAbstract* Cv5VornServer::CurrentLink() {
    host::CTakeMutex hold(&m_ServerMutex, true);
    return m_pLink;
}

bool Cv5VornServer::HasDrivePlugin() { return static_cast<bool>(drivePlugin()); }

com::ComPtr<IDrivePlugin> Cv5VornServer::drivePlugin() {
    std::lock_guard<std::mutex> hold(m_pluginLock);
    return m_pDrivePlugin;
}

void Cv5VornServer::releaseDrivePlugin() {
    com::ComPtr<IDrivePlugin> old;
    {
        std::lock_guard<std::mutex> hold(m_pluginLock);
        old = std::move(m_pDrivePlugin);
        m_pDrivePlugin = nullptr;
    }
    // Released outside the lock: the plug-in may call back into the server as it goes.
}

void Cv5VornServer::replaceLink(std::unique_ptr<CServerAbstract> link) {
    // A plug-in never stays with a link it was not loaded for.
    releaseDrivePlugin();
    std::unique_ptr<CServerAbstract> old;
    {
        host::CTakeMutex hold(&m_ServerMutex, true);
        old.reset(m_pLink);
        m_pLink = nullptr;
    }
    leaveController(old);
    // Outside the mutex: a destructor that waits for its own threads must not hold up the calls
    // that already wait for the mutex (they find no link and answer 1127).
    old.reset();
    host::CTakeMutex hold(&m_ServerMutex, true);
    m_pLink = link.release();
    if (m_pLink) {
        m_pLink->attachServer(this);
        m_motionOwner = CClientMotion::CallingOwner(this);
        m_motionKey = CClientMotion::ControllerKey(*m_pLink);
        CClientMotion::Instance().Attach(m_motionOwner, m_motionKey);
    }
}

void Cv5VornServer::leaveController(std::unique_ptr<CServerAbstract>& link) {
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!link || m_motionKey.empty()) return;
    CClientMotion::Instance().Detach(m_motionOwner, std::exchange(m_motionKey, std::string()), link);
}

HRESULT Cv5VornServer::getMotionStoppedForGoneHost(SHORT nAxis, VARIANT_BOOL* pbStopped) {
    if (!pbStopped) return E_POINTER;
    *pbStopped = VARIANT_FALSE;
    if (nAxis < 0) return E_INVALIDARG;
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (!m_pLink) return HostError(host::kErrNoLink);
    // A client of this server that went away, or a program with a handle of its own on the card.
    bool stopped = CClientMotion::Instance().StoppedForGoneHost(m_motionKey, static_cast<uint16_t>(nAxis));
    bool driver = false;
    if (!stopped && m_pLink->getMotionStoppedForGoneHost(nAxis, &driver) == 0) stopped = driver;
    *pbStopped = stopped ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Cv5VornServer::installBuilt(CLinkFactory::Result built) {
    if (!built.link && built.error != 0) return HostError(built.error);
    replaceLink(std::move(built.link));
    return S_OK;
}

}  // namespace vm::vxl
