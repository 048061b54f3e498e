// A client reaches a USB controller through the server program, while this test process tries
// the same device with a link of its own: the server program, the stand-in driver's program and
// this process are three processes, so the refusal of a device in use is the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/host/VornServer.h"
#include "fixture/UsbStandInFixture.h"
#include "platform/com/Bstr.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "v5VXLServer/links/USBController.h"
#include "v5VXLServer/links/USBControllerList.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {
namespace {

using com::Variant;

class USBEndToEnd : public testing::UsbStandInFixture {};

TEST_F(USBEndToEnd, TheServerProgramHoldsTheDeviceItsClientChose) {
    com::remote::InstallLocalActivator();
    ASSERT_EQ(sys::RunProcess(VXL_SERVER_PROGRAM, {"/RegServer"}).value_or(-1), 0);
    std::filesystem::remove(com::remote::SocketPathForClass(CLSID_v5VornServer));
    auto process = sys::Process::Start(VXL_SERVER_PROGRAM, {"-Embedding"});
    ASSERT_TRUE(process);
    ASSERT_TRUE(vm::testing::Eventually(
        [&] { return std::filesystem::exists(com::remote::SocketPathForClass(CLSID_v5VornServer)); }));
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
    process->Kill();
    process->Wait();
    EXPECT_EQ(sys::RunProcess(VXL_SERVER_PROGRAM, {"/UnregServer"}).value_or(-1), 0);
}

}  // namespace
}  // namespace vm::vxl
