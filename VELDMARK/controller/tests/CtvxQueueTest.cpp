// The command queue and the service pass against a recording controller whose move-buffer
// identifier the tests set: ring limits, the order of the calls that send a feed line, the
// fourth-axis barrier, completion tracking, stop markers and the fault word.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "CtvxFixture.h"
#include "VELDMARK/controller/CommandQueue.h"

namespace veld::testing {
namespace {

class CtvxQueueTest : public StartedCtvxTest {
 protected:
  MoveProfileRecord& Line(std::int32_t id, std::uint8_t mask, float x, float y, float z, float a = 0.0f,
                          std::uint8_t type = kMoveFeedLine) {
    records_.emplace_back();
    MoveProfileRecord& r = records_.back();
    r.Init(type, id);
    r.feed = 600.0f;
    r.flags |= 1;  // segment class 1: contours with the previous move
    r.line.end[0] = x;
    r.line.end[1] = y;
    r.line.end[2] = z;
    r.line.end[3] = a;
    r.line.axisMask = mask;
    return r;
  }
  // Queues moves first to last along X, each behind a line marker of line 10 + its number.
  void QueueXMoves(std::int32_t first, std::int32_t last) {
    for (std::int32_t id = first; id <= last; ++id) {
      ASSERT_TRUE(tvx_->QueueWaitMarker(10 + id));
      ASSERT_TRUE(tvx_->QueueProfile(&Line(id, 1, static_cast<float>(id), 0, 0)));
    }
  }
  // The controller's move-buffer identifier: the move executing now (0: buffer empty).
  void ControllerAt(std::int32_t id) { w_->SetOutput("GetMoveBufferID", {static_cast<double>(id)}); }
  int TakeAll() {
    int n = 0;
    while (tvx_->TakeCompletedMove()) ++n;
    return n;
  }
  std::vector<std::string> SendCalls() {
    return w_->CallsOf({"PutMoveBufferID", "SetFeedrateMode", "SetSpeed", "SetContouring", "SetVectorA", "GO"});
  }

  std::deque<MoveProfileRecord> records_;
};

TEST_F(CtvxQueueTest, RingHoldsOneLessThanItsCapacityAndNeverGrows) {
  CommandRing ring(512);
  int pushed = 0;
  while (ring.Push()) ++pushed;
  EXPECT_EQ(pushed, 511);
  EXPECT_EQ(ring.Capacity(), 512);
  ASSERT_NE(ring.Pop(), nullptr);
  EXPECT_NE(ring.Push(), nullptr);  // the freed place is used again, wrapping round
  EXPECT_EQ(ring.Push(), nullptr);

  Start();
  MoveProfileRecord rec;
  rec.Init(kMoveFeedLine, 1);
  for (int i = 0; i < 511; ++i) ASSERT_TRUE(tvx_->QueueProfile(&rec)) << i;
  EXPECT_FALSE(tvx_->QueueProfile(&rec));
  EXPECT_FALSE(tvx_->QueueOutput(5, true, 1));
  EXPECT_EQ(tvx_->Queue().Count(), 511);
  EXPECT_FALSE(tvx_->QueueProfile(nullptr));
  std::lock_guard lock(logMutex_);
  EXPECT_TRUE(std::any_of(logLines_.begin(), logLines_.end(),
                          [](const std::string& l) { return l.rfind("ASSERT FAILED 'pProf' at ", 0) == 0; }));
}

TEST_F(CtvxQueueTest, WalkStopsAtTheWriteIndex) {
  CommandRing ring(4);
  ring.Push()->arg = 10;
  ring.Push()->arg = 11;
  int index = ring.HeadIndex();
  std::vector<int> seen;
  while (QueueEntry* e = ring.Walk(index)) seen.push_back(e->arg);
  EXPECT_EQ(seen, (std::vector<int>{10, 11}));
  EXPECT_EQ(index, kQueueNoIndex);
  ring.Reset();
  EXPECT_EQ(ring.HeadIndex(), kQueueNoIndex);
  EXPECT_EQ(ring.Head(), nullptr);
}

struct FeedLineCase {
  const char* settings;
  int autoContour;
  std::vector<std::string> calls;
};

TEST_F(CtvxQueueTest, FeedLineSendsIdFeedContouringAndVectorInOrder) {
  const std::vector<FeedLineCase> cases = {
      // A move with nothing queued behind it ends standing: contouring off.
      {"", 0,
       {"PutMoveBufferID(0,5)", "SetFeedrateMode(0,1)", "SetSpeed(0,10)", "SetContouring(0,0)",
        "SetVectorA(3,[0 1 2],[1 -2 3])", "GO(0)"}},
      {"", 1, {"PutMoveBufferID(0,5)", "SetFeedrateMode(0,1)", "SetSpeed(0,10)", "SetVectorA(3,[0 1 2],[1 -2 3])", "GO(0)"}},
      {"NumAxes=4\n", 0,
       {"PutMoveBufferID(0,5)", "SetFeedrateMode(0,1)", "SetSpeed(0,10)", "SetContouring(0,0)",
        "SetVectorA(4,[0 1 2 3],[1 -2 3 4])", "GO(0)"}},
  };
  for (const FeedLineCase& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " auto contour " + std::to_string(c.autoContour));
    Start(c.settings);
    tvx_->m_Config.bAxisReversed[1] = 1;
    tvx_->m_Config.bEnableAutoContour = static_cast<std::uint8_t>(c.autoContour);
    ASSERT_TRUE(tvx_->QueueProfile(&Line(5, 7, 1, 2, 3, 4)));
    tvx_->ServicePass();  // sends
    tvx_->ServicePass();  // nothing more to send: the pending GO goes out
    EXPECT_EQ(SendCalls(), c.calls);
    EXPECT_TRUE(tvx_->MotionsBuffered());
  }
}

// A probing move makes the probe's controller input Z's stop input: the input its map entry names
// (the entry less 1, or less 45 for the entries 64 to 95), as for every other mapped input, not
// the entry itself, which is the next input of the bank; the move off the probe also inverts that
// input's active level. A probe that is not mapped leaves Z without a stop input.
TEST_F(CtvxQueueTest, AProbingMoveStopsOnTheProbesControllerInput) {
  struct Case {
    std::int32_t entry;
    std::uint8_t type;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {5, kMoveProbing, {"SetStopSwitchInput(2,4)"}},
      {70, kMoveProbing, {"SetStopSwitchInput(2,25)"}},
      {0, kMoveProbing, {"SetStopSwitchInput(2,-1)"}},
      {5, kMoveProbeRelease, {"SetStopSwitchInput(2,4)", "SetActiveInputLevel(16)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("map entry " + std::to_string(c.entry) + " record type " + std::to_string(c.type));
    Start();
    tvx_->m_Config.iInMap[118] = c.entry;
    records_.emplace_back();
    MoveProfileRecord& probe = records_.back();
    probe.Init(c.type, 5);
    probe.feed = 30.0f;
    probe.probe.first = 1.0f;
    probe.probe.third = -2.0f;
    ASSERT_TRUE(tvx_->QueueProfile(&probe));
    tvx_->ServicePass();
    tvx_->ServicePass();
    EXPECT_EQ(w_->CallsOf({"SetStopSwitchInput", "SetActiveInputLevel"}), c.calls);
    EXPECT_EQ(w_->CallsOf({"setStopSwitchMode"}), std::vector<std::string>{"setStopSwitchMode(2,3)"});
  }
}

TEST_F(CtvxQueueTest, MovesCompleteByIdentifierAndAreRetired) {
  Start();
  for (int id = 1; id <= 3; ++id) ASSERT_TRUE(tvx_->QueueProfile(&Line(id, 7, id, 0, 0)));
  ControllerAt(1);
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->m_iMoveBufferSize - tvx_->m_iBufferSpace, 3);
  EXPECT_EQ(TakeAll(), 0);
  ControllerAt(3);  // moves 1 and 2 done
  tvx_->ServicePass();
  EXPECT_EQ(TakeAll(), 2);
  EXPECT_EQ(tvx_->Queue().Count(), 1);
  // The buffer runs empty: identifier 0 completes the last move only when the controller's
  // move-buffer status shows the empty buffer (bit 0x8) and the axes stand (idle): they follow the
  // profile's end for a few samples more.
  ControllerAt(0);
  w_->SetOutput("GetDriveEnable", {1});
  w_->SetOutput("GetMoveBufferIDLast", {3});
  struct EmptyCase {
    int status;
    int idle;
    int completed;
  };
  const EmptyCase cases[] = {{0, 1, 0}, {0x8, 0, 0}, {0x8, 1, 1}};
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status) + ", idle " + std::to_string(c.idle));
    w_->SetOutput("GetMoveBufferStatus", {static_cast<double>(c.status)});
    w_->SetOutput("GetIdle", {static_cast<double>(c.idle)});
    tvx_->ServicePass();
    EXPECT_EQ(TakeAll(), c.completed);
    EXPECT_EQ(Logged("MoveID == 0 with moves buffered -- assumed all complete"), c.completed == 1);
  }
  EXPECT_FALSE(tvx_->MotionsBuffered());
  EXPECT_EQ(tvx_->Queue().Count(), 0);
}

// The buffer empties with the axes standing, the last move sent ending at X 3: the moves are done
// only where the controller reports them done and the axes stand at that end (on the count nearest
// it). What the controller reports decides first, whatever the position: a drive it reads off, or
// a last retired move other than the last one sent (it names the move it was executing when it
// dropped its moves: a stop in the first move of a contour that closes on its start leaves the axes
// at the last move's end). Short of the end the controller dropped them too. A dropped move is the
// run's fault with the controller's text for the cause (a drive it reads off; else the motion it
// aborted, on an axis of the move it was executing, or the first axis short of the end: this
// controller has no text of its own for it), logged, and none is done. A path that cannot read the last retired move
// leaves it to the position.
TEST_F(CtvxQueueTest, AnEmptiedBufferTheControllerDidNotFinishIsADroppedMoveNotACompletion) {
  struct EmptyCase {
    const char* name;
    std::deque<double> positions;  // X, Y, Z as the controller answers them
    std::deque<double> drives;     // the drives' enable, X, Y, Z
    const char* text;              // the fault's text (none: the moves completed)
    std::uint8_t type = kMoveFeedLine;  // of the last move
    int idLast = 3;                // the controller's last retired move (-1: the path cannot read it)
  };
  const EmptyCase cases[] = {
      {"at the end", {3.0, 0.0, 0.0}, {1}, nullptr},
      {"a quarter count off the end, the nearest count", {3.000125, 0.0, 0.0}, {1}, nullptr},
      {"X short, the drives on", {2.3, 0.0, 0.0}, {1}, "Controller error 10000 on Axis 0"},
      {"Y off its place, the drives on", {3.0, 0.1, 0.0}, {1}, "Controller error 10000 on Axis 1"},
      {"X short, Y's drive off", {2.3, 0.0, 0.0}, {1, 0, 1}, "Controller error 40: Drive is not enabled"},
      {"at the end, X's drive off", {3.0, 0.0, 0.0}, {0, 1, 1}, "Controller error 40: Drive is not enabled"},
      {"at the end, Z's drive off", {3.0, 0.0, 0.0}, {1, 1, 0}, "Controller error 40: Drive is not enabled"},
      {"at the end, the first move the last retired", {3.0, 0.0, 0.0}, {1}, "Controller error 10000 on Axis 0",
       kMoveFeedLine, 1},
      {"Y off its place, the second move (along X) the last retired", {3.0, 0.1, 0.0}, {1}, "Controller error 10000 on Axis 0",
       kMoveFeedLine, 2},
      {"at the end, the last retired move unknown", {3.0, 0.0, 0.0}, {1}, nullptr, kMoveFeedLine, -1},
      {"X short, the last retired move unknown", {2.3, 0.0, 0.0}, {1}, "Controller error 10000 on Axis 0",
       kMoveFeedLine, -1},
      // An arc in the XY plane takes Z nowhere: where Z stands is not the arc's business.
      {"an arc at its end, Z elsewhere", {3.0, 0.0, 0.7}, {1}, nullptr, kMoveArc},
      {"an arc short of its end", {2.3, 0.0, 0.0}, {1}, "Controller error 10000 on Axis 0", kMoveArc},
      {"an arc at its end, the first move the last retired", {3.0, 0.0, 0.0}, {1}, "Controller error 10000 on Axis 0",
       kMoveArc, 1},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (int axis = 0; axis < 3; ++axis) tvx_->Config().fSPU[tvx_->m_AxisMap[axis]] = 2000.0f;
    for (int id = 1; id <= 3; ++id) {
      MoveProfileRecord& move = Line(id, 1, id, 0, 0, 0, id == 3 ? c.type : kMoveFeedLine);
      move.line.plane1 = 0;
      move.line.plane2 = 1;
      ASSERT_TRUE(tvx_->QueueProfile(&move));
    }
    ControllerAt(1);
    tvx_->ServicePass();
    ControllerAt(0);
    w_->SetOutput("GetMoveBufferStatus", {0x8});
    w_->SetOutput("GetIdle", {1});
    w_->SetOutput("GetPos", c.positions);
    w_->SetOutput("GetDriveEnable", c.drives);
    w_->SetOutput("GetMoveBufferIDLast", {static_cast<double>(c.idLast)});
    w_->SetResult("GetMoveBufferIDLast", c.idLast < 0 ? -1 : 0);
    tvx_->ServicePass();
    if (c.text == nullptr) {
      EXPECT_EQ(TakeAll(), 3);
      EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
      EXPECT_EQ(tvx_->RoadFaultText(), "");
    } else {
      EXPECT_EQ(TakeAll(), 0);
      EXPECT_EQ(tvx_->m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
      EXPECT_EQ(tvx_->RoadFaultText(), c.text);
      EXPECT_TRUE(Logged(c.text));
      EXPECT_EQ(tvx_->Queue().Count(), 3);
    }
  }
}

// A move goes into the buffer of its first axis's group, or of the group that axis is moving in as
// it is loaded, and the controller reports the last retired move of each axis's own group: an arc
// whose plane starts with the second axis (its own group's, or the first axis's where it joined
// the moves running there) and a move of the fourth axis alone (its own group's) are judged by the
// buffers they went to, not by the position alone (before, their last retired move was never
// read: a drop that left the axes on the end passed). Two moves along X and an arc in the YZ plane
// ending at Y 3, Z 1, or three moves of the fourth axis alone to A 3, were sent; the buffers read
// empty.
TEST_F(CtvxQueueTest, TheLastRetiredMoveIsReadFromTheBuffersTheMoveWentTo) {
  struct Case {
    const char* name;
    bool fourth;                        // moves of the fourth axis alone, else YZ arcs
    std::vector<std::pair<int, int>> idLast;  // by physical axis: the last move its buffer retired
    const char* text;                   // none: the moves are done
  };
  const Case cases[] = {
      {"an arc its own buffer names", false, {{0, 9}, {1, 3}}, nullptr},
      {"an arc the first axis's buffer names", false, {{0, 3}, {1, 9}}, nullptr},
      {"an arc neither buffer names", false, {{0, 2}, {1, 9}}, "Controller error 10000 on Axis 0"},
      {"a fourth-axis move its buffer names", true, {{0, 9}, {3, 3}}, nullptr},
      {"a fourth-axis move its buffer does not name", true, {{0, 3}, {3, 2}}, "Controller error 10000 on Axis 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.fourth ? "NumAxes=4\n" : "");
    for (int axis = 0; axis < 4; ++axis) tvx_->Config().fSPU[tvx_->m_AxisMap[axis]] = 2000.0f;
    for (int id = 1; id <= 3; ++id) {
      MoveProfileRecord& move = c.fourth ? Line(id, 8, 0, 0, 0, id) : id < 3 ? Line(id, 1, id, 0, 0) : Line(id, 6, 2, 3, 1, 0, kMoveArc);
      move.line.plane1 = 1;
      move.line.plane2 = 2;
      ASSERT_TRUE(tvx_->QueueProfile(&move));
    }
    ControllerAt(1);
    for (int pass = 0; pass < 3; ++pass) tvx_->ServicePass();
    ControllerAt(0);
    w_->SetOutput("GetMoveBufferStatus", {0x8});
    w_->SetOutput("GetIdle", {1});
    w_->SetOutput("GetDriveEnable", {1});
    w_->SetOutput("GetPos", c.fourth ? std::deque<double>{3.0} : std::deque<double>{3.0, 1.0});
    for (const auto& [axis, id] : c.idLast)
      w_->SetOutput("GetMoveBufferIDLast(" + std::to_string(axis) + ")", {static_cast<double>(id)});
    tvx_->ServicePass();
    if (c.text == nullptr) {
      EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
      EXPECT_EQ(tvx_->Queue().Count(), 0);
      continue;
    }
    EXPECT_EQ(tvx_->RoadFaultText(), c.text);
    EXPECT_NE(tvx_->Queue().Count(), 0);
  }
}

// Moves the controller dropped stop the run at the line of the move it was executing, the one it
// names as the last it retired: the line markers queued ahead of that move may not have been taken
// yet when it had only just begun (before, the run stopped at the line before).
TEST_F(CtvxQueueTest, DroppedMovesStopTheRunAtTheLineOfTheMoveTheControllerWasExecuting) {
  for (const int executing : {1, 2, 3}) {
    SCOPED_TRACE("move " + std::to_string(executing));
    Start();
    QueueXMoves(1, 3);
    ControllerAt(1);
    tvx_->ServicePass();
    tvx_->ServicePass();
    ASSERT_EQ(tvx_->LineReached(), 11);
    ControllerAt(0);
    w_->SetOutput("GetMoveBufferStatus", {0x8});
    w_->SetOutput("GetIdle", {1});
    w_->SetOutput("GetDriveEnable", {0});
    w_->SetOutput("GetMoveBufferIDLast", {static_cast<double>(executing)});
    tvx_->ServicePass();
    EXPECT_EQ(tvx_->RoadFaultText(), "Controller error 40: Drive is not enabled");
    EXPECT_EQ(tvx_->LineReached(), 10 + executing);
  }
}

// A buffer that reads empty with moves sent and not yet done takes nothing more until what the
// controller reports shows those moves made: a move loaded into it after the controller dropped
// them (a stop sent from elsewhere, a drive switched off) would start where it stopped the machine,
// cutting off the program's path, and the next pass would take the dropped moves as done from the
// new move's identifier. So an axis still moving, one still coming onto the end or a status that
// does not read empty yet sends nothing and raises nothing; a drive read off or another move named
// as the last retired is the drop, at once, at the line of the move it was executing; where the
// path cannot read the last retired move, the axes decide, when they stand. Moves 1 to 3 (to X 1,
// 2, 3, after line markers 11 to 13) were sent into a buffer of four with moves 4 to 6 queued since.
TEST_F(CtvxQueueTest, NothingMoreGoesIntoAnEmptiedBufferUntilTheMovesSentAreMade) {
  struct Case {
    const char* name;
    int head;       // the move the controller holds (0: its buffer reads empty)
    int status;     // its move-buffer status
    int idle;       // its axes' idle
    double x;       // where X stands
    int drive;      // the drives' enable
    int idLast;     // the last move it retired (-1: the path cannot read it)
    size_t sent;    // moves sent by the pass
    const char* text = nullptr;  // the run's fault (none: no fault)
    int line = -1;               // and its line
  };
  const Case cases[] = {
      {"holding move 2, move 1 retired", 2, 0, 0, 1.5, 1, 1, 2},
      {"empty, the last move made and the axes on its end", 0, 0x8, 1, 3.0, 1, 3, 3},
      {"empty, the last move made, an axis still moving", 0, 0x8, 0, 2.99, 1, 3, 0},
      {"empty, the last move made, X a count short of its end", 0, 0x8, 1, 2.9995, 1, 3, 0},
      {"empty, the status not reading so yet", 0, 0, 1, 3.0, 1, 3, 0},
      {"empty, dropped in move 2, the axes still moving", 0, 0x8, 0, 2.2, 1, 2, 0, "Controller error 10000 on Axis 0", 12},
      {"empty, a drive off, the axes still moving", 0, 0x8, 0, 2.2, 0, 2, 0, "Controller error 40: Drive is not enabled", 12},
      {"empty, the last retired move unread, the axes still moving", 0, 0x8, 0, 2.2, 1, -1, 0},
      {"empty, the last retired move unread, the axes standing short", 0, 0x8, 1, 2.2, 1, -1, 0,
       "Controller error 10000 on Axis 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (int axis = 0; axis < 3; ++axis) tvx_->Config().fSPU[tvx_->m_AxisMap[axis]] = 2000.0f;
    tvx_->m_iMoveBufferSize = tvx_->m_iBufferSpace = 4;
    QueueXMoves(1, 3);
    ControllerAt(1);
    tvx_->ServicePass();
    ASSERT_EQ(w_->CallsOf({"SetVectorA"}).size(), 3u);
    QueueXMoves(4, 6);
    w_->ClearCalls();
    ControllerAt(c.head);
    w_->SetOutput("GetMoveBufferStatus", {static_cast<double>(c.status)});
    w_->SetOutput("GetIdle", {static_cast<double>(c.idle)});
    w_->SetOutput("GetPos", {c.x, 0.0, 0.0});
    w_->SetOutput("GetDriveEnable", {static_cast<double>(c.drive)});
    w_->SetOutput("GetMoveBufferIDLast", {static_cast<double>(c.idLast)});
    w_->SetResult("GetMoveBufferIDLast", c.idLast < 0 ? -1 : 0);
    tvx_->ServicePass();
    EXPECT_EQ(w_->CallsOf({"SetVectorA"}).size(), c.sent);
    if (c.text == nullptr) {
      EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
      EXPECT_EQ(tvx_->RoadFaultText(), "");
      continue;
    }
    EXPECT_EQ(tvx_->m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
    EXPECT_EQ(tvx_->RoadFaultText(), c.text);
    if (c.line >= 0) EXPECT_EQ(tvx_->LineReached(), c.line);
    // Nothing goes out after it.
    w_->ClearCalls();
    tvx_->ServicePass();
    EXPECT_TRUE(w_->CallsOf({"SetVectorA"}).empty());
  }
}

// The controller holds a move, having retired the ones before it: it names the last one sent before
// it as the last it retired (or the held move itself, retired meanwhile). One sent further back is
// the move it was executing when it dropped the moves behind it, and the move it holds was loaded
// after the drop: the run stops at that move's line, and the moves between are not done. Moves 1
// to 6 were sent; the controller holds move 5.
TEST_F(CtvxQueueTest, AHeldMoveBehindMovesTheControllerDroppedStopsTheRun) {
  struct Case {
    const char* name;
    int idLast;
    const char* text;  // none: moves 1 to 4 are done
  };
  const Case cases[] = {
      {"move 4 retired last", 4, nullptr},
      {"move 5 retired last, as it was read", 5, nullptr},
      {"the last retired move unread", -1, nullptr},
      {"move 2 retired last: it dropped 3 and 4", 2, "Controller error 10000 on Axis 0"},
      {"move 1 retired last, a drive off", 1, "Controller error 40: Drive is not enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    tvx_->m_iMoveBufferSize = tvx_->m_iBufferSpace = 6;
    QueueXMoves(1, 6);
    ControllerAt(1);
    tvx_->ServicePass();
    tvx_->ServicePass();
    ASSERT_EQ(w_->CallsOf({"SetVectorA"}).size(), 6u);
    TakeAll();
    ControllerAt(5);
    w_->SetOutput("GetDriveEnable", {c.text != nullptr && std::string(c.text).find("40") != std::string::npos ? 0.0 : 1.0});
    w_->SetOutput("GetMoveBufferIDLast", {static_cast<double>(c.idLast)});
    w_->SetResult("GetMoveBufferIDLast", c.idLast < 0 ? -1 : 0);
    tvx_->ServicePass();
    if (c.text == nullptr) {
      EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
      EXPECT_EQ(TakeAll(), 8);  // moves 1 to 4 and their line markers
      continue;
    }
    EXPECT_EQ(TakeAll(), 0);
    EXPECT_EQ(tvx_->RoadFaultText(), c.text);
    EXPECT_EQ(tvx_->LineReached(), 10 + c.idLast);
  }
}

// A move refused because an axis can take none (the controller is stopping it: 236; its drive is
// off: 40; it is in error: 12) while the controller holds moves sent before it: those moves say
// what happened. Nothing more is sent; when the controller drops them the run stops with their
// fault at the line it was executing (before, with the refusal's code at the refused move's line,
// lines ahead of the machine); when it makes them all, with the refusal at its line. Any other
// refusal stops the run at once. Moves 1 to 3 were sent into a buffer of four, moves 4 to 6
// queued since; the controller holds move 2 and refuses the next move.
TEST_F(CtvxQueueTest, ARefusalWhileTheControllerHoldsMovesWaitsForWhatTheyShow) {
  constexpr std::int32_t kRaised = static_cast<std::int32_t>(0x80040200u);
  struct Case {
    const char* name;
    std::int32_t refusal;
    bool made;         // the controller then makes moves 1 to 3 (else drops them in move 2)
    const char* text;  // the run's fault, and its line
    int line;
  };
  const Case cases[] = {
      {"stopping, the moves dropped", kRaised + 236, false, "Controller error 10000 on Axis 0", 12},
      {"a drive off, the moves dropped", 40, false, "Controller error 40: Drive is not enabled", 12},
      {"stopping, the moves made", kRaised + 236, true, "Controller error 236", 14},
      {"data out of range", 3, false, "Controller error 3: Data specified out of range", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (int axis = 0; axis < 3; ++axis) tvx_->Config().fSPU[tvx_->m_AxisMap[axis]] = 2000.0f;
    tvx_->m_iMoveBufferSize = tvx_->m_iBufferSpace = 4;
    QueueXMoves(1, 3);
    ControllerAt(1);
    tvx_->ServicePass();
    QueueXMoves(4, 6);
    w_->ClearCalls();
    w_->SetResult("SetVectorA", c.refusal);
    w_->SetOutput("GetMoveBufferIDLast", {1});
    w_->SetOutput("GetDriveEnable", {1});
    ControllerAt(2);
    tvx_->ServicePass();
    EXPECT_EQ(w_->CallsOf({"SetVectorA"}).size(), 1u);  // move 4, refused; nothing after it
    if (c.refusal == 3) {
      EXPECT_EQ(tvx_->m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
      EXPECT_EQ(tvx_->RoadFaultText(), c.text);
      continue;
    }
    EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
    EXPECT_EQ(tvx_->RoadFaultText(), "");
    w_->ClearCalls();
    tvx_->ServicePass();  // still holding move 2
    EXPECT_TRUE(w_->CallsOf({"SetVectorA"}).empty());
    EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
    ControllerAt(0);
    w_->SetOutput("GetMoveBufferStatus", {0x8});
    w_->SetOutput("GetIdle", {c.made ? 1.0 : 0.0});
    w_->SetOutput("GetPos", {c.made ? 3.0 : 2.2, 0.0, 0.0});
    w_->SetOutput("GetMoveBufferIDLast", {c.made ? 3.0 : 2.0});
    if (std::string(c.text).find("40") != std::string::npos) w_->SetOutput("GetDriveEnable", {0});
    tvx_->ServicePass();
    EXPECT_TRUE(w_->CallsOf({"SetVectorA"}).empty());
    EXPECT_EQ(tvx_->m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
    EXPECT_EQ(tvx_->RoadFaultText(), c.text);
    EXPECT_EQ(tvx_->LineReached(), c.line);
  }
}

// The controller reads the axes idle as soon as the last move's profile has ended, while the servo
// still brings them onto its end for a few samples: a pass that finds an axis a count or two off
// the end (the drives on) takes none of the moves for done and raises no fault, for the run's end
// would switch the drives off there. The moves are done at the first pass that finds the axes on
// the count nearest the end, or once they have stood still near it for a while (a loop that rests
// a count off its end, or hunts between two counts); an axis that still moves further than a
// count, though it passes a place twice, is not standing. One that stands further than two counts
// off the end was stopped short of it: the moves were dropped.
// X counts 1/2000 in; each pass comes the given time after the one before.
TEST_F(CtvxQueueTest, AnAxisStillComingOntoTheLastMovesEndLeavesTheMovesUndoneUntilItIsThere) {
  struct Pass {
    double x;
    std::uint64_t afterMs;
    int done;  // moves taken as done at this pass
  };
  struct SettleCase {
    const char* name;
    std::vector<Pass> passes;
    const char* text = nullptr;  // the fault of the last pass (none: the moves are done)
  };
  const SettleCase cases[] = {
      {"a count short, then on the end", {{2.9995, 0, 0}, {3.0, 8, 3}}},
      {"two counts short, one, then the nearest count past the end", {{2.999, 0, 0}, {2.9995, 8, 0}, {3.000125, 8, 3}}},
      {"a count past the end, standing there", {{3.0005, 0, 0}, {3.0005, 50, 0}, {3.0005, 60, 3}}},
      {"a count short and past by turns, then standing", {{2.9995, 0, 0}, {3.0005, 60, 0}, {2.9995, 60, 0}, {2.9995, 100, 3}}},
      {"hunting between one and two counts short", {{2.9995, 0, 0}, {2.999, 60, 0}, {2.9995, 50, 3}}},
      // Stopped near the end (a stop sent to the axis as the last move ended): it stands short.
      {"ten counts short, standing there", {{2.995, 0, 0}, {2.995, 50, 0}, {2.995, 60, 0}}, "Controller error 10000 on Axis 0"},
      {"three counts past the end, standing there", {{3.0015, 0, 0}, {3.0015, 110, 0}}, "Controller error 10000 on Axis 0"},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    for (int axis = 0; axis < 3; ++axis) tvx_->Config().fSPU[tvx_->m_AxisMap[axis]] = 2000.0f;
    for (int id = 1; id <= 3; ++id) ASSERT_TRUE(tvx_->QueueProfile(&Line(id, 1, id, 0, 0)));
    ControllerAt(1);
    tvx_->ServicePass();
    ControllerAt(0);
    w_->SetOutput("GetMoveBufferStatus", {0x8});
    w_->SetOutput("GetIdle", {1});
    w_->SetOutput("GetDriveEnable", {1});
    w_->SetOutput("GetMoveBufferIDLast", {3});
    for (size_t n = 0; n < c.passes.size(); ++n) {
      SCOPED_TRACE("pass " + std::to_string(n + 1));
      const Pass& pass = c.passes[n];
      clock_.Advance(pass.afterMs);
      w_->SetOutput("GetPos", {pass.x, 0.0, 0.0});
      tvx_->ServicePass();
      EXPECT_EQ(TakeAll(), pass.done);
      if (c.text == nullptr || n + 1 < c.passes.size()) {
        EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
        EXPECT_EQ(tvx_->RoadFaultText(), "");
      }
    }
    if (c.text != nullptr) {
      EXPECT_EQ(tvx_->m_dwFaultFlags & kTvxFaultCommandRefused, kTvxFaultCommandRefused);
      EXPECT_EQ(tvx_->RoadFaultText(), c.text);
      EXPECT_EQ(tvx_->Queue().Count(), 3);
      continue;
    }
    EXPECT_EQ(tvx_->Queue().Count(), 0);
  }
}

TEST_F(CtvxQueueTest, FourthAxisMovesWaitForNormalMovesAndTheReverse) {
  Start("NumAxes=4\n");
  ASSERT_TRUE(tvx_->QueueProfile(&Line(1, 7, 1, 1, 1)));
  ASSERT_TRUE(tvx_->QueueProfile(&Line(2, 8, 0, 0, 0, 90)));
  ASSERT_TRUE(tvx_->QueueProfile(&Line(3, 7, 2, 2, 2)));
  ControllerAt(1);
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}), (std::vector<std::string>{"SetVectorA(4,[0 1 2 3],[1 1 1 0])"}));
  EXPECT_TRUE(records_[0].flags & kMoveFlagGoBarrier);
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}).size(), 1u);

  // The normal move completes: the fourth-axis move goes out alone, on its own axis.
  ControllerAt(2);
  w_->ClearCalls();
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}), (std::vector<std::string>{"SetVectorA(1,[3],[90])"}));
  EXPECT_TRUE(records_[1].flags & kMoveFlagGoBarrier);  // and now the normal move waits for it

  ControllerAt(3);
  w_->ClearCalls();
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}), (std::vector<std::string>{"SetVectorA(4,[0 1 2 3],[2 2 2 0])"}));
}

TEST_F(CtvxQueueTest, StopMarkerPausesOnlyInSingleBlockMode) {
  Start();
  ASSERT_TRUE(tvx_->QueueWaitMarker(10));
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->Queue().Count(), 0);
  EXPECT_EQ(tvx_->PauseRequested, 0);
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_NORMAL_OR_PAUSED);
  EXPECT_EQ(TakeAll(), 1);

  tvx_->SetModeFlag(kTvxModeSingleBlockStops, true);
  ASSERT_TRUE(tvx_->QueueWaitMarker(11));
  ASSERT_TRUE(tvx_->QueueProfile(&Line(1, 7, 1, 1, 1)));
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->SnglStepPauseReq, 1);
  EXPECT_TRUE(w_->CallsOf({"SetVectorA"}).empty());  // nothing behind the stop goes out
  tvx_->ServicePass();
  EXPECT_EQ(tvx_->GetPauseStatus(), PS_PAUSED_AND_WAITING);
}

TEST_F(CtvxQueueTest, FaultWordStopsSendingUntilTheQueueIsReset) {
  Start();
  tvx_->m_dwFaultFlags = 0x800;
  ASSERT_TRUE(tvx_->QueueProfile(&Line(1, 7, 1, 1, 1)));
  tvx_->ServicePass();
  tvx_->ServicePass();
  EXPECT_TRUE(w_->CallsOf({"SetVectorA"}).empty());
  EXPECT_EQ(tvx_->ResetMoveQueue(), 1);
  EXPECT_EQ(tvx_->m_dwFaultFlags, 0u);
  EXPECT_EQ(tvx_->Queue().Count(), 0);
  ASSERT_TRUE(tvx_->QueueProfile(&Line(2, 7, 1, 1, 1)));
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}).size(), 1u);
}

TEST_F(CtvxQueueTest, QueuedOutputRunsAfterTheMovesBeforeIt) {
  Start();
  PowerUp();
  ASSERT_TRUE(tvx_->QueueProfile(&Line(1, 7, 1, 1, 1)));
  ASSERT_TRUE(tvx_->QueueOutput(5, true, 0));  // holds back later motion
  ASSERT_TRUE(tvx_->QueueProfile(&Line(2, 7, 2, 2, 2)));
  ControllerAt(1);
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}).size(), 1u);
  EXPECT_FALSE(tvx_->IsOutputOn(5));
  ControllerAt(2);  // move 1 done
  tvx_->ServicePass();
  tvx_->ServicePass();
  EXPECT_TRUE(tvx_->IsOutputOn(5));
  EXPECT_EQ(w_->CallsOf({"SetVectorA"}).size(), 2u);
}

TEST_F(CtvxQueueTest, FailedCheckIsLoggedAndWorkGoesOn) {
  Start();
  TvxCheckFailed("MotionsBuffered() == 0", "CtvxQueue.cpp", 12);
  EXPECT_TRUE(Logged("ASSERT FAILED 'MotionsBuffered() == 0' at CtvxQueue.cpp(12)"));
}

TEST_F(CtvxQueueTest, ServiceThreadSendsOnItsOwnPasses) {
  Start();
  ASSERT_TRUE(tvx_->QueueProfile(&Line(1, 7, 1, 1, 1)));
  ASSERT_TRUE(tvx_->StartServiceThread());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (w_->CallsOf({"GO"}).empty() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  tvx_->StopServiceThread();
  EXPECT_EQ(w_->CallsOf({"SetVectorA", "GO"}),
            (std::vector<std::string>{"SetVectorA(3,[0 1 2],[1 1 1])", "GO(0)"}));
}

TEST_F(CtvxQueueTest, AMoveBufferControllerCompletesEveryMoveItStarted) {
  services_.moveBuffer = true;
  Start();
  for (std::int32_t id = 1; id <= 3; ++id) ASSERT_TRUE(tvx_->QueueProfile(&Line(id, 1, static_cast<float>(id), 0, 0)));
  int taken = 0;
  // The GO of the buffered moves waits a few passes; none completes before its GO.
  for (int pass = 0; pass < 20 && taken < 3; ++pass) {
    tvx_->ServicePass();
    const bool started = !w_->CallsOf({"GO"}).empty();
    const int now = TakeAll();
    if (!started) {
      EXPECT_EQ(now, 0) << "pass " << pass;
    }
    taken += now;
  }
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(tvx_->Queue().Count(), 0);
  EXPECT_EQ(w_->CallsOf({"PutMoveBufferID"}),
            (std::vector<std::string>{"PutMoveBufferID(0,1)", "PutMoveBufferID(0,2)", "PutMoveBufferID(0,3)"}));
}

}  // namespace
}  // namespace veld::testing
