/*
 * Checks how Transact carries a request to the ISA card and its reply back through the shared
 * memory. A test builds a record with Request, runs it, and compares the reply with what the
 * emulated card recorded in LastRequest. The card answers through a built-in responder that echoes
 * the words, unless a test installs its own handler. Delays, a stopped firmware, an abort flag and
 * a throwing port break the exchange at different points. Whatever the outcome, the named lock
 * must be free again and the last transaction back at -1, or the next request could not run.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "OlderCardFixture.h"
#include "common/host/DSPFloat.h"
#include "common/host/ZelvaneNames.h"
#include "platform/sys/NamedMutex.h"

namespace veld::testing {
namespace {

namespace host = vm::host;
namespace sys = vm::sys;
using oldercard::AnswerDelays;
using oldercard::CardReply;
using oldercard::CardRequest;

constexpr uint32_t kDone = 1016;
constexpr uint32_t kMailbox = 1022;
constexpr uint32_t kCell1 = 306;

// Consecutive values make a lost, repeated or swapped word visible: Sequence(3, 100) is 100, 101,
// 102.
std::vector<uint32_t> Sequence(size_t n, uint32_t from = 1) {
  std::vector<uint32_t> words(n);
  std::iota(words.begin(), words.end(), from);
  return words;
}

// The record holds views, not copies, so the words and the reply buffer must outlive the call to
// Transact. A temporary such as Sequence(2) is good enough when both calls stand in one full
// expression. The byte counts are 16 bits wide, which limits a request to 16383 words.
TVXRequest Request(uint16_t code, std::span<const uint32_t> words, std::span<uint32_t> reply) {
  TVXRequest r;
  r.function = MakeCardFnCode(code);
  r.requestBytes = static_cast<uint16_t>(words.size() * 4);
  r.request = words;
  r.replyBytes = static_cast<uint16_t>(reply.size() * 4);
  r.reply = reply;
  return r;
}

bool IcmLockFree() {
  bool free = false;
  // The try runs on a new thread because the lock nests on its owner's thread: a try from here
  // could succeed although the lock had been left taken. The name must match the fixture's board,
  // 768 being 0x300. A mutex that cannot be opened counts as not free.
  std::thread([&] {
    auto mutex = sys::NamedMutex::Open(host::ZelvaneICMMutexName("TAVRIX768"));
    free = mutex && sys::Taken(mutex->TryLock());
    if (free) mutex->Unlock();
  }).join();
  return free;
}

class DprProtocol : public OlderIsaCard {
 protected:
  // The request window is left as an idle transaction leaves it.
  void ExpectIdle() {
    // Call this after a finished exchange. After a timeout the card may still be working on the
    // old request, so the tests of such failures check the lock and the last transaction alone.
    EXPECT_EQ(card_.PeekWord(kDone), 0u);
    EXPECT_EQ(card_.PeekWord(kMailbox), 0u);
    EXPECT_EQ(card_.PeekWord(kCell1), 0u);
    EXPECT_EQ(tvx_.GetLastTransaction(), -1);
    EXPECT_TRUE(IcmLockFree());
  }
};

TEST_F(DprProtocol, WordsGoOutAndTheReplyComesBack) {
  const std::vector<uint32_t> words = {7, 0xFFFFFFFFu, 0x12345678};
  std::vector<uint32_t> reply(3);
  EXPECT_EQ(tvx_.Transact(Request(438, words, reply), 0), 0);
  EXPECT_EQ(reply, words);  // the built-in responder echoes
  const CardRequest seen = card_.LastRequest();
  EXPECT_EQ(seen.function, 438);
  EXPECT_EQ(seen.words, words);
  EXPECT_EQ(seen.replyWords, 3u);
  EXPECT_EQ(seen.blocks, 1u);
  ExpectIdle();
}

// Without words there is no block to hand over or have acknowledged, so the card counts zero
// blocks. The heartbeat test uses this to go straight to the wait for word 1016.
TEST_F(DprProtocol, ARequestWithoutWordsIssuesTheCommandAtOnce) {
  EXPECT_EQ(tvx_.Transact(Request(12, {}, {}), 0), 0);
  const CardRequest seen = card_.LastRequest();
  EXPECT_EQ(seen.function, 12);
  EXPECT_TRUE(seen.words.empty());
  EXPECT_EQ(seen.blocks, 0u);
  EXPECT_EQ(card_.Requests(), 1u);
  ExpectIdle();
}

// The first block holds (16 cells - 5 - segments) values; each later block 14, from cell 2.
TEST_F(DprProtocol, RequestsSplitIntoBlocksAtTheWindowsEdge) {
  // Without segments the first block holds 11 values, so 12 need a second block and 11 + 14 = 25
  // still fit in two. Three segments cut the first block to 8. For 100 values and one segment, 10
  // go first and the other 90 take seven more blocks, eight in all.
  struct Case {
    size_t words;
    int segments;
    uint32_t blocks;
  } cases[] = {
      {11, 0, 1}, {12, 0, 2}, {25, 0, 2}, {26, 0, 3}, {8, 3, 1}, {9, 3, 2}, {100, 1, 8},
  };
  for (const Case& c : cases) {
    // Each segment adds one float to the stream.
    const std::vector<uint32_t> words = Sequence(c.words - static_cast<size_t>(c.segments));
    const std::vector<float> values = {1.0f, -1.0f, 0.5f};
    TVXRequest r = Request(300, words, {});
    r.segmentCount = static_cast<uint16_t>(c.segments);
    for (int i = 0; i < c.segments; ++i) {
      r.segments[i] = std::span<const float>(&values[i], 1);
      r.segmentLengths[i] = 1;
    }
    ASSERT_EQ(tvx_.Transact(r, 0), 0) << c.words;
    const CardRequest seen = card_.LastRequest();
    EXPECT_EQ(seen.blocks, c.blocks) << c.words << " words, " << c.segments << " segments";
    ASSERT_EQ(seen.words.size(), c.words) << c.words;
    for (size_t k = 0; k < words.size(); ++k) EXPECT_EQ(seen.words[k], words[k]) << k;
    for (int i = 0; i < c.segments; ++i) {
      // Segment starts are positions in the stream of values, counted from the first request word,
      // and not cells of the window.
      EXPECT_EQ(seen.segmentStarts[i], words.size() + i);
      EXPECT_EQ(seen.words[words.size() + i], host::IEEEToDSPFloat(values[i]));
    }
  }
  ExpectIdle();
}

TEST_F(DprProtocol, SegmentsFollowTheWordsInTheControllersFloatFormat) {
  const std::vector<uint32_t> words = {3};
  const std::vector<float> first = {1.0f, -1.0f};
  const std::vector<float> third = {2.0f, 0.5f, -2.0f};
  TVXRequest r = Request(52, words, {});
  r.segmentCount = 3;
  r.segments = {std::span<const float>(first), std::span<const float>(), std::span<const float>(third)};
  r.segmentLengths = {2, 0, 3};  // the empty segment is skipped
  ASSERT_EQ(tvx_.Transact(r, 0), 0);
  const CardRequest seen = card_.LastRequest();
  EXPECT_EQ(seen.segmentCount, 3u);
  // The one request word takes position 0, so the first segment starts at 1 and ends before 3. The
  // empty segment and the third then both start at 3, and only the lengths tell them apart.
  EXPECT_EQ(seen.segmentStarts, (std::array<uint32_t, 3>{1, 3, 3}));
  // The top byte is a signed exponent and bit 23 the sign. An all-zero word is therefore 1.0, not
  // zero, and 0.5 is 0xFF000000 with exponent -1.
  EXPECT_EQ(seen.words, (std::vector<uint32_t>{3, 0x00000000, 0xFF800000, 0x01000000, 0xFF000000, 0x00800000}));
}

TEST_F(DprProtocol, LongRepliesComeInBlocksTheHostAcknowledges) {
  card_.SetRequestHandler([](const CardRequest& r) {
    CardReply reply;
    // The handler sizes its answer from the request, because any other size would be refused with
    // 1093.
    reply.words = Sequence(r.replyWords, 100);
    return reply;
  });
  // The sizes run from a reply that fits one block to one that needs many, so the hand-over
  // between blocks is covered as well.
  for (size_t n : {1u, 14u, 15u, 30u, 200u}) {
    std::vector<uint32_t> reply(n);
    ASSERT_EQ(tvx_.Transact(Request(5, {}, reply), 0), 0) << n;
    EXPECT_EQ(reply, Sequence(n, 100)) << n;
  }
  ExpectIdle();
}

TEST_F(DprProtocol, TheControllersStatusIsTheAnswer) {
  // The reply has the right size, so the status 59 is the sole reason why the caller's buffer
  // stays unchanged.
  card_.SetRequestHandler([](const CardRequest&) { return CardReply{59, {1, 2}}; });
  std::vector<uint32_t> reply = {0xAA, 0xBB};
  EXPECT_EQ(tvx_.Transact(Request(40, Sequence(2), reply), 0), 59);
  EXPECT_EQ(reply, (std::vector<uint32_t>{0xAA, 0xBB}));  // nothing stored
  ExpectIdle();
}

// A reply that does not match the buffer answers 1093, and nothing lands beyond the buffer.
TEST_F(DprProtocol, RepliesOfTheWrongSizeAnswer1093) {
  struct Case {
    size_t expected;
    size_t given;
  } cases[] = {{2, 0}, {2, 1}, {2, 3}, {1, 40}, {15, 16}};
  for (const Case& c : cases) {
    card_.SetRequestHandler([&c](const CardRequest&) { return CardReply{0, Sequence(c.given, 50)}; });
    // The buffer has one word more than the record is told about. It keeps its pattern unless a
    // longer reply is written past the end.
    std::vector<uint32_t> buffer(c.expected + 1, 0xC0FFEE);
    const int16_t result = tvx_.Transact(Request(8, {}, std::span<uint32_t>(buffer).first(c.expected)), 0);
    EXPECT_EQ(result, 1093) << c.expected << " expected, " << c.given << " given";
    EXPECT_EQ(buffer.back(), 0xC0FFEEu) << c.expected << " expected, " << c.given << " given";
    EXPECT_EQ(tvx_.GetLastTransaction(), -1);
    EXPECT_TRUE(IcmLockFree());
  }
  // Here the built-in responder is back in place, and the oversize comes from the card itself
  // instead of a handler.
  card_.SetRequestHandler(nullptr);
  card_.SetOversizedReply(true);
  std::vector<uint32_t> buffer(3, 0xC0FFEE);
  EXPECT_EQ(tvx_.Transact(Request(8, Sequence(2), std::span<uint32_t>(buffer).first(2)), 0), 1093);
  EXPECT_EQ(buffer[2], 0xC0FFEEu);
  // The card is usable again by the next request.
  card_.SetOversizedReply(false);
  EXPECT_EQ(tvx_.Transact(Request(8, Sequence(2), std::span<uint32_t>(buffer).first(2)), 0), 0);
  EXPECT_EQ(buffer[0], 1u);
}

TEST_F(DprProtocol, RecordsNotBackedByTheirBuffersAreRefusedBeforeTheLock) {
  const std::vector<uint32_t> words = Sequence(4);
  std::vector<uint32_t> reply(2);
  const std::vector<float> values = {1.0f, 2.0f};
  struct Case {
    const char* what;
    // Each entry starts from a valid record of four words and a two-word reply and breaks one
    // thing in it.
    std::function<void(TVXRequest&)> spoil;
  } cases[] = {
      {"request shorter than its count", [&](TVXRequest& r) { r.request = std::span(words).first(3); }},
      {"no request words", [&](TVXRequest& r) { r.request = {}; }},
      {"no reply buffer", [&](TVXRequest& r) { r.reply = {}; }},
      {"four segments", [&](TVXRequest& r) { r.segmentCount = 4; }},
      {"negative segment",
       [&](TVXRequest& r) {
         r.segmentCount = 1;
         r.segments[0] = values;
         r.segmentLengths[0] = -1;
       }},
      {"segment longer than its values",
       [&](TVXRequest& r) {
         // The second segment claims two values while its span has one. The first is in order, so
         // a check that stopped at segment 0 would miss it.
         r.segmentCount = 2;
         r.segments = {std::span<const float>(values), std::span<const float>(values).first(1), {}};
         r.segmentLengths = {2, 2, 0};
       }},
  };
  for (const Case& c : cases) {
    TVXRequest r = Request(9, words, reply);
    c.spoil(r);
    // An unchanged access count and a lock count of 0 show that the record is checked before the
    // card or the lock is involved.
    const uint64_t before = card_.HostAccesses();
    EXPECT_EQ(tvx_.Transact(r, 0), 1034) << c.what;
    EXPECT_EQ(card_.HostAccesses(), before) << c.what;
    EXPECT_EQ(tvx_.GetSync().GetICMLockCount(), 0) << c.what;
  }
  EXPECT_EQ(card_.Requests(), 0u);
}

TEST_F(DprProtocol, AStillHeartbeatIsFoundWithinItsCheckPeriod) {
  card_.StopFirmware(true);
  // During the acknowledgement wait: checked every 60 ms.
  uint64_t start = Now();
  // Three words form a block, so the host is waiting for its acknowledgement when the heartbeat is
  // checked. The bounds leave 10 beyond the period, far below the one second after which the plain
  // time-outs apply.
  EXPECT_EQ(tvx_.Transact(Request(1, Sequence(3), {}), 0), 1068);
  EXPECT_GE(Now() - start, 60u);
  EXPECT_LE(Now() - start, 70u);
  EXPECT_EQ(tvx_.GetLastTransaction(), -1);
  EXPECT_TRUE(IcmLockFree());
  // While waiting for word 1016 to clear: checked every 100 ms.
  start = Now();
  EXPECT_EQ(tvx_.Transact(Request(1, {}, {}), 0), 1068);
  EXPECT_GE(Now() - start, 100u);
  EXPECT_LE(Now() - start, 110u);
  card_.StopFirmware(false);
  EXPECT_EQ(tvx_.Transact(Request(1, Sequence(3), {}), 0), 0);
}

// Each answer of the card within the second is waited for; later ones time out with their code.
TEST_F(DprProtocol, LateAnswersTimeOutWithTheirCodes) {
  // The four delays hold back, in order, the block acknowledgement, the clearing of the done word,
  // the next reply block and the clearing of the mailbox. 900 stays inside the one-second limit
  // and 1500 exceeds it.
  struct Case {
    const char* what;
    AnswerDelays delays;
    size_t replyWords;
    int16_t result;
  } cases[] = {
      {"block acknowledged in time", {900, 0, 0, 0}, 2, 0},
      {"block acknowledged late", {1500, 0, 0, 0}, 2, 1091},
      {"done word cleared in time", {0, 900, 0, 0}, 2, 0},
      {"done word cleared late", {0, 1500, 0, 0}, 2, 1094},
      {"next reply block in time", {0, 0, 900, 0}, 20, 0},
      {"next reply block late", {0, 0, 1500, 0}, 20, 1092},
      {"mailbox cleared late", {0, 0, 0, 1500}, 2, 1094},
  };
  card_.SetRequestHandler([](const CardRequest& r) { return CardReply{0, Sequence(r.replyWords)}; });
  for (const Case& c : cases) {
    card_.SetAnswerDelays(c.delays);
    std::vector<uint32_t> reply(c.replyWords);
    // Twenty request words need two blocks, 11 and then 9.
    EXPECT_EQ(tvx_.Transact(Request(77, Sequence(20), reply), 0), c.result) << c.what;
    EXPECT_EQ(tvx_.GetLastTransaction(), -1) << c.what;
    EXPECT_TRUE(IcmLockFree()) << c.what;
    card_.SetAnswerDelays({});
    // 2000 is longer than the longest delay, 1500. Without this step a late answer to the failed
    // request could fall into the next one.
    clock_.Advance(2000);  // the card finishes what it was doing
    std::vector<uint32_t> again(2);
    EXPECT_EQ(tvx_.Transact(Request(78, Sequence(2), again), 0), 0) << "after " << c.what;
  }
}

// The abort flag, set from the card's own thread while the host waits for word 1016.
TEST_F(DprProtocol, TheAbortFlagEndsTheWaitAndGivesTheLockBack) {
  // The done word is held back for 500, so the host is still waiting when the handler sets the
  // flag. Ending in under 10 shows that the flag ended the wait and not the card's answer.
  card_.SetAnswerDelays({0, 500, 0, 0});
  card_.SetRequestHandler([this](const CardRequest& r) {
    tvx_.SetAbortFlag(true);
    return oldercard::BuiltInResponder(r);
  });
  const uint64_t start = Now();
  EXPECT_EQ(tvx_.Transact(Request(3, Sequence(2), {}), 0), 1023);
  EXPECT_LT(Now() - start, 10u);
  EXPECT_EQ(tvx_.GetLastTransaction(), -1);
  EXPECT_TRUE(IcmLockFree());
  // The test clears the flag itself and lets the delayed answer pass, so that neither can disturb
  // the request that must succeed.
  tvx_.SetAbortFlag(false);
  card_.SetAnswerDelays({});
  card_.SetRequestHandler(nullptr);
  clock_.Advance(1000);
  EXPECT_EQ(tvx_.Transact(Request(3, Sequence(2), {}), 0), 0);
}

// The exception passes through Transact to the caller, so the lock and the last transaction have
// to be restored during unwinding and not on the normal return path.
TEST_F(DprProtocol, AFailingPortGivesTheLockBackOnItsWayOut) {
  ports_.ThrowAfter(25);
  EXPECT_THROW(tvx_.Transact(Request(3, Sequence(2), {}), 0), std::runtime_error);
  EXPECT_EQ(tvx_.GetLastTransaction(), -1);
  EXPECT_EQ(tvx_.GetSync().GetICMLockCount(), 0);
  EXPECT_TRUE(IcmLockFree());
}

// Two objects of the same card on two threads: the named lock keeps their requests apart.
TEST_F(DprProtocol, ConcurrentRequestsOfTwoObjectsDoNotMix) {
  CTVXStd second(0, kPort, ports_);
  auto run = [](CTVXStd& tvx, uint32_t base, int* failures) {
    for (uint32_t i = 0; i < 40; ++i) {
      // The number ranges of the two threads do not meet: the first ends at 1000000 + 3900 + 19 =
      // 1003919, well below 2000000. A reply that went to the wrong object therefore differs from
      // the words sent.
      const std::vector<uint32_t> words = Sequence(20, base + i * 100);
      std::vector<uint32_t> reply(20);
      if (tvx.Transact(Request(6, words, reply), 0) != 0 || reply != words) ++*failures;
    }
  };
  // Each thread counts in its own variable, read after the joins, so the counters need no lock.
  int failuresA = 0, failuresB = 0;
  std::thread a(run, std::ref(tvx_), 1000000, &failuresA);
  std::thread b(run, std::ref(second), 2000000, &failuresB);
  a.join();
  b.join();
  EXPECT_EQ(failuresA, 0);
  EXPECT_EQ(failuresB, 0);
  EXPECT_EQ(card_.Requests(), 80u);
  ExpectIdle();
}

TEST_F(DprProtocol, StopProgramSendsCode524WithTheWord5) {
  EXPECT_EQ(tvx_.StopProgram(), 0);
  EXPECT_EQ(card_.LastRequest().function, 524);
  EXPECT_EQ(card_.LastRequest().words, (std::vector<uint32_t>{5}));
  EXPECT_EQ(card_.LastRequest().replyWords, 0u);
}

}  // namespace
}  // namespace veld::testing
