/*
 * Passes router requests on to a server through its COM interface. Requests and frames travel as
 * byte arrays inside VARIANTs, and the server's answer comes back in the same VARIANT that carried
 * the data out. Each HRESULT is turned into one of the router's own codes. Without a server, the
 * calls that need one return kErrNoLink.
 */
#include "VornControls/protocol/ICMRouterToServer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VornControls/protocol/HostErrorMapping.h"
#include "VornControls/protocol/K7Frame.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace detail {

// A VARIANT holding a new one-dimensional array of signed bytes (lower bound 0) with the given bytes.
void MakeByteArray(vm::com::Variant& v, const void* bytes, ULONG count) {
    // The new array is made and filled before v is cleared, so a failed allocation throws with v
    // unchanged.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I1, 0, count);
    if (!array) throw std::bad_alloc();
    if (count > 0 && bytes) std::memcpy(array->pvData, bytes, count);
    v.Clear();
    v.vt = VT_ARRAY | VT_I1;
    v.parray = array;
}

// The bytes of a one-dimensional array of bytes held by value, or null when v holds anything else.
const uint8_t* ByteArrayData(const VARIANT& v, ULONG* count) {
    // Signed and unsigned bytes are both accepted. Arrays by reference are refused because such a
    // VARIANT holds a pointer to the array pointer, not the array pointer itself. The single
    // dimension is tested because the count is taken from the first bound alone. The returned
    // pointer is good only while v keeps its array.
    const VARTYPE elem = v.vt & VT_TYPEMASK;
    if ((v.vt & (VT_ARRAY | VT_BYREF)) != VT_ARRAY || (elem != VT_I1 && elem != VT_UI1)) return nullptr;
    if (!v.parray || SafeArrayGetDim(v.parray) != 1 || v.parray->cbElements != 1) return nullptr;
    *count = v.parray->rgsabound[0].cElements;
    return static_cast<const uint8_t*>(v.parray->pvData);
}

}  // namespace detail

CICMRouterToServer::CICMRouterToServer(Iv5VornServer2* server) : m_pServer(server) {}

CICMRouterToServer::~CICMRouterToServer() = default;

int16_t CICMRouterToServer::Transact(ICMFrontStruct* header, uint8_t bBroadcast) {
    if (!m_pServer) return host::kErrNoLink;
    uint8_t wire[kICMFrontStructBytes];
    EncodeICMFrontStruct(*header, wire);
    vm::com::Variant headerArray;
    detail::MakeByteArray(headerArray, wire, kICMFrontStructBytes);
    // A request without words still travels as one zero byte.
    vm::com::Variant data;
    if (header->nRequestBytes > 0) {
        detail::MakeByteArray(data, header->pRequest, header->nRequestBytes);
    } else {
        const uint8_t zero = 0;
        detail::MakeByteArray(data, &zero, 1);
    }

    // data goes in as the request and is replaced by the reply, so the request array must not be
    // relied on after this call.
    const HRESULT hr = m_pServer->transmitICMCommand(headerArray, &data, static_cast<LONG>(bBroadcast & 0xFF));
    const int16_t code = ServerHResultToCode(hr);
    // On failure, or when no reply was asked for, the caller's reply buffer is not touched.
    if (code == 0 && header->nReplyBytes > 0) {
        ULONG available = 0;
        const uint8_t* reply = detail::ByteArrayData(data, &available);
        // A server that answers success without a byte array has broken the call's contract.
        if (!reply) return host::kErrInternalCOM;
        // The copy is limited by both sides. If 8 bytes are asked for and the server returns 6,
        // those 6 are copied and the last 2 bytes of the buffer keep their old content.
        const ULONG n = std::min<ULONG>(header->nReplyBytes, available);
        if (n > 0) std::memcpy(header->pReply, reply, n);
    }
    return code;
}

int16_t CICMRouterToServer::TransactFrame(K7Frame* frame) {
    if (!m_pServer) return host::kErrNoLink;
    vm::com::Variant packet;
    detail::MakeByteArray(packet, frame->bytes, K7Frame::kBytes);
    const HRESULT hr = m_pServer->transmitICMModbus(&packet);
    // The frame comes back whatever the result: the server reports its exchange in it.
    ULONG available = 0;
    // An answer that is not a byte array leaves the frame as it was sent, and a longer one is cut
    // to the size of a frame.
    if (const uint8_t* bytes = detail::ByteArrayData(packet, &available)) {
        std::memcpy(frame->bytes, bytes, std::min<ULONG>(available, K7Frame::kBytes));
    }
    return ServerHResultToCode(hr);
}

int16_t CICMRouterToServer::SetDCFSection(int16_t, int16_t) { return host::kErrNotAvailableOnPlatform; }

int16_t CICMRouterToServer::GetUSBDeviceCount(int32_t productId, int16_t* count) {
    if (!m_pServer) return host::kErrNoLink;
    // Older servers lack the method: ask the dispatch interface first.
    char name[] = "getUSBDeviceListForProduct";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    // The id itself is not used; the lookup only shows whether the server knows the name. The
    // method is then called directly through the interface, which must not happen on a server that
    // lacks it.
    if (FAILED(m_pServer->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) {
        return host::kErrNotAvailableOnPlatform;
    }
    vm::com::Variant list;
    const int16_t code = ServerHResultToCode(m_pServer->getUSBDeviceListForProduct(productId, &list));
    if (code == 0) {
        // Success with anything but an array of strings is taken to mean that no device is
        // connected.
        if (list.vt == (VT_ARRAY | VT_BSTR) && list.parray) {
            *count = static_cast<int16_t>(vm::com::SafeArrayTotalCount(list.parray));
        } else {
            *count = 0;
        }
    }
    return code;
}

int16_t CICMRouterToServer::GetDPRFloat(int16_t address, float* value) {
    if (!m_pServer) return host::kErrNoLink;
    return ServerHResultToCode(m_pServer->getDPRFloat(address, value));
}

int16_t CICMRouterToServer::SetDPRFloat(int16_t address, float value) {
    if (!m_pServer) return host::kErrNoLink;
    return ServerHResultToCode(m_pServer->setDPRFloat(address, value));
}

int16_t CICMRouterToServer::GetDPRLong(int16_t address, int32_t* value) {
    if (!m_pServer) return host::kErrNoLink;
    // LONG and int32_t need not be the same type, so the server writes to a local. It is copied
    // only on success, which leaves value alone after an error.
    LONG local = 0;
    const int16_t code = ServerHResultToCode(m_pServer->getDPRLong(address, &local));
    if (code == 0) *value = local;
    return code;
}

int16_t CICMRouterToServer::SetDPRLong(int16_t address, int32_t value) {
    if (!m_pServer) return host::kErrNoLink;
    return ServerHResultToCode(m_pServer->setDPRLong(address, value));
}

}  // namespace vm::vorn
