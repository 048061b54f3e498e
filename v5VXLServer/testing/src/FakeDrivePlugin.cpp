/*
 * Stands in for a drive plugin in tests. The factory makes plugin objects that note their calls in
 * a common record and take the reply, status and result to give back from it. A test therefore
 * sets up the record before the call and reads it afterwards.
 */
#include "v5VXLServer/testing/FakeDrivePlugin.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vxl::testing {

FakePlugin::FakePlugin(PluginRecord& record) : m_record(record) { ++m_record.alive; }
FakePlugin::~FakePlugin() { --m_record.alive; }

HRESULT FakePlugin::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT FakePlugin::TransmitICMCommand(VARIANT frontStruct, VARIANT* inOut, SHORT* status, LONG) {
    ++m_record.transmits;
    const vorn::ICMFrontStruct h = vorn::DecodeICMFrontStruct(static_cast<const uint8_t*>(frontStruct.parray->pvData));
    m_record.lastKeyword = h.nKeywordId;
    std::vector<uint8_t> request;
    // Only a byte array is copied, and at most as many bytes as it has: a front struct naming 8
    // bytes over a 4-byte array records 4. With any other variant type an empty request is
    // recorded.
    if (inOut && inOut->vt == (VT_ARRAY | VT_I1) && inOut->parray) {
        const auto* p = static_cast<const uint8_t*>(inOut->parray->pvData);
        request.assign(p, p + std::min<ULONG>(h.nRequestBytes, com::SafeArrayTotalCount(inOut->parray)));
    }
    m_record.requests.push_back(request);
    std::vector<uint8_t> reply = m_record.reply;
    // With no reply prepared, the keyword itself comes back as four bytes, so a test can tell
    // which request was answered.
    if (reply.empty()) {
        reply.resize(4);
        const int32_t value = m_record.lastKeyword;
        std::memcpy(reply.data(), &value, 4);
    }
    // Clearing destroys the request array held in the variant, so this must follow the copy into
    // the record.
    VariantClear(inOut);
    inOut->vt = VT_ARRAY | VT_I1;
    inOut->parray = SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(reply.size()));
    std::memcpy(inOut->parray->pvData, reply.data(), reply.size());
    *status = m_record.status;
    return m_record.result;
}

HRESULT FakePlugin::AttachServer(IUnknown* server) {
    m_record.attachedServer = server;
    return S_OK;
}

HRESULT FakePlugin::GetControllerType(SHORT* type) {
    *type = 42;
    return S_OK;
}

HRESULT FakePlugin::AttachOffline(IUnknown*, SHORT node, SHORT port) {
    m_record.offlineNode = node;
    m_record.offlinePort = port;
    return S_OK;
}

HRESULT PluginFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    // Counted before the interface is asked for, so a refused interface still counts as a
    // creation.
    ++m_record.created;
    return com::MakeObject<FakePlugin>(m_record)->QueryInterface(riid, ppv);
}

}  // namespace vm::vxl::testing
