// The simulated XT changer ("XTSim") made by the simulation control's changer factory, in whole
// runs: a run waits for the unit's safe state, a tool change completes, and a changer that could
// not initialise refuses programs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../ToolingFixture.h"
#include "XtSettingsFile.h"
#include "XtTestChanger.h"
#include "VELDMARK/tooling/AtcXT.h"

namespace veld::test {
namespace {

constexpr const char* kXtSimMachine = "[Settings]\nEnableATC=1\nATCType=XTSim\n";

class XtSimRunTest : public ToolingRunTest {
 protected:
  // The application's exit ends the changer's poll before the machine closes.
  void TearDown() override {
    ExitApplication exiting;
    ToolingRunTest::TearDown();
  }
  CAtcXTSim* Xt() const { return dynamic_cast<CAtcXTSim*>(core.atc); }
  void WriteSettings() { std::ofstream(folder / "ATC.CFG", std::ios::binary) << XtSettingsFile("0x7000"); }
  // Lets the polling thread read the unit's status once.
  void FirstPoll() {
    clock.WaitForWaiters(1);
    clock.Advance(100);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Xt()->m_dwStatus.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
};

TEST_F(XtSimRunTest, AToolChangeRunsOnceTheUnitReportsItsSafeState) {
  WriteSettings();
  Start(kXtSimMachine);
  ASSERT_NE(Xt(), nullptr);
  EXPECT_TRUE(Changer()->IsOperational());
  EXPECT_EQ(Changer()->StationCount(), 20);
  LoadStations();
  Changer()->SetConfigured(true);
  // Before the first poll the unit's sensors are unknown: the run is refused.
  EXPECT_FALSE(Run("T2 M6\r\nM2\r\n"));
  ASSERT_FALSE(ui.MessageBoxes().empty());
  EXPECT_EQ(ui.MessageBoxes().back().text,
            "Tool Changer must be returned to its safe state.\nPlatter must be up, changer must be in, and tool fork "
            "must be down.");
  FirstPoll();
  // Without a sequence of its own on the simulation control, the change is the operator's.
  int toolAtEnd = -1;
  onRunEnd = [&] { toolAtEnd = core.currentTool; };
  ASSERT_TRUE(Run("T2 M6\r\nG0 X1\r\nM2\r\n"));
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_EQ(toolAtEnd, 2) << link.stream;
  EXPECT_NE(link.stream.find("  61: value 2\n  44: flags 2 display 1 text \"\\bInsert Tool 2 now"), std::string::npos)
      << link.stream;
  // The simulated unit has no tool sensor on the simulation control: the spindle reads empty
  // after the run, as the changer reports it.
  EXPECT_EQ(core.currentTool, 0);
}

TEST_F(XtSimRunTest, AChangerWithoutItsSettingsFileRefusesPrograms) {
  Start(kXtSimMachine);
  ASSERT_NE(Xt(), nullptr);
  EXPECT_FALSE(Changer()->IsOperational());
  const std::string path = Changer()->GetConfigFileName();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Unable to open ATC Setup file '" + path + "'!", "ATC Not Enabled"}));
  EXPECT_FALSE(Run("G0 X1\r\nM2\r\n"));
  EXPECT_EQ(ui.MessageBoxes().back().text,
            "You cannot run a program until the ATC\ninitializes properly at program startup");
}

}  // namespace
}  // namespace veld::test
