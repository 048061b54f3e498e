/*
 * Lets a server object in another process be used through the typed Iv5VornServer2 interface. The
 * small helpers pack typed arguments into VARIANTs, and Call and GetRetval send them to the remote
 * object's IDispatch; the proxy's own IDispatch methods pass straight through to it. Failures
 * travel back as HRESULTs. The proxy keeps no copy of server state, only its pointer to the remote
 * object.
 */
#include "VornServerProxy.h"

#include <initializer_list>

#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"

namespace vm::vorn {

namespace proxy_detail {

// Arguments are plain VARIANTs that borrow the caller's values: nothing here owns or frees them.
VARIANT Typed(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}
VARIANT I2(SHORT x) { VARIANT v = Typed(VT_I2); v.iVal = x; return v; }
VARIANT I4(LONG x) { VARIANT v = Typed(VT_I4); v.lVal = x; return v; }
VARIANT R4(FLOAT x) { VARIANT v = Typed(VT_R4); v.fltVal = x; return v; }
VARIANT I1(CHAR x) { VARIANT v = Typed(VT_I1); v.cVal = x; return v; }
VARIANT Bool(VARIANT_BOOL x) { VARIANT v = Typed(VT_BOOL); v.boolVal = x; return v; }
VARIANT Str(BSTR x) { VARIANT v = Typed(VT_BSTR); v.bstrVal = x; return v; }
// A bitwise copy, not VariantCopy: a string or interface inside still belongs to the caller and
// must outlive the call.
VARIANT Var(const VARIANT& x) { return x; }
// The by-reference helpers store the caller's address, so an answer lands directly in the caller's
// variable and the pointer must stay valid until the call returns.
VARIANT OutI2(SHORT* p) { VARIANT v = Typed(VT_BYREF | VT_I2); v.piVal = p; return v; }
VARIANT OutI4(LONG* p) { VARIANT v = Typed(VT_BYREF | VT_I4); v.plVal = p; return v; }
VARIANT OutR4(FLOAT* p) { VARIANT v = Typed(VT_BYREF | VT_R4); v.pfltVal = p; return v; }
VARIANT OutBool(VARIANT_BOOL* p) { VARIANT v = Typed(VT_BYREF | VT_BOOL); v.pboolVal = p; return v; }
VARIANT OutStr(BSTR* p) { VARIANT v = Typed(VT_BYREF | VT_BSTR); v.pbstrVal = p; return v; }
VARIANT OutVar(VARIANT* p) { VARIANT v = Typed(VT_BYREF | VT_VARIANT); v.pvarVal = p; return v; }

class VornServerProxy final : public com::ComObject<VornServerProxy, Iv5VornServer2> {
public:
    explicit VornServerProxy(IDispatch* remote) : m_remote(remote) {}

    HRESULT GetTypeInfoCount(UINT* count) override { return m_remote->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override { return m_remote->GetTypeInfo(i, lcid, info); }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return m_remote->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        return m_remote->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
    }

#include "VornServerProxyCalls.inc"

protected:
    // The pointer handed out is the remote object's, so calls through it bypass this proxy.
    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override { return m_remote->QueryInterface(riid, ppv); }

private:
    // A failed member comes back as its result (the server's own error result when it raised one).
    HRESULT Call(DISPID id, WORD flags, std::initializer_list<VARIANT> args) {
        // No result is asked for here; a member's outputs come back through the by-reference
        // arguments.
        return com::Invoke(m_remote.Get(), id, flags, com::CallArgs(args.begin(), args.size()), nullptr);
    }
    // Reads a property and converts the answer to vt before storing it, because a server may
    // answer in another numeric type. A VT_I4 answer of 7 asked for as VT_I2 is stored as 7; one
    // of 70000 does not fit, so the conversion's error is returned and *out keeps its old value.
    template <class T>
    HRESULT GetRetval(DISPID id, std::initializer_list<VARIANT> args, VARTYPE vt, T* out) {
        if (!out) return E_POINTER;
        com::Variant result;
        HRESULT hr = com::Invoke(m_remote.Get(), id, DISPATCH_PROPERTYGET, com::CallArgs(args.begin(), args.size()),
                                 &result);
        if (FAILED(hr)) return hr;
        com::Variant typed;
        hr = VariantChangeType(&typed, &result, 0, vt);
        if (FAILED(hr)) return hr;
        // SHORT and VARIANT_BOOL have the same size, so T cannot tell them apart and vt picks the
        // field. Any other size reads lVal, which suits 32-bit integers but not floats or strings.
        if constexpr (sizeof(T) == sizeof(SHORT)) *out = vt == VT_BOOL ? typed.boolVal : typed.iVal;
        else *out = typed.lVal;
        return S_OK;
    }

    com::ComPtr<IDispatch> m_remote;
};

}  // namespace proxy_detail

HRESULT CreateVornServerProxy(IDispatch* remote, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!remote) return E_POINTER;
    // The cast comes before the pointer turns into void, since the receiver takes it back as an
    // Iv5VornServer2. Detach hands the reference over to the caller.
    com::ComPtr<proxy_detail::VornServerProxy> proxy = com::MakeObject<proxy_detail::VornServerProxy>(remote);
    *ppv = static_cast<Iv5VornServer2*>(proxy.Detach());
    return S_OK;
}

}  // namespace vm::vorn
