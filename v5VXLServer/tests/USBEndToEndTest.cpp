// A client reaches a USB controller through the server program, while this test process tries
// the same device with a link of its own: the server program, the stand-in driver's program and
// this process are three processes, so the refusal of a device in use is the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "common/host/VornServer.h"
#include "fixture/UsbStandInFixture.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/ClientWindows.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "v5VXLServer/testing/ServerProcess.h"
#include "v5VXLServer/links/DevNotify.h"
#include "v5VXLServer/links/USBController.h"
#include "v5VXLServer/links/USBControllerList.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {
namespace {

using com::Variant;

class USBEndToEnd : public testing::UsbStandInFixture {};

TEST_F(USBEndToEnd, TheServerProgramHoldsTheDeviceItsClientChose) {
    com::remote::InstallLocalActivator();
    vm::vxl::testing::ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        // The controllers' list: link names in list order.
        Variant list;
        ASSERT_EQ(com::CallMethod(server.Get(), host::getUSBDeviceList, {Variant::ByRef(VT_VARIANT, &list)}), S_OK);
        ASSERT_EQ(list.vt, VT_ARRAY | VT_BSTR);
        ASSERT_EQ(com::SafeArrayTotalCount(list.parray), 2u);
        const BSTR* names = static_cast<const BSTR*>(list.parray->pvData);
        EXPECT_EQ(std::string(com::BstrView(names[0])), paths[0]);
        EXPECT_EQ(std::string(com::BstrView(names[1])), paths[2]);

        // A name that no device has is refused; the listed one is taken and answers.
        EXPECT_EQ(com::CallMethod(server.Get(), host::setUSBDeviceLink, {Variant("/etc/passwd")}),
                  com::HostErrorToHResult(kErrNoUSBDevice));
        ASSERT_EQ(com::CallMethod(server.Get(), host::setUSBDeviceLink, {Variant(paths[0].c_str())}), S_OK);
        SHORT type = 0;
        ASSERT_EQ(com::CallMethod(server.Get(), host::getControllerType, {Variant::ByRef(VT_I2, &type)}), S_OK);
        EXPECT_EQ(type, 21);

        // This process cannot have the device while the server holds it; the other one it can.
        int16_t error = 0;
        EXPECT_FALSE(CUSBController::Create(paths[0], 1, &error));
        EXPECT_EQ(error, kErrUSBPortInUse);
        EXPECT_TRUE(CUSBController::Create(paths[2], 0, &error));

        ASSERT_EQ(com::CallMethod(server.Get(), host::setNullLink, {}), S_OK);
        EXPECT_TRUE(vm::testing::Eventually([&] { return CUSBControllerList::Instance().IsAvailable(paths[0]); }));
        EXPECT_TRUE(CUSBController::Create(paths[0], 1, &error));
    }
    EXPECT_TRUE(process.Stop());
}

// The removal of the client's device reaches the window the client registered, in the client's
// process, with the header that names the client's notification.
TEST_F(USBEndToEnd, TheClientsWindowHearsOfItsDevicesRemoval) {
    com::remote::InstallLocalActivator();
    struct Notice {
        int32_t window;
        uint32_t message, wParam;
        std::vector<uint8_t> header;
    };
    std::mutex lock;
    std::vector<Notice> notices;
    com::remote::SetWindowMessageHandler(
        [&](int32_t window, uint32_t message, uint32_t wParam, std::span<const uint8_t> data) {
            std::lock_guard<std::mutex> hold(lock);
            notices.push_back({window, message, wParam, std::vector<uint8_t>(data.begin(), data.end())});
        });
    vm::vxl::testing::ServerProcess server(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(server.Started());
    {
        com::ComPtr<IDispatch> object;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   object.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(com::CallMethod(object.Get(), host::setUSBDeviceLink, {Variant(paths[0].c_str())}), S_OK);
        LONG notification = 0;
        ASSERT_EQ(com::CallMethod(object.Get(), host::installUSBDeviceChangedHandler,
                                  {Variant(LONG(4242)), Variant::ByRef(VT_I4, &notification)}),
                  S_OK);
        ASSERT_GT(notification, 0);

        controller->Control(usbdriver::standin::kIoctlRemove, {});
        ASSERT_TRUE(vm::testing::Eventually([&] {
            std::lock_guard<std::mutex> hold(lock);
            return !notices.empty();
        }));
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].window, 4242);
        EXPECT_EQ(notices[0].message, kWmDeviceChange);
        EXPECT_TRUE(CDevNotify::IsRemoveComplete(notices[0].wParam));
        EXPECT_TRUE(CDevNotify::IsOurNotification(notification, notices[0].header));
        EXPECT_EQ(notices[0].header.size(), kDevBroadcastHandleBytes);
    }
    com::remote::SetWindowMessageHandler(nullptr);
    EXPECT_TRUE(server.Stop());
}

}  // namespace
}  // namespace vm::vxl
