// The simulated-controller link in this process: the one shared controller and its lifetime, the
// transaction road, the operations the link answers itself, and events from the controller to the
// link's event threads. Every test here shares the process's one controller, as the server does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Simvanta/Simvanta.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/ByteOrder.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "v5VXLServer/links/Simvanta.h"
#include "v5VXLServer/server/VornServerObject.h"

namespace vm::vxl {
namespace {

int16_t ReadWord(Cv5Simvanta& link, uint16_t keyword, int32_t* value) {
    vorn::ICMFrontStruct h;
    uint8_t reply[4] = {};
    h.nKeywordId = keyword;
    h.nReplyBytes = sizeof reply;
    h.pReply = reply;
    const int16_t rc = link.transmitICMCommand(&h, 0);
    if (rc == 0 && value) std::memcpy(value, reply, 4);
    return rc;
}

TEST(SimvantaLink, LinksShareOneControllerThatOutlivesTheLastLink) {
    CSimvanta* controller = nullptr;
    {
        Cv5Simvanta a(0);
        Cv5Simvanta b(1);
        controller = a.GetController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(b.GetController(), controller);
        EXPECT_EQ(CInstantiateSimvanta::Instance().LinkCount(), 2);
        EXPECT_EQ(a.updateHardware(2, 1, 4321), 0);
        // A character the controller sends is read through the other link.
        const uint8_t text[] = {'Q'};
        controller->TerminalWrite(text, 1);
        int16_t c = 0;
        EXPECT_EQ(b.getSerialChar(&c), 0);
        EXPECT_EQ(c, 'Q');
        EXPECT_EQ(b.getSerialChar(&c), 38);
    }
    EXPECT_EQ(CInstantiateSimvanta::Instance().LinkCount(), 0);
    EXPECT_EQ(CInstantiateSimvanta::Instance().Controller(), controller);
    Cv5Simvanta again(0);
    EXPECT_EQ(again.GetController(), controller);
    EXPECT_EQ(controller->SimulatedInput(2, 1), 4321) << "the controller's state survives";
    EXPECT_EQ(CInstantiateSimvanta::Instance().LinkCount(), 1);
}

TEST(SimvantaLink, TransactionsReachTheControllersCommandServer) {
    Cv5Simvanta link(0);
    int32_t value = 0;
    ASSERT_EQ(ReadWord(link, 0, &value), 0);
    EXPECT_EQ(value, 5600);
    ASSERT_EQ(ReadWord(link, 369, &value), 0);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(ReadWord(link, 5, &value), 66);
    int32_t build = 0;
    EXPECT_EQ(link.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5600);
}

// A batch whose own word says read but which carries the system command's wait (weeks of it) is
// answered with the link's time-out after the host's wait, as the same wait alone is, and the next
// request ends the wait: the host's own thread never runs it.
TEST(SimvantaLink, ABatchCarryingALongWaitEndsWithTheHostsWait) {
    Cv5Simvanta link(0);
    Cv5Simvanta other(1);
    uint8_t request[16];
    host::PutWordLE(request, 1);                             // one command
    host::PutWordLE(request + 4, 0);                         // go on after an error
    host::PutWordLE(request + 8, 383 | 1u << 16);            // the system command, written
    host::PutWordLE(request + 12, 0x7FFFFFFF);               // a wait of that many milliseconds
    uint8_t reply[16] = {};
    vorn::ICMFrontStruct h;
    h.nKeywordId = 1003;
    h.nRequestBytes = sizeof request;
    h.pRequest = request;
    h.nReplyBytes = sizeof reply;
    h.pReply = reply;
    auto batch = std::async(std::launch::async, [&] { return link.transmitICMCommand(&h, 0); });
    if (batch.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Every host request now waits behind it, this process's end included.
        std::fprintf(stderr, "the batch's wait holds the host's own thread\n");
        std::_Exit(1);
    }
    EXPECT_EQ(batch.get(), 1034);
    int32_t build = 0;
    EXPECT_EQ(ReadWord(other, 0, &build), 0);
    EXPECT_EQ(build, 5600);
}

TEST(SimvantaLink, AnswersItsOwnOperationsAndRefusesThoseOfOtherTransports) {
    Cv5Simvanta link(3);
    int16_t type = 0;
    EXPECT_EQ(link.getControllerType(&type), 0);
    EXPECT_EQ(type, 12);
    EXPECT_EQ(static_cast<CTVXSync*>(link.getSync())->GetKey(), "Simvanta3");
    BOOL32 open = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    std::string text;
    const std::vector<std::pair<const char*, std::function<int16_t()>>> refused = {
        {"doDeviceOpen", [&] { return link.doDeviceOpen(); }},
        {"doDeviceClose", [&] { return link.doDeviceClose(); }},
        {"getDeviceOpen", [&] { return link.getDeviceOpen(&open); }},
        {"getControllerPresent", [&] { return link.getControllerPresent(); }},
        {"getCardNumber", [&] { return link.getCardNumber(&i16); }},
        {"getPortNumber", [&] { return link.getPortNumber(&i16); }},
        {"getLogFilename", [&] { return link.getLogFilename(text); }},
        {"setLogRXEnabled", [&] { return link.setLogRXEnabled(1); }},
        {"updateAndProgramFirmware", [&] { return link.updateAndProgramFirmware("x", 0, 0, nullptr, nullptr); }},
        {"getCommsRead", [&] { float f; return link.getCommsRead(1, &f); }},
        {"getUSBLinkName", [&] { return link.getUSBLinkName(text); }},
        {"spareSimvantaOperation", [&] { return link.spareSimvantaOperation(1, 2, 3, 4, 5); }},
        {"getVornLineExecuting", [&] { return link.getVornLineExecuting(&i32); }},
    };
    for (const auto& [name, call] : refused) EXPECT_EQ(call(), 1062) << name;
}

struct Received {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, int32_t>> words;
};
Received& Events() {
    static Received r;
    return r;
}
void OnEvent(CServerAbstract*, int32_t w0, int32_t w1) {
    std::lock_guard<std::mutex> hold(Events().lock);
    Events().words.emplace_back(w0, w1);
    Events().cv.notify_all();
}

TEST(SimvantaLink, ControllerEventsReachTheLinksEventThread) {
    Cv5Simvanta link(0);
    ASSERT_EQ(link.setEventThread(7, &OnEvent), 0);
    link.GetController()->CreateExternalEvent(7, 11, 22);
    {
        std::unique_lock<std::mutex> hold(Events().lock);
        ASSERT_TRUE(Events().cv.wait_for(hold, std::chrono::seconds(20), [] { return !Events().words.empty(); }));
        EXPECT_EQ(Events().words[0], std::make_pair(11, 22));
    }
    // Closed: the controller no longer holds the link's event (the kind here is the inputs event).
    EXPECT_EQ(link.setEventThread(7, nullptr), 0);
    link.GetController()->CreateExternalEvent(7, 1, 2);
}

// The controller has no enabling keyword for these kinds: the enable fails with 66 and the link
// removes the handler again (expected on a simulated link; a second install is not "installed").
TEST(SimvantaLink, EventKindsTheControllerCannotEnableAreRefusedAndLeaveNoHandler) {
    Cv5Simvanta link(0);
    using Install = int16_t (Cv5Simvanta::*)(EventCallback);
    const std::pair<const char*, Install> kinds[] = {
        {"CAN2 (3)", &Cv5Simvanta::installCAN2EventHandler},
        {"stop switch (4)", &Cv5Simvanta::installStopSwitchEventHandler},
        {"fast inputs (5)", &Cv5Simvanta::installFastInEventHandler},
        {"bus message (18)", &Cv5Simvanta::installBusMessageEventHandler},
        {"terminal receive (19)", &Cv5Simvanta::installTerminalReceiveEventHandler},
    };
    for (const auto& [name, install] : kinds) {
        EXPECT_EQ((link.*install)(&OnEvent), 66) << name;
        EXPECT_EQ((link.*install)(&OnEvent), 66) << name;
    }
}

// Kind 9 enabled through the link: a pended comms event reaches the callback with its data.
TEST(SimvantaLink, APendedCommsEventReachesTheInstalledHandler) {
    Cv5Simvanta link(0);
    {
        std::lock_guard<std::mutex> hold(Events().lock);
        Events().words.clear();
    }
    ASSERT_EQ(link.installCommsEventHandler(&OnEvent), 0);
    vorn::ICMFrontStruct h;
    uint8_t request[12] = {0, 2, 0, 0, 0x21, 0x43, 0, 0, 0, 0, 0, 0};  // mask 1 << 9, data 0x4321, 0
    h.nKeywordId = 1063;
    h.bWrite = 1;
    h.nRequestBytes = sizeof request;
    h.pRequest = request;
    ASSERT_EQ(link.transmitICMCommand(&h, 0), 0);
    {
        std::unique_lock<std::mutex> hold(Events().lock);
        ASSERT_TRUE(Events().cv.wait_for(hold, std::chrono::seconds(20), [] { return !Events().words.empty(); }));
        EXPECT_EQ(Events().words[0], std::make_pair(0x4321, 0));
    }
    EXPECT_EQ(link.installCommsEventHandler(nullptr), 0);
}

TEST(SimvantaLink, ServerObjectBuildsTheSimulatedLink) {
    com::ComPtr<Cv5VornServer> server = com::MakeObject<Cv5VornServer>();
    ASSERT_EQ(server->setSimvantaLink(0, 0), S_OK);
    SHORT type = 0;
    EXPECT_EQ(server->getControllerType(&type), S_OK);
    EXPECT_EQ(type, 12);
    EXPECT_EQ(server->doDeviceOpen(), com::HostErrorToHResult(1062));
    EXPECT_EQ(server->setNullLink(), S_OK);
}

}  // namespace
}  // namespace vm::vxl
