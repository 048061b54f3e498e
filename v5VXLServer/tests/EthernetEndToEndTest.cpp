// A client process reaches a controller on Ethernet through the server program: this test is the
// client, the server program runs as its own process, and the controller is the fake on loopback
// in this process. The server program inherits the event port this test chose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/VornServer.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/LoopbackSockets.h"
#include "v5VXLServer/links/WinsockController.h"
#include "v5VXLServer/testing/FakeEthernetController.h"
#include "v5VXLServer/testing/RecordingEventSink.h"

namespace {

using vm::com::Variant;
using vm::vxl::testing::FakeEthernetController;
using vm::vxl::testing::RecordingEventSink;

using vm::testing::Eventually;

// A read of `keyword` through the dispatch interface: the reply bytes, or the call's failure.
HRESULT Read(IDispatch* server, uint16_t keyword, uint16_t replyBytes, std::vector<uint8_t>* reply) {
    vm::vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.nReplyBytes = replyBytes;
    uint8_t bytes[vm::vorn::kICMFrontStructBytes];
    vm::vorn::EncodeICMFrontStruct(h, bytes);
    Variant header = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vm::vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, 0));
    const HRESULT hr = vm::com::CallMethod(server, vm::host::transmitICMCommand,
                                           {header, Variant::ByRef(VT_VARIANT, &data), Variant(LONG{0})});
    if (SUCCEEDED(hr) && reply && data.vt == (VT_ARRAY | VT_I1)) {
        const auto* p = static_cast<const uint8_t*>(data.parray->pvData);
        reply->assign(p, p + vm::com::SafeArrayTotalCount(data.parray));
    }
    return hr;
}

TEST(EthernetEndToEnd, AClientReadsAControllerOnEthernetAndHearsItsEvents) {
    const uint16_t eventPort = vm::testing::FreeUdpPort();
    ASSERT_NE(eventPort, 0);
    ::setenv(vm::vxl::kEthernetEventPortVariable, std::to_string(eventPort).c_str(), 1);
    FakeEthernetController controller;
    ASSERT_TRUE(controller.Listening());
    controller.SetAnswer(0, {5600});

    vm::com::remote::InstallLocalActivator();
    ASSERT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/RegServer"}).value_or(-1), 0);
    std::filesystem::remove(vm::com::remote::SocketPathForClass(CLSID_v5VornServer));
    auto process = vm::sys::Process::Start(VXL_SERVER_PROGRAM, {"-Embedding"});
    ASSERT_TRUE(process);
    ASSERT_TRUE(Eventually(
        [&] { return std::filesystem::exists(vm::com::remote::SocketPathForClass(CLSID_v5VornServer)); }));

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
        ASSERT_EQ(Read(server.Get(), 0, 4, &reply), S_OK);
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
    process->Kill();
    process->Wait();
    EXPECT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/UnregServer"}).value_or(-1), 0);
    ::unsetenv(vm::vxl::kEthernetEventPortVariable);
}

}  // namespace
