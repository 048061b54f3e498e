// The members that link selection relies on: the handshake mode and firmware build that choose a
// drive's plug-in, the controller type a plug-in answers, and the raw ICM transaction.
#include <array>
#include <cstring>
#include <vector>

#include "ClientMotion.h"
#include "ServerObjectDetail.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vxl {

namespace members_detail {

bool IsByteArray(const VARIANT& v) { return v.vt == (VT_ARRAY | VT_I1) && v.parray != nullptr; }

// The element bytes of a byte array (every dimension).
uint32_t ByteCount(SAFEARRAY* array) { return com::SafeArrayTotalCount(array); }

// A one-dimensional array from 0 of exactly `count` bytes that nothing holds locked: the reply can
// be written into it as it is.
bool HoldsExactly(const SAFEARRAY* array, uint32_t count) {
    return array->cDims == 1 && array->rgsabound[0].lLbound == 0 && array->rgsabound[0].cElements == count &&
           array->cLocks == 0;
}

// Requests up to this size are copied to the stack.
constexpr size_t kShortRequestBytes = 256;

}  // namespace members_detail

HRESULT Cv5VornServer::setSerialHandshakeMode(SHORT nMode) {
    return forward(true, [&](CServerAbstract& link) { return link.setSerialHandshakeMode(nMode); });
}

HRESULT Cv5VornServer::getFirmwareBuildNumber(LONG* pnBuild) {
    int32_t build = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getFirmwareBuildNumber(&build); });
    if (SUCCEEDED(hr) && pnBuild) *pnBuild = build;
    return hr;
}

HRESULT Cv5VornServer::getControllerType(SHORT* pnControllerType) {
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (com::ComPtr<IDrivePlugin> plugin = drivePlugin()) return plugin->GetControllerType(pnControllerType);
    int16_t type = 0;
    const HRESULT hr = forward(true, [&](CServerAbstract& link) { return link.getControllerType(&type); });
    if (SUCCEEDED(hr) && pnControllerType) *pnControllerType = type;
    return hr;
}

HRESULT Cv5VornServer::transmitICMCommand(VARIANT vFrontStruct, VARIANT* pvOut, LONG bBroadcast) {
    using namespace members_detail;
    host::CTakeMutex hold(&m_ServerMutex, true);
    if (com::ComPtr<IDrivePlugin> plugin = drivePlugin()) {
        SHORT status = 0;
        const HRESULT hr = plugin->TransmitICMCommand(vFrontStruct, pvOut, &status, bBroadcast);
        if (FAILED(hr)) return hr;
        return HostError(status);
    }
    if (!pvOut || !IsByteArray(vFrontStruct) || !IsByteArray(*pvOut)) return E_INVALIDARG;
    if (ByteCount(vFrontStruct.parray) < vorn::kICMFrontStructBytes) return E_INVALIDARG;
    vorn::ICMFrontStruct header = vorn::DecodeICMFrontStruct(static_cast<const uint8_t*>(vFrontStruct.parray->pvData));
    // The counts are the client's: a request longer than the data it sent, or a negative reply
    // capacity, is refused before anything goes to the controller.
    const int16_t requestBytes = static_cast<int16_t>(header.nRequestBytes);
    const int16_t capacity = static_cast<int16_t>(header.nReplyBytes);
    if (requestBytes < 0 || capacity < 0 || static_cast<uint32_t>(requestBytes) > ByteCount(pvOut->parray))
        return E_INVALIDARG;

    // The request is copied out of the array before the controller answers: the reply may be written
    // over that same array.
    std::array<uint8_t, kShortRequestBytes> shortRequest;
    std::vector<uint8_t> longRequest;
    uint8_t* request = shortRequest.data();
    if (static_cast<size_t>(requestBytes) > shortRequest.size()) {
        longRequest.resize(static_cast<size_t>(requestBytes));
        request = longRequest.data();
    }
    if (requestBytes > 0) std::memcpy(request, pvOut->parray->pvData, static_cast<size_t>(requestBytes));
    // The out array holds the reply capacity whatever the result: the client's array when it has
    // that size already, the reply written into it, or a new one in its place.
    const bool inPlace = HoldsExactly(pvOut->parray, static_cast<uint32_t>(capacity));
    std::vector<uint8_t> reply(inPlace ? 0 : static_cast<size_t>(capacity), 0);
    uint8_t* replyBytes = inPlace ? static_cast<uint8_t*>(pvOut->parray->pvData) : reply.data();
    if (inPlace && capacity > 0) std::memset(replyBytes, 0, static_cast<size_t>(capacity));
    header.pRequest = requestBytes > 0 ? request : nullptr;
    header.pReply = capacity > 0 ? replyBytes : nullptr;

    if (m_pLink) CClientMotion::Instance().BeforeRequest(m_motionOwner, m_motionKey, header, *m_pLink);
    const int16_t code = m_pLink ? m_pLink->transmitICMCommand(&header, bBroadcast != 0 ? 1 : 0) : host::kErrNoLink;
    if (m_pLink) CClientMotion::Instance().Note(m_motionOwner, m_motionKey, header, code);

    if (inPlace) {
        // A failed transaction leaves no partial reply behind.
        if (code != 0 && capacity > 0) std::memset(replyBytes, 0, static_cast<size_t>(capacity));
        return HostError(code);
    }
    SAFEARRAY* out = SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(capacity));
    if (!out) return E_OUTOFMEMORY;
    if (code == 0 && capacity > 0) std::memcpy(out->pvData, reply.data(), reply.size());
    VariantClear(pvOut);
    pvOut->vt = VT_ARRAY | VT_I1;
    pvOut->parray = out;
    return HostError(code);
}

}  // namespace vm::vxl
