/*
 * Packs an ICM request into two byte arrays, front struct and data, and passes them to the
 * server's transmitICMCommand, provided it has a drive plug-in. The data array takes the request
 * out and brings the reply back into the caller's buffer.
 */
#include "v5VXLServer/server/ServerForwarding.h"

#include <algorithm>
#include <cstring>

#include "ServerObjectDetail.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vxl {

namespace forwarding_detail {

constexpr int16_t kErrNoReplyFromCall = 1084;

// The host error an HRESULT of the server carries; other failures become 1084.
int16_t CodeOfResult(HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    // E_OUTOFMEMORY, 0x8007000E, masks to 0x80070000 and so gives 1084.
    if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80040000u) return com::HResultToHostError(hr);
    return kErrNoReplyFromCall;
}

}  // namespace forwarding_detail

int16_t ForwardICMToServer(Cv5VornServer* server, ICMFrontStruct* request, int32_t broadcast) {
    if (!server) return host::kErrNoLink;
    if (!server->HasDrivePlugin()) return kErrNoDrivePlugin;
    if (!request) return kErrArraySize;

    uint8_t headerBytes[vorn::kICMFrontStructBytes];
    vorn::EncodeICMFrontStruct(*request, headerBytes);
    com::Variant header = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, headerBytes, sizeof headerBytes);

    const uint32_t requestBytes = request->nRequestBytes;
    // At least one element: a request of 0 bytes still passes an array for the reply to come back
    // in.
    com::Variant data = com::Variant::Array(SafeArrayCreateVector(VT_I1, 0, std::max<uint32_t>(requestBytes, 1)));
    if (requestBytes && request->pRequest) std::memcpy(data.parray->pvData, request->pRequest, requestBytes);

    const HRESULT hr = server->transmitICMCommand(header, &data, broadcast ? -1 : 0);
    if (SUCCEEDED(hr) && request->pReply && data.vt == (VT_ARRAY | VT_I1) && data.parray) {
        const uint32_t available = com::SafeArrayTotalCount(data.parray);
        // The smaller count wins: with room for 8 bytes, a reply of 12 is cut to 8, and one of 4
        // leaves the last 4 untouched.
        std::memcpy(request->pReply, data.parray->pvData, std::min<uint32_t>(available, request->nReplyBytes));
    }
    return forwarding_detail::CodeOfResult(hr);
}

}  // namespace vm::vxl
