// A Home on the card whose controller stops answering for a while, as the operator meets it: the
// card driver's program stopped (SIGSTOP) for six seconds, a second more than the driver's request
// time-out, then let go. Whether the stop comes while an axis travels home, as the last axis
// arrives at its switch or the moment the Home has ended with every axis at machine 0, a box says
// why the machine is not homed, once, and the Faults log has the lost controller and its return.
// The session goes on: Run says the machine must be homed first, the next Home homes, and the run
// after it runs to its end. (Before, a stop at the Home's end left "Homed" grey without a word.)
// (Real time: three homings, three runs and the stop, about 50 s.)
#include "CardRunFixture.h"
#include "ChangerSession.h"

#include "VELDMARK/controller/testing/CardPositionTolerance.h"
#include "VELDMARK/controller/testing/LogLines.h"
#include "VELDMARK/core/CtlCore.h"
#include "platform/testing/StoppedDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Away from machine 0 (work offsets 2 -4 -3): the Home after it brings Z, then X, then Y back.
constexpr const char* kAwayProgram = "G20 G90\nG0 X-1 Y3\nG0 Z2.5\nM30\n";
constexpr MachinePoint kAway = {1, -1, -0.5};
// Within this of machine 0 an axis has reached its home.
constexpr double kAtHome = 0.001;
// How far an axis in its travel home is from both ends of it when the stop comes.
constexpr double kInTravel = 0.2;
// Y, the last axis home, this near its switch (it comes at about 0.04 in between two of the
// core's readings of the positions, and its Home ends as it reaches the switch).
constexpr double kArriving = 0.06;
constexpr auto kStoppedFor = std::chrono::seconds(6);

enum class LossAt { Travel, Arrival, AfterTheEnd };

struct Case {
  const char* name;
  LossAt at;
};

class VeldmarkCardHomeFault : public VeldmarkCardRun, public ::testing::WithParamInterface<Case> {};

// Whether the stop comes now: X in the middle of its way home, Y arriving at its switch (the
// other axes home already), or every axis home once the Home's run has ended.
bool StopNow(LossAt lossAt, const MachinePoint& at, bool running) {
  switch (lossAt) {
    case LossAt::Travel:
      return running && std::fabs(at[0] - kAway[0]) > kInTravel && std::fabs(at[0]) > kInTravel;
    case LossAt::Arrival:
      return running && std::fabs(at[0]) <= kAtHome && std::fabs(at[2]) <= kAtHome && std::fabs(at[1]) <= kArriving;
    case LossAt::AfterTheEnd:
      return !running && std::fabs(at[0]) <= kAtHome && std::fabs(at[1]) <= kAtHome && std::fabs(at[2]) <= kAtHome;
  }
  return false;
}

TEST_P(VeldmarkCardHomeFault, TheOperatorIsToldWhyTheMachineIsNotHomedAndTheSessionGoesOn) {
  const Case& c = GetParam();
  veld::testing::LogLines log;
  const std::string program = data_ + "AWAY.NC";
  WriteText(program, kAwayProgram);
  std::thread stopper;
  std::atomic<bool> stopOver{false};
  bool stopped = false;
  bool begun = false;
  bool stopTook = false;
  size_t logBefore = 0;
  SessionStep faulted{SessionAct::Home};
  faulted.goOnUnhomed = true;
  faulted.onLook = [&](const MachinePoint& at, const MachinePoint&, bool running) {
    begun = begun || running;
    if (stopped || !begun || !StopNow(c.at, at, running)) return;
    stopped = true;
    logBefore = log.FileLines().size();
    const std::optional<pid_t> driver = ServingDriver();
    ASSERT_TRUE(driver);
    stopper = std::thread([&stopTook, &stopOver, pid = *driver] {
      vm::testing::StoppedProcess stop(pid);
      std::this_thread::sleep_for(kStoppedFor);
      stopTook = stop.Continue();
      stopOver.store(true);
    });
  };
  // The Run after it begins once the driver's program runs again and the machine reads not homed
  // (the operator sees "Homed" grey).
  SessionStep refused{SessionAct::Run};
  refused.ready = [&] {
    veld::CtlCore* core = veld::ctl_get_core();
    return stopOver.load() && core != nullptr && (veld::ctl_status(core) & veld::kStHomed) == 0;
  };
  const std::vector<SessionStep> steps = {{SessionAct::Home}, {SessionAct::Run}, faulted,
                                          refused,            {SessionAct::Home}, {SessionAct::Run}};
  double secondsToExit = -1;
  const std::vector<SessionStepSeen> seen = RunChangerSession(program, steps, 400000, &secondsToExit);
  if (stopper.joinable()) stopper.join();
  ASSERT_EQ(seen.size(), steps.size());
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  ASSERT_TRUE(stopped) << "the Home never came to the stop's place";
  EXPECT_TRUE(stopTook) << "the driver's program did not stop";

  // The Home (or, the stop after its end, the machine at rest) says why, once; the Run after it
  // is refused with its reason.
  if (c.at != LossAt::AfterTheEnd) EXPECT_FALSE(seen[2].homed);
  std::vector<std::string> boxes = seen[2].boxes;
  boxes.insert(boxes.end(), seen[3].boxes.begin(), seen[3].boxes.end());
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0].rfind("The controller does not answer.\n", 0), 0u) << boxes[0];
  EXPECT_EQ(boxes[1], "The Machine must be homed first.");

  // The Faults log: the lost controller, then its return.
  const std::vector<std::string> lines = log.FileLines();
  const std::vector<std::string> after(lines.begin() + static_cast<std::ptrdiff_t>(std::min(logBefore, lines.size())),
                                       lines.end());
  const auto has = [](const char* text) {
    return [text](const std::string& line) { return line.find(text) != std::string::npos; };
  };
  const auto lost = std::find_if(after.begin(), after.end(), has("The controller does not answer ("));
  ASSERT_NE(lost, after.end()) << ::testing::PrintToString(after);
  EXPECT_NE(std::find_if(lost, after.end(), has("The controller answers again")), after.end())
      << ::testing::PrintToString(after);

  // The next Home homes without a word, and the run after it runs to its end as the first did.
  EXPECT_TRUE(seen[4].homed) << ::testing::PrintToString(seen[4].boxes);
  EXPECT_EQ(seen[4].boxes, std::vector<std::string>{});
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  for (size_t run : {1u, 5u}) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(seen[run].boxes, std::vector<std::string>{"Normal Program Stop"});
    EXPECT_TRUE(SamePlace(seen[run].end, kAway, tolerance)) << PointText(seen[run].end);
  }
  EXPECT_GE(secondsToExit, 0);
}

// The session a loaded computer runs, by hand (not in the suites: its figures come from the load
// put beside it): 20 Homes and 10 runs of a program of rapid and feed moves, as the operator
// takes them one after another, then File > Exit. Every Home homes or says why not in a box, every
// run after it runs to its end or says why, and the program ends within 10 s of the Exit. On two
// processors with twelve busy processes beside it:
//   taskset -c 0,1 bin/VeldmarkCardRunTest --gtest_also_run_disabled_tests \
//     --gtest_filter='VeldmarkCardRun.DISABLED_TwentyHomesAndTenRunsUnderLoad'
// with `taskset -c 0,1 sh -c 'while :; do :; done'` twelve times beside it. Each step's time and
// boxes are printed.
TEST_F(VeldmarkCardRun, DISABLED_TwentyHomesAndTenRunsUnderLoad) {
  const std::string program = data_ + "SOAK.NC";
  WriteText(program, "G20 G90\nG0 X-1 Y3\nG1 Z2.5 F50\nG1 X-0.5 F60\nG0 Z3\nM30\n");
  std::vector<SessionStep> steps;
  for (int i = 0; i < 30; ++i) {
    SessionStep step(i % 3 == 1 ? SessionAct::Run : SessionAct::Home);
    step.goOnUnhomed = true;
    steps.push_back(step);
  }
  veld::testing::LogLines log;
  double secondsToExit = -1;
  const auto began = std::chrono::steady_clock::now();
  const std::vector<SessionStepSeen> seen = RunChangerSession(program, steps, 3600000, &secondsToExit);
  // What the Faults log took (the controller's errors and the late answers asked again among them).
  for (const std::string& line : log.FileLines())
    if (line.rfind("Error", 0) == 0 || line.rfind("DebugErr", 0) == 0 || line.find("too late") != std::string::npos)
      std::printf("log: %s\n", line.c_str());
  std::printf("session: %.1f s, exit %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), secondsToExit);
  ASSERT_EQ(seen.size(), steps.size());
  int homed = 0, toldWhy = 0, ran = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    const SessionStepSeen& step = seen[i];
    const bool home = steps[i].act == SessionAct::Home;
    std::printf("%2zu %s%s %s\n", i + 1, home ? "Home" : "Run ", home && step.homed ? " homed" : "",
                ::testing::PrintToString(step.boxes).c_str());
    SCOPED_TRACE("step " + std::to_string(i + 1));
    if (home) {
      homed += step.homed;
      toldWhy += !step.homed && !step.boxes.empty();
      EXPECT_TRUE(step.homed || !step.boxes.empty()) << "a Home that neither homed nor said why";
    } else {
      const bool normal = step.boxes == std::vector<std::string>{"Normal Program Stop"};
      ran += normal;
      EXPECT_TRUE(normal || !step.boxes.empty()) << "a run that neither ran nor said why";
    }
  }
  std::printf("homed %d of 20 (told why for %d), runs ended normally %d of 10\n", homed, toldWhy, ran);
  EXPECT_GE(secondsToExit, 0);
  EXPECT_LE(secondsToExit, 10);
}

const Case kCases[] = {
    {"InItsTravel", LossAt::Travel},
    {"AsTheLastAxisArrives", LossAt::Arrival},
    {"AfterItsEnd", LossAt::AfterTheEnd},
};

INSTANTIATE_TEST_SUITE_P(LostController, VeldmarkCardHomeFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
