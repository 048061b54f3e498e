#pragma once
#include "ControllerServerDouble.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {

// A control with a recording container sink advised on its events and a server factory that
// hands out the given server (or fails with the given result).
struct ControlFixture {
    vm::com::ComPtr<CVornControllerCtrl> control = vm::com::MakeObject<CVornControllerCtrl>();
    vm::com::ComPtr<ControllerServerDouble> server = vm::com::MakeObject<ControllerServerDouble>();
    vm::com::ComPtr<ControlEventRecorder> sink = vm::com::MakeObject<ControlEventRecorder>();
    HRESULT createResult = S_OK;
    int creations = 0;
    DWORD cookie = 0;

    ControlFixture();
    ~ControlFixture();
    IDispatch* Dispatch() { return static_cast<IDispatch*>(static_cast<_DVornControllerCtrl*>(control.Get())); }
    // Connects and builds a front link over the server.
    void LinkToServer();

    // The control's members by name, called as a container calls them.
    HRESULT Call(const char* name, vm::com::CallArgs args, VARIANT* result = nullptr);
    HRESULT Get(const char* name, vm::com::CallArgs index, VARIANT* result);
    HRESULT Put(const char* name, vm::com::CallArgs index, const VARIANT& value);
};

// The result a caller sees for a host code raised by a member (offset 0).
inline HRESULT Raised(int code) { return static_cast<HRESULT>(0x80040200u + static_cast<uint32_t>(code)); }

DISPID IdOf(IDispatch* object, const char* name);

}  // namespace vm::vorn::testing
