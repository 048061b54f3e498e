// The members that belong to the control object itself: its identity and progress setting, the
// server's presence and version, the event-handler installations, command batches and raw ICM
// requests, and the server's progress for this control.
#include <bit>
#include <cstring>

#include "VornControls/control/ServerWindowMessages.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/ServerICM.h"
#include "VornControls/tools/ProgressThread.h"
#include "common/host/HostErrors.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn {

namespace members_detail {

constexpr DISPID kDispidShowProgressDialogs = 1;

constexpr int16_t kErrUnableToLocateTavrix = 1014;
constexpr int16_t kErrFunctionNotAvailable = 66;
constexpr int16_t kErrBusHandlerNotSupported = 17;
// The locale in which the server's method names are asked for.
constexpr LCID kServerNameLocale = 2048;

// The host code a server result carries, or -1 when it is no server error.
int ServerErrorCode(HRESULT hr) {
    if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) != 0x80040000u) return -1;
    const auto low = static_cast<int16_t>(static_cast<uint32_t>(hr) & 0xFFFF);
    return low >= 512 ? low - 512 : -1;
}

}  // namespace members_detail

Iv5VornServer2& CVornControllerCtrl::RequireServer() {
    if (!m_pServer) ThrowDispatchError(host::kErrNoLink);
    return *m_pServer;
}

CServerICM& CVornControllerCtrl::RequireSequencer() {
    if (!m_pSequencer) ThrowDispatchError(host::kErrNoLink);
    return *m_pSequencer;
}

bool CVornControllerCtrl::ServerSupportsMethod(const char* name) {
    DISPID id = DISPID_UNKNOWN;
    return SUCCEEDED(com::GetIDOfName(m_pServer.Get(), name, &id, members_detail::kServerNameLocale));
}

void CVornControllerCtrl::SetShowProgressDialogs(BOOL show) {
    m_bShowProgressDialogs = show;
    SetModifiedFlag();
    BoundPropertyChanged(members_detail::kDispidShowProgressDialogs);
}

bool CVornControllerCtrl::GetControllerPresent() {
    Iv5VornServer2& server = RequireServer();
    const HRESULT hr = server.getControllerPresent();
    if (hr == S_OK) return true;
    // No controller at the server's link answers FALSE; every other failure is raised (a failure
    // that is no server error by its result).
    if (members_detail::ServerErrorCode(hr) == members_detail::kErrUnableToLocateTavrix) return false;
    CheckServerHResult(hr);
    return true;
}

BSTR CVornControllerCtrl::GetServerVersion() {
    Iv5VornServer2& server = RequireServer();
    if (!ServerSupportsMethod("getServerVersion")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    BSTR version = nullptr;
    const HRESULT hr = server.getServerVersion(&version);
    if (hr != S_OK) {
        SysFreeString(version);
        CheckServerHResult(hr);
        return nullptr;
    }
    return version;
}

SHORT CVornControllerCtrl::GetVXLErrorOffsetGlobal() const { return vm::vorn::GetVXLErrorOffsetGlobal(); }

void CVornControllerCtrl::SetVXLErrorOffsetGlobal(SHORT offset) { vm::vorn::SetVXLErrorOffsetGlobal(offset); }

void CVornControllerCtrl::InstallEventHandler(SHORT kind, BOOL install) {
    Iv5VornServer2& server = RequireServer();
    CheckServerHResult(server.installEventXXXHandler(kind, static_cast<VARIANT_BOOL>(install)));
}

void CVornControllerCtrl::InstallBusEventHandler(BOOL install) {
    InstallEventHandler(2, install);
    // Links without the second bus event kind answer 66 or 17: the first installation stands.
    // Compared on the host code, so that the container's error offset does not change the outcome.
    const HRESULT hr = RequireServer().installEventXXXHandler(3, static_cast<VARIANT_BOOL>(install));
    const int code = members_detail::ServerErrorCode(hr);
    if (code == members_detail::kErrFunctionNotAvailable || code == members_detail::kErrBusHandlerNotSupported) return;
    CheckServerHResult(hr);
}

void CVornControllerCtrl::InstallUSBDeviceChangedHandler(LONG hWnd, LONG* phNotification) {
    Iv5VornServer2& server = RequireServer();
    if (!ServerSupportsMethod("installUSBDeviceChangedHandler")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    // The server tells the window of its device's removal through this process.
    DeliverServerWindowMessages();
    CheckServerHResult(server.installUSBDeviceChangedHandler(hWnd, phNotification));
}

VARIANT CVornControllerCtrl::MultipleCommandsExecute(LONG nFlags) {
    CServerICM& sequencer = RequireSequencer();
    com::Variant results;
    const int16_t code = sequencer.MultipleCommandsExecute(nFlags, &results);
    if (code != 0) ThrowDispatchError(code);
    return results.Detach();
}

void CVornControllerCtrl::TransmitICMCommand(const VARIANT& vFrontStruct, VARIANT* pvInOut) {
    CServerICM& sequencer = RequireSequencer();
    com::Variant header(vFrontStruct);
    const int16_t code = sequencer.TransmitICMCommand(&header, pvInOut);
    if (code == host::kErrNotAvailableOnPlatform) {
        // The front sequencer sends raw requests through the server only.
        Iv5VornServer2& server = RequireServer();
        CheckServerHResult(server.transmitICMCommand(header, pvInOut, 0));
        return;
    }
    if (code != 0) ThrowDispatchError(code);
}

BOOL CVornControllerCtrl::OnPercentage(LONG lID, FLOAT fValue) {
    if (lID != m_lCallbackCookie || !m_pProgressThread) return FALSE;
    const BOOL cancel = m_pProgressThread->PostPercent(std::bit_cast<uint32_t>(fValue));
    if (cancel && m_pServer) m_pServer->cancelFunction();
    return cancel;
}

BOOL CVornControllerCtrl::OnFirmwareProgress(LONG lID, SHORT nCode, FLOAT fPercentage) {
    if (lID != m_lCallbackCookie || !m_pProgressThread) return FALSE;
    const BOOL cancel = m_pProgressThread->PostStage(nCode, std::bit_cast<uint32_t>(fPercentage));
    if (cancel && m_pServer) m_pServer->cancelFunction();
    return cancel;
}

}  // namespace vm::vorn
