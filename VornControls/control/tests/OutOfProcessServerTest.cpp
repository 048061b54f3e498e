// The control with its server in another process: created by class identifier through the
// local-server activation, called through the typed proxy, its events relayed back onto the
// control's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ControlFixture.h"
#include "platform/com/Apartment.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Guid.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Process.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

class OutOfProcessServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto code = vm::sys::RunProcess(VORN_TEST_SERVER, {"/RegServer"});
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(0, *code);
        auto key = vm::profile::RegKey::Open(vm::profile::Hive::ClassesRoot,
                                             "CLSID\\" + vm::com::GuidToString(CLSID_v5VornServer) + "\\LocalServer32");
        ASSERT_TRUE(key.has_value());
        key->SetString("", "\"" + std::string(VORN_TEST_SERVER) + "\" --idle-ms=200 --pause-ms=50");
    }
    void TearDown() override { vm::sys::RunProcess(VORN_TEST_SERVER, {"/UnregServer"}); }
};

TEST_F(OutOfProcessServer, ControlConnectsCallsAndReceivesEvents) {
    vm::com::ApartmentScope apartment;
    vm::com::ComPtr<CVornControllerCtrl> control = vm::com::MakeObject<CVornControllerCtrl>();
    vm::com::ComPtr<ControlEventRecorder> sink = vm::com::MakeObject<ControlEventRecorder>();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, vm::com::Advise(control->GetUnknown(), DIID__DVornControllerEvents, sink->GetUnknown(), &cookie));
    IDispatch* d = static_cast<_DVornControllerCtrl*>(control.Get());

    ASSERT_EQ(S_OK, control->MakeFrontLink(nullptr, TRUE));
    EXPECT_EQ(41, control->GetCallbackCookieValue());

    Variant v;
    ASSERT_EQ(S_OK, vm::com::GetProperty(d, 32, &v));  // the server's controller answers 1014
    EXPECT_EQ(VARIANT_FALSE, v.boolVal);
    ASSERT_EQ(S_OK, vm::com::GetProperty(d, 115, &v));
    EXPECT_EQ("probe 1.0", vm::com::BstrView(v.bstrVal));
    ASSERT_EQ(S_OK, vm::com::GetProperty(d, 938, &v, {Variant(SHORT{1})}));
    EXPECT_EQ(1.5f, v.fltVal);

    ASSERT_EQ(S_OK, vm::com::CallMethod(d, 231, {Variant(true)}));  // InstallStopEventHandler
    // The event comes back from the other process onto this thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sink->events.empty() && std::chrono::steady_clock::now() < deadline) {
        apartment.Get()->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1u, sink->events.size());
    EXPECT_EQ(kEvStopEvent, sink->events[0].id);
    ASSERT_EQ(1u, sink->events[0].args.size());
    EXPECT_EQ(VT_I4, sink->events[0].args[0].vt);
    EXPECT_EQ(20, sink->events[0].args[0].lVal);

    control->DisconnectServer();
    vm::com::Unadvise(control->GetUnknown(), DIID__DVornControllerEvents, cookie);
}

}  // namespace
}  // namespace vm::vorn::testing
