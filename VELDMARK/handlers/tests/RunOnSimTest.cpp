// Whole programs on the simulation control through the produce loop, the default handlers and
// the core step, on a hand-moved clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRandom.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/handlers/NamedFiles.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::handlertest {
namespace {

// Each test gets a fresh core in a simulation session. Run drives it step by step on the manual
// clock, so no test waits in real time, and TearDown checks that the run gave back its blocks.
class RunOnSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed start skips the test body but not TearDown, which therefore checks the interpreter
    // for null.
    ASSERT_TRUE(session.Start());
    source = session.AttachTextSource();
  }
  void TearDown() override {
    // The blocks held by nodes and those in the interpreter's lists must both be released before
    // the pool is counted.
    ctl_release_all_nodes(&core);
    // With the interpreter's lists emptied, every block is back in the pool (destroying the core
    // destroys the pool, which would hide one that was lost).
    if (core.interpreter != nullptr) nc_interp_reset(core.interpreter);
    EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize) << "blocks of the pool were not given back";
    session.Stop();
  }
  // Runs the program to its end; calls watch after every step (10 ms of simulated time each).
  void Run(const std::string& program, const std::function<void()>& watch = {}) {
    TextSource_Attach(source, new CTextBufferServer(program));
    ctl_update_status(&core);
    ctl_refresh_position_vector(&core);
    // A failed ASSERT leaves only Run, not the test that called it, so the checks after the call
    // still execute.
    ASSERT_EQ(nc_interp_run_reset(core.interpreter), 0);
    // Only these bits and the running bit are changed here, so a test can set other status bits
    // before it calls Run. The status code is not cleared either: a second run in one test needs
    // that done first.
    core.statusWord.fetch_and(~(kStInterpHeld | kStWaitAnswer));
    core.statusWord.fetch_or(kStRunning);
    for (int steps = 0; ctl_step(&core) != 0; ++steps) {
      // The guard allows 20000 steps of 10 ms, or 200 s of simulated time, so a program that never
      // ends fails instead of hanging.
      ASSERT_LT(steps, 20000) << "the run did not end";
      clock.Advance(10);
      // The status is refreshed after the clock moves and before watch looks at the positions.
      ctl_update_status(&core);
      if (watch) watch();
    }
    core.statusWord.fetch_and(~kStRunning);
  }
  double Pos(int axis) const { return core.axes[axis].pos; }

  // Members are destroyed in reverse order, so the session goes before the core it refers to, and
  // the clock outlives everything that uses it.
  vm::sys::ManualClock clock{5000};
  vm::sys::ScopedClock useClock{clock};
  NcDefaultHandlersLink link;
  test::FakeShell shell;
  test::FakeTooling tooling;
  ScriptedUiPort ui;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "runsim", {&link, &shell, &tooling, &ui}};
  std::filesystem::path folder = session.Folder();
  CTextSource* source = nullptr;
};

TEST_F(RunOnSimTest, ARisingRapidRunsZUpFirstAndAFallingOneRunsZDownLast) {
  core.statusWord.fetch_or(kStSplitRapids);
  // Rising: X stays at 0 until Z has reached 5.
  bool xMovedBeforeZWasUp = false;
  Run("G90 G0 X1 Z0.5\r\nM2\r\n", [&] {
    // The margin of 1e-9 keeps rounding in the positions from counting as movement.
    if (Pos(0) > 1e-9 && Pos(2) < 0.5 - 1e-9) xMovedBeforeZWasUp = true;
  });
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_FALSE(xMovedBeforeZWasUp);
  EXPECT_DOUBLE_EQ(Pos(0), 1);
  EXPECT_DOUBLE_EQ(Pos(2), 0.5);

  // Falling: Z stays up until X has arrived.
  ctl_set_status_code(&core, kCtlNone);
  // The nodes and status of the first run are cleared, but the axes stay at X1 Z0.5, which makes
  // the next rapid a falling one.
  ctl_release_all_nodes(&core);
  bool zFellBeforeXArrived = false;
  Run("G90 G0 X2 Z0\r\nM2\r\n", [&] {
    if (Pos(2) < 0.5 - 1e-9 && Pos(0) < 2 - 1e-9) zFellBeforeXArrived = true;
  });
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_FALSE(zFellBeforeXArrived);
  EXPECT_DOUBLE_EQ(Pos(0), 2);
  EXPECT_DOUBLE_EQ(Pos(2), 0);
}

TEST_F(RunOnSimTest, AnInvalidPrecalcSizeStopsTheRunWithItsText) {
  // P40 lies outside 1 to 32. The G1 behind it must not move the axis, so X is still 0 at the end.
  Run("G10 L0 P40\r\nG1 X1 F10\r\nM2\r\n");
  EXPECT_EQ(ctl_status_code(&core), kCtlErrorRecord);
  ASSERT_NE(core.errorRecord, nullptr);
  EXPECT_STREQ(core.errorRecord->text, "Invalid P-code.   It must be between 1 and 32 inclusive");
  EXPECT_DOUBLE_EQ(Pos(0), 0);
}

TEST_F(RunOnSimTest, ADwellTakesItsTimeAndTheProgramEndsNormally) {
  uint64_t start = clock.NowMs();
  Run("G4 F1.5\r\nM2\r\n");
  // The first message shows the full time, before any of it has run off.
  EXPECT_EQ(shell.messages.front(), "Programmed Pause...  1.5 Seconds remaining");
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  EXPECT_GE(clock.NowMs() - start, 1500u);
  // A dwell of 1.5 s takes 150 steps of 10 ms. The upper limit leaves 20 more steps for starting
  // and ending the program.
  EXPECT_LT(clock.NowMs() - start, 1700u);
}

TEST_F(RunOnSimTest, EachPassOfARepeatedProgramLogsItsNumberToTheNamedFile) {
  const std::filesystem::path documents = vm::testing::MakeTempFolder("documents");
  // The name LOG has no folder, so it resolves next to this path.
  source->path = (documents / "job.nc").string();
  // M47 L3 makes three passes in all, not three repeats after the first. @C is expanded anew in
  // each pass, and so counts 1, 2, 3.
  Run("M22 (LOG,A) Part @C done\r\nM47 L3\r\n");
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  NamedFile_CloseAll(&core);
  std::ifstream in(documents / "LOG", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, " Part 1 done\n Part 2 done\n Part 3 done\n");
}

TEST_F(RunOnSimTest, AChainRunsTheNamedProgramFromItsFirstLine) {
  std::string asked;
  // The word is shared between the requester's caller and the test: 0 means still pending, 1 that
  // the program was switched, and 2, as in the next test, that it cannot be.
  std::shared_ptr<std::atomic<int>> answer = std::make_shared<std::atomic<int>>(0);
  nc_set_chain_requester([&](const std::string& name) {
    asked = name;
    return answer;
  });
  int pendingSteps = 0;
  Run("G90 G0 X0.5\r\nM20\r\nnext.nc\r\nG0 X3\r\nM2\r\n", [&] {
    // The application switches the program a few steps after it was asked.
    if (asked.empty() || answer->load() != 0 || ++pendingSteps < 5) return;
    // The new text must be in place before the answer becomes 1, because that answer lets the run
    // go on reading from the source.
    TextSource_Attach(source, new CTextBufferServer("G90 G0 X1\r\nM2\r\n"));
    answer->store(1);
  });
  // The requester refers to locals of this test, so it has to be removed before they go out of
  // scope.
  nc_set_chain_requester(nullptr);
  EXPECT_EQ(asked, "next.nc");
  EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
  // X ends at 1, from the new program. The old one would have left it at 0.5, or at 3 had the line
  // after the name been run.
  EXPECT_DOUBLE_EQ(Pos(0), 1);
}

TEST_F(RunOnSimTest, AChainTheApplicationCannotMakeStopsTheRun) {
  // A refusal and the lack of any requester must end in the same status.
  for (bool withRequester : {true, false}) {
    SCOPED_TRACE(withRequester);
    ctl_set_status_code(&core, kCtlNone);
    ctl_release_all_nodes(&core);
    if (withRequester) {
      nc_set_chain_requester([](const std::string&) {
        // The answer is already 2 when it is returned, so the run meets the refusal without a
        // pending phase.
        return std::make_shared<std::atomic<int>>(2);
      });
    }
    Run("M20\r\nmissing.nc\r\nG0 X3\r\nM2\r\n");
    nc_set_chain_requester(nullptr);
    EXPECT_EQ(ctl_status_code(&core), kCtlChainError);
    EXPECT_DOUBLE_EQ(Pos(0), 0);
  }
}

// A file source ends with M161, or, without one, with what a file read to its end answers.
TEST_F(RunOnSimTest, ASubProgramSourceRunsItsLinesUntilItClosesThenTheProgramGoesOn) {
  for (const char* side : {"G90 G0 X1\r\nM161\r\n", "G90 G0 X1\r\n"}) {
    SCOPED_TRACE(side);
    const std::filesystem::path documents = vm::testing::MakeTempFolder("documents");
    source->path = (documents / "job.nc").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program opens it. The block asks for side without the extension.
    std::ofstream(documents / "side.nc", std::ios::binary) << side;
    ctl_set_status_code(&core, kCtlNone);
    ctl_release_all_nodes(&core);
    // The first move undoes the X1 Y1 left by the previous round. X1 can then come only from the
    // side program, and Y1 only from the line after the block.
    Run("G90 G0 X0 Y0\r\nM160 (Type=FILE File=side)\r\nG0 Y1\r\nM2\r\n");
    EXPECT_EQ(ctl_status_code(&core), kCtlNormalStop);
    EXPECT_DOUBLE_EQ(Pos(0), 1);
    EXPECT_DOUBLE_EQ(Pos(1), 1);
  }
}

TEST_F(RunOnSimTest, ASubProgramSourceThatCannotBeOpenedStopsTheRunWithItsMessage) {
  const std::filesystem::path documents = vm::testing::MakeTempFolder("documents");
  source->path = (documents / "job.nc").string();
  // Without File= there is nothing to open, and the run stops before the Y move.
  Run("M160 (Type=FILE)\r\nG0 Y1\r\nM2\r\n");
  EXPECT_EQ(ctl_status_code(&core), kCtlErrorRecord);
  // A missing record ends the test here, before its text is read through a null pointer.
  ASSERT_NE(core.errorRecord, nullptr);
  EXPECT_STREQ(core.errorRecord->text,
               "Invalid Command Format: Must specify filename using File='<filename>'");
  EXPECT_DOUBLE_EQ(Pos(1), 0);
}

}  // namespace
}  // namespace veld::handlertest
