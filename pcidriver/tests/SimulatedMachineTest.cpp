// The machine behind the card whose controller is the simulated one.
#include <gtest/gtest.h>

#include <memory>

#include "Simvanta/Simvanta.h"
#include "Simvanta/TickDriver.h"
#include "pcidriver/simvanta/SimulatedMachine.h"
#include "platform/sys/Clock.h"
#include "platform/testing/Eventually.h"

namespace tavrixpci::sim {
namespace {

using vm::simvanta::TickDriver;

// A started controller with nothing to do, its machine's drives standing, sleeps through its quiet
// ticks as the server's controller does (the machine changes nothing in them), instead of waking
// on every tick; a host request still finds it on time.
TEST(SimulatedMachineTest, AnIdleControllerAndItsStandingMachineSleepThroughQuietTicks) {
  auto machine = std::make_shared<SimulatedMachine>();
  vm::simvanta::SimvantaOptions options;
  options.tick = machine;
  auto controller = std::make_unique<CSimvanta>(options);
  machine->Connect(*controller);
  EXPECT_TRUE(vm::testing::Eventually(
      [&] { return machine->WaitingUntil() > vm::sys::NowMs() + 2 * TickDriver::kPeriodMs; }))
      << "the idle controller behind the card goes quiet";
  // A keyword read (0: the build) answers at once and the controller goes quiet again.
  uint8_t request[4] = {0, 0, 0, 0xFF};
  uint8_t reply[64] = {};
  uint16_t replyLength = 0;
  EXPECT_EQ(controller->transportLayerTransaction(request, sizeof request, reply, &replyLength, false, false), 0);
  EXPECT_GE(replyLength, 8);
  EXPECT_TRUE(vm::testing::Eventually(
      [&] { return machine->WaitingUntil() > vm::sys::NowMs() + 2 * TickDriver::kPeriodMs; }));
  controller.reset();
}

}  // namespace
}  // namespace tavrixpci::sim
