#pragma once
// A control whose link reaches the scripted classic controller, and the dispatch calls a test
// makes on it as a container would.
#include <gtest/gtest.h>

#include <memory>

#include "ControlFixture.h"
#include "DispatchValues.h"
#include "VornControls/protocol/testing/ScriptedController.h"
#include "platform/com/DispatchCall.h"

namespace vm::vorn::testing {

class ScriptedControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto router = std::make_unique<ScriptedController>();
        controller = router.get();
        // Connected to the server double too, for the members that also ask the server.
        ASSERT_EQ(S_OK, f.control->MakeFrontLink(std::move(router), TRUE));
        // Progress windows only where a test installs a window host and asks for them.
        f.control->SetShowProgressDialogs(FALSE);
    }
    HRESULT Call(const char* name, vm::com::CallArgs args, VARIANT* result = nullptr) {
        return vm::com::CallMethod(f.Dispatch(), IdOf(f.Dispatch(), name), args, result);
    }
    HRESULT Get(const char* name, vm::com::CallArgs index, VARIANT* result) {
        return vm::com::GetProperty(f.Dispatch(), IdOf(f.Dispatch(), name), result, index);
    }
    HRESULT Put(const char* name, vm::com::CallArgs index, const VARIANT& value) {
        return vm::com::PutProperty(f.Dispatch(), IdOf(f.Dispatch(), name), value, index);
    }
    // A control without any link.
    HRESULT CallUnlinked(const char* name, vm::com::CallArgs args) {
        ControlFixture unlinked;
        return vm::com::CallMethod(unlinked.Dispatch(), IdOf(unlinked.Dispatch(), name), args);
    }

    ControlFixture f;
    ScriptedController* controller = nullptr;
};

}  // namespace vm::vorn::testing
