// Tool changes on the demonstration mills of the simulation control, through the whole program as
// the operator takes it (ChangerSession.h): the four-station mill, with the XT mill and the
// demonstration mill beside it. Where the head goes is read from the simulated machine while the
// programs run.
#include "ChangerSession.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The four-station changer's rack (its ATC.CFG): stations at Z -3.5 along Y -7.5, Z Ref 0. The
// other mills change by hand, the head up at machine Z 0.
ChangerHeights Heights(const std::string& machine) {
  ChangerHeights h;
  if (machine == "DemoMill4Station") {
    h.stationZ = -3.5;
    h.stationY = -7.5;
  }
  return h;
}

// What the four-station mill's spindle holds when the session starts: what its simulated changer
// finds (the reference tool), nothing, or tool 1 of station 1 as the machine's state keeps it.
// (veldmark asks the operator to take the reference tool out with the E-stop pressed, which the
// simulation control has not got: its sessions start with a tool of the changer, or none.)
enum class Spindle { AsFound, Empty, Tool1 };

// The demonstration mill of the simulation control replaced by the sample machine of that name:
// its settings, tool library and changer file, the spindle as asked.
class VeldmarkChangerMill : public VeldmarkAcceptance {
 protected:
  void UseMachine(const std::string& machine, Spindle spindle = Spindle::AsFound) {
    const fs::path sample = fs::path(VELD_SAMPLES_DIR) / "machines" / machine;
    std::ifstream in(sample / "TestCtl.ini", std::ios::binary);
    std::string settings(std::istreambuf_iterator<char>(in), {});
    if (spindle != Spindle::AsFound) {
      const std::string type = "ATCType=4Station\n";
      const size_t at = settings.find(type);
      ASSERT_NE(at, std::string::npos);
      settings.insert(at + type.size(), spindle == Spindle::Empty ? "ATCSimNoToolInSpindle=1\n"
                                                                  : "Current Tool=1\nTool Stations=1 2 3 0\n");
    }
    WriteText(data_ + "#Demo/TestCtl.ini", settings);
    fs::copy_file(sample / "QRZTools.INI", data_ + "#Demo/QRZTools.INI", fs::copy_options::overwrite_existing);
    fs::remove(data_ + "#Demo/ATC.CFG");
    if (fs::exists(sample / "ATC.CFG")) fs::copy_file(sample / "ATC.CFG", data_ + "#Demo/ATC.CFG");
  }
  std::string Program(const std::string& text) {
    const std::string path = data_ + "CHANGES.NC";
    WriteText(path, text);
    return path;
  }
};

std::string DrawnText(const std::vector<MachinePoint>& drawn) {
  std::string text;
  for (const MachinePoint& p : drawn) text += PointText(p) + " ";
  return text;
}

std::string ProgramText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Where Home leaves the head (machine coordinates).
constexpr MachinePoint kHome{0, 0, 0};

// Changes begun with the head at machine Z -1, -0.5, -2.5 and 0 (the first two within the new
// tool's length below the changer's height), each after the one before: the spindle holds the
// tool of the change before.
const std::vector<std::string> kHeightsProgram = {
    "(Changes begun with the head at several heights)", "G20 G90", "G0 X1 Y-1 Z2.0", "T3 M6", "G0 X2 Y-2 Z1.25",
    "T2 M6", "G0 X1 Y-2 Z-0.25", "T1 M6", "G0 X2 Y-1 Z2.5", "T3 M6", "G0 X1 Y-1", "M30"};
// (The first begins 0.5 in higher with tool 1 in the spindle, its length in force.) The first is
// brought there from where Home leaves the head, each other one from above where the change
// before it began.
std::vector<ChangeStart> HeightsChanges(double firstZ) {
  return {{3, {3, -5, firstZ}, kHome}, {5, {4, -6, -0.5}, {3, -5, 0}}, {7, {3, -6, -2.5}, {4, -6, 0}}, {9, {4, -5, 0}, {3, -6, 0}}};
}

// One change of T3 begun with the head at program Z z (the work offset puts program Z 0 at
// machine Z -3).
std::vector<std::string> OneChange(const std::string& z) {
  return {"G20 G90", "G0 X1 Y-1 Z" + z, "T3 M6", "G0 X2 Y-2", "M30"};
}

struct HeightsCase {
  const char* name;
  const char* machine;
  Spindle spindle;
  std::vector<std::string> program;
  std::vector<ChangeStart> changes;
  MachinePoint end;  // where the program ends (machine coordinates)
};

class VeldmarkChangeHeights : public VeldmarkChangerMill, public ::testing::WithParamInterface<HeightsCase> {};

// Homed, the program runs to its end: every change lifts the head from where it stands before X
// or Y moves, and crosses between the work and the rack only at the changer's height. (Before, on
// the four-station mill the change of a head standing within the new tool's length below Z Ref
// went to the rack at the height it stood.)
TEST_P(VeldmarkChangeHeights, EveryChangeLiftsTheHeadBeforeItTravelsAndCrossesOnlyAtTheChangersHeight) {
  const HeightsCase& c = GetParam();
  UseMachine(c.machine, c.spindle);
  const std::vector<SessionStepSeen> seen =
      RunChangerSession(Program(ProgramText(c.program)), {{SessionAct::Home}, {SessionAct::Run}}, 600000);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  const SessionStepSeen& run = seen[1];
  ASSERT_FALSE(run.boxes.empty());
  EXPECT_EQ(run.boxes.back(), "Normal Program Stop") << ::testing::PrintToString(run.boxes);
  ASSERT_FALSE(run.path.empty());
  EXPECT_EQ(ChangeFaults(run.path, Heights(c.machine), c.changes), std::vector<std::string>{}) << PathText(run.path);
  EXPECT_TRUE(SamePlace(run.end, c.end, 1e-6)) << PointText(run.end);
  for (const std::string& window : run.windows) EXPECT_EQ(window.rfind("unexpected", 0), std::string::npos) << window;
}

std::string CaseName(const ::testing::TestParamInfo<HeightsCase>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != 0; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// One change of T3 (1.25 in long), begun with the head within its length below Z Ref (machine Z
// -1 and -0.5) and below it (-2.5, -3), with tool 1 in the spindle and with the spindle empty. (One
// case a suite: each is a session of the whole program of a minute or more on a loaded computer.)
INSTANTIATE_TEST_SUITE_P(
    FourStationTool1Z05, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneChange", "DemoMill4Station", Spindle::Tool1, OneChange("2.0"), {{2, {3, -5, -0.5}, kHome}}, {4, -6, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    FourStationEmptyZ1, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneChange", "DemoMill4Station", Spindle::Empty, OneChange("2.0"), {{2, {3, -5, -1}, kHome}}, {4, -6, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    FourStationTool1Z25, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneChange", "DemoMill4Station", Spindle::Tool1, OneChange("0"), {{2, {3, -5, -2.5}, kHome}}, {4, -6, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    FourStationEmptyZ05, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneChange", "DemoMill4Station", Spindle::Empty, OneChange("2.5"), {{2, {3, -5, -0.5}, kHome}}, {4, -6, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    FourStationEmptyZ3, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneChange", "DemoMill4Station", Spindle::Empty, OneChange("0"), {{2, {3, -5, -3}, kHome}}, {4, -6, 0}}),
    CaseName);

// Changes one after another, the spindle holding the tool of the change before; the XT mill and
// the demonstration mill beside the four-station mill.
INSTANTIATE_TEST_SUITE_P(
    FourStationTool1, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneAfterAnother", "DemoMill4Station", Spindle::Tool1, kHeightsProgram, HeightsChanges(-0.5), {3, -5, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    FourStationEmpty, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneAfterAnother", "DemoMill4Station", Spindle::Empty, kHeightsProgram, HeightsChanges(-1), {3, -5, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    XT, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneAfterAnother", "DemoMillXT", Spindle::AsFound, kHeightsProgram, HeightsChanges(-1), {3, -5, 0}}),
    CaseName);
INSTANTIATE_TEST_SUITE_P(
    DemoMill, VeldmarkChangeHeights,
    ::testing::Values(HeightsCase{"OneAfterAnother", "DemoMill3", Spindle::AsFound, kHeightsProgram, HeightsChanges(-1), {3, -5, 0}}),
    CaseName);

// Run from Line after a change whose skipped lines move X and Y, the head standing below the
// changer's height before the change (line 2 leaves it at machine Z -2, -1.5 with tool 1's
// length), on a fresh machine and right after a run from line 1: the run ends where the run from
// line 1 ends, and after its change it comes straight down to where the start line starts and goes
// on from there as the verify from the same line (just before it, the machine where it stands)
// draws, every reading on the way the run from line 1 took after its change. (Before, on the
// four-station mill the change made at the start ended where the machine had stood, and the start
// line plunged there; a verify begun with a tool in the spindle drew the cuts after a change too
// high by that tool's length; and the approach came down to the Z the head stood at before the
// change, so that the G91 cut after it went 2 in deeper than the run from line 1.)
// The program: a change, then a line that moves X and Y and a G91 cut.
const std::vector<std::string> kPastChangeProgram = {"G20 G90", "G0 X-1.5 Y3.5 Z1", "T2 M6", "G0 X-1 Y3",
                                                     "G91 G1 Z-0.6 F50", "G1 X0.5", "G90 G0 Z2", "M30"};
// The way of its run from line 1 after its change (tool 2's length in force): from the change's
// end over line 3's target, lines 4 to 7.
// (Near machine 0, where the session homes: a run from a line comes to its line at 10 in/min.)
const std::vector<MachinePoint> kPastChangeWay = {{0.5, -0.5, 0}, {1, -1, 0}, {1, -1, -0.6}, {1.5, -1, -0.6}, {1.5, -1, -0.25}};

struct StartCase {
  const char* machine;
  Spindle spindle;
  int line;
};

class VeldmarkStartPastChange : public VeldmarkChangerMill, public ::testing::WithParamInterface<StartCase> {};

TEST_P(VeldmarkStartPastChange, ARunFromALineAfterAChangeGoesOnAsTheVerifyAndEndsWhereTheWholeRunEnds) {
  const StartCase c = GetParam();
  UseMachine(c.machine, c.spindle);
  const std::string program = Program(ProgramText(kPastChangeProgram));
  const std::vector<MachinePoint>& wholeWay = kPastChangeWay;
  const std::vector<SessionStep> steps = {{SessionAct::Home},          {SessionAct::Verify, c.line},
                                          {SessionAct::Run, c.line},   {SessionAct::Run, 1},
                                          {SessionAct::Verify, c.line}, {SessionAct::Run, c.line}};
  const std::vector<SessionStepSeen> seen = RunChangerSession(program, steps, 800000);
  ASSERT_EQ(seen.size(), steps.size());
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  ExpectEveryRunEndedNormally(seen);
  const ChangerHeights heights = Heights(c.machine);
  const SessionStepSeen& whole = seen[3];
  EXPECT_TRUE(SamePlace(whole.end, wholeWay.back(), 1e-6)) << PointText(whole.end);
  EXPECT_EQ(FaultsAlongWay(whole.path, heights, wholeWay), std::vector<std::string>{}) << PathText(whole.path);
  // Where the start line starts: where line 4 leaves the head, and where line 5 leaves it.
  const MachinePoint lineStart = wholeWay[c.line - 4];
  for (size_t r : {2u, 5u}) {
    SCOPED_TRACE(r == 2 ? "from the line on a fresh machine" : "from the line after a run from line 1");
    const SessionStepSeen& run = seen[r];
    const SessionStepSeen& verify = seen[r - 1];
    EXPECT_TRUE(SamePlace(run.end, whole.end, 1e-6)) << PointText(run.end) << " where line 1 ends at " << PointText(whole.end);
    EXPECT_EQ(FaultsAlongWay(run.path, heights, wholeWay), std::vector<std::string>{}) << PathText(run.path);
    ASSERT_FALSE(verify.drawn.empty());
    EXPECT_TRUE(SamePlace(verify.drawn.back(), whole.end, 1e-6)) << PointText(verify.drawn.back());
    EXPECT_EQ(FaultsAgainstVerify(run.path, heights, lineStart, verify.drawn), std::vector<std::string>{})
        << PathText(run.path) << "\nthe verify from " << PointText(verify.from) << " drew " << DrawnText(verify.drawn);
    // On the fresh machine the run makes the skipped change (after the run from line 1 the tool
    // asked for is in the spindle already).
    if (r == 2) {
      EXPECT_EQ(ChangeFaults(run.path, heights, {{c.line - 1, run.from, run.from, true}}), std::vector<std::string>{})
          << PathText(run.path);
    }
  }
}

std::string StartCaseName(const ::testing::TestParamInfo<StartCase>& info) {
  return std::string(info.param.machine) + "_line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(FourStationTool1, VeldmarkStartPastChange,
                         ::testing::Values(StartCase{"DemoMill4Station", Spindle::Tool1, 5}), StartCaseName);
INSTANTIATE_TEST_SUITE_P(FourStationEmpty, VeldmarkStartPastChange,
                         ::testing::Values(StartCase{"DemoMill4Station", Spindle::Empty, 6}), StartCaseName);
INSTANTIATE_TEST_SUITE_P(XT, VeldmarkStartPastChange, ::testing::Values(StartCase{"DemoMillXT", Spindle::AsFound, 5}),
                         StartCaseName);
INSTANTIATE_TEST_SUITE_P(DemoMill, VeldmarkStartPastChange,
                         ::testing::Values(StartCase{"DemoMill3", Spindle::AsFound, 5}), StartCaseName);

// The session's readings of a run show the head at the changer's height however seldom its watch
// looks (a loaded computer may leave the UI thread no look from the lift to the way down after the
// move over at that height): here the watch looks away from the change's line until the run has
// gone 0.1 in down on line 5, and the readings taken as each move ends still show the head up on
// the change's line or the move over after it, and on its way after the change. (Before, the watch's looks were the only
// readings, and a run whose head came up read as one whose head never did.)
class VeldmarkChangerReadings : public VeldmarkChangerMill {};

TEST_F(VeldmarkChangerReadings, TheHeadIsSeenUpThoughTheWatchLooksAwayThroughTheChange) {
  UseMachine("DemoMill4Station", Spindle::Tool1);
  bool lookedAway = false;
  SessionStep run{SessionAct::Run, 1};
  run.onLook = [&lookedAway](const MachinePoint&, const MachinePoint&, bool running) {
    veld::CtlCore* core = veld::ctl_get_core();
    if (!running || lookedAway || core == nullptr || core->stopLine < 2 || core->stopLine > 3) return;
    // The program's own events go on meanwhile; a pause (Continue is the watch's) ends the wait.
    lookedAway = true;
    while (veld::ctl_run_in_progress() && (veld::ctl_status(core) & veld::kStPaused) == 0 &&
           !(core->stopLine >= 4 && core->axes[2].pos < -0.1))
      QTest::qWait(1);
  };
  const std::vector<SessionStepSeen> seen =
      RunChangerSession(Program(ProgramText(kPastChangeProgram)), {{SessionAct::Home}, run}, 400000);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  ExpectEveryRunEndedNormally(seen);
  EXPECT_TRUE(lookedAway);
  const std::vector<PathSample>& path = seen[1].path;
  const ChangerHeights heights = Heights("DemoMill4Station");
  EXPECT_TRUE(std::any_of(path.begin(), path.end(), [&heights](const PathSample& s) {
    return (s.line == 2 || s.line == 3) && s.at[2] >= heights.zRef - heights.tolerance;
  })) << PathText(path);
  EXPECT_EQ(FaultsAlongWay(path, heights, kPastChangeWay), std::vector<std::string>{}) << PathText(path);
  EXPECT_TRUE(SamePlace(seen[1].end, kPastChangeWay.back(), 1e-6)) << PointText(seen[1].end);
}

}  // namespace
