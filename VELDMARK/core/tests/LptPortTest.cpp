/*
 * Exercises the printer port functions against fake devices whose registers the test can read and
 * set. The fixture installs an opener that hands out a fake for each port, and the port functions
 * then work by index. Bit writes build on the last value written to the same register, so the
 * order of writes matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VELDMARK/core/DebugOutput.h"
#include "VELDMARK/core/LptPort.h"

namespace {

// The registers are shared with the fake devices, so a test can still inspect them after its port
// has been closed.
class LptPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& r : registers_) {
      r = std::make_shared<FakeLptDevice::Registers>();
    }
    // Port 2 is the one that cannot be opened; it reports error 2 and no device.
    SetLptDeviceOpener([this](int index, long* error) -> std::unique_ptr<ILptDevice> {
      if (index == 2) {
        *error = 2;
        return nullptr;
      }
      return std::make_unique<FakeLptDevice>(registers_[index]);
    });
  }
  // Ports are closed first, so no open fake carries over into the next test.
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      LptPortClose(i);
    }
    SetLptDeviceOpener(nullptr);
  }
  std::shared_ptr<FakeLptDevice::Registers> registers_[4];
};

// 0x01 with bit 3 set is 0x09, and clearing bit 0 leaves 0x08.
TEST_F(LptPortTest, BitWritesWorkOnTheShadowOfTheLastWrite) {
  ASSERT_TRUE(LptPortOpen(0));
  LptPortWrite(0, 0x01);
  LptPortWriteBit(0, 3, true);
  EXPECT_EQ(registers_[0]->data, 0x09);
  LptPortWriteBit(0, 0, false);
  EXPECT_EQ(registers_[0]->data, 0x08);
  LptPortWriteControlBit(0, 2, true);
  EXPECT_EQ(registers_[0]->control, 0x04);
  EXPECT_EQ(registers_[0]->data, 0x08);  // a control write leaves the data register
  registers_[0]->status = 0x78;
  EXPECT_EQ(LptPortRead(0), 0x78);
}

TEST_F(LptPortTest, AllFourPortsHaveTheirOwnStateAndOthersAreRefused) {
  ASSERT_TRUE(LptPortOpen(3));
  ASSERT_TRUE(LptPortOpen(1));
  LptPortWrite(3, 0xA5);
  LptPortWriteBit(1, 7, true);
  EXPECT_EQ(registers_[3]->data, 0xA5);
  EXPECT_EQ(registers_[1]->data, 0x80);
  EXPECT_FALSE(LptPortOpen(4));
  EXPECT_FALSE(LptPortOpen(-1));
  LptPortWrite(4, 1);  // ignored, no crash
  LptPortWriteBit(1, 8, true);  // no such bit
  EXPECT_EQ(registers_[1]->data, 0x80);
}

TEST_F(LptPortTest, OpenFailureIsReportedToTheDebuggerOutput) {
  std::vector<std::string> debug;
  SetDebugOutputSink([&](std::string_view text) { debug.emplace_back(text); });
  EXPECT_FALSE(LptPortOpen(2));
  // The sink refers to a local vector, so it is removed before the ASSERT below can leave the
  // function.
  SetDebugOutputSink(nullptr);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], "Unable to open IO Port Access Device for Read: 2\n");
  EXPECT_EQ(LptPortRead(2), 0);  // a port that is not open reads 0
}

TEST_F(LptPortTest, ClosedPortsIgnoreWrites) {
  ASSERT_TRUE(LptPortOpen(0));
  LptPortClose(0);
  LptPortWrite(0, 0xFF);
  EXPECT_EQ(registers_[0]->writes, 0);
}

}  // namespace
