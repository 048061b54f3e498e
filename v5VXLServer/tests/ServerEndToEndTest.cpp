// The whole route a client's request takes: this test is the client process, the server program
// runs as its own process, and the PCI link there reaches a simulated card of the card driver's
// program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/VornServer.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/PtyPair.h"
#include "v5VXLServer/links/TavrixPCI.h"
#include "v5VXLServer/testing/ScriptedZbp2Controller.h"

namespace {

using vm::testing::Eventually;

using vm::com::Variant;

// One ICM transaction through the dispatch interface: the reply bytes, or the call's failure.
HRESULT Transact(IDispatch* server, uint16_t keyword, const std::vector<uint8_t>& request, uint16_t replyBytes,
                 std::vector<uint8_t>* reply) {
    vm::vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.nRequestBytes = static_cast<uint16_t>(request.size());
    h.nReplyBytes = replyBytes;
    uint8_t bytes[vm::vorn::kICMFrontStructBytes];
    vm::vorn::EncodeICMFrontStruct(h, bytes);
    Variant header = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vm::vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(request.size())));
    if (!request.empty()) std::memcpy(data.parray->pvData, request.data(), request.size());
    const HRESULT hr = vm::com::CallMethod(server, vm::host::transmitICMCommand,
                                           {header, Variant::ByRef(VT_VARIANT, &data), Variant(LONG{0})});
    if (SUCCEEDED(hr) && reply && data.vt == (VT_ARRAY | VT_I1)) {
        const auto* p = static_cast<const uint8_t*>(data.parray->pvData);
        reply->assign(p, p + vm::com::SafeArrayTotalCount(data.parray));
    }
    return hr;
}

TEST(ServerEndToEnd, ClientRequestsReachTheSimulatedCardThroughTheServerProcess) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1,1"));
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
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setTavrixPCI1Link, {Variant(SHORT{0}), Variant(SHORT{0})}),
                  S_OK);

        // A read the card answers: its reply comes back into the client's array.
        std::vector<uint8_t> reply;
        ASSERT_EQ(Transact(server.Get(), 5, {0x44, 0x33, 0x22, 0x11}, 4, &reply), S_OK);
        EXPECT_EQ(reply, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
        // The build keyword answers the card's build (5500 unless configured).
        reply.clear();
        ASSERT_EQ(Transact(server.Get(), 0, {}, 4, &reply), S_OK);
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24, 5500);
        // A keyword the card refuses: its own error comes back as the call's host error.
        EXPECT_EQ(Transact(server.Get(), 358, {3, 0, 0, 0}, 4, &reply), vm::com::HostErrorToHResult(66));

        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    process->Kill();
    process->Wait();
    EXPECT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/UnregServer"}).value_or(-1), 0);
}

// The serial route: the server program (which inherits the test's COM 4, a pseudo-terminal) runs
// ICM in ZBP2 frames to a scripted controller at the line's far end in this process.
TEST(ServerEndToEnd, AClientReadsTheFirmwareBuildOfAControllerOnASerialLine) {
    vm::testing::PtyPair pty;
    vm::testing::ScopedComPort com4(4, pty.Device());
    vm::vxl::testing::CScriptedZbp2Controller controller(pty.Master());
    controller.SetBuild(5563);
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
        ASSERT_EQ(vm::com::CallMethod(server.Get(), vm::host::setSerialControllerLink,
                                      {Variant(SHORT{2}), Variant(SHORT{3}), Variant(SHORT{4}), Variant(LONG{9600}),
                                       Variant(true)}),
                  S_OK);
        std::vector<uint8_t> reply;
        ASSERT_EQ(Transact(server.Get(), 0, {}, 4, &reply), S_OK);
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[0] | reply[1] << 8 | reply[2] << 16 | reply[3] << 24, 5563);
        ASSERT_EQ(controller.Requests().size(), 1u);
        EXPECT_EQ(controller.CommandFrames()[0][4], 3);  // node 3 on the line
        EXPECT_EQ(vm::com::CallMethod(server.Get(), vm::host::setNullLink, {}), S_OK);
    }
    process->Kill();
    process->Wait();
    EXPECT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/UnregServer"}).value_or(-1), 0);
}

// Starts a client program that holds an object of its own, linked to `card`, in `folder`.
struct EventClient {
    std::filesystem::path folder;
    std::optional<vm::sys::Process> process;

    explicit EventClient(int card) : folder(vm::testing::MakeTempFolder("client")) {
        process = vm::sys::Process::Start(VXL_EVENT_CLIENT_PROGRAM, {std::to_string(card), folder.string()});
    }
    bool Ready() const { return std::filesystem::exists(folder / "ready"); }
    // Has the client write `element` on its card ("write") or only wait for the event of that
    // element ("expect"); true when the comms event of that element reached it. The command file
    // appears whole, so the client never reads half of it.
    // "arrived", "missing", or why there is no answer.
    std::string Step(int step, const std::string& verb, int element) {
        if (!vm::sys::ReplaceFileContent(folder / ("cmd" + std::to_string(step)), verb + " " + std::to_string(element)))
            return "command not written";
        const auto ack = folder / ("ack" + std::to_string(step));
        // Longer than the client's own 20 s wait for the event, so that "missing" is heard.
        if (!Eventually([&] { return std::filesystem::exists(ack) || process->TryWait(); }, 40000))
            return "no answer";
        if (!std::filesystem::exists(ack)) return "client ended with " + std::to_string(process->Wait());
        std::string outcome;
        std::ifstream(ack) >> outcome;
        return outcome;
    }
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        std::ifstream in(folder / "events");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int Quit() {
        vm::sys::ReplaceFileContent(folder / "quit", "");
        return process ? process->Wait() : -1;
    }
};

std::string CommsEvent(int data) { return std::to_string(vm::host::CommsEventHandler) + " " + std::to_string(data); }

TEST(ServerEndToEnd, TwoClientProcessesEachReceiveOnlyTheEventsOfTheirOwnObject) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1,1"));
    ASSERT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/RegServer"}).value_or(-1), 0);
    std::filesystem::remove(vm::com::remote::SocketPathForClass(CLSID_v5VornServer));
    auto server = vm::sys::Process::Start(VXL_SERVER_PROGRAM, {"-Embedding"});
    ASSERT_TRUE(server);
    ASSERT_TRUE(Eventually(
        [&] { return std::filesystem::exists(vm::com::remote::SocketPathForClass(CLSID_v5VornServer)); }));

    {
        // Each client's object links to a card of its own; both install the comms event handler.
        EventClient a(0);
        EventClient b(1);
        ASSERT_TRUE(a.process && b.process);
        ASSERT_TRUE(Eventually([&] { return a.Ready() && b.Ready(); }));

        // The clients take turns, so that an event sent to the wrong client has arrived there
        // before that client's next turn ends.
        EXPECT_EQ(a.Step(1, "write", 1), "arrived");
        EXPECT_EQ(b.Step(1, "write", 3), "arrived");
        EXPECT_EQ(a.Step(2, "write", 2), "arrived");
        EXPECT_EQ(b.Step(2, "write", 4), "arrived");
        EXPECT_EQ(a.Events(), (std::vector<std::string>{CommsEvent(1), CommsEvent(2)}));
        EXPECT_EQ(b.Events(), (std::vector<std::string>{CommsEvent(4), CommsEvent(8)}));
        EXPECT_EQ(a.Quit(), 0);
        EXPECT_EQ(b.Quit(), 0);
    }
    server->Kill();
    server->Wait();
    EXPECT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/UnregServer"}).value_or(-1), 0);
}

// Two clients on one card: each installed handler gets every event of the card, also those the
// other client's writes cause, and one client leaving takes nothing from the other.
TEST(ServerEndToEnd, TwoClientsOnOneCardBothReceiveItsEvents) {
    ASSERT_TRUE(vm::kernel::RegisterDriverService("TavrixPci", vm::vxl::kTavrixPCIInterfaceClass,
                                                  std::string("\"") + VM_TAVRIXPCI_PROGRAM +
                                                      "\" --idle-ms 400 --cards 1,1"));
    ASSERT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/RegServer"}).value_or(-1), 0);
    std::filesystem::remove(vm::com::remote::SocketPathForClass(CLSID_v5VornServer));
    auto server = vm::sys::Process::Start(VXL_SERVER_PROGRAM, {"-Embedding"});
    ASSERT_TRUE(server);
    ASSERT_TRUE(Eventually(
        [&] { return std::filesystem::exists(vm::com::remote::SocketPathForClass(CLSID_v5VornServer)); }));

    {
        EventClient a(0);
        EventClient b(0);
        ASSERT_TRUE(a.process && b.process);
        ASSERT_TRUE(Eventually([&] { return a.Ready() && b.Ready(); }));

        EXPECT_EQ(a.Step(1, "write", 1), "arrived");
        EXPECT_EQ(b.Step(1, "expect", 1), "arrived");
        EXPECT_EQ(b.Step(2, "write", 2), "arrived");
        EXPECT_EQ(a.Step(2, "expect", 2), "arrived");
        EXPECT_EQ(b.Quit(), 0);
        EXPECT_EQ(a.Step(3, "write", 3), "arrived");
        EXPECT_EQ(a.Events(), (std::vector<std::string>{CommsEvent(1), CommsEvent(2), CommsEvent(4)}));
        EXPECT_EQ(a.Quit(), 0);
    }
    server->Kill();
    server->Wait();
    EXPECT_EQ(vm::sys::RunProcess(VXL_SERVER_PROGRAM, {"/UnregServer"}).value_or(-1), 0);
}

}  // namespace
