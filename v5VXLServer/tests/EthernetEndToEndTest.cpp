// A client process reaches a controller on Ethernet through the server program: this test is the
// client, the server program runs as its own process, and the controller is the fake on loopback
// in this process. The server program inherits the event port this test chose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/host/VornServer.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Process.h"
#include "platform/testing/LoopbackSockets.h"
#include "v5VXLServer/links/WinsockController.h"
#include "v5VXLServer/testing/FakeEthernetController.h"
#include "v5VXLServer/testing/RecordingEventSink.h"
#include "v5VXLServer/testing/ServerProcess.h"

namespace {

using vm::com::Variant;
using vm::vxl::testing::FakeEthernetController;
using vm::vxl::testing::RecordingEventSink;
using vm::vxl::testing::ServerProcess;
using vm::vxl::testing::Transact;

TEST(EthernetEndToEnd, AClientReadsAControllerOnEthernetAndHearsItsEvents) {
    const uint16_t eventPort = vm::testing::FreeUdpPort();
    ASSERT_NE(eventPort, 0);
    ::setenv(vm::vxl::kEthernetEventPortVariable, std::to_string(eventPort).c_str(), 1);
    FakeEthernetController controller;
    ASSERT_TRUE(controller.Listening());
    controller.SetAnswer(0, {5600});

    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());

    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        vm::com::ComPtr<RecordingEventSink> sink = vm::com::MakeObject<RecordingEventSink>();
        DWORD cookie = 0;
        ASSERT_EQ(vm::com::Advise(server.Get(), DIID_Iv5VornServerEvents, static_cast<IDispatch*>(sink.Get()), &cookie),
                  S_OK);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setEthernetControllerLink,
                                      {Variant(controller.AddressText().c_str())}),
                  S_OK);

        std::vector<uint8_t> reply;
        ASSERT_EQ(Transact(server.Get(), 0, {}, 4, &reply), S_OK);
        EXPECT_EQ(reply, (std::vector<uint8_t>{0xE0, 0x15, 0, 0}));  // 5600
        // The server process's first transaction carries the first id.
        ASSERT_TRUE(controller.WaitForFrames(1));
        EXPECT_EQ(FakeEthernetController::IdOf(controller.Frames()[0]), 10001u);

        // Inputs (enumeration 7): the datagram's two words become the event's bank and inputs.
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::installEventXXXHandler, {Variant(SHORT{7}), Variant(true)}),
                  S_OK);
        ASSERT_TRUE(controller.SendEvent(eventPort, 265, 2, 0x1234));
        RecordingEventSink::Fired fired;
        ASSERT_TRUE(sink->WaitForEvent(vm::host::InputEventHandler, &fired));
        EXPECT_EQ(fired.arguments, (std::vector<LONG>{2, 0x1234}));

        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::installEventXXXHandler, {Variant(SHORT{7}), Variant(false)}),
                  S_OK);
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
        vm::com::Unadvise(server.Get(), DIID_Iv5VornServerEvents, cookie);
    }
    EXPECT_TRUE(process.Stop());
    ::unsetenv(vm::vxl::kEthernetEventPortVariable);
}

}  // namespace
