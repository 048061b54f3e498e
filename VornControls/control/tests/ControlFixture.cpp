/*
 * Builds a control over a server double and calls its members by name, as a container would. The
 * constructor sets the server factory and advises the event sink, so both are in place before
 * LinkToServer connects. Call, Get and Put look the name up through IdOf each time, and the
 * destructor ends the advise.
 */
#include "ControlFixture.h"

#include <gtest/gtest.h>

#include "VornControls/protocol/ICMRouter.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {

ControlFixture::ControlFixture() {
    control->SetServerFactory([this](Iv5VornServer2** out) {
        ++creations;
        if (FAILED(createResult)) return createResult;
        *out = server.Get();
        // The caller receives a reference of its own; without it, the control's release would use
        // up the one the fixture holds.
        server->AddRef();
        return S_OK;
    });
    EXPECT_EQ(S_OK, vm::com::Advise(control->GetUnknown(), DIID__DVornControllerEvents, sink->GetUnknown(), &cookie));
}

ControlFixture::~ControlFixture() {
    vm::com::Unadvise(control->GetUnknown(), DIID__DVornControllerEvents, cookie);
}

void ControlFixture::LinkToServer() { ASSERT_EQ(S_OK, control->MakeFrontLink(nullptr, TRUE)); }

HRESULT ControlFixture::Call(const char* name, vm::com::CallArgs args, VARIANT* result) {
    return vm::com::CallMethod(Dispatch(), IdOf(Dispatch(), name), args, result);
}

HRESULT ControlFixture::Get(const char* name, vm::com::CallArgs index, VARIANT* result) {
    return vm::com::GetProperty(Dispatch(), IdOf(Dispatch(), name), result, index);
}

HRESULT ControlFixture::Put(const char* name, vm::com::CallArgs index, const VARIANT& value) {
    return vm::com::PutProperty(Dispatch(), IdOf(Dispatch(), name), value, index);
}

DISPID IdOf(IDispatch* object, const char* name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, vm::com::GetIDOfName(object, name, &id)) << name;
    return id;
}

}  // namespace vm::vorn::testing
