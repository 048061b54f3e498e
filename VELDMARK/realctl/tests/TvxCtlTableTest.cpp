// The real controller's start-up stages and driver table against the recording controller.

#include <gmock/gmock.h>

#include <cstring>

#include "TvxCtlFixture.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/controller/ControllerReach.h"
#include "VELDMARK/controller/testing/LogLines.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace veld::testing {
namespace {

// Records the changer classes asked for.
class RecordingTooling : public CtlTooling {
 public:
  CATC* CreateChanger(const char* atcType) override {
    asked.emplace_back(atcType ? atcType : "");
    return nullptr;
  }
  std::vector<std::string> asked;
};

TEST_F(TvxCtlTest, InstallAndStartGiveTheCoreACompleteTableAndAStartedManager) {
  ASSERT_EQ(Install("ContourThreshold=10\nOverloadRetractDist=20\nOverloadRetractFeed=1\n"), 1);
  int missing = -1;
  EXPECT_TRUE(ctl_driver_table_complete(core_.driver, &missing)) << missing;
  EXPECT_EQ(core_.controllerKind, kCtlKindReal);
  EXPECT_EQ(core_.codeFileName, "VELD4K.COD");
  EXPECT_EQ(GetMachineSettings().GetMachineProfilePath(), (folder_ / "VELD4K.INI").string());
  EXPECT_FALSE(GetMachineSettings().IsFallbackActive());  // no "Veld4k.cfg": no fallback
  EXPECT_TRUE(services_.Called("ReloadFirmware"));

  ASSERT_EQ(tvx_ctl_start(&core_), 1);
  EXPECT_TRUE(services_.Called("Config"));
  EXPECT_EQ(core_.capabilities.load() & 0x60C, 0x60Cu);
  EXPECT_NE(core_.pendingWork.load() & kPwOverridesOff, 0u);  // EnableSoftwareOverrides is 0
  EXPECT_TRUE(core_.handlers != nullptr);
  EXPECT_NEAR(tvx_ctl_constants().contourThreshold, 10 * 0.0174532925199433, 1e-12);
  EXPECT_EQ(tvx_ctl_constants().retractDistance, 12.0);
  EXPECT_EQ(tvx_ctl_constants().retractFeed, 5.0);
  EXPECT_EQ(Tvx().Config().iNumAxes, 3);  // the configuration block was read

  ASSERT_EQ(ctl_slot<kSlotClose>(core_.driver)(&core_), 1);
  EXPECT_EQ(tvx_ctl_context(&core_), nullptr);
}

TEST_F(TvxCtlTest, AFailedFirstStageClosesTheManager) {
  services_.connectResult = -1;
  EXPECT_EQ(Install(), 0);
  EXPECT_EQ(core_.controllerData, nullptr);
}

TEST_F(TvxCtlTest, FaultsBecomeStatusCodesAndTheFaultWordIsCleared) {
  ASSERT_EQ(Install(), 1);
  const auto poll = ctl_slot<kSlotPoll>(core_.driver);
  struct Case {
    std::uint32_t faults;
    int code;
  };
  const Case cases[] = {{0x1 | 0x10, 3},
                        {0x10, 4},
                        {0x400 | 0x1, 41},
                        {0x1000000, 51},
                        {0x800 | 0x20, 43},
                        // A controller that stopped answering and kept its state (no link to
                        // make again): its own error.
                        {kTvxFaultControllerLost | 0x1 | kTvxFaultCommandRefused, 11},
                        {kTvxFaultCommandRefused, 11},
                        {kTvxFaultCommandRefused | 0x1, 3}};
  for (const auto& c : cases) {
    ctl_set_status_code(&core_, 0);
    Tvx().m_dwFaultFlags = c.faults;
    poll(&core_);
    EXPECT_EQ(ctl_status_code(&core_), c.code) << std::hex << c.faults;
    EXPECT_EQ(Tvx().m_dwFaultFlags, 0u);
  }
}

// During a run the first status code stays, but an operator's Stop that the controller never
// answered gives way to the controller's loss: the Stop did not reach the machine.
TEST_F(TvxCtlTest, ALostControllerOutranksAnOperatorsStopOnly) {
  ASSERT_EQ(Install(), 1);
  const auto poll = ctl_slot<kSlotPoll>(core_.driver);
  struct Case {
    int before;
    std::uint32_t faults;
    int code;
  };
  const Case cases[] = {{2, kTvxFaultControllerLost, 11}, {2, 0x1, 2}, {3, kTvxFaultControllerLost, 3}, {0, 0x1, 3}};
  for (const auto& c : cases) {
    ctl_set_status_flag(&core_, kStRunning, true);
    ctl_set_status_code(&core_, c.before);
    Tvx().m_dwFaultFlags = c.faults;
    poll(&core_);
    EXPECT_EQ(ctl_status_code(&core_), c.code) << c.before << " " << std::hex << c.faults;
  }
  ctl_set_status_flag(&core_, kStRunning, false);
}

// A run that reached its end normally (the interpreter ran out of blocks) whose last calls found the
// controller unreachable, the drives switched off at its end among them, before the service pass
// read it again: the run ends with the controller's loss and its text instead, the machine no
// longer homed. A run that ended while the controller answers keeps its normal stop. (Before, a
// Home whose end lost the controller ended without a word, and the machine read not homed.)
TEST_F(TvxCtlTest, ARunWhoseEndFoundTheControllerUnreachableEndsWithTheLoss) {
  ASSERT_EQ(Install(), 1);
  ScriptedUiPort ui;
  SetUiPort(&ui);
  LogLines log;
  const auto poll = ctl_slot<kSlotPoll>(core_.driver);
  const auto errorText = ctl_slot<kSlotErrorText>(core_.driver);
  struct Case {
    std::int32_t unanswered;  // the failure a call of the run's end met (0: none)
    int code;
    bool homed;
  };
  const Case cases[] = {{0, kCtlNormalStop, true}, {1092, kCtlControllerError, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unanswered);
    controller_reach::Reset();
    Tvx().m_bCompTablesOn = 1;
    ctl_set_status_flag(&core_, kStHomed | kStRunning, true);
    ctl_set_status_code(&core_, kCtlNormalStop);
    if (c.unanswered != 0) controller_reach::NoteResult(c.unanswered);
    poll(&core_);
    EXPECT_EQ(ctl_status_code(&core_), c.code);
    EXPECT_EQ((ctl_status(&core_) & kStHomed) != 0, c.homed);
    if (c.unanswered == 0) continue;
    char text[256] = {};
    EXPECT_EQ(errorText(&core_, text), 1);
    EXPECT_STREQ(text, "The controller does not answer.\nController error 1092: Timeout on ICM ( Host RX )");
    EXPECT_TRUE(log.Has("The controller does not answer (1092)")) << ::testing::PrintToString(log.All());
  }
  // The run's box tells the operator; no box of its own follows.
  ctl_set_status_flag(&core_, kStRunning, false);
  poll(&core_);
  ui.RunPending();
  EXPECT_TRUE(ui.MessageBoxes().empty());
  controller_reach::Reset();
  SetUiPort(nullptr);
}

// A run that has reached its end normally and is still ending (the drives being switched off, the
// final poll) meets a fault: a command the controller refuses with its text, the E-stop. The
// fault ends the run, with its text; it is never dropped behind the normal stop (before, the poll
// cleared the fault word and the run read "Normal Program Stop"). A fault word with no status of
// its own (the machine's power seen going) leaves the normal stop.
TEST_F(TvxCtlTest, AFaultWhileARunEndsNormallyEndsItWithTheFault) {
  ASSERT_EQ(Install(), 1);
  const auto poll = ctl_slot<kSlotPoll>(core_.driver);
  const auto errorText = ctl_slot<kSlotErrorText>(core_.driver);
  struct Case {
    const char* name;
    std::uint32_t faults;
    int code;
    const char* text;  // the run's text from the controller (none: its own status text)
  };
  const Case cases[] = {
      {"none", 0, kCtlNormalStop, nullptr},
      {"a refusal", kTvxFaultCommandRefused, kCtlControllerError, "Controller error 3: Data specified out of range"},
      {"the E-stop", 0x1, 3, nullptr},
      {"the power seen going", 0x100, kCtlNormalStop, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tvx().ResetMoveQueue();
    ctl_set_status_flag(&core_, kStRunning, true);
    ctl_set_status_code(&core_, kCtlNormalStop);
    if (c.text != nullptr) {
      // The service pass sends a move the controller refuses.
      MoveProfileRecord move;
      move.Init(kMoveFeedLine, 1);
      move.line.axisMask = 1;
      W().SetResult("SetVectorA", 3);
      ASSERT_TRUE(Tvx().QueueProfile(&move));
      Tvx().ServicePass();
      W().SetResult("SetVectorA", 0);
      Tvx().ResetMoveQueue();
      ASSERT_EQ(Tvx().RoadFaultText(), c.text);
    }
    Tvx().m_dwFaultFlags = c.faults;
    poll(&core_);
    EXPECT_EQ(ctl_status_code(&core_), c.code);
    EXPECT_EQ(Tvx().m_dwFaultFlags, 0u);
    if (c.text == nullptr) continue;
    char text[256] = {};
    EXPECT_EQ(errorText(&core_, text), 1);
    EXPECT_STREQ(text, c.text);
  }
  ctl_set_status_flag(&core_, kStRunning, false);
}

// The controller lost with no run under way, as a Home has just ended: the machine reads not homed
// and a box says why, once for the loss however many polls find it; a homing result taken while
// the controller is lost homes nothing. Homed again and lost again, the operator is told again.
// (Before, "Homed" went grey without a word, and the operator learnt it from the next run's
// refusal.)
TEST_F(TvxCtlTest, AReferenceLostWithNoRunUnderWayIsToldOnceForEachLoss) {
  ASSERT_EQ(Install(), 1);
  ScriptedUiPort ui;
  SetUiPort(&ui);
  const auto poll = ctl_slot<kSlotPoll>(core_.driver);
  const std::string lostText = "The controller does not answer.\nController error 1092: Timeout on ICM ( Host RX )";
  std::vector<std::string> expected;
  for (int loss = 0; loss < 2; ++loss) {
    SCOPED_TRACE(loss);
    W().SetResult("GetDPRLong", 0);
    EXPECT_EQ(Tvx().ReopenLostController(), 1);
    ctl_set_homed(&core_, true);
    poll(&core_);
    ASSERT_NE(ctl_status(&core_) & kStHomed, 0u);
    W().SetResult("GetDPRLong", 1092);
    Tvx().ServicePass();
    ASSERT_TRUE(Tvx().IsControllerLost());
    for (int pass = 0; pass < 3; ++pass) poll(&core_);
    EXPECT_EQ(ctl_status(&core_) & kStHomed, 0u);
    // A Home's result while the controller does not answer.
    ctl_set_homed(&core_, true);
    EXPECT_EQ(Tvx().m_bCompTablesOn, 0);
    poll(&core_);
    EXPECT_EQ(ctl_status(&core_) & kStHomed, 0u);
    ui.RunPending();
    expected.push_back(lostText);
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : ui.MessageBoxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, expected);
  }
  W().SetResult("GetDPRLong", 0);
  SetUiPort(nullptr);
}

TEST_F(TvxCtlTest, FollowingErrorNamesItsAxes) {
  ASSERT_EQ(Install(), 1);
  char text[256] = "unchanged";
  const auto errorText = ctl_slot<kSlotErrorText>(core_.driver);
  EXPECT_EQ(errorText(&core_, text), 0);  // no axis recorded
  EXPECT_EQ(ctl_status_code(&core_), 10);

  ctl_set_status_code(&core_, 0);
  Tvx().m_dwFaultFlags = 0x050000;  // axes 0 and 2
  ctl_slot<kSlotPoll>(core_.driver)(&core_);
  EXPECT_EQ(ctl_status_code(&core_), 11);
  EXPECT_EQ(errorText(&core_, text), 1);
  EXPECT_STREQ(text, "Following Error on Axes: X Z ");
}

// A move the controller refuses ends the run as a controller error whose text is the
// controller's; a following error keeps its own text.
// A feed move to X1 in move (the queue keeps it), queued and sent by a service pass whose vector
// move the controller answers with result.
void SendMoveAnswered(RecordingTVXWrapper& wrapper, CTVX& tvx, MoveProfileRecord& move, std::int32_t result) {
  wrapper.SetResult("SetVectorA", result);
  move.Init(kMoveFeedLine, 1);
  move.feed = 600.0f;
  move.line.end[0] = 1.0f;
  move.line.axisMask = 7;
  ASSERT_TRUE(tvx.QueueProfile(&move));
  tvx.ServicePass();
}

TEST_F(TvxCtlTest, ARefusedMoveStopsWithTheControllersText) {
  ASSERT_EQ(Install(), 1);
  MoveProfileRecord move;
  SendMoveAnswered(W(), Tvx(), move, 40);
  ctl_set_status_code(&core_, 0);
  ctl_slot<kSlotPoll>(core_.driver)(&core_);
  EXPECT_EQ(ctl_status_code(&core_), 11);
  char text[256] = {};
  const auto errorText = ctl_slot<kSlotErrorText>(core_.driver);
  EXPECT_EQ(errorText(&core_, text), 1);
  EXPECT_STREQ(text, "Controller error 40: Drive is not enabled");

  Tvx().m_dwFaultFlags = 0x020000;  // axis 1
  ctl_slot<kSlotPoll>(core_.driver)(&core_);
  EXPECT_EQ(errorText(&core_, text), 1);
  EXPECT_STREQ(text, "Following Error on Axes: Y ");
}

// A queued move whose send timed out (the controller stopped answering but kept its state) ends
// the run as a controller error with the time-out's text, not as the communications error of a
// controller whose link is gone.
TEST_F(TvxCtlTest, AMoveWhoseSendTimedOutStopsWithTheControllersTimeOut) {
  ASSERT_EQ(Install(), 1);
  MoveProfileRecord move;
  SendMoveAnswered(W(), Tvx(), move, 1092);
  EXPECT_TRUE(Tvx().IsControllerLost());
  EXPECT_FALSE(Tvx().IsLinkToReopen());
  ctl_set_status_code(&core_, 0);
  ctl_slot<kSlotPoll>(core_.driver)(&core_);
  EXPECT_EQ(ctl_status_code(&core_), 11);
  char text[256] = {};
  EXPECT_EQ(ctl_slot<kSlotErrorText>(core_.driver)(&core_, text), 1);
  EXPECT_STREQ(text, "The controller does not answer.\nController error 1092: Timeout on ICM ( Host RX )");
}

TEST_F(TvxCtlTest, ControllerVariables) {
  ASSERT_EQ(Install(), 1);
  const auto name = ctl_slot<kSlotVarName>(core_.driver);
  const auto read = ctl_slot<kSlotVarRead>(core_.driver);
  const auto write = ctl_slot<kSlotVarWrite>(core_.driver);
  struct NameCase {
    const char* text;
    int result;
    const char* name;
  };
  for (const NameCase& c : {NameCase{"comms.5+1", 0, "COMMS:5"}, NameCase{"COMMS.99", 0, "COMMS:99"},
                            NameCase{"COMMS.0", 1061, ""}, NameCase{"COMMS.100", 1061, ""},
                            NameCase{"COMM.5", 1027, ""}}) {
    const char* cursor = c.text;
    char out[256] = "";
    EXPECT_EQ(name(&core_, &cursor, out), c.result) << c.text;
    EXPECT_STREQ(out, c.name) << c.text;
  }

  W().SetOutput("COMMSRead", {7.5});
  const char* cursor = "Comms.7]";
  double value = 0;
  EXPECT_EQ(read(&core_, &cursor, &value), 1);
  EXPECT_EQ(value, 7.5);
  EXPECT_STREQ(cursor, "]");
  W().SetResult("COMMSRead", 1127);
  const char* failing = "COMMS.7";
  EXPECT_EQ(read(&core_, &failing, &value), 0);
  EXPECT_STREQ(failing, "COMMS.7");  // restored
  const char* zero = "COMMS.0+";
  EXPECT_EQ(read(&core_, &zero, &value), 0);
  EXPECT_STREQ(zero, "+");  // left behind the number

  const char* target = "COMMS:12";
  EXPECT_EQ(write(&core_, &target, "2.5"), 0);
  const char* outside = "COMMS:100";
  EXPECT_EQ(write(&core_, &outside, "1"), 1061);
  W().SetResult("COMMSWrite", 1127);
  const char* refused = "COMMS:3";
  EXPECT_EQ(write(&core_, &refused, "1"), 1061);
  EXPECT_EQ(W().CallsOf({"COMMSRead", "COMMSWrite"}),
            (std::vector<std::string>{"COMMSRead(7)", "COMMSRead(7)", "COMMSWrite(12,2.5)", "COMMSWrite(3,1)"}));
}

TEST_F(TvxCtlTest, ChangerClassByName) {
  RecordingTooling tooling;
  ctl_set_tooling(&tooling);
  GetMachineSettings().SetMachineProfileName("VELD4K");
  const std::pair<const char*, const char*> cases[] = {
      {"ATCType=tablemount\n", "TableMount"}, {"ATCType=Bogus\n", "4StationTVX"},
      {"ATCType=4Station\n", "4StationTVX"},  {"", "4StationTVX"},
      {"ATCType=XTSIM\n", "XTSim"}};
  for (const auto& [settings, expected] : cases) {
    std::ofstream(folder_ / "VELD4K.INI") << "[Settings]\nTVXCtlType=3\n" << settings;
    tooling.asked.clear();
    tvx_ctl_fill_table(&table_);
    EXPECT_EQ(ctl_slot<kSlotCreateAtc>(&table_)(&core_), 0);
    EXPECT_EQ(tooling.asked, std::vector<std::string>{expected}) << settings;
  }
}

TEST_F(TvxCtlTest, AmplifiersThatNeverReportReadyStopWithStatus44) {
  ASSERT_EQ(Install(), 1);
  Bits512_Set(&Tvx().GetInputStateStruct(), 119, true);
  Bits512_Set(&Tvx().GetInputStateStruct(), 34, true);
  const auto ampsOn = ctl_slot<kSlotAmpsOn>(core_.driver);
  const std::uint64_t before = clock_.NowMs();
  EXPECT_EQ(ampsOn(&core_), 0);
  EXPECT_GE(clock_.NowMs() - before, 1000u);
  EXPECT_EQ(ctl_status_code(&core_), 44);
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text,
            "Amps could not be enabled, please try again.\nIf this problem persists, refer to your user's guide or "
            "contact Technical Support.");

  // During a run the status alone tells.
  Tvx().SetOutput(110, false);
  core_.statusWord.fetch_or(kStRunning);
  EXPECT_EQ(ampsOn(&core_), 0);
  EXPECT_EQ(ui_.MessageBoxes().size(), 1u);
}

TEST_F(TvxCtlTest, PositionsDuringVerifyMarkEveryConfiguredAxis) {
  ASSERT_EQ(Install(), 1);
  core_.statusWord.fetch_or(kStVerify);
  for (int i = 0; i < 4; ++i) core_.axes[i].positionChanged.store(0);
  ctl_slot<kSlotUpdateStatus>(core_.driver)(&core_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core_.axes[i].positionChanged.load(), 1) << i;
  EXPECT_EQ(core_.axes[3].positionChanged.load(), 0);
}

}  // namespace
}  // namespace veld::testing
