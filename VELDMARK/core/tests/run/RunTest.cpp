// Runs on the run thread: start, end, internal runs, verify runs, the estimate and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

#include "RunFixture.h"
#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CtlVerify.h"
#include "VELDMARK/core/TextSource.h"

namespace veld::test {
namespace {

class RunTest : public RunFixture {};

TEST_F(RunTest, ADocumentRunEndsWithItsStopTextAndLeavesTheCoreIdle) {
  ASSERT_TRUE(Start());
  AddDwell(0);
  AddEnd();
  FakeDocument document;
  // The document's end callback runs inside the end of the run on the UI thread.
  OnUi([&] { ctl_run_document(&core, &document); });
  WaitRunDone();
  std::vector<int> seenPauses;
  OnUi([&] { seenPauses = pauses; });
  EXPECT_EQ(seenPauses, std::vector<int>{1});  // the start pause
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Normal Program Stop"});
  EXPECT_EQ(document.locks, (std::vector<bool>{true, false}));
  EXPECT_TRUE(document.stopLines.empty());
  EXPECT_EQ(host.modes, (std::vector<int>{kRunModeRun, kRunModeIdle}));
  ASSERT_GE(host.statusBar.size(), 2u);
  EXPECT_EQ(host.statusBar[0], "Running 'part.nc'");
  EXPECT_EQ(host.statusBar.back(), "");
  EXPECT_EQ(ctl_status(&core) & (kStRunning | kStInterpHeld), 0u);
  EXPECT_FALSE(ctl_run_in_progress());
}

TEST_F(RunTest, AChainedDocumentTakesOverTheEndOfTheRun) {
  ASSERT_TRUE(Start());
  AddDwell(0);
  AddEnd();
  FakeDocument first;
  FakeDocument second;
  // Without a run there is nothing to take over.
  EXPECT_FALSE(ctl_run_switch_document(&second));
  bool switched = false;
  bool nullRefused = false;
  // The end of the run runs on the UI thread, so it cannot come between start and switch.
  OnUi([&] {
    ctl_run_document(&core, &first);
    nullRefused = !ctl_run_switch_document(nullptr);
    switched = ctl_run_switch_document(&second);
  });
  WaitRunDone();
  EXPECT_TRUE(nullRefused);
  EXPECT_TRUE(switched);
  // The end unlocks the chained document only; the first one's lock is its switcher's to move.
  EXPECT_EQ(first.locks, std::vector<bool>{true});
  EXPECT_EQ(second.locks, std::vector<bool>{false});
  EXPECT_FALSE(ctl_run_switch_document(&second));
}

TEST_F(RunTest, ARunBeginsWithTheStartPauseAndANegativeStartLineStartsAtZero) {
  ASSERT_TRUE(Start());
  static int seenStartLine;
  seenStartLine = -99;
  ctl_run_steps().prepareForRun = [](CtlCore* c) {
    seenStartLine = c->startLine;
    return 0;
  };
  AddEnd();
  core.startLine = -4;
  ASSERT_TRUE(StartRun());
  WaitForEnd();
  EXPECT_EQ(seenStartLine, 0);
  EXPECT_FALSE(stoppedResult);
  std::vector<int> seenPauses;
  OnUi([&] { seenPauses = pauses; });
  EXPECT_EQ(seenPauses, std::vector<int>{1});
}

TEST_F(RunTest, AnInternalRunShowsNothingWhenItEndsNormallyAndKeepsTheCodeWhenItStops) {
  ASSERT_TRUE(Start());
  struct Case {
    bool stop;
    std::vector<std::string> boxes;
    int lastStatus;
  };
  const Case cases[] = {{false, {}, 0}, {true, {"Operator Requested Stop"}, kCtlOperatorStop}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    if (c.stop) {
      NcBlock* b = nc_block_alloc(kNcPause);
      AddBlock(b);
      interp.defaults[kNcPause] = [](void*, void* item, int phase) {
        if (phase == kPhasePrepare) static_cast<CtlMotionNode*>(item)->status = kCtlOperatorStop;
        return 1;
      };
      ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));  // the handler table takes the default
    }
    AddEnd();
    static std::string firstLine;
    firstLine.clear();
    ctl_run_steps().prepareForRun = [](CtlCore* c) {
      char buffer[128];
      firstLine = TextSource_GetLine(c->textSource, 1, buffer);
      return 0;
    };
    const size_t boxesBefore = ui.MessageBoxes().size();
    const char* lines[] = {"G28", "G0 X0"};
    const uint32_t before = ctl_status(&core);
    CTextSource* program = core.textSource;
    OnUi([&] { ctl_run_text_lines(&core, lines, 2, false); });
    // The lines' end callback is the last thing the end of the run does.
    WaitRunDone();
    std::vector<std::string> boxes = BoxTexts();
    boxes.erase(boxes.begin(), boxes.begin() + static_cast<long>(boxesBefore));
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(ctl_last_run_status(), c.lastStatus);
    EXPECT_EQ(ctl_status_code(&core), kCtlNone);
    EXPECT_EQ(ctl_status(&core) & kStInternalRun, before & kStInternalRun);
    EXPECT_EQ(core.keepOutputs, 0);
    // The lines were the run's text; the program's source is current again and the spare kept.
    EXPECT_EQ(firstLine, "G0 X0");
    EXPECT_EQ(core.textSource, program);
    EXPECT_NE(core.spareTextSource, nullptr);
    interp.blocks.clear();
  }
}

TEST_F(RunTest, AnEstimateOfAOneMinuteDwellReportsOneMinuteAndNoDistance) {
  ASSERT_TRUE(Start());
  AddDwell(60000);
  AddEnd();
  FakeDocument document;
  OnUi([&] { ctl_estimate_runtime(&core, &document); });
  WaitRunDone();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Estimated Time (HH:MM:SS):\t00:01:00\nEstimated Distance (in):\t0"});
  EXPECT_EQ(ctl_last_estimate_report(),
            "Estimated Time (HH:MM:SS):\t00:01:00\nEstimated Distance (in):\t0");
  EXPECT_EQ(host.modes, (std::vector<int>{kRunModeInternal, kRunModeIdle}));
  EXPECT_EQ(ctl_status(&core) & (kStVerify | kStInternalRun), 0u);
  EXPECT_EQ(core.estimating.load(), 0);
  EXPECT_FALSE(ctl_driver_substituted());
  EXPECT_EQ(document.locks, (std::vector<bool>{true, false}));
  ASSERT_FALSE(host.statusBar.empty());
  EXPECT_EQ(host.statusBar.front(), "Estimating Runtime for 'part.nc'");
}

TEST_F(RunTest, AnEstimateCancelledInItsProgressBoxShowsNoReport) {
  ASSERT_TRUE(Start());
  // A program of 100 lines; the estimate walks its line markers.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "G4 F1\r\n";
  CTextSource* source = TextSource_New();
  TextSource_Attach(source, new CTextBufferServer(text));
  core.textSource = source;
  static vm::sys::ManualClock* testClock;
  static ScriptedUiPort* operatorUi;
  static int markers;
  testClock = &clock;
  operatorUi = &ui;
  markers = 0;
  // Behind the estimate's progress handler: time passes so that the box is shown at the fifth
  // marker, and the operator presses its Stop button after the seventh.
  interp.defaults[kNcLineMarker] = [](void*, void*, int phase) {
    if (phase != kPhaseStart) return 1;
    ++markers;
    if (markers == 3) testClock->Advance(2000);
    if (markers == 7) operatorUi->PressStop();
    return 1;
  };
  for (int line = 0; line < 20; ++line) {
    AddBlock(nc_block_new_line_marker("G4 F1", line, 0, 0));
    AddDwell(1000);
  }
  AddEnd();
  FakeDocument document;
  OnUi([&] { ctl_estimate_runtime(&core, &document); });
  WaitRunDone();
  core.textSource = nullptr;
  TextSource_Delete(source);
  const auto boxes = ui.ProgressBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "Estimating Runtime...");
  EXPECT_FALSE(boxes[0].open);
  // The operator's stop ended it with its text and no report; the code is cleared for the next
  // run.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Operator Requested Stop"});
  EXPECT_EQ(ctl_last_estimate_report(), "");
  EXPECT_EQ(markers, 10);
  EXPECT_EQ(ctl_status_code(&core), kCtlNone);
  EXPECT_EQ(document.stopLines.size(), 1u);
}

TEST_F(RunTest, EstimateReportSplitsTheTimeAndConvertsTheDistance) {
  struct Case {
    double minutes;
    double inches;
    bool metric;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, false, "Estimated Time (HH:MM:SS):\t00:00:00\nEstimated Distance (in):\t0"},
      {61.51, 12.5, false, "Estimated Time (HH:MM:SS):\t01:01:30\nEstimated Distance (in):\t12.5"},
      {1.0, 1.0, true, "Estimated Time (HH:MM:SS):\t00:01:00\nEstimated Distance (mm):\t25.4"},
      // Durations past what the fields hold, and ones that are no duration, still format.
      {1e300, 1, false,
       "Estimated Time (HH:MM:SS):\t2147483647:59:59\nEstimated Distance (in):\t1"},
      {HUGE_VAL, 1, false,
       "Estimated Time (HH:MM:SS):\t2147483647:59:59\nEstimated Distance (in):\t1"},
      {std::nan(""), 1, false, "Estimated Time (HH:MM:SS):\t00:00:00\nEstimated Distance (in):\t1"},
      {-5, 1, false, "Estimated Time (HH:MM:SS):\t00:00:00\nEstimated Distance (in):\t1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ctl_estimate_report(c.minutes, c.inches, c.metric), c.text) << c.minutes;
  }
}

TEST_F(RunTest, AVerifyRunKeepsTheMachineStateAndGivesTheFourthAxisBack) {
  ASSERT_TRUE(Start("[Settings]\nNumAxes=4\n"));
  static int axesDuringRun;
  axesDuringRun = -1;
  // A block that keeps its default handler in a verify run looks at the machine during the run.
  interp.defaults[kNcSpindleSpeed] = [](void* owner, void*, int phase) {
    if (phase == kPhaseStart) {
      CtlCore* c = static_cast<CtlCore*>(owner);
      axesDuringRun = c->axisCount;
      c->currentTool = 9;
      c->spindleSpeed = 3000;
      c->currentCoordSys = 5;
      c->totalOffset[0] = 4;
      c->g92Offset[0] = 2;
    }
    return 1;
  };
  core.currentTool = 2;
  core.spindleSpeed = 800;
  core.currentCoordSys = 1;
  core.g92Offset[0] = 0.5;
  ctl_apply_work_offset(&core);
  const double totalBefore = core.totalOffset[0];
  CtlDriverTable* own = core.driver;
  AddBlock(nc_block_new_spindle_speed(1000));
  AddEnd();
  core.statusWord.fetch_or(kStVerify);
  FakeDocument document;
  OnUi([&] { ctl_run_document(&core, &document); });
  WaitRunDone();
  EXPECT_EQ(axesDuringRun, 3);
  EXPECT_EQ(core.axisCount, 4);
  EXPECT_EQ(core.currentTool, 2);
  EXPECT_EQ(core.spindleSpeed, 800);
  EXPECT_EQ(core.currentCoordSys, 1);
  EXPECT_EQ(core.g92Offset[0], 0.5);
  EXPECT_EQ(core.totalOffset[0], totalBefore);
  EXPECT_EQ(core.driver, own);
  EXPECT_EQ(ctl_status(&core) & kStVerify, 0u);
  EXPECT_EQ(host.modes, (std::vector<int>{kRunModeVerify, kRunModeIdle}));
  EXPECT_EQ(host.statusBar.front(), "Verifying 'part.nc'");
}

TEST_F(RunTest, ARunThatCannotStartCallsItsEndAtOnce) {
  ASSERT_TRUE(Start());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* box;
  };
  const Case cases[] = {
      {"not homed", [this] { core.controllerKind = kCtlKindReal; },
       "The Machine must be homed first."},
      {"limit switch",
       [this] {
         core.controllerKind = kCtlKindSimulation;
         ctl_set_slot<kSlotPoll>(core.driver, [](CtlCore* c) {
           c->limitHitAxes.store(0x1);
           return 1;
         });
       },
       "LIMIT HIT!  Move away before running."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const size_t before = ui.MessageBoxes().size();
    FakeDocument document;
    OnUi([&] { ctl_run_document(&core, &document); });
    std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back(), c.box);
    EXPECT_EQ(document.locks, (std::vector<bool>{true, false}));
    EXPECT_EQ(ctl_status(&core) & kStRunning, 0u);
    EXPECT_FALSE(ctl_run_in_progress());
  }
  // A verify run refused at the limit switch gives the machine its own driver back.
  CtlDriverTable* own = core.driver;
  const auto verifyPoll = ctl_set_slot<kSlotPoll>(ctl_verify_table(), [](CtlCore* c) {
    c->limitHitAxes.store(0x1);
    return 1;
  });
  core.statusWord.fetch_or(kStVerify);
  FakeDocument document;
  OnUi([&] { ctl_run_document(&core, &document); });
  ctl_set_slot<kSlotPoll>(ctl_verify_table(), verifyPoll);
  EXPECT_EQ(core.driver, own);
  EXPECT_FALSE(ctl_driver_substituted());
  EXPECT_EQ(BoxTexts().back(), "LIMIT HIT!  Move away before running.");
}

TEST_F(RunTest, ControlSpaceStopsARunAndSpaceAloneDoesNot) {
  ASSERT_TRUE(Start());
  interp.ended = false;  // a program that never ends by itself
  host.spaceDown.store(true);
  ASSERT_TRUE(StartRun());
  // Many steps later the run is still going.
  for (int i = 0; i < 2000; ++i) std::this_thread::yield();
  EXPECT_FALSE(ended.IsSet());
  host.controlDown.store(true);
  WaitForEnd();
  EXPECT_TRUE(stoppedResult);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Operator Requested Stop"});
}

// The run thread waits on the core's own wake event while a run is paused: the end of the pause
// lets it go on at once. The process clock stands still here, so a thread that only looked again
// after its time-out would never go on; wall time bounds the test, reached only on failure.
TEST_F(RunTest, APausedRunGoesOnAsSoonAsThePauseEnds) {
  ASSERT_TRUE(Start());
  static std::atomic<bool> pausing;
  pausing = false;
  // The block pauses the run as it starts, as the operator's pause does.
  interp.defaults[kNcPause] = [](void* owner, void*, int phase) {
    if (phase == kPhaseStart) {
      ctl_set_status_flag(static_cast<CtlCore*>(owner), kStPaused, true);
      pausing = true;
    }
    return 1;
  };
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));  // the handler table takes the handler
  AddBlock(nc_block_alloc(kNcPause));
  AddDwell(0);
  AddEnd();
  ASSERT_TRUE(StartRun());
  while (!pausing) std::this_thread::yield();
  EXPECT_FALSE(ended.Wait(0));
  ctl_set_status_flag(&core, kStPaused, false);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended.Wait(0) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_TRUE(ended.Wait(0));
  OnUi([] {});
  EXPECT_FALSE(stoppedResult);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Normal Program Stop"});
}

TEST_F(RunTest, ARunStartedWhileJoggingBeginsOnceJogModeIsLeft) {
  ASSERT_TRUE(Start());
  AddEnd();
  core.statusWord.fetch_or(kStJogMode);
  host.onPump = [this] {
    if (host.pumps.load() == 3) core.statusWord.fetch_and(~kStJogMode);
  };
  ASSERT_TRUE(StartRun());
  EXPECT_EQ(host.pumps.load(), 3);
  // The operator reads what the start waits for while it waits, and no more once it is over.
  ASSERT_GE(host.statusBar.size(), 2u);
  EXPECT_EQ(host.statusBar[0], "Waiting for the Jog Panel to be left...");
  EXPECT_EQ(host.statusBar[1], "");
  WaitForEnd();
  EXPECT_FALSE(stoppedResult);
}

TEST_F(RunTest, ASubProgramScanFailureShowsItsTextAndDoesNotStart) {
  ASSERT_TRUE(Start());
  ctl_run_steps().scanSubPrograms = [](CtlCore*) { return static_cast<int>(kCtlDuplicateSub); };
  core.statusWord.fetch_or(kStSubPrograms);
  AddEnd();
  EXPECT_FALSE(StartRun());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Duplicate Sub-Program Value"});
  EXPECT_EQ(ctl_status(&core) & kStRunning, 0u);
  EXPECT_FALSE(ctl_run_in_progress());
  // Without sub-programs enabled the scan is not asked.
  core.statusWord.fetch_and(~kStSubPrograms);
  ASSERT_TRUE(StartRun());
  WaitForEnd();
  EXPECT_FALSE(stoppedResult);
}

// The document is shown the line (and column, counted from 0) the failed scan found, not the
// line the interpreter would read next; a scan that set no status of its own stops with 13.
TEST_F(RunTest, ASubProgramScanFailureShowsTheLineItFailedAt) {
  ASSERT_TRUE(Start());
  core.statusWord.fetch_or(kStSubPrograms);
  ctl_run_steps().currentLine = [](CtlCore*) { return 0; };
  struct Case {
    const char* what;
    int (*scan)(CtlCore*);
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"duplicate O number",
       [](CtlCore* c) {
         ctl_set_status_code(c, kCtlDuplicateSub);
         c->stopLine = 6;
         c->stopColumn = 5;  // counted from 1
         return static_cast<int>(kCtlDuplicateSub);
       },
       kCtlDuplicateSub, "Duplicate Sub-Program Value"},
      {"negative P after M99",
       [](CtlCore* c) {
         c->stopLine = 6;
         c->stopColumn = 5;
         return static_cast<int>(kCtlSubParseError);
       },
       kCtlSubParseError, "Error Parsing for sub-programs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t boxesBefore = BoxTexts().size();
    ctl_set_status_code(&core, kCtlNone);
    ctl_run_steps().scanSubPrograms = c.scan;
    FakeDocument document;
    OnUi([&] { ctl_run_document(&core, &document); });
    const std::vector<std::string> boxes = BoxTexts();
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(boxesBefore), boxes.end()),
              std::vector<std::string>{c.text});
    EXPECT_EQ(ctl_status_code(&core), c.code);
    EXPECT_EQ(document.stopLines, (std::vector<std::pair<int, int>>{{6, 4}}));
    EXPECT_FALSE(ctl_run_in_progress());
  }
}

class EventHost : public RecordingRunHost {
 public:
  std::vector<int> verifyEvents;
  void VerifyViewHook(CtlCore*, int event) override { verifyEvents.push_back(event); }
};

TEST_F(RunTest, TheVerifyViewHearsTheStartAndEndOfVerifyRunsOnly) {
  EventHost events;
  ctl_set_run_host(&events);
  ASSERT_TRUE(Start());
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    events.verifyEvents.clear();
    AddDwell(0);
    AddEnd();
    if (verify) core.statusWord.fetch_or(kStVerify);
    ended.Reset();
    ASSERT_TRUE(StartRun());
    WaitForEnd();
    core.statusWord.fetch_and(~kStVerify);
    // Event 0 is raised once in the process, before the first run; 2 for the dwell that became
    // active (the end node ends the run instead).
    const std::vector<int> expected =
        verify ? std::vector<int>{kRunEventStart, kRunEventNode, kRunEventEnd} : std::vector<int>{};
    EXPECT_EQ(events.verifyEvents, expected);
  }
  // The run thread keeps the host it started with: it ends before that host goes.
  GetRunThread().Shutdown();
  ctl_set_run_host(&host);
}

// A run thread slow to look after the end of a run: the UI thread has already handled the end and
// started the next run when the thread comes back from reporting the end.
class RestartingHost : public RecordingRunHost {
 public:
  std::function<void()> afterEnd;
  void ReportRunEnd(CtlCore* core) override {
    CtlRunHost::ReportRunEnd(core);
    if (auto next = std::exchange(afterEnd, nullptr)) next();
  }
};

TEST_F(RunTest, ARunStartedBeforeTheRunThreadSeesThePreviousEndIsRun) {
  RestartingHost restarting;
  ctl_set_run_host(&restarting);
  ASSERT_TRUE(Start());
  AddDwell(0);
  AddEnd();
  bool secondStarted = false;
  vm::sys::Event restarted(true, false);
  restarting.afterEnd = [&] {
    ended.Reset();
    AddDwell(0);
    AddEnd();
    secondStarted = StartRun();
    restarted.Set();
  };
  ASSERT_TRUE(StartRun());
  restarted.Wait();
  // The process clock stands still here, so the bound is wall time; it is reached only on
  // failure, when the thread waits on the second run's running bit and never steps it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended.Wait(0) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_TRUE(ended.Wait(0));
  EXPECT_TRUE(secondStarted);
  OnUi([] {});
  EXPECT_EQ(ctl_status(&core) & kStRunning, 0u);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Normal Program Stop", "Normal Program Stop"}));
  // The run thread may still be inside this test's host, after the end it reported: it ends
  // before that host goes.
  GetRunThread().Shutdown();
  ctl_set_run_host(&host);
}

TEST_F(RunTest, TheApplicationsEndStopsARunThatIsHeldForGood) {
  ASSERT_TRUE(Start());
  // A wait that is never met.
  interp.defaults[kNcPause] = [](void*, void*, int phase) { return phase == kPhasePoll ? 0 : 1; };
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));  // the handler table takes the default
  AddBlock(nc_block_alloc(kNcPause));
  AddEnd();
  ASSERT_TRUE(StartRun());
  std::atomic<bool> joined{false};
  std::thread exiting([&] {
    GetRunThread().Shutdown();
    joined = true;
  });
  // Wall time bounds it, as the process clock stands still; only a failure waits that long.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!joined && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_TRUE(joined);
  if (!joined) {
    ctl_set_status_code(&core, kCtlOperatorStop);
    ctl_stop(&core);
  }
  exiting.join();
}

TEST_F(RunTest, AMessageToTheBarIsGivenUpWhenTheApplicationEnds) {
  // At its end the application's UI thread waits for the run thread instead of taking messages:
  // a message the run thread sends to the bar then (its end report) must not wait for ever.
  std::atomic<bool> release{false};
  ASSERT_TRUE(ui.Post([&] {
    while (!release) std::this_thread::yield();
  }));
  std::atomic<bool> done{false};
  std::atomic<std::intptr_t> answer{-1};
  std::thread runThread([&] {
    answer = ctl_message_bar_send(kMsgBarShowText, 0, 0, false);
    done = true;
  });
  vm::sys::OpenNamedEvent(kAppExitEventName, true, false)->Set();
  // Wall time bounds it; only a failure waits that long.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_TRUE(done);
  release = true;
  runThread.join();
  EXPECT_EQ(answer, 0);
}

TEST_F(RunTest, AreaTextsBreakAtTildesAndBeep) {
  ASSERT_TRUE(Start());
  // A beep is the control character or, as the stored prompts carry it, backslash and b.
  struct Case {
    const char* text;
    const char* shown;
    int beeps;
  };
  const Case cases[] = {
      {"Tool change~Load T2\b\b", "Tool change\nLoad T2", 2},
      {"\\bInsert Tool 1 now (1/4 End Mill)", "Insert Tool 1 now (1/4 End Mill)", 1},
      {"\\b\\bTwo~\\b", "Two\n", 3},
      {"plain", "plain", 0},
  };
  for (const Case& c : cases) {
    OnUi([&] { areaTexts.clear(); });
    host.beeps = 0;
    OnUi([&] { ctl_status_message(&core, c.text, 1); });
    std::vector<std::string> texts;
    OnUi([&] { texts = areaTexts; });
    EXPECT_EQ(texts, std::vector<std::string>{c.shown}) << c.text;
    EXPECT_EQ(host.beeps, c.beeps) << c.text;
  }
}

}  // namespace
}  // namespace veld::test
