/*
 * Plays both ends of the control's conversations in tests. The server double answers calls from
 * result fields a test can set and records what it was asked. A K7 link chooses a drive model by
 * name; Modbus frames then go to that model until the link fails, changes or is dropped. The event
 * recorder sits on the other side and keeps the events the control fires, with their arguments.
 */
#include "ControllerServerDouble.h"

#include "VornControls/protocol/testing/K7DriveServer.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {

ControllerServerDouble::ControllerServerDouble() : m_events(GetUnknown(), &m_container, DIID_Iv5VornServerEvents) {
    m_container.Points({&m_events});
}

ControllerServerDouble::~ControllerServerDouble() = default;

// The container is a member, not a base class, so it is offered here. The reference is counted on
// the whole double, which the container lives inside.
HRESULT ControllerServerDouble::QueryInterfaceExtra(REFIID riid, void** ppv) {
    if (!IsEqualIID(riid, IID_IConnectionPointContainer)) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPointContainer*>(&m_container);
    AddRef();
    return S_OK;
}

HRESULT ControllerServerDouble::getServerVersion(BSTR* pbstrVersion) {
    if (versionResult != S_OK) return versionResult;
    *pbstrVersion = vm::com::AllocBstr(version);
    return S_OK;
}

// The call is recorded before its result is chosen, so a refused installation shows up in installs
// too. An enumeration without an entry succeeds.
HRESULT ControllerServerDouble::installEventXXXHandler(SHORT nEnumeration, VARIANT_BOOL bInstall) {
    installs.emplace_back(nEnumeration, bInstall);
    auto it = installResults.find(nEnumeration);
    return it == installResults.end() ? S_OK : it->second;
}

HRESULT ControllerServerDouble::installUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification) {
    usbHandlerWindows.push_back(hWnd);
    if (phNotification) *phNotification = 77;
    return S_OK;
}

HRESULT ControllerServerDouble::getCallbackCookie(LONG* plCookie) {
    *plCookie = callbackCookie;
    return S_OK;
}

// A result set for this name wins over the general linkResult. A failure also clears the earlier
// link: after "gone" answers E_FAIL, k7Link is empty and no longer names the previous drive.
HRESULT ControllerServerDouble::setK7USBLink(BSTR name) {
    const std::string text = name ? name : "";
    linkCalls.push_back("setK7USBLink(" + text + ")");
    const auto result = k7LinkResults.find(text);
    const HRESULT hr = result == k7LinkResults.end() ? linkResult : result->second;
    k7Link = SUCCEEDED(hr) ? text : std::string();
    return hr;
}

HRESULT ControllerServerDouble::transmitICMModbus(VARIANT* pvPacket) {
    const auto drive = k7Drives.find(k7Link);
    if (drive == k7Drives.end()) return FakeVornServer::transmitICMModbus(pvPacket);
    return AnswerK7Frame(drive->second, pvPacket, frames);
}

HRESULT ControllerServerDouble::setNullLink() {
    k7Link.clear();
    ++nullLinks;
    return S_OK;
}

HRESULT ControllerServerDouble::cancelFunction() {
    ++cancels;
    return S_OK;
}

HRESULT ControlEventRecorder::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT ControlEventRecorder::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

HRESULT ControlEventRecorder::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    Event e{id, {}};
    // DISPPARAMS holds arguments last to first, so counting down restores the declared order: with
    // three arguments it reads rgvarg[2], [1], [0].
    for (UINT i = params->cArgs; i-- > 0;) e.args.emplace_back(params->rgvarg[i]);
    // This event expects an answer: the recorder writes retry through the caller's pointer, after
    // checking that the argument really is a BOOL by reference.
    if (id == kEvMoveBufferFull && params->cArgs == 1 && params->rgvarg[0].vt == (VT_BYREF | VT_BOOL))
        *params->rgvarg[0].pboolVal = retry;
    events.push_back(std::move(e));
    return S_OK;
}

HRESULT ControlEventRecorder::QueryInterfaceExtra(REFIID riid, void** ppv) {
    if (!IsEqualIID(riid, DIID__DVornControllerEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

}  // namespace vm::vorn::testing
