// The typed proxy of a server object in another process: each member one dispatch call by the
// member's identifier, outputs by reference, property values as results, failures as results.
#include <gtest/gtest.h>

#include "../src/VornServerProxy.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace vm::vorn {
namespace {

using vm::com::ComPtr;

// The remote object as the out-of-process layer presents it: records each call and answers it.
class RemoteDouble : public vm::com::ComObject<RemoteDouble, IDispatch> {
public:
    struct Call {
        DISPID id;
        WORD flags;
        std::vector<VARTYPE> types;  // first to last
    };
    std::vector<Call> calls;
    HRESULT failWith = S_OK;
    bool connectionPoints = true;

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
        *ids = 123;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* info,
                   UINT*) override {
        Call c{id, flags, {}};
        for (UINT i = p->cArgs; i-- > 0;) c.types.push_back(p->rgvarg[i].vt);
        calls.push_back(c);
        if (failWith != S_OK) {
            info->scode = failWith;
            return DISP_E_EXCEPTION;
        }
        if (id == 5) *p->rgvarg[0].piVal = 12;  // getNodeNumber
        if (id == 3) *p->rgvarg[1].pbstrVal = vm::com::AllocBstr("text");  // getErrorString(BSTR*, short)
        if (id == 129 && result) {  // EEPROMData get
            VariantInit(result);
            result->vt = VT_I4;  // converted by the proxy
            result->lVal = p->rgvarg[0].iVal * 2;
        }
        return S_OK;
    }

protected:
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
        if (!connectionPoints || !IsEqualIID(riid, IID_IConnectionPointContainer)) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);  // the test only asks whether it is answered
        AddRef();
        return S_OK;
    }
};

TEST(VornServerProxy, MembersBecomeDispatchCallsByIdentifier) {
    ComPtr<RemoteDouble> remote = vm::com::MakeObject<RemoteDouble>();
    Iv5VornServer2* server = nullptr;
    ASSERT_EQ(S_OK, CreateVornServerProxy(remote.Get(), reinterpret_cast<void**>(&server)));
    ComPtr<Iv5VornServer2> hold;
    hold.Attach(server);

    SHORT node = 0;
    ASSERT_EQ(S_OK, server->getNodeNumber(&node));
    EXPECT_EQ(12, node);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, server->getErrorString(&text, 7));
    EXPECT_EQ("text", vm::com::BstrView(text));
    SysFreeString(text);
    SHORT data = 0;
    ASSERT_EQ(S_OK, server->get_EEPROMData(21, &data));
    EXPECT_EQ(42, data);
    ASSERT_EQ(S_OK, server->put_PLXData(3, 99));
    ASSERT_EQ(S_OK, server->installEventXXXHandler(7, VARIANT_TRUE));

    ASSERT_EQ(5u, remote->calls.size());
    EXPECT_EQ(5, remote->calls[0].id);
    EXPECT_EQ(DISPATCH_METHOD, remote->calls[0].flags);
    EXPECT_EQ(std::vector<VARTYPE>{VT_BYREF | VT_I2}, remote->calls[0].types);
    EXPECT_EQ((std::vector<VARTYPE>{VT_BYREF | VT_BSTR, VT_I2}), remote->calls[1].types);
    EXPECT_EQ(DISPATCH_PROPERTYGET, remote->calls[2].flags);
    EXPECT_EQ(130, remote->calls[3].id);
    EXPECT_EQ(DISPATCH_PROPERTYPUT, remote->calls[3].flags);
    EXPECT_EQ((std::vector<VARTYPE>{VT_I2, VT_I4}), remote->calls[3].types);
    EXPECT_EQ(65, remote->calls[4].id);
    EXPECT_EQ((std::vector<VARTYPE>{VT_I2, VT_BOOL}), remote->calls[4].types);

    // The server's error result reaches the caller as it is; the rest of the object answers too.
    remote->failWith = static_cast<HRESULT>(0x80040000u | (1014u + 512u));
    EXPECT_EQ(remote->failWith, server->getControllerPresent());
    DISPID id = 0;
    EXPECT_EQ(S_OK, vm::com::GetIDOfName(server, "getServerVersion", &id));
    void* container = nullptr;
    ASSERT_EQ(S_OK, server->QueryInterface(IID_IConnectionPointContainer, &container));
    static_cast<IUnknown*>(container)->Release();
}

}  // namespace
}  // namespace vm::vorn
