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
        return f.Call(name, args, result);
    }
    HRESULT Get(const char* name, vm::com::CallArgs index, VARIANT* result) {
        return f.Get(name, index, result);
    }
    HRESULT Put(const char* name, vm::com::CallArgs index, const VARIANT& value) {
        return f.Put(name, index, value);
    }
    // A control without any link.
    HRESULT CallUnlinked(const char* name, vm::com::CallArgs args) {
        ControlFixture unlinked;
        return unlinked.Call(name, args);
    }

    ControlFixture f;
    ScriptedController* controller = nullptr;
};

}  // namespace vm::vorn::testing
