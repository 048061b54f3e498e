// A client process reaches a controller on Ethernet through the server program: this test is the
// client, the server program runs as its own process, and the controller is the fake on loopback
// in this process. The server program inherits the event port this test chose.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/host/VornServer.h"
#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/profile/Registry.h"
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

// A controller that starts listening only after the client set the link (its port refused the
// link's own connect): the first call through the server, whose time-out the server reads from
// its time-out table, reaches it.
TEST(EthernetEndToEnd, TheFirstCallReachesAControllerThatStartsListeningAfterTheSetter) {
    const uint16_t eventPort = vm::testing::FreeUdpPort();
    ASSERT_NE(eventPort, 0);
    ::setenv(vm::vxl::kEthernetEventPortVariable, std::to_string(eventPort).c_str(), 1);
    // The server reads keyword 0's time-out when it starts: 20 s, far longer than the test needs.
    constexpr const char* kTimeoutKey = "Software\\Zelvane\\Timeout";
    struct TimeoutTable {
        ~TimeoutTable() { vm::profile::RegKey::DeleteTree(vm::profile::Hive::LocalMachine, kTimeoutKey); }
    } removedAtTheEnd;
    {
        auto key = vm::profile::RegKey::Create(vm::profile::Hive::LocalMachine, kTimeoutKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("0", 20000));
    }
    // The port is bound but nobody listens on it yet: connects to it are refused.
    uint16_t port = 0;
    vm::testing::TestFd reserved = vm::testing::BoundTcpSocket(vm::testing::LoopbackAddress(1), &port);
    ASSERT_TRUE(reserved.Valid());

    ServerProcess process(VXL_SERVER_PROGRAM);
    ASSERT_TRUE(process.Started());
    {
        vm::com::ComPtr<IDispatch> server;
        ASSERT_EQ(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                   server.ReleaseAndGetVoidAddress()),
                  S_OK);
        const std::string address = "127.0.0.1:" + std::to_string(port);
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setEthernetControllerLink, {Variant(address.c_str())}),
                  S_OK);
        auto call = std::async(std::launch::async, [&] {
            std::vector<uint8_t> reply;
            return Transact(server.Get(), 0, {}, 4, &reply);
        });
        // The controller starts listening while the call may be anywhere between the client and
        // the link's connect: a call that meets the refusal keeps connecting, one that comes later
        // connects at once. (EthernetLinkTest's
        // TheFirstTransactionConnectsAControllerThatListensOnlyAfterTheLinkWasMade makes the call
        // meet the refusal for certain, on a hand-moved clock.)
        reserved.Reset();
        FakeEthernetController controller(vm::testing::LoopbackAddress(1), port);
        ASSERT_TRUE(controller.Listening());
        EXPECT_EQ(call.get(), S_OK);
        EXPECT_EQ(controller.Frames().size(), 1u);
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    EXPECT_TRUE(process.Stop());
    ::unsetenv(vm::vxl::kEthernetEventPortVariable);
}

}  // namespace
