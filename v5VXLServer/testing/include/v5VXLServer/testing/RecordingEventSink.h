#pragma once
// A client's sink for the server object's events that records every event with its arguments,
// for tests and the test clients that connect to a server program.
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/com/Com.h"

namespace vm::vxl::testing {

class RecordingEventSink final : public com::ComObject<RecordingEventSink, IDispatch> {
public:
    struct Fired {
        DISPID id;
        std::vector<LONG> arguments;  // first to last; 16-bit arguments widened
    };

    HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

    std::vector<Fired> Events();
    // Waits (real time) until an event with `id` has come; the first such event, or none.
    bool WaitForEvent(DISPID id, Fired* fired, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    std::mutex m_lock;
    std::vector<Fired> m_events;
};

}  // namespace vm::vxl::testing
