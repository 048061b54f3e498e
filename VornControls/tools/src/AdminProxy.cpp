/*
 * Lets callers use the typed IZLVAdmin methods on an object reachable only through IDispatch.
 * CreateZLVAdminProxy wraps the remote pointer, the typed methods all go through Call, which sends
 * the strings under a dispatch id and converts the answer to a LONG, and the plain IDispatch
 * methods are passed on unchanged.
 */
#include "VornControls/tools/AdminWrap.h"

#include <initializer_list>

#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace admin_detail {

// The object's interface over its dispatch proxy: each operation is a method with BSTR arguments
// and a 32-bit result.
class CZLVAdminProxy final : public com::ComObject<CZLVAdminProxy, IZLVAdmin> {
public:
    explicit CZLVAdminProxy(IDispatch* remote) : m_remote(remote) {}

    HRESULT GetTypeInfoCount(UINT* count) override { return m_remote->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override { return m_remote->GetTypeInfo(i, lcid, info); }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return m_remote->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return m_remote->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
    }

    HRESULT RegisterFile(BSTR path, LONG* result) override { return Call(kDispAdminRegisterFile, {path}, result); }
    HRESULT MoveFile(BSTR source, BSTR destination, LONG* result) override {
        return Call(kDispAdminMoveFile, {source, destination}, result);
    }
    HRESULT WriteIniEntry(BSTR iniPath, BSTR section, BSTR key, BSTR value, LONG* result) override {
        return Call(kDispAdminWriteIniEntry, {iniPath, section, key, value}, result);
    }
    HRESULT PathOperation(BSTR path, LONG* result) override { return Call(kDispAdminPathOperation, {path}, result); }

protected:
    // The remote object answers here, so the pointer handed out is the one it supplies, not this
    // proxy.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override { return m_remote->QueryInterface(riid, ppv); }

private:
    // Writes to result only when both the call and the conversion succeed; on failure the caller's
    // value stays as it was.
    HRESULT Call(DISPID id, std::initializer_list<BSTR> texts, LONG* result) {
        if (!result) return E_POINTER;
        std::vector<com::Variant> args;
        for (BSTR text : texts) args.emplace_back(com::BstrView(text));
        com::Variant answer;
        HRESULT hr = com::CallMethod(m_remote.Get(), id, args, &answer);
        if (FAILED(hr)) return hr;
        com::Variant typed;
        // The answer may arrive as another VARIANT type, so it is converted, and one that cannot
        // become a 32-bit integer fails the call.
        hr = VariantChangeType(&typed, &answer, 0, VT_I4);
        if (FAILED(hr)) return hr;
        *result = typed.lVal;
        return S_OK;
    }

    com::ComPtr<IDispatch> m_remote;
};

}  // namespace admin_detail

HRESULT CreateZLVAdminProxy(IDispatch* remote, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!remote) return E_POINTER;
    // Detach below hands the proxy's reference to the caller, who has to release it.
    com::ComPtr<admin_detail::CZLVAdminProxy> proxy = com::MakeObject<admin_detail::CZLVAdminProxy>(remote);
    *ppv = static_cast<IZLVAdmin*>(proxy.Detach());
    return S_OK;
}

}  // namespace vm::vorn
