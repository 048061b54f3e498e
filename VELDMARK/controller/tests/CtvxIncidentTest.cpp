// The incident record a halt during a run appends, and the back-plot file of a run's arcs.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CtvxFixture.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/Folders.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty list, the same as an empty file.
std::vector<std::string> FileLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both files are found through the logs folder and not the test's own folder. They are removed
// before each test because a halt appends to the incident file, and old records would shift the
// lines compared.
class CtvxIncidentTest : public StartedCtvxTest {
 protected:
  CtvxIncidentTest() {
    fs::remove(IncidentFile());
    fs::remove(BackPlotFile());
  }
  static fs::path IncidentFile() { return fs::path(GetLogsFolder()) / "DebugDetail.txt"; }
  static fs::path BackPlotFile() { return fs::path(GetLogsFolder()) / "Debug.nc"; }
  MoveProfileRecord* Line(std::int32_t id, std::uint8_t type = kMoveFeedLine) {
    records_.emplace_back();
    MoveProfileRecord& r = records_.back();
    r.Init(type, id);
    r.feed = 600.0f;
    // Each axis gets its own target, so a mixed-up axis shows: identifier 7 gives 7, 7.25, 7.5 and
    // 7.75, the "Dest Pos" line expected below.
    for (int a = 0; a < 4; ++a) r.line.end[a] = static_cast<float>(id + 0.25 * a);
    r.line.axisMask = 7;
    return &r;
  }
  // End and centre are absolute positions in the plane of axes 0 and 1. The sign of the angle
  // gives the direction: 3 is plotted as G3 and -1.5 as G2.
  MoveProfileRecord* Arc(std::int32_t id, float endX, float endY, float centreX, float centreY, float angle) {
    records_.emplace_back();
    MoveProfileRecord& r = records_.back();
    r.Init(kMoveArc, id);
    r.feed = 600.0f;
    r.line.axisMask = 3;
    r.line.plane1 = 0;
    r.line.plane2 = 1;
    r.line.end[0] = endX;
    r.line.end[1] = endY;
    r.line.centre1 = centreX;
    r.line.centre2 = centreY;
    r.line.angle = angle;
    return &r;
  }
  void WriteAppProfile(const std::string& text) { std::ofstream(folder_ / "VELDMARK.ini") << text; }

  // A deque, because emplace_back leaves the earlier records where they are, so pointers already
  // returned by Line and Arc stay valid. A vector could move them.
  std::deque<MoveProfileRecord> records_;
};

// Queues a feed line, a wait marker and a homing move, sends only the first, then halts. Each
// source is given values of its own, so a line of the record shows where its number came from.
TEST_F(CtvxIncidentTest, HaltDuringARunRecordsCoreManagerAxesAndQueue) {
  Start("NumAxes=3\n");
  // These come back in this order as CurBlock, CurMovesBuffered, CurMovesQueued and CurMoveType.
  services_.core = {120, 3, 5, 1};
  tvx_->SetModeFlag(kTvxModeRunActive | kTvxModeDumpDebug, true);
  ASSERT_TRUE(tvx_->QueueProfile(Line(7)));
  ASSERT_TRUE(tvx_->QueueWaitMarker(42));
  ASSERT_TRUE(tvx_->QueueProfile(Line(8, kMoveAxisHoming)));
  // Reporting the move's own identifier leaves it sent but not completed; a later one would
  // complete it, as identifier 2 completes move 1 in the idle pass tests.
  w_->SetOutput("GetMoveBufferID", {7});
  tvx_->ServicePass();
  // Set after the service pass, so these answers serve the halt. One value is enough for all three
  // axes, since it is repeated for further calls.
  w_->SetOutput("GetDPRLong", {0x1234});
  w_->SetOutput("getAxisError", {2});
  w_->SetOutput("getAxisStatus", {16});
  w_->SetOutput("GetPos", {1.5});
  w_->SetResult("getAxisMode", 1003);  // a failing call leaves its line out
  tvx_->HaltMotion(1);

  const auto lines = FileLines(IncidentFile());
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "+++++++++++++++++++++++++++++++++++++++++");
  // The rest of this line varies, so only its beginning is compared and the exact comparison
  // starts at the third line.
  EXPECT_EQ(lines[1].rfind("Incident @ ", 0), 0u);
  const std::vector<std::string> rest(lines.begin() + 2, lines.end());
  // NumAxes=3 limits the axis lines to Axis0 to Axis2. Every queue entry has a separator before
  // and after it, which puts two in a row between entries, and the homing move has no "Dest Pos"
  // line.
  const std::vector<std::string> expected = {
      "CurBlock:           120",
      "CurMovesBuffered:   3",
      "CurMovesQueued:     5",
      "CurMoveType:        1",
      "QueuesSwapped:      0",
      "PauseStatus:        0",
      "PauseRequested:     0",
      "SnglStepPauseReq:   0",
      "FeedHoldRequested:  0",
      "ResumeFromPOrF:     0",
      "PausedWithCommand:  0",
      "LastSent MoveID:    7",
      "Completed:          0",
      "InFeedHold:         0",
      "BufferSpace:        63",
      "FROFactor:          1",
      "JogFactor:          1",
      "GoPending:          1",  // the line waits for its GO
      "CompTables:         0",
      "MoveBufferID(0):    7",
      "MoveBufferID(1):    7",
      "MoveBufferID(2):    7",
      "MoveBufferID(3):    7",
      "InputState:         0x00001234",
      "Axis0 Err:          2",
      "Axis0 Status:       16",
      "Axis0 Pos:          1.50000000",
      "Axis1 Err:          2",
      "Axis1 Status:       16",
      "Axis1 Pos:          1.50000000",
      "Axis2 Err:          2",
      "Axis2 Status:       16",
      "Axis2 Pos:          1.50000000",
      "RT Queue Depth:     3",
      "  +++++++++++++++++++++++++++++++++",
      "  Type:             1",
      "  Sent:             1",
      "  Completed:        0",
      "  Profile Type:     1",
      "  Buffer ID:        7",
      "  Dest Pos:     7.00000000, 7.25000000, 7.50000000, 7.75000000",
      "  +++++++++++++++++++++++++++++++++",
      "  +++++++++++++++++++++++++++++++++",
      "  Type:             2",
      "  Sent:             0",
      "  Completed:        0",
      "  Block #:          42",
      "  +++++++++++++++++++++++++++++++++",
      "  +++++++++++++++++++++++++++++++++",
      "  Type:             1",
      "  Sent:             0",
      "  Completed:        0",
      "  Profile Type:     11",
      "  Buffer ID:        8",
      "  +++++++++++++++++++++++++++++++++",
  };
  EXPECT_EQ(rest, expected);
  // The halt emptied the queue afterwards.
  EXPECT_EQ(tvx_->Queue().Count(), 0);
}

// Both mode flags are needed, and of the pause states tried only paused and waiting suppresses the
// record; a pending pause still counts as running.
TEST_F(CtvxIncidentTest, OnlyAHaltDuringARunWithDumpDebugOutsideAPauseRecordsAnIncident) {
  Start();
  struct Case {
    std::string name;
    std::int32_t mode;
    PauseStatus status;
    bool expected;
  };
  const std::int32_t dumpingRun = kTvxModeRunActive | kTvxModeDumpDebug;
  const std::vector<Case> cases = {
      {"run with DumpDebug", dumpingRun, PS_NORMAL_OR_PAUSED, true},
      {"no run", kTvxModeDumpDebug, PS_NORMAL_OR_PAUSED, false},
      {"no DumpDebug", kTvxModeRunActive, PS_NORMAL_OR_PAUSED, false},
      {"paused and waiting", dumpingRun, PS_PAUSED_AND_WAITING, false},
      {"pause pending", dumpingRun, PS_PAUSE_PENDING, true},
  };
  for (const Case& c : cases) {
    // Without this, the file left by an earlier case would satisfy the existence check.
    fs::remove(IncidentFile());
    tvx_->m_iMode = c.mode;
    tvx_->m_ePauseStatus = c.status;
    tvx_->HaltMotion(1);
    EXPECT_EQ(fs::exists(IncidentFile()), c.expected) << c.name;
  }
  // The last case left a pending pause behind.
  tvx_->m_ePauseStatus = PS_NORMAL_OR_PAUSED;
  // Two halts append two incidents; an empty queue ends with a depth of 0.
  fs::remove(IncidentFile());
  // Set once for both halts: the second record shows that a halt leaves these two flags on.
  tvx_->m_iMode = kTvxModeRunActive | kTvxModeDumpDebug;
  tvx_->HaltMotion(1);
  tvx_->HaltMotion(1);
  const auto lines = FileLines(IncidentFile());
  // Queue separators are indented by two spaces, so this exact match counts only the headings of
  // incidents.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "+++++++++++++++++++++++++++++++++++++++++"), 2);
  EXPECT_EQ(lines.back(), "RT Queue Depth:     0");
}

TEST_F(CtvxIncidentTest, IncidentIsNotWrittenThroughALink) {
  Start();
  // The link sits where the incident file belongs and points here, so a write that followed it
  // would add lines after "kept".
  const fs::path target = folder_ / "elsewhere.txt";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, IncidentFile());
  tvx_->m_iMode = kTvxModeRunActive | kTvxModeDumpDebug;
  tvx_->HaltMotion(1);
  EXPECT_EQ(FileLines(target), std::vector<std::string>{"kept"});
  // Removes the link itself and not its target, so later tests find no link in the logs folder.
  fs::remove(IncidentFile());
}

// Follows three runs of one manager: the first plots two arcs, the second has none and the third
// runs with the setting off.
TEST_F(CtvxIncidentTest, BackPlotRecordsTheRunsArcsWhenSwitchedOn) {
  WriteAppProfile("[Debug]\nBackPlot=1\n");
  Start();
  // The file is opened by the change into a run, so the mode is set before any arc is queued.
  tvx_->SetMode(kTvxModeRunActive);
  ASSERT_TRUE(tvx_->BackPlotOpen());
  ASSERT_TRUE(tvx_->QueueProfile(Arc(1, 2.0f, 0.0f, 1.0f, 0.0f, 3.0f)));
  tvx_->ServicePass();
  w_->SetOutput("GetMoveBufferID", {1});
  w_->SetOutput("GetMoveBufferStatus", {0x8});
  tvx_->ServicePass();
  // The centre (2, 1) less the first arc's end (2, 0) gives I0 J1. The first arc starts from the
  // origin, so its centre (1, 0) is written unchanged as I1 J0.
  ASSERT_TRUE(tvx_->QueueProfile(Arc(2, 2.0f, 2.0f, 2.0f, 1.0f, -1.5f)));
  // A move with nothing behind it goes out one pass later.
  tvx_->ServicePass();
  tvx_->ServicePass();
  // Leaving the run closes the file, so its lines can be read back below.
  tvx_->SetMode(0);
  EXPECT_FALSE(tvx_->BackPlotOpen());
  // The second arc's centre is given relative to where the first one ended.
  EXPECT_EQ(FileLines(BackPlotFile()),
            (std::vector<std::string>{"G3 X2.000000 Y0.000000 I1 J0", "G2 X2.000000 Y2.000000 I0 J1"}));

  // A later run starts the file afresh; switched off, no file is opened.
  tvx_->SetMode(kTvxModeRunActive);
  tvx_->SetMode(0);
  EXPECT_TRUE(FileLines(BackPlotFile()).empty());
  // The manager is not restarted, so this works only because the setting is read again when a run
  // begins.
  WriteAppProfile("[Debug]\nBackPlot=0\n");
  tvx_->SetMode(kTvxModeRunActive);
  EXPECT_FALSE(tvx_->BackPlotOpen());
  tvx_->SetMode(0);
}

}  // namespace
}  // namespace veld::testing
