// Faults of a run on the controller road: the manager started on the simulated controller behind
// the real control, the PCI link and the card driver's program, and its run path driven by the
// test in the steps the real-controller layer's run thread takes (run mode on, moves queued,
// service passes), without that thread. A move the controller refuses, a driver that is gone and
// an E-stop that reads pressed each raise the fault that stops a run, with the controller's own
// text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ControlPathFixture.h"
#include "ControllerAnswers.h"
#include "VELDMARK/controller/testing/LogLines.h"
#include "MachineScope.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "platform/com/ClassTable.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/StoppedDriver.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;

// The run tests on either road: Road is ControlPathTest (the fast link) or ServerRouteTest.
template <class Road>
class RunOnTheRoad : public Road {
 protected:
  using Road::m_trace;
  using Road::KillDriver;
  using Road::StartDriver;
  void SetUp() override {
    Road::SetUp();
    ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  }
  void TearDown() override {
    vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
    Road::TearDown();
  }
  static fs::path Profile() { return fs::path(VELD_CONTROL_GOLDEN_DIR) / "start" / "mill-three-axes" / "Mill.INI"; }
  // Both start stages of the manager, the profile's axis lists read between them; inMap entries
  // (logical input, map entry) are set in the block before the send.
  static void Start(CTVX& tvx, const std::vector<std::pair<int, int>>& inMap = {}) {
    ASSERT_EQ(tvx.Init(1), 1);
    ReadAxisLists(tvx);
    TVXConfigBlock block;
    tvx.GetConfig(block);
    for (const auto& [input, entry] : inMap) block.iInMap[input] = entry;
    tvx.SetConfig(block);
    ASSERT_EQ(tvx.Init(0), 1);
    tvx.PollStatus();
  }
  MoveProfileRecord& Line(std::int32_t id, float x, float y, float z) {
    m_records.emplace_back();
    MoveProfileRecord& r = m_records.back();
    r.Init(kMoveFeedLine, id);
    r.feed = 600.0f;
    r.line.end[0] = x;
    r.line.end[1] = y;
    r.line.end[2] = z;
    r.line.axisMask = 7;
    return r;
  }
  // Every error answer of the trace since it was cleared is the controller's own, or one of also.
  void ExpectOnlyNamedErrorAnswers(const std::vector<ControllerAnswer>& also = {}) const {
    EXPECT_EQ(UnnamedErrorAnswers(m_trace->Lines(), also), "") << "error answers the controller does not give by its own table";
  }
  // A start after a fault of the road raises no fault, and the card runs the manager's firmware.
  static void ExpectANewStartWorks() {
    CTVX again;
    Start(again);
    EXPECT_EQ(again.m_dwFaultFlags, 0u);
    float marker = 0;
    ASSERT_NE(again.Wrapper(), nullptr);
    EXPECT_EQ(again.Wrapper()->getFloat(kFirmwareAliveAddress, &marker), 0);
    EXPECT_EQ(marker, kFirmwareAliveMarker);
    again.Shutdown();
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
  }
  // The trace lines of one member since the trace was cleared.
  std::vector<std::string> CallsOf(const std::string& member) const {
    std::vector<std::string> found;
    for (const std::string& line : m_trace->Lines())
      if (line.find(" " + member + " ") != std::string::npos) found.push_back(line);
    return found;
  }

  // The drives are off when a move of the run is sent: the controller refuses its load, and the
  // pass that sent it raises the fault with the controller's text, which the Faults log keeps
  // (once, as the run's stop); nothing more is sent.
  void RefusedMove() {
    MachineScope machine(Profile());
    CTVX tvx;
    Start(tvx);
    ASSERT_EQ(tvx.m_dwFaultFlags, 0u);
    m_trace->Clear();
    tvx.SetMode(tvx.m_iMode | kTvxModeRunActive);
    tvx.EnableDrives(false, true);
    m_records.reserve(2);
    LogLines log;
    ASSERT_TRUE(tvx.QueueProfile(&Line(1, 5, 0, 0)));
    ASSERT_TRUE(tvx.QueueProfile(&Line(2, 5, 5, 0)));
    tvx.ServicePass();
    const std::vector<std::string> loads = CallsOf("VectorA");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0].find("[5 0 0]) -> error 40"), std::string::npos) << loads[0];
    EXPECT_EQ(tvx.m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
    EXPECT_EQ(tvx.RoadFaultText(), "Controller error 40: Drive is not enabled");
    // The refused move is the last one sent.
    tvx.ServicePass();
    EXPECT_EQ(CallsOf("VectorA").size(), 1u);
    const std::vector<std::string> written = log.FileLines();
    EXPECT_EQ(std::count(written.begin(), written.end(), "Error     \tController error 40: Drive is not enabled"), 1)
        << ::testing::PrintToString(written);
    tvx.SetMode(tvx.m_iMode & ~kTvxModeRunActive);
    EXPECT_EQ(tvx.m_dwFaultFlags, 0u);
    EXPECT_EQ(tvx.Queue().Count(), 0);
    tvx.Shutdown();
    // Of the run's calls, only the move's load is refused other than by the controller's own table.
    ExpectOnlyNamedErrorAnswers({{"VectorA", 40, -1, "the drives are off: the move is refused"}});
  }

  // The card's driver program dies in run mode (nothing moving: the one move was refused and its
  // fault cleared by hand): the next service pass raises the fault of a controller that does not
  // answer after one failed call, instead of polling the dead link for ever; the manager shuts
  // down, and once the driver is back a new start works.
  void DriverDies() {
    MachineScope machine(Profile());
    {
      CTVX tvx;
      Start(tvx);
      tvx.SetMode(tvx.m_iMode | kTvxModeRunActive);
      m_records.reserve(1);
      ASSERT_TRUE(tvx.QueueProfile(&Line(1, 5, 0, 0)));
      tvx.ServicePass();
      tvx.m_dwFaultFlags = 0;  // the drives are off: the move is refused (see above)
      ExpectOnlyNamedErrorAnswers({{"VectorA", 40, -1, "the drives are off: the move is refused"}});
      LogLines log;
      KillDriver();
      m_trace->Clear();
      tvx.ServicePass();
      EXPECT_EQ(tvx.m_dwFaultFlags & kTvxFaultControllerLost, kTvxFaultControllerLost);
      EXPECT_EQ(tvx.RoadFaultText(), "The controller does not answer.\nController error 1084: The device driver call failed");
      // One call found the controller gone; the pass asked nothing more of it.
      EXPECT_EQ(m_trace->Lines().size(), 1u) << m_trace->Lines().back();
      // The real-controller layer's status poll takes the fault at every pass: the loss is logged
      // once, not once a pass. (The server's link starts the driver again after it has reported
      // the loss, with a card that lost its state: there the run stays stopped by the one fault.)
      for (int pass = 0; pass < 5 && !this->m_throughServer; ++pass) {
        tvx.m_dwFaultFlags = 0;
        tvx.ServicePass();
        EXPECT_NE(tvx.m_dwFaultFlags & kTvxFaultControllerLost, 0u);
      }
      const std::vector<std::string> lines = log.All();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "The controller does not answer (1084)"), 1);
      tvx.SetMode(tvx.m_iMode & ~kTvxModeRunActive);
      tvx.Shutdown();
    }
    KillDriver();  // one the server has started again
    ASSERT_TRUE(StartDriver());
    ExpectANewStartWorks();
  }

  // The card's driver program dies: the manager's calls stop reaching the lost controller (only
  // its probe does), and making the link again reaches a card that was started afresh (on the
  // fast link by starting the driver's program again, through the server after its link answered
  // that the card was started again): it is loaded and configured as at the start, and answers.
  // The loss and the recovery are logged once each.
  void DriverDiesAndTheLinkIsMadeAgain() {
    MachineScope machine(Profile());
    CTVX tvx;
    Start(tvx);
    LogLines log;
    KillDriver();
    tvx.ServicePass();
    EXPECT_TRUE(tvx.IsControllerLost());
    EXPECT_TRUE(tvx.IsLinkToReopen());
    m_trace->Clear();
    for (int read = 0; read < 5; ++read) {
      double positions[8] = {};
      tvx.GetPositions(positions, nullptr);
      tvx.PollStatus();
    }
    EXPECT_TRUE(m_trace->Lines().empty()) << "the lost controller was asked:" << Joined(m_trace->Lines());
    ASSERT_EQ(tvx.ReopenLostController(), 1) << tvx.RoadFaultText();
    EXPECT_FALSE(tvx.IsControllerLost());
    EXPECT_FALSE(tvx.IsLinkToReopen());
    float marker = 0;
    ASSERT_NE(tvx.Wrapper(), nullptr);
    EXPECT_EQ(tvx.Wrapper()->getFloat(kFirmwareAliveAddress, &marker), 0);
    EXPECT_EQ(marker, kFirmwareAliveMarker);
    tvx.ServicePass();
    EXPECT_EQ(tvx.m_dwFaultFlags, 0u);
    const std::vector<std::string> lines = log.All();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The controller does not answer (1084)"), 1) << Joined(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "The controller answers again"), 1) << Joined(lines);
    tvx.Shutdown();
  }

  // The card's driver program dies and is started again outside the manager (by hand): the
  // service thread's probe of the lost controller, about once a second, reaches the driver that
  // was started and learns that the card lost its state (1025). The loss goes on (the machine
  // stays not homed) until the link is made again, which finds that same driver. (Before, every
  // probe failed on the dead handle without reaching any driver: 1084 for ever.)
  void DriverStartedAgainOutside() {
    MachineScope machine(Profile());
    CTVX tvx;
    Start(tvx);
    // The service thread's passes (its own control, as every thread has) find the loss, and
    // its probe asks again on that same control.
    const auto traced = [this](const char* outcome) {
      const std::vector<std::string> lines = m_trace->Lines();
      return std::any_of(lines.begin(), lines.end(), [outcome](const std::string& line) {
        return line.find("InState") != std::string::npos && line.find(outcome) != std::string::npos;
      });
    };
    m_trace->Clear();
    ASSERT_TRUE(tvx.StartServiceThread());
    // Its control made its link and its passes answer.
    ASSERT_TRUE(vm::testing::Eventually([&] { return m_trace->Lines().size() > 10; }));
    KillDriver();
    ASSERT_TRUE(vm::testing::Eventually([&] { return tvx.IsControllerLost(); }));
    ASSERT_TRUE(StartDriver());
    const std::optional<pid_t> started = this->ServingDriver();
    ASSERT_TRUE(started);
    m_trace->Clear();
    EXPECT_TRUE(vm::testing::Eventually([&] { return traced("-> error 1025"); }, 15000))
        << "the probe did not reach the driver:" << Joined(m_trace->Lines());
    tvx.StopServiceThread();
    const std::vector<std::string> lines = m_trace->Lines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("FastLink") != std::string::npos; }))
        << "a new control made its own link:" << Joined(lines);
    EXPECT_TRUE(tvx.IsControllerLost());
    EXPECT_TRUE(tvx.IsLinkToReopen());
    EXPECT_EQ(this->ServingDriver(), started);
    ASSERT_EQ(tvx.ReopenLostController(), 1) << tvx.RoadFaultText();
    EXPECT_FALSE(tvx.IsControllerLost());
    EXPECT_EQ(this->ServingDriver(), started);
    tvx.Shutdown();
  }

  // A support program that runs on in the background (as one that latches probe hits does): the
  // configuration's system stops end it, and the manager runs it again once the configuration is
  // sent, at the start and when the link to a card that lost its state is made again. (Each
  // download gives the program 2 s to run through its start first.)
  void ASupportProgramRunsOn() {
    MachineScope machine(Profile());
    std::ofstream(machine.Folder() / "Support.vrn", std::ios::trunc) << "Comms(99) = 101\nLoop\n  Wait 10\nEnd Loop\n";
    CTVX tvx;
    Start(tvx);
    auto runs = [&tvx] {
      std::int32_t executing = 0;
      return tvx.Wrapper() != nullptr && tvx.Wrapper()->GetVORNExecuting(&executing) == 0 && executing != 0;
    };
    EXPECT_TRUE(vm::testing::Eventually(runs)) << "the support program does not run after the start";
    KillDriver();
    tvx.ServicePass();
    ASSERT_TRUE(tvx.IsLinkToReopen());
    ASSERT_EQ(tvx.ReopenLostController(), 1) << tvx.RoadFaultText();
    EXPECT_TRUE(vm::testing::Eventually(runs)) << "the support program does not run after the link was made again";
    EXPECT_TRUE(machine.Ui().MessageBoxes().empty());
    tvx.Shutdown();
  }

  // The card's driver program is stopped (SIGSTOP) during a run: the call that waits for it gives
  // up after the driver's request time-out with the ICM time-out, and the pass raises the fault of
  // a controller that does not answer; once the driver runs again (its late answers dropped) a
  // new start works.
  void DriverStops() {
    MachineScope machine(Profile());
    {
      CTVX tvx;
      Start(tvx);
      tvx.SetMode(tvx.m_iMode | kTvxModeRunActive);
      ASSERT_EQ(tvx.m_dwFaultFlags, 0u);
      const std::optional<pid_t> driver = this->ServingDriver();
      ASSERT_TRUE(driver);
      vm::testing::StoppedProcess stopped(*driver);
      ASSERT_TRUE(stopped.Stopped());
      m_trace->Clear();
      tvx.ServicePass();
      EXPECT_EQ(tvx.m_dwFaultFlags & kTvxFaultControllerLost, kTvxFaultControllerLost);
      // A run was on, and the controller kept its state: it may still hold moves of the run.
      EXPECT_EQ(tvx.RoadFaultText(),
                "The controller does not answer.\nController error 1092: Timeout on ICM ( Host RX )\n"
                "The controller may still hold moves of this run.");
      // One call waited for the stopped driver; the pass asked nothing more of it.
      ASSERT_EQ(m_trace->Lines().size(), 1u) << Joined(m_trace->Lines());
      EXPECT_NE(m_trace->Lines()[0].find("-> error 1092"), std::string::npos) << m_trace->Lines()[0];
      ASSERT_TRUE(stopped.Continue());
      tvx.SetMode(tvx.m_iMode & ~kTvxModeRunActive);
      tvx.Shutdown();
    }
    ExpectANewStartWorks();
  }

  // The E-stop input maps to the controller's first input, which the idle card reads as set: the
  // run is stopped as it starts, with the E-stop fault, and not one move goes out.
  void EstopPressed() {
    MachineScope machine(Profile());
    CTVX tvx;
    Start(tvx, {{0, 1}});
    ASSERT_TRUE(tvx.IsInputOn(0));
    LogLines log;
    tvx.SetMode(tvx.m_iMode | kTvxModeRunActive);
    EXPECT_EQ(tvx.m_dwFaultFlags & 0x1, 0x1u);
    EXPECT_TRUE(log.Has("Estop Pressed"));
    m_records.reserve(1);
    ASSERT_TRUE(tvx.QueueProfile(&Line(1, 5, 0, 0)));
    m_trace->Clear();
    tvx.ServicePass();
    EXPECT_TRUE(CallsOf("VectorA").empty());
    tvx.SetMode(tvx.m_iMode & ~kTvxModeRunActive);
    tvx.Shutdown();
    ExpectOnlyNamedErrorAnswers();
  }

  std::vector<MoveProfileRecord> m_records = std::vector<MoveProfileRecord>();
};

using ControlPathRunTest = RunOnTheRoad<ControlPathTest>;
using ServerRouteRunTest = RunOnTheRoad<ServerRouteTest>;

TEST_F(ControlPathRunTest, AServicePassWhoseMoveTheControllerRefusesRaisesTheFaultWithItsText) { RefusedMove(); }
TEST_F(ServerRouteRunTest, AServicePassWhoseMoveTheControllerRefusesRaisesTheFaultWithItsText) { RefusedMove(); }
TEST_F(ControlPathRunTest, AServicePassAfterTheDriverDiedRaisesTheLostControllerFaultAndANewStartWorks) { DriverDies(); }
TEST_F(ServerRouteRunTest, AServicePassAfterTheDriverDiedRaisesTheLostControllerFaultAndANewStartWorks) { DriverDies(); }
TEST_F(ControlPathRunTest, AfterTheDriverDiedTheLinkIsMadeAgainToAFreshlyLoadedCard) { DriverDiesAndTheLinkIsMadeAgain(); }
TEST_F(ServerRouteRunTest, AfterTheDriverDiedTheLinkIsMadeAgainToAFreshlyLoadedCard) { DriverDiesAndTheLinkIsMadeAgain(); }
// The server's link already opened its device again; this is the fast link's.
TEST_F(ControlPathRunTest, AfterTheDriverDiedTheProbeFindsADriverStartedAgainOutside) { DriverStartedAgainOutside(); }
TEST_F(ControlPathRunTest, ASupportProgramThatRunsOnRunsAgainAfterTheConfigurationAndAfterAReopening) {
  ASupportProgramRunsOn();
}
TEST_F(ServerRouteRunTest, ASupportProgramThatRunsOnRunsAgainAfterTheConfigurationAndAfterAReopening) {
  ASupportProgramRunsOn();
}
TEST_F(ControlPathRunTest, ADriverThatStopsAnsweringFailsTheCallWithTheTimeOutAndANewStartWorks) { DriverStops(); }
TEST_F(ServerRouteRunTest, ADriverThatStopsAnsweringFailsTheCallWithTheTimeOutAndANewStartWorks) { DriverStops(); }
TEST_F(ControlPathRunTest, AnEstopThatReadsPressedRaisesItsFaultAsRunModeStartsAndNoMoveGoesOut) { EstopPressed(); }
TEST_F(ServerRouteRunTest, AnEstopThatReadsPressedRaisesItsFaultAsRunModeStartsAndNoMoveGoesOut) { EstopPressed(); }

}  // namespace
}  // namespace veld::testing
