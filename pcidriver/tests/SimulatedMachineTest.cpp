// The machine behind the card whose controller is the simulated one.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "Simvanta/Simvanta.h"
#include "Simvanta/TickDriver.h"
#include "common/host/ByteOrder.h"
#include "pcidriver/simvanta/SimulatedMachine.h"
#include "platform/sys/Clock.h"
#include "platform/testing/Eventually.h"

namespace tavrixpci::sim {
namespace {

using vm::simvanta::TickDriver;

constexpr int kInputKind = 0;    // the controller's first input bank
constexpr int kOutputKind = 1;   // the controller's analogue outputs
constexpr int kEncoderKind = 2;  // its encoders
constexpr uint16_t kBuild = 0;   // keywords: the firmware's build, an analogue output
constexpr uint16_t kDac = 109;

class SimulatedMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_shared<SimulatedMachine>();
    if (toolSensor_) machine_->SetToolSensor(*toolSensor_);
    vm::simvanta::SimvantaOptions options;
    options.tick = machine_;
    controller_ = std::make_unique<CSimvanta>(options);
    machine_->Connect(*controller_);
  }
  void TearDown() override { controller_.reset(); }

  bool Quiet() const { return machine_->WaitingUntil() > vm::sys::NowMs() + 2 * TickDriver::kPeriodMs; }

  // A host request of the keyword with its words; its status.
  uint16_t Request(uint16_t keyword, bool write, std::initializer_list<uint32_t> words) {
    uint8_t request[16] = {};
    vm::host::PutWordLE(request, keyword | uint32_t{write ? 1u : 0u} << 16 | 0xFFu << 24);
    uint16_t length = 4;
    for (uint32_t word : words) {
      vm::host::PutWordLE(request + length, word);
      length += 4;
    }
    uint8_t reply[64] = {};
    uint16_t replyLength = 0;
    return controller_->transportLayerTransaction(request, length, reply, &replyLength, false, false);
  }
  uint16_t ReadBuild() { return Request(kBuild, false, {}); }
  // The controller's first analogue output, in percent of its range.
  uint16_t SetOutput(float percent, uint32_t channel = 0) {
    return Request(kDac, true, {channel, std::bit_cast<uint32_t>(percent)});
  }
  bool ProbeLineHigh() const {
    return (controller_->SimulatedInput(kInputKind, 0) & (1 << SimulatedMachine::kProbeInput)) != 0;
  }
  int32_t ProbeAxisCount() const { return controller_->SimulatedInput(kEncoderKind, SimulatedMachine::kProbeAxis); }

  std::optional<double> toolSensor_;  // set before SetUp by the fixtures of a machine with a sensor
  std::shared_ptr<SimulatedMachine> machine_;
  std::unique_ptr<CSimvanta> controller_;
};

// A started controller with nothing to do, its machine's drives standing, sleeps through its quiet
// ticks as the server's controller does (the machine changes nothing in them), instead of waking
// on every tick; a host request still finds it on time.
TEST_F(SimulatedMachineTest, AnIdleControllerAndItsStandingMachineSleepThroughQuietTicks) {
  EXPECT_TRUE(vm::testing::Eventually([&] { return Quiet(); })) << "the idle controller behind the card goes quiet";
  EXPECT_EQ(ReadBuild(), 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return Quiet(); }));
}

// A turning motor moves its encoder on every tick: the tick that gives the controller the new
// count goes on (it once waited for itself there, and the controller stopped for good, as on a
// homing move), the controller answers meanwhile, and once the drive stands so does the encoder.
TEST_F(SimulatedMachineTest, ATurningMotorKeepsTheTickRunningUntilItStands) {
  EXPECT_TRUE(vm::testing::Eventually([&] { return Quiet(); }));
  ASSERT_EQ(SetOutput(10), 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return controller_->SimulatedOutput(kOutputKind, 0) != 0; }));
  const int32_t start = controller_->SimulatedInput(kEncoderKind, 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return controller_->SimulatedInput(kEncoderKind, 0) > start + 2000; }))
      << "the encoder follows the motor";
  EXPECT_EQ(ReadBuild(), 0);
  EXPECT_FALSE(Quiet()) << "a turning motor is not put off";
  ASSERT_EQ(SetOutput(0), 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return controller_->SimulatedOutput(kOutputKind, 0) == 0; }));
  const int32_t stood = controller_->SimulatedInput(kEncoderKind, 0);
  EXPECT_EQ(ReadBuild(), 0);
  EXPECT_EQ(controller_->SimulatedInput(kEncoderKind, 0), stood) << "a standing motor's encoder keeps its count";
}

// The tool-height sensor stands 1000 counts below the edge of the probe axis's home cam where the
// axis homes, its lower count: the tool goes down as the count falls.
class SimulatedMachineToolSensorTest : public SimulatedMachineTest {
 protected:
  SimulatedMachineToolSensorTest() { toolSensor_ = 1000; }
  static constexpr double kContact = -SimulatedMachine::kHomeCamCounts - 1000;
};

// The sensor's contact is released (its line high) while the tool is above it, pressed (low) once
// the probe axis comes down onto it and as long as it stays there or below, and released again
// when the axis goes back up: the contact the controller's stop input and its program read.
TEST_F(SimulatedMachineToolSensorTest, TheContactIsPressedWhileTheToolIsOnTheSensorOrBelowIt) {
  EXPECT_TRUE(vm::testing::Eventually([&] { return ProbeLineHigh(); })) << "above the sensor at the start";
  ASSERT_EQ(SetOutput(-10, SimulatedMachine::kProbeAxis), 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return ProbeAxisCount() < kContact - 200; })) << "the axis goes down";
  EXPECT_FALSE(ProbeLineHigh()) << "the tool on the sensor presses its contact";
  ASSERT_EQ(SetOutput(10, SimulatedMachine::kProbeAxis), 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return ProbeAxisCount() > kContact + 200; })) << "the axis goes up";
  EXPECT_TRUE(vm::testing::Eventually([&] { return ProbeLineHigh(); })) << "off the sensor the contact is released";
  ASSERT_EQ(SetOutput(0, SimulatedMachine::kProbeAxis), 0);
}

// Without a sensor nothing drives that line, wherever the probe axis goes: the machine's input bank
// reads as it always did.
TEST_F(SimulatedMachineTest, WithoutAToolSensorItsLineIsDrivenByNothing) {
  ASSERT_EQ(SetOutput(-10, SimulatedMachine::kProbeAxis), 0);
  EXPECT_TRUE(vm::testing::Eventually([&] { return ProbeAxisCount() < -2000; }));
  EXPECT_FALSE(ProbeLineHigh());
  ASSERT_EQ(SetOutput(0, SimulatedMachine::kProbeAxis), 0);
}

}  // namespace
}  // namespace tavrixpci::sim
