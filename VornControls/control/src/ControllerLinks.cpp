// The link members: each replaces the control's sequencer and the router under it, and tells the
// host communication server which link to open.
#include "VornControls/control/VornControllerCtrl.h"

#include "platform/com/OleException.h"
#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/ICMK7Sequencer.h"
#include "VornControls/protocol/ICMRouterDCF.h"
#include "VornControls/protocol/ICMRouterToTVXPCI.h"
#include "VornControls/protocol/RouterErrors.h"
#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace links_detail {

constexpr int16_t kErrModbusNode = 1189;  // "Modbus node address incorrect"
constexpr int16_t kErrNodeNotFound = 1169;  // "Node not found"
constexpr LONG kK7ProductId = 2;          // the USB product of K7 drives

// A BOOL may be any nonzero value, while VARIANT_TRUE is -1. An open flag of 1 therefore becomes
// -1 for the server.
VARIANT_BOOL OpenFlag(BOOL open) { return open ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace links_detail

// Writes out a DCF recording before its router is replaced. Each link member calls this ahead of
// making its new sequencer, since the recording lives in the old one.
void CVornControllerCtrl::SaveRecordingLink() {
    auto* sequencer = dynamic_cast<CICMSequencer*>(m_pSequencer.get());
    // Both casts give null when the current link is of another kind, for example a K7 sequencer or
    // a different router, and the save is then skipped.
    auto* recording = sequencer ? dynamic_cast<CICMRouterToDCF*>(sequencer->GetRouter()) : nullptr;
    // A failure is reported once; the next link member then replaces the recording.
    if (recording && recording->NeedsSave() && recording->Save() != 0) ThrowDispatchError(kErrBadFile);
}

// Common first step of the front links. A null router means that the link brings no router of its
// own. The caller asks for the server only after this returns.
void CVornControllerCtrl::MakeConnectedFrontLink(std::unique_ptr<CICMRouter> router) {
    SaveRecordingLink();
    CheckServerHResult(MakeFrontLink(std::move(router), TRUE));
}

void CVornControllerCtrl::SetTavrixPCI1Link(SHORT nNodeNumber, SHORT nCardNumber) {
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setTavrixPCI1Link(nNodeNumber, nCardNumber));
}

void CVornControllerCtrl::SetTavrixPCIFastLink(SHORT nNodeNumber, SHORT nCardNumber) {
    // The server is given the same link as in SetTavrixPCI1Link. The difference is this router,
    // which is made for the card itself.
    MakeConnectedFrontLink(std::make_unique<CICMRouterToTVXPCI1>(nCardNumber));
    CheckServerHResult(RequireServer().setTavrixPCI1Link(nNodeNumber, nCardNumber));
}

void CVornControllerCtrl::SetTavrixPCI2FastLink(SHORT nNodeNumber, SHORT nCardNumber) {
    MakeConnectedFrontLink(std::make_unique<CICMRouterToTVXPCI2>(nCardNumber));
    CheckServerHResult(RequireServer().setTavrixPCI2Link(nNodeNumber, nCardNumber));
}

void CVornControllerCtrl::SetNullLink() {
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setNullLink());
}

void CVornControllerCtrl::SetSimvantaLink() {
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setSimvantaLink(0, 0));
}

void CVornControllerCtrl::SetSerialControllerLink(SHORT nType, SHORT nNode, SHORT nPort, LONG lBaudRate,
                                                  BOOL bOpenPort) {
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(
        RequireServer().setSerialControllerLink(nType, nNode, nPort, lBaudRate, links_detail::OpenFlag(bOpenPort)));
}

void CVornControllerCtrl::SetDSPControllerLink(SHORT nNode, SHORT nPort, LONG lBaudRate, BOOL bOpenPort) {
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setDSPControllerLink(nNode, nPort, lBaudRate, links_detail::OpenFlag(bOpenPort)));
}

void CVornControllerCtrl::SetOfflineDSPControllerLink(SHORT nType, LONG nVersion, SHORT nNode, SHORT nPort,
                                                      LONG lBaudRate, BOOL bOpenPort) {
    MakeConnectedFrontLink(nullptr);
    if (!ServerSupportsMethod("setOfflineDSPControllerLink")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    // The open flag is sent as 1 or 0 here, not in the -1 form that OpenFlag produces.
    CheckServerHResult(RequireServer().setOfflineDSPControllerLink(nType, nVersion, nNode, nPort, lBaudRate,
                                                                   static_cast<VARIANT_BOOL>(bOpenPort ? 1 : 0)));
}

void CVornControllerCtrl::SetUSBControllerLink(SHORT nNode) {
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setUSBControllerLink(nNode));
}

void CVornControllerCtrl::SetUSBDeviceLink(std::string_view name) {
    com::Bstr text(name);
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setUSBDeviceLink(text.Get()));
}

void CVornControllerCtrl::SetEthernetControllerLink(std::string_view name) {
    com::Bstr text(name);
    MakeConnectedFrontLink(nullptr);
    CheckServerHResult(RequireServer().setEthernetControllerLink(text.Get()));
}

void CVornControllerCtrl::SetK7SerialLink(SHORT nNode, SHORT nCommPort, LONG lBaudRate, BOOL bOpenPort) {
    // Checked before anything is touched, so node 248 or -1 raises the error and leaves the
    // current link and recording as they were.
    if (nNode < 0 || nNode > 247) ThrowDispatchError(links_detail::kErrModbusNode);
    SaveRecordingLink();
    CheckServerHResult(MakeK7Link(CICMK7Sequencer::kSerialLink));
    // The open flag goes to the server as the caller gave it.
    CheckServerHResult(
        RequireServer().setK7SerialLink(nNode, nCommPort, lBaudRate, static_cast<VARIANT_BOOL>(bOpenPort)));
}

void CVornControllerCtrl::SetK7USBDeviceLink(std::string_view name) {
    SaveRecordingLink();
    CheckServerHResult(MakeK7Link(CICMK7Sequencer::kUSBLink));
    com::Bstr text(name);
    CheckServerHResult(RequireServer().setK7USBLink(text.Get()));
}

// A negative number picks a device by its place in the list, -1 being the first. Zero or more is a
// node number, found by opening the devices in turn and asking each one.
void CVornControllerCtrl::SetK7USBLink(SHORT nNodeNumber) {
    com::Variant list;
    // The list is read before the recording is saved or the sequencer replaced, so a failed read
    // leaves both alone. Assigning through the base takes over the raw VARIANT without copying it,
    // which is right only because the variant is still empty.
    static_cast<VARIANT&>(list) = ReadK7USBDeviceList(true);  // the list's owner from here on
    SaveRecordingLink();
    CheckServerHResult(MakeK7Link(CICMK7Sequencer::kUSBLink));
    Iv5VornServer2& server = RequireServer();
    if (list.vt != (VT_ARRAY | VT_BSTR) || !list.parray) ThrowDispatchError(links_detail::kErrNodeNotFound);
    const ULONG count = com::SafeArrayTotalCount(list.parray);
    // Points into the array's own storage, so the names are usable only while the list above is
    // alive.
    const auto* names = static_cast<BSTR*>(list.parray->pvData);

    if (nNodeNumber < 0) {
        // Widened before the subtraction: -1 gives 0, -3 gives 2 and -32768 gives 32767, so the
        // index is never negative. With two devices, -3 gives index 2 and is refused below.
        const LONG index = -1 - static_cast<LONG>(nNodeNumber);
        if (static_cast<ULONG>(index) >= count) ThrowDispatchError(links_detail::kErrNodeNotFound);
        CheckServerHResult(server.setK7USBLink(names[index]));
        return;
    }
    // The drive that reports the node number; a device that cannot be opened or read is passed over.
    for (ULONG i = 0; i < count; ++i) {
        if (FAILED(server.setK7USBLink(names[i]))) continue;
        // The start value cannot match, because the number searched for is zero or more here. On a
        // match the method returns with that device still linked.
        int16_t node = -1;
        if (m_pSequencer->GetNode(&node) == 0 && node == nNodeNumber) return;
    }
    // The last device opened may still be linked after a failed search, so the link is cleared.
    // The result is ignored to let the node error reach the caller.
    server.setNullLink();
    ThrowDispatchError(links_detail::kErrNodeNotFound);
}

void CVornControllerCtrl::SetRouteToDCFLink(std::string_view path) {
    // An earlier recording is saved first. The new one is written by the next link member that
    // calls SaveRecordingLink.
    SaveRecordingLink();
    CheckServerHResult(MakeFrontLink(std::make_unique<CICMRouterToDCF>(std::string(path)), FALSE));
}

void CVornControllerCtrl::SetRouteFromDCFLink(std::string_view path) {
    auto router = std::make_unique<CICMRouterFromDCF>();
    const int16_t code = router->Load(std::string(path));
    if (code != 0) ThrowDispatchError(code);  // the previous link stays
    SaveRecordingLink();
    CheckServerHResult(MakeFrontLink(std::move(router), FALSE));
}

void CVornControllerCtrl::SetDCFSection(SHORT nBus, SHORT nNode) {
    // A sequencer of another class, such as the K7 one, has no DCF sections and is answered as not
    // available.
    auto* sequencer = dynamic_cast<CICMSequencer*>(&RequireSequencer());
    if (!sequencer) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    const int16_t code = sequencer->SetDCFSection(nBus, nNode);
    if (code != 0) ThrowDispatchError(code);
}

void CVornControllerCtrl::SetControllerTarget(SHORT nTarget) {
    if (!ServerSupportsMethod("setControllerTarget")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    CheckServerHResult(RequireServer().setControllerTarget(nTarget));
}

// A read of a device list keeps a working connection: the server enumerates the devices live.
VARIANT CVornControllerCtrl::GetUSBDeviceList() {
    if (!m_bServerConnected) CheckServerHResult(ConnectServer());
    VARIANT list;
    VariantInit(&list);
    const HRESULT hr = RequireServer().getUSBDeviceList(&list);
    if (FAILED(hr)) {
        // Cleared before the check, which raises the error: a plain VARIANT has no destructor to
        // release its contents.
        VariantClear(&list);
        CheckServerHResult(hr);
    }
    return list;
}

VARIANT CVornControllerCtrl::GetK7USBDeviceList() { return ReadK7USBDeviceList(false); }

// SetK7USBLink passes true to connect afresh before it searches, while the property read passes
// false and connects only when there is no connection. The caller owns the returned list.
VARIANT CVornControllerCtrl::ReadK7USBDeviceList(bool reconnect) {
    if (reconnect || !m_bServerConnected) CheckServerHResult(ConnectServer());
    if (!ServerSupportsMethod("getUSBDeviceListForProduct")) ThrowDispatchError(host::kErrNotAvailableOnPlatform);
    VARIANT list;
    VariantInit(&list);
    const HRESULT hr = RequireServer().getUSBDeviceListForProduct(links_detail::kK7ProductId, &list);
    if (FAILED(hr)) {
        VariantClear(&list);
        CheckServerHResult(hr);
    }
    return list;
}

}  // namespace vm::vorn
