// A run on the card that ends on a fault leaves nothing of itself to move the machine. veld-nc runs
// a program whose fourth line is a long feed move on the card's demonstration mill (the card
// driver's program, its simulated controller and the machine behind it, started and registered by
// veld-nc), on the card's fast link and through the communication server. A second client of the
// card, a handle of its own on the driver, reads each axis's position every 50 ms. While that move
// runs the fault comes: the driver's program stopped (SIGSTOP) until veld-nc has given up on it and
// ended, then let go (SIGCONT); or veld-nc itself killed. From the first answer the second client
// gets after that on, no axis moves more than a thousandth of an inch, though the controller held
// the rest of the move and two more moves in its move buffer. Then a run of the same program in the
// same session runs to its end.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CardRunClients.h"
#include "pcidriver/ControlCodes.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/StoppedDriver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using veld::cardrun::ReadPos;
using veld::cardrun::ReadPositions;
using veld::cardrun::VeldNc;

const fs::path kMachines = fs::path(VELD_SAMPLE_MACHINES_DIR);
// The program: line 4 moves machine X from 2.0 to 3.0 at 6 in/min (10 s); lines 5 and 6 wait in
// the controller's move buffer behind it.
constexpr const char* kProgram = "G20 G90\nG0 X0 Y0 Z0.1\nG1 Z-0.05 F10\nG1 X1.0 F6\nG1 Y1.0 F10\nG0 Z0.1\nM30\n";
// Where machine X is when the fault comes: in line 4.
constexpr double kFaultAtX = 2.3;
constexpr double kStill = 0.001;
constexpr auto kReadEvery = std::chrono::milliseconds(50);
constexpr uint32_t kRunLimitMs = 240000;
// The longest veld-nc takes to end after its driver stops: the driver's request time-out (veld-nc
// waits that long for the request that finds it stopped), then its own end, well short of a second
// time-out.
constexpr auto kEndsAfterDriverStop = std::chrono::milliseconds(tavrixpci::kRequestTimeoutMs + 3500);

std::string StatusLine(const std::string& output) {
  const size_t at = output.find("status: ");
  return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

enum class Fault { DriverStopped, HostKilled };

struct Case {
  const char* name;
  Fault fault;
  bool throughServer;
};

class RoadHaltTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    work_ = vm::testing::MakeTempFolder("halt");
    // The programs' folders and registry stores, of this case alone (the second client reads the
    // same store for the driver veld-nc registers there).
    for (const auto& [variable, folder] : {std::pair{"VELD_COMMON_APPDATA", "appdata"}, {"VELD_TEMP_DIR", "tmp"},
                                           {"VELD_HKCU_DIR", "hkcu"}, {"VELD_HKLM_DIR", "hklm"},
                                           {"VELD_USER_CONFIG_DIR", "config"}}) {
      fs::create_directories(work_ / folder);
      const char* previous = std::getenv(variable);
      saved_.emplace_back(variable, previous ? std::optional<std::string>(previous) : std::nullopt);
      ::setenv(variable, (work_ / folder).c_str(), 1);
    }
    fs::copy(kMachines / "DemoMill3Card", work_ / "machine", fs::copy_options::recursive);
    program_ = work_ / "L4.nc";
    std::ofstream(program_) << kProgram;
  }

  void TearDown() override {
    for (const auto& [variable, value] : saved_) {
      if (value) ::setenv(variable, value->c_str(), 1);
      else ::unsetenv(variable);
    }
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  vm::testing::ScopedRuntimeFolder runtime_;
  fs::path work_;
  fs::path program_;
};

TEST_P(RoadHaltTest, NothingOfTheRunMovesAfterTheFaultAndTheNextRunRunsToItsEnd) {
  const Case& c = GetParam();
  std::unique_ptr<vm::kernel::DeviceFile> card;
  std::vector<std::array<double, 3>> after;  // what the second client read from the fault's end on
  std::string faultOutput;
  {
    VeldNc run(VELD_NC_PROGRAM, work_ / "machine", program_, c.throughServer);
    ASSERT_TRUE(run.Started()) << run.StartError();
    ASSERT_TRUE(run.Started());
    card = veld::cardrun::OpenCard(std::chrono::seconds(60));
    ASSERT_NE(card, nullptr) << "no card to open";
    // Until machine X passes the fault's place in line 4.
    const auto limit = Clock::now() + std::chrono::seconds(120);
    bool reached = false;
    while (!reached && Clock::now() < limit && !run.WaitEnd(std::chrono::milliseconds(0))) {
      const std::optional<double> x = ReadPos(*card, 0);
      reached = x && *x >= kFaultAtX && *x < 2.9;
      if (!reached) std::this_thread::sleep_for(kReadEvery);
    }
    ASSERT_TRUE(reached) << run.Output();
    if (c.fault == Fault::DriverStopped) {
      const std::optional<pid_t> driver = vm::testing::ServingProcess(tavrixpci::kServiceName);
      ASSERT_TRUE(driver);
      vm::testing::StoppedProcess stopped(*driver);
      ASSERT_TRUE(stopped.Stopped());
      const auto stoppedAt = Clock::now();
      // veld-nc gives up on the driver and ends; three seconds later the driver runs again.
      const std::optional<int> code = run.WaitEnd(std::chrono::seconds(60));
      ASSERT_TRUE(code) << "veld-nc did not end while the driver was stopped";
      EXPECT_EQ(*code, 1);
      // Within the first request's time-out and what it takes to end: its exit waits on no stop of
      // its motion that the server sends the stopped driver for it.
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stoppedAt);
      std::printf("veld-nc ended %lld ms after the driver stopped\n", static_cast<long long>(took.count()));
      EXPECT_LT(took, kEndsAfterDriverStop) << run.Output();
      std::this_thread::sleep_for(std::chrono::seconds(3));
      ASSERT_TRUE(stopped.Continue());
    } else {
      ASSERT_EQ(::kill(run.Pid(), SIGKILL), 0);
      ASSERT_TRUE(run.WaitEnd(std::chrono::seconds(10)));
      // The driver learns of the death as the system closes veld-nc's handle, beside this client's
      // requests; the second client, reading every 50 ms, takes its first look one period on.
      std::this_thread::sleep_for(kReadEvery);
    }
    faultOutput = run.Output();
    const auto watchUntil = Clock::now() + std::chrono::seconds(6);
    while (Clock::now() < watchUntil) {
      if (const auto at = ReadPositions(*card)) after.push_back(*at);
      std::this_thread::sleep_for(kReadEvery);
    }
  }
  ASSERT_GT(after.size(), 20u);
  for (size_t axis = 0; axis < 3; ++axis) {
    double most = 0;
    for (const auto& at : after) most = std::max(most, std::fabs(at[axis] - after.front()[axis]));
    EXPECT_LE(most, kStill) << "axis " << axis << " moved on from " << after.front()[axis] << " after the fault\n"
                            << faultOutput;
  }
  if (c.fault == Fault::DriverStopped) {
    EXPECT_NE(faultOutput.find("stopped at line 4"), std::string::npos) << faultOutput;
    EXPECT_NE(faultOutput.find("The controller does not answer."), std::string::npos) << faultOutput;
    EXPECT_NE(faultOutput.find("The controller may still hold moves of this run"), std::string::npos) << faultOutput;
  }
  // The same program again: from where the machine stands, Home and the program to its end.
  VeldNc again(VELD_NC_PROGRAM, work_ / "machine", program_, c.throughServer);
  ASSERT_TRUE(again.Started());
  ASSERT_TRUE(again.WaitEnd(std::chrono::milliseconds(kRunLimitMs)));
  const std::string output = again.Output();
  EXPECT_NE(StatusLine(output).find("Normal Program Stop"), std::string::npos) << output;
  EXPECT_NE(output.find("program: X=1.0000 Y=1.0000 Z=0.1000"), std::string::npos) << output;
}

const Case kCases[] = {
    {"DriverStoppedOnTheFastLink", Fault::DriverStopped, false},
    {"DriverStoppedThroughTheServer", Fault::DriverStopped, true},
    {"HostKilledOnTheFastLink", Fault::HostKilled, false},
    {"HostKilledThroughTheServer", Fault::HostKilled, true},
};

INSTANTIATE_TEST_SUITE_P(Faults, RoadHaltTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
