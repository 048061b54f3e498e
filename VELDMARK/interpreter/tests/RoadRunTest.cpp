// Programs run over the controller road end where the simulation control ends them. Each program
// is run by veld-nc after the Home command, on the demonstration mill of the simulation control
// and on that of the card (the controller control, the card driver's program, the simulated
// controller and the machine behind it, each registered in the run's own folders by veld-nc), and
// the end points read back from the controller are compared with the simulation control's within
// the machine's position tolerance (its minimum distance). Each call the card's runs make on the
// controller control is traced by veld-nc, and each error answer among them is one that the
// controller gives by its own table for that call (ControllerAnswers.h: the member, its axis or
// channel, the code). The road is a parameter of the suite: each road prepares the card machine's
// folder for itself.

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ControllerAnswers.h"
#include "VELDMARK/controller/testing/CardPositionTolerance.h"
#include "platform/sys/Process.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;

const fs::path kMachines = fs::path(VELD_SAMPLE_MACHINES_DIR);
const fs::path kRunCases = fs::path(VELD_RUN_CASES_DIR);
constexpr std::uint32_t kRunLimitMs = 240000;
constexpr double kPrinted = 0.00005;  // veld-nc prints positions to four places

// What a run printed at its end, and the calls its control took.
struct RunEnd {
  std::string status;
  std::array<double, 3> machine{};
  std::string output;
  std::vector<std::string> controlCalls;  // "#instance Member kind(arguments) -> outcome"
};

// The lines of the file (none when there is none).
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of the "machine:" line (X, Y and Z), or nullopt when there is none.
std::optional<std::array<double, 3>> MachinePositions(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::array<double, 3> at{};
    if (std::sscanf(line.c_str(), "machine: X=%lf Y=%lf Z=%lf", &at[0], &at[1], &at[2]) == 3) return at;
  }
  return std::nullopt;
}

std::string StatusLine(const std::string& output) {
  const size_t at = output.find("status: ");
  return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

// "veld-nc run --home" of the program on a copy of the machine folder, in folders of its own, with
// the option of the road (none: null), and the card's replies that come late (the card driver's
// TAVRIXPCI_LATE_REPLIES; none: null).
RunEnd RunAfterHome(const fs::path& machine, const fs::path& program,
                    void (*prepare)(const fs::path& machine) = nullptr, const char* option = nullptr,
                    const char* lateReplies = nullptr) {
  const fs::path work = vm::testing::MakeTempFolder("road");
  for (const char* folder : {"appdata", "tmp", "hkcu", "hklm", "config"}) fs::create_directories(work / folder);
  fs::copy(machine, work / "machine", fs::copy_options::recursive);
  if (prepare != nullptr) prepare(work / "machine");
  // The sockets of the programs the run starts live in the runtime folder: a short path.
  char runtime[] = "/tmp/veldroad-XXXXXX";
  RunEnd end;
  if (mkdtemp(runtime) == nullptr) {
    ADD_FAILURE() << "no runtime folder under /tmp";
    return end;
  }
  std::vector<std::string> args = {
      "VELD_COMMON_APPDATA=" + (work / "appdata").string(), "VELD_TEMP_DIR=" + (work / "tmp").string(),
      std::string("VELD_RUNTIME_DIR=") + runtime,            "VELD_HKCU_DIR=" + (work / "hkcu").string(),
      "VELD_HKLM_DIR=" + (work / "hklm").string(),          "VELD_USER_CONFIG_DIR=" + (work / "config").string(),
  };
  if (lateReplies != nullptr) args.push_back(std::string("TAVRIXPCI_LATE_REPLIES=") + lateReplies);
  const fs::path trace = work / "control-calls.txt";
  args.push_back("VELD_NC_CONTROL_TRACE=" + trace.string());
  for (const char* word : {VELD_NC_PROGRAM, "run", "--home"}) args.push_back(word);
  if (option != nullptr) args.push_back(option);
  args.push_back((work / "machine").string());
  args.push_back(program.string());
  std::string error;
  const std::optional<int> code = vm::sys::RunProcessForOutput("/usr/bin/env", args, &end.output, kRunLimitMs, &error);
  std::error_code ignored;
  fs::remove_all(runtime, ignored);
  EXPECT_TRUE(code.has_value()) << error;
  end.status = StatusLine(end.output);
  end.controlCalls = Lines(trace);
  if (const auto at = MachinePositions(end.output)) end.machine = *at;
  else ADD_FAILURE() << "no end point in:\n" << end.output;
  return end;
}

// The processors this test may use.
size_t UsableProcessors() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  return sched_getaffinity(0, sizeof usable, &usable) == 0 ? std::max(static_cast<size_t>(CPU_COUNT(&usable)), size_t{1}) : 1;
}

// Runs run(0) .. run(count - 1), `atOnce` at a time (each runner takes the next as soon as its run
// has ended), and answers their ends in that order.
std::vector<RunEnd> RunSeveral(size_t count, size_t atOnce, const std::function<RunEnd(size_t)>& run) {
  std::vector<RunEnd> ends(count);
  std::atomic<size_t> next{0};
  std::vector<std::future<void>> runners;
  for (size_t n = 0; n < std::min(count, std::max(atOnce, size_t{1})); ++n) {
    runners.push_back(std::async(std::launch::async, [&] {
      for (size_t at = next++; at < count; at = next++) ends[at] = run(at);
    }));
  }
  for (auto& runner : runners) runner.get();
  return ends;
}

// The position tolerance of the card's machine and the rounding of the printed positions.
double PositionTolerance(const fs::path& machine) {
  return veld::testing::CardPositionTolerance(machine) + kPrinted;
}

struct Road {
  const char* name;
  // Prepares the copy of the card machine's folder for the road (null: as shipped).
  void (*prepare)(const fs::path& machine);
  // The option of veld-nc that takes the road (null: none).
  const char* option;
};

// The card reached over its fast PCI link, the road the shipped machine takes; and every call
// through the communication server, on its link to a first-generation card.
const Road kRoads[] = {{"PciFastLink", nullptr, nullptr}, {"ThroughTheServer", nullptr, "--through-server"}};

class RoadRunTest : public ::testing::TestWithParam<Road> {};

TEST_P(RoadRunTest, EachProgramEndsWhereTheSimulationControlEndsIt) {
  const fs::path programs[] = {
      fs::path(VELD_SAMPLE_PROGRAMS_DIR) / "DEMO.NC",  // a quarter-inch square
      kRunCases / "home-square20.nc",                  // a 20 mm square
      kRunCases / "home-arcs.nc",
      kRunCases / "home-drill.nc",                     // a canned drilling cycle
  };
  const fs::path card = kMachines / "DemoMill3Card";
  const double tolerance = PositionTolerance(card);
  // Every run at once: a run mostly waits on the controller's real-time tick.
  std::vector<std::future<RunEnd>> simulatedRuns;
  std::vector<std::future<RunEnd>> roadRuns;
  const auto prepare = GetParam().prepare;
  const char* option = GetParam().option;
  for (const fs::path& program : programs) {
    simulatedRuns.push_back(std::async(std::launch::async, [=] { return RunAfterHome(kMachines / "DemoMill3", program); }));
    roadRuns.push_back(std::async(std::launch::async, [=] { return RunAfterHome(card, program, prepare, option); }));
  }
  for (size_t n = 0; n < std::size(programs); ++n) {
    SCOPED_TRACE(programs[n].filename().string());
    const RunEnd simulated = simulatedRuns[n].get();
    const RunEnd road = roadRuns[n].get();
    EXPECT_EQ(simulated.status, "status: 1 Normal Program Stop") << simulated.output;
    EXPECT_EQ(road.status, "status: 1 Normal Program Stop") << road.output;
    EXPECT_FALSE(road.controlCalls.empty()) << "the control's calls were not traced";
    EXPECT_EQ(veld::testing::UnnamedErrorAnswers(road.controlCalls), "") << "error answers the controller does not give by its own table";
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(road.machine[static_cast<size_t>(axis)], simulated.machine[static_cast<size_t>(axis)], tolerance)
          << "axis " << "XYZ"[axis] << "\n" << road.output;
    }
  }
}

// Homed starts of a program of M30 alone on the card's mill, several at once as a loaded computer
// runs them: the Home command, taken right after the start, is never refused (the machine's power
// and the outputs' permission are read before it), and after each the axes stand at their
// reference, machine 0 (the machine file's RefPtPos), within the machine's tolerance. A start is
// made as soon as one of the five under way has ended.
TEST(RoadHomeTest, EveryHomedStartIsTakenAndLeavesEachAxisAtItsReference) {
  constexpr size_t kStarts = 50;
  constexpr size_t kAtOnce = 5;
  const fs::path card = kMachines / "DemoMill3Card";
  const double tolerance = PositionTolerance(card);
  const fs::path folder = vm::testing::MakeTempFolder("road-m30");
  const fs::path program = folder / "m30.nc";
  std::ofstream(program) << "M30\n";
  int refused = 0;
  for (const RunEnd& end : RunSeveral(kStarts, kAtOnce, [&](size_t) { return RunAfterHome(card, program); })) {
    if (end.output.find("must be homed") != std::string::npos) ++refused;
    EXPECT_EQ(end.status, "status: 1 Normal Program Stop") << end.output;
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(end.machine[static_cast<size_t>(axis)], 0.0, tolerance) << "axis " << "XYZ"[axis] << "\n" << end.output;
  }
  EXPECT_EQ(refused, 0);
}

// The card machine's support program made one that runs on in the background, as a machine's
// own program mostly does (the shipped one runs through its start at once).
void SupportProgramThatRunsOn(const fs::path& machine) {
  std::ofstream(machine / "Support.vrn") << "Comms(98) = 0\nComms(97) = 1\nComms(1) = 0\nComms(99) = 101\n"
                                            "Loop\n  Wait 2\nEnd Loop\n";
}

// The number of times text stands in the output.
size_t Count(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
  return count;
}

// A homed start on a loaded computer, where the card (a thread of the driver's program) now and
// then answers later than the driver waits for it: each row makes one answer of a keyword come
// 700 ms late (the driver gives up after 500 ms) at a step of the start or of the Home command.
// The answer is waited for (a read asked again, a write that changes nothing when made twice made
// again, a homing cycle settled by the axis's state, a start cut short made again), so the Home is
// taken and each axis stands at its reference, and the operator reads no failure of the support
// program: a start made again runs it. The rows as many at once as there are processors, each in
// folders of its own.
TEST(RoadLateAnswerTest, OneAnswerTooLateOnTheStartOrTheHomeIsWaitedFor) {
  struct Row {
    const char* step;
    const char* late;  // KEYWORD:FIRST:COUNT:MS
    void (*prepare)(const fs::path& machine) = nullptr;
  };
  const Row rows[] = {
      {"the start's first read of the inputs (InState)", "256:1:1:700"},
      {"a count the first stage reads (NumberOf)", "357:1:1:700"},
      {"a gain of the configuration (KProp)", "281:1:1:700"},
      {"the configuration's hold of the axes (Suspend)", "454:1:1:700"},
      {"the configuration's abort", "1:1:1:700"},
      {"the support program's download", "307:2:1:700"},
      // The program reads as not running: the start is made again, and runs it.
      {"the support program's run, answered once it has run through", "307:4:1:700"},
      {"the support program's run, answered while it runs", "307:4:1:700", SupportProgramThatRunsOn},
      {"the support program's run after the configuration, answered while it runs", "307:5:1:700",
       SupportProgramThatRunsOn},
      {"a position read as the Home begins (Pos)", "373:1:1:700"},
      {"the drives the Home switches on (DriveEnable)", "140:1:1:700"},
      {"the first axis's homing cycle, twice", "227:1:2:700"},
  };
  const fs::path card = kMachines / "DemoMill3Card";
  const double tolerance = PositionTolerance(card);
  const fs::path program = vm::testing::MakeTempFolder("road-late") / "m30.nc";
  std::ofstream(program) << "M30\n";
  // A run on the card takes some 11 s of processor (veld-nc, the driver and its simulated card, the
  // server): runs beyond the processors only starve one another's cards, whose answers then come
  // late past the driver's wait where a row makes only one answer late.
  const std::vector<RunEnd> ends = RunSeveral(std::size(rows), UsableProcessors(), [&](size_t n) {
    return RunAfterHome(card, program, rows[n].prepare, nullptr, rows[n].late);
  });
  for (size_t n = 0; n < std::size(rows); ++n) {
    SCOPED_TRACE(rows[n].step);
    const RunEnd& end = ends[n];
    EXPECT_EQ(end.output.find("must be homed"), std::string::npos) << end.output;
    EXPECT_EQ(end.output.find("support application"), std::string::npos) << end.output;
    EXPECT_EQ(end.status, "status: 1 Normal Program Stop") << end.output;
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(end.machine[static_cast<size_t>(axis)], 0.0, tolerance) << "axis " << "XYZ"[axis] << "\n" << end.output;
  }
}

// A controller whose inputs never answer in time: the start and the Home command end (within the
// run's limit, which kills a hung veld-nc) with the controller's time-out as the operator's
// message, and the run is refused for want of the reference.
TEST(RoadLateAnswerTest, InputsThatNeverAnswerEndTheStartWithTheControllersTimeOut) {
  const fs::path program = vm::testing::MakeTempFolder("road-late-never") / "m30.nc";
  std::ofstream(program) << "M30\n";
  const RunEnd end = RunAfterHome(kMachines / "DemoMill3Card", program, nullptr, nullptr, "256:1:4294967295:700");
  EXPECT_NE(end.output.find("message: The controller does not answer.\nController error 1094: Timeout on ICM ( Host Process )\n"),
            std::string::npos)
      << end.output;
  EXPECT_EQ(end.status, "status: not started") << end.output;
}

// A card whose answers to the program commands all come late from the support program's run on:
// the start made again (three times) cannot run it either. The operator reads the failure of the
// last attempt, with the controller's time-out, once; the Home command, which makes the link again
// in vain, names the controller that does not answer and does not repeat the support program's
// failure. The other rows make the download's answers late from the start made again on (the
// memory's block count, keyword 22), and the break on its way late only in the start made again or
// only at the Home: whether the break of an attempt was answered, the failure is the same one, and
// is read once. Every row at once, each in folders of its own.
TEST(RoadLateAnswerTest, ASupportProgramThatNeverRunsIsReportedOnce) {
  struct Row {
    const char* name;
    const char* late;  // KEYWORD:FIRST:COUNT:MS
  };
  const Row rows[] = {
      {"every program command late from the run on", "307:4:4294967295:700"},
      {"the breaks late in the start made again, answered at the Home", "307:4:10:700,22:2:4294967295:700"},
      {"the breaks answered in the start made again, late at the Home", "307:5:4294967295:700,22:1:4294967295:700"},
  };
  const fs::path program = vm::testing::MakeTempFolder("road-late-support") / "m30.nc";
  std::ofstream(program) << "M30\n";
  const std::vector<RunEnd> ends = RunSeveral(std::size(rows), std::size(rows), [&](size_t n) {
    return RunAfterHome(kMachines / "DemoMill3Card", program, nullptr, nullptr, rows[n].late);
  });
  const std::string timeOut = "Controller error 1094: Timeout on ICM ( Host Process )\n";
  for (size_t n = 0; n < std::size(rows); ++n) {
    SCOPED_TRACE(rows[n].name);
    const RunEnd& end = ends[n];
    EXPECT_EQ(Count(end.output, "message: ERROR!  Unable to execute support application:\n"), 1u) << end.output;
    EXPECT_NE(end.output.find("message: downloadVORNFile() error\n\n" + timeOut + "message: ERROR!  Unable to execute"),
              std::string::npos)
        << end.output;
    EXPECT_EQ(end.output.find("message: VORNRun error"), std::string::npos) << end.output;
    EXPECT_NE(end.output.find("message: The controller does not answer.\n" + timeOut), std::string::npos) << end.output;
    EXPECT_EQ(end.status, "status: not started") << end.output;
  }
}

// A support program the start cannot run: the operator reads the step that failed with the
// controller's code and text, then which program could not be run, and the start goes on (the
// support program's work, the machine's power state, is missing: the Home command is refused).
// (Real time: one start on the card, a few seconds.)
TEST(RoadSupportProgramTest, AFailedStartOfTheSupportProgramNamesTheControllersAnswer) {
  const fs::path program = vm::testing::MakeTempFolder("road-support") / "m30.nc";
  std::ofstream(program) << "M30\n";
  const RunEnd end = RunAfterHome(kMachines / "DemoMill3Card", program, [](const fs::path& machine) {
    std::ofstream(machine / "Support.vrn") << "Comms(98) =\nGARBAGE(((\n";
  });
  EXPECT_NE(end.output.find("message: downloadVORNFile() error\n\nController error 1164: Failed to compile Vorn program\n"
                            "message: ERROR!  Unable to execute support application:\n"),
            std::string::npos)
      << end.output;
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadRunTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

}  // namespace
