// A run ends "Normal Program Stop" only when the machine made every move of the program. Programs
// are run by veld-nc after the Home command on the demonstration mill of the simulation control and
// on that of the card (the card driver's program, its simulated controller and the machine behind
// it), on the card's fast link and through the communication server, while a second client of the
// card (a program of its own, as a support program or a service tool reaches the card) reads the
// axes. The card's runs end as the simulation control's do, at the same machine position to the
// encoder count, and the second client sees the machine pass through every end point the program
// gave it. Faults made by that client in a contour that closes on its start, and in the retract
// after M5, never end a run "Normal Program Stop", time after time in one session, and the run
// after them ends normally. Sessions run at once, each with folders and a card of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CardSession.h"
#include "platform/profile/PrivateProfile.h"

namespace {

namespace fs = std::filesystem;
using veld::testing::CardRunEnd;
using veld::testing::CardRunOptions;
using veld::testing::CardSession;
using veld::testing::kVeldNcPrinted;

// How close the second client's readings come to each end point the program gives the machine: it
// reads the three axes every few milliseconds, one after the other. A reading whose reads took
// longer than kReadingMs is left out (through the server they take 4 ms and more one time in two,
// and on a loaded computer they may lie many milliseconds apart: 0.01 in at the arcs' 80 in/min),
// so that each reading's axes are within 0.0055 in of one place. The path joins each reading to
// the next; a point passed between two readings lies on the line between them, or, at a corner or
// on an arc, no further from it than half the distance between them (what the line cuts off).
constexpr double kPassesWithin = 0.008;
constexpr double kReadingMs = 4.0;
// Where the machine turns back on its path (the bottom of a drilled hole), the line between a
// reading on the way in and one on the way out cuts off the whole turn: two readings close in
// time still see it (the machine slows to a stop there), two that a loaded computer left more
// than kGapMs apart cannot tell whether it was reached. Such a point is left unseen when the
// machine could have gone there and back between them; each run sees all but a few of its points.
constexpr double kGapMs = 20.0;
constexpr size_t kUnseenAtMost = 2;
// Sessions at once on each mill (each of the card's roads has sessions of its own: a session's
// folders are made for the road its first run takes).
constexpr int kSessionsAtOnce = 3;

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The card mill's encoder counts per inch of X, Y and Z (its profile's SPU).
std::array<double, 3> CountsPerInch() {
  const fs::path profile = fs::path(VELD_SAMPLE_MACHINES_DIR) / "DemoMill3Card" / "VELD4K.INI";
  std::istringstream spu(vm::profile::GetProfileString(profile, "TVXConfig", "SPU", ""));
  std::array<double, 3> counts{NAN, NAN, NAN};
  for (double& c : counts) spu >> c;
  return counts;
}

struct Program {
  std::string name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> files;  // beside the program
};

// The sample program, the interpreter's run cases that run on both mills, and programs that end
// the ways machinists end them.
std::vector<Program> Corpus() {
  const fs::path cases(VELD_RUN_CASES_DIR);
  std::vector<Program> corpus = {
      {"DEMO.NC", FileText(fs::path(VELD_SAMPLE_PROGRAMS_DIR) / "DEMO.NC"), {}},
      {"run-subprogram (M98)", FileText(cases / "run-subprogram.nc"), {}},
      {"run-subfile (a file sub-program)", FileText(cases / "run-subfile.nc"),
       {{"subfile-side.nc", FileText(cases / "subfile-side.nc")}}},
  };
  for (const char* name : {"home-arcs", "home-drill", "home-square20", "home-outputs"})
    corpus.push_back({name, FileText(cases / (std::string(name) + ".nc")), {}});
  const std::vector<Program> endings = {
      {"M5, retract, M30", "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.1 F30\nG1 X0.5\nM5\nG0 Z1\nM30\n", {}},
      {"M5, a rapid along X", "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.1 F30\nG1 X0.5\nM5\nG0 X0\nM30\n", {}},
      {"M5, two retracts", "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.1 F30\nG1 X0.5\nM5\nG0 Z1\nG0 Z1.5\nM30\n", {}},
      {"M5, two rapids", "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.1 F30\nG1 X0.5\nM5\nG0 X0\nG0 Y0.5\nM30\n", {}},
      {"M5, a dwell, the retract", "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.1 F30\nG1 X0.5\nM5\nG4 P0.5\nG0 Z1\nM30\n",
       {}},
      {"M9, retract", "G20 G90\nG0 X0 Y0 Z0.1\nM8\nG1 Z-0.1 F30\nG1 X0.5\nM9\nG0 Z1\nM30\n", {}},
      {"M0 and M1 with Cycle Start", "G20 G90\nG0 X0 Y0 Z0.1\nG1 X0.3 F40\nM0\nG1 Y0.3\nM1\nG0 Z0.5\nM30\n", {}},
      {"M3, M4 and M5 between moves",
       "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1500\nG1 X0.3 F40\nM4 S800\nG1 Y0.3\nM5\nG1 X0\nM3 S1200\nG1 Y0\nM5\nG0 Z0.5\nM30\n",
       {}},
      {"a tool change", "G20 G90\nG0 X0 Y0 Z0\nS1000 M3\nM6 T3\nG0 X0.5\nG0 Z0\nM5\nM30\n", {}},
      {"a peck drilling cycle", "G20 G90\nG0 X0 Y0 Z0.1\nG83 X0.25 Y0.25 Z-0.2 R0.05 Q0.1 F40\nX0.5\nG80\nG0 Z0.5\nM30\n", {}},
      {"a contour closing on its start", "G20 G90\nG0 X0 Y0 Z0.1\nG1 Z-0.05 F40\nG1 X0.4 F60\nG1 Y0.4\nG1 X0\nG1 Y0\nM30\n",
       {}},
      {"a circle closing on its start", "G20 G90\nG0 X0.5 Y0 Z0.1\nG1 Z-0.05 F40\nG3 X0.5 Y0 I-0.25 J0 F60\nM30\n", {}},
      {"a return to the start point", "G20 G90\nG0 X0 Y0 Z0.1\nG1 X0.5 Y0.2 F60\nG1 X0.2 Y0.4\nG0 X0 Y0\nM30\n", {}},
  };
  corpus.insert(corpus.end(), endings.begin(), endings.end());
  return corpus;
}

// The end points of the moves the simulation control's run took ("to (X Y Z A)" of each block
// veld-nc prints with --blocks), machine coordinates.
std::vector<std::array<double, 3>> EndPoints(const std::string& output) {
  std::vector<std::array<double, 3>> points;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t to = line.find(" to (");
    if (line.find(": from (") == std::string::npos || to == std::string::npos) continue;
    std::array<double, 3> at{};
    if (std::sscanf(line.c_str() + to, " to (%lf %lf %lf", &at[0], &at[1], &at[2]) == 3) points.push_back(at);
  }
  return points;
}

// The card mill's rapid feed in inches per millisecond: no axis moves faster.
double RapidPerMs() {
  const fs::path profile = fs::path(VELD_SAMPLE_MACHINES_DIR) / "DemoMill3Card" / "VELD4K.INI";
  return std::stod(vm::profile::GetProfileString(profile, "Settings", "RapidFeed", "nan")) / 60000;
}

// One reading of the second client: the axes (machine coordinates), the milliseconds from its
// trace's start to the reading and those its three reads took.
struct Reading {
  std::array<double, 3> at;
  double ms;
  double took;
};

// How far the line from reading a to reading b misses the point, less what it may cut off a corner
// there (half their distance).
double Misses(const Reading& a, const Reading& b, const std::array<double, 3>& p) {
  double ab2 = 0;
  double t = 0;
  for (int k = 0; k < 3; ++k) {
    ab2 += (b.at[k] - a.at[k]) * (b.at[k] - a.at[k]);
    t += (p[k] - a.at[k]) * (b.at[k] - a.at[k]);
  }
  t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
  double d2 = 0;
  for (int k = 0; k < 3; ++k) {
    const double q = a.at[k] + t * (b.at[k] - a.at[k]) - p[k];
    d2 += q * q;
  }
  return std::sqrt(d2) - std::sqrt(ab2) / 2;
}

// Whether the machine could have gone from reading a to the point and on to reading b in the
// time between them, each axis at most at `perMs` inches a millisecond.
bool Reachable(const Reading& a, const Reading& b, const std::array<double, 3>& p, double perMs) {
  const double ms = b.ms + b.took - a.ms;
  for (int k = 0; k < 3; ++k)
    if (std::abs(p[k] - a.at[k]) + std::abs(b.at[k] - p[k]) > perMs * ms + kPassesWithin) return false;
  return true;
}

// What the readings (in their order) tell of a point: passed (the path through them comes within
// kPassesWithin), unseen (the path comes closest to it, give or take kPassesWithin, across a gap of
// more than kGapMs that the machine could have gone there and back in) or never (`nearest` is how
// far the path misses it, `around` the readings where it comes closest).
enum class Pass { kPassed, kUnseen, kNever };
std::ostream& operator<<(std::ostream& out, Pass pass) {
  return out << (pass == Pass::kPassed ? "passed" : pass == Pass::kUnseen ? "unseen" : "never");
}
Pass PassOf(const std::vector<Reading>& readings, const std::array<double, 3>& p, double perMs,
            double* nearest = nullptr, std::string* around = nullptr) {
  auto next = [&](size_t i) -> const Reading& { return i + 1 < readings.size() ? readings[i + 1] : readings[i]; };
  double best = INFINITY;
  size_t at = 0;
  for (size_t i = 0; i < readings.size(); ++i) {
    const double misses = Misses(readings[i], next(i), p);
    if (misses < best) {
      best = misses;
      at = i;
    }
  }
  if (nearest != nullptr) *nearest = best;
  if (best <= kPassesWithin) return Pass::kPassed;
  for (size_t i = 0; i < readings.size(); ++i) {
    const Reading& a = readings[i];
    const Reading& b = next(i);
    if (b.ms - a.ms > kGapMs && Misses(a, b, p) <= best + kPassesWithin && Reachable(a, b, p, perMs))
      return Pass::kUnseen;
  }
  if (around != nullptr) {
    std::ostringstream text;
    for (size_t i = at >= 3 ? at - 3 : 0; i < std::min(readings.size(), at + 5); ++i)
      text << "  at " << readings[i].at[0] << " " << readings[i].at[1] << " " << readings[i].at[2] << ", "
           << readings[i].ms << " ms\n";
    *around = text.str();
  }
  return Pass::kNever;
}

// Runs the jobs in kSessionsAtOnce sessions on the machine, at once; each session runs its jobs
// one after the other.
template <typename Job>
std::vector<CardRunEnd> InSessions(const std::string& machine, const std::vector<Job>& jobs,
                                   CardRunEnd (*run)(CardSession&, const Job&)) {
  std::vector<CardRunEnd> ends(jobs.size());
  std::vector<std::future<void>> sessions;
  const size_t count = std::min<size_t>(kSessionsAtOnce, jobs.size());
  for (size_t s = 0; s < count; ++s) {
    sessions.push_back(std::async(std::launch::async, [&, s] {
      CardSession session(machine);
      for (size_t j = s; j < jobs.size(); j += count) ends[j] = run(session, jobs[j]);
    }));
  }
  for (auto& session : sessions) session.get();
  return ends;
}

struct CardRun {
  const Program* program;
  const char* road;  // veld-nc's option of the road (none: the card's fast link)
};

// Every program of the corpus ends on the card as on the simulation control, on both roads: the
// same status and exit status, the same machine position to the encoder count (each of the card's
// axes rests on the count nearest its end: half a count, and the rounding of both printed values),
// and the second client saw the machine pass through every end point of the simulation control's
// moves. (Before, the programs with a move after M5 ended "Normal Program Stop" with that move cut
// short or never made, on both roads.)
TEST(RoadEndsTest, EveryProgramEndsOnTheCardWhereTheSimulationEndsIt) {
  const std::vector<Program> corpus = Corpus();
  std::vector<const Program*> programs;
  for (const Program& p : corpus) programs.push_back(&p);
  std::future<std::vector<CardRunEnd>> simulating = std::async(std::launch::async, [&] {
    return InSessions<const Program*>("DemoMill3", programs, [](CardSession& session, const Program* const& p) {
      CardRunOptions options;
      options.words = {"--blocks"};
      options.files = p->files;
      options.client = false;
      return session.Run(p->text, {}, options);
    });
  });
  std::vector<CardRun> runs;
  std::vector<std::future<std::vector<CardRunEnd>>> roads;
  for (const char* road : {static_cast<const char*>(nullptr), "--through-server"}) {
    std::vector<CardRun> onRoad;
    for (const Program& p : corpus) onRoad.push_back({&p, road});
    runs.insert(runs.end(), onRoad.begin(), onRoad.end());
    roads.push_back(std::async(std::launch::async, [onRoad] {
      return InSessions<CardRun>("DemoMill3Card", onRoad, [](CardSession& session, const CardRun& r) {
        CardRunOptions options;
        if (r.road != nullptr) options.words = {r.road};
        options.files = r.program->files;
        options.trace = true;
        options.readAfter = false;
        return session.Run(r.program->text, {}, options);
      });
    }));
  }
  const std::vector<CardRunEnd> simulated = simulating.get();
  std::vector<CardRunEnd> card;
  for (auto& road : roads) {
    std::vector<CardRunEnd> ends = road.get();
    card.insert(card.end(), ends.begin(), ends.end());
  }

  const std::array<double, 3> counts = CountsPerInch();
  const double perMs = RapidPerMs();
  ASSERT_GT(perMs, 0);
  for (size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(corpus[i].name + ", the simulation control");
    EXPECT_EQ(simulated[i].status, "1 Normal Program Stop") << simulated[i].output;
    EXPECT_EQ(simulated[i].exitCode, 0);
    EXPECT_FALSE(EndPoints(simulated[i].output).empty()) << simulated[i].output;
  }
  for (size_t n = 0; n < runs.size(); ++n) {
    const size_t i = static_cast<size_t>(runs[n].program - corpus.data());
    const CardRunEnd& sim = simulated[i];
    const CardRunEnd& end = card[n];
    SCOPED_TRACE(corpus[i].name + (runs[n].road != nullptr ? ", through the server" : ", the fast link"));
    const std::string trace = end.output + "\nthe simulation control:\n" + sim.output;
    EXPECT_EQ(end.status, sim.status) << trace;
    EXPECT_EQ(end.exitCode, sim.exitCode) << trace;
    for (size_t axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(end.machine[axis], sim.machine[axis], 0.5 / counts[axis] + 2 * kVeldNcPrinted)
          << "axis " << "XYZ"[axis] << "\n" << trace;
    }
    std::vector<Reading> path;
    for (size_t r = 0; r < end.path.size(); ++r)
      if (end.pathReadMs[r] <= kReadingMs) path.push_back({end.path[r], end.pathAtMs[r], end.pathReadMs[r]});
    ASSERT_FALSE(path.empty()) << "the second client read nothing\n" << end.client.substr(0, 2000);
    std::vector<std::string> unseen;
    for (const std::array<double, 3>& point : EndPoints(sim.output)) {
      std::ostringstream name;
      name << "(" << point[0] << " " << point[1] << " " << point[2] << ")";
      double nearest = 0;
      std::string around;
      const Pass pass = PassOf(path, point, perMs, &nearest, &around);
      EXPECT_NE(pass, Pass::kNever) << "never at " << name.str() << ": the path misses it by " << nearest
                                    << ", the readings where it comes closest:\n" << around << end.output;
      if (pass == Pass::kUnseen) unseen.push_back(name.str());
    }
    EXPECT_LE(unseen.size(), kUnseenAtMost) << "the readings left too many points unseen: "
                                            << ::testing::PrintToString(unseen);
  }
}

// The check of a pass, on readings of the first hole of home-drill: down at 50 in/min, slowing at
// 10 in/s^2 to the bottom (Z -3.1) and back up as fast. Readings every 6 ms see the bottom, and see
// a hole left 0.0175 short; readings a loaded computer left 120 ms apart around the bottom (the
// run that saw it "never at" the bottom) cannot tell, unless the machine could not have got there.
TEST(RoadEndsTest, ThePassCheckTellsATurnSeenFromOneInAGap) {
  const std::array<double, 3> bottom{2.25, -3.75, -3.1};
  // Z t ms from the turn at the bottom of a hole left `shortBy` short, slowing and speeding up at
  // 10 in/s^2 (0.00001 in/ms^2); readings every `every` ms, none less than gapMs / 2 from gapAt.
  auto z = [](double t, double shortBy) { return -3.1 + shortBy + 0.000005 * t * t; };
  auto readings = [&](double every, double gapMs, double shortBy, double gapAt = 0) {
    std::vector<Reading> r;
    for (double t = -150; t <= 150; t += every)
      if (std::abs(t - gapAt) >= gapMs / 2) r.push_back({{2.25, -3.75, z(t, shortBy)}, t + 150, 1.0});
    return r;
  };
  const double perMs = 200.0 / 60000;
  struct Case {
    const char* name;
    std::vector<Reading> path;
    Pass pass;
  } cases[] = {
      {"every 6 ms", readings(6, 0, 0), Pass::kPassed},
      {"every 6 ms, 0.0175 short", readings(6, 0, 0.0175), Pass::kNever},
      {"every 15 ms, 0.0175 short", readings(15, 0, 0.0175), Pass::kNever},
      {"120 ms apart around the bottom", readings(6, 120, 0), Pass::kUnseen},
      {"120 ms apart, 0.5 short", readings(6, 120, 0.5), Pass::kNever},
      {"0.0175 short, 40 ms apart on the way down", readings(5, 40, 0.0175, -100), Pass::kNever},
  };
  for (const Case& c : cases) {
    double nearest = 0;
    EXPECT_EQ(PassOf(c.path, bottom, perMs, &nearest), c.pass) << c.name << ": misses by " << nearest;
  }
}

}  // namespace

