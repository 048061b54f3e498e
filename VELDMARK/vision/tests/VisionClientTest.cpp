// The vision client on the simulation control: start-up with the stand-in library, vision
// commands in whole runs (measure, correct, invalid response and retry, errors), and where the
// library may be loaded from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/vision/VisionClient.h"
#include "outside/vision/FakeVisionSystem.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Folders.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::vision_test {
namespace {

namespace fs = std::filesystem;

// The shell of a machine whose extension libraries include the vision library (or not); its
// pause holds until the test resumes.
class VisionShell : public test::FakeShell {
 public:
  bool IsExtensionDllLoaded(const char* name) override { return loaded && std::string(name) == kVisionLibraryName; }
  bool EnterPause(CtlCore* core, const char* text) override {
    core->statusWord.fetch_or(kStPaused);
    return FakeShell::EnterPause(core, text);
  }
  bool loaded = true;
};

class VisionClientTest : public ::testing::Test {
 protected:
  // Starts the core with the stand-in library of the program folder answering from `script`.
  void Start(const std::string& script) {
    const fs::path file = folder / "InsightX.script";
    std::ofstream(file, std::ios::binary) << script;
    ::setenv("INSIGHTX_SCRIPT", file.c_str(), 1);
    ctl_install_vision_steps();
    ASSERT_TRUE(session.Start());
    ::unsetenv("INSIGHTX_SCRIPT");
    source = session.AttachTextSource();
    ctl_set_homed(&core, true);
  }
  void TearDown() override {
    ctl_release_all_nodes(&core);
    if (core.interpreter != nullptr) nc_interp_reset(core.interpreter);
    EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize) << "blocks of the pool were not given back";
    session.Stop();
  }
  // Runs the program to its end; watch is called after every step.
  void Run(const std::string& program, const std::function<void(int)>& watch = {}) {
    TextSource_Attach(source, new CTextBufferServer(program));
    ctl_update_status(&core);
    ctl_refresh_position_vector(&core);
    ASSERT_EQ(nc_interp_run_reset(core.interpreter), 0);
    core.statusWord.fetch_and(~(kStInterpHeld | kStWaitAnswer));
    core.statusWord.fetch_or(kStRunning);
    for (int steps = 0; ctl_step(&core) != 0; ++steps) {
      ASSERT_LT(steps, 50000) << "the run did not end";
      clock.Advance(10);
      ctl_update_status(&core);
      if (watch) watch(steps);
    }
    core.statusWord.fetch_and(~kStRunning);
    // A run stopped early leaves nodes behind.
    ctl_release_all_nodes(&core);
  }
  void EndRun() {
    if (auto runEnd = ctl_slot<kSlotRunEnd>(core.driver)) runEnd(&core);
  }
  double Pos(int axis) const { return core.axes[axis].pos; }
  int ErrorCode() const { return core.errorRecord != nullptr ? core.errorRecord->code : 0; }
  std::string ErrorText() const { return core.errorRecord != nullptr ? core.errorRecord->text : ""; }
  std::string StopText() {
    char text[256] = {};
    if (auto errorText = ctl_slot<kSlotErrorText>(core.driver)) errorText(&core, text);
    return text;
  }
  bool Shown(const std::string& text) const {
    for (const std::string& m : shell.messages) {
      if (m == text) return true;
    }
    return false;
  }

  vm::sys::ManualClock clock{5000};
  vm::sys::ScopedClock useClock{clock};
  NcDefaultHandlersLink link;
  VisionShell shell;
  test::FakeTooling tooling;
  ScriptedUiPort ui;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "vision", {&link, &shell, &tooling, &ui}};
  fs::path folder = session.Folder();
  CTextSource* source = nullptr;
};

// M150 is the simulation control's vision command.
TEST_F(VisionClientTest, WithoutTheLibraryAVisionCommandStopsTheRun) {
  shell.loaded = false;
  Start("");
  ASSERT_NE(core.visionClient, nullptr);
  EXPECT_FALSE(core.visionClient->HasObject());
  Run("G1 X1 F60\r\nM150\r\nG1 X2\r\nM2\r\n");
  EXPECT_EQ(ctl_status_code(&core), kCtlErrorRecord);
  EXPECT_EQ(ErrorCode(), kVisionNotPresentCode);
  EXPECT_EQ(ErrorText(), "Vision System Not Present");
  EXPECT_DOUBLE_EQ(Pos(0), 1);
}

// Below protocol version 257 the result has two values; the correction moves only the axes whose
// value is not 0.
TEST_F(VisionClientTest, TheMeasuredCorrectionIsTheNextMove) {
  Start("version=0\npollsBeforeReady=3\nvalues=0.5,-0.25\n");
  ASSERT_TRUE(core.visionClient->HasObject());
  EXPECT_EQ(core.visionClient->ProtocolVersion(), kVisionProtocolBase);
  Run("G1 X1 Y1 F60\r\nM150\r\nG1 X2\r\nM2\r\n");
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_TRUE(Shown("Waiting for Vision System Response..."));
  EXPECT_DOUBLE_EQ(Pos(0), 2);
  EXPECT_DOUBLE_EQ(Pos(1), 0.75);
}

TEST_F(VisionClientTest, FromProtocolVersion257TheResultHasFourValues) {
  Start("version=257\nvalues=0,-0.25,0.125,0\n");
  EXPECT_EQ(core.visionClient->ProtocolVersion(), 257);
  Run("G1 X1 Y1 Z-1 F60\r\nM150\r\nM2\r\n");
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_DOUBLE_EQ(Pos(0), 1);
  EXPECT_DOUBLE_EQ(Pos(1), 0.75);
  EXPECT_DOUBLE_EQ(Pos(2), -0.875);
}

TEST_F(VisionClientTest, AnInvalidResponsePausesAndTheMeasurementRestartsAfterTheOperatorResumes) {
  Start("invalidResponses=1\npollsBeforeReady=2\nvalues=0,0.5\n");
  int resumedAt = -1;
  Run("G1 Y1 F60\r\nM150\r\nM2\r\n", [&](int step) {
    // The operator positions the machine and resumes a while after the pause.
    if ((ctl_status(&core) & kStPaused) != 0 && resumedAt < 0) {
      resumedAt = step + 30;
    } else if (step == resumedAt) {
      core.statusWord.fetch_and(~kStPaused);
    }
  });
  EXPECT_TRUE(Shown("Invalid response from Vision System.~Position machine and try again."));
  EXPECT_EQ(shell.pauses.size(), 1u);
  EXPECT_NE(core.pendingWork.load() & kPw400, 0u);
  // The second measurement answered.
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_DOUBLE_EQ(Pos(1), 1.5);
}

TEST_F(VisionClientTest, AFailedCommandStopsTheRunWithTheVisionSystemsText) {
  const struct {
    const char* script;
    const char* text;
  } cases[] = {
      {"startStatus=0x80004005\n", "Error initiating Vision System command: 'Code 0x80004005'"},
      {"resultStatus=-5\nerrorText=No part found\n", "Vision System Error: 'No part found'"},
  };
  Start("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The client's object answers from the case's script.
    core.visionClient->Free();
    core.visionClient->Init(&core, new outside::FakeVisionSystem(outside::VisionScript::Parse(c.script)));
    ctl_set_status_code(&core, kCtlNone);
    Run("G1 X1 F60\r\nM150\r\nG1 X2\r\nM2\r\n");
    EXPECT_EQ(ctl_status_code(&core), kCtlControllerError);
    EXPECT_EQ(StopText(), c.text);
    EXPECT_DOUBLE_EQ(Pos(0), 1);
    // The run's end clears the pending error: the status text is the controller's own again.
    EndRun();
    EXPECT_NE(StopText(), c.text);
  }
}

TEST_F(VisionClientTest, TheStartUpAsksAgainWhileTheSystemDoesNotAnswer) {
  ui.AnswerMessageBox(IDYES);
  ui.AnswerMessageBox(IDYES);
  Start("connectFailures=2\n");
  ASSERT_EQ(ui.MessageBoxes().size(), 2u);
  EXPECT_EQ(ui.MessageBoxes()[0].text,
            "Vision System Not Responding.\nVerify connections and communications parameters and try again.\n\n"
            "Retry Communication?");
  EXPECT_TRUE(core.visionClient->HasObject());
}

TEST_F(VisionClientTest, AnOperatorWhoStopsAskingGoesOnWithoutTheHooks) {
  // Unanswered, the box takes its default: No.
  Start("connectFailures=5\n");
  const auto boxes = ui.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Unable to verify Vision System connection.\nVision System may not function properly.");
  // The object stays: a vision command still runs.
  EXPECT_TRUE(core.visionClient->HasObject());
}

TEST_F(VisionClientTest, ASystemThatFailsToInitialiseIsNotPresent) {
  Start("initStatus=-1\n");
  EXPECT_FALSE(core.visionClient->HasObject());
  Run("M150\r\nM2\r\n");
  EXPECT_EQ(ErrorText(), "Vision System Not Present");
}

// Outside code is loaded only from a file of the given folder that no one else may have written.
TEST_F(VisionClientTest, TheLibraryIsLoadedOnlyWhenNobodyElseMayHaveWrittenIt) {
  Start("");
  const fs::path built = vm::sys::ProgramFolder() / kVisionLibraryName;
  ASSERT_TRUE(fs::exists(built));
  const struct {
    const char* what;
    mode_t mode;
    bool loads;
  } cases[] = {
      {"owner-writable", 0755, true},
      {"group-writable", 0775, false},
      {"world-writable", 0757, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path libraryFolder = vm::testing::MakeTempFolder("visionlib");
    fs::copy_file(built, libraryFolder / kVisionLibraryName);
    ASSERT_EQ(::chmod((libraryFolder / kVisionLibraryName).c_str(), c.mode), 0);
    CVisionClient client(libraryFolder);
    client.Init(&core);
    EXPECT_EQ(client.HasObject(), c.loads);
  }
  // A library that is not there is no vision system.
  CVisionClient nowhere(vm::testing::MakeTempFolder("novision"));
  nowhere.Init(&core);
  EXPECT_FALSE(nowhere.HasObject());
}

}  // namespace
}  // namespace veld::vision_test
