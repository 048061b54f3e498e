// A run on the card's mill that the controller stops in the middle of a move, with moves queued
// behind it in its move buffer: a drive switched off, a stop sent to an axis, its own soft limit,
// each done by a second client of the card (a program of its own, as a support program or a
// service tool reaches the card) while veld-nc runs the program after the Home command. The
// controller drops the moves it holds: the run stops with the controller's text, written to the
// Faults log, at the line of the move the machine was executing, and nothing moves after it.
// Each case is run twice in one session (the same folders, the same card): the second run starts
// from where the first left the machine. Each session has a card of its own; the sessions run at
// once.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CardSession.h"
#include "VELDMARK/controller/testing/CardPositionTolerance.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;

// How far an axis may go after the run has ended (the second client's readings for a second).
constexpr double kStill = 0.001;

// The long X move on line 4 (machine X 2.0 to 3.0 on the card's mill, 10 s), then Y and Z moves.
constexpr const char* kLineFourProgram =
    "G20 G90\n"
    "G0 X0 Y0 Z0.1\n"
    "G1 Z-0.05 F10\n"
    "G1 X1.0 F6\n"
    "G1 Y1.0 F10\n"
    "G0 Z0.1\n"
    "M30\n";

// The same with 100 short Y moves behind line 4: more than the controller's move buffer holds.
std::string HundredMovesBehindLineFour() {
  std::ostringstream text;
  text << std::string(kLineFourProgram, std::strstr(kLineFourProgram, "G1 Y1.0")) << std::fixed << std::setprecision(3);
  for (int i = 1; i <= 100; ++i) text << "G1 Y" << 0.002 * i << " F10\n";
  text << "G0 Z0.1\nM30\n";
  return text.str();
}

// Where the machine stands while line 4 runs (machine coordinates): X on its way, Y and Z where
// lines 2 and 3 put them.
constexpr double kLineFourStartX = 2.0;
constexpr double kLineFourEndX = 3.0;
constexpr double kLineFourY = -4.0;
constexpr double kLineFourZ = -3.05;

using veld::testing::CardRunEnd;
using veld::testing::CardRunOptions;
using veld::testing::CardSession;
using veld::testing::kVeldNcPrinted;

// While line 4 runs: X has come up from its reference (the Home command takes it to machine 0)
// and passed machine 2.3 on line 4.
std::vector<std::string> OnLineFour(std::vector<std::string> act) {
  std::vector<std::string> steps = {"below", "0", "1", "above", "0", "2.3"};
  steps.insert(steps.end(), act.begin(), act.end());
  return steps;
}

struct Case {
  const char* name;
  std::string program;
  std::vector<std::string> steps;
  const char* text;  // the controller's text the run stops with
};

const double kTolerance = veld::testing::CardPositionTolerance(fs::path(VELD_SAMPLE_MACHINES_DIR) / "DemoMill3Card") + kVeldNcPrinted;

// Each case twice in a session of its own, the sessions at once. A drive switched off or an axis
// stopped on line 4 (before, "Normal Program Stop", exit 0, nothing in the Faults log; with the
// 100 moves behind, the drive's refusal of the move sent next at "line 68"), and the controller's
// soft limit crossed in it (before, now and then the M30 line): the run stops with the
// controller's text at line 4, written to the Faults log once, X short of line 4's end and Y and
// Z where line 4 has them (lines 5 and 6 never run), and, as the second client reads the axes for
// a second after the end, nothing moves and the machine stands where veld-nc says.
TEST(RoadAxisStopTest, AMoveTheControllerDroppedStopsTheRunAtItsLineWithTheControllersText) {
  const std::vector<Case> cases = {
      {"X's drive switched off", kLineFourProgram, OnLineFour({"put", "DriveEnable", "0", "0"}),
       "Controller error 40: Drive is not enabled"},
      {"Y's drive switched off while X moves", kLineFourProgram, OnLineFour({"put", "DriveEnable", "1", "0"}),
       "Controller error 40: Drive is not enabled"},
      {"X stopped", kLineFourProgram, OnLineFour({"call", "DoStop", "0"}), "Controller error 10000 on Axis 0: Motion aborted"},
      {"X's forward soft limit at 2.5", kLineFourProgram,
       OnLineFour({"put", "SoftLimitMode", "0", "1", "put", "SoftLimitForward", "0", "2.5"}),
       "Controller error 10003 on Axis 0: Forward soft limit hit"},
      {"X's drive switched off, 100 moves behind", HundredMovesBehindLineFour(), OnLineFour({"put", "DriveEnable", "0", "0"}),
       "Controller error 40: Drive is not enabled"},
  };
  constexpr int kRunsEach = 2;
  std::vector<std::future<std::vector<CardRunEnd>>> sessions;
  for (const Case& c : cases) {
    sessions.push_back(std::async(std::launch::async, [&c] {
      CardSession session;
      std::vector<CardRunEnd> ends;
      for (int run = 0; run < kRunsEach; ++run) ends.push_back(session.Run(c.program, c.steps));
      return ends;
    }));
  }
  for (size_t n = 0; n < cases.size(); ++n) {
    const std::vector<CardRunEnd> ends = sessions[n].get();
    for (size_t run = 0; run < ends.size(); ++run) {
      SCOPED_TRACE(std::string(cases[n].name) + ", run " + std::to_string(run + 1));
      const CardRunEnd& end = ends[run];
      const std::string trace = end.output + "\nsecond client:\n" + end.client;
      EXPECT_EQ(end.status, std::string("11 ") + cases[n].text) << trace;
      EXPECT_EQ(end.exitCode, 1) << trace;
      EXPECT_EQ(end.stopLine, 4) << trace;
      // The log's line: date, time, category and the text.
      const auto logged = [&](const std::string& line) {
        const size_t length = std::strlen(cases[n].text);
        return line.size() >= length && line.compare(line.size() - length, length, cases[n].text) == 0;
      };
      EXPECT_EQ(end.faults.size(), 1u) << ::testing::PrintToString(end.faults);
      EXPECT_TRUE(std::all_of(end.faults.begin(), end.faults.end(), logged)) << ::testing::PrintToString(end.faults);
      EXPECT_GT(end.machine[0], kLineFourStartX + 0.25) << trace;
      EXPECT_LT(end.machine[0], kLineFourEndX - 0.25) << trace;
      EXPECT_NEAR(end.machine[1], kLineFourY, kTolerance) << trace;
      EXPECT_NEAR(end.machine[2], kLineFourZ, kTolerance) << trace;
      for (size_t axis = 0; axis < 3; ++axis) {
        EXPECT_LE(end.movedAfter[axis], kStill) << "axis " << "XYZ"[axis] << " moved after the run\n" << trace;
        EXPECT_NEAR(end.standsAfter[axis], end.machine[axis], kTolerance) << "axis " << "XYZ"[axis] << "\n" << trace;
      }
    }
  }
}

// A program beside the run whose write of a keyword that starts motion the controller refuses
// (homing X, or a cam on X, while line 4 moves X), and which then ends: its going stops nothing of
// the run, which goes on to its end; nothing moves after it.
TEST(RoadAxisStopTest, AnotherProgramWhoseWriteWasRefusedEndsAndTheRunGoesOnToItsEnd) {
  const struct {
    const char* name;
    std::vector<std::string> steps;
  } goers[] = {
      {"homing X while it moves", OnLineFour({"put", "Home", "0", "0"})},
      {"a cam on X while it moves", OnLineFour({"put", "Cam", "0", "1"})},
  };
  for (const auto& goer : goers) {
    SCOPED_TRACE(goer.name);
    CardSession session;
    CardRunOptions options;
    options.going = goer.steps;
    const CardRunEnd end = session.Run(kLineFourProgram, {"below", "0", "1"}, options);
    const std::string trace = end.output + "\nthe program that went:\n" + end.goingOutput;
    EXPECT_EQ(end.goingExit, 2) << "its write was refused\n" << trace;
    EXPECT_EQ(end.status, "1 Normal Program Stop") << trace;
    EXPECT_EQ(end.exitCode, 0) << trace;
    EXPECT_TRUE(end.faults.empty()) << ::testing::PrintToString(end.faults);
    EXPECT_NEAR(end.machine[0], kLineFourEndX, kTolerance) << trace;
    for (size_t axis = 0; axis < 3; ++axis)
      EXPECT_LE(end.movedAfter[axis], kStill) << "axis " << "XYZ"[axis] << " moved after the run\n" << trace;
  }
}

// The communication server's test client (VxlMotionClient) on `road`, in the session's folders,
// sends its requests and ends: what it printed up to its end, or why it could not run.
std::string MotionClientGoes(const CardSession& session, const std::string& road, const std::vector<std::string>& requests) {
  std::vector<std::string> args = session.Environment();
  args.push_back(VXL_MOTION_CLIENT_PROGRAM);
  args.push_back(road);
  args.insert(args.end(), requests.begin(), requests.end());
  vm::sys::UniqueFd channel;
  std::string out;
  std::optional<vm::sys::Process> client = vm::sys::Process::StartConnected("/usr/bin/env", args, &channel, &out);
  if (!client) return out;
  char c = 0;
  while (::read(channel.Get(), &c, 1) == 1) {
    out += c;
    // Holding the controller until its input ends: it ends as a program ends.
    if (out.size() >= 6 && out.compare(out.size() - 6, 6, "ready\n") == 0) ::shutdown(channel.Get(), SHUT_WR);
  }
  out += "exit " + std::to_string(client->Wait()) + "\n";
  return out;
}

// A program beside the run that set motion going and then ended, where its going stops the run's
// motion too: while line 4 moves X it sends a batch one of whose sub-commands only the
// controller's own handler can size (a cam table), so what else the batch did cannot be told and
// the stop cannot be narrowed (the controller's abort); or it moves X itself, an axis the run
// still moves (the controller's stop of X). Whatever held the controller for it (the card driver
// for a program with a handle of its own beside veld-nc on the fast link, the communication server
// for a program with an object of its own beside veld-nc through it) stops that motion, the run's
// with it: veld-nc's run stops at line 4 with the controller's text and the cause, that a program
// that went away stopped the motion, and the Faults log says the same. Each case in a session of
// its own, the sessions at once.
TEST(RoadAxisStopTest, ARunStoppedBecauseAnotherProgramWentAwaySaysSo) {
  const char* kSuffix = " (another program that was moving the axes went away, and its motion was stopped)";
  const struct {
    const char* name;
    bool throughServer;
    const char* goerRoad;
  } roads[] = {
      {"veld-nc on the fast link, the program with a handle of its own", false, "card"},
      {"veld-nc through the server, the program with a server object of its own", true, "server-card"},
  };
  const struct {
    const char* name;
    std::vector<std::string> requests;
    const char* answered;  // how what the program that goes was answered begins
  } goers[] = {
      {"a batch that cannot all be told apart: the abort", {"w 1003 2 0 w:67 2 f1 f2 r:373 0"}, "1003 "},
      {"a move of X, which the run moves too: the stop of X", {"w 351 0 f1"}, "351 0\n"},
  };
  struct Outcome {
    std::string name;
    CardRunEnd end;
    std::string goer;
    std::string answered;
  };
  std::vector<std::future<Outcome>> sessions;
  for (const auto& road : roads) {
    for (const auto& going : goers) {
      sessions.push_back(std::async(std::launch::async, [&road, &going] {
        Outcome outcome{std::string(road.name) + ", " + going.name, {}, {}, going.answered};
        CardSession session;
        CardRunOptions options;
        if (road.throughServer) options.words.push_back("--through-server");
        options.meanwhile = [&] {
          std::vector<std::string> steps{"above", "0", "2.3"};
          if (road.throughServer) steps.insert(steps.begin(), "--through-server");
          std::string waited;
          if (session.Client(steps, &waited) != 0) {
            outcome.goer = "X never reached line 4's middle: " + waited;
            return;
          }
          outcome.goer = MotionClientGoes(session, road.goerRoad, going.requests);
        };
        outcome.end = session.Run(kLineFourProgram, {"below", "0", "1"}, options);
        return outcome;
      }));
    }
  }
  for (std::future<Outcome>& session : sessions) {
    const Outcome o = session.get();
    SCOPED_TRACE(o.name);
    const CardRunEnd& end = o.end;
    const std::string trace = end.output + "\nthe program that went:\n" + o.goer + "\nsecond client:\n" + end.client;
    EXPECT_EQ(o.goer.rfind(o.answered, 0), 0u) << trace;
    EXPECT_NE(o.goer.find("\nready\nexit 0\n"), std::string::npos) << trace;
    EXPECT_EQ(end.status, std::string("11 Controller error 10000 on Axis 0: Motion aborted") + kSuffix) << trace;
    EXPECT_EQ(end.exitCode, 1) << trace;
    EXPECT_EQ(end.stopLine, 4) << trace;
    EXPECT_GT(end.machine[0], kLineFourStartX + 0.25) << trace;
    EXPECT_LT(end.machine[0], kLineFourEndX - 0.25) << trace;
    ASSERT_FALSE(end.faults.empty()) << trace;
    for (const std::string& line : end.faults)
      EXPECT_NE(line.find(std::string("Motion aborted") + kSuffix), std::string::npos) << ::testing::PrintToString(end.faults);
    for (size_t axis = 0; axis < 3; ++axis)
      EXPECT_LE(end.movedAfter[axis], kStill) << "axis " << "XYZ"[axis] << " moved after the run\n" << trace;
  }
}

}  // namespace
