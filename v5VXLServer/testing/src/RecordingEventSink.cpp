/*
 * Records the events a COM source fires so that a test can inspect them. Invoke appends each
 * call's id and arguments to a list under the lock. Events copies the list under the same lock,
 * and WaitForEvent polls such copies until an id turns up or time runs out.
 */
#include "v5VXLServer/testing/RecordingEventSink.h"

#include <thread>

#include "common/host/VornServer.h"

namespace vm::vxl::testing {

// A dispinterface is called through plain IDispatch, so its id is answered with that pointer.
HRESULT RecordingEventSink::QueryInterfaceExtra(REFIID riid, void** ppv) {
    if (!IsEqualIID(riid, DIID_Iv5VornServerEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT RecordingEventSink::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT RecordingEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT RecordingEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT RecordingEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    Fired fired{id, {}};
    if (params) {
        // The argument list comes last to first.
        for (UINT i = params->cArgs; i > 0; --i) {
            const VARIANT& v = params->rgvarg[i - 1];
            // Other types are recorded as 0, which keeps the remaining arguments at their
            // positions.
            fired.arguments.push_back(v.vt == VT_I4 ? v.lVal : v.vt == VT_I2 ? v.iVal : 0);
        }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(std::move(fired));
    return S_OK;
}

std::vector<RecordingEventSink::Fired> RecordingEventSink::Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
}

// Events stay in the list, so one fired before the call counts too. The list is searched before
// the clock is checked, so a zero limit still gets one look.
bool RecordingEventSink::WaitForEvent(DISPID id, Fired* fired, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const Fired& event : Events()) {
            if (event.id == id) {
                if (fired) *fired = event;
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vm::vxl::testing
