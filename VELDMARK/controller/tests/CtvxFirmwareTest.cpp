// The firmware check and load, and the support program.

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "CtvxFixture.h"
#include "VELDMARK/controller/ControllerReach.h"

namespace veld::testing {
namespace {

using ::testing::Contains;

class CtvxFirmwareTest : public StartedCtvxTest {
 protected:
  std::string MakeFile(const std::string& name, const std::string& content = "image") {
    std::ofstream(folder_ / name) << content;
    return (folder_ / name).string();
  }
  // The texts of the message boxes shown, from the first-th on.
  std::vector<std::string> Texts(std::size_t first = 0) const {
    std::vector<std::string> texts;
    const auto boxes = ui_.MessageBoxes();
    for (std::size_t i = first; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    return texts;
  }
  static std::string Unreadable(const std::string& path) {
    return "ERROR!  Unable to read support application:\n    -> '" + path +
           "'\n\nSome functionality may not be available.";
  }
  static std::string NotExecuted(const std::string& path) {
    return "ERROR!  Unable to execute support application:\n    -> '" + path +
           "'\n\nSome functionality may not be available.";
  }
};

TEST_F(CtvxFirmwareTest, SupportProgramVersionReadings) {
  Start();
  struct Case {
    double value;
    std::int32_t rc;
    std::uint32_t version;
    const char* log;
  };
  const Case cases[] = {
      {250.9, 0, 250, nullptr},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, "Error reading VORN Version: NaN"},
      {-1, 0, 0, "Error reading VORN Version: Out of range"},
      {4294967295.0, 0, 0, "Error reading VORN Version: Out of range"},
      {250, 1127, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ClearLog();
    w_->SetOutput("COMMSRead", {c.value});
    w_->SetResult("COMMSRead", c.rc);
    EXPECT_EQ(tvx_->GetControllerVersion(4), c.version);
    if (c.log) {
      EXPECT_TRUE(Logged(c.log));
    }
  }
  EXPECT_EQ(w_->CallsOf({"COMMSRead"}).front(), "COMMSRead(99)");
  w_->SetOutput("getAAABuild", {1234});
  EXPECT_EQ(tvx_->GetControllerVersion(0), 1234u);
  EXPECT_EQ(tvx_->GetControllerVersion(2), 0u);
}

TEST_F(CtvxFirmwareTest, AliveNeedsTheMarkerARunningSupportProgramAndAnAcceptedBuild) {
  Start("[FirmwareVersions]\n1200=1199 1198\n[Settings]\n");
  struct Case {
    const char* name;
    double marker;
    double version;
    double build;
    std::int32_t compatible;
    int alive;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no marker", 0, 150, 1200, 0, 0, {"getFloat(816)"}},
      {"no support program", kFirmwareAliveMarker, 0, 1200, 0, 0, {"getFloat(816)", "COMMSRead(99)"}},
      {"expected build", kFirmwareAliveMarker, 150, 1200, 0, 1,
       {"getFloat(816)", "COMMSRead(99)", "getAAABuild()", "GetExpectedBuild()"}},
      {"listed build", kFirmwareAliveMarker + 0.5, 150, 1199, 1, 1,
       {"getFloat(816)", "COMMSRead(99)", "getAAABuild()", "GetExpectedBuild()",
        "IsFirmwareCompatible(1199,1199 1198)"}},
      {"unlisted build", kFirmwareAliveMarker, 150, 1100, 0, 0,
       {"getFloat(816)", "COMMSRead(99)", "getAAABuild()", "GetExpectedBuild()",
        "IsFirmwareCompatible(1100,1199 1198)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w_->ClearCalls();
    ClearLog();
    w_->SetOutput("getFloat", {c.marker});
    w_->SetOutput("COMMSRead", {c.version});
    w_->SetOutput("getAAABuild", {c.build});
    w_->SetResult("GetExpectedBuild", 1200);
    w_->SetResult("IsFirmwareCompatible", c.compatible);
    EXPECT_EQ(tvx_->IsFirmwareAlive(), c.alive);
    EXPECT_EQ(w_->Calls(), c.calls);
    EXPECT_EQ(Logged("Forcing firmware Reset - GetVersion(GV_VORN) problem"), std::string(c.name) == "no support program");
  }
  EXPECT_EQ(GetMachineSettings().GetMachineSection(), "Settings");
}

TEST_F(CtvxFirmwareTest, ReloadLoadsMarksAndAsksAboutAnIncompatibleBuild) {
  Start();
  const std::string firmware = MakeFile("TVXPCI2.CHX");
  w_->SetResult("GetExpectedBuild", 1200);
  w_->SetOutput("getAAABuild", {1200});
  EXPECT_EQ(tvx_->ReloadFirmware(), 1);
  EXPECT_EQ(w_->Calls(), (std::vector<std::string>{"updateFirmware(" + firmware + ")", "putFloat(816,7813)",
                                                   "getAAABuild()", "GetExpectedBuild()"}));
  EXPECT_TRUE(Logged("Firmware loaded: " + firmware + " (build 1200)"));
  EXPECT_TRUE(ui_.MessageBoxes().empty());

  // An unknown build: the operator is asked, No by default.
  w_->SetOutput("getAAABuild", {1100});
  EXPECT_EQ(tvx_->ReloadFirmware(), 0);
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text,
            "Error: Firmware (" + firmware +
                ") is not known to be compatible with this version of application!\n\nRequired Version = 1200, "
                "Actual Version = 1100\n\nWould you like to proceed with these incompatible versions anyway?\nNOTE: "
                "This is NOT Recommended!");
  EXPECT_EQ(ui_.MessageBoxes()[0].buttons, MbButtons::YesNo);
  EXPECT_EQ(ui_.MessageBoxes()[0].defaultButton, 1);
  ui_.AnswerMessageBox(IDYES);
  EXPECT_EQ(tvx_->ReloadFirmware(), 1);

  // A failed load stops before the marker is written.
  w_->ClearCalls();
  w_->SetResult("updateFirmware", 1040);
  EXPECT_EQ(tvx_->ReloadFirmware(), 0);
  EXPECT_EQ(w_->Calls(), (std::vector<std::string>{"updateFirmware(" + firmware + ")"}));
  EXPECT_EQ(w_->Errors(), (std::vector<std::int32_t>{1040}));
}

TEST_F(CtvxFirmwareTest, FirmwareFileMustExistAndFullPathsComeOnlyFromTheMachineProfile) {
  const std::string elsewhere = vm::testing::MakeTempFolder("fw").string() + "/Other.CHX";
  std::ofstream(elsewhere) << "image";
  const std::string critical = "Critical Error: Unable to access Control's Firmware file:\n\t'";
  {
    Start();
    EXPECT_EQ(tvx_->ReloadFirmware(), 0);
    EXPECT_EQ(ui_.MessageBoxes().back().text, critical + "TVXPCI2.CHX'");
    EXPECT_TRUE(w_->Calls().empty());
  }
  {
    // The generated configuration file may not point the load at another folder.
    std::ofstream(folder_ / "Veld4k.cfg") << "[Settings]\nApplication=" << elsewhere << "\n";
    Start();
    GetMachineSettings().SetMachineConfigFile((folder_ / "Veld4k.cfg").string().c_str());
    EXPECT_EQ(tvx_->ReloadFirmware(), 0);
    EXPECT_EQ(ui_.MessageBoxes().back().text, critical + elsewhere + "'");
    EXPECT_TRUE(w_->CallsOf({"updateFirmware"}).empty());
    EXPECT_TRUE(Logged("Application: the full path '" + elsewhere +
                       "' is accepted only from the machine profile"));
  }
  {
    Start("Application=" + elsewhere + "\n");
    EXPECT_EQ(tvx_->ReloadFirmware(), 1);
    EXPECT_THAT(w_->Calls(), Contains("updateFirmware(" + elsewhere + ")"));
  }
  GetMachineSettings().SetMachineConfigFile(nullptr);
}

TEST_F(CtvxFirmwareTest, SupportProgramIsDownloadedAfterAFirmwareLoadOrWhenTooOld) {
  struct Case {
    const char* name;
    double version;
    bool firmwareReset;
    bool download;
  };
  const Case cases[] = {
      {"version 100", 100, false, true},
      {"version 101", 101, false, false},
      {"firmware loaded", 101, true, true},
      {"version unreadable", std::numeric_limits<double>::quiet_NaN(), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start("SupportApp=Background.vrn\nDumpVORN=0\n");
    const std::string program = MakeFile("Background.vrn", "PROGRAM\nEND\n");
    tvx_->m_bFirmwareReset = c.firmwareReset ? 1 : 0;
    w_->SetOutput("COMMSRead", {c.version});
    EXPECT_EQ(tvx_->StartSupportApp(), 1);
    if (c.download) {
      EXPECT_EQ(w_->CallsOf({"VORNBreak", "GetVORNExecuting", "downloadVORNFile", "VORNRun"}),
                (std::vector<std::string>{"VORNBreak()", "GetVORNExecuting()", "downloadVORNFile(" + program + ")",
                                          "GetVORNExecuting()", "VORNRun(2000)", "GetVORNExecuting()"}));
      EXPECT_TRUE(Logged("Background VORN App started: " + program));
    } else {
      EXPECT_TRUE(w_->CallsOf({"VORNBreak", "downloadVORNFile", "VORNRun"}).empty());
    }
  }
}

TEST_F(CtvxFirmwareTest, NoSupportProgramConfiguredIsSuccessAndAMissingOneIsReported) {
  Start();
  EXPECT_EQ(tvx_->StartSupportApp(), 1);
  EXPECT_TRUE(w_->Calls().empty());

  Start("SupportApp=Missing.vrn\n");
  EXPECT_EQ(tvx_->StartSupportApp(), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{Unreadable("Missing.vrn")});
  EXPECT_TRUE(w_->CallsOf({"VORNBreak"}).empty());
}

// The controller's configuration stops and starts its system, which ends every program it runs:
// a support program that ran on in the background from its start is run again once it has ended,
// one that ran through its start (or none), or one the configuration left running, is left alone.
TEST_F(CtvxFirmwareTest, ASupportProgramThatRanOnIsRunAgainOnceTheConfigurationEndedIt) {
  struct Case {
    const char* name;
    const char* settings;
    double version;                  // the support program's version the controller holds
    std::deque<double> atStart;      // GetVORNExecuting's answers while it is started
    std::deque<double> afterConfig;  // and once the configuration has been sent
    std::int32_t runResult;          // VORNRun's answer
    bool runAgain;
    bool shown;  // the failure is shown
  };
  const char* configured = "SupportApp=Background.vrn\nDumpVORN=0\n";
  const Case cases[] = {
      {"downloaded, runs on, ended", configured, 100, {0, 0, 1}, {0}, 0, true, false},
      // The configuration's last system stop ends it a moment after the configuration.
      {"downloaded, runs on, ending", configured, 100, {0, 0, 1}, {1, 1, 0}, 0, true, false},
      // Left running by the configuration: left alone.
      {"downloaded, runs on, still running", configured, 100, {0, 0, 1}, {1}, 0, false, false},
      {"downloaded, ran through its start", configured, 100, {0, 0, 0}, {0}, 0, false, false},
      {"found running, ended", configured, 101, {1}, {0}, 0, true, false},
      {"found having run through", configured, 101, {0}, {0}, 0, false, false},
      {"none configured", "", 101, {1}, {0}, 0, false, false},
      {"the run again fails", configured, 101, {1}, {0}, 66, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.settings);
    const std::string program = MakeFile("Background.vrn", "PROGRAM\nEND\n");
    w_->SetOutput("COMMSRead", {c.version});
    w_->SetOutput("GetVORNExecuting", c.atStart);
    EXPECT_EQ(tvx_->StartSupportApp(), 1);
    const std::size_t shown = ui_.MessageBoxes().size();
    w_->SetOutput("GetVORNExecuting", c.afterConfig);
    w_->SetResult("VORNRun", c.runResult);
    w_->ClearCalls();
    ClearLog();
    EXPECT_EQ(tvx_->RunSupportAppAgain(), c.shown ? 0 : 1);
    const std::vector<std::string> runs = c.runAgain ? std::vector<std::string>{"VORNRun(2000)"} : std::vector<std::string>{};
    EXPECT_EQ(w_->CallsOf({"VORNRun"}), runs);
    EXPECT_EQ(Logged("Background VORN App started again after the configuration"), c.runAgain && !c.shown);
    const std::vector<std::string> texts =
        c.shown ? std::vector<std::string>{"VORNRun error\n\nController error 66: Function not available", NotExecuted(program)}
                : std::vector<std::string>{};
    EXPECT_EQ(Texts(shown), texts);
  }
}

TEST_F(CtvxFirmwareTest, DownloadFailuresAreShownThenTheExecuteMessage) {
  struct Case {
    const char* name;
    const char* failing;      // operation answering an error
    std::deque<double> running;  // GetVORNExecuting answers
    const char* failure;      // first message; null for success
    bool result;
    std::uint64_t waitedMs;   // at least
  };
  const Case cases[] = {
      {"break fails, rest fine", "VORNBreak", {0}, "VornBreak failed", true, 0},
      {"program never stops", nullptr, {1}, "Timed out breaking", false, 2000},
      {"download fails", "downloadVORNFile", {0}, "downloadVORNFile() error\n\nController error 66: Function not available",
       false, 0},
      {"runs again after the download", nullptr, {0, 1}, "Timed out re-executing", false, 2000},
      // The operator reads the controller's answer beside the step that failed.
      {"run fails", "VORNRun", {0}, "VORNRun error\n\nController error 66: Function not available", false, 0},
      // Started: the manager gives the program time to run through before it goes on.
      {"runs through its start", nullptr, {0, 0, 1, 1, 0}, nullptr, true, 20},
      {"runs on in the background", nullptr, {0, 0, 1}, nullptr, true, 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const std::size_t shown = ui_.MessageBoxes().size();
    const std::string program = MakeFile("Background.vrn");
    if (c.failing) w_->SetResult(c.failing, 66);
    w_->SetOutput("GetVORNExecuting", c.running);
    const std::uint64_t before = clock_.NowMs();
    EXPECT_EQ(tvx_->DownloadSupportApp(program.c_str()), c.result ? 1 : 0);
    EXPECT_GE(clock_.NowMs() - before, c.waitedMs);
    EXPECT_LT(clock_.NowMs() - before, c.waitedMs + 100);
    std::vector<std::string> expected;
    if (c.failure) expected.push_back(c.failure);
    if (!c.result) expected.push_back(NotExecuted(program));
    EXPECT_EQ(Texts(shown), expected);
  }
}

// A start whose call the controller answered too late (it reads as unreachable since) fails to
// run the support program; the start is made again over a new link, and runs it again. The
// operator reads nothing of the first attempt: the start made again runs the program, or its own
// failure is shown (at once when the controller answered it, once the start has ended when the
// controller did not answer it either).
TEST_F(CtvxFirmwareTest, AFailureWhileTheControllerDoesNotAnswerWaitsForTheStartMadeAgain) {
  struct Case {
    const char* name;
    std::int32_t runAgain;      // VORNRun's answer in the start made again
    bool unansweredAgain;       // that start's calls are not answered either
    const char* againFailure;   // the failure shown; null: none
  };
  const Case cases[] = {
      {"the program runs then", 0, false, nullptr},
      {"the controller refuses the run then", 66, false, "VORNRun error\n\nController error 66: Function not available"},
      {"the run is not answered then either", 1094, true,
       "VORNRun error\n\nController error 1094: Timeout on ICM ( Host Process )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const std::string program = MakeFile("Background.vrn");
    const std::size_t shown = ui_.MessageBoxes().size();
    w_->SetOutput("GetVORNExecuting", {0});
    controller_reach::Reset();
    controller_reach::NoteResult(1094);
    w_->SetResult("VORNRun", 1094);
    EXPECT_EQ(tvx_->DownloadSupportApp(program.c_str()), 0);
    EXPECT_EQ(Texts(shown), std::vector<std::string>{});

    // The link made again.
    controller_reach::Reset();
    if (c.unansweredAgain) controller_reach::NoteResult(1094);
    w_->SetResult("VORNRun", c.runAgain);
    EXPECT_EQ(tvx_->DownloadSupportApp(program.c_str()), c.againFailure ? 0 : 1);
    tvx_->m_supportAppReport.ShowHeld();
    std::vector<std::string> expected;
    if (c.againFailure) expected = {c.againFailure, NotExecuted(program)};
    EXPECT_EQ(Texts(shown), expected);
    controller_reach::Reset();
  }
}

// A controller that does not answer is made again at every Home and Run, and each making fails
// to run the support program the same way: the operator reads that failure once, until the
// program has run; a failure the controller answered is shown at every attempt, as ever.
TEST_F(CtvxFirmwareTest, TheSameUnansweredFailureIsShownOnceUntilTheProgramRuns) {
  Start();
  const std::string program = MakeFile("Background.vrn");
  const std::vector<std::string> failure = {"VORNRun error\n\nController error 1094: Timeout on ICM ( Host Process )",
                                            NotExecuted(program)};
  w_->SetOutput("GetVORNExecuting", {0});
  const auto attempt = [&](std::int32_t run, bool answered) {
    controller_reach::Reset();
    if (!answered) controller_reach::NoteResult(1094);
    w_->SetResult("VORNRun", run);
    tvx_->DownloadSupportApp(program.c_str());
    tvx_->m_supportAppReport.ShowHeld();
    controller_reach::Reset();
  };
  attempt(1094, false);
  EXPECT_EQ(Texts(), failure);
  attempt(1094, false);
  attempt(1094, false);
  EXPECT_EQ(Texts(), failure);
  // Once it has run, the same failure is news again.
  attempt(0, true);
  attempt(1094, false);
  EXPECT_EQ(Texts(2), failure);
  // One the controller answered is shown every time.
  attempt(66, true);
  attempt(66, true);
  const std::string refused = "VORNRun error\n\nController error 66: Function not available";
  EXPECT_EQ(Texts(4), (std::vector<std::string>{refused, NotExecuted(program), refused, NotExecuted(program)}));
}

// While the controller answers now and then, each making of the link runs the support program
// again, and the break on its way is answered in one attempt and not in another; the download is
// not answered in any. The operator reads that failure once, with the break's box when the attempt
// shown had one, whichever attempt's break was answered.
TEST_F(CtvxFirmwareTest, AnUnansweredFailureIsShownOnceWhetherOrNotTheBreakOnItsWayWasAnswered) {
  struct Case {
    const char* name;
    std::int32_t firstBreak;  // VORNBreak's answer in the first attempt
    std::int32_t laterBreak;  // in the attempts after it
  };
  const Case cases[] = {
      {"the first break not answered, the later ones answered", 1094, 0},
      {"the first break answered, the later ones not", 0, 1094},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    const std::string program = MakeFile("Background.vrn");
    const std::size_t shown = ui_.MessageBoxes().size();
    w_->SetOutput("GetVORNExecuting", {0});
    w_->SetResult("downloadVORNFile", 1094);
    const auto attempt = [&](std::int32_t breakResult) {
      controller_reach::Reset();
      controller_reach::NoteResult(1094);
      w_->SetResult("VORNBreak", breakResult);
      EXPECT_EQ(tvx_->DownloadSupportApp(program.c_str()), 0);
      tvx_->m_supportAppReport.ShowHeld();
      controller_reach::Reset();
    };
    attempt(c.firstBreak);
    std::vector<std::string> expected;
    if (c.firstBreak != 0) expected.push_back("VornBreak failed");
    expected.push_back("downloadVORNFile() error\n\nController error 1094: Timeout on ICM ( Host Process )");
    expected.push_back(NotExecuted(program));
    EXPECT_EQ(Texts(shown), expected);
    attempt(c.laterBreak);
    attempt(c.laterBreak);
    attempt(c.firstBreak);
    EXPECT_EQ(Texts(shown), expected);
  }
}

}  // namespace
}  // namespace veld::testing
