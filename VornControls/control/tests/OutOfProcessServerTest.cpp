// The control with its server in another process: created by class identifier through the
// local-server activation, called through the typed proxy, its events relayed back onto the
// control's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "platform/com/Apartment.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Guid.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Process.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTest.h"

namespace vm::vorn::testing {
namespace {

using vm::com::Variant;

// The test server program, registered as the server's class with short idle waits.
void RegisterTestServer() {
    auto code = vm::sys::RunProcess(VORN_TEST_SERVER, {"/RegServer"});
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(0, *code);
    auto key = vm::profile::RegKey::Open(vm::profile::Hive::ClassesRoot,
                                         "CLSID\\" + vm::com::GuidToString(CLSID_v5VornServer) + "\\LocalServer32");
    ASSERT_TRUE(key.has_value());
    key->SetString("", "\"" + std::string(VORN_TEST_SERVER) + "\" --idle-ms=200 --pause-ms=50");
}

void UnregisterTestServer() { vm::sys::RunProcess(VORN_TEST_SERVER, {"/UnregServer"}); }

class OutOfProcessServer : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestServer(); }
    void TearDown() override { UnregisterTestServer(); }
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

// The window a container registers for USB device changes lives in the container's process: the
// server's removal notice reaches it on the user-interface thread, its header readable through
// lParam while the window handles it.
class OutOfProcessServerWithWindows : public vm::ui::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        RegisterTestServer();
    }
    void TearDown() override {
        UnregisterTestServer();
        UiTest::TearDown();
    }
};

TEST_F(OutOfProcessServerWithWindows, TheDeviceRemovalNoticeReachesTheRegisteredWindow) {
    vm::com::ApartmentScope apartment;
    vm::com::ComPtr<CVornControllerCtrl> control = vm::com::MakeObject<CVornControllerCtrl>();
    ASSERT_EQ(S_OK, control->MakeFrontLink(nullptr, TRUE));
    IDispatch* d = static_cast<_DVornControllerCtrl*>(control.Get());

    struct Notice {
        vm::ui::WParam wParam;
        std::vector<uint8_t> header;
        bool onUiThread;
    };
    std::vector<Notice> notices;
    vm::ui::Window window;
    window.OnMessage(0x0219, [&](vm::ui::WParam wParam, vm::ui::LParam lParam) -> vm::ui::LResult {
        const auto* header = reinterpret_cast<const uint8_t*>(lParam);
        notices.push_back({wParam, std::vector<uint8_t>(header, header + header[0]),
                           vm::ui::Application::Instance()->IsUiThread()});
        return 1;
    });
    Variant notification(LONG{0});
    ASSERT_EQ(S_OK, vm::com::CallMethod(d, 236, {Variant(static_cast<LONG>(window.Handle())),
                                                 Variant::ByRef(VT_I4, &notification.lVal)}));
    EXPECT_EQ(77, notification.lVal);
    ASSERT_TRUE(PumpUntil([&] { return !notices.empty(); }));
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(0x8004u, notices[0].wParam);
    ASSERT_EQ(44u, notices[0].header.size());
    EXPECT_EQ(6, notices[0].header[4]);
    EXPECT_EQ(77, notices[0].header[16]);
    EXPECT_TRUE(notices[0].onUiThread);
    control->DisconnectServer();
}

}  // namespace
}  // namespace vm::vorn::testing
