// Faults made by a second client of the card while veld-nc runs a program whose contour closes on
// its start and which ends with M5 and a retract: the drive switched off, the axis stopped (DoStop)
// and an axis error (the controller's own soft limit crossed), in the first, a middle and the last
// move of the contour and in the retract; and in a program of many short moves and one of many
// short arcs, where moves are still queued behind the one the fault comes in and go out as the
// controller retires moves. None ends "Normal Program Stop": each stops the run with the
// controller's text, written to the Faults log, at the line of the move the machine was on, and
// nothing moves after it; six such runs in one session, on the card's fast link and through the
// communication server, and the run after them ends normally where the program ends. (Before, a
// drive switched off or an axis stopped in the first move, where the machine stands near the
// contour's end, ended "Normal Program Stop" without cutting the contour; and with moves queued
// behind, the next move sent was refused as the controller stopped, and the run stopped with that
// refusal's code, "Controller error 236", at the refused move's line, some sixty lines ahead of the
// machine.)

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "CardSession.h"
#include "VELDMARK/controller/testing/CardPositionTolerance.h"

namespace {

namespace fs = std::filesystem;
using veld::testing::CardRunEnd;
using veld::testing::CardRunOptions;
using veld::testing::CardSession;
using veld::testing::kVeldNcPrinted;

constexpr double kStill = 0.001;

// The contour: a half-inch square from program X0 Y0 (machine X 2, Y -4) at F20, 1.5 s a side,
// then M5 and the retract to program Z1 (machine Z -2).
constexpr const char* kProgram =
    "G20 G90\n"
    "G0 X0 Y0 Z0.1\n"
    "M3 S1000\n"
    "G1 Z-0.05 F30\n"
    "G1 X0.5 F20\n"
    "G1 Y0.5\n"
    "G1 X0\n"
    "G1 Y0\n"
    "M5\n"
    "G0 Z1\n"
    "M30\n";
constexpr std::array<double, 3> kProgramEnd{2.0, -4.0, -2.0};

// Many short moves along X from program X0 (machine X 2), 0.005 in each at F20 (15 ms), from line
// 5 on, then M5 and the retract: lines, or semicircles above the X axis (CW, radius 0.0025).
constexpr double kShortStep = 0.005;
constexpr int kShortMoves = 160;
std::string ShortMoves(bool arcs) {
  std::string text = "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.05 F30\n";
  char line[64];
  for (int k = 1; k <= kShortMoves; ++k) {
    if (arcs) {
      std::snprintf(line, sizeof line, "G2 X%.4f Y0 I%.4f J0%s\n", k * kShortStep, kShortStep / 2, k == 1 ? " F20" : "");
    } else {
      std::snprintf(line, sizeof line, "G1 X%.4f%s\n", k * kShortStep, k == 1 ? " F20" : "");
    }
    text += line;
  }
  return text + "M5\nG0 Z1\nM30\n";
}
const std::string kShortLines = ShortMoves(false);
const std::string kShortArcs = ShortMoves(true);

// Where the fault comes: the steps of the second client that wait for the machine to be there
// (machine coordinates: each run starts where the one before left the machine, the Home command
// takes X to 0, and the rapid to the program's start brings Y to -4 and Z to -2.9), the axis moving
// there and its line; whether it moves towards its reverse limit; the program (the contour unless
// named). In the short moves the line is one whose move reaches from where the machine stopped
// back over what the stop took (the fault comes as the second client reads the axis past its
// place, a few milliseconds after it passed; an arc just begun stands on its start).
struct Place {
  const char* name;
  std::vector<std::string> wait;
  const char* axis;
  int line;
  bool reverse = false;
  const std::string* program = nullptr;
};
constexpr double kStopTravel = 0.015;
// The lines of the short moves that take X (machine) over [from, to].
std::pair<int, int> ShortMoveLines(double from, double to) {
  const auto move = [](double x) { return static_cast<int>(std::ceil((x - 2.0) / kShortStep - 1e-6)); };
  return {4 + std::max(1, move(from)), 4 + std::max(1, move(to))};
}

// The steps that wait for the run to have begun (the Home command homes Z, X and Y in turn: X and Y
// at their reference), then the steps given.
std::vector<std::string> Homed(std::vector<std::string> then) {
  std::vector<std::string> steps = {"below", "0", "1", "above", "1", "-0.01"};
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

const Place kPlaces[] = {
    // A few thousandths into the first move: the machine stands by the contour's end.
    {"the first move of the contour", Homed({"above", "0", "2.003"}), "0", 5},
    {"a middle move of the contour", Homed({"below", "1", "-3.99", "above", "1", "-3.75"}), "1", 6},
    {"the last move of the contour",
     Homed({"below", "1", "-3.99", "above", "1", "-3.55", "below", "0", "2.05", "below", "1", "-3.75"}), "1", 8, true},
    {"the retract after M5", Homed({"below", "2", "-3.0", "above", "2", "-2.9"}), "2", 10},
    {"a move among many short ones", Homed({"above", "0", "2.3"}), "0", 0, false, &kShortLines},
    {"an arc among many short ones", Homed({"above", "0", "2.3"}), "0", 0, false, &kShortArcs},
};

struct Fault {
  const char* name;
  // The client's steps that make the fault on the moving axis, once there; and the run's text.
  std::vector<std::string> (*act)(const Place& place);
  std::string (*text)(const Place& place);
};

const Fault kFaults[] = {
    {"the drive switched off",
     [](const Place& p) { return std::vector<std::string>{"put", "DriveEnable", p.axis, "0"}; },
     [](const Place&) { return std::string("Controller error 40: Drive is not enabled"); }},
    {"the axis stopped", [](const Place& p) { return std::vector<std::string>{"call", "DoStop", p.axis}; },
     [](const Place& p) { return "Controller error 10000 on Axis " + std::string(p.axis) + ": Motion aborted"; }},
    // The controller's soft limit just ahead of the axis in its direction (the last move's Y
    // goes down, the others up).
    {"an axis error",
     [](const Place& p) {
       const double limit = std::stod(p.wait.back()) + (p.reverse ? -0.01 : 0.01);
       return std::vector<std::string>{"put", "SoftLimitMode", p.axis, "1",
                                       "put", p.reverse ? "SoftLimitReverse" : "SoftLimitForward", p.axis, std::to_string(limit)};
     },
     [](const Place& p) {
       return "Controller error " + std::string(p.reverse ? "10004" : "10003") + " on Axis " + p.axis +
              (p.reverse ? ": Reverse soft limit hit" : ": Forward soft limit hit");
     }},
};

const double kTolerance =
    veld::testing::CardPositionTolerance(fs::path(VELD_SAMPLE_MACHINES_DIR) / "DemoMill3Card") + kVeldNcPrinted;

// One session a road and a fault, the sessions at once: the fault at each place, then the program
// without a fault.
TEST(RoadFaultEndsTest, AFaultInAClosedContourOrItsRetractNeverEndsNormally) {
  struct Session {
    const char* road;
    const Fault* fault;
  };
  std::vector<Session> sessions;
  for (const char* road : {static_cast<const char*>(nullptr), "--through-server"})
    for (const Fault& fault : kFaults) sessions.push_back({road, &fault});
  std::vector<std::future<std::vector<CardRunEnd>>> running;
  for (const Session& s : sessions) {
    running.push_back(std::async(std::launch::async, [s] {
      CardSession session;
      CardRunOptions options;
      if (s.road != nullptr) options.words = {s.road};
      std::vector<CardRunEnd> ends;
      for (const Place& place : kPlaces) {
        std::vector<std::string> steps = place.wait;
        const std::vector<std::string> act = s.fault->act(place);
        steps.insert(steps.end(), act.begin(), act.end());
        ends.push_back(session.Run(place.program != nullptr ? *place.program : kProgram, steps, options));
      }
      ends.push_back(session.Run(kProgram, {}, options));
      return ends;
    }));
  }
  for (size_t n = 0; n < sessions.size(); ++n) {
    const std::vector<CardRunEnd> ends = running[n].get();
    const std::string session =
        std::string(sessions[n].fault->name) + (sessions[n].road != nullptr ? ", through the server" : ", the fast link");
    for (size_t run = 0; run < ends.size(); ++run) {
      const CardRunEnd& end = ends[run];
      const std::string trace = end.output + "\nsecond client:\n" + end.client;
      const bool faulted = run < std::size(kPlaces);
      SCOPED_TRACE(session + ", run " + std::to_string(run + 1) + ": " + (faulted ? kPlaces[run].name : "no fault"));
      // As the second client reads the axes for a second after the run has ended, nothing moves, and
      // the machine stands where veld-nc says.
      for (size_t axis = 0; axis < 3; ++axis) {
        EXPECT_LE(end.movedAfter[axis], kStill) << "axis " << "XYZ"[axis] << " moved after the run\n" << trace;
        EXPECT_NEAR(end.standsAfter[axis], end.machine[axis], kTolerance) << "axis " << "XYZ"[axis] << "\n" << trace;
      }
      if (!faulted) {
        EXPECT_EQ(end.status, "1 Normal Program Stop") << trace;
        EXPECT_EQ(end.exitCode, 0) << trace;
        EXPECT_EQ(end.faults, std::vector<std::string>{}) << trace;
        for (size_t axis = 0; axis < 3; ++axis) EXPECT_NEAR(end.machine[axis], kProgramEnd[axis], kTolerance) << trace;
        continue;
      }
      const Place& place = kPlaces[run];
      const std::string text = sessions[n].fault->text(place);
      EXPECT_EQ(end.status, "11 " + text) << trace;
      EXPECT_EQ(end.exitCode, 1) << trace;
      if (place.program == nullptr) {
        EXPECT_EQ(end.stopLine, place.line) << trace;
      } else {
        const auto [first, last] = ShortMoveLines(end.machine[0] - kStopTravel, end.machine[0] + kTolerance);
        EXPECT_GE(end.stopLine, first) << trace;
        EXPECT_LE(end.stopLine, last) << trace;
      }
      // The log's line: date, time, category and the text.
      EXPECT_EQ(end.faults.size(), 1u) << ::testing::PrintToString(end.faults);
      EXPECT_TRUE(std::all_of(end.faults.begin(), end.faults.end(), [&](const std::string& line) {
        return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
      })) << ::testing::PrintToString(end.faults);
      // The retract never reached its end.
      EXPECT_LT(end.machine[2], kProgramEnd[2] - 0.05) << trace;
    }
  }
}

}  // namespace
