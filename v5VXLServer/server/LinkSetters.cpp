// The link setters: each builds its new link outside the server mutex and installs it in place of
// the current one; the DSP-family product setters then load the drive's plug-in.
#include <new>
#include <string>

#include "ServerObjectDetail.h"
#include "common/host/PlatformNames.h"
#include "v5VXLServer/server/LinkFactory.h"

namespace vm::vxl {

namespace setter_detail {

constexpr int16_t kErrCardOutOfRange = 1047;  // "The card number was out of range"

// Platform codes the setters name.
constexpr int16_t kPlatformTavrixBX = 2;
constexpr int16_t kPlatformVornDrive2 = 14;
constexpr int16_t kPlatformTrenvoldPlus2 = 15;
constexpr int16_t kPlatformTrenvold2 = 16;
constexpr int16_t kPlatformTavrixBX2 = 17;
constexpr int16_t kPlatformWexanAmp = 18;
constexpr int16_t kPlatformTavrixST = 19;
constexpr int16_t kPlatformTavrixES = 20;
constexpr int16_t kPlatformPendrel = 21;
constexpr int16_t kPlatformSolmira = 26;

// The serial link's handshake option word and the open modes of the serial and DSP links.
constexpr int16_t kSerialHandshakeOption = 1;
constexpr int16_t kSerialOpenMode = 0;
constexpr int16_t kDSPOpenMode = 1;

// Only the sign bit is tested: -1 is 0xFFFF and is refused, while 0 to 32767 pass. Passing does
// not mean that such a card exists.
bool CardNumberOutOfRange(SHORT card) { return (static_cast<uint16_t>(card) & 0x8000u) != 0; }

}  // namespace setter_detail

using namespace setter_detail;

HRESULT Cv5VornServer::setTavrixPCI1Link(SHORT nNodeNumber, SHORT nCardNumber) {
    if (CardNumberOutOfRange(nCardNumber)) return HostError(kErrCardOutOfRange);
    return installBuilt(m_factory.TavrixPCI1(nNodeNumber, nCardNumber));
}

HRESULT Cv5VornServer::setTavrixPCI2Link(SHORT nNodeNumber, SHORT nCardNumber) {
    if (CardNumberOutOfRange(nCardNumber)) return HostError(kErrCardOutOfRange);
    return installBuilt(m_factory.TavrixPCI2(nNodeNumber, nCardNumber));
}

// The second argument has no effect.
HRESULT Cv5VornServer::setSimvantaLink(SHORT nNodeNumber, SHORT) {
    return installBuilt(m_factory.Simvanta(nNodeNumber));
}

HRESULT Cv5VornServer::setSerialFamilyLink(int16_t platform, SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    CLinkFactory::Result built;
    // If the build runs out of memory the client gets E_INVALIDARG, and the current link stays
    // because installBuilt is not reached.
    try {
        built =
            m_factory.SerialController(platform, node, port, baud, open != 0, kSerialHandshakeOption, kSerialOpenMode);
    } catch (const std::bad_alloc&) {
        return E_INVALIDARG;
    }
    return installBuilt(std::move(built));
}

HRESULT Cv5VornServer::setSerialControllerLink(SHORT nPlatform, SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate,
                                               VARIANT_BOOL bOpenPort) {
    // The three codes named here are DSP products and end in setDSPProductLink, which also loads a
    // plug-in. Any other code, known or not, becomes an ordinary serial link that is given the
    // code as its platform.
    switch (nPlatform) {
        case kPlatformWexanAmp:
            return setWexanAmpLink(nNodeNumber, nCommPort, lBaudRate, bOpenPort);
        case kPlatformPendrel:
            return setPendrelLink(nNodeNumber, nCommPort, lBaudRate, bOpenPort);
        case kPlatformSolmira:
            return setSolmiraLink(nNodeNumber, nCommPort, lBaudRate, bOpenPort);
        default:
            return setSerialFamilyLink(nPlatform, nNodeNumber, nCommPort, lBaudRate, bOpenPort);
    }
}

// This setter and the six after it take the default branch of setSerialControllerLink, since their
// codes (2, 14 to 17, 19 and 20) are not among its three cases.
HRESULT Cv5VornServer::setTavrixBXLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformTavrixBX, node, port, baud, open);
}
HRESULT Cv5VornServer::setVornDrive2Link(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformVornDrive2, node, port, baud, open);
}
HRESULT Cv5VornServer::setTrenvold2Link(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformTrenvold2, node, port, baud, open);
}
HRESULT Cv5VornServer::setTrenvoldPlus2Link(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformTrenvoldPlus2, node, port, baud, open);
}
HRESULT Cv5VornServer::setTavrixBX2Link(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformTavrixBX2, node, port, baud, open);
}
HRESULT Cv5VornServer::setTavrixSTLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformTavrixST, node, port, baud, open);
}
HRESULT Cv5VornServer::setTavrixESLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setSerialControllerLink(kPlatformTavrixES, node, port, baud, open);
}

HRESULT Cv5VornServer::setDSPControllerLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return installBuilt(m_factory.DSPControllerHost(node, port, baud, open != 0, kDSPOpenMode));
}

HRESULT Cv5VornServer::setDSPProductLink(int16_t platform, SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    CLinkFactory::Result built = m_factory.DSPControllerHost(node, port, baud, open != 0, kDSPOpenMode);
    // Only a null link together with an error code counts as a failure. Returning here, before
    // replaceLink, keeps the current link.
    if (!built.link && built.error != 0) return HostError(built.error);
    replaceLink(std::move(built.link));

    // The drive's plug-in, chosen by its platform and the build its firmware reports. The link
    // stays installed whatever these steps answer. The calls go through the object's own members,
    // with their locking and error reporting.
    HRESULT hr = setSerialHandshakeMode(0);
    if (FAILED(hr)) return hr;
    LONG build = 0;
    // The new link must already be installed, since it is the one asked for the build. A build of
    // 312 makes LoadDrivePlugin read the value named 312 under the key of this platform's name.
    hr = getFirmwareBuildNumber(&build);
    if (FAILED(hr)) return hr;
    hr = LoadDrivePlugin(host::GetPlatformName(platform), build);
    if (FAILED(hr)) return hr;
    // The local pointer holds its own reference, so the plug-in stays alive through AttachServer
    // even if another thread replaces the member meanwhile. If there is none any more, the attach
    // is skipped and the load's success is returned.
    if (com::ComPtr<IDrivePlugin> plugin = drivePlugin()) {
        com::ComPtr<IUnknown> self;
        // self gives its reference back at the end of this block. The outcome of the attach does
        // not change hr.
        if (SUCCEEDED(QueryInterface(IID_IUnknown, self.ReleaseAndGetVoidAddress()))) plugin->AttachServer(self.Get());
    }
    return hr;
}

// The three product setters must go to setDSPProductLink and not to setSerialControllerLink: its
// switch sends 18, 21 and 26 back to them, so the calls would never end.
HRESULT Cv5VornServer::setWexanAmpLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setDSPProductLink(kPlatformWexanAmp, node, port, baud, open);
}
HRESULT Cv5VornServer::setPendrelLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setDSPProductLink(kPlatformPendrel, node, port, baud, open);
}
HRESULT Cv5VornServer::setSolmiraLink(SHORT node, SHORT port, LONG baud, VARIANT_BOOL open) {
    return setDSPProductLink(kPlatformSolmira, node, port, baud, open);
}

HRESULT Cv5VornServer::setOfflineDSPControllerLink(SHORT nController, LONG nVersion, SHORT nNodeNumber, SHORT nCommPort,
                                                   LONG lBaudRate, VARIANT_BOOL) {
    // No drive is asked for its build here: the client supplies the version, which goes to the
    // link and also names the registry value in LoadDrivePlugin. The last argument is not used.
    CLinkFactory::Result built = m_factory.OfflineController(nNodeNumber, nCommPort, lBaudRate, nVersion, nController);
    if (!built.link && built.error != 0) return HostError(built.error);
    replaceLink(std::move(built.link));

    // A controller code without a platform name has no plug-in registrations: LoadDrivePlugin
    // answers 1159 for it.
    HRESULT hr = LoadDrivePlugin(host::GetPlatformName(nController), nVersion);
    if (FAILED(hr)) return hr;
    com::ComPtr<IDrivePlugin> plugin = drivePlugin();
    // Here the plug-in is required, unlike in setDSPProductLink: one that is gone again after a
    // successful load is an error.
    if (!plugin) return HostError(kErrNoDrivePlugin);
    com::ComPtr<IDrivePluginOffline> offline;
    hr = plugin->QueryInterface(IID_IDrivePluginOffline, offline.ReleaseAndGetVoidAddress());
    // A plug-in without the offline interface ends the call with an error, but the new link has
    // already been installed.
    if (FAILED(hr)) return hr;
    com::ComPtr<IUnknown> self;
    hr = QueryInterface(IID_IUnknown, self.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    return offline->AttachOffline(self.Get(), nNodeNumber, nCommPort);
}

HRESULT Cv5VornServer::setUSBControllerLink(SHORT nNode) { return installBuilt(m_factory.USBControllerByNode(nNode)); }

// The factory opens only a name found in the current device enumeration, and it treats a null name
// as an empty one.
HRESULT Cv5VornServer::setUSBDeviceLink(BSTR bstrLinkName) { return installBuilt(m_factory.USBDevice(bstrLinkName)); }

HRESULT Cv5VornServer::setK7SerialLink(SHORT nNodeNumber, SHORT nCommPort, LONG lBaudRate, VARIANT_BOOL bOpenPort) {
    return installBuilt(m_factory.ModbusSerial(nNodeNumber, nCommPort, lBaudRate, bOpenPort != 0));
}

HRESULT Cv5VornServer::setK7USBLink(BSTR bstrLinkName) {
    return installBuilt(m_factory.ModbusUSB(bstrLinkName ? std::string(com::BstrView(bstrLinkName)) : std::string()));
}

HRESULT Cv5VornServer::setEthernetControllerLink(BSTR bstrAddress) {
    return installBuilt(m_factory.Ethernet(bstrAddress));
}

HRESULT Cv5VornServer::setNullLink() {
    // Takes the current link out and puts none in its place; the answer is S_OK even if there was
    // no link.
    replaceLink(nullptr);
    return S_OK;
}

}  // namespace vm::vxl
