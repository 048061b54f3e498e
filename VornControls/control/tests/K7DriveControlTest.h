#pragma once
// A control linked over USB to one scripted K7 drive, and the dispatch calls a test makes on it as
// a container would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlFixture.h"

namespace vm::vorn::testing {

class K7DriveControlTest : public ::testing::Test {
protected:
    K7DriveControlTest() {
        f.control->SetShowProgressDialogs(FALSE);
        f.server->usbList = std::vector<std::string>{"drive"};
        Drive().SetParameter(1704, 1);
        f.server->icmChannel = 7;
    }
    void SetUp() override { ASSERT_EQ(S_OK, Call("SetK7USBLink", {vm::com::Variant(SHORT{1})})); }

    HRESULT Call(const char* name, vm::com::CallArgs args) { return f.Call(name, args); }
    HRESULT Get(const char* name, vm::com::CallArgs index, VARIANT* result) { return f.Get(name, index, result); }
    HRESULT Put(const char* name, vm::com::CallArgs index, const VARIANT& value) { return f.Put(name, index, value); }
    vm::host::testing::K7DriveModel& Drive() { return f.server->k7Drives["drive"]; }

    ControlFixture f;
};

}  // namespace vm::vorn::testing
