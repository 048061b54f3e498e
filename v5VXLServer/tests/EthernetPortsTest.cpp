// The Ethernet link's fixed ports: a controller's TCP port 5000 when the address names none, and
// the host's UDP port 5001 for events. CTest runs these tests alone. Another program on this
// machine may hold a port all the same; the test then says so and is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include "platform/sys/Socket.h"
#include "platform/testing/LoopbackSockets.h"
#include "v5VXLServer/links/WinsockController.h"
#include "v5VXLServer/testing/FakeEthernetController.h"

namespace vm::vxl {
namespace {

using testing::FakeEthernetController;

// A loopback address of its own for this run (127.x.y.z), so that runs on one machine in other
// folders do not meet on port 5000.
uint32_t SomeLoopbackAddress() {
    std::random_device seed;
    std::mt19937 random(seed());
    return 0x7F000000u | (std::uniform_int_distribution<uint32_t>(0x010000, 0xFFFFFE)(random));
}

TEST(EthernetPortsTest, AnAddressWithoutAPortReachesTheControllersPort5000) {
    FakeEthernetController controller(SomeLoopbackAddress(), static_cast<uint16_t>(kEthernetControllerPort));
    if (!controller.Listening()) GTEST_SKIP() << "port 5000 is taken on this machine";
    controller.SetAnswer(0, {5600});
    const std::string host = sys::FormatIpv4(controller.Address());
    CWinsockController link(host.c_str());
    EXPECT_EQ(link.GetPort(), 5000u);
    int32_t build = 0;
    ASSERT_EQ(link.getFirmwareBuildNumber(&build), 0);
    EXPECT_EQ(build, 5600);
    EXPECT_EQ(controller.Connections(), 1);
}

std::mutex g_lock;
std::condition_variable g_changed;
int32_t g_inputs = 0;

void OnInputs(CServerAbstract*, int32_t, int32_t inputs) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_inputs = inputs;
    g_changed.notify_all();
}

TEST(EthernetPortsTest, EventsArriveOnPort5001) {
    ::unsetenv(kEthernetEventPortVariable);
    FakeEthernetController controller;
    CWinsockController link(controller.AddressText().c_str());
    ASSERT_EQ(link.installInputEventHandler(&OnInputs), 0);
    EXPECT_EQ(EthernetEventListenerPort(), 5001);
    if (!EthernetEventListenerRunning()) GTEST_SKIP() << "port 5001 is taken on this machine";
    ASSERT_TRUE(controller.SendEvent(5001, 265, 0, 0x55));
    std::unique_lock<std::mutex> hold(g_lock);
    EXPECT_TRUE(g_changed.wait_for(hold, std::chrono::seconds(20), [] { return g_inputs == 0x55; }));
}

}  // namespace
}  // namespace vm::vxl
