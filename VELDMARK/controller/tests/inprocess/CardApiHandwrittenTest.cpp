/*
 * Exercises CController members that do more than pack one request: retries on a full buffer, axis
 * lists, tables sent as segments, texts, paired requests under a lock, and fallbacks. The
 * fixture's RecordingCard keeps each request in `sent`, takes reply data from `replyWords` and
 * asks a script set with Answer for each result code. A manual clock is put in place, so waits and
 * retry gaps can be measured. Since `sent` grows over a whole test, a step that counts requests
 * first clears it or notes its size.
 */
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "RecordingCard.h"
#include "VELDMARK/controller/inprocess/AbortOnExit.h"
#include "platform/sys/Event.h"
#include "common/host/ZelvaneNames.h"
#include "platform/sys/Clock.h"
#include "platform/sys/NamedMutex.h"

namespace veld::testing {
namespace {

namespace sys = vm::sys;

// Request and reply words are 32 bits wide, and a float travels in one as its bit pattern: 1.0f is
// 0x3F800000.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A card that answers each request from a list of results in turn (0 once the list runs out).
class ScriptedCard : public ::testing::Test {
 protected:
  // Starts the new list from its first result and drops what was left of the old one; with an
  // empty list the scripted result is 0 from the first request on.
  void Answer(std::vector<int16_t> results) {
    results_ = std::move(results);
    next_ = 0;
  }
  RecordingCard card_;
  std::vector<int16_t> results_;
  size_t next_ = 0;
  sys::ManualClock clock_{0, true};
  sys::ScopedClock useClock_{clock_};

  void SetUp() override {
    card_.onTransact = [this] { return next_ < results_.size() ? results_[next_++] : int16_t{0}; };
  }
};

// Each member runs through three rounds: 59 makes it send the same request again, a callback
// answer with a nonzero low half ends it with 1053, and a result other than 59 is returned at
// once. `words` is the expected request length.
TEST_F(ScriptedCard, RetryingMembersSendAgainWhileTheBufferIsFull) {
  struct Case {
    const char* what;
    std::function<uint16_t(CController&)> call;
    uint16_t code;
    size_t words;
  } cases[] = {
      {"Api69", [](CController& c) { return c.Api69(1, 2, 1.0f, 2.0f, 3.0f); }, 69, 5},
      {"Api70", [](CController& c) { return c.Api70(1, 2, 1.0f, 2.0f, 3.0f); }, 70, 5},
      {"Api155", [](CController& c) { return c.Api155(1, 1.0f); }, 155, 2},
      {"Api157", [](CController& c) { return c.Api157(1, 1.0f); }, 157, 2},
      {"Api268", [](CController& c) { return c.Api268(1, 1.0f); }, 268, 2},
      {"Api276", [](CController& c) { return c.Api276(1, 1.0f); }, 276, 2},
      {"Api627", [](CController& c) { return c.Api627(1, 2, 3, 1.0f, 2.0f, 3.0f, 4.0f); }, 627, 7},
      {"Api628", [](CController& c) { return c.Api628(1, 2, 3, 1.0f, 2.0f, 3.0f, 4.0f); }, 628, 7},
      {"Api420", [](CController& c) { return c.Api420(0, {}, {}); }, 420, 25},
  };
  for (const Case& c : cases) {
    card_.sent.clear();
    card_.SetAbortCallback(nullptr);
    Answer({59, 59, 59, 0});
    EXPECT_EQ(c.call(card_), 0) << c.what;
    ASSERT_EQ(card_.sent.size(), 4u) << c.what;
    EXPECT_EQ(card_.sent[0].code, c.code) << c.what;
    EXPECT_EQ(card_.sent[0].words.size(), c.words) << c.what;
    EXPECT_EQ(card_.sent[3].words, card_.sent[0].words) << c.what;

    card_.sent.clear();
    // The callback is asked before the first attempt too, so nothing goes out.
    card_.SetAbortCallback([](CController&) { return 1; });
    EXPECT_EQ(c.call(card_), 1053) << c.what;
    EXPECT_TRUE(card_.sent.empty()) << c.what;

    card_.SetAbortCallback([](CController&) { return 65536; });  // low half zero: go on
    Answer({59, 7});
    EXPECT_EQ(c.call(card_), 7) << c.what;
    EXPECT_EQ(card_.sent.size(), 2u) << c.what;
  }
}

// A card whose buffer never drains: the retries go on, a millisecond apart, until the program's
// abort callback sees the exit event or a halt request.
TEST_F(ScriptedCard, TheProgramsAbortCallbackEndsAnEndlessRetry) {
  auto exitEvent = std::make_shared<sys::Event>(true, false);
  bool halt = false;
  card_.SetAbortCallback(AbortOnExitOrHalt(exitEvent, [&] { return halt; }));
  // Replaces the scripted results: every request now answers 59, so the loop can end through the
  // abort callback alone.
  card_.onTransact = [] { return int16_t{59}; };
  struct Case {
    const char* what;
    std::function<void()> stop;
  } cases[] = {{"exit event", [&] { exitEvent->Set(); }}, {"halt", [&] { halt = true; }}};
  for (const Case& c : cases) {
    exitEvent->Reset();
    halt = false;
    card_.sent.clear();
    card_.onSend = [&] {
      // Raised during the 50th send. That attempt still gets 59, and the check before the 51st
      // sees the signal, so the count stops at exactly 50.
      if (card_.sent.size() == 50) c.stop();
    };
    const uint64_t start = clock_.NowMs();
    EXPECT_EQ(card_.Api157(1, 2.0f), 1053) << c.what;
    EXPECT_EQ(card_.sent.size(), 50u) << c.what;
    EXPECT_GE(clock_.NowMs() - start, 49u) << c.what;  // at least 1 ms between attempts
  }
  card_.onSend = nullptr;
}

// The request has a fixed size with room for twelve axes: a count word plus twelve axis and value
// pairs is 25 words, a count word plus twelve axes is 13. The count says how many are in use.
TEST_F(ScriptedCard, AxisRequestsHaveRoomForTwelve) {
  const int16_t axes[] = {3, -1};
  const float values[] = {1.5f, -2.0f};
  EXPECT_EQ(card_.TransactAxisValues(420, 0, {}, {}), 0);
  EXPECT_EQ(card_.sent.back().words.size(), 25u);
  EXPECT_EQ(card_.sent.back().words[0], 0u);
  EXPECT_EQ(card_.TransactAxisValues(421, 2, axes, values), 0);
  const auto& w = card_.sent.back().words;
  EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 5),
            (std::vector<uint32_t>{2, 3, Bits(1.5f), 0xFFFFFFFFu, Bits(-2.0f)}));

  EXPECT_EQ(card_.Api168(2, axes), 0);
  EXPECT_EQ(card_.sent.back().code, 168);
  EXPECT_EQ(card_.sent.back().words.size(), 13u);
  EXPECT_EQ(std::vector<uint32_t>(card_.sent.back().words.begin(), card_.sent.back().words.begin() + 3),
            (std::vector<uint32_t>{2, 3, 0xFFFFFFFFu}));
  EXPECT_EQ(card_.sent.back().replyBytes, 0);

  card_.replyWords = {0x0000FFFE};
  int32_t free = 0;
  EXPECT_EQ(card_.Api291(&free, 1, axes), 0);
  EXPECT_EQ(card_.sent.back().replyBytes, 4);
  EXPECT_EQ(free, -2);

  // More than twelve, or more than the arrays hold, is refused before anything is sent.
  const int16_t many[13] = {};
  const float manyValues[13] = {};
  const size_t sent = card_.sent.size();
  EXPECT_EQ(card_.Api168(13, many), 1066);
  EXPECT_EQ(card_.Api291(&free, 13, many), 1066);
  EXPECT_EQ(card_.TransactAxisValues(420, 13, many, manyValues), 1066);
  EXPECT_EQ(card_.Api168(3, axes), 1066);
  EXPECT_EQ(card_.Api420(2, axes, std::span<const float>(values, 1)), 1066);
  EXPECT_EQ(card_.sent.size(), sent);
}

TEST_F(ScriptedCard, TablesTravelAsSegments) {
  // t begins with its count: 3.0f and the three values after it make a segment of 4. u and v have
  // no count of their own; their length of 3 comes from t[0].
  const float t[] = {3.0f, 10.0f, 20.0f, 30.0f};
  const float u[] = {-1.0f, 5.0f, 6.0f};
  const float v[] = {0.0f, 7.0f, 8.0f};
  auto segments = [&] {
    const auto& s = card_.sent.back();
    std::vector<int> lengths;
    for (int i = 0; i < s.segmentCount; ++i) lengths.push_back(s.segmentLengths[i]);
    return lengths;
  };
  EXPECT_EQ(card_.Api52(1, t), 0);
  EXPECT_EQ(segments(), (std::vector<int>{4}));
  EXPECT_EQ(card_.Api52(1, t, u), 0);  // U[0] below 0: no second segment
  EXPECT_EQ(segments(), (std::vector<int>{4}));
  EXPECT_EQ(card_.Api52(1, t, v), 0);
  EXPECT_EQ(segments(), (std::vector<int>{4, 3}));
  EXPECT_EQ(card_.Api317(1, t, u), 0);  // no test of U's first element
  EXPECT_EQ(segments(), (std::vector<int>{4, 3}));
  EXPECT_EQ(card_.sent.back().words, (std::vector<uint32_t>{1, 4, 1}));
  EXPECT_EQ(card_.Api317(1, t), 0);
  EXPECT_EQ(card_.sent.back().words, (std::vector<uint32_t>{1, 4, 0}));
  EXPECT_EQ(card_.Api633(t), 0);
  EXPECT_EQ(segments(), (std::vector<int>{3}));
  EXPECT_TRUE(card_.sent.back().words.empty());
  EXPECT_EQ(card_.Api393(1, t), 0);
  // An absent table keeps its place as a segment of length 0, where Api52 leaves the segment out.
  EXPECT_EQ(segments(), (std::vector<int>{4, 0, 0}));
  EXPECT_EQ(card_.Api393(1, t, u, v), 0);
  EXPECT_EQ(segments(), (std::vector<int>{4, 3, 3}));
  EXPECT_EQ(card_.Api49(1, 2, 3, t), 0);
  EXPECT_EQ(card_.sent.back().words, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(segments(), (std::vector<int>{4}));
  EXPECT_EQ(card_.Api388(1, 2, 3, t), 0);
  EXPECT_EQ(card_.sent.back().code, 388);

  // A table that announces more entries than it holds is refused.
  const size_t sent = card_.sent.size();
  // t[0] calls for four entries and the span has three; next, v is one short of the three that
  // t[0] asks for; last, an empty table has no count to read.
  EXPECT_EQ(card_.Api52(1, std::span<const float>(t, 3)), 1066);
  EXPECT_EQ(card_.Api52(1, t, std::span<const float>(v, 2)), 1066);
  EXPECT_EQ(card_.Api633({}), 1066);
  EXPECT_EQ(card_.sent.size(), sent);
}

TEST_F(ScriptedCard, RecordsAndMultiWordReplies) {
  card_.replyWords.clear();
  for (uint32_t i = 0; i < 26; ++i) card_.replyWords.push_back(0x100 + i);
  CController::Record26 record{};
  EXPECT_EQ(card_.Api15(record), 0);
  EXPECT_EQ(card_.sent.back().replyBytes, 104);
  EXPECT_EQ(record[25], 0x100u + 25);
  EXPECT_EQ(card_.Api16(record), 0);
  EXPECT_EQ(card_.sent.back().words.size(), 26u);
  EXPECT_EQ(card_.sent.back().words[3], 0x103u);

  // The 35 bytes are three whole words, 12 bytes with the low byte first, then one byte from each
  // of the other 23 words. The high byte 0x41 must be dropped: word 3 is 0x4161 and gives 'a',
  // word 25 gives 'w'.
  for (uint32_t i = 3; i < 26; ++i) card_.replyWords[i] = 0x4100 + 'a' + (i - 3);
  CController::Record35 r35{};
  Answer({5});  // written whatever the result
  EXPECT_EQ(card_.Api359(9, r35), 5);
  EXPECT_EQ(r35[0], 0x00);
  EXPECT_EQ(r35[1], 0x01);
  EXPECT_EQ(r35[8], 0x02);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r35[12]), 15), "abcdefghijklmno");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r35[27]), 8), "pqrstuvw");

  // The member asks for eight words but two are scripted; the card repeats the last, so entry 7 is
  // 2. Entry 0 is the low half of 0x0001FFFF.
  card_.replyWords = {0x0001FFFF, 2};
  std::array<int16_t, 8> eight{};
  EXPECT_EQ(card_.Api601(1, 2, eight), 0);
  EXPECT_EQ(card_.sent.back().replyBytes, 32);
  EXPECT_EQ(eight[0], -1);
  EXPECT_EQ(eight[7], 2);
}

TEST_F(ScriptedCard, ParameterAccessHoldsTheRequestLockAcrossBothRequests) {
  card_.replyWords = {Bits(2.5f)};
  std::vector<bool> heldByUs;
  card_.onSend = [&] {
    bool free = false;
    // The lock is tried from another thread because the thread that owns a named mutex can take it
    // again and would see it as free. A probe that gets it lets go at once, so it does not block
    // the requests.
    std::thread([&] {
      auto m = sys::NamedMutex::Open(vm::host::ZelvaneICMMutexName("TAVRIX0"));
      free = m && sys::Taken(m->TryLock());
      if (free) m->Unlock();
    }).join();
    heldByUs.push_back(!free);
  };
  // Result 0 for code 501, then 92 twice, each of which makes the member send code 500 again, then
  // 0: four requests in all.
  Answer({0, 92, 92, 0});
  float value = 0;
  EXPECT_EQ(card_.ReadParameter(12, 1.0f, &value), 0);
  EXPECT_EQ(value, 2.5f);
  ASSERT_EQ(card_.sent.size(), 4u);
  EXPECT_EQ(card_.sent[0].code, 501);
  EXPECT_EQ(card_.sent[0].words, (std::vector<uint32_t>{12, 1, Bits(1.0f), 0}));
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(card_.sent[i].code, 500);
  EXPECT_EQ(heldByUs, (std::vector<bool>{true, true, true, true}));
  card_.onSend = nullptr;

  card_.sent.clear();
  Answer({66});
  EXPECT_EQ(card_.WriteParameter(12, 1.0f, 3.0f), 66);  // refused: code 500 is not sent
  EXPECT_EQ(card_.sent.size(), 1u);
  EXPECT_EQ(card_.sent[0].words, (std::vector<uint32_t>{12, 0, Bits(1.0f), Bits(3.0f)}));

  card_.sent.clear();
  card_.replyWords = {Bits(-7.9f)};
  int16_t s = 0;
  EXPECT_EQ(card_.ReadParameterAsShort(4, &s), 0);
  // Truncated toward zero; rounding would give -8.
  EXPECT_EQ(s, -7);
  EXPECT_EQ(card_.WriteParameterFromShort(4, 9), 0);
  // The script is used up and gives 0, so each access takes two requests: the accesses start at
  // sent[0], [2], [4] and [6].
  EXPECT_EQ(card_.sent[2].words, (std::vector<uint32_t>{4, 0, Bits(9.0f), Bits(0.0f)}));
  EXPECT_EQ(card_.WriteParameter61(3, 1.5f), 0);
  EXPECT_EQ(card_.sent[4].words, (std::vector<uint32_t>{61, 0, Bits(3.0f), Bits(1.5f)}));
  float f = 0;
  EXPECT_EQ(card_.ReadParameter61(2, &f), 0);
  EXPECT_EQ(card_.sent[6].words, (std::vector<uint32_t>{61, 1, Bits(2.0f), 0}));
}

TEST_F(ScriptedCard, TextsTravelOneCharacterAWord) {
  std::vector<uint32_t> reply(25);
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = 'A' + static_cast<uint32_t>(i);
  card_.replyWords = reply;
  char text[24];
  EXPECT_EQ(card_.Api507(text), 0);
  EXPECT_EQ(card_.sent.back().replyBytes, 80);
  // Twenty words are asked for; the first 19 become A to S and the last place goes to the
  // terminator, even though word 19 is 'T'.
  EXPECT_EQ(std::string(text), "ABCDEFGHIJKLMNOPQRS");
  card_.replyWords = {'h', 'i', 0, 'x'};
  EXPECT_EQ(card_.Api507(text), 0);
  EXPECT_EQ(std::string(text), "hi");
  const size_t sent = card_.sent.size();
  EXPECT_EQ(card_.Api507(std::span<char>(text, 19)), 1017);
  EXPECT_EQ(card_.sent.size(), sent);

  // Cut to 19 characters and a zero, 20 words in all. Api411 below instead sends as many words as
  // its text has characters, plus a zero.
  EXPECT_EQ(card_.Api508(std::string(30, 'z')), 0);
  EXPECT_EQ(card_.sent.back().words.size(), 20u);
  EXPECT_EQ(card_.sent.back().words[18], uint32_t{'z'});
  EXPECT_EQ(card_.sent.back().words[19], 0u);
  EXPECT_EQ(card_.Api508("\xE9"), 0);  // sign-extended
  EXPECT_EQ(card_.sent.back().words[0], 0xFFFFFFE9u);

  card_.replyWords = {0x00010005};
  int16_t value = 0;
  EXPECT_EQ(card_.Api411(4, &value, "ab"), 0);
  EXPECT_EQ(card_.sent.back().words, (std::vector<uint32_t>{4, 'a', 'b', 0}));
  EXPECT_EQ(value, 5);
}

TEST_F(ScriptedCard, LengthThenTable) {
  // The one reply word serves both requests: 3 is the length code 457 reports and then the value
  // of each table entry. Entry 3 lies past the length and keeps its -1.
  card_.replyWords = {3};
  int32_t out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(card_.Api456(7, out), 0);
  ASSERT_EQ(card_.sent.size(), 2u);
  EXPECT_EQ(card_.sent[0].code, 457);
  EXPECT_EQ(card_.sent[1].words, (std::vector<uint32_t>{7, 3}));
  EXPECT_EQ(card_.sent[1].replyBytes, 12);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], -1);
  EXPECT_EQ(card_.Api456(7, std::span<int32_t>(out, 2)), 1066);  // only code 457 went out
  EXPECT_EQ(card_.sent.back().code, 457);
  // More words than a 16-bit reply byte count can ask for are refused.
  card_.replyWords = {16384};
  std::vector<int32_t> large(16384);
  EXPECT_EQ(card_.Api456(7, large), 1066);
  EXPECT_EQ(card_.sent.back().code, 457);
  // 16384 words are 65536 bytes, one more than 16 bits can hold; 16383 words are 65532 bytes and
  // pass.
  card_.replyWords = {16383};
  EXPECT_EQ(card_.Api456(7, large), 0);
  EXPECT_EQ(card_.sent.back().replyBytes, 65532);
  card_.replyWords = {0};
  EXPECT_EQ(card_.Api456(7, {}), 0);
  EXPECT_EQ(card_.sent.back().words, (std::vector<uint32_t>{7, 0}));
  EXPECT_EQ(card_.sent.back().replyBytes, 0);
  Answer({44});
  int16_t length = 99;
  EXPECT_EQ(card_.Api457(&length), 44);
  EXPECT_EQ(length, 99);  // only on success
}

TEST_F(ScriptedCard, RangesAndFallbacks) {
  auto seconds = [&] {
    std::vector<uint32_t> s;
    for (const auto& r : card_.sent) s.push_back(r.words[1]);
    return s;
  };
  // A second argument of 0 covers the whole range: 2 to 126 when the first is 1, which makes 125
  // requests, and 63 requests ending at 63 when it is 2. A nonzero one sends that single value.
  EXPECT_EQ(card_.Api281(1, 0), 0);
  EXPECT_EQ(card_.sent.size(), 125u);
  EXPECT_EQ(seconds().front(), 2u);
  EXPECT_EQ(seconds().back(), 126u);
  card_.sent.clear();
  EXPECT_EQ(card_.Api281(2, 0), 0);
  EXPECT_EQ(card_.sent.size(), 63u);
  EXPECT_EQ(seconds().back(), 63u);
  card_.sent.clear();
  EXPECT_EQ(card_.Api281(2, 5), 0);
  EXPECT_EQ(seconds(), (std::vector<uint32_t>{5}));
  card_.sent.clear();
  Answer({0, 0, 33});
  EXPECT_EQ(card_.Api281(2, 0), 33);
  EXPECT_EQ(card_.sent.size(), 3u);

  card_.sent.clear();
  Answer({66});
  card_.replyWords = {0x1234};
  int32_t value = 0;
  EXPECT_EQ(card_.Api603(8, &value), 0);
  EXPECT_EQ(card_.sent[0].code, 603);
  EXPECT_EQ(card_.sent[0].words, (std::vector<uint32_t>{0}));
  EXPECT_EQ(card_.sent[1].code, 292);
  EXPECT_EQ(card_.sent[1].words, (std::vector<uint32_t>{8}));
  EXPECT_EQ(value, 0x1234);

  card_.sent.clear();
  Answer({});
  EXPECT_EQ(card_.Api604(8, 480), 0);
  EXPECT_EQ(card_.sent[0].words, (std::vector<uint32_t>{0, 480}));
  // Once the first request is accepted, a write to parameter 75 follows, laid out as in
  // WriteParameterFromShort. On 66 the member falls back to code 293 with both arguments instead.
  EXPECT_EQ(card_.sent[1].words, (std::vector<uint32_t>{75, 0, Bits(15.0f), Bits(0.0f)}));
  card_.sent.clear();
  Answer({66});
  EXPECT_EQ(card_.Api604(8, 480), 0);
  EXPECT_EQ(card_.sent[1].code, 293);
  EXPECT_EQ(card_.sent[1].words, (std::vector<uint32_t>{8, 480}));

  card_.sent.clear();
  Answer({3});
  int16_t s = 1;
  int32_t l = 1;
  EXPECT_EQ(card_.Api278(&s), 3);
  EXPECT_EQ(card_.Api300(&l), 0);
  EXPECT_EQ(s, 1);  // only on success
}

// A negative time is refused with 1131. The manual clock moves by exactly the time waited, so a
// total of 250 proves that the other two calls added nothing.
TEST_F(ScriptedCard, WaitSendsNothing) {
  const uint64_t start = clock_.NowMs();
  EXPECT_EQ(card_.Wait(-1), 1131);
  EXPECT_EQ(card_.Wait(0), 0);
  EXPECT_EQ(card_.Wait(250), 0);
  EXPECT_EQ(clock_.NowMs() - start, 250u);
  EXPECT_TRUE(card_.sent.empty());
}

}  // namespace
}  // namespace veld::testing
