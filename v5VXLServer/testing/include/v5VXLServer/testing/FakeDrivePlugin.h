#pragma once
// A drive plug-in for tests: it records the requests the server hands it and writes a reply (by
// default the 4-byte keyword of the request), reports a controller type and takes AttachOffline.
// Its class factory is registered at run time with CoRegisterClassObject, in the process that
// holds the server object.
#include <cstdint>
#include <vector>

#include "platform/com/Com.h"
#include "v5VXLServer/server/DrivePlugin.h"

namespace vm::vxl::testing {

struct PluginRecord {
    int created = 0;
    int alive = 0;
    IUnknown* attachedServer = nullptr;
    int transmits = 0;
    uint16_t lastKeyword = 0;
    SHORT status = 0;          // the host error the plug-in reports
    HRESULT result = S_OK;     // what its call returns
    SHORT offlineNode = -1;
    SHORT offlinePort = -1;
    std::vector<uint8_t> reply;  // written when not empty (else the keyword as 4 bytes)
    std::vector<std::vector<uint8_t>> requests;  // the request bytes of each call
};

class FakePlugin final : public com::ComObject<FakePlugin, IDrivePluginOffline> {
public:
    explicit FakePlugin(PluginRecord& record);
    ~FakePlugin() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT TransmitICMCommand(VARIANT frontStruct, VARIANT* inOut, SHORT* status, LONG broadcast) override;
    HRESULT AttachServer(IUnknown* server) override;
    HRESULT GetControllerType(SHORT* type) override;  // 42
    HRESULT AttachOffline(IUnknown* server, SHORT node, SHORT port) override;

private:
    PluginRecord& m_record;
};

class PluginFactory final : public com::ComObject<PluginFactory, IClassFactory> {
public:
    explicit PluginFactory(PluginRecord& record) : m_record(record) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    PluginRecord& m_record;
};

}  // namespace vm::vxl::testing
