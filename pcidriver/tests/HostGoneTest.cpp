// The ledger of who set a controller's axes moving, read from the requests the controller accepted,
// and the stop of what a host that went away left moving: each way to set an axis moving, batches
// by their sub-commands, refusals, an axis held by every host whose motion there may still run,
// the stop narrowed to the axes that still move, and what is told of a stop that ended another
// host's motion.
#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pcidriver/HostGone.h"

namespace tavrixpci {
namespace {

constexpr uint32_t kWrite = kIcmWriteFlag | kIcmRequestTop;
constexpr uint32_t kRead = kIcmRequestTop;
// The top half of a command word as a batch's reply gives it back.
constexpr uint32_t kWroteTop = kWrite >> 16;
constexpr uint32_t kReadTop = kRead >> 16;

uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }

std::vector<uint32_t> Request(uint32_t command, std::vector<uint32_t> args) {
  args.insert(args.begin(), command);
  return args;
}

AnsweredRequest Answer(const std::vector<uint32_t>& request, uint16_t status = 0,
                       const std::vector<uint32_t>& reply = {}) {
  AnsweredRequest answered;
  answered.request = request;
  answered.status = status;
  answered.reply = reply;
  return answered;
}

TEST(MotionLedger, EveryWayToSetAnAxisMovingNamesItsAxes) {
  struct Case {
    const char* text;
    std::vector<uint32_t> request;
    std::vector<uint16_t> axes;  // empty: sets nothing moving
  };
  const Case cases[] = {
      {"MoveR", Request(351 | kWrite, {2, F(1e6f)}), {2}},
      {"MoveA", Request(337 | kWrite, {0, F(3.0f)}), {0}},
      {"IncR", Request(250 | kWrite, {1, F(1.0f)}), {1}},
      {"VectorR of a list", Request(506 | kWrite, {3, 2, 0, 1, F(1), F(2), F(3)}), {0, 1, 2}},
      {"VectorA naming an axis twice", Request(505 | kWrite, {2, 1, 1, F(1), F(2)}), {1}},
      {"CircleA", Request(89 | kWrite, {0, 1, F(0), F(0), F(90)}), {0, 1}},
      {"HelixR", Request(727 | kWrite, {0, 1, 2, F(0), F(0), F(90), F(1)}), {0, 1, 2}},
      {"DoGo", Request(218 | kWrite, {2, 0, 2}), {0, 2}},
      {"DoGo of no axis", Request(218 | kWrite, {0}), {}},
      {"Jog", Request(261 | kWrite, {1, F(-5.0f)}), {1}},
      {"Jog at speed 0 stops", Request(261 | kWrite, {1, F(0.0f)}), {}},
      {"Home", Request(227 | kWrite, {0, 3}), {0}},
      {"MoveRTest's test move", Request(593 | kWrite, {0, 3, F(1e6f)}), {0}},
      {"MoveRTest's test speed", Request(593 | kWrite, {0, 2, F(100.0f)}), {}},
      {"Follow", Request(210 | kWrite, {1, F(0.5f)}), {1}},
      {"Fly", Request(205 | kWrite, {1, F(10.0f)}), {1}},
      {"Cam", Request(59 | kWrite, {2, 1}), {2}},
      {"Offset", Request(360 | kWrite, {0, F(0.25f)}), {0}},
      {"Offset 0 loads nothing", Request(360 | kWrite, {0, F(0.0f)}), {}},
      {"MoveDwell", Request(735 | kWrite, {1, 500}), {1}},
      {"MoveDwell 0 loads nothing", Request(735 | kWrite, {1, 0}), {}},
      {"Spline", Request(441 | kWrite, {0, 1}), {0}},
      {"knife move", Request(803 | kWrite, {1}), {1}},
      {"output move", Request(738 | kWrite, {0, 5, 1}), {0}},
      {"VelRef", Request(819 | kWrite, {2, F(5.0f)}), {2}},
      {"a read of a move keyword", Request(261 | kRead, {1}), {}},
      {"Pos written", Request(373 | kWrite, {0, F(1.0f)}), {}},
      {"DriveEnable", Request(140 | kWrite, {0, 1}), {}},
      {"Gearing's ratio", Request(214 | kWrite, {0, F(50.0f)}), {}},
      {"an axis beyond the controller's", Request(351 | kWrite, {240, F(1.0f)}), {}},
      {"a list longer than the request", Request(218 | kWrite, {3, 0, 1}), {}},
      {"MoveR without its axis", Request(351 | kWrite, {}), {}},
  };
  for (const Case& c : cases) {
    MotionLedger ledger;
    ledger.Note(7, Answer(c.request));
    const MotionLedger::Left left = ledger.Forget(7);
    EXPECT_EQ(left.axes, c.axes) << c.text;
    EXPECT_FALSE(left.unknown) << c.text;
  }
}

TEST(MotionLedger, AnAxisIsHeldByEveryHostWhoseAcceptedWriteSetItMovingAndARefusedWriteTakesNone) {
  MotionLedger ledger;
  const std::vector<uint32_t> move0 = Request(351 | kWrite, {0, F(1.0f)});
  const std::vector<uint32_t> move1 = Request(351 | kWrite, {1, F(1.0f)});
  ledger.Note(1, Answer(move0));
  ledger.Note(2, Answer(move0, 40));  // the drive is off
  ledger.Note(2, Answer(Request(261 | kWrite, {3, F(1.0f)}), 11));
  EXPECT_EQ(ledger.Holders(0), std::vector<MotionLedger::Owner>{1});
  ledger.Note(2, Answer(move1));
  EXPECT_EQ(ledger.Holders(1), std::vector<MotionLedger::Owner>{2});
  // An answer the host never had (a request that asked for none) counts as accepted.
  AnsweredRequest unanswered = Answer(move0, 1092);
  unanswered.answered = false;
  ledger.Note(3, unanswered);
  EXPECT_EQ(ledger.Holders(0), (std::vector<MotionLedger::Owner>{1, 3}));
  const MotionLedger::Left first = ledger.Forget(1);
  EXPECT_EQ(first.axes, std::vector<uint16_t>{0});
  EXPECT_EQ(first.shared, std::vector<uint16_t>{0}) << "host 3 holds axis 0 too";
  EXPECT_EQ(ledger.Forget(2).axes, std::vector<uint16_t>{1});
  EXPECT_TRUE(ledger.Forget(2).Empty()) << "forgotten once";
  const MotionLedger::Left third = ledger.Forget(3);
  EXPECT_EQ(third.axes, std::vector<uint16_t>{0});
  EXPECT_TRUE(third.shared.empty());
}

// A batch (keyword 1003): the count, the stop-at-error flag, then the sub-commands; its reply the
// number run and each one's status word and reply words.
TEST(MotionLedger, ABatchIsReadByItsAcceptedSubCommands) {
  const uint32_t enable = 140 | kWrite;
  const uint32_t moveR = 351 | kWrite;
  const uint32_t pos = 373 | kRead;
  const uint32_t camTable = 67 | kWrite;  // sized by its handler only
  struct Case {
    const char* text;
    std::vector<uint32_t> args;
    bool answered;
    std::vector<uint32_t> reply;
    std::vector<uint16_t> axes;
    bool unknown;
  };
  const Case cases[] = {
      {"the drive enabled, a move loaded and started",
       {3, 0, enable, 0, 1, moveR, 0, F(1e6f), 218 | kWrite, 1, 0},
       true,
       {3, kWroteTop, kWroteTop, kWroteTop},
       {0},
       false},
      {"the move refused",
       {2, 0, enable, 1, 1, moveR, 1, F(100.0f)},
       true,
       {2, kWroteTop, 40u << 16 | kWroteTop},
       {},
       false},
      {"a read's reply words before the move",
       {2, 0, pos, 0, moveR, 2, F(5.0f)},
       true,
       {2, kReadTop, F(1.5f), kWroteTop},
       {2},
       false},
      {"stopped at its first error",
       {2, 1, 261 | kWrite, 3, F(1.0f), moveR, 0, F(1.0f)},
       true,
       {1, 11u << 16 | kWroteTop},
       {},
       false},
      {"a refusal, then a move the rest of the batch bears out",
       {2, 0, 261 | kWrite, 3, F(1.0f), moveR, 1, F(1.0f)},
       true,
       {2, 11u << 16 | kWroteTop, kWroteTop},
       {1},
       false},
      {"a refusal that took fewer words: the move after it cannot be placed",
       {2, 0, 261 | kWrite, 3, moveR, 1, F(1.0f)},
       true,
       {2, 11u << 16 | kWroteTop, kWroteTop},
       {},
       true},
      {"a sub-command only its handler sizes, then an accepted one",
       {2, 0, camTable, 2, F(1), F(2), moveR, 0, F(1.0f)},
       true,
       {2, kWroteTop, kWroteTop},
       {},
       true},
      {"the same as the last one run",
       {2, 0, moveR, 0, F(1.0f), camTable, 2, F(1), F(2)},
       true,
       {2, kWroteTop, kWroteTop},
       {0},
       false},
      {"no answer: every sub-command taken as accepted",
       {2, 0, enable, 0, 1, moveR, 2, F(1.0f)},
       false,
       {},
       {2},
       false},
      {"sub-commands the request lacks",
       {3, 0, moveR, 1, F(1.0f)},
       true,
       {3, kWroteTop, 3u << 16, 3u << 16},
       {1},
       false},
  };
  for (const Case& c : cases) {
    MotionLedger ledger;
    const std::vector<uint32_t> request = Request(1003 | kWrite, c.args);
    AnsweredRequest answered = Answer(request, 0, c.reply);
    answered.answered = c.answered;
    ledger.Note(9, answered);
    const MotionLedger::Left left = ledger.Forget(9);
    EXPECT_EQ(left.axes, c.axes) << c.text;
    EXPECT_EQ(left.unknown, c.unknown) << c.text;
  }
}

// The controller as the ledger reaches it: each axis's Idle answer, the stop's answer; every
// request recorded.
struct ScriptedController {
  std::vector<uint32_t> idle;  // per axis: 1 idle, 0 busy; an axis beyond answers 66
  uint16_t stopAnswer = 0;
  bool batches = true;  // whether it runs a batch
  uint16_t batchRefusal = 66;  // its answer to a batch it does not run
  std::vector<std::vector<uint32_t>> sent;

  ControllerTransaction Transaction() {
    return [this](std::span<const uint32_t> request, std::vector<uint32_t>* reply) -> uint16_t {
      sent.emplace_back(request.begin(), request.end());
      switch (request[0] & 0xFFFF) {
        case kIdleKeyword:
          if (request[1] >= idle.size()) return 66;
          *reply = {idle[request[1]]};
          return 0;
        case kDoStopKeyword: return stopAnswer;
        case 1003:
          if (!batches) return batchRefusal;
          // The Idle reads of the batch: the number run, then a status word and answer each.
          *reply = {request[1]};
          for (size_t at = 3; at + 1 < request.size(); at += 2) {
            const uint32_t axis = request[at + 1];
            if (axis >= idle.size()) {
              reply->insert(reply->end(), {66u << 16 | 0xFF00, 0});
            } else {
              reply->insert(reply->end(), {0xFF00, idle[axis]});
            }
          }
          return 0;
        default: return 0;
      }
    };
  }
};

// Batches as a host may send them, and their answers, made at random from the words that matter
// (move keywords, counts, axes, status words): the walk never reads past the words it was given
// (the sanitizers watch), names only axes of the controller, and leaves nothing behind once the
// owner is forgotten; the reads before each request (where another host holds an axis) read the
// same.
TEST(MotionLedger, ARandomBatchIsReadWithinItsWordsAndNamesOnlyTheControllersAxes) {
  std::mt19937 random(174);
  const uint32_t commands[] = {351 | kWrite, 505 | kWrite, 218 | kWrite, 261 | kWrite, 593 | kWrite, 140 | kWrite,
                               373 | kRead,  67 | kWrite,  1003 | kWrite, 1 | kWrite,  0xFFFF | kWrite};
  auto word = [&]() -> uint32_t {
    switch (random() % 6) {
      case 0: return commands[random() % std::size(commands)];
      case 1: return random() % 4;
      case 2: return random() % 300;
      case 3: return 0xFFFFFFFFu - random() % 3;
      case 4: return (random() % 3) << 16 | kWroteTop;
      default: return static_cast<uint32_t>(random());
    }
  };
  MotionLedger ledger;
  ScriptedController controller;
  controller.idle = {0, 1, 0, 1};
  for (int i = 0; i < 20000; ++i) {
    controller.sent.clear();
    std::vector<uint32_t> request(1 + random() % 24);
    request[0] = 1003 | kWrite;
    for (size_t w = 1; w < request.size(); ++w) request[w] = word();
    std::vector<uint32_t> reply(random() % 24);
    for (uint32_t& w : reply) w = word();
    AnsweredRequest answered = Answer(request, static_cast<uint16_t>(random() % 2), reply);
    answered.answered = random() % 4 != 0;
    const MotionLedger::Owner owner = 1 + random() % 3;
    ledger.BeforeRequest(owner, request, controller.Transaction());
    ledger.Note(owner, answered);
    if (random() % 8 == 0) {
      const MotionLedger::Left left = ledger.Forget(owner);
      for (uint16_t axis : left.axes) EXPECT_LT(axis, 240) << i;
      EXPECT_TRUE(ledger.Forget(owner).Empty()) << i;
    }
  }
}

// The axes of 0 to 3 whose motion the ledger says was stopped for a gone host with another's.
std::vector<uint16_t> Flagged(const MotionLedger& ledger) {
  std::vector<uint16_t> axes;
  for (uint16_t axis = 0; axis < 4; ++axis)
    if (ledger.StoppedForGoneHost(axis)) axes.push_back(axis);
  return axes;
}

TEST(MotionLedger, StopLeftStopsTheAxesThatStillMoveAndAbortsOnlyWhereItCannotNarrow) {
  const uint32_t idle = kIdleKeyword | kIcmRequestTop;
  const uint32_t batch = 1003 | kIcmRequestTop;
  const uint32_t stop = kDoStopKeyword | kWrite;
  const uint32_t abort = kAbortKeyword | kWrite;
  struct Case {
    const char* text;
    std::vector<uint16_t> axes;
    std::vector<uint16_t> shared;
    bool unknown;
    std::vector<uint16_t> known;
    std::vector<uint32_t> idleAnswers;
    bool batches;
    uint16_t stopAnswer;
    std::vector<std::vector<uint32_t>> sent;
    bool aborted;
    std::vector<uint16_t> flagged;  // the axes then told as stopped with another host's motion
  };
  const std::vector<uint16_t> none;
  const std::vector<uint16_t> every = {0, 1, 2, 3};
  const Case cases[] = {
      {"nothing left", {}, {}, false, {}, {0, 0}, true, 0, {}, false, none},
      {"one axis still moving", {1}, {}, false, {}, {1, 0}, true, 0, {{idle, 1}, {stop, 1, 1}}, false, none},
      {"one of two still moving, read in one batch",
       {0, 1},
       {},
       false,
       {},
       {1, 0},
       true,
       0,
       {{batch, 2, 0, idle, 0, idle, 1}, {stop, 1, 1}},
       false,
       none},
      {"one of two still moving, read one by one",
       {0, 1},
       {},
       false,
       {},
       {1, 0},
       false,
       0,
       {{batch, 2, 0, idle, 0, idle, 1}, {idle, 0}, {idle, 1}, {stop, 1, 1}},
       false,
       none},
      {"both at rest", {0, 1}, {}, false, {}, {1, 1}, true, 0, {{batch, 2, 0, idle, 0, idle, 1}}, false, none},
      {"an axis that cannot say is taken as moving", {3}, {}, false, {}, {1, 1}, true, 0, {{idle, 3}, {stop, 1, 3}}, false,
       none},
      {"the same in a batch",
       {0, 3},
       {},
       false,
       {},
       {1, 1},
       true,
       0,
       {{batch, 2, 0, idle, 0, idle, 3}, {stop, 1, 3}},
       false,
       none},
      {"an axis another host set moving too, still moving",
       {0, 1},
       {1},
       false,
       {},
       {0, 0},
       true,
       0,
       {{batch, 2, 0, idle, 0, idle, 1}, {stop, 2, 0, 1}},
       false,
       {1}},
      {"an axis another host set moving too, at rest",
       {0, 1},
       {1},
       false,
       {},
       {0, 1},
       true,
       0,
       {{batch, 2, 0, idle, 0, idle, 1}, {stop, 1, 0}},
       false,
       none},
      {"the stop refused", {0}, {}, false, {}, {0}, true, 66, {{idle, 0}, {stop, 1, 0}, {abort}}, true, every},
      {"axes not known, all at rest", {}, {}, true, {0, 2}, {1, 1, 1}, true, 0, {{batch, 2, 0, idle, 0, idle, 2}}, false,
       none},
      {"axes not known, one moving",
       {1},
       {},
       true,
       {0, 1},
       {1, 0},
       true,
       0,
       {{batch, 2, 0, idle, 0, idle, 1}, {abort}},
       true,
       every},
      {"axes not known, none ever moved", {}, {}, true, {}, {}, true, 0, {{abort}}, true, every},
  };
  for (const Case& c : cases) {
    ScriptedController controller;
    controller.idle = c.idleAnswers;
    controller.batches = c.batches;
    controller.stopAnswer = c.stopAnswer;
    MotionLedger::Left left;
    left.axes = c.axes;
    left.shared = c.shared;
    left.unknown = c.unknown;
    left.known = c.known;
    MotionLedger ledger;
    const StoppedMotion done = ledger.StopLeft(left, controller.Transaction());
    EXPECT_EQ(controller.sent, c.sent) << c.text;
    EXPECT_EQ(done.aborted, c.aborted) << c.text;
    EXPECT_EQ(Flagged(ledger), c.flagged) << c.text;
  }
}

// A controller that does not answer (a stopped driver's time-out for the batch of Idle reads): the
// axes are not read again one by one, each a time-out more; all are stopped.
TEST(MotionLedger, AControllerThatDoesNotAnswerTheReadsHasEveryAxisStopped) {
  ScriptedController controller;
  controller.idle = {1, 1, 1};
  controller.batches = false;
  controller.batchRefusal = 1094;
  MotionLedger ledger;
  MotionLedger::Left left;
  left.axes = {0, 2};
  const StoppedMotion done = ledger.StopLeft(left, controller.Transaction());
  const std::vector<std::vector<uint32_t>> sent = {
      {1003 | kIcmRequestTop, 2, 0, kIdleKeyword | kIcmRequestTop, 0, kIdleKeyword | kIcmRequestTop, 2},
      {kDoStopKeyword | kWrite, 2, 0, 2}};
  EXPECT_EQ(controller.sent, sent);
  EXPECT_EQ(done.stopped, (std::vector<uint16_t>{0, 2}));
}

// Two hosts on one axis: host 1 set it moving, then host 2 sets it moving too. Host 2's request
// first reads whether the axis is at rest: at rest, host 1's motion there has ended and host 1's
// going stops nothing; still moving, both hold it and host 1's going stops it (host 2's motion
// with it, which the ledger then tells). A request that moves only its own host's axes, or a read,
// reads nothing.
TEST(MotionLedger, AHostThatSetsAnotherHostsAxisMovingFirstReadsWhetherItIsAtRest) {
  const uint32_t idle = kIdleKeyword | kIcmRequestTop;
  const uint32_t stop = kDoStopKeyword | kWrite;
  const std::vector<uint32_t> move0 = Request(351 | kWrite, {0, F(1.0f)});
  const std::vector<uint32_t> batchMove0 = Request(1003 | kWrite, {1, 0, 351 | kWrite, 0, F(1.0f)});
  const std::vector<uint32_t> unreadable = Request(1003 | kWrite, {2, 0, 67 | kWrite, 2, F(1), F(2), 351 | kWrite, 3, F(1)});
  struct Case {
    const char* text;
    std::vector<uint32_t> second;   // host 2's request on axis 0 (host 1 holds it)
    uint32_t idleThen;              // axis 0's Idle as host 2's request goes
    std::vector<std::vector<uint32_t>> readBefore;
    std::vector<MotionLedger::Owner> holders;
    std::vector<std::vector<uint32_t>> sentWhenHostOneGoes;
    std::vector<uint16_t> flagged;
  };
  const Case cases[] = {
      {"host 1's motion ended", move0, 1, {{idle, 0}}, {2}, {}, {}},
      {"host 1's motion runs on", move0, 0, {{idle, 0}}, {1, 2}, {{idle, 0}, {stop, 1, 0}}, {0}},
      {"a batch that moves axis 0, host 1's motion ended", batchMove0, 1, {{idle, 0}}, {2}, {}, {}},
      {"a batch that cannot be read: every axis another host holds is read", unreadable, 0, {{idle, 0}}, {1},
       {{idle, 0}, {stop, 1, 0}}, {}},
      {"a read of a move keyword", Request(351 | kIcmRequestTop, {0}), 1, {}, {1}, {{idle, 0}}, {}},
      {"a move of another axis", Request(351 | kWrite, {1, F(1.0f)}), 1, {}, {1}, {{idle, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MotionLedger ledger;
    ScriptedController controller;
    controller.idle = {c.idleThen, 1, 1, 1};
    ledger.Note(1, Answer(move0));
    ledger.BeforeRequest(2, c.second, controller.Transaction());
    EXPECT_EQ(controller.sent, c.readBefore);
    ledger.Note(2, Answer(c.second));
    EXPECT_EQ(ledger.Holders(0), c.holders);
    // Host 1 goes with axis 0 as it was read.
    controller.sent.clear();
    EXPECT_EQ(ledger.StopLeft(ledger.Forget(1), controller.Transaction()).aborted, false);
    EXPECT_EQ(controller.sent, c.sentWhenHostOneGoes);
    EXPECT_EQ(Flagged(ledger), c.flagged);
  }
  // Host 1's own further moves on axis 0 read nothing.
  MotionLedger ledger;
  ScriptedController controller;
  controller.idle = {0};
  ledger.Note(1, Answer(move0));
  ledger.BeforeRequest(1, move0, controller.Transaction());
  EXPECT_TRUE(controller.sent.empty());
}

// The axes told as stopped with another host's motion stay so until a request sets them moving
// again; after the controller's abort, every axis does.
TEST(MotionLedger, AnAxisStoppedForAGoneHostIsToldSoUntilSetMovingAgain) {
  MotionLedger ledger;
  ScriptedController controller;
  controller.idle = {0, 0, 0, 0};
  controller.stopAnswer = 66;  // the stop refused: the abort
  ledger.Note(1, Answer(Request(351 | kWrite, {2, F(1.0f)})));
  ledger.StopLeft(ledger.Forget(1), controller.Transaction());
  EXPECT_EQ(Flagged(ledger), (std::vector<uint16_t>{0, 1, 2, 3}));
  ledger.Note(2, Answer(Request(351 | kWrite, {1, F(1.0f)})));
  ledger.Note(2, Answer(Request(351 | kWrite, {3, F(1.0f)}), 12));  // refused: still told
  EXPECT_EQ(Flagged(ledger), (std::vector<uint16_t>{0, 2, 3}));
  EXPECT_TRUE(ledger.Holders(2).empty()) << "the abort stopped everything";
}

}  // namespace
}  // namespace tavrixpci
